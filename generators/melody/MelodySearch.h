// MelodySearch.h — the constrained melody search: one MIDI note for every position of a
// rhythm, each position offering a set of notes or pitch classes, found depth first with
// backtracking, following a fixed order of rules (a corrective move after a leap, heading
// for a note that must be reached, repetition, "expected" scale-degree movement, steps or
// leaps in a given proportion).
//
// The generators ("Melody Generator", "Melody Generator v2") build one allowed_notes_info per
// rhythm position and call SearchMelodyPath. The records are fixed-size so that the search
// itself allocates nothing; every write into them is bounded.
//
// Work is bounded twice: at most 12 picks per visit of a position, and a budget of picks for
// the whole search (kMelodySearchWorkBudget). A search that runs out of budget ends as one
// that found no complete path: the positions get the best near miss it recorded.
//
// Threads: plain computation on the caller's records, drawing from the random state it is
// given (null: the process-wide one, editing thread only).
#pragma once

#include "framework/Random.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class Scale;

// The record of one rhythm position during a generation: what notes it may take and the
// state of the search there. Zero-filled on creation.
struct allowed_notes_info {
    static constexpr int32 kMaxCandidates = 13;
    static constexpr int32 kMaxWorking = 24;
    static constexpr int32 kMaxPicks = 12;
    static constexpr int32 kMaxChordTones = 24;
    static constexpr int16 kTried = -1000; // a working candidate already tried

    // Bounded appends: false (nothing written) once the array is full.
    bool AddCandidate(int16 note);
    bool AddChordTone(int16 pitchClass);
    bool AddWorking(int16 note);
    bool HasChordTone(int32 pitchClass) const;
    // The note the position holds: its last pick, or 0 when it has none.
    int16 CurrentNote() const { return pickCount > 0 ? picks[pickCount - 1] : int16(0); }
    int16 LowestCandidate() const; // 0 without candidates
    // The n-th (from 0) untried working candidate c with c != note and
    // note + lower <= c <= note + upper, in working order; null when there is none.
    int16* FindNthNear(int16 note, int32 lower, int32 upper, int32 n);

    int32 candidateCount = 0;
    uint8 absolute = 0; // 1: MIDI notes; 0: pitch classes valid in any octave
    int16 candidates[kMaxCandidates] = {};
    int32 workingCount = 0;
    int32 untriedCount = 0;
    int16 working[kMaxWorking] = {}; // notes reachable from the previous position's note
    int32 pickCount = 0;
    int16 picks[kMaxPicks] = {};
    int32 position = 0; // song tick of the rhythm note
    int32 chordToneCount = 0;
    int16 chordTones[kMaxChordTones] = {};
};

using MelodyPositionList = TObjectList<allowed_notes_info*>;

// The two interval lists built from an "allowedmotion" value: upward 1, 2, 3, 4, 5, 7, 8, 9,
// 12 for bits 1 to 9, downward -1 ... -12 for bits 13 to 21.
struct MelodyIntervals {
    int32 upCount = 0;
    int16 up[9] = {};
    int32 downCount = 0;
    int16 down[9] = {};
};
MelodyIntervals BuildMelodyIntervals(uint32 allowedMotion);

// The most picks one generation's search may make; then it proceeds as on failure. A pick
// costs some 15 ns, so the search of one click stays near half a millisecond; only a search
// that backtracks that long without finding a path gets there.
constexpr int64 kMelodySearchWorkBudget = 40000;
// The most positions the near-miss path and the search hold; later positions get no note.
constexpr int32 kMelodySearchMaxPath = 1025;

// The state shared by all positions of one search.
struct MelodySearchState {
    int16 target = 0; // lowest candidate of an absolute last position, else 0
    int16 bound = 0;  // climax note; pitch-class positions stay strictly below it
    int32 afterLeapRule = 4;
    float stepProportion = 0.0f;
    float repetition = 0.0f;
    float expectedness = 0.0f;
    int32 low = 0;
    int32 high = 127;
    const Scale* scale = nullptr;
    rnd_context* random = nullptr;
    int32 positionCount = 0; // positions searched (at most kMelodySearchMaxPath)
    int64 workLeft = kMelodySearchWorkBudget;
    int16 bestDistance = 30000;
    int16 bestPath[kMelodySearchMaxPath] = {};
    int32 bestPathLength = 0;
    int32 bestDepth = 0;
    // What BuildMoveCandidates gave for a position and a note before, kept by
    // SearchMelodyPath for the search (borrowed; null: built at every pick).
    struct MoveCache* moves = nullptr;
};

// |a| - |b|: the order of interval lists and pitch-class lists.
int32 CompareAbsInterval(int16 a, int16 b);

// The whole search. True when every position got a note (each holds it as its last pick);
// false after writing the recorded near-miss path (pick count 1 and the path's note for the
// positions it covers, 0 for the others). `budget` caps the picks (tests and benchmarks).
// `reuseMoves` false builds the next position's candidates afresh at every pick, the plain
// way, which gives the same path (tests compare the two).
bool SearchMelodyPath(MelodyPositionList& positions, int16 bound, int32 afterLeapRule,
                      float stepProportion, const MelodyIntervals& intervals, float repetition,
                      int32 low, int32 high, float expectedness, const Scale* scale,
                      rnd_context* random, bool chordToneRepeats,
                      int64 budget = kMelodySearchWorkBudget, bool reuseMoves = true);

// The recursive step for position `index`.
bool SearchMelodyStep(MelodySearchState& state, int32 index, MelodyPositionList& positions,
                      const MelodyIntervals& intervals, bool chordToneRepeats);

// Fills `next`'s working candidates: the notes n + d reachable by an allowed interval (kept
// below a non-zero bound), nearest first; else any candidate within 11 semitones of n.
void BuildMoveCandidates(allowed_notes_info& next, int16 note, int16 bound,
                         const MelodyIntervals& intervals, int16 low, int16 high);

// A random index among n items: 0 for a draw below 0, n - 1 above 0.99, else trunc(n * r).
int32 MelodyRandomIndex(int32 n, rnd_context* random);
