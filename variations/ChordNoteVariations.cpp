// ChordNoteVariations.cpp — "Add Interval", "Add Chord Notes", "Spread Out Chord Notes" and
// "Show/Hide Non-Existent Chord Notes": notes stacked on notes by pitch form.
//
// Stacking keeps the pitch field moving with the form (1 per scale step, 12 per octave) so
// that the added notes sort and merge sensibly until the track resolves pitches again.
// "Add Chord Notes" walks semitone by semitone from a note's pitch to the next chord tones;
// a note near the edge of the MIDI range may run out of room before it meets enough of them,
// and then only that note goes without: the later notes are still treated and the list still
// sorted and merged.
#include <algorithm>
#include <vector>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/SongContext.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

// Show/Hide sets or clears this one bit on each note and leaves the note's other flags as they
// were.
constexpr uint32 kHideMissingChordNote = 0x100;
constexpr uint32 kAddedInScale = 0x41; // an added chord tone the scale holds
constexpr uint32 kAddedOutside = 0x11; // one it does not

// ---- stacking ----

struct StackShape {
    // Counts the source note as the first voice, so 2 adds a single note and 12 adds eleven.
    int32 polyphony = 2;
    // Decides which of the two notes the even voices copy, so that each octave pair starts with
    // the higher one.
    bool upward = true;
    bool addedKeepsOctave = false; // copies of the added note lower its own octave offset
};

// Appends the voices of `source` and `added` behind the list: voice 1 the added note, then
// pairs an octave lower each, alternating which note they copy.
void StackVoices(TArray<PhraseNoteEvent>& events, const PhraseNoteEvent& source,
                 const PhraseNoteEvent& added, const StackShape& shape)
{
    // The added note goes in unshifted as voice 1. Callers pass `source` and `added` as local
    // copies, because appending may move the array's storage and leave a reference into it
    // dangling.
    events.Add(added);
    // Voice 0 is the source, already in the list. With source 60, added 64, polyphony 5 and
    // upward, the loop adds 52, 48 and 40. With added 57 and downward it adds 48, 45 and 36. Both
    // runs descend, because the higher note of the pair is copied first.
    for (int32 v = 2; v < shape.polyphony; ++v) {
        const int32 down = v / 2;
        const bool copyAdded = (v % 2 == 0) == shape.upward;
        PhraseNoteEvent copy(copyAdded ? added : source);
        // Without `addedKeepsOctave`, and for copies of the source, the offset counts from 0. A
        // source with octave 1 then gives a first copy with octave -1, while its pitch field still
        // drops by 12 from the source's own.
        const int32 base = copyAdded && shape.addedKeepsOctave ? added.octave : 0;
        copy.octave = int8(base - down);
        // The pitch field moves together with the octave so that sorting sees the voice where it
        // will sound. The deepest voice, 11 at polyphony 12, lies five octaves or 60 semitones
        // down.
        copy.pitch = int16(copy.pitch - 12 * down);
        events.Add(std::move(copy));
    }
}

// Parameter 1 is the polyphony slider in both stacking setups, so they can share this reader. The
// clamp repeats the slider's range.
int32 Polyphony(const PhraseController& controller, int32 tick)
{
    return std::clamp(VariationIntAt(controller, 1, tick), 2, 12);
}

// ---- Add Interval ----

// Scale steps of the menu choice: Second Above .. Octave Above, Second Below .. Octave Below.
int32 IntervalSteps(int32 choice, const Scale* scale)
{
    // Choices 0 to 6 give 1 to 7 steps up, and 7 to 13 give 1 to 7 steps down. Fifth Above is
    // choice 3 and gives 4; Fifth Below is choice 10 and gives 6 - 10 = -4.
    const int32 steps = choice <= 6 ? choice + 1 : 6 - choice;
    // An octave is as many steps as the scale has notes, so in a five-note scale Octave Above
    // moves 5 steps. Without a usable scale the seven steps stand.
    if ((steps == 7 || steps == -7) && scale != nullptr && scale->noteCount > 0)
        return steps > 0 ? scale->noteCount : -scale->noteCount;
    return steps;
}

// Works on the written form only: it shifts scale steps and leaves the real pitch to a later
// resolve. Interval, scale, polyphony and mute are read once at the instance's start and hold for
// all its notes.
void ApplyAddIntervalVariation(PhraseController* controller, const PhraseApplyTarget& target,
                               SongContext* context, uint32)
{
    ContextOrDefault songs(context);
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        // Keeps the choice inside the fourteen menu entries that IntervalSteps can map.
        const int32 choice = std::clamp(VariationIntAt(*controller, 0, instance.position), 0, 13);
        const int32 steps = IntervalSteps(choice, songs->GetScaleAt(instance.position));
        StackShape shape;
        shape.polyphony = Polyphony(*controller, instance.position);
        shape.upward = steps > 0;
        const bool mute = VariationIntAt(*controller, 2, instance.position) != 0;
        TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
        // The count is taken before anything is appended, so the new voices at the end are not
        // stacked in turn and the loop ends.
        const int32 sources = events.Count();
        for (int32 i = 0; i < sources; ++i) {
            PhraseNoteEvent added(events[i]);
            added.scaleSteps = int8(added.scaleSteps + steps);
            added.pitch = int16(added.pitch + steps);
            // This copy is taken before the source is marked below, so voices made from it do not
            // carry the removal flag and survive muting.
            const PhraseNoteEvent source(events[i]);
            StackVoices(events, source, added, shape);
            if (mute)
                events[i].flags |= kNoteToRemove;
        }
        // Removal waits until the loop is done, since taking notes out earlier would shift the
        // indices it still has to visit.
        if (mute)
            instance.renderedNotes.RemoveMarked();
        // The voices were appended behind the whole list, so the order has to be restored.
        instance.renderedNotes.SortEvents();
    });
}

// ---- Add Chord Notes ----

// The |count|-th chord tone from `pitch` upward (count > 0) or downward; false when the MIDI
// range ends first.
bool FindChordTone(BasicChord& chord, const Scale* scale, int32 pitch, int32 count,
                   PhraseNoteEvent& added)
{
    // The search starts one semitone away, so the note's own pitch does not count as a tone. With
    // a C major triad in C major, count 2 from 60 meets 64, then 67, and returns 67; count -1 from
    // 60 returns 55.
    const int32 step = count > 0 ? 1 : -1;
    int32 met = 0;
    for (int32 q = pitch + step; q >= 0 && q <= 127; q += step) {
        int8 distance = 0;
        int8 octave = 0;
        // Yields the chord note nearest to `q` and its octave. A negative index means that there
        // is none, which ends the search as a failure.
        const int32 index = chord.FindNearestNote(q, &distance, &octave);
        if (index < 0)
            return false;
        bool tone;
        uint32 flags;
        // A pitch in the scale is compared in scale steps: it is a tone when it lies zero steps
        // from the nearest chord note. A pitch outside the scale must hit a chord note exactly.
        if (scale != nullptr && scale->ContainsNote(int16(q))) {
            int8 steps = 1;
            // Rebuilds the chord note's absolute pitch from its voiced value and octave. The
            // caller resolves the chord before coming here.
            const int32 tonePitch = octave * 12 + chord.fVoicedNotes[index];
            tone = scale->CountStepsBetween(int16(tonePitch), int16(q), steps, false) && steps == 0;
            flags = kAddedInScale;
        } else {
            tone = distance == 0;
            flags = kAddedOutside;
        }
        // `met` grows only on a real tone, because the test stops early for other pitches; the
        // search goes on until the wanted number is reached.
        if (!tone || ++met < std::abs(count))
            continue;
        // From here the copy of the source is rewritten as a chord note; position, length and
        // velocity stay the source's. The fields are touched only on success, and the flags are
        // replaced outright, not merged.
        added.flags = flags;
        added.pitch = int16(q);
        added.noteIndex = int8(index);
        // Index and octave already name the tone, so steps or semitones inherited from the source
        // would move it away again.
        added.scaleSteps = 0;
        added.semitones = 0;
        added.octave = octave;
        return true;
    }
    return false;
}

// Unlike Add Interval, this needs real pitches: each note is resolved against the chord at its own
// position, the tone is searched from there, and the result is stacked. Choice, polyphony, mute
// and scale are read once at the instance's start.
void ApplyAddChordNotesVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                 SongContext* context, uint32)
{
    ContextOrDefault songs(context);
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 choice = std::clamp(VariationIntAt(*controller, 0, instance.position), 0, 5);
        // Choices 0 to 2 give 1 to 3 tones up and 3 to 5 give 1 to 3 down; choice 4 gives 2 - 4 =
        // -2.
        const int32 count = choice <= 2 ? choice + 1 : 2 - choice;
        StackShape shape;
        shape.polyphony = Polyphony(*controller, instance.position);
        shape.upward = count > 0;
        // The octave FindChordTone stores is part of the tone's pitch, so lower copies must count
        // down from it: an added octave of 5 becomes 4 in the first copy.
        shape.addedKeepsOctave = true;
        const bool mute = VariationIntAt(*controller, 2, instance.position) != 0;
        Scale* scale = songs->GetScaleAt(instance.position);
        PhraseNoteList& list = instance.renderedNotes;
        // Must come before the count below, which would otherwise include notes that are about to
        // go.
        list.RemoveInvalidPitches();
        const int32 sources = list.events.Count();
        const BasicChord* resolved = nullptr; // resolving a chord's notes is the costly part
        for (int32 i = 0; i < sources; ++i) {
            if (list.events[i].pitch < 0)
                continue;
            // The chord may change within the instance, so it is looked up at each note's song
            // position.
            BasicChord* chord = songs->GetChordAt(SongTick(instance, list.events[i].position));
            if (chord == nullptr)
                continue;
            // Notes that follow each other under the same chord share one resolve. `resolved`
            // starts as null for each instance, so a chord met again in the next one is resolved
            // against that instance's scale.
            if (chord != resolved) {
                chord->ResolveNotes(scale);
                resolved = chord;
            }
            PhraseNoteEvent source(list.events[i]);
            // The walk starts from the pitch computed under this chord and scale, not from the
            // stored pitch field.
            const int16 pitch = source.ComputePitch(chord, scale, false, true, 0, 0, false);
            PhraseNoteEvent added(source);
            if (!IsMidiPitch(pitch) || !FindChordTone(*chord, scale, pitch, count, added))
                continue; // no room for the tones: this note stays alone
            StackVoices(list.events, source, added, shape);
            // Reached only when tones were added, so a note without room stays audible even when
            // the originals are muted.
            if (mute)
                list.events[i].flags |= kNoteToRemove;
        }
        if (mute)
            list.RemoveMarked();
        list.SortEvents();
        // Different sources can reach the same tone: 60 and 62 at the same position both find 64
        // as the next note of a C major triad.
        list.MergeDuplicateNotes();
    });
}

// ---- Spread Out Chord Notes ----

// The octave offsets each chord-note index is copied into, per scheme 1..8; a group ends at
// kEndOfGroup, and indices past the third have no group.
constexpr int32 kEndOfGroup = 99;
constexpr int32 kSpreadGroups = 3;
// Five slots hold up to four offsets and the end mark. Unused slots are filled with 0, which is a
// valid offset, so each group needs its own kEndOfGroup.
constexpr int32 kSpreadSchemes[8][kSpreadGroups][5] = {
    {{0, -1, kEndOfGroup}, {1, kEndOfGroup}, {0, kEndOfGroup}},
    {{0, -2, kEndOfGroup}, {-1, kEndOfGroup}, {0, kEndOfGroup}},
    {{-2, kEndOfGroup}, {0, kEndOfGroup}, {0, -1, kEndOfGroup}},
    {{-1, 1, kEndOfGroup}, {0, kEndOfGroup}, {-1, kEndOfGroup}},
    {{-1, -2, kEndOfGroup}, {0, kEndOfGroup}, {0, 1, kEndOfGroup}},
    {{1, 0, -1, -2, kEndOfGroup}, {0, -1, kEndOfGroup}, {0, kEndOfGroup}},
    {{1, kEndOfGroup}, {0, -1, -2, -3, kEndOfGroup}, {0, kEndOfGroup}},
    {{0, kEndOfGroup}, {0, kEndOfGroup}, {-1, -2, -3, kEndOfGroup}},
};

// Replaces each chord note of index 0 to 2 by one copy per offset in its group. The original
// always goes, so it keeps sounding in its octave only where the group contains 0.
void ApplySpreadOutChordNotesVariation(PhraseController* controller,
                                       const PhraseApplyTarget& target, SongContext*, uint32)
{
    const bool window = target.window != nullptr;
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 choice = VariationIntAt(*controller, 0, instance.position);
        if (choice == 0)
            return;
        // Choice 0 has already returned; any other value outside 1 to 8 falls back to the first
        // scheme.
        const auto& scheme = kSpreadSchemes[(choice >= 1 && choice <= 8) ? choice - 1 : 0];
        TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
        const int32 sources = events.Count();
        for (int32 i = 0; i < sources; ++i) {
            const PhraseNoteEvent source(events[i]);
            // Other notes pass through unchanged. The index checks also keep the table access
            // below within its three groups.
            if ((source.flags & kNoteChordMode) == 0 || source.IsFree() || source.noteIndex < 0 ||
                source.noteIndex >= kSpreadGroups)
                continue;
            // Under scheme 1 a note of index 0 becomes two, at offsets 0 and -1, while index 1
            // becomes a single note at offset 1.
            for (const int32* h = scheme[source.noteIndex]; *h != kEndOfGroup; ++h) {
                PhraseNoteEvent copy(source);
                // Over a track window the offset adds to the note's octave and the pitch field
                // follows by 12 per octave. On a phrase it replaces the octave and the pitch field
                // stays.
                if (window) {
                    copy.octave = int8(copy.octave + *h);
                    copy.pitch = int16(copy.pitch + 12 * *h);
                } else {
                    copy.octave = int8(*h);
                }
                events.Add(std::move(copy));
            }
            // Only marks the slot, so the indices hold during the loop; RemoveFree closes the gaps
            // afterwards.
            events[i].flags = kNoteFreeSlot;
        }
        instance.renderedNotes.RemoveFree();
        instance.renderedNotes.SortEvents();
    });
}

// ---- Show/Hide Non-Existent Chord Notes ----

void ApplyShowHideNonExistentChordNotesVariation(PhraseController* controller,
                                                 const PhraseApplyTarget& target, SongContext*,
                                                 uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const bool hide = VariationIntAt(*controller, 0, instance.position) != 0;
        for (PhraseNoteEvent& note : instance.renderedNotes.events) {
            // A slot is marked free through its flags, so these must not be changed here.
            if (note.IsFree())
                continue;
            note.flags =
                hide ? (note.flags | kHideMissingChordNote) : (note.flags & ~kHideMissingChordNote);
        }
    });
}

} // namespace

// The apply function reads parameters by number, so they must be added in this order: interval 0,
// polyphony 1, mute 2.
void InitAddIntervalVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Add Interval",
                      "Duplicate notes at the selected interval below the note.", 0x80002041u,
                      ApplyAddIntervalVariation);
    // The entries after the title must keep this order, seven above and then seven below, because
    // IntervalSteps computes the steps from the position.
    AddVariationParam(
        controller, ChoiceParam("interval",
                                "Interval|Second Above|Third Above|Fourth Above|Fifth Above|Sixth "
                                "Above|Seventh Above|Octave Above|Second Below|Third Below|Fourth "
                                "Below|Fifth Below|Sixth Below|Seventh Below|Octave Below",
                                "Specify interval.", "", 57, 3, 13, 1));
    VariationParamSpec poly =
        SliderParam("poly", "Polyphony", "Specify polyphony.", "%.0f", 1, 2, 12, 2, "2", "", "12");
    poly.auxValue = 100;
    AddVariationParam(controller, poly);
    AddVariationParam(
        controller,
        ChoiceParam("muteorig", "Mute Original Notes",
                    "The original notes will be removed, and only the newly added notes "
                    "will sound.",
                    "%.0f", 57, 2, 1, 0));
}

// The parameter order is the same as in Add Interval, which lets both use Polyphony with index 1.
void InitAddChordNotesVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Add Chord Notes", "Add chord notes above or below the note.",
                      0x80002040u, ApplyAddChordNotesVariation);
    // Three entries above come before three below, matching the count worked out in the apply
    // function.
    AddVariationParam(
        controller,
        ChoiceParam("numchnotes",
                    "Interval|1 Chord Note Interval Above|2 Chord Notes Interval Above|3 "
                    "Chord Notes Interval Above|1 Chord Note Interval Below|2 Chord Notes "
                    "Interval Below|3 Chord Notes Interval Below",
                    "Specify number of chord note interval to add.", "", 57, 3, 5, 3));
    VariationParamSpec poly =
        SliderParam("poly", "Polyphony", "Specify polyphony.", "%.0f", 1, 2, 12, 2, "2", "", "12");
    poly.auxValue = 100;
    AddVariationParam(controller, poly);
    AddVariationParam(
        controller,
        ChoiceParam("muteorig", "Mute Original Notes",
                    "The original notes will be removed, and only added chord notes will "
                    "sound.",
                    "%.0f", 57, 2, 1, 0));
}

void InitSpreadOutChordNotesVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Spread Out Chord Notes",
                      "Duplicate certain chord notes according to the selected scheme.",
                      0x80002041u, ApplySpreadOutChordNotesVariation);
    // None is choice 0 and Extension n reads row n - 1 of kSpreadSchemes. The bracketed text
    // repeats that row, with semicolons between the chord-note indices, so text and table must
    // change together.
    AddVariationParam(controller,
                      ChoiceParam("extension",
                                  "Extension|None|Extension 1 [0,-1;1;0]|Extension 2 "
                                  "[0,-2;-1;0]|Extension 3 [-2;0;0,-1]|Extension 4 "
                                  "[-1,1;0;-1]|Extension 5 [-1,-2;0;0,1]|Extension 6 "
                                  "[1,0,-1,-2;0,-1;0]|Extension 7 [1;0,-1,-2,-3;0]|Extension 8 "
                                  "[0;0;-1,-2,-3]",
                                  "Specify the way chord notes are spread out.", "", 57, 3, 8, 1));
}

void InitShowHideNonExistentChordNotesVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Show/Hide Non-Existent Chord Notes",
        "Sets or clears the 'hide non-existent chord note' flag for all phrase notes.", 0x80400001u,
        ApplyShowHideNonExistentChordNotesVariation);
    // Show is choice 0 and clears the flag; Hide is choice 1 and sets it.
    AddVariationParam(
        controller,
        ChoiceParam("showhide", "Action|Show|Hide",
                    "Hide or show 'non-existent' chord notes in phrases.\nThis affects "
                    "notes that the chord does not include, \ne.g. when a note uses the "
                    "4th chord note (7th)\nbut the master track chord consists of only 3 "
                    "notes.\nThese notes are either ignored or lower chord notes are "
                    "tranposed up.",
                    "", 57, 3, 1, 0));
}
