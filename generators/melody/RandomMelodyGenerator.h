// RandomMelodyGenerator.h — "Random Melody Generator": a random walk over the degrees of the
// scale in force at the instance's start, pulled back into the note range, with chord-tone
// moves by probability (and for long notes), the last note optionally on the tonic.
//
// Threads: allocates and may seed the controller's stored random state: editing thread or
// render worker only.
#pragma once

#include "framework/Types.h"

class PhraseController;
class SongContext;
struct PhraseApplyTarget;

void InitializeRandomMelodyGenerator(PhraseController& controller);
void GenerateRandomMelody(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags);
