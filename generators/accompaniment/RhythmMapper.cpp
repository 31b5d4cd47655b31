// The "Rhythm Mapper": the instance's stored original phrase re-timed to its current rhythm,
// either section by section onto the rhythm's slots ("Direct 1:1 mapping", which changes the
// phrase length) or by cutting the original at the rhythm's starts ("Preserve phrase shape").
// The original is only read, so every generation starts from the same phrase.
//
// A section of the original with no span (a note at or after the original's end) has no
// shape to scale; its notes are placed at the slot's start.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>

#include "generators/accompaniment/AccompanimentPrivate.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kMapperParams[] = {
    {"mapping", "Rhythm mapping|Direct 1:1 mapping|Preserve phrase shape", 57, 15, 0, 1, 1, 0x01,
     "", "", "",
     "Specify how to apply the rhythm to the original phrase.\n[b]Direct 1:1 mapping[/b] maps "
     "each phrase event to the corresponding rhythm event. It works best when the rhythm and "
     "the phrase have the same density; when the rhythm has more events only the first ones "
     "are used, and the phrase gets shorter.\n[b]Preserve phrase shape[/b] keeps the length "
     "and the shape of the phrase and splits notes where needed; it works like the 'Apply "
     "Rhythm' variation."},
    {"opt", "Mapping options|Use rhythm note length (Direct 1:1 mapping)|Join notes before "
     "applying rhythm (Preserve phrase shape)|Remove unmatched notes (Preserve phrase shape)|"
     "Preserve original accents (Preserve phrase shape)", 57, 17, 0, 31, 3, 0x201, "", "", "",
     "Specify options for the rhythm mapping."},
    {"restore", "Restore original phrase", 57, 28, 0, 1, 0, 0x01, "", "", "",
     "Restore original phrase which is stored internally in Rhythm Mapper"},
};
// clang-format on

// Stops a rhythm from being doubled without end: past this many notes the extension stops
// (a section count this large would be a phrase of tens of thousands of chords).
constexpr int32 kMaxMappedNotes = 1 << 16;

void MapRhythmSlot(int32 slot, const PhraseNoteList& rhythm, int64 span,
                   const TArray<PhraseNoteList::note_start>& sections,
                   const PhraseNoteList& original, bool rhythmLengths, PhraseNoteList& out)
{
    const PhraseNoteEvent& beat = rhythm.events[slot];
    const int64 s0 = beat.position;
    const int64 s1 = slot + 1 < rhythm.events.Count() ? rhythm.events[slot + 1].position : span;
    const PhraseNoteList::note_start& section = sections[slot];
    const int64 c0 = section.start;
    const int32 w = section.length;
    for (const int32 index : section.events) {
        if (index < 0 || index >= original.events.Count())
            continue;
        PhraseNoteEvent note(original.events[index]);
        int64 position = s0;
        if (w > 0) {
            const float ratio = float(note.position - c0) / float(w);
            position = s0 + int64(ratio * float(s1 - s0));
        }
        note.position = ClampTick(position);
        if (rhythmLengths)
            note.length = beat.length;
        else if (int64(note.position) + note.length > s1)
            note.length = ClampTick(s1 - note.position);
        out.events.Add(std::move(note));
    }
}

} // namespace

void InitializeRhythmMapper(PhraseController& controller)
{
    controller.name = "Rhythm Mapper";
    controller.flags = 0x10020000;
    AddParams(controller, kMapperParams, 3);
    controller.apply = GenerateRhythmMapper;
}

void GenerateRhythmMapper(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext*, uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    PhraseNoteList rhythm;
    instance.definition.rhythmNotes.ExtractRhythm(rhythm, 16);
    PhraseNoteList& notes = instance.definition.notes;
    notes.RemoveAll();
    if (rhythm.events.IsEmpty())
        return;
    LocalRandom(*controller, 0); // seeded for the controller's sake; nothing is drawn
    const int32 at = instance.position;
    const int32 mapping = ParamInt(*controller, 0, at);
    const int32 options = ParamInt(*controller, 1, at);
    int64 span = InstanceLength(instance);

    PhraseNoteList original = instance.extraNotes; // sections need position order
    original.SortEvents();
    TArray<PhraseNoteList::note_start> sections;
    original.GetRhythmSections(sections);

    const bool extend = rhythm.events.Count() < sections.Count();
    while (rhythm.events.Count() < sections.Count() && rhythm.events.Count() < kMaxMappedNotes) {
        const PhraseNoteEvent& last = rhythm.events[rhythm.events.Count() - 1];
        const int64 end = int64(last.position) + last.length;
        const int64 shift = span >= end ? span : (end + 255) / 256 * 256;
        if (shift <= 0)
            break; // nothing to move the copies by
        const int32 count = rhythm.events.Count();
        for (int32 i = 0; i < count; i++) {
            PhraseNoteEvent copy(rhythm.events[i]);
            copy.position = ClampTick(copy.position + shift);
            rhythm.events.Add(std::move(copy));
        }
        span = std::min<int64>(span * 2, INT32_MAX);
    }

    // An extended rhythm repeats as a whole: its copies reach to the doubled span, and
    // cutting by the old length would lay every copy over the next repeat as well.
    if (extend)
        rhythm.length = ClampTick(std::max<int64>(rhythm.length, span));
    if (mapping != 0) {
        notes.events = original.events;
        notes.length = original.length;
        if (rhythm.length > 0) // the rhythm repeats by its length: none gives no cuts
            notes.SplitEvents(rhythm, (options & 2) != 0, (options & 4) != 0, (options & 8) != 0);
        return;
    }
    const int32 slots = std::min(rhythm.events.Count(), sections.Count());
    for (int32 i = 0; i < slots; i++)
        MapRhythmSlot(i, rhythm, span, sections, original, (options & 1) != 0, notes);
    if (notes.events.IsEmpty())
        return;
    const PhraseNoteEvent& last = notes.events[notes.events.Count() - 1];
    const int32 newLength = ClampTick((int64(last.position) + last.length + 255) / 256 * 256);
    instance.definition.length = newLength;
    instance.cachedLength = newLength;
    instance.renderedLength = 0;
    instance.workingNotes.length = newLength;
    notes.length = newLength;
}
