// Rhythm displacement and rhythm mapping on basic note lists, and the position matching the
// group mapping uses when the two lists hold different numbers of events.
//
// The displacement draws exactly once, at its random choice, and only when there is
// something to choose: a call that ends before leaves the generator where it was, which is
// what makes a stored seed replay the same variation. The mappings divide by group spans and
// rhythm lengths; a span of 0 maps onto the target's start instead of dividing by zero.
#include "phrase/NoteList.h"

#include <cstdlib>

#include "framework/Random.h"
#include "framework/TObjectList.h"

namespace {

// Shifts rhythm in a note list and maps notes onto another list's rhythm. DoRhythmDisplacement
// edits its own list: it collects summaries of note groups, filters them, draws one and moves that
// group or the time after it. MapRhythmToNotes2 pairs groups with rhythm notes by index and
// returns a changed copy. MapGroupsToRhythm pairs them by position when the counts differ, using
// MatchEventPositions, and fills a separate list through WarpNotesToSpan. Tick sums are made in 64
// bits and brought back to 32 at the end, so extreme positions saturate instead of wrapping.
constexpr int32 kGroupTolerance = 8;
constexpr int32 kShortestMappedLength = 16;
constexpr int32 kLeftWindow = 32;   // single-group left: notes this near the start move
constexpr int32 kPrecedingEnd = 64; // notes ending this near a moved start follow it

int64 EndOf(const BasicNote& note)
{
    return int64(note.position) + note.length;
}

int32 Clamp32(int64 value)
{
    return value > INT32_MAX ? INT32_MAX : (value < INT32_MIN ? INT32_MIN : int32(value));
}

int32 Truncate(float value)
{
    // Converting a float outside the int32 range is undefined in C++, so the limits are handled
    // first. The negated test also catches NaN, which becomes 0.
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0f)
        return INT32_MAX;
    return int32(value);
}

// The automatic distance for a span: the first step whose threshold the span reaches.
int32 StepFor(int64 span, std::initializer_list<std::pair<int32, int32>> steps)
{
    // Steps must be listed from the largest threshold down: with {512, 256}, {256, 128}, {128,
    // 64}, a span of 300 gives 128 and one of 100 gives 0.
    for (const auto& step : steps) {
        if (span >= step.first)
            return step.second;
    }
    return 0;
}

// One uniformly chosen summary, or null for an empty list (no draw then).
NoteList::event_info* ChooseGroup(TObjectList<NoteList::event_info*>& candidates,
                                  rnd_context* state)
{
    if (candidates.IsEmpty())
        return nullptr;
    int32 index = int32(RandomFloat(state) * float(candidates.Count()));
    // Guards the index against a product that reaches the count, for instance through float
    // rounding.
    index = index < 0 ? 0 : (index >= candidates.Count() ? candidates.Count() - 1 : index);
    return candidates.ItemAt(index);
}

// The index in from..to of `positions` nearest `target`, the lower on ties; `from` when the
// range is empty.
int32 Nearest(const TArray<int32>& positions, int32 from, int32 to, int32 target)
{
    int32 best = from;
    int64 bestDistance = INT64_MAX;
    for (int32 i = from; i <= to && i < positions.Count(); i++) {
        const int64 distance = std::llabs(int64(positions[i]) - target);
        if (distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

TArray<int32> PositionsOf(const NoteList& list)
{
    TArray<int32> out;
    for (const BasicNote& note : list.notes)
        out.Add(note.position);
    return out;
}

} // namespace

void NoteList::ShiftGroupLater(int32 start, int32 distance, const TArray<int32>& noteIndices)
{
    // One flag per note makes membership a single look-up; indices outside the list are ignored.
    TArray<uint8> inGroup;
    inGroup.SetCapacity(notes.Count());
    inGroup.SetCount(notes.Count());
    for (int32 i = 0; i < notes.Count(); i++)
        inGroup[i] = 0;
    for (const int32 index : noteIndices) {
        if (index >= 0 && index < notes.Count())
            inGroup[index] = 1;
    }
    for (int32 i = 0; i < notes.Count(); i++) {
        BasicNote& note = notes[i];
        if (inGroup[i] != 0) {
            note.position = Clamp32(int64(note.position) + distance);
            note.length = Clamp32(int64(note.length) - distance);
        } else if (EndOf(note) >= int64(start) - (kPrecedingEnd - 1) && EndOf(note) <= start) {
            note.length = Clamp32(int64(note.length) + distance);
        }
    }
    // Runs last because a note no longer than the distance is left with length 0 or less, and
    // because removing notes earlier would shift the indices the flags refer to.
    RemoveInvalid();
}

// Direction 1 moves later, other values move earlier. A scope other than 0 moves one group; scope
// 0 shifts the time that follows a group. An offset of 0 or less picks the distance from the gap.
bool NoteList::DoRhythmDisplacement(int32 direction, int32 scope, int32 offset, rnd_context* state)
{
    const bool automatic = offset <= 0;
    // A fixed offset asks for half as much room again: offset 64 needs a gap of 96. The automatic
    // 128 is the smallest threshold in the step lists below that still gives a distance.
    const int32 minimumSpan = automatic ? 128 : offset * 3 / 2;
    TObjectList<event_info*> candidates;

    if (scope != 0) {
        CollectEventInfo(candidates, kGroupTolerance, 0, false);
        const bool right = direction == 1;
        // Moving later uses up the group's own gap, moving earlier the one before it. The first
        // group has no predecessor to adjust, and a predecessor holding a locked note rules the
        // group out because its length would change.
        RemoveEventInfoIf(candidates, [&](const event_info* info) {
            const int32 span = right ? info->gap : info->previous_gap;
            return info->is_first || info->previous_has_locked || span < minimumSpan;
        });
        const event_info* group = ChooseGroup(candidates, state);
        if (group == nullptr || group->gap == 0 || group->note_indices.IsEmpty())
            return false;
        if (right) {
            const int32 distance =
                automatic ? StepFor(group->gap, {{512, 256}, {256, 128}, {128, 64}}) : offset;
            if (distance == 0)
                return false;
            ShiftGroupLater(group->start, distance, group->note_indices);
            return true;
        }
        const int32 distance =
            automatic ? StepFor(group->previous_gap, {{512, 256}, {256, 128}, {128, 64}}) : offset;
        if (distance == 0)
            return false;
        // Works by position instead of by the group's indices: notes starting within 32 ticks of
        // the group start begin earlier with their ends kept, and those ending up to 64 ticks
        // before it are shortened to make room. With start 512 and distance 128, 512..640 becomes
        // 384..640 and 256..512 becomes 256..384.
        const int64 start = group->start;
        for (BasicNote& note : notes) {
            if (note.position >= start - kLeftWindow && note.position <= start + kLeftWindow) {
                note.position = Clamp32(int64(note.position) - distance);
                note.length = Clamp32(int64(note.length) + distance);
            } else if (EndOf(note) >= start - kPrecedingEnd && EndOf(note) <= start) {
                note.length = Clamp32(int64(note.length) - distance);
            }
        }
        RemoveInvalid();
        return true;
    }

    if (direction == 1) {
        CollectEventInfo(candidates, kGroupTolerance, 0, false);
        RemoveEventInfoIf(candidates, [](const event_info* info) { return info->is_last; });
        if (candidates.IsEmpty())
            return false;
        // Read from the last candidate left after filtering. The distance must stay below this gap
        // as well as fit the drawn group's.
        const int32 lastGap = candidates.ItemAt(candidates.Count() - 1)->gap;
        const event_info* group = ChooseGroup(candidates, state);
        if (group->gap == 0 || group->note_indices.IsEmpty())
            return false;
        int32 distance = 0;
        if (automatic) {
            for (const int32 step : {256, 128, 64}) {
                // With a gap of 300 and a last gap of 200, 256 fails the second test and 128 is
                // taken.
                if (group->gap >= step && lastGap > step) {
                    distance = step;
                    break;
                }
            }
        } else if (offset < lastGap) {
            distance = offset;
        }
        if (distance == 0)
            return true; // no room to open: nothing changes
        // Opening time can push notes beyond the list's length, so clipping follows, and then the
        // removal of notes that clipping left invalid.
        OpenTimeAt(group->max_start, distance, false);
        ClipNotesToLength();
        RemoveInvalid();
        return true;
    }

    CollectEventInfo(candidates, kGroupTolerance, automatic ? 256 : offset * 3 / 2, false);
    RemoveEventInfoIf(candidates, [](const event_info* info) { return info->is_last; });
    const event_info* group = ChooseGroup(candidates, state);
    if (group == nullptr || group->gap == 0 || group->note_indices.IsEmpty())
        return false;
    const int32 distance =
        automatic ? StepFor(group->gap, {{1024, 512}, {512, 256}, {256, 128}, {128, 64}}) : offset;
    if (distance == 0)
        return false;
    // Closes a stretch one distance long that begins one distance after the group's start. An
    // automatic distance is at most half the gap, so a gap of 600 gives 256 and closes
    // start+256..start+512, before the next group.
    const int64 from = int64(group->start) + distance;
    CloseUpRange(Clamp32(from), Clamp32(from + distance), true);
    return true;
}

// Changes a copy, so this list stays as it is. Group g takes the position of rhythm note g, and
// groups beyond the rhythm's last note keep their old times.
NoteList NoteList::MapRhythmToNotes2(const NoteList& rhythm, MapOption option,
                                     int32 tolerance) const
{
    NoteList result(*this);
    TObjectList<event_info*> groups;
    result.CollectEventInfo(groups, tolerance, 0, true);
    const int32 rhythmCount = rhythm.notes.Count();
    for (int32 g = 0; g < groups.Count() && g < rhythmCount; g++) {
        const BasicNote& target = rhythm.notes[g];
        for (const int32 index : groups.ItemAt(g)->note_indices) {
            BasicNote& note = result.notes[index];
            const int32 oldLength = note.length;
            // Must be read before the position changes, since EndOf adds the two.
            int64 oldEnd = EndOf(note);
            note.position = target.position;
            bool keepShortLength = false;
            if (option == PreserveLengthOrShorten) {
                note.length = oldLength < target.length ? oldLength : target.length;
            } else if (option == FromRhythm) {
                note.length = target.length;
            } else if (option == ScaleToNewLength) {
                // The first group starting after the note's end (starts rise).
                int32 low = 0;
                int32 high = groups.Count();
                while (low < high) {
                    const int32 middle = low + (high - low) / 2;
                    if (groups.ItemAt(middle)->start > oldEnd)
                        high = middle;
                    else
                        low = middle + 1;
                }
                // Group k-1 is the one whose span holds the old end. The minimum of 1 keeps k-1 a
                // valid index when no group starts at or before that end.
                const int32 k = low == 0 ? 1 : low;
                // No rhythm note marks where the next group would start, so the note keeps its
                // length, even one below the 16-tick minimum.
                if (k >= rhythmCount) {
                    keepShortLength = true;
                } else {
                    const event_info* span = groups.ItemAt(k - 1);
                    const BasicNote& spanTarget = rhythm.notes[k - 1];
                    const int64 spanEnd = int64(span->start) + span->gap;
                    if (oldEnd > spanEnd)
                        oldEnd = spanEnd;
                    int64 newEnd = spanTarget.position;
                    if (span->gap > 0) {
                        // Carries the end over in proportion: old end 192 in a span from 0 with
                        // gap 256, mapped to a rhythm note at 512 of length 128, gives 192 / 256 *
                        // 128 + 512 = 608. A gap of 0 leaves the end at the rhythm note's start.
                        newEnd = Truncate(float(oldEnd - span->start) / float(span->gap) *
                                              float(spanTarget.length) +
                                          float(spanTarget.position));
                    }
                    note.length = Clamp32(newEnd - note.position);
                }
            }
            if (!keepShortLength && note.length < kShortestMappedLength)
                note.length = kShortestMappedLength;
        }
    }
    return result;
}

// Maps positions linearly from the source span to the target. Option 0 scales lengths too, option
// 1 keeps them but cuts at the target's end, and other values leave them alone. From 0 with span
// 256 to 512 with length 128, a note 64..128 becomes 544..576 under option 0.
void WarpNotesToSpan(TArray<BasicNote>& notes, int32 sourceStart, int32 sourceSpan,
                     int32 targetStart, int32 targetLength, int32 option)
{
    const int64 spanWidth = int64(sourceStart) + sourceSpan - sourceStart;
    const float factor = spanWidth != 0 ? 1.0f / float(spanWidth) : 0.0f;
    const int64 targetEnd = int64(targetStart) + targetLength;
    for (BasicNote& note : notes) {
        const int32 position =
            Truncate(float(int64(note.position) - sourceStart) * factor * float(targetLength) +
                     float(targetStart));
        if (option == 0) {
            const int32 end =
                Truncate(float(EndOf(note) - sourceStart) * factor * float(targetLength) +
                         float(targetStart));
            note.length = Clamp32(int64(end) - position);
        } else if (option == 1 && int64(position) + note.length > targetEnd) {
            note.length = Clamp32(targetEnd - position);
        }
        // Assigned last because the end above is computed from the old position.
        note.position = position;
    }
}

// Chooses partners in b[from..to] for the outer events a[lo] and a[hi], leaving enough entries
// between them for the events in between.
void MatchEventPair(const TArray<int32>& a, const TArray<int32>& b, int32 lo, int32 hi, int32 from,
                    int32 to, int32& x, int32& y)
{
    // As many candidates as events leaves a single pairing in order, so the ends meet the ends.
    if (hi - lo == to - from) {
        x = from;
        y = to;
        return;
    }
    if (from >= to) {
        x = from;
        y = from;
        return;
    }
    x = Nearest(b, from, to - 1, a[lo]);
    y = Nearest(b, from + 1, to, a[hi]);
    // The separate nearest choices stand if at least as many entries lie between them as between
    // lo and hi; otherwise inner events would have to share a partner.
    if (y - x - 1 >= hi - lo - 1)
        return;
    int64 bestSum = INT64_MAX;
    // Tries each first partner that leaves room and keeps the smallest total distance. For a = 0,
    // 100, 200 and b = 0, 200, 500, 900, the nearest picks 0 and 1 are too close; indices 0 and 2
    // cost 300, 1 and 3 cost 900, so 0 and 2 win.
    for (int32 first = from; first <= to - 1; first++) {
        if (first + (hi - lo) > to)
            continue;
        const int32 second = Nearest(b, first + (hi - lo), to, a[hi]);
        const int64 sum =
            std::llabs(int64(b[first]) - a[lo]) + std::llabs(int64(b[second]) - a[hi]);
        if (sum < bestSum) {
            bestSum = sum;
            x = first;
            y = second;
        }
    }
}

// Returns an index into b for each entry of a, pairing from both ends inwards. The callers here
// pass the shorter list as a.
TArray<int32> MatchEventPositions(const TArray<int32>& a, const TArray<int32>& b)
{
    TArray<int32> matches;
    const int32 count = a.Count();
    // These values are also the early answers: equal counts pair by index, while a single event,
    // or an empty b, gives 0. A caller must therefore not use the result as an index into an empty
    // b.
    for (int32 i = 0; i < count; i++)
        matches.Add(count == b.Count() ? i : 0);
    if (count <= 1 || count == b.Count() || b.IsEmpty())
        return matches;
    int32 lo = 0;
    int32 hi = count - 1;
    int32 from = 0;
    int32 to = b.Count() - 1;
    while (lo <= hi) {
        int32 x = from;
        int32 y = to;
        MatchEventPair(a, b, lo, hi, from, to, x, y);
        matches[lo] = x;
        matches[hi] = y;
        // Narrows the range to the entries strictly between the partners just chosen, so inner
        // pairs cannot cross outer ones. After the pair 0 and 2, one candidate remains, index 1,
        // for the middle event.
        if (y - 1 < to)
            to = y - 1;
        if (x >= from)
            from = x + 1;
        lo++;
        hi--;
    }
    return matches;
}

// `out` is emptied before the sources are read, so it must be neither this list nor the rhythm. A
// null rhythm gives an empty list of this length.
NoteList& NoteList::MapGroupsToRhythm(NoteList& out, NoteList* rhythm, MapOption option)
{
    out.notes.MakeEmpty();
    out.length = length;
    if (rhythm == nullptr)
        return out;
    const NoteList targets = rhythm->GetRhythm();
    const NoteList clusters = GetRhythm();
    const int32 targetCount = targets.notes.Count();
    const int32 clusterCount = clusters.notes.Count();
    TArray<BasicNote> group;
    // Copies one group's notes, stretches them from the group's own start and span to the
    // target's, and appends them to `out`.
    auto appendWarped = [&](int32 groupIndex, int64 start, int64 spanLength) {
        int32 position = 0;
        const int32 span = CopyGroupNotes(groupIndex, group, &position);
        WarpNotesToSpan(group, position, span, Clamp32(start), Clamp32(spanLength), option);
        for (const BasicNote& note : group)
            out.notes.Add(note);
    };
    auto targetEnd = [&](int32 i) { return EndOf(targets.notes[i]); };

    if (clusterCount == targetCount) {
        for (int32 i = 0; i < targetCount; i++)
            appendWarped(i, targets.notes[i].position, targets.notes[i].length);
        return out;
    }
    // With more groups than rhythm notes, the rhythm notes choose: 5 groups and 3 notes use three
    // groups, and the others do not appear in the result.
    if (clusterCount > targetCount) {
        const TArray<int32> matches =
            MatchEventPositions(PositionsOf(targets), PositionsOf(clusters));
        for (int32 j = 0; j < targetCount; j++)
            appendWarped(matches[j], targets.notes[j].position, targets.notes[j].length);
        return out;
    }
    // With fewer groups than rhythm notes, a group stretches over its matched note and the ones up
    // to the next match. Having more targets than groups also means that targets.notes[0] exists
    // below, even when there are no groups.
    const TArray<int32> matches = MatchEventPositions(PositionsOf(clusters), PositionsOf(targets));
    for (int32 j = 0; j < clusterCount; j++) {
        const int32 first = matches[j];
        // Finds the smallest matched index above this one, or the end. Matches 0, 2, 3 with 5
        // rhythm notes make the groups cover notes 0..1, 2 and 3..4.
        int32 next = targetCount;
        for (const int32 entry : matches) {
            if (entry > first && entry < next)
                next = entry;
        }
        const int64 start = targets.notes[first].position;
        appendWarped(j, start, targetEnd(next - 1) - start);
    }
    // Cut the result at the rhythm's rests; tails of notes crossing a cut survive.
    out.ClearRange(0, targets.notes[0].position, true);
    for (int32 i = 1; i < targetCount; i++) {
        const int64 previousEnd = targetEnd(i - 1);
        // Touching rhythm notes have no rest to clear, so the result is split there; a group
        // stretched over both is then divided at the second note's start.
        if (previousEnd == targets.notes[i].position)
            out.SplitAt(targets.notes[i].position);
        else
            out.ClearRange(Clamp32(previousEnd), Clamp32(targets.notes[i].position - previousEnd),
                           true);
    }
    // What lies after the last rhythm note counts as a rest too, up to this list's length.
    const int64 lastEnd = targetEnd(targetCount - 1);
    if (lastEnd < length)
        out.ClearRange(Clamp32(lastEnd), Clamp32(length - lastEnd), true);
    return out;
}
