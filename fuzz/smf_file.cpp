// Feeds arbitrary bytes to the Standard MIDI File reader, once through a handler that takes
// every decoded item and once into an event sequence. A refused file must leave the
// sequence as it was. An accepted one that the writer can hold must write a file that reads
// back to the same sequence and writes again to the same bytes.

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "platform/smf/SmfReader.h"
#include "platform/smf/SmfSequence.h"

namespace {

// Touches every byte it is handed, so a read past the file shows under the sanitizer.
class TouchingHandler : public SmfReadHandler {
public:
    uint32 sum = 0;
    int32 errors = 0;

    void NoteOn(int64 time, int32 channel, int32 note, int32 velocity) override
    {
        sum += uint32(note + velocity);
    }
    void SystemExclusive(int64 time, uint8 kind, const uint8* bytes, int32 length) override
    {
        for (int32 i = 0; i < length; i++)
            sum += bytes[i];
    }
    void Text(int64 time, int32 type, const char* text, int32 length) override
    {
        for (int32 i = 0; i < length; i++)
            sum += uint8(text[i]);
    }
    void OtherMeta(int64 time, uint8 type, const uint8* bytes, int32 length) override
    {
        for (int32 i = 0; i < length; i++)
            sum += bytes[i];
    }
    void Error(const char* text) override { errors++; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;

    TouchingHandler touching;
    const int32 status = ReadSmf(data, size, touching);
    if ((status == kOK) != (touching.errors == 0) || touching.errors > 1)
        std::abort();

    SmfSequence sequence;
    sequence.division = 123;
    const SmfSequence before = sequence;
    std::string error;
    if (ReadSmfSequence(data, size, sequence, &error) != kOK) {
        if (status == kOK || error.empty() || !(sequence == before))
            std::abort();
        return 0;
    }
    if (status != kOK)
        std::abort();

    std::vector<uint8> first;
    if (WriteSmfSequence(sequence, first) != kOK)
        return 0; // more than a file of our writer holds (times past 32 bits, format 0 x 2)
    SmfSequence again;
    if (ReadSmfSequence(first.data(), first.size(), again) != kOK || !(again == sequence))
        std::abort();
    std::vector<uint8> second;
    if (WriteSmfSequence(again, second) != kOK || second != first)
        std::abort();
    return 0;
}
