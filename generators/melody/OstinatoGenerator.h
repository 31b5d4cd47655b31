// OstinatoGenerator.h — three small phrase generators: "Rest" (an empty phrase of the root
// length), "Random Note Generator" (one note of random pitch and velocity over the root
// length) and "Ostinato Generator" (the rhythm as a repeating figure of chord notes with
// random scale-step changes and optional low chord roots).
//
// The ostinato writes at most 65536 notes, however long the root length.
//
// Threads: allocate and may seed the controller's stored random state: editing thread or
// render worker only.
#pragma once

#include "framework/Types.h"

class PhraseController;
class SongContext;
struct PhraseApplyTarget;

// The ostinato figures: chord-note indexes and scale-step offsets, 19 patterns.
constexpr int32 kOstinatoPatternCount = 19;
struct OstinatoPattern {
    int32 length;
    int8 chordNotes[16];
    int8 scaleSteps[16];
};
const OstinatoPattern& GetOstinatoPattern(int32 index); // clamped into 0..18

void InitializeRest(PhraseController& controller);
void InitializeRandomNoteGenerator(PhraseController& controller);
void InitializeOstinatoGenerator(PhraseController& controller);

void GenerateRest(PhraseController* controller, const PhraseApplyTarget& target,
                  SongContext* context, uint32 flags);
void GenerateRandomNote(PhraseController* controller, const PhraseApplyTarget& target,
                        SongContext* context, uint32 flags);
void GenerateOstinato(PhraseController* controller, const PhraseApplyTarget& target,
                      SongContext* context, uint32 flags);
