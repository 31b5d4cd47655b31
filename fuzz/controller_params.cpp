// Feeds arbitrary bytes to the "tc_p" reader of phrase controller parameters, into parameters
// set up the way generators set them up (the first byte picks key, kind and options, so the
// "lastnote" rule and every text kind are reached). A refused chunk must leave the parameter
// as set up and the read position where it started; an accepted one must save to a chunk
// that loads into a fresh setup and saves again to exactly the same bytes.

#include <cstdlib>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseControllerParams.h"

namespace {

void MakeAsSetup(PhraseControllerParam& param, uint8 choice)
{
    static const char* const kKeys[] = {"lastnote", "amount", "pattern", "range"};
    static const int32 kKinds[] = {0, 19, 32, 36};
    param.key = kKeys[choice & 3];
    param.kind = kKinds[(choice >> 2) & 3];
    param.options = (choice >> 4) & 7;
    param.flags = 0x1000000;
    param.envelope.SetPoint(33, 0.25f);
}

std::vector<uint8> SavedBytes(const PhraseControllerParam& param)
{
    PBuffer image;
    param.Save(image);
    return std::vector<uint8>(image.Data(), image.Data() + image.Position());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    const uint8 choice = data[0];
    PBuffer input;
    input.SetView(data + 1, int32(size - 1));

    PhraseControllerParam param;
    MakeAsSetup(param, choice);
    const std::vector<uint8> before = SavedBytes(param);
    if (param.Load(input) != kOK) {
        if (SavedBytes(param) != before || input.Position() != 0)
            std::abort();
        return 0;
    }
    if ((param.flags & 0x1000000) == 0)
        std::abort();
    param.GetValueAt(0);
    param.GetValueAt(1 << 20);
    param.GetChoiceNames();
    const PhraseControllerParam copy(param); // its lane setting restarts: size only

    const std::vector<uint8> first = SavedBytes(param);
    PBuffer reader;
    reader.SetView(first.data(), int32(first.size()));
    PhraseControllerParam again;
    MakeAsSetup(again, choice);
    if (again.Load(reader) != kOK || reader.BytesLeft() != 0 || SavedBytes(again) != first ||
        SavedBytes(copy).size() != first.size())
        std::abort();
    return 0;
}
