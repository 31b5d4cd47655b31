// Read-only questions about a note list: counts, extremes and index selections. None of them
// sorts or changes the list. Sums of a position and a length, and a tick plus or minus a
// tolerance, are taken in 64 bits: lists loaded from outside may hold any int32 there.
// HasNoOverlaps is quadratic on an unsorted list; on a sorted one (the usual case) it only
// needs to look at each event's successor, which gives the same answer.
#include "phrase/PhraseNoteList.h"

#include <vector>

namespace {

constexpr int32 kNoStartDistance = 10000000;
constexpr int32 kMissingGroupStart = -100;

int64 EndOf(const PhraseNoteEvent& event)
{
    return int64(event.position) + event.length;
}

int64 GridStartOf(const PhraseNoteEvent& event)
{
    return int64(event.position) - event.timingOffset;
}

int32 ClampToInt32(int64 value)
{
    return int32(value < INT32_MIN ? INT32_MIN : (value > INT32_MAX ? INT32_MAX : value));
}

// The bar length a packed signature gives, or the beat when it is not a real signature.
int32 BarLengthOf(int16 signature)
{
    const uint16 packed = uint16(signature);
    const int32 numerator = packed & 0xFF;
    const int32 denominator = packed >> 8;
    const bool knownDenominator = denominator == 1 || denominator == 2 || denominator == 4 ||
                                  denominator == 8 || denominator == 16;
    if (numerator >= 1 && numerator <= 16 && knownDenominator && packed < 0x1100)
        return numerator * (1024 / denominator);
    return 256;
}

} // namespace

int32 PhraseNoteList::CountBarStarts(int32 end, int16 signature) const
{
    const int32 barLength = BarLengthOf(signature);
    int32 count = 0;
    for (const PhraseNoteEvent& event : events) {
        if (event.position >= 0 && event.position < end && event.position % barLength == 0)
            count++;
    }
    return count;
}

void PhraseNoteList::SelectNthStart(TArray<int32>& out, int32 n) const
{
    const int32 count = events.Count();
    if (count == 0)
        return;

    // Group g (0-based) counted from the first or, for n < 0, group -n - 1 from the last.
    const bool fromLast = n < 0;
    const int64 wantedGroup = fromLast ? -int64(n) - 1 : n;
    int64 group = 0;
    bool found = false;
    int64 wanted = kMissingGroupStart;
    for (int32 k = 0; k < count && !found; k++) {
        const int32 i = fromLast ? count - 1 - k : k;
        const int32 previous = fromLast ? i + 1 : i - 1;
        if (k > 0 && GridStartOf(events[i]) != GridStartOf(events[previous]))
            group++;
        if (group == wantedGroup) {
            wanted = GridStartOf(events[i]);
            found = true;
        }
    }
    // A group that does not exist selects nothing, even when an event lies at the stand-in
    // start of -100.
    if (!found)
        return;
    for (int32 i = 0; i < count; i++) {
        if (GridStartOf(events[i]) == wanted)
            out.Add(i);
    }
}

void PhraseNoteList::SelectStartsNear(TArray<int32>& out, int32 tick, int32 tolerance) const
{
    const int64 low = int64(tick) - tolerance;
    const int64 high = int64(tick) + tolerance;
    for (int32 i = 0; i < events.Count(); i++) {
        if (events[i].position >= low && events[i].position <= high)
            out.Add(i);
    }
}

void PhraseNoteList::SelectEndsNear(TArray<int32>& out, int32 tick, int32 tolerance) const
{
    const int64 low = int64(tick) - tolerance;
    const int64 high = int64(tick) + tolerance;
    for (int32 i = 0; i < events.Count(); i++) {
        const int64 end = EndOf(events[i]);
        if (end >= low && end <= high)
            out.Add(i);
    }
}

void PhraseNoteList::SelectInside(TArray<int32>& out, int32 from, int32 to) const
{
    for (int32 i = 0; i < events.Count(); i++) {
        if (GridStartOf(events[i]) >= from && EndOf(events[i]) <= to)
            out.Add(i);
    }
}

int32 PhraseNoteList::SelectGridStartsIn(TArray<int32>& out, int32 from, int32 to) const
{
    int64 greatestEnd = 0;
    for (int32 i = 0; i < events.Count(); i++) {
        const int64 gridStart = GridStartOf(events[i]);
        if (gridStart < from || gridStart >= to)
            continue;
        out.Add(i);
        if (EndOf(events[i]) > greatestEnd)
            greatestEnd = EndOf(events[i]);
    }
    return ClampToInt32(greatestEnd);
}

int32 PhraseNoteList::SelectOverlapping(TArray<int32>& out, int32 from, int32 to) const
{
    int64 greatestEnd = 0;
    for (int32 i = 0; i < events.Count(); i++) {
        const int64 gridStart = GridStartOf(events[i]);
        if (gridStart >= from && gridStart < to) {
            out.Add(i);
            if (EndOf(events[i]) > greatestEnd)
                greatestEnd = EndOf(events[i]);
        } else if (gridStart < from && gridStart + events[i].length > from) {
            out.Add(i); // still sounding at `from`; its end not counted
        }
    }
    return ClampToInt32(greatestEnd);
}

void PhraseNoteList::SelectShortest(TArray<int32>& out) const
{
    if (events.Count() == 0)
        return;
    int32 shortest = events[0].length;
    for (const PhraseNoteEvent& event : events) {
        if (event.length < shortest)
            shortest = event.length;
    }
    for (int32 i = 0; i < events.Count(); i++) {
        if (events[i].length == shortest)
            out.Add(i);
    }
}

void PhraseNoteList::SelectLongest(TArray<int32>& out) const
{
    int32 longest = 0;
    for (const PhraseNoteEvent& event : events) {
        if (event.length > longest)
            longest = event.length;
    }
    for (int32 i = 0; i < events.Count(); i++) {
        if (events[i].length == longest)
            out.Add(i);
    }
}

int32 PhraseNoteList::GetShortestStartDistance() const
{
    int64 shortest = kNoStartDistance;
    for (int32 i = 0; i + 1 < events.Count(); i++) {
        const int64 distance = int64(events[i + 1].position) - events[i].position;
        if (distance != 0 && distance < shortest)
            shortest = distance;
    }
    return ClampToInt32(shortest);
}

int16 PhraseNoteList::GetHighestPitch() const
{
    int16 highest = 0;
    for (const PhraseNoteEvent& event : events) {
        if (IsMidiPitch(event.pitch) && event.pitch > highest)
            highest = event.pitch;
    }
    return highest;
}

int16 PhraseNoteList::GetHighestPitchIn(int32 from, int32 span) const
{
    const int64 end = int64(from) + span;
    int16 highest = 0;
    for (const PhraseNoteEvent& event : events) {
        if (event.position > end)
            break; // sorted: nothing later can lie in the range
        if (event.position >= from && event.position < end && IsMidiPitch(event.pitch) &&
            event.pitch > highest)
            highest = event.pitch;
    }
    return highest;
}

namespace {

bool IsSortedByPosition(const TArray<PhraseNoteEvent>& events)
{
    for (int32 i = 1; i < events.Count(); i++) {
        if (events[i].position < events[i - 1].position)
            return false;
    }
    return true;
}

// Whether a later event `later` counts against `event` (see HasNoOverlaps).
bool CountsAgainst(const PhraseNoteEvent& event, const PhraseNoteEvent& later)
{
    if (event.length <= 0) {
        // A point counts only events that contain it, which no later event of a sorted list
        // does.
        return later.position < event.position && EndOf(later) > event.position;
    }
    if (later.position >= EndOf(event))
        return false;
    // An event that starts before this one and is over by its start does not collide.
    return !(later.position < event.position && EndOf(later) <= event.position);
}

} // namespace

bool PhraseNoteList::HasNoOverlaps() const
{
    const int32 count = events.Count();
    if (IsSortedByPosition(events)) {
        // Every later event starts at or after this one, so the nearest one decides.
        for (int32 i = 0; i + 1 < count; i++) {
            if (events[i].length > 0 && events[i + 1].position < EndOf(events[i]))
                return false;
        }
        return true;
    }
    for (int32 i = 0; i < count; i++) {
        for (int32 j = i + 1; j < count; j++) {
            if (CountsAgainst(events[i], events[j]))
                return false;
        }
    }
    return true;
}

namespace {

// Whether `other` overlaps `x` (ending at `xEnd`) as OverlapsOthers judges it.
bool OverlapsEvent(const PhraseNoteEvent& x, int64 xEnd, const PhraseNoteEvent& other)
{
    const int64 otherEnd = EndOf(other);
    if (other.length == 0)
        return other.position >= x.position && other.position < xEnd;
    if (x.position >= other.position && x.position < otherEnd)
        return true;
    return other.position < xEnd && (otherEnd >= xEnd || otherEnd > x.position);
}

} // namespace

bool PhraseNoteList::OverlapsOthers(int32 index) const
{
    const int32 count = events.Count();
    if (count == 0)
        return false;
    const int32 xIndex = index < 0 ? 0 : (index >= count ? count - 1 : index);
    const PhraseNoteEvent& x = events[xIndex];
    const int64 xEnd = EndOf(x);
    for (int32 i = 0; i < count; i++) {
        if (i != xIndex && OverlapsEvent(x, xEnd, events[i]))
            return true;
    }
    return false;
}

// In position order, a later event can overlap only by starting before the end (or at the
// start) of the one asked about, and an earlier one only by ending at or after the start
// (or the end, when that is earlier); the latest end so far tells when none further back can.
void PhraseNoteList::OverlapsOthers(const TArray<int32>& indexes, TArray<bool>& out) const
{
    out.MakeEmpty();
    const int32 count = events.Count();
    bool ordered = true;
    for (int32 i = 1; i < count && ordered; i++)
        ordered = events[i].position >= events[i - 1].position;
    if (!ordered || count == 0) {
        for (const int32 index : indexes)
            out.Add(OverlapsOthers(index));
        return;
    }
    std::vector<int64> reach(static_cast<size_t>(count)); // the latest end among events 0 .. i
    for (int32 i = 0; i < count; i++) {
        const int64 end = EndOf(events[i]);
        reach[size_t(i)] = i == 0 || end > reach[size_t(i - 1)] ? end : reach[size_t(i - 1)];
    }
    for (const int32 index : indexes) {
        const int32 xIndex = index < 0 ? 0 : (index >= count ? count - 1 : index);
        const PhraseNoteEvent& x = events[xIndex];
        const int64 xEnd = EndOf(x);
        const int64 last = xEnd - 1 > x.position ? xEnd - 1 : int64(x.position);
        bool found = false;
        for (int32 j = xIndex + 1; j < count && !found && events[j].position <= last; j++)
            found = OverlapsEvent(x, xEnd, events[j]);
        int32 j = xIndex - 1;
        for (; j >= 0 && !found && events[j].position == x.position; j--)
            found = OverlapsEvent(x, xEnd, events[j]);
        const int64 threshold = xEnd < int64(x.position) + 1 ? xEnd : int64(x.position) + 1;
        for (; j >= 0 && !found && reach[size_t(j)] >= threshold; j--)
            found = OverlapsEvent(x, xEnd, events[j]);
        out.Add(found);
    }
}
