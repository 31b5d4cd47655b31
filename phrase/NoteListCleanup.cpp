// The repairs and reshapings of a note list's timing that edits end with: trimming and fixing
// overlaps, merging doubled notes, the echo insertion that keeps notes of one pitch apart,
// quantizing and humanizing. All expect a list sorted by SortEvents and keep its order
// (quantize and humanize move starts and leave re-sorting to the caller). Free slots are
// ignored, as by every edit.
//
// The delicate parts: FixOverlaps walks an array that shrinks under it, and after removing
// the earlier event of a pair it steps back one event, so its indices are spelled out below.
// Humanize must repeat exactly for equal input: its fixed seeds and the single-precision
// products are part of its contract, and it never touches the process-wide random context,
// so it may run wherever its caller's list lives (a caller's own `state` is the caller's to
// keep to one thread). Ends and shifted positions are computed in 64 bits and clamped back,
// since lists loaded from outside may hold any int32 there.
#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "framework/Random.h"
#include "phrase/GridSnap.h"
#include "phrase/PhraseNoteList.h"

namespace {

// Quantize grids by index: straight notes, then the tuplet grids laid from a group start.
constexpr int32 kQuantizeGrids[] = {256, 128, 64, 32, 16, 384, 170, 85, 42,
                                    192, 153, 204, 146, 219};
constexpr int32 kQuantizeGridCount = int32(sizeof(kQuantizeGrids) / sizeof(kQuantizeGrids[0]));

// InsertWithoutSamePitchOverlap drops a note that starts this close after a sounding one.
constexpr int32 kMinimumEchoDistance = 32;

// Humanize with no state of the caller's: a fresh copy of these on every call.
constexpr rnd_context kHumanizeTimingSeed = {0x1969FEB6C001DA7Eull, 0x758305720785445Aull};
constexpr rnd_context kHumanizeLengthSeed = {0x1969FEB6C001DA7Eull, 0xF58B05B2078D445Aull};
constexpr rnd_context kHumanizeVelocitySeed = {0x1969FEB6C001DA7Eull, 0x5B2078D445AF58B0ull};

constexpr float kHumanizeTimingScale = 0.384f;    // timing 100 moves a note by at most 38
constexpr float kHumanizeVelocityScale = 1.27f;   // velocity 100 changes it by up to 63
constexpr int32 kHumanizeShortestLength = 8;

// The low bits of the flags that belong to a pitch form (the mode bits and marks).
constexpr uint32 kPitchFormFlagBits = 0x3FF;

int64 EndOf(const PhraseNoteEvent& event)
{
    return int64(event.position) + event.length;
}

int32 ClampToInt32(int64 value)
{
    return int32(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

// trunc(value) as an int32; out-of-range values saturate and NaN gives 0, where a plain cast
// would be undefined.
int32 TruncateToInt32(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483520.0f)            // the largest float below 2^31
        return INT32_MAX;
    if (value <= -2147483648.0f)
        return INT32_MIN;
    return int32(value);
}

bool HaveSamePitchForm(const PhraseNoteEvent& a, const PhraseNoteEvent& b)
{
    return a.noteIndex == b.noteIndex && a.scaleSteps == b.scaleSteps &&
           a.semitones == b.semitones && a.octave == b.octave &&
           (a.flags & kPitchFormFlagBits) == (b.flags & kPitchFormFlagBits);
}

// Cuts `event` where the first event from index `from` on that has its pitch starts inside it.
void CutAtSamePitchStart(const TArray<PhraseNoteEvent>& events, int32 from,
                         PhraseNoteEvent& event)
{
    const int64 end = EndOf(event);
    for (int32 i = from; i < events.Count(); i++) {
        const PhraseNoteEvent& other = events[i];
        if (other.IsFree())
            continue;
        if (other.position > event.position && other.position < end &&
            event.HasSamePitch(other)) {
            event.length = other.position - event.position;
            return;
        }
    }
}

// The start a quantize grid pulls `position` toward. Tuplet grids are laid from the start of
// the group of beats they divide, so that their uneven steps line up with the bar.
int64 QuantizeTarget(int32 position, int32 grid)
{
    const int32 step = kQuantizeGrids[grid];
    if (grid <= 4)
        return SnapToGrid(position, step);
    const int32 beat = position >> 8;          // rounded down, also below 0
    int64 base = 0;
    switch (grid) {
        case 5: case 9: case 10: base = int64(beat / 3) * 768; break;
        case 6: base = int64(beat / 2) * 512; break;
        case 11: case 12: base = int64(beat / 4) * 1024; break;
        case 13: base = int64(beat / 6) * 1536; break;
        default: base = position & ~int32(0xFF); break;    // 7 and 8: the beat
    }
    const int64 offset = position - base;
    const int64 steps = offset / step + ((offset % step) > step / 2 ? 1 : 0);
    return base + step * steps;
}

}  // namespace

void PhraseNoteList::TrimLengths()
{
    const int32 count = events.Count();
    for (int32 i = 0; i < count; i++) {
        PhraseNoteEvent& event = events[i];
        if (event.IsFree())
            continue;
        // An event that starts at or after the end keeps its length: cutting it to end at the
        // list's end would give it a length of zero or below, and it is not in the list's
        // time anyway.
        if (EndOf(event) > length && event.position < length)
            event.length = length - event.position;
        for (int32 j = i + 1; j < count; j++) {
            PhraseNoteEvent& other = events[j];
            if (other.IsFree())
                continue;
            if (other.position >= EndOf(event))
                break;
            if (other.pitch != event.pitch)
                continue;
            if (other.position == event.position) {
                // Of two equal notes at one place the longer goes (the first on a tie).
                if (other.length > event.length)
                    other.pitch = kNoPitch;
                else
                    event.pitch = kNoPitch;
            } else if (event.position < other.position) {
                event.length = other.position - event.position;
                break;
            }
        }
    }
    RemoveEventsIf([](const PhraseNoteEvent& event) {
        return (event.flags & kNoteWrapped) != 0 || !IsMidiPitch(event.pitch);
    });
}

int32 PhraseNoteList::FixOverlaps()
{
    int32 i = 0;
    while (i < events.Count()) {
        if (events[i].IsFree()) {
            i++;
            continue;
        }
        int32 j = i + 1;
        while (j < events.Count() && !events[i].IsFree()) {
            PhraseNoteEvent& first = events[i];
            PhraseNoteEvent& second = events[j];
            if (second.IsFree()) {
                j++;
                continue;
            }
            if (second.position > EndOf(first))
                break;
            if (second.position == first.position) {
                if (HaveSamePitchForm(first, second)) {
                    if (second.length > first.length) {
                        events.RemoveAt(j);    // the next event now sits at j
                        continue;
                    }
                    // The earlier one goes: step back to the event before it (or stay at 0)
                    // and go on with the event after j, which now sits at index j.
                    events.RemoveAt(i);
                    if (i > 0)
                        i--;
                    if (j <= i)
                        j = i + 1;
                    continue;
                }
            } else if (first.position < second.position) {
                const bool samePitch = first.pitch >= 1 && first.pitch <= 127 &&
                                       first.pitch == second.pitch;
                if ((HaveSamePitchForm(first, second) || samePitch) &&
                    second.position < EndOf(first))
                    first.length = second.position - first.position;
            }
            j++;
        }
        i++;
    }
    return events.Count();
}

// Only notes of one position and one pitch pair up, and two of them merge unless both are
// points; the merged note keeps the first one's slot and the longer length. Within such a
// group the pairwise scan (which starts again from the top whenever a point takes a length)
// always ends the same way: when any member has a length, the first member takes the longest
// length and the others go; a group of points stays as it is. So the groups are found by one
// sort of the indices, which keeps a list of thousands of notes linear in practice.
void PhraseNoteList::MergeDuplicateNotes()
{
    const int32 count = events.Count();
    std::vector<int32> order;
    order.reserve(size_t(count));
    for (int32 i = 0; i < count; i++) {
        if (!events[i].IsFree())
            order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [this](int32 a, int32 b) {
        const PhraseNoteEvent& x = events[a];
        const PhraseNoteEvent& y = events[b];
        if (x.position != y.position)
            return x.position < y.position;
        if (x.pitch != y.pitch)
            return x.pitch < y.pitch;
        return a < b;
    });
    for (size_t from = 0; from < order.size();) {
        const PhraseNoteEvent& head = events[order[from]];
        size_t to = from + 1;
        bool sounds = head.length > 0;
        int64 end = EndOf(head);
        while (to < order.size() && events[order[to]].position == head.position &&
               events[order[to]].pitch == head.pitch) {
            sounds = sounds || events[order[to]].length > 0;
            end = std::max(end, EndOf(events[order[to]]));
            to++;
        }
        if (sounds && to - from > 1) {
            PhraseNoteEvent& first = events[order[from]];
            first.length = ClampToInt32(end - first.position);
            for (size_t k = from + 1; k < to; k++)
                events[order[k]].flags = kNoteFreeSlot;
        }
        from = to;
    }
    RemoveFree();
}

int32 PhraseNoteList::InsertWithoutSamePitchOverlap(PhraseNoteEvent& event)
{
    int32 sounding = -1;
    for (int32 i = 0; i < events.Count(); i++) {
        const PhraseNoteEvent& other = events[i];
        if (other.IsFree())
            continue;
        if (other.position <= event.position && event.position < EndOf(other) &&
            event.HasSamePitch(other)) {
            sounding = i;
            break;
        }
    }
    if (sounding < 0) {
        CutAtSamePitchStart(events, 0, event);
        return InsertEvent(event, false);
    }
    PhraseNoteEvent& earlier = events[sounding];
    if (int64(event.position) - earlier.position < kMinimumEchoDistance)
        return -1;
    earlier.length = event.position - earlier.position;
    CutAtSamePitchStart(events, sounding + 1, event);
    return InsertEvent(event, false);
}

namespace {

// The pitch kinds HasSamePitch tells apart: an event matches those of its own kind (the
// first of its mode bits in this order) that carry the same offsets; an event of no kind
// matches nothing. Events carrying several mode bits are matched by each of those kinds.
constexpr uint32 kSamePitchKinds[4] = {kNoteChordMode, kNoteScaleDegreeMode, kNoteBassMode,
                                       kNoteFixedPitch};

uint64 SamePitchKey(const PhraseNoteEvent& event, int32 kind)
{
    uint64 key = uint64(kind) << 32 | uint64(uint8(event.noteIndex));
    if (kind < 3) {
        key |= uint64(uint8(event.scaleSteps)) << 8 | uint64(uint8(event.semitones)) << 16 |
               uint64(uint8(event.octave)) << 24;
    }
    return key;
}

// The kind an event is matched as, or -1.
int32 SamePitchKind(const PhraseNoteEvent& event)
{
    for (int32 kind = 0; kind < 4; kind++) {
        if ((event.flags & kSamePitchKinds[kind]) != 0)
            return kind;
    }
    return -1;
}

// The ends of one bucket's slots, in list order, with the largest end over each range:
// FirstAbove finds the earliest slot of a range whose end is above a tick. Absent slots
// (events not in the list, or not yet) hold INT64_MIN.
class EndTree {
public:
    explicit EndTree(int32 count) : fSize(1)
    {
        while (fSize < count)
            fSize *= 2;
        fMax.assign(size_t(2 * fSize), INT64_MIN);
    }
    void Set(int32 slot, int64 end)
    {
        size_t node = size_t(fSize + slot);
        fMax[node] = end;
        for (node /= 2; node >= 1; node /= 2)
            fMax[node] = std::max(fMax[2 * node], fMax[2 * node + 1]);
    }
    // The first slot in from .. to - 1 whose end is above `tick`, or -1.
    int32 FirstAbove(int32 from, int32 to, int64 tick) const
    {
        return Find(1, 0, fSize, from, to, tick);
    }

private:
    int32 Find(size_t node, int32 lo, int32 hi, int32 from, int32 to, int64 tick) const
    {
        if (hi <= from || lo >= to || fMax[node] <= tick)
            return -1;
        if (hi - lo == 1)
            return lo;
        const int32 mid = (lo + hi) / 2;
        const int32 left = Find(2 * node, lo, mid, from, to, tick);
        return left >= 0 ? left : Find(2 * node + 1, mid, hi, from, to, tick);
    }

    int32 fSize;
    std::vector<int64> fMax;
};

} // namespace

// On a sorted list without free slots every insert goes behind the events of its start, so
// the list is at all times the events present so far in the order of (start, arrival): the
// list's own events first, then the incoming ones. That order is known before the first
// insert, and so is each event's slot in it. Each bucket (a pitch kind with its offsets)
// keeps the ends of its slots in list order in an EndTree: the sounding event of the same
// pitch is the first present slot before the new one's that ends after its start, and the
// event it is cut at is the first present slot after it (necessarily a later start).
void PhraseNoteList::InsertEventsWithoutSamePitchOverlap(PhraseNoteEvent* incoming, int32 count)
{
    if (incoming == nullptr || count <= 0)
        return;
    const int32 own = events.Count();
    bool plain = true;
    for (int32 i = 0; i < own && plain; i++)
        plain = !events[i].IsFree() && (i == 0 || events[i - 1].position <= events[i].position);
    if (!plain) {
        for (int32 k = 0; k < count; k++)
            InsertWithoutSamePitchOverlap(incoming[k]);
        return;
    }

    // Element e < own is events[e], else incoming[e - own]; its place in the final order.
    const int32 total = own + count;
    auto at = [&](int32 e) -> PhraseNoteEvent& { return e < own ? events[e] : incoming[e - own]; };
    std::vector<std::pair<int32, int32>> starts(static_cast<size_t>(total)); // (start, e)
    for (int32 e = 0; e < total; e++)
        starts[size_t(e)] = {at(e).position, e};
    std::sort(starts.begin(), starts.end());
    std::vector<int32> order(static_cast<size_t>(total));
    for (int32 rank = 0; rank < total; rank++)
        order[size_t(rank)] = starts[size_t(rank)].second;

    // The memberships: (key, element) for each kind an element carries, bucketed by key in
    // list order.
    struct Membership {
        uint64 key;
        int32 rank; // place in `order`
        int32 element;
    };
    std::vector<Membership> memberships;
    memberships.reserve(size_t(total));
    for (int32 rank = 0; rank < total; rank++) {
        const PhraseNoteEvent& event = at(order[size_t(rank)]);
        for (int32 kind = 0; kind < 4; kind++) {
            if ((event.flags & kSamePitchKinds[kind]) != 0)
                memberships.push_back({SamePitchKey(event, kind), rank, order[size_t(rank)]});
        }
    }
    std::sort(memberships.begin(), memberships.end(), [](const Membership& a, const Membership& b) {
        return a.key != b.key ? a.key < b.key : a.rank < b.rank;
    });
    // Per element: its slots (bucket, slot) in up to four buckets, and the bucket it queries.
    struct Slot {
        int32 bucket = -1;
        int32 slot = 0;
    };
    std::vector<std::array<Slot, 4>> slots(static_cast<size_t>(total));
    std::vector<Slot> query(static_cast<size_t>(total));
    std::vector<int32> bucketStart;
    std::vector<EndTree> trees;
    for (size_t m = 0; m < memberships.size();) {
        size_t end = m;
        while (end < memberships.size() && memberships[end].key == memberships[m].key)
            end++;
        const int32 bucket = int32(trees.size());
        trees.emplace_back(int32(end - m));
        for (size_t k = m; k < end; k++) {
            const int32 e = memberships[k].element;
            const Slot slot{bucket, int32(k - m)};
            for (Slot& free : slots[size_t(e)]) {
                if (free.bucket < 0) {
                    free = slot;
                    break;
                }
            }
            const int32 kind = SamePitchKind(at(e));
            if (kind >= 0 && SamePitchKey(at(e), kind) == memberships[m].key)
                query[size_t(e)] = slot;
        }
        m = end;
    }
    std::vector<bool> present(static_cast<size_t>(total), false);
    auto setEnd = [&](int32 e) {
        for (const Slot& slot : slots[size_t(e)]) {
            if (slot.bucket >= 0)
                trees[size_t(slot.bucket)].Set(slot.slot, EndOf(at(e)));
        }
    };
    // The slot's element, through the bucket's members in list order.
    std::vector<int32> bucketMembers(memberships.size());
    bucketStart.assign(trees.size() + 1, 0);
    {
        size_t m = 0;
        for (size_t b = 0; b < trees.size(); b++) {
            bucketStart[b] = int32(m);
            const uint64 key = memberships[m].key;
            for (; m < memberships.size() && memberships[m].key == key; m++)
                bucketMembers[m] = memberships[m].element;
        }
        bucketStart[trees.size()] = int32(m);
    }
    auto member = [&](const Slot& slot, int32 index) {
        return bucketMembers[size_t(bucketStart[size_t(slot.bucket)] + index)];
    };
    for (int32 e = 0; e < own; e++) {
        present[size_t(e)] = true;
        setEnd(e);
    }

    for (int32 e = own; e < total; e++) {
        PhraseNoteEvent& event = at(e);
        const Slot mine = query[size_t(e)];
        if (mine.bucket >= 0) {
            const EndTree& tree = trees[size_t(mine.bucket)];
            const int32 sounding = tree.FirstAbove(0, mine.slot, event.position);
            if (sounding >= 0) {
                PhraseNoteEvent& earlier = at(member(mine, sounding));
                if (int64(event.position) - earlier.position < kMinimumEchoDistance)
                    continue; // dropped
                earlier.length = event.position - earlier.position;
                setEnd(member(mine, sounding));
            }
            const int32 bucketSize =
                bucketStart[size_t(mine.bucket) + 1] - bucketStart[size_t(mine.bucket)];
            const int32 next = tree.FirstAbove(mine.slot + 1, bucketSize, INT64_MIN);
            if (next >= 0) {
                const PhraseNoteEvent& later = at(member(mine, next));
                if (later.position > event.position && later.position < EndOf(event))
                    event.length = later.position - event.position;
            }
        }
        present[size_t(e)] = true;
        setEnd(e);
    }

    TArray<PhraseNoteEvent> merged;
    merged.SetGrowth(events.Growth());
    int32 kept = 0;
    for (int32 e = 0; e < total; e++)
        kept += present[size_t(e)] ? 1 : 0;
    merged.Grow(kept);
    for (const int32 e : order) {
        if (present[size_t(e)])
            merged.Add(std::move(at(e)));
    }
    events = std::move(merged);
}

void PhraseNoteList::Quantize(int32 grid, float strength, bool selectedOnly)
{
    // Only the table's grids exist; any other index leaves the list as it is.
    if (grid < 0 || grid >= kQuantizeGridCount)
        return;
    for (PhraseNoteEvent& event : events) {
        if (event.IsFree() || (selectedOnly && !event.IsSelected()))
            continue;
        const int64 target = QuantizeTarget(event.position, grid);
        const int32 shift = TruncateToInt32(float(target - event.position) * strength);
        const int64 moved = int64(event.position) + shift;
        event.position = moved < 0 ? 0 : ClampToInt32(moved);
    }
}

void PhraseNoteList::Humanize(float timing, float lengthAmount, float velocityAmount, int32,
                              rnd_context* state)
{
    rnd_context timingStream = kHumanizeTimingSeed;
    rnd_context lengthStream = kHumanizeLengthSeed;
    rnd_context velocityStream = kHumanizeVelocitySeed;
    rnd_context* timingDraws = state != nullptr ? state : &timingStream;
    rnd_context* lengthDraws = state != nullptr ? state : &lengthStream;
    rnd_context* velocityDraws = state != nullptr ? state : &velocityStream;

    if (timing > 0.0f) {
        // Each shift sums two neighbouring draws, so neighbouring notes drift together.
        float previous = 0.0f;
        for (PhraseNoteEvent& event : events) {
            if (event.IsFree())
                continue;
            const float draw = RandomFloat(timingDraws) - 0.5f;
            const int32 shift = TruncateToInt32(timing * (previous + draw) * kHumanizeTimingScale);
            const int64 moved = int64(event.position) + shift;
            if (moved < 0) {
                event.position = 0;
                event.timingOffset = 0;
            } else {
                event.position = ClampToInt32(moved);
                event.timingOffset = ClampToInt32(int64(event.timingOffset) + shift);
            }
            previous = draw;
        }
    }

    if (lengthAmount > 0.0f) {
        for (PhraseNoteEvent& event : events) {
            if (event.IsFree())
                continue;
            const float draw = RandomFloat(lengthDraws);
            // An open length stays open for rendering to close; it still takes its draw, so
            // the other notes change as they would without it.
            if (event.length < 0)
                continue;
            const int32 change = TruncateToInt32(lengthAmount * 0.01f * (0.5f - draw) *
                                                 float(event.length));
            const int64 changed = int64(event.length) - change;
            event.length = changed < 0 ? kHumanizeShortestLength : ClampToInt32(changed);
        }
    }

    if (velocityAmount > 0.0f) {
        for (PhraseNoteEvent& event : events) {
            if (event.IsFree())
                continue;
            const float draw = RandomFloat(velocityDraws);
            const int32 change =
                TruncateToInt32((draw - 0.5f) * velocityAmount * kHumanizeVelocityScale);
            event.velocityFactor = 1.0f;
            event.velocity = ClampMidiDataByte(ClampToInt32(int64(change) + event.MidiVelocity()));
        }
    }
}
