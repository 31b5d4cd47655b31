// Rhythm and melody transfers between phrase note lists: one note per start, compacting the
// rows of a rhythm, extracting a rhythm, re-cutting by a rhythm, taking a melody's pitches and
// re-timing by a shape.
//
// SplitEvents repeats a rhythm under every event: a corrupt list could hold a note of
// millions of ticks over a rhythm of a few, so the pieces of one event are bounded. The
// melody transfer appends remainder copies while it walks; it works by index and takes the
// overlapping set before it appends, so a remainder is only claimed by a later melody note.
#include "phrase/PhraseNoteList.h"

#include <cstdlib>

#include "framework/Random.h"
#include "phrase/NoteList.h"

namespace {

constexpr int32 kFreeBelow = 0x7FFFFF00; // events at or past this are not freed by an end
// Rounds past this bound are not generated, so the rest of an overlong event gets no pieces.
constexpr int32 kMaxPeriodsPerEvent = 1 << 16;
constexpr int32 kTiedNoteTolerance = 32;

int64 EndOf(const PhraseNoteEvent& event)
{
    return int64(event.position) + event.length;
}

// Shortens an event that reaches past tick and leaves one that ends earlier alone; it does not
// lengthen.
void CutAt(PhraseNoteEvent& event, int64 tick)
{
    if (EndOf(event) > tick)
        event.length = ClampTick(tick - event.position);
}

// Whether unresolved `candidate` lies below (or above, for `higher`) unresolved `kept` by
// its pitch form; forms that do not compare never replace.
bool FormGoesBeyond(const PhraseNoteEvent& candidate, const PhraseNoteEvent& kept, bool higher)
{
    auto beyond = [higher](int32 a, int32 b) { return higher ? a > b : a < b; };
    const uint32 flags = candidate.flags;
    // Chord mode is tested before scale degree mode, and both events must share that form. The
    // octave decides first, and noteIndex breaks a tie.
    if ((flags & (kNoteChordMode | kNoteScaleDegreeMode)) != 0) {
        const uint32 kind = (flags & kNoteChordMode) != 0 ? kNoteChordMode : kNoteScaleDegreeMode;
        if ((kept.flags & kind) == 0)
            return false;
        if (candidate.octave != kept.octave)
            return beyond(candidate.octave, kept.octave);
        return beyond(candidate.noteIndex, kept.noteIndex);
    }
    // Two bass forms replace each other whatever the direction, so in a forward scan the last of
    // them at a tick is the one kept.
    if ((flags & kNoteBassMode) != 0)
        return (kept.flags & kNoteBassMode) != 0;
    if ((flags & kNoteFixedPitch) != 0 && (kept.flags & kNoteFixedPitch) != 0)
        return beyond(candidate.noteIndex, kept.noteIndex);
    return false;
}

// Clips `event` (by index) to the melody note `span`: a start before it moves to its start, a
// part after it goes to a marked copy appended to the list.
void ClipToMelodyNote(TArray<PhraseNoteEvent>& events, int32 index, const PhraseNoteEvent& span)
{
    PhraseNoteEvent& event = events[index];
    // Read before the start moves, because the new length and the remainder are both measured from
    // the original end.
    const int64 end = EndOf(event);
    if (event.position < span.position) {
        event.position = span.position;
        event.length = ClampTick(end - span.position);
    }
    // For an event from 0 to 100 and a span from 20 to 60, the event ends up at 20 with length 40
    // and the remainder at 60 with length 40. The mark means the remainder is dropped by
    // RemoveMarked unless a later melody note claims it and clears the mark.
    if (end > EndOf(span)) {
        PhraseNoteEvent remainder(event);
        remainder.position = ClampTick(EndOf(span));
        remainder.length = ClampTick(end - EndOf(span));
        remainder.flags |= kNoteToRemove;
        CutAt(event, EndOf(span));
        events.Add(std::move(remainder)); // `event` is not used after this
    }
}

} // namespace

// Reduces each run of equal starts to one event and cuts the previously kept one at the next
// start. Mode 0 prefers the lowest pitch, 1 the highest, and other values draw at random, once per
// start even when it holds a single event. Runs are found by comparing neighbours, so the list
// must be sorted; a negative end means no limit.
void PhraseNoteList::MakeMonophonic(int32 mode, int32 end, rnd_context* state)
{
    const int32 count = events.Count();
    int32 kept = -1;
    for (int32 first = 0; first < count;) {
        const int32 position = events[first].position;
        int32 last = first + 1;
        while (last < count && events[last].position == position)
            last++;
        // The first run at or past the end finishes the walk. Resetting kept stops the cut after
        // the loop from being applied a second time.
        if (end >= 0 && position >= end) {
            if (kept >= 0)
                CutAt(events[kept], end);
            for (PhraseNoteEvent& event : events) {
                if (event.position >= position && event.position < kFreeBelow)
                    event.flags = kNoteFreeSlot;
            }
            kept = -1;
            break;
        }
        int32 chosen = first;
        if (mode == 0 || mode == 1) {
            const bool higher = mode == 1;
            for (int32 j = first + 1; j < last; j++) {
                const PhraseNoteEvent& candidate = events[j];
                const PhraseNoteEvent& current = events[chosen];
                const bool candidateResolved = IsMidiPitch(candidate.pitch);
                const bool currentResolved = IsMidiPitch(current.pitch);
                // An event with a resolved pitch beats an unresolved one in either direction, and
                // pitch forms are compared only when both are unresolved. The comparisons are
                // strict for resolved pitches, so equal ones keep the earlier event.
                if (!candidateResolved) {
                    if (!currentResolved && FormGoesBeyond(candidate, current, higher))
                        chosen = j;
                } else if (!currentResolved) {
                    chosen = j;
                } else if (higher ? candidate.pitch > current.pitch
                                  : candidate.pitch < current.pitch) {
                    chosen = j;
                }
            }
        } else {
            // The draw covers the run from its first event to its last resolved one, unresolved
            // events between them included. With first 4, lastResolved 6 and a draw of 0.5, the
            // choice is 4 + int(1.5) = 5. If nothing is resolved, the first event stays.
            int32 lastResolved = first;
            for (int32 j = first; j < last; j++) {
                if (IsMidiPitch(events[j].pitch))
                    lastResolved = j;
            }
            const float draw = RandomDraw(state);
            // The negated test also takes NaN, which must not reach the cast to int32 below.
            if (!(draw >= 0.0f))
                chosen = first;
            else if (draw > 0.99f)
                chosen = lastResolved;
            else
                chosen = first + int32(float(lastResolved - first + 1) * draw);
        }
        for (int32 j = first; j < last; j++) {
            if (j != chosen)
                events[j].flags = kNoteFreeSlot;
        }
        if (kept >= 0)
            CutAt(events[kept], end >= 0 && end < position ? end : position);
        kept = chosen;
        first = last;
    }
    // The last kept event has no following start to cut it, so the end is applied here.
    if (end >= 0 && kept >= 0)
        CutAt(events[kept], end);
    RemoveFree();
}

void PhraseNoteList::CompactNoteBytes()
{
    if (events.Count() < 2)
        return;
    int32 top = -1;
    int32 bottom = 127;
    for (const PhraseNoteEvent& event : events) {
        if (event.noteIndex >= 0) {
            top = event.noteIndex > top ? event.noteIndex : top;
            bottom = event.noteIndex < bottom ? event.noteIndex : bottom;
        }
    }
    // The first event's value is the anchor: the upward loop changes values above it and the
    // downward loop values below it, so it stays put. For 60 and 62, the unused 61 pulls 62 down
    // to 61.
    const int32 first = events[0].noteIndex;
    // Searches the current values on each call, so changes made by earlier steps of the loops
    // count.
    auto used = [this](int32 value) {
        for (const PhraseNoteEvent& event : events) {
            if (event.noteIndex == value)
                return true;
        }
        return false;
    };
    for (int32 value = first + 1; value <= top; value++) {
        if (used(value))
            continue;
        for (PhraseNoteEvent& event : events) {
            if (event.noteIndex > value)
                event.noteIndex = int8(event.noteIndex - 1);
        }
    }
    for (int32 value = first - 1; value >= bottom; value--) {
        if (used(value))
            continue;
        for (PhraseNoteEvent& event : events) {
            if (event.noteIndex < value)
                event.noteIndex = int8(event.noteIndex + 1);
        }
    }
}

void PhraseNoteList::ExtractRhythm(PhraseNoteList& dest, int32 tolerance) const
{
    // Built apart from dest, which is assigned at the very end, so dest may be this same list.
    PhraseNoteList result;
    result.Clear(length);
    const int32 count = events.Count();
    for (int32 first = 0; first < count;) {
        const PhraseNoteEvent& lead = events[first];
        PhraseNoteEvent note(lead);
        int32 next = first + 1;
        // Distance is measured from the lead, not from the previous event, so a run cannot creep:
        // with a tolerance of 10 and starts at 0, 8 and 16, the 8 joins the 0 but the 16 opens a
        // new note. The merged note keeps the lead's start and takes the longest length in the
        // group.
        while (next < count &&
               std::llabs(int64(events[next].position) - lead.position) <= tolerance) {
            if (events[next].length > note.length)
                note.length = events[next].length;
            // Velocities compare as signed bytes, so a byte of 128 or more ranks below 0.
            if (int8(events[next].velocity) > int8(note.velocity))
                note.velocity = events[next].velocity;
            next++;
        }
        note.noteIndex = 60;
        note.scaleSteps = 0;
        note.semitones = 0;
        note.octave = 0;
        // The flags are replaced outright; of the old ones just the lead's lock survives, and
        // locks on other group members are not looked at.
        note.flags = kNoteGeneratedRhythm | (lead.IsLocked() ? kNoteLocked : 0);
        if (!result.events.IsEmpty())
            CutAt(result.events[result.events.Count() - 1], note.position);
        result.events.Add(std::move(note));
        first = next;
    }
    dest = std::move(result);
}

void PhraseNoteList::SplitEventByRhythm(const PhraseNoteEvent& event, const PhraseNoteList& rhythm,
                                        bool dropPartial, bool keepVelocity,
                                        TArray<PhraseNoteEvent>& out)
{
    const int64 period = rhythm.length;
    if (period <= 0)
        return;
    const int64 end = EndOf(event);
    // The rhythm is aligned to multiples of its own length, not to the event: an event at 300 with
    // a period of 256 starts from bar 256.
    int64 bar = int64(event.position) - int64(event.position) % period;
    for (int32 round = 0; bar < end && round < kMaxPeriodsPerEvent; round++, bar += period) {
        for (const PhraseNoteEvent& step : rhythm.events) {
            const int64 stepStart = bar + step.position;
            // Keeps steps that overlap the event. For an event from 300 to 600, period 256 and
            // steps of length 64 at 0 and 128, the starts that pass are 256, 384 and 512; 640 is
            // past the end. A zero-length step exactly on the event's start fails the second test.
            if (!(stepStart < end && stepStart + step.length > event.position))
                continue;
            if (stepStart >= event.position) {
                PhraseNoteEvent piece(event);
                piece.position = ClampTick(stepStart);
                piece.length = step.length;
                CutAt(piece, end);
                if (!keepVelocity)
                    piece.velocity = step.velocity;
                // The step at 256 in that example began before the event. It yields the event at
                // its full, uncut length unless dropPartial is set, so the output can hold
                // overlaps that SplitEvents settles with FixOverlaps.
                out.Add(std::move(piece));
            } else if (!dropPartial) {
                PhraseNoteEvent whole(event);
                if (!keepVelocity)
                    whole.velocity = step.velocity;
                out.Add(std::move(whole));
            }
        }
    }
}

void PhraseNoteList::SplitEvents(const PhraseNoteList& rhythm, bool joinTiesFirst, bool dropPartial,
                                 bool keepVelocity)
{
    // Checked before anything is touched: without a period no pieces would be made, and the list
    // would end up empty.
    if (rhythm.length <= 0)
        return;
    if (joinTiesFirst)
        JoinTouchingNotes(kTiedNoteTolerance);
    // Pieces are gathered separately because they are cut from the events that RemoveAll clears.
    TArray<PhraseNoteEvent> pieces;
    for (const PhraseNoteEvent& event : events)
        SplitEventByRhythm(event, rhythm, dropPartial, keepVelocity, pieces);
    RemoveAll();
    for (const PhraseNoteEvent& piece : pieces)
        InsertEvent(piece, false);
    FixOverlaps();
}

// For each melody note, the overlapping events nearest to it in pitch take over its pitch, flags
// and velocity and are clipped to its span. The other overlapping events are clipped along with it
// when otherNotesFollow is set, and otherwise keep their timing. Events that no melody note
// overlaps stay as they are.
void PhraseNoteList::ApplyMelody(const PhraseNoteList& melody, bool otherNotesFollow,
                                 bool takeVelocity, bool dropHigher)
{
    TArray<int32> overlapping;
    TArray<int32> others; // overlapping events that did not take the melody note
    for (const PhraseNoteEvent& note : melody.events) {
        const int64 noteEnd = EndOf(note);
        overlapping.MakeEmpty();
        for (int32 i = 0; i < events.Count(); i++) {
            const PhraseNoteEvent& event = events[i];
            // A zero-length event sitting exactly on the melody note's start would fail the
            // ordinary overlap test, so it is tested as a single point.
            const bool overlaps = event.length == 0
                                      ? event.position >= note.position && event.position < noteEnd
                                      : event.position < noteEnd && EndOf(event) > note.position;
            if (overlaps)
                overlapping.Add(i);
        }
        if (overlapping.IsEmpty())
            continue;
        int32 reference = overlapping[0];
        for (const int32 index : overlapping) {
            // A strict comparison, so a tie goes to the earlier event in the list: for a melody
            // pitch of 62 and events at 60 then 64, the 60 is the reference.
            if (std::abs(events[index].pitch - note.pitch) <
                std::abs(events[reference].pitch - note.pitch))
                reference = index;
        }
        // Copied by value, because the loop below overwrites the reference event's pitch while
        // later events are still compared with it.
        const int16 referencePitch = events[reference].pitch;
        others.MakeEmpty();
        for (const int32 index : overlapping) {
            if (events[index].pitch != referencePitch) {
                others.Add(index);
                continue;
            }
            ClipToMelodyNote(events, index, note);
            // The reference is taken after the clip, since that call may append to the array and
            // move its storage.
            PhraseNoteEvent& event = events[index];
            event.flags = note.flags & ~kNoteToRemove;
            event.noteIndex = note.noteIndex;
            event.scaleSteps = note.scaleSteps;
            event.semitones = note.semitones;
            event.octave = note.octave;
            event.pitch = note.pitch;
            event.velocity = note.velocity;
        }
        for (const int32 index : others) {
            if (otherNotesFollow) {
                ClipToMelodyNote(events, index, note);
                PhraseNoteEvent& other = events[index];
                if (takeVelocity)
                    other.velocity = note.velocity;
                // The mark is cleared first so that a claimed remainder survives, then set again
                // if the note lies above the melody and dropHigher asks for its removal.
                other.flags &= ~kNoteToRemove;
                if (dropHigher && other.pitch > note.pitch)
                    other.flags |= kNoteToRemove;
            } else if (dropHigher && events[index].pitch > note.pitch) {
                events[index].flags |= kNoteToRemove;
            }
        }
    }
    // Drops the higher notes marked above together with remainders that no later melody note
    // claimed. Sorting is needed because clipping moved starts and put remainders at the end of
    // the list.
    RemoveMarked();
    SortEvents();
}

// Takes timing from the mapping of source onto shape, and everything else from the source event
// each mapped note came from. Both inputs are converted before RemoveAll, so shape may be this
// list as well.
void PhraseNoteList::ApplyShape(const PhraseNoteList& source, const PhraseNoteList& shape)
{
    const TArray<PhraseNoteEvent> sourceEvents = source.events; // source may be this list
    NoteList sourceNotes;
    NoteList shapeNotes;
    source.ToNoteList(sourceNotes);
    shape.ToNoteList(shapeNotes);
    NoteList mapped;
    sourceNotes.MapGroupsToRhythm(mapped, &shapeNotes, NoteList::ScaleToNewLength);
    RemoveAll();
    for (const BasicNote& note : mapped.notes) {
        // The index is used on the copied source events, so a mapped note without a valid source
        // event is left out.
        if (note.source_index < 0 || note.source_index >= sourceEvents.Count())
            continue;
        PhraseNoteEvent copy(sourceEvents[note.source_index]);
        copy.position = note.position;
        copy.length = note.length;
        // A removal mark inherited from the source event would make RemoveMarked drop the copy.
        copy.flags &= ~kNoteToRemove;
        events.Add(std::move(copy));
    }
    RemoveMarked();
    SortEvents();
}
