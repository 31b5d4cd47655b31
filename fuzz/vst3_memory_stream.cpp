// Drives the VST3 memory stream with a program of reads, writes, seeks and size changes
// taken from the input, beside a plain model of what each call must do; any difference in a
// result, a count, the position or the bytes traps.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/vst3/MemoryStream.h"

using namespace vst3;

namespace {

constexpr int64 kMaxSize = 4096;

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class Program {
public:
    Program(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
    bool AtEnd() const { return fIndex >= fSize; }
    uint8_t Byte() { return fIndex < fSize ? fData[fIndex++] : 0; }
    int32 Count() { return int32(int16_t(uint16_t(Byte() | (Byte() << 8)))) % 700; }
    int64 Offset()
    {
        const uint8_t kind = Byte();
        const int64 small = int64(int16_t(uint16_t(Byte() | (Byte() << 8))));
        return kind % 8 == 0 ? small * (int64(1) << 48) : small; // now and then a wild one
    }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fIndex = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MemoryStream stream(kMaxSize);
    std::vector<uint8_t> model;
    int64 position = 0;
    uint8_t buffer[700];
    Program program(data, size);

    for (int step = 0; step < 256 && !program.AtEnd(); step++) {
        switch (program.Byte() % 5) {
        case 0: { // read
            const int32 count = program.Count();
            int32 read = -1;
            const tresult result = stream.read(buffer, count, &read);
            if (count < 0) {
                Check(result == kInvalidArgument && read == 0);
                break;
            }
            const int64 available =
                position < int64(model.size()) ? int64(model.size()) - position : 0;
            const int32 expected = count < available ? count : int32(available);
            Check(result == kResultOk && read == expected);
            Check(read == 0 || std::memcmp(buffer, model.data() + position, size_t(read)) == 0);
            position += read;
            break;
        }
        case 1: { // write
            const int32 count = program.Count();
            for (int32 i = 0; i < count; i++)
                buffer[i] = uint8_t(step + i);
            int32 written = -1;
            const tresult result = stream.write(buffer, count, &written);
            if (count < 0) {
                Check(result == kInvalidArgument && written == 0);
            } else if (position + count > kMaxSize) {
                Check(result == kOutOfMemory && written == 0);
            } else {
                Check(result == kResultOk && written == count);
                if (position + count > int64(model.size()))
                    model.resize(size_t(position + count), 0);
                if (count > 0)
                    std::memcpy(model.data() + position, buffer, size_t(count));
                position += count;
            }
            break;
        }
        case 2: { // seek
            const int32 mode = program.Byte() % 4;
            const int64 offset = program.Offset();
            int64 result = -1;
            const tresult status = stream.seek(offset, mode, &result);
            const int64 base = mode == 0 ? 0 : mode == 1 ? position : int64(model.size());
            const int64 target = base + offset; // offsets stay far from overflowing
            if (mode == 3 || target < 0 || target > kMaxSize) {
                Check(status == kInvalidArgument && result == -1);
            } else {
                Check(status == kResultOk && result == target);
                position = target;
            }
            break;
        }
        case 3: { // size
            const int64 newSize = program.Offset();
            const tresult status = stream.setStreamSize(newSize);
            if (newSize < 0)
                Check(status == kInvalidArgument);
            else if (newSize > kMaxSize)
                Check(status == kOutOfMemory);
            else {
                Check(status == kResultOk);
                model.resize(size_t(newSize), 0);
            }
            break;
        }
        default: { // tell
            int64 told = -1;
            Check(stream.tell(&told) == kResultOk && told == position);
            break;
        }
        }
        Check(stream.Position() == position && stream.Size() == int64(model.size()));
        Check(model.empty() || std::memcmp(stream.Data(), model.data(), model.size()) == 0);
    }
    return 0;
}
