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

// Connecting notes (ConnectingNoteVariations.cpp).
void InitInsertConnectingNotesVariation(PhraseController& controller);
void InitInsertConnectionToNextPhraseVariation(PhraseController& controller);

// Stacked notes by pitch form (ChordNoteVariations.cpp).
void InitAddIntervalVariation(PhraseController& controller);
void InitAddChordNotesVariation(PhraseController& controller);
void InitSpreadOutChordNotesVariation(PhraseController& controller);
void InitShowHideNonExistentChordNotesVariation(PhraseController& controller);

// Rhythm extraction and transfer (RhythmTransferVariations.cpp).
void InitExtractRhythmVariation(PhraseController& controller);
void InitApplyRhythmVariation(PhraseController& controller);
void InitRhythmMapperVariation(PhraseController& controller);
void InitFollowTrackRhythmVariation(PhraseController& controller);

// Melody and shape transfer (MelodyTransferVariations.cpp).
void InitApplyMelodyVariation(PhraseController& controller);
void InitApplyShapeVariation(PhraseController& controller);

// Rests, lengths and filters (NoteFilterVariations.cpp).
void InitRestsVariation(PhraseController& controller);
void InitAdjustNoteLengthsVariation(PhraseController& controller);
void InitAdjustNoteLengthsV2Variation(PhraseController& controller);
void InitSimplifyPhraseVariation(PhraseController& controller);
void InitExtractNotesVariation(PhraseController& controller);

// Velocities, expression and echoes (VelocityVariations.cpp, EchoVariation.cpp).
void InitVelocityGeneratorVariation(PhraseController& controller);
void InitVelocityVariation(PhraseController& controller);
void InitVelocityRangeVariation(PhraseController& controller);
void InitAccents4ths8ths16thsVariation(PhraseController& controller);
void InitExpressionVariation(PhraseController& controller);
void InitAudioGainVariation(PhraseController& controller);
void InitMIDIEchoVariation(PhraseController& controller);
