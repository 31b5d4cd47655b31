// ControllerLane.h — automation lanes: breakpoint curves of one controller over ticks, the
// owning list of them, their 'Mcrv' and "sCCM" chunks and their rendering into MIDI events.
//
// A lane (CCEnvelope) has no lock of its own. Lanes live in a CCEnvelopeList, whose mutex
// guards finding, adding, saving, loading and rendering; a phrase controller parameter
// embeds one lane of controller 253 and evaluates it on the editing thread. Rendering writes
// into a LaneEventSink, which the song model's track event list implements
// (ControllerLaneSink.h adapts it): the phrase model sits below the song model and never
// names its types.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "framework/TArray.h"
#include "framework/TList.h"
#include "framework/Types.h"
#include "phrase/ControllerNames.h"

class PBuffer;

// Bits of CCEnvelope::flags.
constexpr uint8 kLaneConstant = 0x01;       // sends the default value, ignores the points
constexpr uint8 kLaneDirty = 0x04;          // the next render sends the value at its start
constexpr uint8 kLaneResetRequested = 0x20; // the next render sends the reset value once
constexpr uint8 kLaneResetSent = 0x40;      // silent from then on

// Values of CCEnvelope::kind: how a lane is sampled for rendering. 0..15 sample on a fixed
// grid of 2^kind ticks.
constexpr uint8 kLaneContinuous = 16;        // adaptive sampling
constexpr uint8 kLaneContinuousHalf = 17;    // adaptive, steps halved
constexpr uint8 kLaneContinuousQuarter = 18; // adaptive, steps quartered (parameters)
constexpr uint8 kLaneSwitch = 128;           // the points as they are (pedals 64..69)
constexpr uint8 kLaneVelocity = 192;         // the points as they are (note-on velocity)

// Values of CCEnvelope::creationByte: where a lane came from.
constexpr uint8 kLaneMade = 1; // drawn, or made by a controller
// A MIDI file's messages: each point is sent as the file sent it, the coarse half alone (the
// file's import keeps no fine halves), and nothing before the first point, where the file sent
// nothing (the player's own value holds there).
constexpr uint8 kLaneFromFile = 2;

// CCEnvelopePoint::curveKind: the shape of the segment that starts at the point.
constexpr uint8 kCurvePower = 0;
constexpr uint8 kCurveS = 1;
constexpr uint8 kCurveRingingApproach = 2;
constexpr uint8 kCurveJump = 3; // the next point's value over the whole segment
constexpr uint8 kCurveRingingRelease = 4;
constexpr uint8 kCurveHold = 5; // the point's own value over the whole segment
constexpr uint8 kCurveReversePower = 6;

// A half-open tick range [start, end). The empty range is (0, -1).
template <typename T> struct TimeRange {
    T start = 0;
    T end = 0;

    bool IsEmpty() const { return end < start; }
    // The common part of two ranges. Ranges that only touch do not overlap; a zero-length
    // range is the single tick at its start (a zero-length `other` also meets this range
    // at its end).
    TimeRange Intersect(const TimeRange& other) const
    {
        bool meets;
        if (other.start == other.end)
            meets = (start <= other.start && other.start < end) || other.start == end;
        else if (start == end)
            meets = other.start <= start && start < other.end;
        else
            meets =
                (start > other.start ? start : other.start) < (end < other.end ? end : other.end);
        if (!meets)
            return TimeRange{T(0), T(-1)};
        return TimeRange{start > other.start ? start : other.start,
                         end < other.end ? end : other.end};
    }
};

// One breakpoint. Only tick, value, curveParameter and curveKind are saved.
struct CCEnvelopePoint {
    int32 tick = 0;              // relative to the lane's origin
    float value = 0.0f;          // 0..1 for MIDI lanes; the parameter's unit for 253
    float curveParameter = 1.0f; // exponent of the segment that starts here
    uint8 curveKind = kCurvePower;
    uint8 spare = 0;          // cleared on load
    void* instance = nullptr; // borrowed; phrase morphing marks its first and last points
    uintptr_t reference2 = 0;
    int32 workingTick = 0; // only while warping
};

// One entry of a lane's render cache, in lane ticks.
struct CCEnvelopeSample {
    int32 tick = 0;
    float value = 0.0f;
};

// What GetValueAndNext answers.
struct LaneValueAndNext {
    float value = 0.0f;
    bool sameAsNext = false; // the following point has exactly this value
    int32 nextTick = 0;      // of the following point; valid when nextIndex >= 0
    int32 nextIndex = -1;    // -1 at or after the last point
};

// One (from, to) pair of a time warp.
struct TickPair {
    int32 from = 0;
    int32 to = 0;
};

// Where a lane's events go (the song model's track event list, through ControllerLaneSink.h;
// tests record). Data bytes arrive in 0..127.
class LaneEventSink {
public:
    virtual ~LaneEventSink() = default;
    // Inserted in tick order after the events of its tick, under the list's own lock, with
    // length 0, tag 100 and track id 0.
    virtual void InsertEvent(int32 tick, uint8 status, uint8 data2, uint8 data1) = 0;
    // Placed directly after the last event whose tick is at most `tick`, under a try-lock of
    // the list; false when the lock was refused and the event dropped.
    virtual bool InsertAfterTick(int32 tick, uint8 status, uint8 data2, uint8 data1) = 0;
    // Removes one lane controller's events with from <= tick <= to (128 pitch bend, 131 and
    // 132 the pressures); called inside the render pass.
    virtual void RemoveControllerEvents(uint8 controller, int32 from, int32 to) = 0;
    // Hands over the inserts a sink held back to make them together; every renderer calls it
    // before it returns, so the list is whole whenever a render call is over.
    virtual void Flush() {}
};

// Flushes a sink when the scope it guards ends, whichever way the render call returns.
class LaneSinkFlush {
public:
    explicit LaneSinkFlush(LaneEventSink& sink) : fSink(sink) {}
    ~LaneSinkFlush() { fSink.Flush(); }
    LaneSinkFlush(const LaneSinkFlush&) = delete;
    LaneSinkFlush& operator=(const LaneSinkFlush&) = delete;

private:
    LaneEventSink& fSink;
};

// The ringing curve: 0 outside -1..1, else a lookup in a table of 16385 values that the first
// caller builds for the whole process (thread-safe).
float GetRingingCurveValue(float x);

class CCEnvelope {
public:
    // The defaults of a new lane for `controller`: kind 18 for 253, 192 for 129, 128 for
    // 64..69, else 16; default value 0.5 for 8, 10 and pitch bend, else 1.0.
    explicit CCEnvelope(uint8 laneController = kLaneUnset);
    CCEnvelope(const CCEnvelope& other) { CopyConstruct(other); }
    CCEnvelope& operator=(const CCEnvelope&) = delete; // CopyConstruct says what is kept
    ~CCEnvelope() { Destroy(); }

    // Copies controller, kind, the creation byte, the points, the unsaved word, flags and the
    // default value; the setting restarts at 100, the cache is empty and invalid, the warp
    // copy is gone. The reference count is left alone (a fresh lane has 1).
    void CopyConstruct(const CCEnvelope& other);
    void Destroy(); // frees the points, the unwarped copy and the cache

    // Reference counting, for lanes on the heap (lists hold one reference each). Release
    // deletes the lane when the count reaches 0 and returns true then.
    void AddReference() { fReferences.fetch_add(1, std::memory_order_relaxed); }
    bool Release();
    int32 ReferenceCount() const { return fReferences.load(std::memory_order_relaxed); }

    // Points. SetPoint inserts in tick order after every point at or before `tick` (it never
    // replaces) and returns the new index. Code that edits `points` directly calls
    // InvalidateCache and keeps them in tick order.
    int32 SetPoint(int32 tick, float value);
    void RemoveAllPoints(); // no points, no warp copy, cache invalid
    void InvalidateCache() { fCacheValid = false; }
    int32 CountPoints() const { return points.Count(); }

    // Values. FindSegment is the curve between the first and last point; with no points or
    // outside them it sets `outOfRange` and gives 0. ValueAt holds the end values outside.
    float FindSegment(int32 tick, bool& outOfRange) const;
    float ValueAt(int32 tick) const;
    float InterpolateSegment(int32 index, int32 tick) const; // segment from point `index`
    // The value at `tick` (the first point's before it, the last point's after it) and what
    // follows it.
    LaneValueAndNext GetValueAndNext(int32 tick) const;

    // Time warping through ascending (from, to) pairs, always from the unwarped ticks, which
    // are kept until RestoreTimes. Points at negative ticks keep their ticks.
    void WarpTimes(const TickPair* pairs, int32 count);
    void RestoreTimes();
    bool IsWarped() const { return fUnwarped != nullptr; }
    // Maps the points with a <= tick < b onto [c, d) into their working ticks.
    void MapTimeSegment(int64 a, int64 b, int64 c, int64 d);

    // Rendering (the render pass, under the owning list's mutex). The lane's tick t lies at
    // song tick offset + t; the window is [from, to].
    void BuildRenderCache(int32 offset);
    const TArray<CCEnvelopeSample>& RenderCache() const { return fCache; }
    bool IsCacheValid() const { return fCacheValid; }
    void Render(int32 offset, int32 from, int32 to, LaneEventSink& events);

    // The 'Mcrv' chunk (layout in ControllerLane.cpp). Save cannot fail. Load returns 0, or
    // -1 on a wrong tag or version or a chunk cut short; on -1 the lane is untouched and the
    // read position back where it was.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);

    static constexpr uint32 kChunkTag = 'Mcrv'; // bytes "vrcM"
    static constexpr int32 kChunkVersion = 1;
    static constexpr int32 kHeaderSize = 24; // through the point count
    static constexpr int32 kPointSize = 13;
    static constexpr int32 kEndMarkerSize = 2;

    // ---- fields, in this order ----
    uint8 controller = kLaneUnset; // see ControllerNames.h
    uint8 kind = kLaneContinuous;
    uint8 creationByte = kLaneMade; // copied and saved
    uint32 word = 0;                // copied, not saved
    uint8 flags = 0;                // the kLane... bits above
    float defaultValue = 1.0f;
    TArray<CCEnvelopePoint> points; // tick order; growth 1024
    int32 setting = 100;            // saved and loaded; a copy starts at 100 again

private:
    void SendValue(int32 tick, float value, LaneEventSink& events) const;
    void SendReset(int32 tick, LaneEventSink& events) const;
    void SortPointsIfNeeded();

    std::unique_ptr<TArray<CCEnvelopePoint>> fUnwarped; // present while warped
    TArray<CCEnvelopeSample> fCache;                    // growth 128
    uint8 fCacheOffset = 0;                             // low byte of the offset it was built for
    bool fCacheValid = false;
    std::atomic<int32> fReferences{1};
};

// An owning list of lanes behind a mutex. Lanes are held by reference count; the list's
// destructor (or MakeEmpty) releases them.
class CCEnvelopeList {
public:
    CCEnvelopeList();
    CCEnvelopeList(const CCEnvelopeList& other); // a CopyConstruct of every lane, in order
    CCEnvelopeList& operator=(const CCEnvelopeList&) = delete;
    ~CCEnvelopeList(); // releases every lane

    // Lanes. The pointers are borrowed: valid while the lane is in the list.
    CCEnvelope* FindLane(uint8 controller) const; // the first lane of it, or null
    // A new lane for `controller` at `index` (-1 or out of range appends).
    CCEnvelope* AddLane(uint8 controller, int32 index = -1);
    int32 CountLanes() const;
    CCEnvelope* LaneAt(int32 index) const; // null out of range
    bool HasPoints() const;                // some lane holds a point
    void MakeEmpty();                      // releases every lane

    // Every lane but those of controller 129, in list order, under the mutex.
    void Render(int32 offset, int32 from, int32 to, LaneEventSink& events);

    // The "sCCM" chunk. Load replaces the lanes by those it reads and returns 0, or -1 on a
    // wrong tag or version, a bad count or a damaged lane; on -1 the list is untouched and
    // the read position back where it was.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);

    static constexpr uint32 kChunkTag = 'MCCs'; // bytes "sCCM"
    static constexpr int32 kChunkVersion = 1;

private:
    TList<CCEnvelope*> fLanes; // one reference each; growth 128
    mutable std::mutex fLock;
};

// Makes phrase note events hold, copy, save and load their per-note lanes with this code.
// Idempotent and thread-safe. Every program that reads or makes note events with lanes calls
// it at start-up, before the first event is loaded or copied (as the database lookups are
// registered); until then an event chunk that holds lanes fails to load
// (PhraseNoteEvent::kNoLaneHooks) rather than losing them.
void RegisterControllerLaneHooks();
