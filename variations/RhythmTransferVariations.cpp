// RhythmTransferVariations.cpp — "Extract Rhythm", "Apply Rhythm", "Rhythm Mapper" and
// "Follow Track Rhythm": the rhythm of an instance reduced, re-cut or replaced.
//
// The direct 1:1 mapping scales each onset section of the phrase onto one rhythm note. It
// needs a phrase with at least one section and sections that have a length (a section that
// starts at the list's end has none to scale by); without them the instance is left as it
// was rather than given an undefined length.
#include <algorithm>

#include "generators/GeneratorRegistry.h"
#include "phrase/InstanceTrack.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

// ---- Extract Rhythm ----

struct PitchForm {
    uint32 flags;
    int8 noteIndex;
};

// The "setnote" choice indexes this table directly, so the rows must stay in the order of that
// parameter's labels: bass note, three chord notes from the lowest up, then index -1 with
// kNoteCountFromTop for the highest.
constexpr PitchForm kExtractedForms[] = {
    {kNoteBassMode, 0},
    {kNoteChordMode, 0},
    {kNoteChordMode, 1},
    {kNoteChordMode, 2},
    {kNoteChordMode | kNoteCountFromTop, -1},
};
// One past the last table row. It serves both as the table's bound and as the absolute note
// choice, so a new row means raising this value, the labels and the parameter's maximum of 5
// together.
constexpr int32 kAbsoluteNoteChoice = 5;

// Takes the timing of the rendered notes through ExtractRhythm into a new list, gives every note
// there the same pitch form and then puts that list in place of the old one. Both parameters are
// read at the instance's own position, so automation can pick a different note for each instance.
void ApplyExtractRhythmVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                 SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        const int32 choice = VariationIntAt(*controller, 0, instance.position);
        const int32 absolute = VariationIntAt(*controller, 1, instance.position);
        PhraseNoteList extracted;
        instance.renderedNotes.ExtractRhythm(extracted, 16);
        for (PhraseNoteEvent& note : extracted.events) {
            // A choice outside 0 to 5 matches neither branch, and the notes then keep the flags
            // and index that ExtractRhythm gave them.
            if (choice >= 0 && choice < kAbsoluteNoteChoice) {
                note.flags = kExtractedForms[choice].flags;
                note.noteIndex = kExtractedForms[choice].noteIndex;
            } else if (choice == kAbsoluteNoteChoice) {
                note.flags = kNoteFixedPitch;
                // The clamp has to come before the narrowing: 127 is the largest int8, and a value
                // such as 200 would wrap to -56.
                note.noteIndex = int8(std::clamp(absolute, 0, 127));
            }
            // Cleared for each choice, since a shift left over from the source phrase would move
            // the note off the pitch just chosen.
            note.scaleSteps = note.semitones = note.octave = 0;
        }
        // The whole list is taken over, its length included, not just the events.
        instance.renderedNotes = std::move(extracted);
        instance.renderedNotes.RemoveFree();
        instance.renderedNotes.SortEvents();
    });
}

// ---- Apply Rhythm ----

// Every note held until the first later note that starts at or after its end.
void SustainUntilNextOnset(PhraseNoteList& list)
{
    for (int32 i = 0; i < list.events.Count(); ++i) {
        PhraseNoteEvent& note = list.events[i];
        // A note with no later onset after its end is held to the end of the phrase.
        int64 next = list.length;
        for (int32 k = i + 1; k < list.events.Count(); ++k) {
            // Testing against the note's end, not its start, passes over the other notes of a
            // chord and notes that overlap. With two notes at 0 of length 100 and one at 256, both
            // chord notes skip each other and become 256 long. Stopping at the first hit relies on
            // the events being sorted by start.
            if (list.events[k].position >= note.End()) {
                next = list.events[k].position;
                break;
            }
        }
        note.length = ClampTick(next - note.position);
    }
}

// Cuts each instance with one rhythm, fetched a single time before the loop. That is enough here
// because nothing extends the pattern per instance, as MapRhythm does for Rhythm Mapper.
void ApplyApplyRhythmVariation(PhraseController* controller, const PhraseApplyTarget& target,
                               SongContext*, uint32)
{
    PhraseNoteList rhythm;
    GetRhythmNotes(*controller, rhythm);
    // A rhythm without length leaves all instances as they were.
    if (rhythm.length <= 0)
        return;
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        // Parameter 0 is the pattern slot, so the switches start at index 1, in the order
        // InitApplyRhythmVariation adds them.
        const bool join = VariationIntAt(*controller, 1, instance.position) != 0;
        const bool dropUnmatched = VariationIntAt(*controller, 2, instance.position) != 0;
        const bool sustain = VariationIntAt(*controller, 3, instance.position) != 0;
        const bool keepAccents = VariationIntAt(*controller, 4, instance.position) != 0;
        PhraseNoteList& list = instance.renderedNotes;
        list.SplitEvents(rhythm, join, dropUnmatched, keepAccents);
        list.RemoveFree();
        // Has to come before sustaining, which searches forward for the next onset and needs
        // ascending starts.
        list.SortEvents();
        if (sustain)
            SustainUntilNextOnset(list);
    });
}

// ---- Rhythm Mapper and Follow Track Rhythm ----

constexpr int32 kUseRhythmLength = 0x1;
// These bits follow the order of the labels in the "opt" parameter. Its default of 3 sets this bit
// and kUseRhythmLength. The latter matters to the direct mapping alone; this bit and the two below
// are read when the phrase shape is preserved.
constexpr int32 kJoinFirst = 0x2;
constexpr int32 kDropUnmatched = 0x4;
constexpr int32 kKeepAccents = 0x8;

// Appends whole copies of the rhythm until it holds `count` notes; returns the length the
// repeated rhythm spans (the stored length stays).
int64 RepeatRhythm(PhraseNoteList& rhythm, int32 count)
{
    int64 length = rhythm.length;
    // Each pass copies all notes held so far, so the count doubles: 3 notes with 10 wanted go to 6
    // and then 12. The test for an empty rhythm is what keeps the loop from running forever.
    while (rhythm.events.Count() > 0 && rhythm.events.Count() < count) {
        const int64 end = rhythm.events[rhythm.events.Count() - 1].End();
        // When the last note rings past the pattern's end, the copy starts at the next multiple of
        // 256 after that note instead. With a length of 1024 and a last end of 1100 the shift is
        // 1355 / 256 * 256 = 1280.
        const int64 shift = end <= length ? length : (end + 255) / 256 * 256;
        // Fixed before the loop, because the loop itself makes the array grow.
        const int32 n = rhythm.events.Count();
        for (int32 i = 0; i < n; ++i) {
            // Copied into a local first, so that Add is not handed a reference into the array it
            // may have to reallocate.
            PhraseNoteEvent copy(rhythm.events[i]);
            copy.position = ClampTick(copy.position + shift);
            rhythm.events.Add(std::move(copy));
        }
        // The cap keeps the span within a 32-bit tick however often it doubles. Two passes over a
        // pattern of 1024 return 4096.
        length = std::min<int64>(length * 2, INT32_MAX);
    }
    return length;
}

// Builds the new notes in a separate array while the sections and the old events are still being
// read, and swaps them in at the end. Each false return comes before the first change, so the
// caller can simply stop and the instance is as it was.
bool MapDirectly(PhraseInstance& instance, const PhraseNoteList& rhythm, int64 lastOnset,
                 int32 options)
{
    PhraseNoteList& list = instance.renderedNotes;
    TArray<PhraseNoteList::note_start> sections;
    list.GetRhythmSections(sections);
    if (sections.Count() == 0)
        return false;
    for (const PhraseNoteList::note_start& section : sections) {
        // One section without length calls off the mapping for the whole phrase, not just for that
        // section.
        if (section.length <= 0)
            return false;
    }
    TArray<PhraseNoteEvent> mapped;
    PhraseNoteList::ApplyRhythmSections(rhythm.events, sections, list.events, ClampTick(lastOnset),
                                        options & kUseRhythmLength, mapped);
    if (mapped.Count() == 0)
        return false;
    // The phrase takes its new length from the last mapped note, rounded up to a multiple of 256:
    // an end of 900 gives 1024, and an end of exactly 1024 stays 1024.
    const int64 end = mapped[mapped.Count() - 1].End();
    list.events = std::move(mapped);
    list.length = ClampTick((end + 255) / 256 * 256);
    // Called once the list has its new length, so that the instance's rendered length can follow
    // it.
    instance.UpdateRenderedLength();
    return true;
}

// Shared by both mappers. It reads the mapping and its options at indexes 1 and 2, so each setup
// must add exactly one parameter before AddMappingParams. The rhythm is passed as non-const
// because repeating it appends notes to it.
void MapRhythm(const PhraseController& controller, PhraseInstance& instance, PhraseNoteList& rhythm,
               bool repeat)
{
    if (rhythm.events.Count() == 0)
        return;
    const bool preserveShape = VariationIntAt(controller, 1, instance.position) != 0;
    const int32 options = VariationIntAt(controller, 2, instance.position);
    PhraseNoteList& list = instance.renderedNotes;
    // Puts the phrase in time order before its sections are taken, here and again in MapDirectly.
    list.SortEvents();
    // Used by the direct mapping alone: the rhythm's own length, or the span of all its copies
    // once it has been repeated.
    int64 lastOnset = rhythm.length;
    if (repeat) {
        TArray<PhraseNoteList::note_start> sections;
        list.GetRhythmSections(sections);
        // The rhythm needs at least as many notes as the phrase has sections. For 5 sections, a
        // rhythm of 2 notes grows to 4 and then 8.
        lastOnset = RepeatRhythm(rhythm, sections.Count());
    }
    if (preserveShape) {
        // RepeatRhythm does not touch the stored length, so this still tests the length of the
        // single pattern.
        if (rhythm.length <= 0)
            return;
        list.SplitEvents(rhythm, (options & kJoinFirst) != 0, (options & kDropUnmatched) != 0,
                         (options & kKeepAccents) != 0);
    } else if (!MapDirectly(instance, rhythm, lastOnset, options)) {
        // Nothing was mapped, so there is nothing to clean up or sort.
        return;
    }
    list.RemoveFree();
    list.SortEvents();
}

void ApplyRhythmMapperVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                SongContext*, uint32)
{
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        // Fetched anew for each instance, because MapRhythm appends copies to it. A shared list
        // would carry the repeats made for one instance into the next.
        PhraseNoteList rhythm;
        GetRhythmNotes(*controller, rhythm);
        MapRhythm(*controller, instance, rhythm, true);
    });
}

// Uses what another track plays underneath each instance as the rhythm. The track number is the
// stored integer of parameter 0, read once, so it is the same for all instances and does not
// follow automation; reading it by index is why the parameter count is checked first.
void ApplyFollowTrackRhythmVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                     SongContext*, uint32)
{
    if (controller->params.Count() == 0)
        return;
    const int32 trackId = controller->params[0].intValue;
    ForEachVariationTarget(target, [&](PhraseInstance& instance) {
        // The rhythm track is reached through the instance's own track, so an instance without one
        // is skipped.
        if (instance.track == nullptr)
            return;
        // The rhythm is taken from the same song position and over the same length as the instance
        // itself.
        const int32 length = instance.GetRootLength();
        PhraseNoteList rhythm;
        // Emptied before GetTrackRenderedNotes fills it, so that the rhythm is made of that
        // track's notes and no others.
        rhythm.events.MakeEmpty();
        if (!instance.track->GetTrackRenderedNotes(trackId, instance.position, length, rhythm))
            return;
        // No repeating here, since the rhythm was already taken over the instance's whole length.
        MapRhythm(*controller, instance, rhythm, false);
    });
}

// What both pattern variations' setups give the controller: its own eighth-note pattern.
void InitRhythmPattern(PhraseController& controller)
{
    // Four quarter notes of 256 ticks each, which leaves room for eight eighths of 128.
    controller.length = 1024;
    controller.notes = std::make_unique<PhraseNoteList>();
}

// Both pattern variations add this first, which makes it parameter 0 and puts their own settings
// at 1 and up.
VariationParamSpec RhythmDropParam()
{
    VariationParamSpec spec =
        ChoiceParam("rhythm", "Rhythm pattern:", "Drop a rhythm pattern here.", "", 57, 19, 0, 0);
    spec.minText = "EighthNotes";
    return spec;
}

// The help both mappers share after their first sentence.
const char* const kMapperHelpTail = " to the phrase.\n\n[b]Direct 1:1 Mapping[/b]:\n    [d1]Each "
                                    "phrase event is mapped to the corresponding "
                                    "rhythm event.\n[t1]It is a good idea to use the same density "
                                    "for the rhythm as for the phrase.\n[t1]E.g. if "
                                    "the rhythm has more events, only the first few will be "
                                    "used\n[t1]and the phrase will be shorter.\n\n"
                                    "[b]Preserve Phrase Shape[/b]:\n [t1]The phrase length and "
                                    "shape is preserved, notes are split if "
                                    "needed.\n[t1]This works like the 'Apply Rhythm' variation.";

// The tail starts with a space and finishes the first sentence, so the head must be passed without
// a closing space or full stop: "Maps the rhythm pattern" becomes "Maps the rhythm pattern to the
// phrase."
PString MapperHelp(const char* head)
{
    PString help(head);
    help += kMapperHelpTail;
    return help;
}

// Call this right after the first parameter has been added: MapRhythm expects "mapping" at index 1
// and "opt" at index 2. The mapping defaults to 1, which preserves the phrase shape.
void AddMappingParams(PhraseController& controller)
{
    AddVariationParam(
        controller,
        ChoiceParam(
            "mapping", "Rhythm mapping|Direct 1:1 mapping|Preserve phrase shape",
            "Specify how to apply the rhythm to the original phrase\n\n[b]Direct 1:1 "
            "mapping[/b]:\n    [d1]Each phrase event is mapped to the corresponding rhythm "
            "event.\n[t1]It is a good idea to use the same density for the rhythm as for the "
            "phrase.\n[t1]E.g. if the rhythm has more events, only the first few will be "
            "used\n[t1]and the phrase will be shorter.\n\n[b]Preserve phrase shape[/b]:\n "
            "[t1]The phrase length and shape is preserved, notes are split if needed.\n[t1]This "
            "works like the 'Apply Rhythm' variation.",
            "", 57, 15, 1, 1));
    AddVariationParam(
        controller, ChoiceParam("opt",
                                "Mapping options|Use rhythm note length (Direct 1:1 mapping)|Join "
                                "notes before applying rhythm (Preserve phrase shape)|Remove "
                                "unmatched notes (Preserve phrase shape)|Preserve original accents "
                                "(Preserve phrase shape)",
                                "Specify options for the rhythm mapping.", "", 57, 17, 31, 3));
}

} // namespace

// The order of the two parameters is what ApplyExtractRhythmVariation reads by index. By default
// all notes become the lowest chord note, choice 1.
void InitExtractRhythmVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Extract Rhythm",
        "Set all notes of a phrase to a certain value.\nOverlapped notes are shortened.",
        0x80002000u, ApplyExtractRhythmVariation);
    VariationParamSpec setNote =
        ChoiceParam("setnote",
                    "Set All Notes To|Bass Note|Lowest Chord Note|Second Chord Note|Third "
                    "Chord Note|Highest Chord Note|Absolute Note:",
                    "Set all notes of a phrase to this value.", "", 57, 3, 5, 1);
    setNote.valueFlags = 0x1000081;
    AddVariationParam(controller, setNote);
    // Has an effect only while "setnote" is 5, the absolute note.
    AddVariationParam(controller, SliderParam("notenum", "MIDI Note",
                                              "Set to absolute note from C-1 (=0) to G9 (=127).",
                                              "%.0f", 3, 0, 127, 60, "C-1", "", "G9"));
}

// The apply function reads the five parameters by index, so a new one belongs at the end. With the
// defaults, notes are joined before the cut, unmatched ones are dropped, nothing is sustained and
// the accents come from the rhythm.
void InitApplyRhythmVariation(PhraseController& controller)
{
    InitVariationHead(
        controller, "Apply Rhythm",
        "Slice notes according to the selected rhythm.\nIt is possible to join notes first.\nThe "
        "accents can be preserved or replaced from the rhythm.",
        0x80002000u, ApplyApplyRhythmVariation);
    InitRhythmPattern(controller);
    AddVariationParam(controller, RhythmDropParam());
    AddVariationParam(controller,
                      ChoiceParam("joinnotes", "Join notes before applying rhythm",
                                  "Before slicing notes you may join neighboring notes.", "%.0f",
                                  57, 2, 1, 1));
    AddVariationParam(
        controller, ChoiceParam("removebadnotes", "Remove unmatched notes",
                                "Notes are sliced with the new rhythm when you disable this "
                                "setting.\nOtherwise unmatched notes are removed from the phrase.",
                                "%.0f", 57, 2, 1, 1));
    AddVariationParam(controller,
                      ChoiceParam("sustainnotes", "Sustain Notes",
                                  "Sustain notes until the next note for a legato effect.", "%.0f",
                                  57, 2, 1, 0));
    AddVariationParam(
        controller,
        ChoiceParam("preserverh", "Preserve original accents",
                    "Preserve original accents/velocities.\nBy default they are replaced "
                    "from the rhythm.",
                    "%.0f", 57, 2, 1, 0));
}

void InitRhythmMapperVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Rhythm Mapper", "", 0x80002000u, ApplyRhythmMapperVariation);
    // Set after InitVariationHead, which is given an empty help text, because this text is put
    // together from two pieces.
    controller.help = MapperHelp("Maps the rhythm pattern");
    InitRhythmPattern(controller);
    AddVariationParam(controller, RhythmDropParam());
    AddMappingParams(controller);
}

// Gives the controller no pattern of its own, unlike the other mapper, because the rhythm is read
// from a track at the time of applying.
void InitFollowTrackRhythmVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Follow Track Rhythm", "", 0x80008000u,
                      ApplyFollowTrackRhythmVariation);
    controller.help = MapperHelp("Maps the rhythm pattern from a rhythm track");
    AddVariationParam(controller,
                      ChoiceParam("rhythm", "Rhythm track:", "Specify track to copy rhythm from",
                                  "", 57, 9, 255, 0));
    AddMappingParams(controller);
}
