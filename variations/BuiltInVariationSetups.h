// BuiltInVariationSetups.h — setup routines of the built-in variations. Each takes a freshly
// constructed controller and fills its name, help, flags, parameters and apply callback.
#pragma once

class PhraseController;

// Note selection (NoteVariations.cpp).
void InitRemoveNoteVariation(PhraseController& controller);
void InitDoubleNoteVariation(PhraseController& controller);
void InitRemoveShortNotesVariation(PhraseController& controller);

// Lengths from the neighbours (NoteLengthVariations.cpp).
void InitJoinNotesVariation(PhraseController& controller);
void InitStaccatoLegatoVariation(PhraseController& controller);
void InitMakeMonophonicVariation(PhraseController& controller);

// Timing (TimingVariations.cpp, StrummingVariation.cpp).
void InitQuantizeVariation(PhraseController& controller);
void InitHumanizeVariation(PhraseController& controller);
void InitSwingVariation(PhraseController& controller);
void InitDelayNotesVariation(PhraseController& controller);
void InitStrummingVariation(PhraseController& controller);

// Pitch forms (PitchVariations.cpp).
void InitTransposeVariation(PhraseController& controller);
void InitLimitNoteRangeVariation(PhraseController& controller);
void InitSwapChordNotesVariation(PhraseController& controller);
void InitPermuteChordNotesVariation(PhraseController& controller);
void InitMirrorVerticallyVariation(PhraseController& controller);

// Phrase structure (StructureVariations.cpp).
void InitDoublePhraseVariation(PhraseController& controller);
void InitTriplePhraseVariation(PhraseController& controller);
void InitMirrorHorizontallyVariation(PhraseController& controller);
void InitRotateNotesVariation(PhraseController& controller);
void InitReRhythmizePhraseVariation(PhraseController& controller);
void InitSlicePhraseVariation(PhraseController& controller);
