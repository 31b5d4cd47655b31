// The timing transform: the group steps, accents, swing and humanize, and the "yhr!" chunk.
//
// The group steps share one frame (GroupStep): group the list with every span reaching the
// next group's start, draw the groups to change from a copy of the step's seed, change them
// one after the other, and write every group back with ApplyNoteGroups. The order of the
// draws is part of the contract (stored phrases replay them), so each draw below happens
// exactly where the settings call for it and nowhere else. Group arithmetic is done in 64
// bits and clamped, and every float-to-int conversion goes through one truncation that
// maps NaN and overflow to a bound: the record comes from stored chunks and may hold any
// values at all.
#include "phrase/TimingTransform.h"

#include <cmath>
#include <utility>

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

// The shared frame of the group steps: the groups and the groups drawn to change, in order.
struct GroupStep {
    TArray<NoteGroup> groups;
    TArray<int32> picked;
    rnd_context state;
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
}

// Moving a group's start from `from` to `to` adjusts the group before it.
void AdjustPreviousGroup(TArray<NoteGroup>& groups, int32 index, int64 from, int64 to,
                         bool keepPreNoteRest)
{
    if (index == 0)
        return;
    NoteGroup& previous = groups[index - 1];
    if (keepPreNoteRest) {
        previous.latestEnd = ClampTick(previous.latestEnd + (to - from));
        previous.span = ClampTick(previous.span + (to - from));
    } else if (to < int64(previous.start) + previous.span) {
        previous.span = ClampTick(to - previous.start);
        if (previous.span < previous.SoundingLength())
            previous.latestEnd = ClampTick(int64(previous.buildStart) + previous.span);
    }
}

// Gives group `index` a rest of `rest` ticks: by moving the groups after it, or by
// lengthening or shortening its own notes (never below the shortest sounding length).
void SetRestAfter(TArray<NoteGroup>& groups, int32 index, int64 rest, bool moveFollowing)
{
    NoteGroup& group = groups[index];
    if (moveFollowing) {
        const int64 change = rest - (int64(group.span) - group.SoundingLength());
        group.span = ClampTick(group.span + change);
        ShiftGroupsAfter(groups, index, change);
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
        const int64 from = group.start;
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
        AdjustPreviousGroup(groups, k, from, to, keepPreNoteRest != 0);
        group.start = ClampTick(to);
        if (mode == 1) {
            ShiftGroupsAfter(groups, k, to - from);
        } else if (mode == 2) {
            group.span = ClampTick(group.span + (from - to));
        } else if (to < from) {
            group.span = ClampTick(group.span + (from - to));
        } else if (k + 1 < groups.Count() &&
                   to + group.SoundingLength() > int64(groups[k + 1].start)) {
            const int64 overlap = to + group.SoundingLength() - groups[k + 1].start;
            group.span = group.SoundingLength();
            ShiftGroupsAfter(groups, k, overlap);
        } else {
            group.span = ClampTick(group.span - (to - from));
        }
    }
    ApplyNoteGroups(groups, list);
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
        const int64 from = group.start;
        const int64 offset = candidates.RandomItem(&step.state);
        const int64 to = from + offset < 0 ? 0 : from + offset;
        AdjustPreviousGroup(groups, k, from, to, keepPreNoteRest != 0);
        group.start = ClampTick(to);
        if (mode == 0) {
            const int32 oldSpan = group.span;
            group.span = ClampTick(from + oldSpan - to);
            if (group.span < oldSpan && group.span < group.SoundingLength())
                group.latestEnd = ClampTick(int64(group.buildStart) + group.span);
        } else if (mode == 1) {
            ShiftGroupsAfter(groups, k, to - from);
        } else if (mode == 2) {
            group.span = ClampTick(group.span + (from - to));
        }
    }
    ApplyNoteGroups(groups, list);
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
            group.latestEnd = k + 1 < groups.Count() ? groups[k + 1].start : list.length;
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
            ShiftGroupsAfter(groups, k, change);
        }
    }
    ApplyNoteGroups(groups, list);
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
        SetRestAfter(groups, k, newRest, adjustFollowingNotes != 0);
    }
    ApplyNoteGroups(groups, list);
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
    TArray<NoteGroup>& groups = step.groups;
    for (const int32 k : step.picked) {
        SetRestAfter(groups, k, candidates.RandomItem(&step.state), adjustFollowingNotes != 0);
    }
    ApplyNoteGroups(groups, list);
}

void TimingTransform::BreakNotes(PhraseNoteList& list) const
{
    if (!HasShare(breakAmount))
        return;
    TArray<NoteGroup> groups;
    TArray<int32> rests;
    list.BuildNoteGroups(groups, rests, true);
    rnd_context state = breakSeed;
    auto breakable = [](const NoteGroup& group) { return !group.locked && group.kind == 0; };

    // The split points of every group, kept beside the groups: splitting a group at one of
    // its points leaves the points before it to the first part and those after it to the
    // second, so nothing is collected twice.
    TArray<TArray<int32>> points;
    int32 pointCount = 0;
    for (const NoteGroup& group : groups) {
        TArray<int32> own;
        if (breakable(group))
            CollectSplitPoints(group, breakDivision, kMaxSplitPoints - pointCount, own);
        pointCount += own.Count();
        points.Add(std::move(own));
    }
    const int32 n = Truncate(double(float(pointCount) * breakAmount));
    for (int32 round = 0; round < n; round++) {
        int32 longest = INT32_MIN;
        if (breakMode == 0) {
            for (const NoteGroup& group : groups) {
                if (group.SoundingLength() > longest)
                    longest = group.SoundingLength();
            }
        }
        auto offered = [&](int32 g) {
            return breakable(groups[g]) &&
                   (breakMode != 0 || groups[g].SoundingLength() >= longest);
        };
        int32 candidates = 0;
        for (int32 g = 0; g < groups.Count(); g++) {
            if (offered(g))
                candidates += points[g].Count();
        }
        if (candidates == 0)
            break;
        int32 chosen = RandomIndexFromDraw(candidates, RandomDraw(&state));
        int32 g = 0;
        for (;; g++) {
            if (!offered(g))
                continue;
            if (chosen < points[g].Count())
                break;
            chosen -= points[g].Count();
        }
        const int32 tick = points[g][chosen];
        TArray<int32> later;
        for (int32 i = chosen + 1; i < points[g].Count(); i++)
            later.Add(points[g][i]);
        points[g].SetCount(chosen);
        NoteGroup second;
        groups[g].SplitAt(second, tick, list);
        groups.Add(std::move(second), g + 1);
        points.Add(std::move(later), g + 1);
    }
    ApplyNoteGroups(groups, list);
}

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
    TArray<int32> candidates;
    for (int32 round = 0; round < n && groups.Count() >= 2; round++) {
        int64 shortest = INT64_MAX;
        if (joinMode == 0) {
            for (int32 i = 1; i < groups.Count(); i++) {
                if (!groups[i - 1].locked) {
                    const int64 sum = int64(groups[i - 1].span) + groups[i].span;
                    if (sum < shortest)
                        shortest = sum;
                }
            }
        }
        // Neither group of a pair may be locked: a locked group is never joined.
        candidates.MakeEmpty();
        for (int32 i = 1; i < groups.Count(); i++) {
            if (groups[i - 1].locked || groups[i].locked)
                continue;
            if (joinMode == 0 && int64(groups[i - 1].span) + groups[i].span > shortest)
                continue;
            candidates.Add(i);
        }
        if (candidates.IsEmpty())
            break;
        const int32 i = candidates.RandomItem(&state);
        NoteGroup& earlier = groups[i - 1];
        NoteGroup& later = groups[i];
        if (RandomDraw(&state) > 0.5f) {
            later.start = earlier.start;
            later.span = ClampTick(int64(later.span) + earlier.span);
            later.latestEnd = ClampTick(int64(later.latestEnd) + earlier.span);
            groups.RemoveAt(i - 1);
        } else {
            const int64 oldSpan = earlier.span;
            earlier.span = ClampTick(oldSpan + later.span);
            earlier.latestEnd =
                ClampTick(int64(earlier.buildStart) + oldSpan + later.SoundingLength());
            groups.RemoveAt(i);
        }
    }
    ApplyNoteGroups(groups, list);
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
// 251 bytes. accentOther is not stored. Values cut off by the end of the buffer read as 0.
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
    if (buffer.BytesLeft() < 4 || buffer.ReadUInt32() != kChunkTag) {
        buffer.SetPosition(start);
        return kFailed;
    }
    if (buffer.BytesLeft() >= 4 && buffer.ReadInt32() != kChunkVersion) {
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
