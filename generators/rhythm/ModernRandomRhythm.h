// ModernRandomRhythm.h — "Modern Random Rhythm": a number of eighth or sixteenth notes laid
// evenly over sixteenth slots, the remaining rests spread at random, rotated and shuffled,
// and the pattern repeated over the length. ModernRandomRhythmToNoteList is the same engine
// for the motive engine, writing plain notes.
//
// Both draw from a copy of the first parameter's stored state, seeded once: editing thread
// or render worker only.
#pragma once

#include <vector>

#include "framework/Random.h"
#include "framework/Types.h"

class NoteList;
class PhraseController;
class SongContext;
struct PhraseApplyTarget;

void InitializeModernRandomRhythm(PhraseController& controller);
void GenerateModernRandomRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                                SongContext* context, uint32 flags);

// The motive engine's entry: a count below 0 means 8, 0 means 1; `sixteenths` non-zero
// builds of sixteenth notes. The ignored arguments keep the caller's form. A target of
// length 0 is left untouched; otherwise its notes are replaced and its length stays.
void ModernRandomRhythmToNoteList(PhraseController* controller, NoteList& target, int32 noteCount,
                                  float ignored1, int32 ignored2, int32 sixteenths, int32 ignored3);

// The cell pattern (0 rest, 1 sixteenth, 2 eighth) of `notes` notes of value `value` over
// `slots` sixteenth slots; `rotate` and `passes` as the two entries ask.
std::vector<uint8> BuildModernRandomCells(int32 notes, int32 slots, int32 value, bool rotate,
                                          int32 passes, rnd_context& state);
