// The timing transform: the group steps, accents, swing and humanize, and the "yhr!" chunk.
//
// The group steps share one frame (GroupStep): group the list with every span reaching the
// next group's start, draw the groups to change from a copy of the step's seed, change them
// one after the other, and write every group back with ApplyNoteGroups. The moves of all
// later groups are held back while a step runs (GroupStarts), and the rounds of breaking and
// joining find their point or pair through counts kept over the groups, so that no step
// passes over all groups at every pick. The order of the
// draws is part of the contract (stored phrases replay them), so each draw below happens
// exactly where the settings call for it and nowhere else. Group arithmetic is done in 64
// bits and clamped, and every float-to-int conversion goes through one truncation that
// maps NaN and overflow to a bound: the record comes from stored chunks and may hold any
// values at all.
#include "phrase/TimingTransform.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/GridSnap.h"
#include "phrase/NoteGroups.h"

namespace {

constexpr int32 kShortestSounding = 32; // no step leaves a group shorter than this
constexpr int32 kOffsetUnit = 32;       // bit k of an offset or rest mask: (k + 1) x 32
constexpr int32 kFallbackOffset = 64;   // with no bit set
// Breaking offers at most this many split points per call (64 bars on a 1/64 grid): a damaged
// chunk's division of 1 tick over notes of millions of ticks must not mean millions of
// rounds.
constexpr int32 kMaxSplitPoints = 4096;

int32 Truncate(double value)
{
    if (!(value > -2147483648.0))
        return value != value ? 0 : INT32_MIN;
    if (value >= 2147483647.0)
        return INT32_MAX;
    return int32(value);
}

bool HasShare(float share)
{
    return share > 0.0f;
}

// trunc(x * (limit - 1) + 1) for a draw x: 1 .. limit - 1 for a limit of 2 or more.
int32 DrawUpTo(int32 limit, rnd_context* state)
{
    const float draw = RandomDraw(state);
    return Truncate(double(draw) * (double(limit) - 1.0) + 1.0);
}

void ShiftGroupsAfter(TArray<NoteGroup>& groups, int32 index, int64 delta)
{
    for (int32 i = index + 1; i < groups.Count(); i++)
        groups[i].start = ClampTick(groups[i].start + delta);
}

// Candidates from a bit mask: (k + 1) x 32 for every set bit k, ascending (negated for
// `negative`).
void AddMaskedOffsets(TArray<int32>& out, int32 mask, int32 bit, bool negative)
{
    if ((uint32(mask) >> bit & 1u) != 0)
        out.Add((negative ? -1 : 1) * (bit + 1) * kOffsetUnit);
}

// The group starts of one step with the moves of all groups after one (ShiftGroupsAfter)
// held back: a pass over all later groups at every pick is what made the steps quadratic.
// A group's start is a base plus the moves made after groups before it (a Fenwick tree of the
// moves by the first group they move), exactly as applied one at a time while no start can
// leave the int32 range, where a move would be clamped: fReach bounds every start's distance
// from 0, and a move that could take one past the range first writes the starts into the
// groups and from then on goes group by group with its clamps.
class GroupStarts {
public:
    explicit GroupStarts(TArray<NoteGroup>& groups)
        : fGroups(groups), fBase(static_cast<size_t>(groups.Count())),
          fMoves(static_cast<size_t>(groups.Count()) + 1, 0)
    {
        for (int32 i = 0; i < groups.Count(); i++) {
            fBase[size_t(i)] = groups[i].start;
            fReach = std::max(fReach, Magnitude(groups[i].start));
        }
    }
    int32 Start(int32 i) const
    {
        return fDirect ? fGroups[i].start : int32(fBase[size_t(i)] + Moved(i));
    }
    void SetStart(int32 i, int32 start)
    {
        if (fDirect) {
            fGroups[i].start = start;
            return;
        }
        fBase[size_t(i)] = int64(start) - Moved(i); // read back with the moves so far
        fReach = std::max(fReach, Magnitude(start));
    }
    void MoveAfter(int32 index, int64 delta)
    {
        if (!fDirect && fReach + Magnitude(delta) > INT32_MAX) {
            Flush();
            fDirect = true;
        }
        if (fDirect) {
            ShiftGroupsAfter(fGroups, index, delta);
            return;
        }
        fReach += Magnitude(delta);
        for (size_t i = size_t(index) + 2; i < fMoves.size(); i += i & (~i + 1))
            fMoves[i] += delta;
    }
    // Writes the starts into the groups; call before they are read directly.
    void Flush()
    {
        if (fDirect)
            return;
        for (int32 i = 0; i < fGroups.Count(); i++)
            fGroups[i].start = Start(i);
    }

private:
    static int64 Magnitude(int64 value) { return value < 0 ? -value : value; }
    // The moves made after groups before group i.
    int64 Moved(int32 i) const
    {
        int64 sum = 0;
        for (size_t k = size_t(i) + 1; k > 0; k -= k & (~k + 1))
            sum += fMoves[k];
        return sum;
    }

    TArray<NoteGroup>& fGroups; // borrowed
    std::vector<int64> fBase;   // each start less the moves it is read with
    std::vector<int64> fMoves;  // Fenwick tree over groups, from 1
    int64 fReach = 0;           // no start is further from 0
    bool fDirect = false;
};

// The shared frame of the group steps: the groups, the groups drawn to change (in order) and
// their starts.
struct GroupStep {
    TArray<NoteGroup> groups;
    TArray<int32> picked;
    rnd_context state;
    std::unique_ptr<GroupStarts> starts;
};

void BeginGroupStep(PhraseNoteList& list, float share, const rnd_context& seed, bool skipFirstGroup,
                    GroupStep& step)
{
    TArray<int32> rests;
    list.BuildNoteGroups(step.groups, rests, true);
    step.state = seed;
    TArray<int32> eligible;
    for (int32 i = 0; i < step.groups.Count(); i++) {
        if (!step.groups[i].locked && !(skipFirstGroup && i == 0))
            eligible.Add(i);
    }
    const int32 n = Truncate(double(float(eligible.Count()) * share));
    DrawRandom(eligible, n, step.picked, &step.state);
    step.starts = std::make_unique<GroupStarts>(step.groups);
}

// The end of a group step: the groups written back into the list.
void EndGroupStep(GroupStep& step, PhraseNoteList& list)
{
    step.starts->Flush();
    ApplyNoteGroups(step.groups, list);
}

// Moving a group's start from `from` to `to` adjusts the group before it.
void AdjustPreviousGroup(GroupStep& step, int32 index, int64 from, int64 to, bool keepPreNoteRest)
{
    if (index == 0)
        return;
    NoteGroup& previous = step.groups[index - 1];
    const int32 previousStart = step.starts->Start(index - 1);
    if (keepPreNoteRest) {
        previous.latestEnd = ClampTick(previous.latestEnd + (to - from));
        previous.span = ClampTick(previous.span + (to - from));
    } else if (to < int64(previousStart) + previous.span) {
        previous.span = ClampTick(to - previousStart);
        if (previous.span < previous.SoundingLength())
            previous.latestEnd = ClampTick(int64(previous.buildStart) + previous.span);
    }
}

// Gives group `index` a rest of `rest` ticks: by moving the groups after it, or by
// lengthening or shortening its own notes (never below the shortest sounding length).
void SetRestAfter(GroupStep& step, int32 index, int64 rest, bool moveFollowing)
{
    NoteGroup& group = step.groups[index];
    if (moveFollowing) {
        const int64 change = rest - (int64(group.span) - group.SoundingLength());
        group.span = ClampTick(group.span + change);
        step.starts->MoveAfter(index, change);
    } else {
        const int64 sounding = int64(group.span) - rest;
        group.latestEnd = ClampTick(int64(group.buildStart) +
                                    (sounding < kShortestSounding ? kShortestSounding : sounding));
    }
}

// The split points of a group on `grid`: the grid points strictly inside its sounding range,
// appended to `out` until it holds `limit` of them.
void CollectSplitPoints(const NoteGroup& group, int32 grid, int32 limit, TArray<int32>& out)
{
    if (grid <= 0)
        return;
    const int32 from = group.start;
    const int32 to = ClampTick(int64(group.latestEnd) + group.start - group.buildStart);
    int32 point = SnapToGridCeil(from, grid);
    if (point == from)
        point = SnapToGrid(ClampTick(int64(point) + grid), grid);
    int32 last = SnapToGridFloor(to, grid);
    if (last == to)
        last = SnapToGrid(ClampTick(int64(last) - grid), grid);
    while (point <= last && out.Count() < limit) {
        if (point > from && point < to)
            out.Add(point);
        const int32 next = SnapToGrid(ClampTick(int64(point) + grid), grid);
        if (next <= point)
            break;
        point = next;
    }
}

// Flags over slots 0 .. n - 1 with their running counts (a Fenwick tree): how many are set
// before a slot, and which slot is the k-th set one, each in O(log n).
class SlotFlags {
public:
    explicit SlotFlags(int32 count) : fSet(size_t(count), 0), fTree(size_t(count) + 1, 0)
    {
        while (fTop * 2 <= count)
            fTop *= 2;
    }
    bool IsSet(int32 slot) const { return fSet[size_t(slot)] != 0; }
    void Set(int32 slot, bool on)
    {
        if (IsSet(slot) == on)
            return;
        fSet[size_t(slot)] = on ? 1 : 0;
        fTotal += on ? 1 : -1;
        for (size_t i = size_t(slot) + 1; i < fTree.size(); i += i & (~i + 1))
            fTree[i] += on ? 1 : -1;
    }
    int32 Total() const { return fTotal; }
    int32 Before(int32 slot) const
    {
        int32 sum = 0;
        for (size_t i = size_t(slot); i > 0; i -= i & (~i + 1))
            sum += fTree[i];
        return sum;
    }
    // The slot of the k-th (from 0) set flag; k must be below Total().
    int32 Select(int32 k) const
    {
        size_t at = 0;
        for (size_t step = size_t(fTop); step > 0; step /= 2) {
            if (at + step < fTree.size() && fTree[at + step] <= k) {
                at += step;
                k -= fTree[at];
            }
        }
        return int32(at);
    }

private:
    std::vector<uint8> fSet;
    std::vector<int32> fTree;
    int32 fTotal = 0;
    int32 fTop = 1;
};

// Values over slots 0 .. n - 1 (absent ones INT64_MAX) with the smallest one, how many hold
// it and which slot is the k-th of those, each in O(log n).
class SmallestValues {
public:
    explicit SmallestValues(const std::vector<int64>& values) : fSize(1)
    {
        while (fSize < int32(values.size()))
            fSize *= 2;
        fMin.assign(size_t(2 * fSize), INT64_MAX);
        fCount.assign(size_t(2 * fSize), 0);
        for (int32 i = 0; i < fSize; i++)
            fCount[size_t(fSize + i)] = 1;
        std::copy(values.begin(), values.end(), fMin.begin() + fSize);
        for (int32 node = fSize - 1; node >= 1; node--)
            Pull(size_t(node));
    }
    void Set(int32 slot, int64 value)
    {
        size_t node = size_t(fSize + slot);
        fMin[node] = value;
        for (node /= 2; node >= 1; node /= 2)
            Pull(node);
    }
    int64 Smallest() const { return fMin[1]; }
    // Slots holding the smallest value, or 0 while every slot is absent.
    int32 CountSmallest() const { return fMin[1] == INT64_MAX ? 0 : fCount[1]; }
    int32 SelectSmallest(int32 k) const
    {
        size_t node = 1;
        while (node < size_t(fSize)) {
            const size_t left = 2 * node;
            if (fMin[left] == fMin[node] && k < fCount[left]) {
                node = left;
            } else {
                if (fMin[left] == fMin[node])
                    k -= fCount[left];
                node = left + 1;
            }
        }
        return int32(node - size_t(fSize));
    }

private:
    void Pull(size_t node)
    {
        const size_t left = 2 * node;
        const int64 a = fMin[left];
        const int64 b = fMin[left + 1];
        fMin[node] = a < b ? a : b;
        fCount[node] =
            (a == fMin[node] ? fCount[left] : 0) + (b == fMin[node] ? fCount[left + 1] : 0);
    }

    int32 fSize;
    std::vector<int64> fMin;
    std::vector<int32> fCount;
};

} // namespace

void DrawRandom(TArray<int32>& source, int32 n, TArray<int32>& out, rnd_context* state)
{
    if (n <= 0)
        return;
    if (n >= source.Count()) {
        out = source;
        return;
    }
    for (int32 i = 0; i < n; i++) {
        const int32 index = RandomIndexFromDraw(source.Count(), RandomDraw(state));
        out.Add(source[index]);
        source.RemoveAt(index);
    }
}

void ApplyNoteGroups(TArray<NoteGroup>& groups, PhraseNoteList& list)
{
    PhraseNoteList rebuilt;
    rebuilt.Clear(list.length);
    int32 total = 0;
    for (const NoteGroup& group : groups)
        total += group.eventCopies.IsEmpty() ? group.members.Count() : group.eventCopies.Count();
    rebuilt.events.Grow(total);
    for (const NoteGroup& group : groups) {
        if (group.span <= 0 || group.latestEnd <= group.buildStart)
            continue;
        const int64 shift = int64(group.start) - group.buildStart;
        const int32 sounding = ClampTick(int64(group.latestEnd) - group.buildStart);
        auto addMoved = [&](const PhraseNoteEvent& event) {
            PhraseNoteEvent& copy = rebuilt.events[rebuilt.AddEvent(event)];
            copy.position = ClampTick(copy.position + shift);
            copy.length = sounding;
        };
        if (!group.eventCopies.IsEmpty()) {
            for (const PhraseNoteEvent& event : group.eventCopies)
                addMoved(event);
        } else {
            for (const int32 index : group.members) {
                if (index >= 0 && index < list.events.Count())
                    addMoved(list.events[index]);
            }
        }
    }
    rebuilt.SortEvents();
    rebuilt.TrimLengths();
    list.events = std::move(rebuilt.events);
}

int32 TimingTransform::Apply(PhraseNoteList& list) const
{
    OffsetNotes(list);
    OffsetNotesByDurations(list);
    AdjustLengths(list);
    AdjustRests(list);
    SetRests(list);
    BreakNotes(list);
    JoinNotes(list);
    ApplyAccents(list);
    int32 count = 0;
    if (swingAmount != 1.0f) {
        ApplySwing(list);
        count = list.FixOverlaps();
    }
    if (humanizeTiming != 0.0f || humanizeLength != 0.0f || humanizeVelocity != 0.0f) {
        rnd_context state = humanizeSeed;
        list.Humanize(humanizeTiming * 100.0f, humanizeLength * 100.0f, humanizeVelocity * 100.0f,
                      0, &state);
        count = list.FixOverlaps();
    }
    return count;
}

void TimingTransform::OffsetNotes(PhraseNoteList& list) const
{
    if (!HasShare(offsetAmount))
        return;
    GroupStep step;
    BeginGroupStep(list, offsetAmount, offsetSeed, applyToFirstNote == 0, step);
    TArray<NoteGroup>& groups = step.groups;
    for (const int32 k : step.picked) {
        NoteGroup& group = groups[k];
        if (group.latestEnd == group.buildStart)
            continue;
        const int64 from = step.starts->Start(k);
        int64 move = offsetMax == 0 ? 0 : DrawUpTo(offsetMax, &step.state);
        if (offsetDirection == 0)
            move = -move;
        else if (offsetDirection == 2 && RandomDraw(&step.state) > 0.5f)
            move = -move;
        int64 to = from + move < 0 ? 0 : from + move;
        if (offsetSnap != 0) {
            to = SnapToGrid(ClampTick(to), offsetSnap);
            if (to == from && offsetMax != 0)
                to = move <= 0 ? from - offsetSnap : from + offsetSnap;
            if (to < 0)
                to = 0; // a step before the list's start stays at its start
        }
        AdjustPreviousGroup(step, k, from, to, keepPreNoteRest != 0);
        step.starts->SetStart(k, ClampTick(to));
        if (mode == 1) {
            step.starts->MoveAfter(k, to - from);
        } else if (mode == 2) {
            group.span = ClampTick(group.span + (from - to));
        } else if (to < from) {
            group.span = ClampTick(group.span + (from - to));
        } else if (k + 1 < groups.Count() &&
                   to + group.SoundingLength() > int64(step.starts->Start(k + 1))) {
            const int64 overlap = to + group.SoundingLength() - step.starts->Start(k + 1);
            group.span = group.SoundingLength();
            step.starts->MoveAfter(k, overlap);
        } else {
            group.span = ClampTick(group.span - (to - from));
        }
    }
    EndGroupStep(step, list);
}

void TimingTransform::OffsetNotesByDurations(PhraseNoteList& list) const
{
    if (!HasShare(durationOffsetAmount))
        return;
    TArray<int32> candidates;
    for (int32 bit = 0; bit < 32; bit++) {
        AddMaskedOffsets(candidates, leftOffsets, bit, true);
        AddMaskedOffsets(candidates, rightOffsets, bit, false);
    }
    if (candidates.IsEmpty())
        candidates.Add(kFallbackOffset);
    GroupStep step;
    BeginGroupStep(list, durationOffsetAmount, durationOffsetSeed, applyToFirstNote == 0, step);
    TArray<NoteGroup>& groups = step.groups;
    for (const int32 k : step.picked) {
        NoteGroup& group = groups[k];
        if (group.latestEnd == group.buildStart)
            continue;
        const int64 from = step.starts->Start(k);
        const int64 offset = candidates.RandomItem(&step.state);
        const int64 to = from + offset < 0 ? 0 : from + offset;
        AdjustPreviousGroup(step, k, from, to, keepPreNoteRest != 0);
        step.starts->SetStart(k, ClampTick(to));
        if (mode == 0) {
            const int32 oldSpan = group.span;
            group.span = ClampTick(from + oldSpan - to);
            if (group.span < oldSpan && group.span < group.SoundingLength())
                group.latestEnd = ClampTick(int64(group.buildStart) + group.span);
        } else if (mode == 1) {
            step.starts->MoveAfter(k, to - from);
        } else if (mode == 2) {
            group.span = ClampTick(group.span + (from - to));
        }
    }
    EndGroupStep(step, list);
}

void TimingTransform::AdjustLengths(PhraseNoteList& list) const
{
    if (!HasShare(lengthAmount))
        return;
    GroupStep step;
    BeginGroupStep(list, lengthAmount, lengthSeed, false, step);
    TArray<NoteGroup>& groups = step.groups;
    for (const int32 k : step.picked) {
        NoteGroup& group = groups[k];
        if (group.latestEnd == group.buildStart)
            continue;
        if (lengthMode == 1) {
            group.latestEnd = k + 1 < groups.Count() ? step.starts->Start(k + 1) : list.length;
            continue;
        }
        const int64 end = group.latestEnd;
        const int64 begin = group.buildStart;
        int64 change = 0;
        if (lengthMode == 0)
            change = int64(lengthOffset) + begin - end;
        else if (lengthMode == 2)
            change = lengthOffset;
        else if (lengthMode == 3)
            change = lengthOffset != 0 ? DrawUpTo(lengthOffset, &step.state) : 0;
        int64 newEnd = end + change;
        if (lengthSnap != 0) {
            newEnd = SnapToGrid(ClampTick(newEnd), lengthSnap);
            if (newEnd == end && lengthOffset != 0)
                newEnd = change <= 0 ? end - lengthSnap : end + lengthSnap;
            if (newEnd - begin < lengthSnap)
                newEnd = begin + lengthSnap;
        } else if (newEnd - begin < kShortestSounding) {
            newEnd = begin + kShortestSounding;
        }
        group.latestEnd = ClampTick(newEnd);
        change = int64(group.latestEnd) - end;
        if (keepRests != 0) {
            group.span = ClampTick(group.span + change);
            step.starts->MoveAfter(k, change);
        }
    }
    EndGroupStep(step, list);
}

void TimingTransform::AdjustRests(PhraseNoteList& list) const
{
    if (!HasShare(restAmount))
        return;
    GroupStep step;
    BeginGroupStep(list, restAmount, restSeed, false, step);
    TArray<NoteGroup>& groups = step.groups;
    for (const int32 k : step.picked) {
        NoteGroup& group = groups[k];
        const int64 rest = int64(group.span) - group.SoundingLength();
        int64 newRest = rest;
        if (restMode == 0) {
            newRest = restOffset;
        } else if (restMode == 1) {
            newRest = rest + restOffset < 0 ? 0 : rest + restOffset;
        } else if (restMode == 2) {
            const int64 change = restOffset != 0 ? DrawUpTo(restOffset, &step.state) : 0;
            newRest = rest + change < 0 ? 0 : rest + change;
        }
        if (restSnap != 0) {
            newRest = SnapToGrid(ClampTick(newRest), restSnap);
            if (newRest == rest && restOffset != 0)
                newRest -= restSnap;
        }
        SetRestAfter(step, k, newRest, adjustFollowingNotes != 0);
    }
    EndGroupStep(step, list);
}

void TimingTransform::SetRests(PhraseNoteList& list) const
{
    if (!HasShare(setRestAmount))
        return;
    TArray<int32> candidates;
    for (int32 bit = 0; bit < 32; bit++)
        AddMaskedOffsets(candidates, possibleRests, bit, false);
    if (candidates.IsEmpty())
        candidates.Add(kFallbackOffset);
    GroupStep step;
    BeginGroupStep(list, setRestAmount, setRestSeed, false, step);
    for (const int32 k : step.picked) {
        SetRestAfter(step, k, candidates.RandomItem(&step.state), adjustFollowingNotes != 0);
    }
    EndGroupStep(step, list);
}

// Each round of the break step takes one split point at random among the points of the groups
// on offer (every breakable group, or with breakMode 0 only those of the longest sounding
// length) and splits its group there. Groups only ever split at their own points, so the
// order of every group start and point there can ever be is known at the start: each has a
// slot, a group lives at its start's slot, and the points not yet taken that follow a group
// are its points. Counts over the slots then find the chosen point and its group without a
// pass over all groups per round.
void TimingTransform::BreakNotes(PhraseNoteList& list) const
{
    if (!HasShare(breakAmount))
        return;
    TArray<NoteGroup> groups;
    TArray<int32> rests;
    list.BuildNoteGroups(groups, rests, true);
    rnd_context state = breakSeed;
    auto breakable = [](const NoteGroup& group) { return !group.locked && group.kind == 0; };

    // The slots: every group followed by its split points (splitting a group at one of its
    // points leaves the points before it to the first part and those after it to the second,
    // so nothing is collected twice).
    std::vector<NoteGroup> store;
    std::vector<int32> slotGroup; // index into store for a group's slot, -1 for a point
    std::vector<int32> slotTick;  // the point's tick
    store.reserve(size_t(groups.Count()));
    TArray<int32> points;
    for (NoteGroup& group : groups) {
        const int32 before = points.Count();
        if (breakable(group))
            CollectSplitPoints(group, breakDivision, kMaxSplitPoints, points);
        slotGroup.push_back(int32(store.size()));
        slotTick.push_back(0);
        for (int32 k = before; k < points.Count(); k++) {
            slotGroup.push_back(-1);
            slotTick.push_back(points[k]);
        }
        store.push_back(std::move(group));
    }
    const int32 pointCount = points.Count();
    const int32 slots = int32(slotGroup.size());
    SlotFlags alive(slots);
    for (int32 slot = 0; slot < slots; slot++)
        alive.Set(slot, slotGroup[size_t(slot)] >= 0);
    // Sounding length -> how many groups have it, and their slots (with slots of groups that
    // have since changed length, which are skipped).
    std::map<int32, int32> lengths;
    std::map<int32, std::vector<int32>> slotsOfLength;
    for (int32 slot = 0; slot < slots; slot++) {
        if (slotGroup[size_t(slot)] < 0)
            continue;
        const int32 length = store[size_t(slotGroup[size_t(slot)])].SoundingLength();
        lengths[length]++;
        slotsOfLength[length].push_back(slot);
    }
    auto addLength = [&](int32 slot) {
        const int32 length = store[size_t(slotGroup[size_t(slot)])].SoundingLength();
        lengths[length]++;
        slotsOfLength[length].push_back(slot);
    };
    auto dropLength = [&lengths](int32 length) {
        auto found = lengths.find(length);
        if (--found->second == 0)
            lengths.erase(found);
    };

    SlotFlags offered(slots); // the points of the groups on offer
    int32 longest = INT32_MIN;
    auto onOffer = [&](const NoteGroup& group) {
        return breakable(group) && (breakMode != 0 || group.SoundingLength() >= longest);
    };
    // The points from `from` up to the next group's slot get `on`.
    auto offerPoints = [&](int32 from, bool on) {
        for (int32 slot = from; slot < slots && slotGroup[size_t(slot)] < 0; slot++)
            offered.Set(slot, on);
    };
    if (breakMode != 0) {
        for (int32 slot = 0; slot < slots; slot++) {
            if (slotGroup[size_t(slot)] >= 0)
                offerPoints(slot + 1, onOffer(store[size_t(slotGroup[size_t(slot)])]));
        }
    }

    const int32 n = Truncate(double(float(pointCount) * breakAmount));
    for (int32 round = 0; round < n; round++) {
        // With breakMode 0 only the longest groups are on offer. A split leaves both parts
        // shorter than the longest, so when the longest length changes no group is on offer
        // any more, and the groups of the new longest length are the ones to offer.
        if (breakMode == 0 && lengths.rbegin()->first != longest) {
            longest = lengths.rbegin()->first;
            for (const int32 slot : slotsOfLength[longest]) {
                const NoteGroup& group = store[size_t(slotGroup[size_t(slot)])];
                if (group.SoundingLength() == longest)
                    offerPoints(slot + 1, onOffer(group));
            }
        }
        const int32 candidates = offered.Total();
        if (candidates == 0)
            break;
        const int32 chosen = RandomIndexFromDraw(candidates, RandomDraw(&state));
        const int32 point = offered.Select(chosen);
        const int32 owner = alive.Select(alive.Before(point) - 1);
        NoteGroup second;
        NoteGroup& first = store[size_t(slotGroup[size_t(owner)])];
        dropLength(first.SoundingLength());
        first.SplitAt(second, slotTick[size_t(point)], list);
        offered.Set(point, false);
        alive.Set(point, true);
        slotGroup[size_t(point)] = int32(store.size());
        store.push_back(std::move(second));
        addLength(owner);
        addLength(point);
        offerPoints(owner + 1, onOffer(store[size_t(slotGroup[size_t(owner)])]));
        offerPoints(point + 1, onOffer(store.back()));
    }
    TArray<NoteGroup> result;
    result.Grow(alive.Total());
    for (int32 slot = 0; slot < slots; slot++) {
        if (slotGroup[size_t(slot)] >= 0)
            result.Add(std::move(store[size_t(slotGroup[size_t(slot)])]));
    }
    ApplyNoteGroups(result, list);
}

// Each round of the join step merges one pair of neighbouring groups, chosen at random among
// the pairs of two unlocked groups (with joinMode 0 only those of the shortest joint span).
// Groups keep their first index and leave a chain of neighbours as they go; each pair stands
// at its later group's index in two trees of smallest values, which answer the shortest span
// and the chosen pair without a pass over all pairs per round.
void TimingTransform::JoinNotes(PhraseNoteList& list) const
{
    if (!HasShare(joinAmount))
        return;
    TArray<NoteGroup> groups;
    TArray<int32> rests;
    list.BuildNoteGroups(groups, rests, true);
    rnd_context state = joinSeed;

    int32 pairCount = 0;
    for (int32 i = 1; i < groups.Count(); i++) {
        if (!groups[i - 1].locked)
            pairCount++;
    }
    const int32 n = Truncate(double(float(pairCount) * joinAmount));
    if (n <= 0)
        return;
    const int32 count = groups.Count();
    std::vector<int32> previous(static_cast<size_t>(count));
    std::vector<int32> next(static_cast<size_t>(count));
    std::vector<uint8> present(static_cast<size_t>(count), 1);
    for (int32 i = 0; i < count; i++) {
        previous[size_t(i)] = i - 1;
        next[size_t(i)] = i + 1 < count ? i + 1 : -1;
    }
    // The joint span of the pair ending at i among the pairs whose earlier group is unlocked
    // (the shortest is taken over these) and among those of two unlocked groups (the pairs on
    // offer: by span with joinMode 0, all alike otherwise).
    auto pairValues = [&](int32 i, int64& span, int64& offered) {
        const int32 p = previous[size_t(i)];
        span = INT64_MAX;
        offered = INT64_MAX;
        if (p >= 0 && !groups[p].locked) {
            span = int64(groups[p].span) + groups[i].span;
            if (!groups[i].locked)
                offered = joinMode == 0 ? span : 0;
        }
    };
    std::vector<int64> initialSpans(static_cast<size_t>(count));
    std::vector<int64> initialOffer(static_cast<size_t>(count));
    for (int32 i = 0; i < count; i++)
        pairValues(i, initialSpans[size_t(i)], initialOffer[size_t(i)]);
    SmallestValues spans(initialSpans);
    SmallestValues offer(initialOffer);
    auto setPair = [&](int32 i) {
        if (i < 0)
            return;
        int64 span = 0;
        int64 offered = 0;
        pairValues(i, span, offered);
        spans.Set(i, span);
        offer.Set(i, offered);
    };
    auto remove = [&](int32 i) {
        const int32 p = previous[size_t(i)];
        const int32 q = next[size_t(i)];
        if (p >= 0)
            next[size_t(p)] = q;
        if (q >= 0)
            previous[size_t(q)] = p;
        present[size_t(i)] = 0;
        spans.Set(i, INT64_MAX);
        offer.Set(i, INT64_MAX);
    };

    int32 left = count;
    for (int32 round = 0; round < n && left >= 2; round++) {
        // Neither group of a pair may be locked: a locked group is never joined.
        int32 candidates = offer.CountSmallest();
        if (joinMode == 0 && offer.Smallest() != spans.Smallest())
            candidates = 0; // the shortest pair has a locked later group: nothing is on offer
        if (candidates == 0)
            break;
        const int32 i = offer.SelectSmallest(RandomIndexFromDraw(candidates, RandomDraw(&state)));
        const int32 p = previous[size_t(i)];
        NoteGroup& earlier = groups[p];
        NoteGroup& later = groups[i];
        if (RandomDraw(&state) > 0.5f) {
            later.start = earlier.start;
            later.span = ClampTick(int64(later.span) + earlier.span);
            later.latestEnd = ClampTick(int64(later.latestEnd) + earlier.span);
            remove(p);
            setPair(i);
            setPair(next[size_t(i)]);
        } else {
            const int64 oldSpan = earlier.span;
            earlier.span = ClampTick(oldSpan + later.span);
            earlier.latestEnd =
                ClampTick(int64(earlier.buildStart) + oldSpan + later.SoundingLength());
            remove(i);
            setPair(p);
            setPair(next[size_t(p)]);
        }
        left--;
    }
    TArray<NoteGroup> kept;
    kept.Grow(left);
    for (int32 i = 0; i < count; i++) {
        if (present[size_t(i)] != 0)
            kept.Add(std::move(groups[i]));
    }
    ApplyNoteGroups(kept, list);
}

void TimingTransform::ApplyAccents(PhraseNoteList& list) const
{
    if (accentQuarter == 0.0f && accentEighth == 0.0f && accentSixteenth == 0.0f)
        return;
    const float multipliers[4] = {accentQuarter, accentEighth, accentSixteenth, accentOther};
    for (PhraseNoteEvent& event : list.events) {
        if (event.IsFree())
            continue;
        const int32 b = int32(uint32(event.position) & 0xFF);
        int32 kind;
        if (b < 9 || b > 247)
            kind = 0;
        else if (b >= 120 && b <= 135)
            kind = 1;
        else if (b % 64 >= 9 && b % 64 <= 55)
            kind = 3;
        else
            kind = 2;
        int32 velocity = event.MidiVelocity();
        if (multipliers[kind] != 1.0f)
            velocity = Truncate(double(float(velocity) * multipliers[kind]));
        event.velocityFactor = 1.0f;
        event.velocity = ClampMidiDataByte(velocity);
    }
}

void TimingTransform::ApplySwing(PhraseNoteList& list) const
{
    float amount = swingAmount;
    if (amount == 1.0f || amount != amount)
        return;
    if (amount < kSmallestSwing)
        amount = kSmallestSwing;
    if (amount > kLargestSwing)
        amount = kLargestSwing;
    const double period = double(2.0f * float(swingDivision) / 256.0f);
    if (!(period > 0.0))
        return;
    const bool late = amount > 1.0f;
    const double exponent = late ? std::log((2.0 - double(amount)) / 2.0) * -1.4426950408889634
                                 : std::log(double(amount) / 2.0) * -1.4426950408889634;
    for (PhraseNoteEvent& event : list.events) {
        if (event.IsFree())
            continue;
        const double gridStart = double(int64(event.position) - event.timingOffset);
        if (gridStart < 0.0)
            continue; // before the list: no phase to swing from
        const double phase = std::fmod(gridStart / 256.0, period);
        const double x = phase / period;
        const double w = late ? 1.0 - std::pow(1.0 - x, exponent) : std::pow(x, exponent);
        event.position = ClampTick(int64(event.position) + Truncate(256.0 * (period * w - phase)));
    }
}

// The "yhr!" chunk. Little-endian; a seed is its two words s0, s1.
//   uint32  tag 0x21726879 (bytes "yhr!")
//   int32   version, 0
//   uint8   mode, keepPreNoteRest, applyToFirstNote, reserved1
//   float   offsetAmount;  seed offsetSeed;  int32 offsetMax;  uint8 offsetDirection
//   int32   offsetSnap;  float durationOffsetAmount;  seed durationOffsetSeed
//   int32   leftOffsets, rightOffsets;  uint8 keepRests, reserved2
//   float   lengthAmount;  seed lengthSeed;  int32 lengthOffset, lengthSnap
//   uint8   lengthMode, adjustFollowingNotes, reserved3
//   float   restAmount;  seed restSeed;  int32 restOffset, restSnap;  uint8 restMode
//   float   setRestAmount;  seed setRestSeed;  int32 possibleRests;  float breakAmount
//   seed    breakSeed;  int32 breakDivision;  uint8 breakMode
//   float   joinAmount;  seed joinSeed;  uint8 joinMode
//   float   swingAmount;  int32 swingDivision;  float accentQuarter, accentEighth,
//           accentSixteenth
//   float   humanizeTiming, humanizeLength, humanizeVelocity;  seed humanizeSeed
//   int16   0
// 251 bytes (kChunkSize). accentOther is not stored. A chunk is read only whole: one cut
// anywhere is damage, since its missing settings would read as 0 and its seeds as two zero
// words, the one state from which xoroshiro128+ never leaves 0.
namespace {

template <typename Visit> void VisitChunkFields(TimingTransform& t, Visit&& visit)
{
    visit(t.mode), visit(t.keepPreNoteRest), visit(t.applyToFirstNote), visit(t.reserved1);
    visit(t.offsetAmount), visit(t.offsetSeed), visit(t.offsetMax), visit(t.offsetDirection);
    visit(t.offsetSnap), visit(t.durationOffsetAmount), visit(t.durationOffsetSeed);
    visit(t.leftOffsets), visit(t.rightOffsets), visit(t.keepRests), visit(t.reserved2);
    visit(t.lengthAmount), visit(t.lengthSeed), visit(t.lengthOffset), visit(t.lengthSnap);
    visit(t.lengthMode), visit(t.adjustFollowingNotes), visit(t.reserved3);
    visit(t.restAmount), visit(t.restSeed), visit(t.restOffset), visit(t.restSnap);
    visit(t.restMode);
    visit(t.setRestAmount), visit(t.setRestSeed), visit(t.possibleRests), visit(t.breakAmount);
    visit(t.breakSeed), visit(t.breakDivision), visit(t.breakMode);
    visit(t.joinAmount), visit(t.joinSeed), visit(t.joinMode);
    visit(t.swingAmount), visit(t.swingDivision), visit(t.accentQuarter);
    visit(t.accentEighth), visit(t.accentSixteenth);
    visit(t.humanizeTiming), visit(t.humanizeLength), visit(t.humanizeVelocity);
    visit(t.humanizeSeed);
}

struct FieldWriter {
    PBuffer& buffer;
    void operator()(uint8 value) const { buffer.AddUInt8(value); }
    void operator()(int32 value) const { buffer.AddInt32(value); }
    void operator()(float value) const { buffer.AddFloat(value); }
    void operator()(const rnd_context& seed) const
    {
        buffer.AddUInt64(seed.s0);
        buffer.AddUInt64(seed.s1);
    }
};

struct FieldReader {
    PBuffer& buffer;
    void operator()(uint8& value) const { value = buffer.ReadUInt8(); }
    void operator()(int32& value) const { value = buffer.ReadInt32(); }
    void operator()(float& value) const { value = buffer.ReadFloat(); }
    void operator()(rnd_context& seed) const
    {
        seed.s0 = buffer.ReadUInt64();
        seed.s1 = buffer.ReadUInt64();
        seed = NonZeroRandomContext(seed);
    }
};

} // namespace

void TimingTransform::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt32(kChunkVersion);
    TimingTransform copy = *this;
    VisitChunkFields(copy, FieldWriter{buffer});
    buffer.AddInt16(0);
}

int32 TimingTransform::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    if (buffer.BytesLeft() < kChunkSize || buffer.ReadUInt32() != kChunkTag ||
        buffer.ReadInt32() != kChunkVersion) {
        buffer.SetPosition(start);
        return kFailed;
    }
    TimingTransform parsed;
    VisitChunkFields(parsed, FieldReader{buffer});
    parsed.accentOther = accentOther;
    buffer.ReadInt16();
    *this = parsed;
    return kOK;
}
