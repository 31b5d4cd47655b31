// ClaveRhythm.h — "Clave Rhythm" (a two-bar 2:3 or 3:2 clave on eighths, with weighted
// removal and addition of notes) and "Schillinger's Interference" (up to three pulse trains
// laid over each other, accented by how many coincide).
//
// Clave draws from a copy of parameter 0's state and never seeds it (an unseeded state
// draws 0.0 throughout); Schillinger uses no random numbers. Apply steps: editing thread or
// render worker only (they allocate).
#pragma once

#include <array>

#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"

class PhraseController;
class SongContext;
struct PhraseApplyTarget;

// 16 eighth-note steps: 0 silent, 1 clave note, 2 added note.
using ClavePattern = std::array<uint8, 16>;

void InitializeClaveRhythm(PhraseController& controller);
void InitializeSchillingersInterference(PhraseController& controller);
void GenerateClaveRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags);
void GenerateSchillingersInterference(PhraseController* controller, const PhraseApplyTarget& target,
                                      SongContext* context, uint32 flags);

ClavePattern BuildClavePattern(rnd_context* state, int32 type, int32 removeCount, int32 addCount,
                               TArray<int32>& removed, TArray<int32>& added);
ClavePattern BuildClavePatternSameClave(rnd_context* state, int32 type,
                                        const TArray<int32>& removed, int32 addCount);
ClavePattern BuildClavePatternSameAdded(rnd_context* state, int32 type, int32 removeCount,
                                        const TArray<int32>& added);

// The triplet alignment rule both Schillinger and Euclidean pulses follow: the position
// after `position` for a pulse of `step` ticks; `tripletSixteenth` and `tripletQuarter` mark
// the 1/16T and 1/4T pulses.
int64 AdvanceAlignedPulse(int64 position, int32 step, bool tripletSixteenth, bool tripletQuarter);
