// NoteLengthVariations.cpp — "Join Notes", "Staccato-Legato" and "Make Monophonic": lengths
// changed and notes removed by looking at each note's neighbours.
//
// Each has two roads. On an instance the list engines of the phrase model do the work; over
// a track window the neighbours may lie in the following instances, so the walk looks
// across instance borders itself (song ticks throughout). "Staccato-Legato" is the one that
// reads its parameter at every note's song position instead of once per instance.
#include "music/BasicChord.h"
#include "phrase/InstanceTrack.h"
#include "phrase/SongContext.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/VariationsPrivate.h"

namespace {

constexpr int32 kLineFragment = 2;
constexpr int32 kChordFragment = 3;

// ---- Join Notes ----

// The chord starts of the context inside [from, from + length), relative to `from`.
void CollectChordStarts(SongContext* context, int32 from, int32 length, TArray<int32>& out)
{
    // Without a context the list stays empty, and the join then knows no chord boundaries.
    if (context == nullptr)
        return;
    const auto visit = [&](const BasicChord* chord) {
        // The range includes its start and excludes its end. The sum is made in 64 bits so that a
        // long length cannot overflow it.
        if (chord != nullptr && chord->fStart >= from &&
            int64(chord->fStart) < int64(from) + length)
            out.Add(chord->fStart - from);
    };
    // A chord source takes the place of the context's own chords; the two are never combined.
    if (context->chordSource != nullptr) {
        for (const BasicChord* chord : *context->chordSource)
            visit(chord);
    } else {
        for (const BasicChord* chord : context->chords)
            visit(chord);
    }
}

void JoinNotesOnInstance(const PhraseController& controller, PhraseInstance& instance,
                         SongContext* context)
{
    const bool chordBoundaries = VariationIntAt(controller, 1, instance.position) != 0;
    // The slider is a percentage of a quarter note: 100 gives 256 ticks and 50 gives 128.
    const double tolerance = double(VariationParamAt(controller, 2, instance.position)) * 2.56;
    // Converting a double outside the int32 range is undefined, so such values, and NaN, fall back
    // to a tolerance of 0.
    const int32 ticks = (tolerance > -2.0e9 && tolerance < 2.0e9) ? int32(tolerance) : 0;
    if (!chordBoundaries) {
        instance.renderedNotes.JoinTouchingNotes(ticks);
        return;
    }
    TArray<int32> starts;
    CollectChordStarts(context, instance.position, instance.GetRootLength(), starts);
    // A note without a pitch absorbs nothing here: it could swallow a note across a chord
    // change it was never resolved against. Such notes sit out the join and come back after.
    PhraseNoteList unresolved;
    unresolved.events.MakeEmpty();
    for (const PhraseNoteEvent& event : instance.renderedNotes.events) {
        if (event.pitch < 0)
            unresolved.events.Add(event);
    }
    instance.renderedNotes.RemoveEventsIf(
        [](const PhraseNoteEvent& event) { return event.pitch < 0; });
    instance.renderedNotes.JoinTouchingNotesExcept(starts, ticks);
    // The notes set aside were appended behind the others, so the list must be sorted again before
    // code that expects position order sees it.
    if (unresolved.events.Count() > 0) {
        instance.renderedNotes.AppendEvents(unresolved.events);
        instance.renderedNotes.SortEvents();
    }
}

// Decides whether a join must halt at a song tick. Without a track there are no fragments to ask
// about, so nothing stops it.
struct BoundaryRule {
    const InstanceTrack* track = nullptr;
    bool lines = false;
    bool chords = false;

    bool StopsAt(int32 tick) const
    {
        if (track == nullptr)
            return false;
        return (lines && track->FragmentStartsAt(kLineFragment, tick)) ||
               (chords && track->FragmentStartsAt(kChordFragment, tick));
    }
};

// Two notes without a pitch do not count as equal, so unresolved notes are never joined with each
// other.
bool SameResolvedPitch(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    return a.pitch != kNoPitch && a.pitch == b.pitch;
}

// Extends note `at` of `instance` over the later notes that touch it, inside the instance
// and then across the following instances of the window's list.
void JoinAcrossWindow(const TList<PhraseInstance*>& list, int32 index, int32 at,
                      const BoundaryRule& rule)
{
    PhraseInstance& instance = *list.ItemAt(index);
    TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
    // k advances only when a note is kept. After a removal the next note has moved into slot k and
    // must be tested there.
    for (int32 k = at + 1; k < events.Count();) {
        PhraseNoteEvent& a = events[at];
        const PhraseNoteEvent& b = events[k];
        // The joined note grows as it goes, so each candidate is measured against the current end.
        // A note at 0 of length 256 takes in one at 256 of length 128 and becomes 384, which then
        // lets a note at 384 join too. There is no tolerance here.
        if (int64(b.position) > int64(a.position) + a.length || !SameResolvedPitch(a, b) ||
            rule.StopsAt(SongTick(instance, b.position))) {
            ++k;
            continue;
        }
        // A note that ends inside the first one is removed without changing the length.
        if (b.End() > a.End())
            a.length = ClampTick(int64(b.End()) - a.position);
        events.RemoveAt(k);
    }
    PhraseNoteEvent& a = events[at];
    const int64 start = int64(instance.position) + a.position;
    int64 end = start + a.length;
    // A boundary exactly at the note's end forbids any continuation, so the following instances
    // are not examined.
    if (rule.StopsAt(ClampTick(end)))
        return;
    for (int32 next = index + 1; next < list.Count(); ++next) {
        PhraseInstance* other = list.ItemAt(next);
        if (other == nullptr || other == &instance)
            continue;
        // Later instances begin later still if the list is ordered by position, so none of them
        // can touch the note.
        if (other->position > end)
            return;
        TArray<PhraseNoteEvent>& later = other->renderedNotes.events;
        for (int32 k = 0; k < later.Count();) {
            const PhraseNoteEvent& c = later[k];
            const int64 cStart = int64(other->position) + c.position;
            if (cStart > end || !SameResolvedPitch(a, c)) {
                ++k;
                continue;
            }
            // Computed before the removal below, because c refers to an element of the array being
            // changed.
            const int64 cEnd = cStart + c.length;
            if (cEnd >= end)
                a.length = ClampTick(cEnd - start);
            later.RemoveAt(k);
            // The new end may reach further notes or land on a boundary, so both are checked again
            // before the walk goes on.
            end = start + a.length;
            if (rule.StopsAt(ClampTick(end)))
                return;
        }
    }
}

void JoinNotesOverWindow(const PhraseController& controller, const PhraseRenderWindow& window)
{
    if (window.instances == nullptr)
        return;
    const TList<PhraseInstance*>& list = *window.instances;
    // The first track found among the instances supplies the boundaries for the whole window,
    // while the two switches are read anew at each instance's position.
    const InstanceTrack* track = nullptr;
    for (int32 i = 0; i < list.Count() && track == nullptr; ++i) {
        if (list.ItemAt(i) != nullptr)
            track = list.ItemAt(i)->track;
    }
    for (int32 index = 0; index < list.Count(); ++index) {
        PhraseInstance* instance = list.ItemAt(index);
        if (instance == nullptr)
            continue;
        BoundaryRule rule;
        rule.track = track;
        rule.lines = VariationIntAt(controller, 0, instance->position) != 0;
        rule.chords = VariationIntAt(controller, 1, instance->position) != 0;
        // The count is read on every pass because joining removes notes from this array. Going
        // from front to back means that notes swallowed by an earlier instance are already gone
        // when their own instance is reached.
        for (int32 at = 0; at < instance->renderedNotes.events.Count(); ++at)
            JoinAcrossWindow(list, index, at, rule);
    }
}

void ApplyJoinNotesVariation(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32)
{
    if (target.window != nullptr) {
        JoinNotesOverWindow(*controller, *target.window);
        return;
    }
    if (target.instance != nullptr)
        JoinNotesOnInstance(*controller, *target.instance, context);
}

// ---- Staccato-Legato ----

int32 StaccatoLength(int32 length, float value)
{
    // Moves the length towards 64 ticks in proportion to the negative value. At -100 the result is
    // 64, and at -50 a note of 256 becomes 256 - 96 = 160.
    return TruncateToTicks(float(length - 64) * value * 0.01f + float(length));
}

// Closes the given percentage of the distance between the note's end and the next event. With a
// note at 0 of length 128 and the next event at 256, 50 gives 192 and 100 gives 256. If the next
// event lies before the end, the distance is negative and the note is shortened.
int32 LegatoLength(int64 next, const PhraseNoteEvent& note, int64 position, float value)
{
    return TruncateToTicks(float(next - note.length - position) * value * 0.01f +
                           float(note.length));
}

// The earliest song position of a note after `note` (by grid start) in the instance at
// `index` or in the instances after it; the instance's song end when there is none.
int64 NextEventOverWindow(const TList<PhraseInstance*>& list, int32 index, int32 at)
{
    const PhraseInstance& instance = *list.ItemAt(index);
    const TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
    const int64 gridStart = int64(instance.position) + events[at].GridStart();
    int64 best = INT64_MAX;
    for (int32 k = at + 1; k < events.Count(); ++k) {
        // Comparing grid starts keeps notes of one chord from being each other's next event when
        // they are played slightly apart.
        if (int64(instance.position) + events[k].GridStart() > gridStart)
            best = std::min(best, int64(instance.position) + events[k].position);
    }
    for (int32 next = index + 1; next < list.Count(); ++next) {
        const PhraseInstance* other = list.ItemAt(next);
        if (other == nullptr)
            continue;
        // With the list ordered by position, no instance from here on can hold an earlier event.
        if (other->position > best)
            break;
        for (const PhraseNoteEvent& note : other->renderedNotes.events) {
            if (int64(other->position) + note.GridStart() > gridStart)
                best = std::min(best, int64(other->position) + note.position);
        }
    }
    if (best == INT64_MAX)
        best = int64(instance.position) + instance.renderedLength;
    return best;
}

// The position of the first later note at or after the note's end; the list's end without one.
int64 NextEventOnInstance(const PhraseNoteList& list, int32 at)
{
    const int32 end = list.events[at].End();
    for (int32 k = at + 1; k < list.events.Count(); ++k) {
        // Taking the first hit is enough because the events are in position order. Notes that
        // start while this one is sounding are skipped.
        if (list.events[k].position >= end)
            return list.events[k].position;
    }
    return list.length;
}

// Each note's length from the value at its song position. Over a window the next event may
// lie in a later instance and the 64-tick cap above 100 does not apply.
void StaccatoLegatoInstance(const PhraseController& controller, PhraseInstance& instance,
                            const TList<PhraseInstance*>* window, int32 index)
{
    TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
    for (int32 i = 0; i < events.Count(); ++i) {
        PhraseNoteEvent& note = events[i];
        // Lengths can be rewritten during this loop because the search for the next event uses the
        // other notes' starts, not their lengths. A value of 0 matches no branch and keeps the
        // note as it is.
        const float value = VariationParamAt(controller, 0, SongTick(instance, note.position));
        if (value < 0.0f) {
            note.length = StaccatoLength(note.length, value);
        } else if (window == nullptr && value > 100.0f) {
            // Above 100 the note grows from its own length, with no regard to the next event: 110
            // adds 10 * 6.4 = 64 ticks. Over a window the legato formula below handles these
            // values and overshoots the next event in proportion to the gap.
            note.length = TruncateToTicks((value - 100.0f) * 6.4f + float(note.length));
        } else if (value > 0.0f) {
            const int64 next = window != nullptr ? NextEventOverWindow(*window, index, i)
                                                 : NextEventOnInstance(instance.renderedNotes, i);
            // The window search returns song ticks and the instance search returns ticks within
            // the instance. The base puts the note's position on the same scale as next.
            const int64 base = window != nullptr ? instance.position : 0;
            note.length = LegatoLength(next, note, base + note.position, value);
        }
    }
}

void ApplyStaccatoLegatoVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                  SongContext*, uint32)
{
    if (target.window != nullptr) {
        ForEachWindowInstance(*target.window, [&](PhraseInstance& instance, int32 index) {
            StaccatoLegatoInstance(*controller, instance, target.window->instances, index);
        });
    } else if (target.instance != nullptr) {
        StaccatoLegatoInstance(*controller, *target.instance, nullptr, 0);
    }
}

// ---- Make Monophonic ----

void ApplyMakeMonophonicVariation(PhraseController* controller, const PhraseApplyTarget& target,
                                  SongContext*, uint32)
{
    // One local generator serves the whole call and is passed by pointer, so random choices
    // continue from one instance to the next instead of starting over.
    rnd_context random = CopyVariationRandom(*controller);
    if (target.window == nullptr) {
        if (target.instance != nullptr) {
            const int32 choice = VariationIntAt(*controller, 0, target.instance->position);
            target.instance->renderedNotes.MakeMonophonic(choice, -1, &random);
        }
        return;
    }
    const TList<PhraseInstance*>* list = target.window->instances;
    ForEachWindowInstance(*target.window, [&](PhraseInstance& instance, int32 index) {
        const int32 choice = VariationIntAt(*controller, 0, instance.position);
        // Stays -1 when no instance with a later position follows directly, as in the
        // single-instance call above.
        int32 cut = -1;
        const PhraseInstance* next = list->ItemAt(index + 1);
        // The cut is relative to this instance: at position 1024 with the next one at 2048 it is
        // 1024. A neighbour at the same position sets none, as the cut would be zero.
        if (next != nullptr && next->position > instance.position)
            cut = ClampTick(int64(next->position) - instance.position);
        instance.renderedNotes.MakeMonophonic(choice, cut, &random);
    });
}

} // namespace

void InitJoinNotesVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Join Notes",
                      "Join notes in the phrase.\nNotes must have the same pitch.", 0x200041,
                      ApplyJoinNotesVariation);
    // The order fixes the indices used when applying: 0 for line boundaries, 1 for chord
    // boundaries and 2 for the tolerance.
    AddVariationParam(controller, ChoiceParam("inhibit", "Do not join notes at line boundaries", "",
                                              "%.0f", 1, 2, 1, 0));
    AddVariationParam(controller, ChoiceParam("inhchrd", "Do not join notes at chord boundaries",
                                              "", "%.0f", 1, 2, 1, 0));
    AddVariationParam(controller,
                      SliderParam("tolerance", "Tolerance",
                                  "The maximum distance between notes (the end of the previous "
                                  "and beginning of next note) to be joined.",
                                  "%.0f %%", 3, 0, 100, 0, "0", "", "1/4"));
}

void InitStaccatoLegatoVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Staccato-Legato",
                      "Make notes shorter (staccato) or longer\n(legato) than the original length.",
                      0x1, ApplyStaccatoLegatoVariation);
    // The sign of the value selects the method: below 0 notes shrink towards 64 ticks, above 0
    // they stretch towards the next event. The default of 0 leaves them unchanged.
    AddVariationParam(
        controller,
        SliderParam("staccatolegato", "Staccato-Legato",
                    "Make the notes shorter (staccato) or\nlonger until the next event "
                    "(legato).\nWhen using legato, notes that end\nafter the next event "
                    "will be shortened.\nUsing values >100 will make overlapped notes "
                    "(max 1/16).",
                    "%.0f", 31, -100, 110, 0, "STAC.", " ", "LEG."));
}

void InitMakeMonophonicVariation(PhraseController& controller)
{
    InitVariationHead(controller, "Make Monophonic",
                      "Make notes shorter if they overlap in time to make monophonic phrases.",
                      0x80000001, ApplyMakeMonophonicVariation);
    AddVariationParam(
        controller, ChoiceParam("sametime", "Concurrent Notes|Use Lowest|Use Highest|Use Random",
                                "Choose what to do with notes beginning at the same time. Only one "
                                "note can remain, this can be the lowest, highest or random note.",
                                "", 57, 3, 2, 1, 48));
}
