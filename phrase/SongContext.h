// SongContext.h — what surrounds a phrase instance while its controllers run: the chords
// and scales in force over song time, the time signature, the tempo, the instance's place,
// and a few keyed values that track rendering passes on.
//
// Every track owns one and loads it for each instance before the instance's controllers run;
// rendering an instance without a track uses a local one filled by Reset. Generators and
// variations ask it for the chord and the scale at a tick. No lock: the render pass that
// loads it is the only one using it.
#pragma once

#include "framework/TArray.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/BasicChord.h"
#include "music/Scale.h"

// One keyed value: a four-character key and an int32, padded to 16 bytes as stored.
struct SongContextValue {
    int32 key;
    int32 reserved1;
    int32 value;
    int32 reserved2;
};

class SongContext {
public:
    static constexpr int32 kDefaultSignature = 0x0404; // 4/4: numerator in the low byte
    static constexpr int32 kValueGrowth = 128;

    SongContext();
    ~SongContext(); // deletes the chords and scales of its own lists
    SongContext(const SongContext&) = delete;
    SongContext& operator=(const SongContext&) = delete;

    // Empties the values and both own lists, then holds the chord "tmp" (resolved in
    // "Major") over one bar from tick 0 and the scale "Major"; signature 4/4 from tick 0.
    // Tempo, position, length and the two sources stay.
    void Reset();

    // What is in force at a tick: the last chord (scale) whose position is at or before the
    // tick, the first for a tick before it. The list in use is the source when one is set,
    // else the own list. An empty list answers with the fallback: the chord "tmp" resolved
    // in "Major", or the twelve-tone scale "tmp". The result is borrowed from the list or
    // the context.
    BasicChord* GetChordAt(int32 tick);
    Scale* GetScaleAt(int32 tick);

    // Appends a keyed value; the array grows by half its capacity, at least 128.
    void AddTimedValue(int32 key, int32 value);
    // The value of the first record with `key`; false (value untouched) when there is none.
    bool FindTimedValue(int32 key, int32& value) const;

    // ---- fields, in this order ----
    TArray<SongContextValue> values;
    TObjectList<BasicChord*> chords;                 // owns its chords; in position order
    TObjectList<Scale*> scales;                      // owns its scales; in position order
    const TList<BasicChord*>* chordSource = nullptr; // borrowed; replaces `chords` when set
    const TList<Scale*>* scaleSource = nullptr;      // borrowed; replaces `scales` when set
    int32 signature = kDefaultSignature;
    int32 signatureStart = 0; // tick at which the signature's run starts
    float tempo = 120.0f;     // quarter notes per minute
    int32 position = 0;       // tick of the instance being rendered
    int32 length = 256;       // ticks of the instance being rendered
    BasicChord fallbackChord;
    Scale fallbackScale;
};

// The start of the bar that holds `tick`, counting bars of `signature` (numerator in the low
// byte, denominator in the next) from `origin`; for a tick before the origin the bar start
// nearer the origin. A numerator outside 1..16 or a denominator not 1, 2, 4, 8 or 16 gives
// the origin.
int32 SnapToSignatureUnit(int32 signature, int32 tick, int32 origin);
