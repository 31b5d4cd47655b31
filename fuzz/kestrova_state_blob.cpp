// Feeds arbitrary bytes to the document context's 'KVro' state blob reader. A refused blob
// must leave the context's document as it was (its saved blob unchanged) and the read
// position where it started; an accepted one must write a blob that reads back and writes
// again to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "framework/Context.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "fuzz/ChunkFuzzSupport.h"
#include "phrase/ControllerLane.h"
#include "plugin/KestrovaContext.h"

namespace {

KestrovaContext* Document()
{
    static KestrovaContext* sContext = [] {
        RegisterControllerLaneHooks();
        auto* root = new Context(nullptr, "plugin"); // both live as long as the fuzzer
        return new KestrovaContext(root, nullptr, nullptr);
    }();
    return sContext;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 18))
        return 0;
    KestrovaContext* context = Document();
    PBuffer before;
    context->SaveState(&before);

    PBuffer input;
    input.SetView(data, int32(size));
    if (context->LoadState(&input) != kOK) {
        PBuffer after;
        context->SaveState(&after);
        if (input.Position() != 0 || !SameWrittenBytes(before, after))
            std::abort();
    }

    input.SetPosition(0);
    KestrovaDocumentState first;
    if (ReadStateBlob(input, first) != kOK)
        return 0;
    PBuffer written;
    if (WriteStateBlob(written, first) != kOK)
        return 0;
    const int32 end = written.Position();
    PBuffer reading; // exactly the written bytes, not the buffer's spare room
    reading.SetView(written.Data(), end);
    KestrovaDocumentState second;
    if (ReadStateBlob(reading, second) != kOK)
        std::abort();
    PBuffer again;
    if (WriteStateBlob(again, second) != kOK)
        std::abort();
    if (!SameWrittenBytes(written, again))
        std::abort();
    return 0;
}
