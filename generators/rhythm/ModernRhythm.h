// ModernRhythm.h — "Modern Rhythm" (groups of three sixteenths with lead-in eighths and a
// few transforms), "Modern Irregular Rhythm" (random lengths from multiples of a base
// division, with an optional long note) and "Modern Rhythm Patterns" (a random chain of
// short pattern strings repeated every span).
//
// Each draws from a copy of its first parameter's stored state, seeded once. Apply steps:
// editing thread or render worker only.
#pragma once

#include <vector>

#include "framework/Random.h"
#include "framework/Types.h"

class PhraseController;
class SongContext;
struct PhraseApplyTarget;

void InitializeModernRhythm(PhraseController& controller);
void InitializeModernIrregularRhythm(PhraseController& controller);
void InitializeModernRhythmPatterns(PhraseController& controller);
void GenerateModernRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags);
void GenerateModernIrregularRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                                   SongContext* context, uint32 flags);
void GenerateModernRhythmPatterns(PhraseController* controller, const PhraseApplyTarget& target,
                                  SongContext* context, uint32 flags);

// The cells of "Modern Rhythm" (sixteenths per note) for `length`, the settings and `state`.
std::vector<uint8> BuildModernRhythmCells(int32 length, int32 leadIn, int32 divide,
                                          int32 complexity, rnd_context& state);
