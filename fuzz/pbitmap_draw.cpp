// Drives every drawing operation of the surface with arbitrary floats (NaN, infinities, huge
// and fractional values) on a small surface with an arbitrary origin and clip, and traps
// when a pixel outside the clip changes. Overruns are caught by the sanitizers.
//
// Input: uint8 width, uint8 height, float x, float y, float clip[4], then commands of one
// opcode byte followed by the floats and bytes that command takes.
#include "ui/core/PBitmap.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : fData(data), fSize(size) {}
    bool AtEnd() const { return fPosition >= fSize; }
    uint8_t Byte() { return fPosition < fSize ? fData[fPosition++] : 0; }
    float Float()
    {
        uint8_t bytes[4] = {Byte(), Byte(), Byte(), Byte()};
        float value;
        std::memcpy(&value, bytes, 4);
        return value;
    }
    uint32 Word()
    {
        return uint32(Byte()) | uint32(Byte()) << 8 | uint32(Byte()) << 16 | uint32(Byte()) << 24;
    }

private:
    const uint8_t* fData;
    size_t fSize;
    size_t fPosition = 0;
};

constexpr uint32 kSentinel = 0x5AA5C33C;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    const int32 width = 1 + in.Byte() % 64;
    const int32 height = 1 + in.Byte() % 64;
    std::vector<uint32> memory(size_t(width) * height, kSentinel);
    float x = in.Float(), y = in.Float();
    if (!(x > -1e6f && x < 1e6f))
        x = 0;
    if (!(y > -1e6f && y < 1e6f))
        y = 0;
    PBitmap bitmap(reinterpret_cast<uint8*>(memory.data()), width, height, 4, x, y);
    bitmap.clip = PRect{in.Float(), in.Float(), in.Float(), in.Float()};
    const PRect clip = bitmap.clip;

    PBitmap source(PRect{0, 0, 16, 16});
    source.FillRect(source.Frame(), kDrawStore, 0x80FF8040);
    uint8 coverage[16 * 16];
    std::memset(coverage, 0x9C, sizeof(coverage));
    PBitmap mask(coverage, 16, 16, 1);

    for (int32 commands = 0; !in.AtEnd() && commands < 64; commands++) {
        const uint8_t opcode = in.Byte();
        const PRect rect{in.Float(), in.Float(), in.Float(), in.Float()};
        const uint32 color = in.Word();
        const int32 mode = int32(in.Byte() % 6) - 1;
        switch (opcode % 12) {
        case 0:
            bitmap.FillRect(rect, mode, color);
            break;
        case 1:
            bitmap.FrameRect(rect, mode, color);
            break;
        case 2:
            bitmap.FillRectPattern(rect, mode, color, in.Byte());
            break;
        case 3:
            bitmap.DrawLine(rect.left, rect.top, rect.right, rect.bottom, color,
                            int32(in.Byte() % 9) - 1);
            break;
        case 4:
            bitmap.DrawShadedCircle(rect.left, rect.top, rect.right, color);
            break;
        case 5:
            bitmap.DrawCircle(rect.left, rect.top, rect.right, rect.bottom, color, mode,
                              in.Byte() % 6, in.Float(), in.Word(), in.Float(), in.Word());
            break;
        case 6:
            bitmap.FillCircle(rect.left, rect.top, rect.right, rect.bottom);
            break;
        case 7:
            bitmap.FillLinearGradient(rect, {in.Float(), in.Float()}, color,
                                      {in.Float(), in.Float()}, in.Word());
            break;
        case 8:
            bitmap.FillRoundRect(rect, in.Float(), mode, color);
            break;
        case 9:
            bitmap.CopyRect(source, rect, mode);
            break;
        case 10:
            bitmap.CopyRectAlpha(source, rect, int32(in.Word()));
            break;
        default:
            bitmap.BlendMask(mask, rect, color);
            break;
        }
    }

    // Pixels wholly outside the clip keep the sentinel. The clip rounds outward, so pixels
    // it touches may change; "touches" allows for the rounding of the test's own sums.
    const double slack = 1e-4 * (1 + std::fabs(double(x)) + std::fabs(double(y)));
    for (int32 row = 0; row < height; row++)
        for (int32 column = 0; column < width; column++) {
            const double left = double(x) + column, top = double(y) + row;
            const bool reachable = left + 1 + slack > clip.left && left - slack < clip.right &&
                                   top + 1 + slack > clip.top && top - slack < clip.bottom &&
                                   clip.left < clip.right && clip.top < clip.bottom;
            if (!reachable && memory[size_t(row) * width + column] != kSentinel)
                __builtin_trap();
        }
    return 0;
}
