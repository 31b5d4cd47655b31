// ProbabilisticRhythm.h — "Probabilistic Rhythm" (metric weights mixed with random draws
// choose the slots of a division grid), "Euclidean Rhythm" (notes spread evenly over a
// cycle of steps, rotated and optionally mirrored) and "Smooth Rhythm" (a random walk over a
// ladder of note lengths, long notes only where the position is strong enough).
//
// Probabilistic and Smooth draw from a copy of one parameter's stored state, seeded once;
// Euclidean uses no random numbers. Apply steps: editing thread or render worker only.
#pragma once

#include <vector>

#include "framework/Types.h"

class NoteList;
class PhraseController;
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

// The probabilistic engine on a 1/8 grid over out's length (nothing for length 0), writing
// `noteCount` (at least 1) notes; only the controller's random state of parameter 2 is used.
void ProbabilisticRhythmToNoteList(PhraseController* controller, NoteList* out, int32 numerator,
                                   int32 noteCount, float expectedness);

// The cycle of `steps` (held to 1..128) with `notes` (held to 1..steps) notes spread evenly:
// true for a note. Each call builds on its own work arrays.
std::vector<bool> BuildEuclideanCycle(int32 steps, int32 notes);

// The index of the largest value above -1.0 (the earliest of equals); -1 when none.
int32 FindFirstMaximum(int32 count, const float* values);
