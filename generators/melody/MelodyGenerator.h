// MelodyGenerator.h — "Melody Generator" and "Melody Generator v2": pitches for every note
// of a rhythm, chosen by the constrained melody search (MelodySearch.h) from per-position
// candidate sets built from the chords and scales in force.
//
// "Melody Generator" has rules for the first, second-to-last and last notes, an optional
// climax on a strong beat past the middle, and chord tones forced on strong beats by its
// mode. "Melody Generator v2" (the Melody tab's engine) draws free notes from the enabled
// degrees of the song's or the chord's scale and stores chord-relative pitches when it uses
// the chord's scale.
//
// Threads: the apply steps allocate and may seed the controller's stored random state from
// the process-wide one: editing thread or render worker only, never the audio thread.
#pragma once

#include "framework/Types.h"

class PhraseController;
class SongContext;
struct PhraseApplyTarget;

// Parameter indexes of "Melody Generator".
enum MelodyGeneratorParam : int32 {
    kMelodyMode = 0,
    kMelodyOptions,
    kMelodyAllowedMotion,
    kMelodyFirstNote,
    kMelodyLastNote,
    kMelodySecondLastNote,
    kMelodyClimax,
    kMelodyAfterLeap,
    kMelodyStepLeap,
    kMelodyRepetition,
    kMelodyNoteRange,
    kMelodyExpected,
    kMelodyParamCount
};

// Parameter indexes of "Melody Generator v2".
enum MelodyGeneratorV2Param : int32 {
    kMelodyV2ScaleTones = 0,
    kMelodyV2AllowedMotion,
    kMelodyV2FirstNote,
    kMelodyV2LastNote,
    kMelodyV2AfterLeap,
    kMelodyV2StepLeap,
    kMelodyV2Repetition,
    kMelodyV2NoteRange,
    kMelodyV2Expected,
    kMelodyV2ParamCount
};

// The setups: name, flags, parameters and apply callback.
void InitializeMelodyGenerator(PhraseController& controller);
void InitializeMelodyGeneratorV2(PhraseController& controller);

// The apply steps: the instance's notes become its rhythm with generated pitches.
void GenerateMelody(PhraseController* controller, const PhraseApplyTarget& target,
                    SongContext* context, uint32 flags);
void GenerateMelodyV2(PhraseController* controller, const PhraseApplyTarget& target,
                      SongContext* context, uint32 flags);
