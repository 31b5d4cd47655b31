// Phrase slicing: cutting a note list into time slices, merging them down to a count,
// reordering them (a reproducible permutation with repeats and silences, or a pairwise
// shuffle that never moves a locked slice) and writing the slices one after the other.
//
// The note-mode boundary walk advances by "the first event at or after the end of this
// one"; an event of length 0 or below would give back itself, so the walk always moves at
// least one event on. The permutation's draw widths are part of the stored formula's replay:
// 31 bits from a caller's state, 15 bits from the process-wide generator in the permutation,
// 31 bits in the repeat and silence draws.
#include "phrase/PhraseSlicing.h"

#include <utility>

#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"

namespace {

// Turns a note list into consecutive slices and writes copies of their events in a new order. Both
// public methods share one path: BuildSlices finds boundaries, merges slices down and then
// collects their events, and WriteSlices lays the slices end to end as an order array says.
// SliceAndPermute keeps that array in the caller's formula, so that a later call can replay it or
// redo part of it; SliceAndShuffle swaps unlocked slices and keeps no record. The sequence of
// random draws is part of the result, so adding, dropping or reordering a draw changes what a seed
// produces.
constexpr int32 kBoundaryTicks[] = {0, 64, 128, 192, 256, 512, 768, 1024, 1536, 2048};
constexpr int32 kNeverSlice = 0;
constexpr int32 kSplitNotes = 2;

// The sum is made in 64 bits, so a late position plus a long length cannot wrap.
int64 EndOf(const PhraseNoteEvent& event)
{
    return int64(event.position) + event.length;
}

void AddSlice(TArray<PhraseSlice>& slices, int64 start, int64 end)
{
    PhraseSlice slice;
    slice.start = ClampTick(start);
    slice.length = ClampTick(end - start);
    slices.Add(std::move(slice));
}

// Both comparisons are strict: an event from 0 to 64 does not sound across tick 0 or tick 64, so a
// cut may touch its edges.
bool SomeEventSoundsAcross(const PhraseNoteList& list, int64 tick)
{
    for (const PhraseNoteEvent& event : list.events) {
        if (event.position < tick && tick < EndOf(event))
            return true;
    }
    return false;
}

// Needs a step above 0, or the loop would not advance. The last slice takes what remains: step 256
// in a phrase of 600 gives 0..256, 256..512 and 512..600.
void FindGridSlices(const PhraseNoteList& list, int32 step, int32 noteSlicing, int32 phraseLength,
                    TArray<PhraseSlice>& slices)
{
    int64 last = 0;
    for (int64 tick = step; tick < phraseLength; tick += step) {
        // A skipped tick leaves `last` where it was, so the slice grows up to the next tick that
        // no event crosses.
        if (noteSlicing == kNeverSlice && !list.events.IsEmpty() &&
            SomeEventSoundsAcross(list, tick))
            continue;
        AddSlice(slices, last, tick);
        last = tick;
    }
    AddSlice(slices, last, phraseLength);
}

// Walks from event to event and cuts in the gap after an event's end, provided no other event
// still sounds there.
void FindNoteSlices(const PhraseNoteList& list, int32 phraseLength, TArray<PhraseSlice>& slices)
{
    const int32 count = list.events.Count();
    int64 boundary = 0;
    int32 i = 0;
    while (i < count) {
        const int64 end = EndOf(list.events[i]);
        const int32 endTick = ClampTick(end);
        if (!SomeEventSoundsAcross(list, end)) {
            const int32 next = list.FindFirstAtOrAfter(endTick);
            if (next < 0) {
                AddSlice(slices, boundary, phraseLength);
                return;
            }
            const int64 start = list.events[next].position;
            // Rounds the next event's start down to a multiple of 256, then 128, then 64, and
            // takes the first that is not before the end just reached; failing those, the start
            // itself. With end 300 and start 400, 256 is too early and 384 is taken.
            int64 cut = start / 256 * 256;
            if (cut < end)
                cut = start / 128 * 128;
            if (cut < end)
                cut = start / 64 * 64 >= end ? start / 64 * 64 : start;
            // A cut may not fall before the previous boundary, which keeps the slices in time
            // order.
            if (cut >= 0 && cut >= boundary) {
                AddSlice(slices, boundary, cut);
                boundary = cut;
            }
        }
        const int32 next = list.FindFirstAtOrAfter(endTick);
        if (next < 0) {
            AddSlice(slices, boundary, phraseLength);
            return;
        }
        i = next > i ? next : i + 1;
    }
    // Reached when the walk runs past the last index without returning; the rest of the phrase
    // still needs a slice.
    if (boundary < phraseLength)
        AddSlice(slices, boundary, phraseLength);
}

// Joins slice k to the one before it, so k must be at least 1. Indices and event lists are not
// merged, which is why BuildSlices fills them in afterwards.
void MergeInto(TArray<PhraseSlice>& slices, int32 k)
{
    slices[k - 1].length = ClampTick(int64(slices[k - 1].length) + slices[k].length);
    slices[k - 1].locked = slices[k - 1].locked || slices[k].locked;
    slices.RemoveAt(k);
}

// Stops as soon as the count fits, and keeps one slice even for a sliceCount of 0. Merging locked
// neighbours first leaves more separate unlocked slices to shuffle.
void MergeDown(TArray<PhraseSlice>& slices, int32 sliceCount, bool mergeLocked)
{
    auto tooMany = [&]() { return slices.Count() > sliceCount && slices.Count() > 1; };
    if (mergeLocked) {
        // Each merge shifts the later indices, so the scan starts again from the front; a pass
        // without a merge ends the loop.
        for (bool merged = true; merged && tooMany();) {
            merged = false;
            for (int32 k = 1; k < slices.Count(); k++) {
                if (slices[k - 1].locked && slices[k].locked) {
                    MergeInto(slices, k);
                    merged = true;
                    break;
                }
            }
        }
    }
    // Going from fine to coarse lets slices that start on coarser ticks survive longest. With
    // starts 0, 96, 128 and 256 and a count of 2, the 64 pass drops 96 and the 256 pass drops 128.
    for (const int32 grid : {64, 128, 256}) {
        for (bool merged = true; merged && tooMany();) {
            merged = false;
            for (int32 k = 1; k < slices.Count(); k++) {
                if (slices[k].start % grid != 0) {
                    MergeInto(slices, k);
                    merged = true;
                    break;
                }
            }
        }
    }
    // Joins the neighbours with the smallest combined length, the earliest on ties: lengths 256,
    // 64, 128, 256 give sums 320, 192, 384, so the second and third merge.
    while (tooMany()) {
        int32 best = 1;
        int64 bestSum = INT64_MAX;
        for (int32 k = 1; k < slices.Count(); k++) {
            const int64 sum = int64(slices[k - 1].length) + slices[k].length;
            if (sum < bestSum) {
                bestSum = sum;
                best = k;
            }
        }
        MergeInto(slices, best);
    }
}

// Slices, locks (when asked), merging and the events of each slice; the count found first.
int32 BuildSlices(const PhraseNoteList& list, int32 step, int32 noteSlicing, int32 phraseLength,
                  int32 sliceCount, bool withLocks, bool gridOnlyBelowLength,
                  TArray<PhraseSlice>& slices)
{
    if (step > 0 && (!gridOnlyBelowLength || step < phraseLength))
        FindGridSlices(list, step, noteSlicing, phraseLength, slices);
    else if (step > 0)
        AddSlice(slices, 0, phraseLength);
    else if (list.events.IsEmpty())
        AddSlice(slices, 0, phraseLength);
    else
        FindNoteSlices(list, phraseLength, slices);
    // Taken before merging: eight slices merged down to four still report 8.
    const int32 found = slices.Count();
    // Locks must be known before MergeDown, which tests them and carries them into merged slices.
    if (withLocks) {
        for (PhraseSlice& slice : slices) {
            TArray<int32> inside;
            list.SelectGridStartsIn(inside, slice.start,
                                    ClampTick(int64(slice.start) + slice.length));
            for (const int32 index : inside)
                slice.locked = slice.locked || list.events[index].IsLocked();
        }
    }
    MergeDown(slices, sliceCount, withLocks);
    for (int32 i = 0; i < slices.Count(); i++) {
        PhraseSlice& slice = slices[i];
        slice.index = i;
        const int32 end = ClampTick(int64(slice.start) + slice.length);
        // Choosing by overlap lets an event that crosses a cut belong to several slices; otherwise
        // it goes by its grid start.
        if (noteSlicing == kSplitNotes)
            list.SelectOverlapping(slice.events, slice.start, end);
        else
            list.SelectGridStartsIn(slice.events, slice.start, end);
    }
    return found;
}

// Builds a separate result and moves it at the end, so `out` may be the very list being read.
void WriteSlices(const PhraseNoteList& list, const TArray<PhraseSlice>& slices,
                 const TArray<int32>& order, PhraseNoteList& out)
{
    PhraseNoteList result;
    result.Clear(list.length);
    int64 cursor = 0;
    for (const int32 entry : slices.IsEmpty() ? TArray<int32>() : order) {
        int32 index = int32(uint32(entry) & kSliceEntryIndexMask);
        // A stored entry may name a slice that does not exist; the last one stands in. With 4
        // slices, entry 9 plays slice 3.
        index = index >= slices.Count() ? slices.Count() - 1 : index;
        const PhraseSlice& slice = slices[index];
        if ((uint32(entry) & kSliceEntryMuted) == 0) {
            const int64 sliceEnd = cursor + slice.length;
            for (const int32 eventIndex : slice.events) {
                PhraseNoteEvent copy(list.events[eventIndex]);
                // An event keeps its offset in the slice: one at 300 in a slice starting at 256
                // lands 44 ticks after the cursor. One that began before the slice is moved up to
                // the cursor.
                int64 position = cursor + copy.position - slice.start;
                if (position < cursor)
                    position = cursor;
                copy.position = ClampTick(position);
                if (EndOf(copy) > sliceEnd)
                    copy.length = ClampTick(sliceEnd - copy.position);
                result.events.Add(std::move(copy));
            }
        }
        // Advances for muted slices too, so what follows keeps its time.
        cursor += slice.length;
    }
    out = std::move(result);
}

int32 DrawIndex(int32 count, float draw)
{
    return RandomIndexFromDraw(count, draw);
}

// trunc(draw * count) held inside 0..count-1.
int32 DrawClamped(int32 count, float draw)
{
    // The count must be above 0, since 0 would give -1; callers test for that before drawing.
    int32 index = int32(draw * float(count));
    return index < 0 ? 0 : (index >= count ? count - 1 : index);
}

} // namespace

// Scans the whole list and so does not need events in time order. Equal positions give the lowest
// index; -1 means none.
int32 PhraseNoteList::FindFirstAtOrAfter(int32 tick) const
{
    int32 found = -1;
    for (int32 i = 0; i < events.Count(); i++) {
        if (events[i].position >= tick &&
            (found < 0 || events[i].position < events[found].position))
            found = i;
    }
    return found;
}

// Mode 0 stores a new order in `formula`, mode 1 replays the formula without drawing, and mode 2
// redraws the entries not marked as kept. Returns the slice count before merging.
int32 PhraseNoteList::SliceAndPermute(int32 sliceCount, int32 boundaryChoice,
                                      int32 permutationSteps, int32 noteSlicing, int32 phraseLength,
                                      rnd_context* state, PhraseNoteList& out, int32 formulaMode,
                                      TArray<int32>& formula, float repeatShare,
                                      float silenceShare) const
{
    boundaryChoice = boundaryChoice < 0 ? 0 : (boundaryChoice > 9 ? 9 : boundaryChoice);
    TArray<PhraseSlice> slices;
    const int32 found = BuildSlices(*this, kBoundaryTicks[boundaryChoice], noteSlicing,
                                    phraseLength, sliceCount, false, false, slices);
    const int32 n = slices.Count();
    // A formula needs one entry per slice. When the count differs, the call falls back to mode 0
    // and overwrites it.
    if ((formulaMode == 1 || formulaMode == 2) && formula.Count() != n)
        formulaMode = 0;
    if (formulaMode != 1) {
        TArray<int32> order;
        for (int32 i = 0; i < n; i++)
            order.Add(i);
        for (int32 step = 0; step < permutationSteps && n > 0; step++) {
            const int32 from = DrawIndex(n, RandomDraw(state));
            // Both draws happen even when they agree, so a step uses the same number of draws
            // whatever comes out.
            int32 to = DrawIndex(n, RandomDraw(state));
            if (from == to)
                to = (from + 1) % n;
            // Moves an entry rather than swapping two: in 0 1 2 3, from 0 to 2 gives 1 2 0 3. The
            // removal shortens the array, so a target of n-1 is past its end and becomes an
            // append.
            const int32 entry = order[from];
            order.RemoveAt(from);
            order.Add(entry, to >= order.Count() ? -1 : to);
        }
        const int32 repeats = int32(float(n) * repeatShare);
        if (repeats >= 1) {
            auto differs = [&order](int32 i) {
                return (uint32(order[i]) & kSliceEntryIndexMask) !=
                       (uint32(order[i + 1]) & kSliceEntryIndexMask);
            };
            int32 changes = 0;
            for (int32 i = 0; i + 1 < n; i++)
                changes += differs(i) ? 1 : 0;
            // Each round removes one change between neighbours, so the count drops by one. Once
            // none is left, no further number is drawn.
            for (int32 round = 0; round < repeats; round++, changes--) {
                if (changes <= 0)
                    continue;
                int32 q = DrawClamped(changes, RandomFloat(state));
                int32 at = -1;
                for (int32 i = 0; i + 1 < n; i++) {
                    if (differs(i) && q-- == 0) {
                        at = i;
                        break;
                    }
                }
                if (at < 0)
                    continue;
                // Overwrites the whole run of the replaced slice, not just one place: 2 0 0 1 with
                // the change after the 2 becomes 2 2 2 1.
                const int32 replaced = order[at + 1];
                for (int32 i = at + 1; i < n && order[i] == replaced; i++)
                    order[i] = order[at];
            }
        }
        // Comes after the repeats, which copy whole entries and would otherwise spread the mute
        // bit.
        const int32 silences = int32(float(n) * silenceShare);
        if (silences >= 1) {
            int32 audible = 0;
            for (const int32 entry : order)
                audible += (uint32(entry) & kSliceEntryMuted) == 0 ? 1 : 0;
            for (int32 round = 0; round < silences; round++, audible--) {
                if (audible <= 0)
                    continue;
                int32 q = DrawClamped(audible, RandomFloat(state));
                for (int32& entry : order) {
                    if ((uint32(entry) & kSliceEntryMuted) == 0 && q-- == 0) {
                        entry = int32(uint32(entry) | kSliceEntryMuted);
                        break;
                    }
                }
            }
        }
        if (formulaMode == 0) {
            formula = order;
        } else {
            // Takes one occurrence of each kept slice out of the new order. A kept entry removes
            // at most one, so in mode 2 enough remain for the free places.
            for (const int32 entry : formula) {
                if ((uint32(entry) & kSliceEntryKept) == 0)
                    continue;
                for (int32 i = 0; i < order.Count(); i++) {
                    if ((uint32(order[i]) & kSliceEntryIndexMask) ==
                        (uint32(entry) & kSliceEntryIndexMask)) {
                        order.RemoveAt(i);
                        break;
                    }
                }
            }
            int32 next = 0;
            // With slice 2 kept in front of three free places, a new order of 3 2 0 1 shrinks to 3
            // 0 1 and the formula becomes 2 3 0 1.
            for (int32& entry : formula) {
                if ((uint32(entry) & kSliceEntryKept) != 0 || order.IsEmpty())
                    continue;
                entry = order[next];
                next = (next + 1) % order.Count();
            }
        }
    }
    WriteSlices(*this, slices, formula, out);
    return found;
}

// Locked slices keep their place in the order. Returns the count found before merging, or 0 with
// an unchanged copy in `out` when fewer than two slices are free to swap.
int32 PhraseNoteList::SliceAndShuffle(int32 sliceCount, int32 boundaryTicks, int32 permutationSteps,
                                      int32 noteSlicing, int32 phraseLength,
                                      PhraseNoteList& out) const
{
    TArray<PhraseSlice> slices;
    const int32 found = BuildSlices(*this, boundaryTicks > 0 ? boundaryTicks : 0, noteSlicing,
                                    phraseLength, sliceCount, true, true, slices);
    TArray<int32> unlocked;
    for (int32 i = 0; i < slices.Count(); i++) {
        if (!slices[i].locked)
            unlocked.Add(i);
    }
    if (slices.Count() <= 1 || unlocked.Count() < 2) {
        if (&out != this)
            out = *this;
        return 0;
    }
    TArray<int32> order;
    for (int32 i = 0; i < slices.Count(); i++)
        order.Add(i);
    const int32 free = unlocked.Count();
    for (int32 step = 0; step < permutationSteps; step++) {
        const int32 a = DrawIndex(free, RandomDraw(nullptr));
        int32 b = DrawIndex(free, RandomDraw(nullptr));
        if (a == b)
            b = (b + 1) % free;
        // The draws pick among the unlocked places: with places 0, 2 and 3 unlocked, draws 0 and 2
        // swap order entries 0 and 3.
        std::swap(order[unlocked[a]], order[unlocked[b]]);
        // With two free places a second step would undo the first, so one swap is enough.
        if (free == 2)
            break;
    }
    WriteSlices(*this, slices, order, out);
    return found;
}
