// Note groups and rhythm sections: the two group builders, splitting a group, re-spacing
// groups by the rests of another list, the section builder and re-rhythmizing.
//
// The builders fix up the previous group once the next one is known: without noRests a
// silence of 16 ticks or more ends the previous span at its notes' end and is recorded as a
// rest, a shorter one is absorbed into the previous group (its latestEnd moves up to the next
// start). Re-rhythmizing divides by section lengths; a section of no length (an event at or
// past the list's end) maps its notes onto its new start instead, so no position is ever
// computed from an infinite or undefined quotient.
#include "phrase/NoteGroups.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "framework/Random.h"
#include "framework/TObjectList.h"
#include "phrase/GridSnap.h"

namespace {

constexpr int32 kGroupTolerance = 16;
constexpr int32 kSectionTolerance = 16; // a new section at a distance of 16 or more
constexpr int32 kShortestRest = 16;     // shorter silences are absorbed into a group
constexpr float kVelocityToUnit = 0.007874016f;
constexpr int32 kSmallestSectionGrid = 16;
constexpr int32 kLargestSectionGrid = 4096;

int32 TruncateToInt32(double value)
{
    if (!(value > -2147483648.0))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return int32(value);
}

// Builds the groups of a sorted event array into `groups` (appending) with tolerance
// `tolerance`; the one builder behind both public forms.
void BuildGroups(const PhraseNoteList& list, TArray<NoteGroup>& groups, TArray<int32>& rests,
                 bool noRests, int32 tolerance)
{
    const TArray<PhraseNoteEvent>& events = list.events;
    const int32 count = events.Count();
    const int32 firstGroup = groups.Count();
    groups.Grow(firstGroup + count); // at most a group per event: the array never moves
    int32 previousSpan = 0;
    bool previousLocked = false;
    int32 i = 0;
    while (i < count) {
        const int64 firstStart = events[i].position;
        int32 j = i;
        int32 velocitySum = 0;
        NoteGroup& group = AddDefaultGroup(groups);
        // The members' count first: one allocation of the right size for each group.
        int32 end = i;
        while (end < count && int64(events[end].position) >= firstStart - tolerance &&
               int64(events[end].position) <= firstStart + tolerance)
            end++;
        group.members.Grow(end - i);
        group.start = events[i].position;
        group.latestStart = events[i].position;
        group.latestEnd = events[i].End();
        while (j < count && int64(events[j].position) >= firstStart - tolerance &&
               int64(events[j].position) <= firstStart + tolerance) {
            const PhraseNoteEvent& event = events[j];
            if (event.position < group.start)
                group.start = event.position;
            if (event.position > group.latestStart)
                group.latestStart = event.position;
            if (event.End() > group.latestEnd)
                group.latestEnd = event.End();
            if (event.IsLocked())
                group.locked = true;
            velocitySum += int8(event.velocity);
            group.members.Add(j);
            j++;
        }
        group.buildStart = group.start;
        group.averageVelocity = float(velocitySum) / float(group.members.Count()) * kVelocityToUnit;
        group.first = i == 0;
        group.last = j - 1 >= count - 1;
        group.previousSpan = previousSpan;
        group.previousLocked = previousLocked;
        group.span = ClampTick(int64(j < count ? events[j].position : list.length) - group.start);
        if (i == 0 && group.start > 0)
            rests.Add(group.start);
        if (groups.Count() - 1 > firstGroup) {
            NoteGroup& previous = groups[groups.Count() - 2];
            if (noRests) {
                previous.span = ClampTick(int64(group.start) - previous.start);
            } else {
                const int64 silence = int64(group.start) - previous.latestEnd;
                if (silence >= kShortestRest) {
                    rests.Add(ClampTick(silence));
                    previous.span = ClampTick(int64(previous.latestEnd) - previous.start);
                } else {
                    previous.span = ClampTick(int64(group.start) - previous.start);
                    previous.latestEnd = group.start;
                }
            }
        }
        previousSpan = group.span;
        previousLocked = group.locked;
        i = j;
    }
    if (noRests || groups.Count() == firstGroup)
        return;
    NoteGroup& last = groups[groups.Count() - 1];
    const int64 silence = int64(list.length) - last.latestEnd;
    if (silence >= kShortestRest) {
        rests.Add(ClampTick(silence));
        last.span = ClampTick(int64(last.latestEnd) - last.start);
    } else {
        last.span = ClampTick(int64(list.length) - last.start);
        last.latestEnd = list.length;
    }
}

// The lengths of sections from their starts: each to the next start, the last to `end`.
void SetSectionLengths(TArray<PhraseNoteList::note_start>& sections, int32 end)
{
    const int32 count = sections.Count();
    for (int32 i = 0; i < count; i++) {
        const int64 next = i + 1 < count ? sections[i + 1].start : end;
        sections[i].length = ClampTick(next - sections[i].start);
    }
}

// A random integer in 0 .. count-1 from one draw: 0 for a draw that is not at least 0,
// count-1 above 0.99, else trunc(draw * count).
int32 DrawSectionCount(int32 count, rnd_context* state)
{
    const float draw = RandomDraw(state);
    if (!(draw >= 0.0f))
        return 0;
    if (draw > 0.99f)
        return count - 1;
    return int32(draw * float(count));
}

} // namespace

NoteGroup& AddDefaultGroup(TArray<NoteGroup>& groups)
{
    // A slot past the count is a default group already: built as one, or reset to one when
    // its group was removed.
    groups.EnsureRoom();
    const int32 index = groups.Count();
    groups.SetCount(index + 1);
    return groups[index];
}

void PhraseNoteList::BuildNoteGroups(TArray<notes_and_rests_event_info>& groups,
                                     TArray<int32>& rests, bool noRests)
{
    SortEvents();
    BuildGroups(*this, groups, rests, noRests, kGroupTolerance);
}

void PhraseNoteList::BuildNoteGroupList(TObjectList<notes_and_rests_event_info*>& groups,
                                        TArray<int32>& rests, bool noRests, int32 tolerance)
{
    SortEvents();
    TArray<NoteGroup> built;
    BuildGroups(*this, built, rests, noRests, tolerance);
    for (NoteGroup& group : built)
        groups.AddItem(new NoteGroup(std::move(group))); // the list owns it
}

void NoteGroup::CopyMemberEvents(notes_and_rests_event_info& target,
                                 const PhraseNoteList& list) const
{
    TArray<PhraseNoteEvent> copies;
    if (!eventCopies.IsEmpty()) {
        copies = eventCopies;
    } else {
        copies.Reserve(members.Count());
        for (const int32 index : members) {
            if (index >= 0 && index < list.events.Count())
                copies.Add(list.events[index]);
        }
    }
    target.eventCopies = std::move(copies);
}

NoteGroup& NoteGroup::SplitAt(notes_and_rests_event_info& second, int32 tick, PhraseNoteList& list)
{
    NoteGroup split;
    split.start = tick;
    split.buildStart = tick;
    split.latestStart = tick;
    split.span = ClampTick(int64(start) + span - tick);
    split.latestEnd = latestEnd;
    split.previousSpan = previousSpan;
    split.locked = locked;
    split.last = last;
    split.previousLocked = previousLocked;
    split.averageVelocity = averageVelocity;
    CopyMemberEvents(split, list);
    for (PhraseNoteEvent& copy : split.eventCopies) {
        copy.length = ClampTick(int64(copy.position) + copy.length - tick);
        copy.position = tick;
    }
    // Our own copies stand for our members when we have them, so they are cut as well.
    auto cutAt = [tick](PhraseNoteEvent& event) {
        if (event.End() > tick)
            event.length = ClampTick(int64(tick) - event.position);
    };
    for (const int32 index : members) {
        if (index >= 0 && index < list.events.Count())
            cutAt(list.events[index]);
    }
    for (PhraseNoteEvent& copy : eventCopies)
        cutAt(copy);
    latestEnd = tick;
    span = ClampTick(int64(tick) - start);
    last = false;
    second = std::move(split);
    return second;
}

void KeepWideSections(TArray<int32>& sectionIndices,
                      const TArray<PhraseNoteList::note_start>& sections, int32 grid)
{
    TArray<int32> kept;
    for (const int32 index : sectionIndices) {
        if (index < 0 || index >= sections.Count())
            continue;
        const PhraseNoteList::note_start& section = sections[index];
        const int64 from = SnapToGridFloor(section.start, grid);
        const int64 to = SnapToGridCeil(ClampTick(int64(section.start) + section.length), grid);
        if (to - from >= 2 * int64(grid))
            kept.Add(index);
    }
    sectionIndices = std::move(kept);
}

PhraseNoteList& PhraseNoteList::ApplyRestPattern(const PhraseNoteList& source, PhraseNoteList& out,
                                                 const PhraseNoteList& pattern, rnd_context* state)
{
    out = source;
    const int32 patternCount = pattern.events.Count();
    if (patternCount < 2)
        return out; // no rest between two notes to take
    TArray<NoteGroup> groups;
    TArray<int32> unusedRests;
    out.BuildNoteGroups(groups, unusedRests, false);

    TArray<int32> gaps;
    for (int32 i = 0; i + 1 < patternCount; i++) {
        const PhraseNoteEvent& event = pattern.events[i];
        gaps.Add(ClampTick(int64(pattern.events[i + 1].position) - event.length - event.position));
    }
    const int32 gapCount = gaps.Count();
    if (state != nullptr && gapCount == 2) {
        std::swap(gaps[0], gaps[1]);
    } else if (state != nullptr && gapCount >= 3) {
        for (int32 i = 0; i < gapCount; i++) {
            int32 j = RandomIndexFromDraw(gapCount, RandomDraw(state));
            if (j == i)
                j = i + 1 < gapCount ? i + 1 : i - 1;
            std::swap(gaps[i], gaps[j]);
        }
    }

    int64 cursor = pattern.events[0].position;
    for (int32 k = 0; k < groups.Count(); k++) {
        const NoteGroup& group = groups[k];
        const int64 shift = cursor - group.buildStart;
        for (const int32 index : group.members) {
            PhraseNoteEvent& event = out.events[index];
            event.position = ClampTick(event.position + shift);
        }
        cursor += int64(group.latestEnd) - group.buildStart + gaps[k % gapCount];
        cursor = ClampTick(cursor);
    }
    return out;
}

void PhraseNoteList::GetRhythmSections(TArray<note_start>& out, int32, bool) const
{
    out.MakeEmpty();
    out.DeleteArray();
    const int32 count = events.Count();
    for (int32 i = 0; i < count; i++) {
        const int64 position = events[i].position;
        if (out.IsEmpty() ||
            std::llabs(position - out[out.Count() - 1].start) >= kSectionTolerance) {
            note_start section;
            section.start = events[i].position;
            out.Add(std::move(section));
        }
        out[out.Count() - 1].events.Add(i);
    }
    if (out.IsEmpty())
        return;
    out.Sort([](const note_start& a, const note_start& b) {
        return a.start != b.start ? a.start < b.start : a.events[0] < b.events[0];
    });
    SetSectionLengths(out, length);
}

void PhraseNoteList::Rerhythmize(PhraseNoteList& out, int32 changes, rnd_context* state) const
{
    TArray<note_start> sections;
    GetRhythmSections(sections);
    TArray<note_start> working = sections;
    const int32 n = sections.Count();
    out.Clear(length);
    if (n == 0)
        return;

    const float half = float(length) / 256.0f / float(n) * 128.0f;
    const int32 average = TruncateToInt32(half);
    int32 grid = kSmallestSectionGrid;
    while (grid * 2 <= average && grid < kLargestSectionGrid)
        grid *= 2;

    for (int32 change = 0; change < changes; change++) {
        // The longest sections, widened by the next lengths down while there are at most two.
        TArray<int32> candidates;
        int64 below = INT64_MAX;
        for (int32 round = 0; round < 3; round++) {
            int64 longest = INT64_MIN;
            for (const note_start& section : working) {
                if (section.length < below && section.length > longest)
                    longest = section.length;
            }
            if (longest == INT64_MIN)
                break;
            for (int32 i = 0; i < n; i++) {
                if (working[i].length == longest)
                    candidates.Add(i);
            }
            below = longest;
            if (candidates.Count() > 2)
                break;
        }
        KeepWideSections(candidates, working, grid);
        if (candidates.IsEmpty())
            break;
        const int32 k = candidates.RandomItem(state);
        const note_start& picked = working[k];
        const int64 from = int64(SnapToGridFloor(picked.start, grid)) + grid;
        const int64 to =
            int64(SnapToGridCeil(ClampTick(int64(picked.start) + picked.length), grid)) - grid;
        const int64 points = to < from ? 0 : (to - from) / grid + 1;
        int64 boundary = from;
        if (points > 1)
            boundary += int64(grid) *
                        DrawSectionCount(int32(points > INT32_MAX ? INT32_MAX : points), state);

        bool moveAfter;
        if (k == 0)
            moveAfter = true;
        else if (k == n - 1)
            moveAfter = false;
        else
            moveAfter = RandomDraw(state) > 0.5f;
        const int32 sideCount = moveAfter ? n - k - 1 : k + 1;
        if (sideCount > 0) {
            const int32 moved = DrawSectionCount(sideCount, state) + 1;
            if (moveAfter) {
                const int64 shift = boundary - working[k + 1].start;
                for (int32 i = k + 1; i < k + 1 + moved; i++)
                    working[i].start = ClampTick(working[i].start + shift);
            } else {
                const int64 shift = boundary - working[k].start;
                for (int32 i = k; i > k - moved; i--)
                    working[i].start = ClampTick(working[i].start + shift);
            }
        }
        SetSectionLengths(working, length);
    }

    for (int32 j = 0; j < n; j++) {
        const note_start& before = sections[j];
        const note_start& after = working[j];
        const int64 sectionEnd = int64(after.start) + after.length;
        for (const int32 index : before.events) {
            PhraseNoteEvent copy(events[index]);
            int64 offset = 0;
            if (before.length > 0) {
                offset = TruncateToInt32(double(float(copy.position - int64(before.start)) /
                                                float(before.length) * float(after.length)));
            }
            copy.position = ClampTick(after.start + offset);
            if (int64(copy.position) + copy.length > sectionEnd)
                copy.length = ClampTick(sectionEnd - copy.position);
            out.events.Add(std::move(copy));
        }
    }
}
