// The time signature's meter rules and its two packed forms. The chunk word carries a marker
// byte (0x01 in its top byte) so that a reader can tell a signature from the bare 16-bit
// form that the song model uses; a word without it makes the enclosing chunk unreadable.

#include "music/Signature.h"

#include "framework/PBuffer.h"
#include "framework/Status.h"

namespace {

constexpr int32 kChunkMarker = 0x01000000;

}  // namespace

bool Signature::IsValid() const
{
    if (numerator < 1 || numerator > 16)
        return false;
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

int32 Signature::BeatTicks() const
{
    return IsValid() ? 1024 / denominator : 256;
}

int32 Signature::BarTicks() const
{
    return IsValid() ? numerator * (1024 / denominator) : 1024;
}

int16 Signature::ToPacked() const
{
    return int16(uint16(uint8(numerator)) | uint16(uint8(denominator)) << 8);
}

Signature Signature::FromPacked(int16 packed)
{
    return Signature(int8(packed & 0xff), int8((uint16(packed) >> 8) & 0xff));
}

int32 Signature::ToChunkWord() const
{
    // The bytes are masked so that a denominator byte of 128 or more cannot spill into the
    // marker through sign extension.
    return int32(uint32(uint8(numerator)) | uint32(uint8(denominator)) << 8 | kChunkMarker);
}

bool Signature::FromChunkWord(int32 word, Signature& out)
{
    if (word < 0x1000000 || word > 0x1FFFFFF)
        return false;
    out = Signature(int8(word & 0xff), int8((word >> 8) & 0xff));
    return true;
}

void Signature::Write(PBuffer& buffer) const
{
    buffer.AddInt32(ToChunkWord());
}

int32 Signature::Read(PBuffer& buffer)
{
    if (buffer.BytesLeft() < 4)
        return kFailed;
    const int32 start = buffer.Position();
    Signature parsed;
    if (!FromChunkWord(buffer.ReadInt32(), parsed)) {
        buffer.SetPosition(start);
        return kFailed;
    }
    *this = parsed;
    return kOK;
}

PString Signature::ToText() const
{
    if (!IsValid())
        return PString("-/-");
    return PString::Format("%d/%d", numerator, denominator);
}
