// VariationTable.cpp — the built-in variations in registration order.
//
// A variation whose setup is null here gets only its name, category and flag word at
// registration; the files that build each variation put its setup routine into its row.
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationDB.h"

namespace {
constexpr int32 kAudio = kVariationCategoryAudio;
constexpr int32 kPitch = kVariationCategoryPitch;
constexpr int32 kTiming = kVariationCategoryTiming;
constexpr int32 kVelocity = kVariationCategoryVelocity;
constexpr int32 kStructure = kVariationCategoryStructure;
constexpr int32 kEcho = kVariationCategoryEcho;
} // namespace

const BuiltInVariation kBuiltInVariations[kBuiltInVariationCount] = {
    {"Remove Note", kTiming, 0x20001, InitRemoveNoteVariation},
    {"Double Note", kTiming, 0x20001, InitDoubleNoteVariation},
    {"Join Notes", kTiming, 0x200041, InitJoinNotesVariation},
    {"Swap Chord Notes", kPitch, 0, InitSwapChordNotesVariation},
    {"Permute Chord Notes", kPitch, 0x20000, InitPermuteChordNotesVariation},
    {"Double Phrase", kStructure, 0, InitDoublePhraseVariation},
    {"Triple Phrase", kStructure, 0, InitTriplePhraseVariation},
    {"Mirror Horizontally", kStructure, 0, InitMirrorHorizontallyVariation},
    {"Mirror Vertically", kStructure, 0, InitMirrorVerticallyVariation},
    {"Quantize", kTiming, 0x1, InitQuantizeVariation},
    {"Humanize", kTiming, 0x20000, InitHumanizeVariation},
    {"Strumming", kTiming, 0, InitStrummingVariation},
    {"Swing", kTiming, 0x1, InitSwingVariation},
    {"Staccato-Legato", kTiming, 0x1, InitStaccatoLegatoVariation},
    {"Transpose", kPitch, 0x80000001u, InitTransposeVariation},
    {"Expression", kVelocity, 0x400005, nullptr},
    {"Limit Note Range", kPitch, 0x80000021u, InitLimitNoteRangeVariation},
    {"Rests", kTiming, 0x1, nullptr},
    {"Adjust Note Lengths", kTiming, 0x1, nullptr},
    {"Adjust Note Lengths v2", kTiming, 0x1, nullptr},
    {"Simplify Phrase", kStructure, 0x80000000u, nullptr},
    {"Add Chord Notes", kPitch, 0x80002040u, nullptr},
    {"Extract Rhythm", kTiming, 0x80002000u, nullptr},
    {"Apply Rhythm", kTiming, 0x80002000u, nullptr},
    {"Rhythm Mapper", kTiming, 0x80002000u, nullptr},
    {"Follow Track Rhythm", kTiming, 0x80008000u, nullptr},
    {"Apply Melody", kPitch, 0x80002000u, nullptr},
    {"Apply Shape", kPitch, 0x80002000u, nullptr},
    {"Add Interval", kPitch, 0x80002041u, nullptr},
    {"Spread Out Chord Notes", kPitch, 0x80002041u, nullptr},
    {"Delay Notes", kTiming, 0x1, InitDelayNotesVariation},
    {"Rotate Notes", kStructure, 0x1, InitRotateNotesVariation},
    {"Slice Phrase", kStructure, 0x20001, InitSlicePhraseVariation},
    {"Re-rhythmize Phrase", kTiming, 0x20001, InitReRhythmizePhraseVariation},
    {"Velocity Generator", kVelocity, 0x400001, nullptr},
    {"Velocity", kVelocity, 0x400001, nullptr},
    {"MIDI Echo", kEcho, 0x80000001u, nullptr},
    {"Audio Gain", kAudio, 0x14, nullptr},
    {"Remove Short Notes", kTiming, 0x20001, InitRemoveShortNotesVariation},
    {"Make Monophonic", kPitch, 0x80000001u, InitMakeMonophonicVariation},
    {"Velocity Range", kVelocity, 0x400001, nullptr},
    {"Accents 4ths/8ths/16ths", kVelocity, 0x400001, nullptr},
    {"Show/Hide Non-Existent Chord Notes", kPitch, 0x80400001u, nullptr},
    {"Extract Notes", kTiming, 0x80400001u, nullptr},
    {"Insert Connecting Notes", kPitch, 0x20000, nullptr},
    {"Insert Connection To Next Phrase", kTiming, 0x24000, nullptr},
};
