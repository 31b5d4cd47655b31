// RhythmLab.h — the pattern of the "Rhythm Lab" rhythm generator and its apply step.
//
// A pattern holds up to three lanes of candidate positions, each laid by repeating a named
// accent pattern (music/AccentPatterns.h) or a custom note list over the pattern length.
// Lanes 1 and 2 are combined into lane 0 (union, subtraction, intersection), the weights are
// reshaped by the emphasis, and the rhythm is drawn from the candidates by weight.
//
// The controller keeps its pattern as the stored "RpuS" chunk bytes
// (PhraseController::rhythmPattern): the phrase model copies, saves and loads them without
// knowing the layout. GenerateRhythmLab decodes the pattern, renders, and writes the bytes
// back when the length or the seed changed.
//
// Threads: a pattern has no lock; it is used on the thread that edits or renders its
// controller. Render seeds a zero seed from the process-wide random state, so it runs on the
// editing thread or a render worker, never on the audio thread.
#pragma once

#include <array>

#include "framework/Random.h"
#include "framework/Types.h"
#include "music/AccentPatterns.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseNoteList.h"

class PBuffer;
class PhraseController;
class SongContext;

class RhythmLabPattern {
public:
    static constexpr int32 kLaneCount = 3;
    // Lane operations of lanes 1 and 2.
    static constexpr uint8 kLaneOff = 0;
    static constexpr uint8 kLaneUnion = 1;
    static constexpr uint8 kLaneSubtract = 2;
    static constexpr uint8 kLaneIntersect = 3;
    static constexpr uint8 kLaneRemove = 4;
    // Most events a lane is laid with: a tiny custom bar over a huge length stops here.
    static constexpr int32 kMaxLaneEvents = 16384;

    RhythmLabPattern(); // lanes "1/4 and 1/8 accented in 4/4", "1/4T accented in 2/4", "4 in 3/4"
    RhythmLabPattern(const RhythmLabPattern& other) { CopyFrom(other); }
    RhythmLabPattern& operator=(const RhythmLabPattern& other)
    {
        CopyFrom(other);
        return *this;
    }
    void CopyFrom(const RhythmLabPattern& other);

    // Building the lanes. SetLength relays every lane over the new length, keeping what the
    // old length already laid; `previousLength` 0 lays a lane afresh.
    void SetLength(int32 ticks);
    void SetPreset(const char* name); // lane 0 repeats the named preset ("1/4" when unknown)
    void SetLanePreset(int32 lane, const AccentPattern* preset, int32 previousLength);
    void SetLaneList(int32 lane, const PhraseNoteList& custom, int32 previousLength);

    // Drawing. BuildCandidates fills `out` with the combined, reshaped candidates (the
    // velocity factor is the weight); Render draws the rhythm into `out`, seeding a zero seed
    // first (editing thread or render worker only).
    void BuildCandidates(PhraseNoteList& out) const;
    static void CombineLane(PhraseNoteList& base, const PhraseNoteList& lane, uint8 operation,
                            uint8 mode);
    void Render(PhraseNoteList& out);

    // The "RpuS" chunk (layout in RhythmLab.cpp). Save cannot fail. Load returns 0, or -1 on
    // a wrong tag or version, a lane count outside 1..3 or an unreadable lane; on -1 the
    // pattern is untouched and the read position back where it was.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);
    // The byte length of a whole "RpuS" chunk at `data`, or -1.
    static int32 MeasureChunk(const uint8* data, int32 size);

    // The pattern a controller stores: 0 with `out` filled, -1 without one (or a damaged one).
    static int32 FromController(const PhraseController& controller, RhythmLabPattern& out);
    void StoreInto(PhraseController& controller) const;
    // A fresh seed for the pattern held in a stored "RpuS" chunk (the reseed of the controller
    // that holds it); a chunk that does not read is left alone. Editing side only.
    static void ReseedChunk(PhraseStoredChunk& chunk);

    static constexpr uint32 kChunkTag = 0x53757052; // bytes "RpuS"
    static constexpr uint8 kChunkVersion = 1;

    // ---- fields, in this order ----
    int32 length = 0;
    int32 noteCount = 0; // 0: every candidate
    float emphasis = 0.5f;
    rnd_context seed;    // both 0: not seeded yet
    std::array<PhraseNoteList, kLaneCount> lanes;
    uint8 laneOperations[2] = {0, 0};
    uint8 laneModes[2] = {0, 0};
    std::array<const AccentPattern*, kLaneCount> lanePresets{};
    std::array<PhraseNoteList, kLaneCount> customLanes;

private:
    void WalkSteps(int32 lane, const AccentStep* steps, int32 stepCount, int32 barLength,
                   int32 previousLength);
};

// The apply callback of "Rhythm Lab": the instance's rhythm becomes a draw of the pattern
// over the generate length. Allocates, may seed the stored pattern from the process-wide
// random state and writes the pattern back into the controller: editing thread or render
// worker only, never the audio thread.
void GenerateRhythmLab(PhraseController* controller, const PhraseApplyTarget& target,
                       SongContext* context, uint32 flags);

// The setup of the "Rhythm Lab" controller after the registry has named it and added "SRUI":
// the apply callback and a pattern of length 1024.
void SetUpRhythmLab(PhraseController& controller);
// Sets preset, note count and emphasis of a "Rhythm Lab" controller's pattern (a default
// rhythm of a phrase generator); a controller without a pattern gets a new one.
void ConfigureRhythmLab(PhraseController& controller, const char* preset, int32 noteCount,
                        float emphasis);
