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
#include <cmath>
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
