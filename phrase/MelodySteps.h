// MelodySteps.h — the melody options of a note list and the numbered variation steps the
// melody engine applies to a segment's notes.
//
// These records are the motive engine's own: its segments (MelodyEditorSettings::
// MelodySegment in generators/melody) hold a MelodySegmentVariations, add through its
// AddVariation and render through ApplyMelodyOptions, keeping the kinds' two float
// parameters in the spare words of MelodyVariation. They live here, below the engine, so that
// the phrase model's steps and the engine share one implementation. Every step draws from a
// copy of its variation's seed, so applying the same variations to the same notes always
// gives the same result; only AddVariation draws, from the seed stream it is given (the
// process-wide generator, editing side only, when it is given none).
#pragma once

#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"

class NoteList;

struct MelodyVariation {
    int32 type = 0;    // kMelodyDisplacementStep ... kMelodyConnectionStep
    int32 enabled = 1; // 0: skipped
    int32 a = 0;
    int32 b = 0;
    int32 c = 0;
    int32 unused[3] = {0, 0, 0};
    rnd_context seed;
};

constexpr int32 kMelodyDisplacementStep = 100;
constexpr int32 kMelodyPitchStep = 400;
constexpr int32 kMelodyMergeStep = 500;
constexpr int32 kMelodySplitStep = 600;
constexpr int32 kMelodyGraceNoteStep = 700;
constexpr int32 kMelodyConnectionStep = 800;

// A segment's variations, kept sorted by type.
struct MelodySegmentVariations {
    // The entry of that type: the existing one, or a new one (enabled, the parameters, a
    // seed of two draws from `seeds`) after which the entries are sorted again. A null
    // `seeds` draws from the process-wide state (editing side only).
    MelodyVariation& AddVariation(int32 type, int32 a, int32 b, int32 c,
                                  rnd_context* seeds = nullptr);
    void SortVariations(); // by type only, keeping the order of equal types

    TArray<MelodyVariation> variations;
};

struct MelodyOptions {
    int32 segmentEnd = 0;
    int32 positionOffset = 0;
    int32 pitchOffset = 0;
    int32 mirrorFlags = 0; // bit 0 in time, bit 1 in pitch
    float intervalFactor = 1.0f;
    int32 cutStart = -1; // negative: no cut
    int32 cutEnd = -1;   // negative: the segment end
    int32 cutMode = 0;   // bit 0 cut, bit 1 extend
    TArray<MelodyVariation> variations;
    int32 lowestPitch = 0;   // written back
    int32 highestPitch = 0;  // written back
    int32 firstPitch = 0;    // written back
    uint8 applyFlag = 0;     // written back
    int32 weightModulus = 0; // 0 means 7 (and is written back so)
    int32 legato = 0;        // above 0: legato up to that length; -1 plain legato
    float velocityCentre = 0.8f;
    float velocityRange = 0.0f;
    rnd_context velocitySeed;
};

// Applies the options (and, with `join`, the connection to the previous segment's list) to
// `list`; the caller runs NoteList::RemoveInvalid afterwards.
void ApplyMelodyOptions(MelodyOptions& options, NoteList& list, NoteList* previous, bool apply,
                        bool join);

// The steps. `seed` is the variation's seed, copied by the caller.
void ApplyDisplacementStep(NoteList& list, int32 direction, int32 scope, int32 offset,
                           rnd_context seed);
void ApplyPitchStep(NoteList& list, int32 count, int32 direction, int32 step, rnd_context seed);
void ApplyMergeStep(NoteList& list, int32 count, MelodyOptions& options, rnd_context seed);
void ApplySplitStep(NoteList& list, int32 count, rnd_context seed);
void ApplyGraceNoteStep(NoteList& list, int32 count, int32 mode, int32 graceLength,
                        rnd_context seed);
void ApplyConnectionStep(NoteList& previous, int32 targetPitch, int32 count, int32 stepLength);
