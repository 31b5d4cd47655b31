// CompositeGenerators.h — the phrase generators that build their notes from other phrases or
// generators: "Percussion Generator" (tracks of rhythm controllers, each on a drum pitch),
// "Phrase Container" (phrases from a list laid out by an arrangement pattern) and "Phrase
// Morpher" (parameters only; the phrase model renders it from its neighbours). The "Motive
// Generator" lives with the motive engine in generators/melody.
//
// Their apply steps write the instance's note list, not its rhythm list. Threads: editing
// thread or render worker only (they allocate, render nested instances and may seed stored
// random states).
#pragma once

#include "framework/Types.h"

class PhraseController;
struct PhraseApplyTarget;
class SongContext;

void InitializePercussionGenerator(PhraseController& controller);
void InitializePhraseContainer(PhraseController& controller);
void InitializePhraseMorpher(PhraseController& controller);

void GeneratePercussion(PhraseController* controller, const PhraseApplyTarget& target,
                        SongContext* context, uint32 flags);
void GeneratePhraseContainer(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags);

// The arrangement pattern of `phrases` letters (1..4) and arrangement value `arrangement`:
// letters 'A'..'D', "random" for a drawn slot; "A" where the table has no entry.
const char* PhraseContainerPattern(int32 phrases, int32 arrangement);

// The fixed instance length the three apply steps share: the root length of a linked
// instance, else the instance's cached length (taken from its definition when 0).
class PhraseInstance;
int32 CompositeInstanceLength(PhraseInstance& instance);
