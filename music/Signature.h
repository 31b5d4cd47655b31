// Signature.h — the time signature, a two-byte value copied wherever a meter is needed.
//
// A signature may hold any two bytes, but only numerator 1..16 over denominator 1, 2, 4, 8
// or 16 is a meter; every operation that interprets it treats the rest as invalid.
//
// Two packed forms exist beside the fields:
//   chunk word  int32 numerator | denominator << 8 | 0x01000000, bytes n, d, 0, 1
//   packed      int16 numerator | denominator << 8 (the song model and document context)
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

class PBuffer;

struct Signature {
    int8 numerator = 4;                        // beats per bar
    int8 denominator = 4;                      // note value of one beat

    constexpr Signature() = default;
    constexpr Signature(int8 beats, int8 noteValue) : numerator(beats), denominator(noteValue) {}

    // Meter.
    bool IsValid() const;
    int32 BeatTicks() const;                   // 1024 / denominator; 256 when invalid
    int32 BarTicks() const;                    // numerator beats; 1024 (4/4) when invalid

    // Packed forms.
    int16 ToPacked() const;                    // 4/4 is 0x0404
    static Signature FromPacked(int16 packed); // low byte numerator, high byte denominator
    int32 ToChunkWord() const;
    // True and `out` set when `word` carries the marker (0x1000000..0x1FFFFFF); the bytes
    // themselves are not checked for a valid meter, as with every held signature.
    static bool FromChunkWord(int32 word, Signature& out);

    // Chunks. Write appends the chunk word at the buffer's position (4 bytes). Read takes one
    // at the read position: 0, or -1 when fewer than 4 bytes are left or the marker is
    // missing; on -1 the signature is untouched and the position restored.
    void Write(PBuffer& buffer) const;
    int32 Read(PBuffer& buffer);

    PString ToText() const;                    // "3/4", or "-/-" when not valid

    friend bool operator==(const Signature&, const Signature&) = default;
};

static_assert(sizeof(Signature) == 2, "a signature is two bytes");
