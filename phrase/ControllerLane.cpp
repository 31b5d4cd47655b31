// Automation lanes: construction and copies, points and their curves, time warping, the
// owning list, the 'Mcrv' and "sCCM" chunks and the hooks that give note events their lanes.
//
// Two invariants carry the rest of the code. Points stay in tick order (equal ticks allowed),
// so the value lookups can bisect and the render loop always moves forward; a chunk whose
// points are out of order is put in order, stably, when it is read. And the readers parse
// into locals and commit only whole chunks: every count is checked against the bytes left
// before anything is allocated, so a damaged chunk costs at most what its own bytes claim
// and leaves the lane or list as it was.
#include "phrase/ControllerLane.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/PhraseNoteEvent.h"

namespace {

constexpr int32 kPointGrowth = 1024;
constexpr int32 kCacheGrowth = 128;

bool TicksAscend(const TArray<CCEnvelopePoint>& points)
{
    for (int32 i = 1; i < points.Count(); i++) {
        if (points[i].tick < points[i - 1].tick)
            return false;
    }
    return true;
}

void StableSortByTick(TArray<CCEnvelopePoint>& points)
{
    if (TicksAscend(points))
        return;
    std::stable_sort(
        points.begin(), points.end(),
        [](const CCEnvelopePoint& a, const CCEnvelopePoint& b) { return a.tick < b.tick; });
}

// The index of the first point whose tick is above `tick` (count when none).
int32 FirstPointAfter(const TArray<CCEnvelopePoint>& points, int32 tick)
{
    const CCEnvelopePoint* found = std::upper_bound(
        points.begin(), points.end(), tick,
        [](int32 value, const CCEnvelopePoint& point) { return value < point.tick; });
    return int32(found - points.begin());
}

// x to the power p for the curve kinds that bend one way: p >= 1 bends late, below 1 early.
float PowerShape(float x, float p)
{
    if (p >= 1.0f)
        return std::pow(x, p);
    return 1.0f - std::pow(1.0f - x, 1.0f / p);
}

} // namespace

// ---- life cycle ----

CCEnvelope::CCEnvelope(uint8 laneController) : controller(laneController)
{
    points.SetGrowth(kPointGrowth);
    fCache.SetGrowth(kCacheGrowth);
    if (laneController == kLaneParameter)
        kind = kLaneContinuousQuarter;
    else if (laneController == kLaneNoteOnVelocity)
        kind = kLaneVelocity;
    else if (laneController >= 64 && laneController <= 69)
        kind = kLaneSwitch;
    else
        kind = kLaneContinuous;
    defaultValue = (laneController == 8 || laneController == 10 || laneController == kLanePitchBend)
                       ? 0.5f
                       : 1.0f;
}

void CCEnvelope::CopyConstruct(const CCEnvelope& other)
{
    if (this == &other)
        return;
    controller = other.controller;
    kind = other.kind;
    creationByte = other.creationByte;
    word = other.word;
    flags = other.flags;
    defaultValue = other.defaultValue;
    points = other.points;
    points.SetGrowth(kPointGrowth);
    setting = 100;
    fUnwarped.reset();
    fCache.DeleteArray();
    fCache.SetGrowth(kCacheGrowth);
    fCacheOffset = 0;
    fCacheValid = false;
}

void CCEnvelope::Destroy()
{
    points.DeleteArray();
    fUnwarped.reset();
    fCache.DeleteArray();
    fCacheValid = false;
}

bool CCEnvelope::Release()
{
    if (fReferences.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return false;
    delete this;
    return true;
}

// ---- points and values ----

int32 CCEnvelope::SetPoint(int32 tick, float value)
{
    CCEnvelopePoint point;
    point.tick = tick;
    point.value = value;
    const int32 count = points.Count();
    int32 index;
    if (count == 0 || tick >= points[count - 1].tick)
        index = count;
    else if (tick < points[0].tick)
        index = 0;
    else
        index = FirstPointAfter(points, tick);
    points.Add(point, index);
    fCacheValid = false;
    return index;
}

void CCEnvelope::RemoveAllPoints()
{
    points.MakeEmpty();
    fUnwarped.reset();
    fCache.MakeEmpty();
    fCacheValid = false;
}

float CCEnvelope::InterpolateSegment(int32 index, int32 tick) const
{
    if (index < 0 || index >= points.Count())
        return 0.0f;
    const CCEnvelopePoint& from = points[index];
    if (index + 1 >= points.Count())
        return from.value;
    const CCEnvelopePoint& to = points[index + 1];
    const float a = from.value;
    const float b = to.value;
    if (to.tick == from.tick)
        return a;
    // Ticks may lie far apart: the differences are taken wide before going to float.
    const float m = float(int64(tick) - from.tick) / float(int64(to.tick) - from.tick);
    const float c = from.curveParameter;
    switch (from.curveKind) {
    case kCurvePower: {
        if (c == 1.0f)
            return a + (b - a) * m;
        return a + (b - a) * PowerShape(std::max(m, 0.0f), c);
    }
    case kCurveS: {
        if (c == 1.0f)
            return a + (b - a) * m;
        const float u = 2.0f * m;
        float o;
        if (m >= 0.5f)
            o = c >= 1.0f ? 1.0f - 0.5f * std::pow(2.0f - u, c)
                          : 0.5f * (std::pow(u - 1.0f, 1.0f / c) + 1.0f);
        else
            o = c >= 1.0f ? 0.5f * std::pow(u, c) : 0.5f * (1.0f - std::pow(1.0f - u, 1.0f / c));
        return a + (b - a) * o;
    }
    case kCurveRingingApproach:
        return a + (b - a) * GetRingingCurveValue(m - 1.0f);
    case kCurveJump:
        return b;
    case kCurveRingingRelease:
        return b + (a - b) * GetRingingCurveValue(m);
    case kCurveHold:
        return a;
    case kCurveReversePower:
        return b + (a - b) * PowerShape(std::max(1.0f - m, 0.0f), c);
    default:
        return 0.0f;
    }
}

float CCEnvelope::FindSegment(int32 tick, bool& outOfRange) const
{
    const int32 count = points.Count();
    outOfRange = false;
    if (count == 0 || tick < points[0].tick || tick > points[count - 1].tick) {
        outOfRange = true;
        return 0.0f;
    }
    if (tick == points[0].tick)
        return points[0].value;
    // The last point at or before the tick: of several at one tick the last one wins.
    const int32 index = FirstPointAfter(points, tick) - 1;
    if (index >= count - 1)
        return points[count - 1].value;
    if (points[index].tick == tick)
        return points[index].value;
    return InterpolateSegment(index, tick);
}

float CCEnvelope::ValueAt(int32 tick) const
{
    const int32 count = points.Count();
    if (count == 0)
        return 0.0f;
    if (tick < points[0].tick)
        return points[0].value;
    if (tick > points[count - 1].tick)
        return points[count - 1].value;
    bool outOfRange = false;
    return FindSegment(tick, outOfRange);
}

LaneValueAndNext CCEnvelope::GetValueAndNext(int32 tick) const
{
    LaneValueAndNext result;
    result.value = ValueAt(tick);
    const int32 next = FirstPointAfter(points, tick);
    if (next >= points.Count())
        return result;
    result.nextIndex = next;
    result.nextTick = points[next].tick;
    result.sameAsNext = points[next].value == result.value;
    return result;
}

// ---- warping ----

void CCEnvelope::MapTimeSegment(int64 a, int64 b, int64 c, int64 d)
{
    for (CCEnvelopePoint& point : points) {
        if (point.tick >= b)
            break;
        if (point.tick < a)
            continue;
        int64 mapped = c;
        if (a != b)
            mapped = c + int64(float(point.tick - a) / float(b - a) * float(d - c));
        point.workingTick = ClampTick(mapped);
    }
}

void CCEnvelope::WarpTimes(const TickPair* pairs, int32 count)
{
    if (fUnwarped == nullptr)
        fUnwarped = std::make_unique<TArray<CCEnvelopePoint>>(points);
    else
        points = *fUnwarped;
    fCacheValid = false;
    if (points.IsEmpty() || pairs == nullptr || count <= 0)
        return;
    // Points no segment reaches (negative ticks) stay where they are.
    for (CCEnvelopePoint& point : points)
        point.workingTick = point.tick;
    constexpr int64 kShiftSpan = 0x10000000;
    MapTimeSegment(0, pairs[0].from, 0, pairs[0].to);
    for (int32 i = 0; i + 1 < count; i++)
        MapTimeSegment(pairs[i].from, pairs[i + 1].from, pairs[i].to, pairs[i + 1].to);
    const TickPair& last = pairs[count - 1];
    MapTimeSegment(last.from, int64(last.from) + kShiftSpan, last.to, int64(last.to) + kShiftSpan);
    for (CCEnvelopePoint& point : points)
        point.tick = point.workingTick;
    // Pairs that do not ascend could fold points over each other; keep the order invariant.
    SortPointsIfNeeded();
}

void CCEnvelope::RestoreTimes()
{
    if (fUnwarped == nullptr)
        return;
    points = *fUnwarped;
    points.SetGrowth(kPointGrowth);
    fUnwarped.reset();
    fCacheValid = false;
}

void CCEnvelope::SortPointsIfNeeded()
{
    StableSortByTick(points);
}

// ---- the 'Mcrv' chunk ----
//
// One lane. Little-endian.
//   int32   tag 'Mcrv' (bytes "vrcM")
//   int32   version, 1
//   uint8   controller
//   uint8   kind
//   uint8   creation byte
//   uint8   flags
//   float   default value
//   int32   setting (100)
//   int32   point count n
//   n ×     int32 tick, float value, float curve parameter, uint8 curve kind (13 bytes)
//   int16   0, end marker
// The whole chunk must be present, end marker included; the count is checked against the
// bytes left before the points are read.

void CCEnvelope::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt32(kChunkVersion);
    buffer.AddUInt8(controller);
    buffer.AddUInt8(kind);
    buffer.AddUInt8(creationByte);
    buffer.AddUInt8(flags);
    buffer.AddFloat(defaultValue);
    buffer.AddInt32(setting);
    buffer.AddInt32(points.Count());
    for (const CCEnvelopePoint& point : points) {
        buffer.AddInt32(point.tick);
        buffer.AddFloat(point.value);
        buffer.AddFloat(point.curveParameter);
        buffer.AddUInt8(point.curveKind);
    }
    buffer.AddInt16(0);
}

int32 CCEnvelope::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    const auto fail = [&]() {
        buffer.SetPosition(start);
        return kFailed;
    };
    if (buffer.BytesLeft() < kHeaderSize + kEndMarkerSize)
        return fail();
    if (buffer.ReadUInt32() != kChunkTag || buffer.ReadInt32() != kChunkVersion)
        return fail();
    const uint8 readController = buffer.ReadUInt8();
    const uint8 readKind = buffer.ReadUInt8();
    const uint8 readCreation = buffer.ReadUInt8();
    const uint8 readFlags = buffer.ReadUInt8();
    const float readDefault = buffer.ReadFloat();
    const int32 readSetting = buffer.ReadInt32();
    const int32 count = buffer.ReadInt32();
    if (count < 0 || int64(count) * kPointSize + kEndMarkerSize > buffer.BytesLeft())
        return fail();

    TArray<CCEnvelopePoint> readPoints;
    readPoints.SetGrowth(kPointGrowth);
    readPoints.Reserve(count > 0 ? count : 1);
    for (int32 i = 0; i < count; i++) {
        CCEnvelopePoint point;
        point.tick = buffer.ReadInt32();
        point.value = buffer.ReadFloat();
        point.curveParameter = buffer.ReadFloat();
        point.curveKind = buffer.ReadUInt8();
        readPoints.Add(point);
    }
    buffer.ReadInt16();
    StableSortByTick(readPoints);

    controller = readController;
    kind = readKind;
    creationByte = readCreation;
    flags = readFlags;
    defaultValue = readDefault;
    setting = readSetting;
    points = std::move(readPoints);
    fUnwarped.reset();
    fCache.MakeEmpty();
    fCacheValid = false;
    return kOK;
}

// ---- lane lists ----

CCEnvelopeList::CCEnvelopeList() = default;

CCEnvelopeList::CCEnvelopeList(const CCEnvelopeList& other)
{
    std::lock_guard<std::mutex> guard(other.fLock);
    for (CCEnvelope* lane : other.fLanes)
        fLanes.AddItem(new CCEnvelope(*lane));
}

CCEnvelopeList::~CCEnvelopeList()
{
    MakeEmpty();
}

void CCEnvelopeList::MakeEmpty()
{
    TList<CCEnvelope*> released;
    {
        std::lock_guard<std::mutex> guard(fLock);
        released = std::move(fLanes);
    }
    for (CCEnvelope* lane : released)
        lane->Release();
}

CCEnvelope* CCEnvelopeList::FindLane(uint8 controller) const
{
    std::lock_guard<std::mutex> guard(fLock);
    for (CCEnvelope* lane : fLanes) {
        if (lane->controller == controller)
            return lane;
    }
    return nullptr;
}

CCEnvelope* CCEnvelopeList::AddLane(uint8 controller, int32 index)
{
    CCEnvelope* lane = new CCEnvelope(controller);
    std::lock_guard<std::mutex> guard(fLock);
    fLanes.InsertItem(lane, index);
    return lane;
}

int32 CCEnvelopeList::CountLanes() const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fLanes.Count();
}

CCEnvelope* CCEnvelopeList::LaneAt(int32 index) const
{
    std::lock_guard<std::mutex> guard(fLock);
    return fLanes.ItemAt(index);
}

bool CCEnvelopeList::HasPoints() const
{
    std::lock_guard<std::mutex> guard(fLock);
    for (CCEnvelope* lane : fLanes) {
        if (lane->CountPoints() > 0)
            return true;
    }
    return false;
}

void CCEnvelopeList::Render(int32 offset, int32 from, int32 to, LaneEventSink& events)
{
    std::lock_guard<std::mutex> guard(fLock);
    for (CCEnvelope* lane : fLanes) {
        // Velocity lanes shape notes as they are rendered; they send no events of their own.
        if (lane->controller != kLaneNoteOnVelocity)
            lane->Render(offset, from, to, events);
    }
}

// ---- the "sCCM" chunk ----
//
// A lane list. Little-endian.
//   int32   tag 'MCCs' (bytes "sCCM")
//   int32   version, 1
//   int32   lane count
//   ...     one 'Mcrv' chunk per lane, in list order
// A lane count above what the bytes left could hold (each lane takes at least 26) is refused
// before any lane is made.

void CCEnvelopeList::Save(PBuffer& buffer) const
{
    std::lock_guard<std::mutex> guard(fLock);
    buffer.AddUInt32(kChunkTag);
    buffer.AddInt32(kChunkVersion);
    buffer.AddInt32(fLanes.Count());
    for (const CCEnvelope* lane : fLanes)
        lane->Save(buffer);
}

int32 CCEnvelopeList::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    TList<CCEnvelope*> read;
    const auto fail = [&]() {
        for (CCEnvelope* lane : read)
            lane->Release();
        buffer.SetPosition(start);
        return kFailed;
    };
    if (buffer.BytesLeft() < 12)
        return fail();
    if (buffer.ReadUInt32() != kChunkTag || buffer.ReadInt32() != kChunkVersion)
        return fail();
    const int32 count = buffer.ReadInt32();
    constexpr int32 kSmallestLane = CCEnvelope::kHeaderSize + CCEnvelope::kEndMarkerSize;
    if (count < 0 || count > buffer.BytesLeft() / kSmallestLane)
        return fail();
    for (int32 i = 0; i < count; i++) {
        CCEnvelope* lane = new CCEnvelope(kLaneUnset);
        read.AddItem(lane);
        if (lane->Load(buffer) != kOK)
            return fail();
    }

    TList<CCEnvelope*> old;
    {
        std::lock_guard<std::mutex> guard(fLock);
        old = std::move(fLanes);
        fLanes = std::move(read);
    }
    for (CCEnvelope* lane : old)
        lane->Release();
    return kOK;
}

// ---- the hooks of phrase note events ----

namespace {

bool LanesHavePoints(const CCEnvelopeList* lanes)
{
    return lanes->HasPoints();
}

CCEnvelopeList* CopyLanes(const CCEnvelopeList* lanes)
{
    return new CCEnvelopeList(*lanes);
}

void ReleaseLanes(CCEnvelopeList* lanes)
{
    delete lanes;
}

void DeleteLane(CCEnvelope* lane)
{
    lane->Release();
}

void SaveLanes(const CCEnvelopeList* lanes, PBuffer& buffer)
{
    lanes->Save(buffer);
}

CCEnvelopeList* LoadLanes(PBuffer& buffer)
{
    std::unique_ptr<CCEnvelopeList> lanes = std::make_unique<CCEnvelopeList>();
    if (lanes->Load(buffer) != kOK)
        return nullptr;
    return lanes.release(); // the caller owns it
}

const PhraseNoteLaneHooks kLaneHooks = {
    LanesHavePoints, CopyLanes, ReleaseLanes, DeleteLane, SaveLanes, LoadLanes,
};

std::once_flag sHooksRegistered;

} // namespace

void RegisterControllerLaneHooks()
{
    // Set on every call, so a program (or a test) that put another table in place gets these
    // back; the curve table is built once.
    SetPhraseNoteLaneHooks(&kLaneHooks);
    std::call_once(sHooksRegistered, []() {
        GetRingingCurveValue(0.0f); // build the table before any render pass needs it
    });
}
