// Beat timing: even and grooved time within a bar, and the "gnmT" chunk.
//
// The mappings are piecewise linear per beat in single precision, truncated toward zero, as
// the stored grooves were made with them. The positions come from documents and presets, so
// nothing trusts them: a numerator above 16 is refused by Load (there is no room for more
// positions), every product is computed wide and clamped, and a tick that no beat interval
// holds (positions that do not rise) maps to itself.
#include "phrase/BeatTiming.h"

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseNoteEvent.h"

namespace {

constexpr int32 kInvalidMeterUnit = 256;

bool HasMeter(Signature signature)
{
    const int32 d = signature.denominator;
    return signature.numerator >= 1 && signature.numerator <= BeatTiming::kMaxBeats &&
           (d == 1 || d == 2 || d == 4 || d == 8 || d == 16);
}

int32 TruncateFloat(float value)
{
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    return int32(value);
}

} // namespace

int32 BeatTiming::BeatUnit() const
{
    if (signature.numerator < 1 || signature.numerator > kMaxBeats)
        return kInvalidMeterUnit;
    switch (signature.denominator) {
    case 1:
        return 1024;
    case 2:
        return 512;
    case 4:
        return 256;
    case 8:
        return 128;
    case 16:
        return 64;
    default:
        return kInvalidMeterUnit;
    }
}

int32 BeatTiming::BarLength() const
{
    return HasMeter(signature) ? signature.numerator * BeatUnit() : kInvalidMeterUnit;
}

void BeatTiming::Reset()
{
    if (signature.numerator < 0)
        return;
    const int32 beats = signature.numerator > kMaxBeats ? kMaxBeats : signature.numerator;
    const int32 unit = BeatUnit();
    for (int32 i = 0; i <= beats; i++)
        positions[i] = unit * i;
}

int32 BeatTiming::WarpTick(int32 tick) const
{
    if (!HasMeter(signature) || tick < 0)
        return tick;
    const int32 unit = BeatUnit();
    const int32 inBar = tick % BarLength();
    const int32 barStart = tick - inBar;
    const int32 beat = (inBar / unit) % signature.numerator;
    const int32 from = positions[beat];
    const int32 to = positions[beat + 1];
    if (from == unit * beat && to == unit * (beat + 1))
        return tick;
    const float share = float(inBar - unit * beat) / float(unit);
    const int32 moved = TruncateFloat(share * float(int64(to) - from));
    return ClampTick(int64(barStart) + from + moved);
}

int32 BeatTiming::UnwarpTick(int32 tick) const
{
    if (!HasMeter(signature) || tick < 0)
        return tick;
    const int32 unit = BeatUnit();
    const int32 inBar = tick % BarLength();
    for (int32 beat = 0; beat < signature.numerator; beat++) {
        const int32 from = positions[beat];
        const int32 to = positions[beat + 1];
        if (!(from <= inBar && inBar < to))
            continue;
        if (from == unit * beat && to == unit * (beat + 1))
            return tick;
        const float share = float(int64(inBar) - from) / float(int64(to) - from);
        const int32 moved = TruncateFloat(share * float(unit));
        return ClampTick(int64(tick) - inBar + int64(unit) * beat + moved);
    }
    return tick;
}

// The "gnmT" chunk. Little-endian.
//   int32   tag 0x546D6E67 (bytes "gnmT")
//   int16   version, 1
//   int32   signature word: byte 0 numerator, byte 1 denominator, byte 2 0, byte 3 1
//   int32   positions[0 .. numerator] (none for a negative numerator)
// A chunk is read only whole: positions cut off by the end of the buffer are damage (read as
// 0 they would pile the beats onto the bar's start).
void BeatTiming::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt16(kChunkVersion);
    signature.Write(buffer);
    const int32 beats = signature.numerator > kMaxBeats ? kMaxBeats : signature.numerator;
    for (int32 i = 0; i <= beats; i++)
        buffer.AddInt32(positions[i]);
}

int32 BeatTiming::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    auto fail = [&buffer, start]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    if (buffer.BytesLeft() < 4 + 2 + 4 || buffer.ReadUInt32() != kChunkTag)
        return fail();
    if (buffer.ReadInt16() != kChunkVersion)
        return fail();
    BeatTiming parsed = *this;
    if (!Signature::FromChunkWord(buffer.ReadInt32(), parsed.signature))
        return fail();
    if (parsed.signature.numerator > kMaxBeats)
        return fail();
    if (parsed.signature.numerator >= 0 &&
        buffer.BytesLeft() < 4 * (parsed.signature.numerator + 1))
        return fail();
    for (int32 i = 0; i <= parsed.signature.numerator; i++)
        parsed.positions[i] = buffer.ReadInt32();
    *this = parsed;
    return kOK;
}
