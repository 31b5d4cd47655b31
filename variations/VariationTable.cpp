// VariationTable.cpp — the built-in variations in registration order.
//
// Every row names the setup that fills its variation; registration sets the name, category and
// flag word first, and the setup sets them again as it fills the rest.
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationDB.h"

namespace {
// Ties the name of each built-in variation to its category, its flag word and the function that
// sets it up. The table is constant and holds no parameters: those come into being when a row's
// setup runs on a controller. The "Expression" row, for example, leads to InitExpressionVariation,
// which installs the apply callback and appends the sliders that callback later reads by index.
// The short aliases are private to this file and keep the rows readable.
constexpr int32 kAudio = kVariationCategoryAudio;
constexpr int32 kPitch = kVariationCategoryPitch;
constexpr int32 kTiming = kVariationCategoryTiming;
constexpr int32 kVelocity = kVariationCategoryVelocity;
constexpr int32 kStructure = kVariationCategoryStructure;
constexpr int32 kEcho = kVariationCategoryEcho;
} // namespace

// The size comes from kBuiltInVariationCount, so adding or removing a row means changing that
// constant as well: one row too many does not compile, while one too few compiles and leaves a
// value-initialized entry at the end. Row position is the registration order, so a row inserted in
// the middle shifts all later ones. The velocity setups assign name and flag word themselves, so a
// change to either has to be made in both places; 0x400005, for instance, stands here and in
// InitExpressionVariation.
const BuiltInVariation kBuiltInVariations[kBuiltInVariationCount] = {
    {"Remove Note", kTiming, 0x20001, InitRemoveNoteVariation},
    {"Double Note", kTiming, 0x20001, InitDoubleNoteVariation},
    {"Join Notes", kTiming, 0x200041, InitJoinNotesVariation},
    {"Swap Chord Notes", kPitch, 0, InitSwapChordNotesVariation},
    {"Permute Chord Notes", kPitch, 0x20000, InitPermuteChordNotesVariation},
    {"Double Phrase", kStructure, 0x80000000u, InitDoublePhraseVariation},
    {"Triple Phrase", kStructure, 0x80000000u, InitTriplePhraseVariation},
    {"Mirror Horizontally", kStructure, 0x80000000u, InitMirrorHorizontallyVariation},
    {"Mirror Vertically", kStructure, 0, InitMirrorVerticallyVariation},
    {"Quantize", kTiming, 0x1, InitQuantizeVariation},
    {"Humanize", kTiming, 0x20000, InitHumanizeVariation},
    {"Strumming", kTiming, 0, InitStrummingVariation},
    {"Swing", kTiming, 0x1, InitSwingVariation},
    {"Staccato-Legato", kTiming, 0x1, InitStaccatoLegatoVariation},
    {"Transpose", kPitch, 0x80000001u, InitTransposeVariation},
    {"Expression", kVelocity, 0x400005, InitExpressionVariation},
    {"Limit Note Range", kPitch, 0x80000021u, InitLimitNoteRangeVariation},
    {"Rests", kTiming, 0x1, InitRestsVariation},
    {"Adjust Note Lengths", kTiming, 0x1, InitAdjustNoteLengthsVariation},
    {"Adjust Note Lengths v2", kTiming, 0x1, InitAdjustNoteLengthsV2Variation},
    {"Simplify Phrase", kStructure, 0x80000000u, InitSimplifyPhraseVariation},
    {"Add Chord Notes", kPitch, 0x80002040u, InitAddChordNotesVariation},
    {"Extract Rhythm", kTiming, 0x80002000u, InitExtractRhythmVariation},
    {"Apply Rhythm", kTiming, 0x80002000u, InitApplyRhythmVariation},
    {"Rhythm Mapper", kTiming, 0x80002000u, InitRhythmMapperVariation},
    {"Follow Track Rhythm", kTiming, 0x80008000u, InitFollowTrackRhythmVariation},
    {"Apply Melody", kPitch, 0x80002000u, InitApplyMelodyVariation},
    {"Apply Shape", kPitch, 0x80002000u, InitApplyShapeVariation},
    {"Add Interval", kPitch, 0x80002041u, InitAddIntervalVariation},
    {"Spread Out Chord Notes", kPitch, 0x80002041u, InitSpreadOutChordNotesVariation},
    {"Delay Notes", kTiming, 0x1, InitDelayNotesVariation},
    {"Rotate Notes", kStructure, 0x80000001u, InitRotateNotesVariation},
    {"Slice Phrase", kStructure, 0x80020001u, InitSlicePhraseVariation},
    {"Re-rhythmize Phrase", kTiming, 0x80020001u, InitReRhythmizePhraseVariation},
    {"Velocity Generator", kVelocity, 0x400001, InitVelocityGeneratorVariation},
    {"Velocity", kVelocity, 0x400001, InitVelocityVariation},
    {"MIDI Echo", kEcho, 0x80000001u, InitMIDIEchoVariation},
    {"Audio Gain", kAudio, 0x14, InitAudioGainVariation},
    {"Remove Short Notes", kTiming, 0x20001, InitRemoveShortNotesVariation},
    {"Make Monophonic", kPitch, 0x80000001u, InitMakeMonophonicVariation},
    {"Velocity Range", kVelocity, 0x400001, InitVelocityRangeVariation},
    {"Accents 4ths/8ths/16ths", kVelocity, 0x400001, InitAccents4ths8ths16thsVariation},
    {"Show/Hide Non-Existent Chord Notes", kPitch, 0x80400001u,
     InitShowHideNonExistentChordNotesVariation},
    {"Extract Notes", kTiming, 0x80400001u, InitExtractNotesVariation},
    {"Insert Connecting Notes", kPitch, 0x20000, InitInsertConnectingNotesVariation},
    {"Insert Connection To Next Phrase", kTiming, 0x24000,
     InitInsertConnectionToNextPhraseVariation},
};
