// ProbabilisticRhythm.h — "Probabilistic Rhythm" (metric weights mixed with random draws
// choose the slots of a division grid), "Euclidean Rhythm" (notes spread evenly over a
// cycle of steps, rotated and optionally mirrored) and "Smooth Rhythm" (a random walk over a
// ladder of note lengths, long notes only where the position is strong enough).
//
// Probabilistic and Smooth draw from a copy of one parameter's stored state, seeded once;
// Euclidean uses no random numbers. Apply steps: editing thread or render worker only.
#pragma once

#include <vector>

#include "framework/Random.h"
#include "framework/Types.h"

class NoteList;
class PhraseController;
class PhraseNoteList;
class SongContext;
struct PhraseApplyTarget;

void InitializeProbabilisticRhythm(PhraseController& controller);
void InitializeEuclideanRhythm(PhraseController& controller);
void InitializeSmoothRhythm(PhraseController& controller);
void GenerateProbabilisticRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                                 SongContext* context, uint32 flags);
void GenerateEuclideanRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags);
void GenerateSmoothRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags);

// What "Smooth Rhythm" reads from its controller at song position `at`: the lowest and
// highest rung of its ladder of lengths (32 ticks to 2048) and the 1:2:1 switch.
struct SmoothRhythmShape {
    int32 lowest = 0;
    int32 highest = 0;
    bool allow121 = false;
};
SmoothRhythmShape ReadSmoothRhythmShape(const PhraseController& controller, int32 at);
// The walk "Smooth Rhythm" makes over `length` ticks with `shape`, drawing from `state` (the
// stored state of its parameter 0, seeded), one note per step, written in order to `rhythm`
// when it is given (it should start empty). The number of notes. The rhythm maker's trials
// need less: the walk stops as soon as it is sure to end with `limit` notes or more (and
// gives `limit`) or with fewer than `low` (and gives a number below `low`); 0 and INT32_MAX
// walk to the end. `walked`, when given, is raised by the steps taken.
int32 WalkSmoothRhythm(const SmoothRhythmShape& shape, rnd_context state, int32 length, int32 low,
                       int32 limit, PhraseNoteList* rhythm, int64* walked);
// WalkSmoothRhythm for `count` states at once, without notes: results[i] is the walk's
// number for states[i]. Side by side the walks take about a third of the time.
void WalkSmoothRhythms(const SmoothRhythmShape& shape, const rnd_context* states, int32 count,
                       int32 length, int32 low, int32 limit, int32* results, int64* walked);

// The probabilistic engine on a 1/8 grid over out's length (nothing for length 0), writing
// `noteCount` (at least 1) notes; only the controller's random state of parameter 2 is used.
void ProbabilisticRhythmToNoteList(PhraseController* controller, NoteList* out, int32 numerator,
                                   int32 noteCount, float expectedness);

// The cycle of `steps` (held to 1..128) with `notes` (held to 1..steps) notes spread evenly:
// true for a note. Each call builds on its own work arrays.
std::vector<bool> BuildEuclideanCycle(int32 steps, int32 notes);

// The index of the largest value above -1.0 (the earliest of equals); -1 when none.
int32 FindFirstMaximum(int32 count, const float* values);
