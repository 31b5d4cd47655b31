// MarkovGenerators.h — the two generators built on Markov models of a melody.
//
// "MIDI Transformer" regenerates an instance's notes from the MarkovState its controller
// stores ("KRAM" bytes): the learned notes, rhythm, velocities and chords of a source phrase
// recombined into a new phrase of the instance's length. Each render starts from the
// state's stored generation seed, so an unchanged controller renders the same notes.
//
// "Markov Melody Generator" keeps the instance's rhythm and writes scale steps from its own
// small model: thirteen movement classes relative to the two notes before, each with a
// weight, eight of them with a set of allowed step sizes, all held in the parameters.
//
// This file holds the model side: setups, apply steps, the counting that learning,
// randomising and resetting do on the parameter values, and the parameters' change handlers
// (their `action`), which store a changed option into the state and run the learning, the
// randomising and the resetting on the parameter values.
//
// Threads: the apply steps allocate and may seed stored random states: editing thread or
// render worker only.
#pragma once

#include "framework/Random.h"
#include "framework/Types.h"

class PhraseController;
class SongContext;
struct PhraseApplyTarget;

void InitializeMarkovGenerator(PhraseController& controller);
void GenerateMIDITransformer(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags);

constexpr int32 kMarkovMovementClasses = 13;
constexpr int32 kMarkovStepSetClasses = 8;
// Parameter indexes of the class weights and step sets.
constexpr int32 kMarkovWeightParams[kMarkovMovementClasses] = {1,  4,  7,  10, 13, 16, 19,
                                                               22, 25, 27, 29, 31, 33};
constexpr int32 kMarkovStepSetParams[kMarkovStepSetClasses] = {2, 5, 8, 11, 14, 17, 20, 23};

void InitializeMarkovMelodyGenerator(PhraseController& controller);
void GenerateMarkovMelody(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags);

// The movement class of a note C after A and B (note numbers), 0..12.
int32 MarkovMovementClass(int32 a, int32 b, int32 c);
// Counts the movement classes of a monophonic line of note numbers into weights (per group,
// counter x 100 / group total) and step sets (bit |C - B| - 1; steps of 32 or more are not
// kept, they have no bit).
void LearnMarkovMovements(const int8* noteNumbers, int32 count,
                          float weights[kMarkovMovementClasses],
                          int32 stepSets[kMarkovStepSetClasses]);
// Writes learned weights and step sets into the controller's parameters.
void StoreMarkovMovements(PhraseController& controller,
                          const float weights[kMarkovMovementClasses],
                          const int32 stepSets[kMarkovStepSetClasses]);
// Reset: all weights 20, the step sets as set up. Randomise: weights from 0, 25, 50, 75,
// 100 and step sets from 1, 3, 7, 6, drawn from `random` (null: the process-wide state).
void ResetMarkovMelody(PhraseController& controller);
void RandomizeMarkovMelody(PhraseController& controller, rnd_context* random);

// The change handler of a "MIDI Transformer" option: the parameter's current value into the
// controller's stored Markov state, the float options as they are, the others truncated
// (the note range both ends). "learn" and "structure" have none; an index of neither, or a
// controller without a state that reads, changes nothing.
void StoreMarkovTransformerOption(PhraseController* controller, int32 index);
// The "learn" handler of the "Markov Melody Generator", after a drop filled its learn phrase:
// the phrase is reduced to one note per onset, the highest, cut at its length; imported
// notes have their note numbers compacted (neighbouring used pitches then differ by one);
// then the movement classes of the note numbers become the weights and step sets. Without a
// learn phrase nothing changes.
void LearnMarkovMelody(PhraseController& controller);
