// BeatTiming.h — the groove of one bar: where each beat of the bar really falls.
//
// A plain value, copied by value. positions[i] is the tick of beat i from the bar start for
// i = 0 .. numerator, the last entry being the bar end; the editor and Reset keep them
// rising from 0 to the bar length. Warping maps even time onto that groove beat by beat
// (every bar alike); unwarping maps back, and with the truncation toward zero a warp followed
// by an unwarp may land one tick early. Meters outside 1..16 over 1, 2, 4, 8, 16 and
// negative ticks map to themselves. No lock: the caller serialises access.
#pragma once

#include "framework/Types.h"
#include "music/Signature.h"

class PBuffer;

struct BeatTiming {
    static constexpr int32 kMaxBeats = 16;

    BeatTiming() { Reset(); } // 4/4, even

    // Even positions: unit x i for i = 0 .. numerator (above 16 taken as 16). A negative
    // numerator leaves the positions alone.
    void Reset();
    int32 WarpTick(int32 tick) const;   // even tick to grooved tick
    int32 UnwarpTick(int32 tick) const; // the inverse

    // The beat unit of the signature (1024 / denominator; 256 for a meter outside the
    // table) and the bar length (numerator units; 256 for such a meter).
    int32 BeatUnit() const;
    int32 BarLength() const;

    // The "gnmT" chunk (layout in BeatTiming.cpp). Save cannot fail. Load returns 0, or -1
    // on a wrong tag or version, a chunk cut short anywhere (before or inside its positions),
    // a signature word without its marker or a numerator above 16; on -1 the record is
    // untouched and the read position back where it was.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);

    static constexpr uint32 kChunkTag = 'Tmng'; // 0x546D6E67: bytes "gnmT"
    static constexpr int16 kChunkVersion = 1;

    // ---- fields, in this order ----
    Signature signature;
    int32 positions[kMaxBeats + 1] = {};
};
