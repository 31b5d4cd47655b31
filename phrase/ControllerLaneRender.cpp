// Automation lanes, rendering: the ringing curve table, the render cache and the turning of
// lane values into control-change, pitch-bend and pressure events.
//
// The cache is what keeps rendering cheap. Continuous lanes are sampled adaptively: a value
// roughly every change of 0.04 (about 5 of 127), never closer than 2 ticks, at most 256 apart
// on flat stretches, and straight to the next point across a stretch that does not change.
// Their samples do not depend on the offset, so once built the cache serves every window
// until a point changes. Fixed-grid lanes depend on where the grid falls and are rebuilt
// when the offset's low byte changes.
//
// Lane data comes from chunks, so nothing here trusts it: tick arithmetic is done in 64 bits
// and held inside int32 only where a tick leaves, and every value becomes a data byte
// through a clamp (a value above 1 must not wrap to 0, NaN must not reach an int
// conversion). Controller numbers come from the lane's byte and the pair table; numbers
// outside 0..127 are never sent.
#include <algorithm>
#include <cmath>

#include "phrase/ControllerLane.h"
#include "phrase/ControllerNames.h"
#include "phrase/PhraseNoteEvent.h"

namespace {

constexpr int32 kRingingEntries = 16385;
constexpr uint8 kStatusKeyPressure = 0xA0;
constexpr uint8 kStatusController = 0xB0;
constexpr uint8 kStatusChannelPressure = 0xD0;
constexpr uint8 kStatusPitchBend = 0xE0;

struct RingingTable {
    float values[kRingingEntries];

    RingingTable()
    {
        for (int32 k = 0; k < kRingingEntries - 1; k++) {
            const double a = double(k - 8192) / 8192.0;
            values[k] =
                a == 0.0 ? 1.0f : float(std::sin(4.5 * a) / (4.5 * a) * 0.82153815 + 0.17846185);
        }
        values[kRingingEntries - 1] = values[0];
    }
};

// A lane value as a 0..1 fraction: NaN is 0, everything else held inside.
float UnitValue(float value)
{
    if (!(value > 0.0f))
        return 0.0f;
    return value < 1.0f ? value : 1.0f;
}

uint8 SevenBitValue(float value)
{
    return uint8(int32(127.0f * UnitValue(value)) & 0x7f);
}

int32 FourteenBitValue(float value)
{
    return int32(16383.0f * UnitValue(value));
}

int32 PitchBendValue(float value)
{
    if (std::isnan(value))
        return 8192;
    const float w = (value - 0.5f) * 16384.0f + 8192.0f;
    if (!(w > 0.0f))
        return 0;
    return w < 16383.0f ? int32(w) : 16383;
}

int64 FloorDivide(int64 value, int64 divisor)
{
    const int64 quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// The value at a lane tick computed wide: a tick outside int32 lies outside every lane.
float FindSegmentWide(const CCEnvelope& lane, int64 tick, bool& outOfRange)
{
    if (tick < INT32_MIN || tick > INT32_MAX) {
        outOfRange = true;
        return 0.0f;
    }
    return lane.FindSegment(int32(tick), outOfRange);
}

} // namespace

float GetRingingCurveValue(float x)
{
    if (!(x >= -1.0f && x <= 1.0f))
        return 0.0f;
    // Built by the first caller; the static's guard publishes it to every thread.
    static const RingingTable sTable;
    int32 index = int32((x + 1.0f) * 8192.0f);
    index = index < 0 ? 0 : (index >= kRingingEntries ? kRingingEntries - 1 : index);
    return sTable.values[index];
}

// ---- the render cache ----

void CCEnvelope::BuildRenderCache(int32 offset)
{
    if (fCacheValid && ((kind & 0x10) != 0 || uint8(offset) == fCacheOffset))
        return;
    fCacheOffset = uint8(offset);
    fCacheValid = true;
    fCache.MakeEmpty();
    const int32 count = points.Count();
    if (count == 0)
        return;
    const CCEnvelopePoint& first = points[0];
    const CCEnvelopePoint& last = points[count - 1];

    if ((kind & 0x10) != 0) {
        // Adaptive sampling; see the top of the file.
        int64 e = int64(offset) + first.tick;
        const int64 end = int64(offset) + last.tick;
        while (e <= end) {
            const int32 d = int32(e - offset); // inside first..last
            const LaneValueAndNext here = GetValueAndNext(d);
            const float f = here.value;
            fCache.Add(CCEnvelopeSample{d, f});
            bool same = here.sameAsNext;
            float h = f;
            if (!same) {
                bool outOfRange = false;
                h = FindSegmentWide(*this, int64(d) + 4, outOfRange);
                if (outOfRange)
                    same = true;
                else if (h == f && here.nextIndex >= 0 && points[here.nextIndex].value == f)
                    same = true;
            }
            if (same) {
                if (here.nextIndex < 0)
                    break;
                e = int64(offset) + here.nextTick; // always past d: points ascend
                continue;
            }
            float step = h != f ? 0.04f / std::fabs(h - f) : 1e30f;
            if (!(step <= 64.0f)) {
                // Slow change (or a value that is not a number): look ahead for the first
                // place that moves by more than 0.01.
                int32 ahead = 256;
                for (int32 k = 0; k <= 252; k += 4) {
                    bool outOfRange = false;
                    const float v = FindSegmentWide(*this, int64(d) + k, outOfRange);
                    if (outOfRange || std::fabs(v - f) > 0.01f) {
                        ahead = k;
                        break;
                    }
                }
                step = float(ahead);
            }
            if (kind == kLaneContinuousHalf)
                step *= 0.5f;
            else if (kind == kLaneContinuousQuarter)
                step *= 0.25f;
            const int32 advance = int32(step);
            e += advance > 2 ? advance : 2;
        }
        CCEnvelopeSample& tail = fCache[fCache.Count() - 1];
        if (tail.value == last.value)
            return;
        if (tail.tick == last.tick)
            tail.value = last.value;
        else
            fCache.Add(CCEnvelopeSample{last.tick, last.value});
        return;
    }

    if ((kind & 0x80) != 0) {
        fCache.Reserve(count);
        for (const CCEnvelopePoint& point : points)
            fCache.Add(CCEnvelopeSample{point.tick, point.value});
        return;
    }

    // A fixed grid of 2^kind ticks in song time.
    const int64 s = int64(1) << (kind & 31);
    int64 e = int64(offset) + first.tick;
    const int64 end = int64(offset) + last.tick;
    float g = -100.0f;
    if (FloorDivide(e, s) * s != e) {
        fCache.Add(CCEnvelopeSample{first.tick, first.value});
        g = first.value;
        e = (FloorDivide(e, s) + 1) * s;
    }
    for (; e < end; e += s) {
        bool outOfRange = false;
        const float h = FindSegmentWide(*this, e - offset, outOfRange);
        if (h != g) {
            fCache.Add(CCEnvelopeSample{int32(e - offset), h});
            g = h;
        }
    }
    fCache.Add(CCEnvelopeSample{last.tick, last.value});
}

// ---- sending ----

void CCEnvelope::SendValue(int32 tick, float value, LaneEventSink& events) const
{
    if (controller < kMidiControllerCount) {
        const int32 pair = ControllerPairOffset(controller);
        if (pair <= 0 || creationByte == kLaneFromFile) {
            events.InsertEvent(tick, kStatusController, SevenBitValue(value), controller);
            return;
        }
        const int32 w = FourteenBitValue(value);
        events.InsertEvent(tick, kStatusController, uint8(w >> 7), controller);
        const int32 partner = controller + pair;
        if (partner < kMidiControllerCount)
            events.InsertAfterTick(tick, kStatusController, uint8(w & 0x7f), uint8(partner));
        return;
    }
    switch (controller) {
    case kLanePitchBend: {
        const int32 w = PitchBendValue(value);
        events.InsertEvent(tick, kStatusPitchBend, uint8(w >> 7), uint8(w & 0x7f));
        break;
    }
    case kLaneChannelPressure:
        events.InsertAfterTick(tick, kStatusChannelPressure, SevenBitValue(value), 0);
        break;
    case kLaneKeyPressure:
        events.InsertAfterTick(tick, kStatusKeyPressure, SevenBitValue(value), 0);
        break;
    default:
        break; // velocities, note numbers, general values: shaped elsewhere, never sent
    }
}

void CCEnvelope::SendReset(int32 tick, LaneEventSink& events) const
{
    if (controller < kMidiControllerCount) {
        uint8 value = 0;
        if (controller == 7)
            value = 100;
        else if (controller == 10)
            value = 64;
        else if (controller == 11)
            value = 127;
        events.InsertEvent(tick, kStatusController, value, controller);
        const int32 pair = ControllerPairOffset(controller);
        if (pair > 0 && controller + pair < kMidiControllerCount)
            events.InsertAfterTick(tick, kStatusController, 0, uint8(controller + pair));
        return;
    }
    switch (controller) {
    case kLanePitchBend:
        events.InsertEvent(tick, kStatusPitchBend, 64, 0);
        break;
    case kLaneChannelPressure:
        events.InsertAfterTick(tick, kStatusChannelPressure, 0, 0);
        break;
    case kLaneKeyPressure:
        events.InsertAfterTick(tick, kStatusKeyPressure, 0, 0);
        break;
    default:
        break;
    }
}

// ---- rendering ----
//
// One lane into the window [from, to]:
//   reset requested   clear it, mark it sent, send the reset at `from`; done
//   reset sent        nothing, ever again
//   constant          at the start (dirty or from 0): the default value at `from`; done
//   no points         nothing
//   dirty or from 0   the value at the window start, sent at `from` (a file's lane: only
//                     once it has begun)
//   then              the cached samples inside [first, last) ∩ [from, to), both ends sent
// The value at the window start is the lane's value at lane tick from - offset, so a lane
// placed at an offset (an instance's, a note's) starts a window at its own current value.
// The old events of the window are removed before anything is sent: removing them after the
// start value would take that value away again whenever a window starts inside the lane.
// Where a sample falls on the window start itself, it stands for the start value.

void CCEnvelope::Render(int32 offset, int32 from, int32 to, LaneEventSink& events)
{
    const LaneSinkFlush flush(events);
    if ((flags & kLaneResetRequested) != 0) {
        flags = uint8((flags & ~kLaneResetRequested) | kLaneResetSent);
        events.RemoveControllerEvents(controller, from, from);
        SendReset(from, events);
        return;
    }
    if ((flags & kLaneResetSent) != 0)
        return;
    const bool atStart = (flags & kLaneDirty) != 0 || from == 0;
    if ((flags & kLaneConstant) != 0) {
        if (atStart) {
            flags = uint8(flags & ~kLaneDirty);
            events.RemoveControllerEvents(controller, from, from);
            SendValue(from, defaultValue, events);
        }
        return;
    }
    const int32 count = points.Count();
    if (count == 0)
        return;
    if (atStart)
        flags = uint8(flags & ~kLaneDirty);

    const int64 first = int64(offset) + points[0].tick;
    const int64 last = int64(offset) + points[count - 1].tick;
    TimeRange<int64> span{0, -1};
    if (!(to < first || last < from))
        span = TimeRange<int64>{first, last}.Intersect(TimeRange<int64>{from, to});

    // Clear the stale events first, so the start value is not removed with them.
    const CCEnvelopeSample* sample = fCache.end();
    if (atStart)
        events.RemoveControllerEvents(controller, from, from);
    if (!span.IsEmpty()) {
        events.RemoveControllerEvents(controller, ClampTick(span.start), ClampTick(span.end));
        BuildRenderCache(offset);
        // Samples ascend: start at the first one inside the span.
        sample =
            std::lower_bound(fCache.begin(), fCache.end(), span.start - offset,
                             [](const CCEnvelopeSample& s, int64 tick) { return s.tick < tick; });
    }
    if (atStart) {
        const bool sampleAtStart =
            sample != fCache.end() && int64(offset) + sample->tick == int64(from);
        // A file's lane has no value of its own before its first point.
        const bool beforeFile = creationByte == kLaneFromFile && from < first;
        if (!sampleAtStart && !beforeFile)
            SendValue(from, ValueAt(ClampTick(int64(from) - offset)), events);
    }
    if (span.IsEmpty())
        return;
    for (; sample != fCache.end(); ++sample) {
        const int64 tick = int64(offset) + sample->tick;
        if (tick > span.end)
            break;
        SendValue(int32(tick), sample->value, events);
    }
}
