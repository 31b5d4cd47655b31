// Subdivision.h — the "Subdivision" and "Polyrhythm" rhythm generators.
//
// "Subdivision" splits the generate length again and again in two (an odd number of
// quarters at a quarter boundary) and writes every piece as a note; "Polyrhythm" lays up to
// three even divisions of a number of beats over each other. Apply steps: editing thread or
// render worker only (they allocate, and "Subdivision" may seed its stored random state).
#pragma once

#include "framework/Types.h"

class NoteList;
class PhraseController;
class SongContext;
struct PhraseApplyTarget;

// The most splits one render makes: a stored or enveloped "numsub" beyond it is held here.
constexpr int32 kMaxSubdivisions = 256;

void InitializeSubdivision(PhraseController& controller);
void InitializePolyrhythm(PhraseController& controller);
void GenerateSubdivision(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags);
void GeneratePolyrhythm(PhraseController* controller, const PhraseApplyTarget& target,
                        SongContext* context, uint32 flags);

// The subdivided rhythm of out's length (nothing for length 0) replaces out's notes; "mode"
// and "numsub" are read at tick 0 from a controller set up by InitializeSubdivision.
void SubdivisionRhythmToNoteList(PhraseController* controller, NoteList* out);
