// Length fitting and repetition of phrase note lists: stretching, cutting and repeating to a
// length, varied repetition by a pattern, rotation and shifted pasting.
//
// RepeatWithVariations runs on every render of a phrase instance, which may be a render
// worker: it draws from a copy of the controller's seed and never writes it back (the
// editing side gives a controller its seed with EnsureVariationSeed, and an empty seed
// falls back to a fixed one), so a render neither races the editor over the stored seed nor
// touches the process-wide generator.
#include "phrase/PhraseNoteList.h"

#include "framework/Random.h"
#include "phrase/GridSnap.h"
#include "phrase/NoteList.h"

namespace {

// Widening position first keeps the sum in 64 bits, so a start near the top of the int32 range
// plus a length does not wrap.
int64 EndOf(const PhraseNoteEvent& event)
{
    return int64(event.position) + event.length;
}

// Casting an out-of-range float to int32 is undefined in C++, so both ends saturate first. The
// negated test also catches NaN, which becomes 0, and the upper constant rounds to 2^31 as a
// float, hence >=.
int32 Truncate(float value)
{
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    return int32(value);
}

// Either bit of a two-bit group triggers the step, and setting both still runs it once.
constexpr uint8 kVariantDisplaceGroup = 0x01 | 0x02;
constexpr uint8 kVariantInsertNote = 0x04 | 0x08;
constexpr uint8 kVariantRemoveNote = 0x10 | 0x20;
constexpr uint8 kVariantDisplaceRange = 0x40;

// One displacement through the basic notes, left or right by a draw.
void DisplaceOnce(PhraseNoteList& list, int32 scope, rnd_context* state)
{
    NoteList notes;
    list.ToNoteList(notes);
    const int32 direction = RandomDraw(state) >= 0.5f ? 1 : 0;
    notes.DoRhythmDisplacement(direction, scope, 0, state);
    list.RetimeFromNoteList(notes);
}

} // namespace

// Position and length are truncated separately, so touching notes can come apart by a tick: at
// half size, a note at 5 of length 5 before one at 10 becomes 2 with length 2 before one at 5. The
// list's own length stays as it was, and from == 0 changes nothing.
void PhraseNoteList::ScaleTime(int32 from, int32 to)
{
    if (from == 0)
        return;
    const float factor = float(to) / float(from);
    for (PhraseNoteEvent& event : events) {
        event.position = Truncate(factor * float(event.position));
        event.length = Truncate(factor * float(event.length));
    }
}

// Shrinking drops events that start at or past the target and trims those that cross it. Growing
// appends shifted copies: from 100 to 250, an event at 40 of length 30 is copied to 140 and 240,
// the last cut to length 10.
void PhraseNoteList::RepeatToLength(int32 sourceLength, int32 targetLength)
{
    if (sourceLength <= 0 || sourceLength == targetLength)
        return;
    if (targetLength < sourceLength) {
        RemoveEventsIf([targetLength](const PhraseNoteEvent& event) {
            return event.position >= targetLength;
        });
        for (PhraseNoteEvent& event : events) {
            if (EndOf(event) > targetLength)
                event.length = ClampTick(int64(targetLength) - event.position);
        }
        return;
    }
    // Taken before any copy is added, so each round repeats the source events and not earlier
    // copies.
    const int32 count = events.Count();
    for (int64 shift = sourceLength; shift < targetLength; shift += sourceLength) {
        for (int32 i = 0; i < count; i++) {
            // Ending the whole method here relies on events being in rising position order: once
            // one copy starts past the target, so would the rest.
            if (events[i].position + shift >= targetLength)
                return;
            PhraseNoteEvent copy(events[i]);
            copy.position = ClampTick(copy.position + shift);
            if (EndOf(copy) > targetLength)
                copy.length = ClampTick(int64(targetLength) - copy.position);
            events.Add(std::move(copy));
        }
    }
}

bool PhraseNoteList::ClipToLength(int32 end)
{
    if (end <= 0)
        end = length;
    // Only the events this pass removes go: an open length (-1) elsewhere stays.
    TArray<uint8> drop;
    bool changed = false;
    for (PhraseNoteEvent& event : events) {
        uint8 dropped = 0;
        const int64 gridStart = int64(event.position) - event.timingOffset;
        // The start is judged without its timing offset. With position 5, offset 15 and length 40
        // the grid start is -10, so the event moves to 15 with length 30 and still ends at 45.
        if (gridStart < 0) {
            event.length = ClampTick(event.length + gridStart);
            event.position = event.timingOffset;
            dropped = event.length < 1 ? 1 : 0;
            changed = true;
        } else if (EndOf(event) > end) {
            if (event.position >= end)
                dropped = 1;
            else
                event.length = ClampTick(int64(end) - event.position);
            changed = true;
        }
        drop.Add(dropped);
    }
    int32 index = 0;
    // The flags are matched by a running index, which relies on the predicate being called once
    // per event, in list order.
    RemoveEventsIf([&drop, &index](const PhraseNoteEvent&) { return drop[index++] != 0; });
    return changed;
}

void PhraseNoteList::EnsureVariationSeed(rnd_context* seed)
{
    if (seed != nullptr && seed->s0 == 0 && seed->s1 == 0)
        SeedRandomContext(seed);
}

// Builds five versions of the segment, then lays them end to end as the hex digits of pattern say,
// lowest digit first; digit n takes sources[n - 1]. With 0x21 the segments alternate between
// sources 0 and 1. A segmentLength of 0 or below leaves the list untouched, while a targetLength
// of 0 or below empties it.
void PhraseNoteList::RepeatWithVariations(int32 segmentLength, int32 targetLength,
                                          uint32 variantBytes, uint32 pattern,
                                          const rnd_context* seed)
{
    if (segmentLength <= 0)
        return;
    rnd_context state =
        seed != nullptr && (seed->s0 != 0 || seed->s1 != 0) ? *seed : kDefaultVariationSeed;
    PhraseNoteList sources[5];
    for (PhraseNoteList& source : sources) {
        // The variant steps read the list length as the limit for the last note and for the gap
        // search, so it has to be the segment's.
        source.length = segmentLength;
        source.events = events;
    }
    // All four steps draw from one state, so their order is part of the result for a given seed.
    // Sources 3 and 4 build on 1 and 2, and must be copied after those have been varied.
    sources[1].ApplyVariantStep(uint8(variantBytes), &state);
    sources[2].ApplyVariantStep(uint8(variantBytes >> 8), &state);
    sources[3] = sources[1];
    sources[3].ApplyVariantStep(uint8(variantBytes >> 16), &state);
    sources[4] = sources[2];
    sources[4].ApplyVariantStep(uint8(variantBytes >> 24), &state);

    RemoveAll();
    uint32 digits = pattern == 0 ? 1 : pattern;
    uint32 restart = digits;
    for (int64 start = 0; start < targetLength; start += segmentLength) {
        const uint32 digit = digits & 0xF;
        const PhraseNoteList* source = &sources[0];
        if (digit >= 1 && digit <= 5)
            source = &sources[digit - 1];
        else
            restart = 1;
        InsertShiftedCopies(*source, ClampTick(start), targetLength);
        // A zero next digit ends the pattern, so digits above it are not reached.
        digits = (digits & 0xF0) != 0 ? digits >> 4 : restart;
    }
}

void PhraseNoteList::ApplyVariantStep(uint8 flags, rnd_context* state)
{
    if ((flags & kVariantDisplaceGroup) != 0)
        DisplaceOnce(*this, 1, state);
    if ((flags & kVariantDisplaceRange) != 0)
        DisplaceOnce(*this, 0, state);
    if ((flags & kVariantInsertNote) != 0)
        InsertNoteInLargestGap(state);
    // This runs after the insertion, so the note just added can be the one removed. The empty
    // check keeps the draw from indexing an empty list.
    if ((flags & kVariantRemoveNote) != 0 && !events.IsEmpty())
        events.RemoveAt(RandomIndexFromDraw(events.Count(), RandomDraw(state)));
    CutAtNextStart();
}

void PhraseNoteList::InsertShiftedCopies(const PhraseNoteList& source, int32 shift, int32 end)
{
    for (const PhraseNoteEvent& event : source.events) {
        PhraseNoteEvent copy(event);
        copy.position = ClampTick(int64(copy.position) + shift);
        // Like the early return in RepeatToLength, this needs a source sorted by position. Only
        // starts are tested against end; lengths are copied as they are.
        if (copy.position >= end)
            return;
        InsertEvent(copy, false);
    }
}

// Needs sorted events. An event at 0 of length 100 before one at 64 is cut to 64, and the last
// event is cut at the list length. Of two events on the same tick, the earlier one with a positive
// length drops to 0.
void PhraseNoteList::CutAtNextStart()
{
    for (int32 i = 0; i < events.Count(); i++) {
        const int64 limit = i + 1 < events.Count() ? events[i + 1].position : length;
        if (EndOf(events[i]) > limit)
            events[i].length = ClampTick(limit - events[i].position);
    }
}

void PhraseNoteList::Rotate(int32 shift, int32 rotateLength, int32 grid)
{
    const int32 distance = SnapToGrid(shift, grid);
    if (distance == 0 || rotateLength <= 0)
        return;
    for (PhraseNoteEvent& event : events) {
        int64 position = int64(event.position) + distance;
        // In C++ the remainder keeps the sign of the dividend: position 10 moved by -64 in a
        // length of 256 gives -54, then 202. Wrapping changes the order of starts, hence the sort
        // afterwards.
        position %= rotateLength;
        if (position < 0)
            position += rotateLength; // any distance below 0 wraps, not only eight lengths
        event.position = int32(position);
    }
    SortEvents();
}

void PhraseNoteList::PasteShifted(const PhraseNoteList& source, int32 shift)
{
    // Clearing the selection first leaves the pasted copies as the selected events.
    DeselectAll();
    for (const PhraseNoteEvent& event : source.events) {
        PhraseNoteEvent copy(event);
        copy.flags |= kNoteSelected;
        copy.position = ClampTick(int64(copy.position) + shift);
        if (copy.position >= length)
            return;
        InsertEvent(copy, false);
    }
}
