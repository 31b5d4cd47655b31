// GenericRhythm.h — the generic rhythm engine: "Generic Rhythm" (stress-weighted grid
// placement of a density of notes per beat) and "Generic Generator" (each rhythm start
// becomes a group of all chord notes, a few chord notes, one other note, or a repeat).
//
// Both apply steps copy parameter 0's stored random state (seeded once) and draw from the
// copy: editing thread or render worker only.
#pragma once

#include <vector>

#include "framework/Random.h"
#include "framework/Types.h"

class PhraseController;
class SongContext;
struct PhraseApplyTarget;
struct PhraseNoteEvent;

// One placed note start of the engine.
struct GenericNoteGroup {
    static constexpr int32 kMaxNotes = 128; // note specifications a group holds
    struct Note {
        uint32 flags = 0;
        int8 bytes[4] = {0, 0, 0, 0}; // note byte, scale steps, semitones, octave
    };
    int32 position = 0;
    int32 repeatLink = 0; // 0 own notes; -1 the previous group's; -2 the one two before
    int32 role = -2;      // -2 unassigned; 0 one other note; 1..4 chord notes; 100 all
    int32 accent = -1;    // the velocity byte as a signed byte
    int32 length = 0;
    float weight = 0.0f;
    int32 noteCount = 0;
    Note notes[kMaxNotes];
};
using GenericGroupArray = std::vector<GenericNoteGroup>;
using GenericNoteSpecs = std::vector<GenericNoteGroup::Note>;

// Placement flags of PlaceGridNotes.
constexpr int32 kPlaceEighths = 0x1;
constexpr int32 kPlaceSixteenths = 0x2;
constexpr int32 kPlaceThirtySeconds = 0x4;
constexpr int32 kPlaceFirstSlotFirst = 0x100;
// The most notes one placement is asked for; larger wishes are held here.
constexpr int32 kMaxGenericNotes = 16384;

void InitializeGenericRhythm(PhraseController& controller);
void InitializeGenericGenerator(PhraseController& controller);
void GenerateGenericRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                           SongContext* context, uint32 flags);
void GenerateGeneric(PhraseController* controller, const PhraseApplyTarget& target,
                     SongContext* context, uint32 flags);

// The steps, for the generators above and their tests. `groups` is resized as needed.
int32 PlaceGridNotes(rnd_context* state, int32 wanted, GenericGroupArray& groups, int32 length,
                     int32 placement, int32 numerator);
void ApplyStressAccents(int32 count, GenericGroupArray& groups, int32 stressLevelPlusOne);
void FillRandomWeights(rnd_context* state, int32 count, GenericGroupArray& groups);
int32 FindBestGroup(int32 count, const GenericGroupArray& groups);
void MarkNoteRepetitions(rnd_context* state, GenericGroupArray& groups, float repeatLast,
                         float repeatSecondLast);
void AssignNoteRoles(rnd_context* state, GenericGroupArray& groups, float fullShare,
                     float otherShare, int32 allowedPartial, int32 chordNoteCount);
void ChooseGroupNotes(rnd_context* state, GenericGroupArray& groups,
                      const GenericNoteSpecs& chordNotes, const GenericNoteSpecs& otherNotes,
                      int32 chordNoteCount);
// The note specifications of a selection text, at most GenericNoteGroup::kMaxNotes of them.
GenericNoteSpecs ParseGroupNoteSpecs(const char* text);
