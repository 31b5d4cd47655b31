// Automation lanes: defaults, points and curves, the ringing table, warping, the render
// cache and rendering into events, the lane list, the 'Mcrv' and "sCCM" chunks, and per-note
// lanes through the note event hooks.
#include "phrase/ControllerLane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/PLooperLock.h"
#include "framework/Status.h"
#include "phrase/ControllerLaneSink.h"
#include "phrase/PhraseNoteEvent.h"

namespace {

// Draws automation lanes from points, renders them into a sink and compares the events that come
// out with literal lists. RecordingSink stands in for a track and keeps events sorted by tick,
// while the fake track event list further down exercises the real adapter. MakeRamp gives a simple
// two-point lane, and FillBusyLane with ExpectSameLane carries the chunk tests, which save, damage
// and reload lanes. Lane flags change while rendering, so the order of Render calls on one lane
// matters.
struct SentEvent {
    int32 tick;
    uint8 status;
    uint8 data1;
    uint8 data2;

    bool operator==(const SentEvent&) const = default;
};

// Used by the test framework to print mismatched events. The stream goes back to decimal before
// the data bytes, otherwise 100 would print as 64.
std::ostream& operator<<(std::ostream& out, const SentEvent& e)
{
    return out << "{" << e.tick << ", 0x" << std::hex << int(e.status) << std::dec << ", "
               << int(e.data1) << ", " << int(e.data2) << "}";
}

// Records what a lane sends, in the order a track event list would hold it.
class RecordingSink : public LaneEventSink {
public:
    // The sink interface passes data2 before data1, while SentEvent stores data1 first. Both are
    // bytes, so a swap would compile without complaint.
    void InsertEvent(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        Insert(SentEvent{tick, status, data1, data2});
    }
    // Shares the sorted insert with InsertEvent, so a low byte sent straight after its high byte
    // also lands straight after it. With refuseDirect set nothing is stored and the caller is told
    // so.
    bool InsertAfterTick(int32 tick, uint8 status, uint8 data2, uint8 data1) override
    {
        if (refuseDirect)
            return false;
        Insert(SentEvent{tick, status, data1, data2});
        return true;
    }
    void RemoveControllerEvents(uint8 controller, int32 from, int32 to) override
    {
        removals++;
        std::erase_if(events, [&](const SentEvent& e) {
            // Both ends of the range are included, so an old event exactly on the window's first
            // or last tick is removed too.
            if (e.tick < from || e.tick > to)
                return false;
            // Numbers below 128 are plain MIDI controllers, told apart by data1. The numbers 128,
            // 131 and 132 are lanes with a status byte of their own: pitch bend, channel pressure
            // and key pressure.
            if (controller < 128)
                return e.status == 0xB0 && e.data1 == controller;
            return (controller == 128 && e.status == 0xE0) ||
                   (controller == 131 && e.status == 0xD0) ||
                   (controller == 132 && e.status == 0xA0);
        });
    }

    std::vector<SentEvent> events;
    int32 removals = 0;
    bool refuseDirect = false;

private:
    void Insert(const SentEvent& event)
    {
        auto at = events.end();
        // Steps back over strictly later events only, so events on the same tick keep the order in
        // which they were sent. The tests on high and low bytes rely on this.
        while (at != events.begin() && (at - 1)->tick > event.tick)
            --at;
        events.insert(at, event);
    }
};

// A lane from `from` to `to` over [0, 1024].
CCEnvelope MakeRamp(uint8 controller, float from, float to, uint8 curveKind = kCurvePower,
                    float curveParameter = 1.0f)
{
    CCEnvelope lane(controller);
    lane.SetPoint(0, from);
    lane.SetPoint(1024, to);
    // A curve belongs to the point that opens its segment, so setting it on the first point shapes
    // the whole ramp.
    lane.points[0].curveKind = curveKind;
    lane.points[0].curveParameter = curveParameter;
    return lane;
}

// Compares the fields a chunk carries; the reference count, word and the render cache are left
// out. Floats are compared exactly, since saving and loading must not change a bit of them.
void ExpectSameLane(const CCEnvelope& a, const CCEnvelope& b)
{
    EXPECT_EQ(a.controller, b.controller);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.creationByte, b.creationByte);
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.defaultValue, b.defaultValue);
    EXPECT_EQ(a.setting, b.setting);
    // Ends the helper on a mismatch, before the loop can index past the shorter lane.
    ASSERT_EQ(a.CountPoints(), b.CountPoints());
    for (int32 i = 0; i < a.CountPoints(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.points[i].tick, b.points[i].tick);
        EXPECT_EQ(a.points[i].value, b.points[i].value);
        EXPECT_EQ(a.points[i].curveParameter, b.points[i].curveParameter);
        EXPECT_EQ(a.points[i].curveKind, b.points[i].curveKind);
    }
}

// Fills a fresh lane of controller 11 with every saved field away from its default (filled in
// place: a copy would restart the setting).
void FillBusyLane(CCEnvelope& lane)
{
    lane.controller = 11;
    lane.kind = 17;
    lane.creationByte = 3;
    lane.flags = kLaneDirty;
    lane.defaultValue = 0.25f;
    lane.setting = 77;
    // A tick before 0 shows that ticks are stored with their sign.
    lane.SetPoint(-48, 0.1f);
    lane.SetPoint(0, 0.5f);
    lane.SetPoint(960, 0.9f);
    lane.points[1].curveKind = kCurveS;
    lane.points[1].curveParameter = 2.5f;
}

} // namespace

// ---- defaults and points ----

TEST(ControllerLaneTest, NewLaneTakesItsControllersKindAndDefault)
{
    // The pairs 63 and 64, and 69 and 70, sit on both sides of the borders where the kind changes
    // from 16 to 128 and back. Controllers 8, 10 and 128 rest in the middle, at 0.5, instead of at
    // full value.
    const struct {
        uint8 controller;
        uint8 kind;
        float defaultValue;
    } cases[] = {
        {7, 16, 1.0f},    {8, 16, 0.5f},   {10, 16, 0.5f},  {63, 16, 1.0f},
        {64, 128, 1.0f},  {69, 128, 1.0f}, {70, 16, 1.0f},  {128, 16, 0.5f},
        {129, 192, 1.0f}, {131, 16, 1.0f}, {253, 18, 1.0f}, {255, 16, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.controller));
        const CCEnvelope lane(c.controller);
        EXPECT_EQ(lane.kind, c.kind);
        EXPECT_EQ(lane.defaultValue, c.defaultValue);
        EXPECT_EQ(lane.creationByte, 1);
        EXPECT_EQ(lane.setting, 100);
        EXPECT_EQ(lane.flags, 0);
        EXPECT_EQ(lane.ReferenceCount(), 1);
        EXPECT_EQ(lane.points.Growth(), 1024);
    }
}

TEST(ControllerLaneTest, SetPointKeepsTickOrderAndNeverReplaces)
{
    // SetPoint returns the index where the point went. Earlier indexes shift when a later call
    // inserts in front of them, so only the final order is compared below.
    CCEnvelope lane(7);
    EXPECT_EQ(lane.SetPoint(100, 0.1f), 0);
    EXPECT_EQ(lane.SetPoint(300, 0.3f), 1); // after the last
    EXPECT_EQ(lane.SetPoint(50, 0.05f), 0); // before the first
    EXPECT_EQ(lane.SetPoint(100, 0.2f), 2); // at an existing tick: after it
    EXPECT_EQ(lane.SetPoint(300, 0.4f), 4); // at the last tick: appended
    EXPECT_EQ(lane.SetPoint(200, 0.25f), 3);
    const int32 ticks[] = {50, 100, 100, 200, 300, 300};
    const float values[] = {0.05f, 0.1f, 0.2f, 0.25f, 0.3f, 0.4f};
    ASSERT_EQ(lane.CountPoints(), 6);
    for (int32 i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lane.points[i].tick, ticks[i]);
        EXPECT_EQ(lane.points[i].value, values[i]);
        EXPECT_EQ(lane.points[i].curveKind, 0);
        EXPECT_EQ(lane.points[i].curveParameter, 1.0f);
        EXPECT_EQ(lane.points[i].instance, nullptr);
    }
}

TEST(ControllerLaneTest, CopyKeepsPointsAndRestartsSetting)
{
    CCEnvelope lane;
    FillBusyLane(lane);
    lane.word = 9;
    // Raises the count to 2, so a copy that took the count over would not report 1.
    lane.AddReference();
    const CCEnvelope copy(lane);
    EXPECT_EQ(copy.controller, 11);
    EXPECT_EQ(copy.kind, 17);
    EXPECT_EQ(copy.creationByte, 3);
    EXPECT_EQ(copy.word, 9u);
    EXPECT_EQ(copy.flags, kLaneDirty);
    EXPECT_EQ(copy.defaultValue, 0.25f);
    EXPECT_EQ(copy.setting, 100);
    EXPECT_EQ(copy.ReferenceCount(), 1);
    EXPECT_FALSE(copy.IsCacheValid());
    ASSERT_EQ(copy.CountPoints(), 3);
    EXPECT_EQ(copy.points[1].curveParameter, 2.5f);
    // Gives back the extra reference, which leaves the count at 1 for this lane on the stack.
    lane.Release();
}

// ---- values ----

TEST(ControllerLaneTest, FindSegmentFollowsTheCurveKinds)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        uint8 kind;
        float parameter;
        int32 tick;
        float expected;
    } cases[] = {
        {"linear", kCurvePower, 1.0f, 512, 0.5f},
        {"power 2", kCurvePower, 2.0f, 512, 0.25f},
        {"power 0.5", kCurvePower, 0.5f, 512, 0.75f},
        {"S 2 middle", kCurveS, 2.0f, 512, 0.5f},
        {"S 2 quarter", kCurveS, 2.0f, 256, 0.125f},
        {"S 1 is linear", kCurveS, 1.0f, 256, 0.25f},
        {"jump", kCurveJump, 1.0f, 1, 1.0f},
        {"hold", kCurveHold, 1.0f, 1023, 0.0f},
        {"reverse power 2", kCurveReversePower, 2.0f, 512, 0.75f},
        {"ringing approach start", kCurveRingingApproach, 1.0f, 0, 0.0f},
        {"ringing release start", kCurveRingingRelease, 1.0f, 0, 0.0f},
        {"unknown kind", 9, 1.0f, 512, 0.0f},
        {"zero exponent stays finite", kCurvePower, 0.0f, 512, 1.0f},
        {"end point", kCurvePower, 2.0f, 1024, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CCEnvelope lane = MakeRamp(7, 0.0f, 1.0f, c.kind, c.parameter);
        // Starts as true so that the check below shows FindSegment clearing it.
        bool outOfRange = true;
        EXPECT_NEAR(lane.FindSegment(c.tick, outOfRange), c.expected, 1e-5f);
        EXPECT_FALSE(outOfRange);
        EXPECT_NE(lane.FindSegment(c.tick, outOfRange), inf);
    }
}

TEST(ControllerLaneTest, RingingCurvesSettleOnTheirTargets)
{
    // The release starts on the point's value (R(0) = 1) and ends on the next one.
    const CCEnvelope release = MakeRamp(7, 0.2f, 0.8f, kCurveRingingRelease);
    bool outOfRange = false;
    EXPECT_NEAR(release.FindSegment(1, outOfRange), 0.2f, 1e-3f);
    EXPECT_NEAR(release.FindSegment(1023, outOfRange), 0.8f, 1e-2f);
    const CCEnvelope approach = MakeRamp(7, 0.2f, 0.8f, kCurveRingingApproach);
    // The approach gets a tighter tolerance than the release, 0.001 against 0.01, one tick before
    // the end.
    EXPECT_NEAR(approach.FindSegment(1023, outOfRange), 0.8f, 1e-3f);

    // The curve is 1 in the middle, the same on both sides, and 0 from -1 and 1 outwards.
    // Not-a-number input also gives 0, which keeps it from spreading into lane values.
    const struct {
        float x;
        float expected;
    } cases[] = {
        {0.0f, 1.0f},   {-1.0f, 0.0f},   {1.0f, 0.0f},     {1.5f, 0.0f},
        {-1.01f, 0.0f}, {0.5f, 0.4626f}, {-0.5f, 0.4626f}, {std::nanf(""), 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(GetRingingCurveValue(c.x), c.expected, 1e-3f);
    }
}

TEST(ControllerLaneTest, FindSegmentOutsideThePointsReportsOutOfRange)
{
    CCEnvelope lane(7);
    bool outOfRange = false;
    EXPECT_EQ(lane.FindSegment(0, outOfRange), 0.0f);
    EXPECT_TRUE(outOfRange);
    // A lane without points has no end value to fall back on, so ValueAt gives 0 as well.
    EXPECT_EQ(lane.ValueAt(0), 0.0f);

    lane.SetPoint(100, 0.3f);
    lane.SetPoint(100, 0.4f); // a vertical step at the first tick
    lane.SetPoint(200, 0.6f);
    lane.SetPoint(200, 0.8f); // and at the last
    // Outside the points FindSegment returns 0 and sets the flag, while ValueAt holds the nearest
    // end point. Where two points share a tick, the first pair answers with its first value, 0.3,
    // and the last pair with its last, 0.8. Tick 150 lies halfway between 0.4 and 0.6. The int32
    // limits show that tick differences must not wrap.
    const struct {
        int32 tick;
        bool out;
        float value;
        float everywhere;
    } cases[] = {
        {99, true, 0.0f, 0.3f},        {100, false, 0.3f, 0.3f}, {150, false, 0.5f, 0.5f},
        {200, false, 0.8f, 0.8f},      {201, true, 0.0f, 0.8f},  {INT32_MIN, true, 0.0f, 0.3f},
        {INT32_MAX, true, 0.0f, 0.8f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_NEAR(lane.FindSegment(c.tick, outOfRange), c.value, 1e-6f);
        EXPECT_EQ(outOfRange, c.out);
        EXPECT_NEAR(lane.ValueAt(c.tick), c.everywhere, 1e-6f);
    }
}

TEST(ControllerLaneTest, GetValueAndNextNamesTheFollowingPoint)
{
    CCEnvelope lane(7);
    lane.SetPoint(0, 0.5f);
    lane.SetPoint(100, 0.5f);
    lane.SetPoint(200, 1.0f);
    // The next point is strictly later than the tick asked for, so tick 0 names the point at 100
    // and tick 200 has none, shown by index -1. The same flag compares the value here with the
    // next point's value: 0.75 at tick 150 differs from 1.0.
    const struct {
        int32 tick;
        float value;
        bool same;
        int32 nextTick;
        int32 nextIndex;
    } cases[] = {
        {-50, 0.5f, true, 0, 0},     {0, 0.5f, true, 100, 1},   {50, 0.5f, true, 100, 1},
        {150, 0.75f, false, 200, 2}, {200, 1.0f, false, 0, -1}, {900, 1.0f, false, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        const LaneValueAndNext answer = lane.GetValueAndNext(c.tick);
        EXPECT_NEAR(answer.value, c.value, 1e-6f);
        EXPECT_EQ(answer.nextIndex, c.nextIndex);
        // Without a next point only the value and the index are compared; the other two fields are
        // not looked at.
        if (c.nextIndex >= 0) {
            EXPECT_EQ(answer.nextTick, c.nextTick);
            EXPECT_EQ(answer.sameAsNext, c.same);
        }
    }
}

// ---- warping ----

TEST(ControllerLaneTest, WarpTimesAlwaysStartsFromTheUnwarpedTicks)
{
    CCEnvelope lane(7);
    for (int32 tick : {-10, 0, 512, 1024, 1536})
        lane.SetPoint(tick, 0.5f);
    // Between the pairs ticks are scaled, so 512 becomes 1024. After the last pair they keep its
    // shift of 1024, so 1536 becomes 2560, and -10 lies before the first pair and stays.
    const TickPair stretch[] = {{0, 0}, {1024, 2048}};
    lane.WarpTimes(stretch, 2);
    EXPECT_TRUE(lane.IsWarped());
    const int32 stretched[] = {-10, 0, 1024, 2048, 2560}; // the tail only shifts
    for (int32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lane.points[i].tick, stretched[i]);
    }

    // A single pair shifts all that follows it by 256: 512 becomes 768. Starting from the
    // stretched ticks, the same point would have gone from 1024 to 1280.
    const TickPair shift[] = {{256, 512}};
    lane.WarpTimes(shift, 1); // from the original ticks, not the stretched ones
    const int32 shifted[] = {-10, 0, 768, 1280, 1792};
    for (int32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lane.points[i].tick, shifted[i]);
    }

    lane.RestoreTimes();
    EXPECT_FALSE(lane.IsWarped());
    const int32 original[] = {-10, 0, 512, 1024, 1536};
    for (int32 i = 0; i < 5; i++)
        EXPECT_EQ(lane.points[i].tick, original[i]);
}

TEST(ControllerLaneTest, WarpPairsThatFoldBackKeepPointsInOrder)
{
    CCEnvelope lane(7);
    for (int32 tick : {100, 600, 1100})
        lane.SetPoint(tick, float(tick));
    // The second pair maps to an earlier tick than the first. Taken straight, 600 would land on
    // 1600 and 1100 on 100, which would break the tick order that searching and rendering depend
    // on.
    const TickPair folded[] = {{500, 2000}, {1000, 0}};
    lane.WarpTimes(folded, 2);
    // Equal ticks are allowed, so points may fall together but may not change places.
    for (int32 i = 1; i < lane.CountPoints(); i++)
        EXPECT_LE(lane.points[i - 1].tick, lane.points[i].tick);
}

// ---- time ranges ----

TEST(ControllerLaneTest, TimeRangeIntersect)
{
    // An empty result is written as 0 to -1. The two ranges are not interchangeable at the far
    // end: 0..100 with 100..100 gives tick 100, while 100..100 with 0..100 gives nothing.
    const struct {
        TimeRange<int> a, b, expected;
    } cases[] = {
        {{0, 100}, {50, 200}, {50, 100}},
        {{0, 100}, {100, 200}, {0, -1}}, // touching is not overlapping
        {{0, 100}, {200, 300}, {0, -1}},
        {{50, 50}, {0, 100}, {50, 50}}, // a zero-length range is its tick
        {{100, 100}, {0, 100}, {0, -1}},
        {{0, 100}, {100, 100}, {100, 100}}, // a zero-length second range meets the end
        {{0, 100}, {40, 40}, {40, 40}},
        {{0, 100}, {-1, -1}, {0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.a.start << ".." << c.a.end << " x " << c.b.start << ".." << c.b.end);
        const TimeRange<int> result = c.a.Intersect(c.b);
        EXPECT_EQ(result.start, c.expected.start);
        EXPECT_EQ(result.end, c.expected.end);
    }
}

// ---- the render cache ----

TEST(ControllerLaneTest, AdaptiveCacheStepsWithTheChangeAndJumpsFlatStretches)
{
    CCEnvelope lane(7);
    lane.SetPoint(0, 0.0f);
    lane.SetPoint(1024, 1.0f);
    lane.SetPoint(4096, 1.0f); // flat: no samples in between
    lane.SetPoint(8192, 0.5f);
    lane.BuildRenderCache(0);
    const TArray<CCEnvelopeSample>& cache = lane.RenderCache();
    ASSERT_GE(cache.Count(), 3);
    EXPECT_EQ(cache[0].tick, 0);
    EXPECT_EQ(cache[0].value, 0.0f);
    EXPECT_EQ(cache[cache.Count() - 1].tick, 8192);
    EXPECT_EQ(cache[cache.Count() - 1].value, 0.5f);
    for (int32 i = 1; i < cache.Count(); i++) {
        SCOPED_TRACE(i);
        const int32 gap = cache[i].tick - cache[i - 1].tick;
        // Samples stay at least two ticks apart, which also rules out two samples on one tick.
        EXPECT_GE(gap, 2);
        if (cache[i - 1].tick >= 1024 && cache[i - 1].tick < 4096)
            EXPECT_EQ(cache[i].tick, 4096); // straight across the flat stretch
        else
            EXPECT_LE(gap, 256);
        // Bounds the jump in value between neighbouring samples, so a steep part needs more
        // samples than a shallow one.
        EXPECT_LE(std::fabs(cache[i].value - cache[i - 1].value), 0.05f);
    }
    // Kind 18 samples four times as densely on the same ramp.
    CCEnvelope fine = MakeRamp(253, 0.0f, 1.0f);
    CCEnvelope coarse = MakeRamp(7, 0.0f, 1.0f);
    fine.BuildRenderCache(0);
    coarse.BuildRenderCache(0);
    // Asks for more than three times as many samples instead of exactly four, since step rounding
    // and the end points shift the counts a little.
    EXPECT_GT(fine.RenderCache().Count(), 3 * coarse.RenderCache().Count());
}

TEST(ControllerLaneTest, CacheIsRebuiltOnlyWhenItMustBe)
{
    CCEnvelope adaptive = MakeRamp(7, 0.0f, 1.0f);
    adaptive.BuildRenderCache(0);
    const int32 samples = adaptive.RenderCache().Count();
    adaptive.BuildRenderCache(1); // continuous lanes ignore the offset once valid
    EXPECT_EQ(adaptive.RenderCache().Count(), samples);
    // Changing the points must drop the cache, or the next render would still follow the old ramp.
    adaptive.SetPoint(2048, 0.0f);
    EXPECT_FALSE(adaptive.IsCacheValid());

    CCEnvelope grid = MakeRamp(7, 0.0f, 1.0f);
    grid.kind = 8; // every 256 ticks
    grid.BuildRenderCache(0);
    const int32 aligned[] = {0, 256, 512, 768, 1024};
    ASSERT_EQ(grid.RenderCache().Count(), 5);
    for (int32 i = 0; i < 5; i++)
        EXPECT_EQ(grid.RenderCache()[i].tick, aligned[i]);
    // The grid lies on song ticks, not lane ticks. With the lane starting at 100, the samples fall
    // where lane tick + 100 is a multiple of 256: 156, 412, 668 and 924. The lane's own first and
    // last ticks are sampled as well, which makes six.
    grid.BuildRenderCache(100); // the grid falls elsewhere: rebuilt
    const int32 moved[] = {0, 156, 412, 668, 924, 1024};
    ASSERT_EQ(grid.RenderCache().Count(), 6);
    for (int32 i = 0; i < 6; i++)
        EXPECT_EQ(grid.RenderCache()[i].tick, moved[i]);
}

TEST(ControllerLaneTest, SwitchLanesSendTheirPointsAsTheyAre)
{
    CCEnvelope pedal(64);
    pedal.SetPoint(0, 1.0f);
    pedal.SetPoint(500, 0.0f);
    pedal.SetPoint(900, 1.0f);
    RecordingSink sink;
    pedal.Render(0, 0, 2048, sink);
    // Three points give three events: nothing is sampled between them, and controller 64 has no
    // low byte to send.
    const std::vector<SentEvent> expected = {
        {0, 0xB0, 64, 127}, {500, 0xB0, 64, 0}, {900, 0xB0, 64, 127}};
    EXPECT_EQ(sink.events, expected);
}

// ---- rendering ----

TEST(ControllerLaneTest, ResetSendsTheResetValuesOnceThenNothing)
{
    // Each controller has its own resting value, such as 100 for 7 and 64 for 10. Where a low half
    // exists it goes to the controller number plus 32, so 7 is followed by 39 and 74 by 106.
    // Controller 133 has no event to send, yet its flag changes like the others.
    const struct {
        uint8 controller;
        std::vector<SentEvent> expected;
    } cases[] = {
        {7, {{256, 0xB0, 7, 100}, {256, 0xB0, 39, 0}}},
        {10, {{256, 0xB0, 10, 64}, {256, 0xB0, 42, 0}}},
        {11, {{256, 0xB0, 11, 127}, {256, 0xB0, 43, 0}}},
        {74, {{256, 0xB0, 74, 0}, {256, 0xB0, 106, 0}}},
        {64, {{256, 0xB0, 64, 0}}},
        {128, {{256, 0xE0, 0, 64}}},
        {131, {{256, 0xD0, 0, 0}}},
        {132, {{256, 0xA0, 0, 0}}},
        {133, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.controller));
        CCEnvelope lane = MakeRamp(c.controller, 0.3f, 0.6f);
        lane.flags = kLaneResetRequested;
        RecordingSink sink;
        // This event has the value 5 and is missing from the expected lists, so the reset must
        // clear the window before it sends.
        if (c.controller < 128)
            sink.events.push_back({256, 0xB0, c.controller, 5}); // an old event at the start
        lane.Render(0, 256, 512, sink);
        EXPECT_EQ(sink.events, c.expected);
        // The request has turned into a record that the reset went out. That record keeps the two
        // later renders silent, although the lane still has a ramp and one window begins at tick
        // 0.
        EXPECT_EQ(lane.flags, kLaneResetSent);
        sink.events.clear();
        lane.Render(0, 0, 2048, sink);
        lane.Render(0, 512, 1024, sink);
        EXPECT_TRUE(sink.events.empty());
    }
}

TEST(ControllerLaneTest, ValuesBecomeDataBytesWithoutWrapping)
{
    const float nan = std::nanf("");
    // A value is limited to 0..1, scaled and rounded down: 0.5 * 127 = 63.5 gives 63. Controller 1
    // is scaled to 14 bits, 0.5 * 16383 = 8191.5 gives 8191, which splits into 63 * 128 + 127.
    // Pitch bend carries its low half in data1 and must rest exactly at 64 * 128 = 8192, so 0.5
    // gives 0 and 64.
    const struct {
        uint8 controller;
        float value;
        std::vector<SentEvent> expected;
    } cases[] = {
        {128, 0.5f, {{0, 0xE0, 0, 64}}},
        {128, 1.0f, {{0, 0xE0, 127, 127}}},
        {128, 0.0f, {{0, 0xE0, 0, 0}}},
        {128, 7.0f, {{0, 0xE0, 127, 127}}},
        {128, nan, {{0, 0xE0, 0, 64}}}, // no number: the centre
        {85, 0.5f, {{0, 0xB0, 85, 63}}},
        {85, 1.0f, {{0, 0xB0, 85, 127}}},
        {85, 1.01f, {{0, 0xB0, 85, 127}}}, // not 128 & 0x7f = 0
        {85, -0.5f, {{0, 0xB0, 85, 0}}},
        {85, nan, {{0, 0xB0, 85, 0}}},
        {1, 1.0f, {{0, 0xB0, 1, 127}, {0, 0xB0, 33, 127}}}, // 14 bits: 16383
        {1, 0.5f, {{0, 0xB0, 1, 63}, {0, 0xB0, 33, 127}}},  // 8191
        {1, 2.0f, {{0, 0xB0, 1, 127}, {0, 0xB0, 33, 127}}},
        {131, 1.0f, {{0, 0xD0, 0, 127}}},
        {132, 0.25f, {{0, 0xA0, 0, 31}}},
        {130, 1.0f, {}},
        {253, 1.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.controller) << " " << c.value);
        CCEnvelope lane(c.controller);
        // A constant lane sends its default value and needs no points, which lets the table feed
        // in values directly.
        lane.flags = kLaneConstant;
        lane.defaultValue = c.value;
        RecordingSink sink;
        lane.Render(0, 0, 1024, sink);
        EXPECT_EQ(sink.events, c.expected);
    }
}

TEST(ControllerLaneTest, ConstantLaneSendsOnlyAtAStart)
{
    CCEnvelope lane(85);
    lane.flags = kLaneConstant;
    lane.defaultValue = 0.5f;
    lane.SetPoint(0, 1.0f); // ignored
    RecordingSink sink;
    // The window does not hold the lane's start and nothing is marked dirty, so there is nothing
    // to announce.
    lane.Render(0, 1024, 2048, sink);
    EXPECT_TRUE(sink.events.empty());
    // Dirty asks for the value again at the start of the window. Rendering uses the request up but
    // leaves the constant flag set.
    lane.flags |= kLaneDirty;
    lane.Render(0, 1024, 2048, sink);
    const std::vector<SentEvent> expected = {{1024, 0xB0, 85, 63}};
    EXPECT_EQ(sink.events, expected);
    EXPECT_EQ(lane.flags, kLaneConstant);
}

TEST(ControllerLaneTest, RenderSendsTheWindowsPartOfTheLane)
{
    // Controller 85 sends one event per value, without a low half. That is what lets the loop
    // below ask for strictly rising ticks.
    CCEnvelope lane = MakeRamp(85, 0.0f, 1.0f);
    RecordingSink sink;
    lane.Render(0, 0, 4096, sink);
    ASSERT_GE(sink.events.size(), 10u);
    EXPECT_EQ(sink.events.front(), (SentEvent{0, 0xB0, 85, 0}));
    EXPECT_EQ(sink.events.back(), (SentEvent{1024, 0xB0, 85, 127}));
    for (size_t i = 1; i < sink.events.size(); i++) {
        EXPECT_GT(sink.events[i].tick, sink.events[i - 1].tick);
        // Neighbouring samples may round to the same byte, so the values are only required not to
        // fall.
        EXPECT_GE(sink.events[i].data2, sink.events[i - 1].data2);
    }

    // A later window sends only its part and leaves earlier events alone.
    RecordingSink later;
    lane.Render(0, 512, 768, later);
    ASSERT_FALSE(later.events.empty());
    for (const SentEvent& e : later.events) {
        EXPECT_GE(e.tick, 512);
        EXPECT_LE(e.tick, 768);
    }

    // A window that only touches the last tick sends nothing.
    RecordingSink touching;
    lane.Render(0, 1024, 2048, touching);
    EXPECT_TRUE(touching.events.empty());
    RecordingSink before;
    // With an offset of 2000 the lane covers 2000 to 3024, well past the window's end at 1024.
    lane.Render(2000, 512, 1024, before); // the lane starts after the window
    EXPECT_TRUE(before.events.empty());
}

TEST(ControllerLaneTest, DirtyLaneStartsTheWindowAtItsOwnValue)
{
    // The value comes from the lane tick, window start minus offset: 1512 - 1000 = 512 lies
    // halfway up the ramp, and 0.5 * 127 rounds down to 63. The start 500 gives lane tick -500,
    // which takes the first value.
    const struct {
        int32 offset;
        int32 from;
        uint8 expected;
    } cases[] = {
        {0, 512, 63}, // the value at the window start, not at lane tick 0
        {1000, 1512, 63},
        {1000, 500, 0}, // before the lane: its first value
        {0, 3000, 127}, // after it: its last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.from);
        CCEnvelope lane = MakeRamp(85, 0.0f, 1.0f);
        lane.flags = kLaneDirty;
        RecordingSink sink;
        // A window of one tick leaves little room for other samples, so the first event is the one
        // the dirty flag asked for.
        lane.Render(c.offset, c.from, c.from + 1, sink);
        ASSERT_FALSE(sink.events.empty());
        EXPECT_EQ(sink.events.front(), (SentEvent{c.from, 0xB0, 85, c.expected}));
        EXPECT_EQ(lane.flags, 0);
    }
}

TEST(ControllerLaneTest, AFilesLaneSendsNothingBeforeItAndItsCoarseHalfAlone)
{
    // A modulation wheel a MIDI file sent at 500 and 900: nothing before 500, where the file
    // sent nothing, and the coarse half alone. A lane drawn the same way starts every window
    // at its first value and sends both halves.
    const struct {
        uint8 creation;
        int32 from;
        std::vector<SentEvent> expected;
    } cases[] = {
        {kLaneFromFile, 0, {{500, 0xB0, 1, 63}, {900, 0xB0, 1, 127}}},
        {kLaneFromFile, 200, {{500, 0xB0, 1, 63}, {900, 0xB0, 1, 127}}},
        {kLaneFromFile, 700, {{700, 0xB0, 1, 63}, {900, 0xB0, 1, 127}}}, // a chase, inside
        {kLaneMade,
         0,
         {{0, 0xB0, 1, 63},
          {0, 0xB0, 33, 127},
          {500, 0xB0, 1, 63},
          {500, 0xB0, 33, 127},
          {900, 0xB0, 1, 127},
          {900, 0xB0, 33, 127}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.creation) << " from " << c.from);
        CCEnvelope lane(1);
        lane.kind = kLaneSwitch;
        lane.creationByte = c.creation;
        lane.SetPoint(500, 0.5f);
        lane.SetPoint(900, 1.0f);
        // Holds 0.5 up to the next point. A straight segment would already have reached 0.75 at
        // tick 700, giving 95 instead of 63.
        lane.points[0].curveKind = kCurveHold;
        lane.flags = kLaneDirty;
        RecordingSink sink;
        lane.Render(0, c.from, 2048, sink);
        EXPECT_EQ(sink.events, c.expected);
    }
}

TEST(ControllerLaneTest, ExtremeTicksRenderWithoutOverflow)
{
    CCEnvelope lane(85);
    lane.SetPoint(INT32_MAX - 8, 0.0f);
    lane.SetPoint(INT32_MAX, 1.0f);
    RecordingSink sink;
    // Offset plus point tick exceeds int32 here. If the sum wrapped, the events would land on
    // large negative ticks and fail the check below.
    lane.Render(INT32_MAX, INT32_MAX - 100, INT32_MAX, sink); // the lane lies past int32
    // The offset of -100 brings the points back to INT32_MAX - 108 and INT32_MAX - 100, inside
    // this window, so this call is sure to have something to send.
    lane.Render(-100, INT32_MAX - 200, INT32_MAX, sink);
    for (const SentEvent& e : sink.events)
        EXPECT_GE(e.tick, INT32_MAX - 200);
    EXPECT_FALSE(sink.events.empty());
}

TEST(ControllerLaneTest, RefusedDirectInsertsDropOnlyTheirEvents)
{
    CCEnvelope lane(1);
    lane.flags = kLaneConstant;
    lane.defaultValue = 1.0f;
    RecordingSink sink;
    // The high byte goes through InsertEvent and the low byte through InsertAfterTick. Refusing
    // the second must lose controller 33 but still leave controller 1 in place.
    sink.refuseDirect = true;
    lane.Render(0, 0, 10, sink);
    const std::vector<SentEvent> expected = {{0, 0xB0, 1, 127}};
    EXPECT_EQ(sink.events, expected);
}

// ---- the track event list adapter ----

namespace {

// The parts of the song model's track event list the adapter uses.
struct FakeTrackEvent {
    uint8 status = 0, reserved = 0, data1 = 0, data2 = 0;
    int32 tick = 0;
    int64 length = 0;
    int32 trackId = 0;
    int32 tag = 100;
};

// Offers the two ways in that the adapter has: a sorted insert with all fields given, and a raw
// slot at an index that the caller fills itself.
class FakeTrackEventList {
public:
    void InsertEvent(int32 tick, int32 length, uint8 status, int32 data2, int32 data1, int32 tag,
                     int32 trackId)
    {
        FakeTrackEvent event;
        event.tick = tick;
        event.length = length;
        event.status = status;
        event.data2 = uint8(data2);
        event.data1 = uint8(data1);
        event.tag = tag;
        event.trackId = trackId;
        size_t at = events.size();
        // Goes behind events already on the same tick, so a controller sent at 0 follows the
        // note-on at 0.
        while (at > 0 && events[at - 1].tick > tick)
            at--;
        events.insert(events.begin() + long(at), event);
        inserts++;
    }
    FakeTrackEvent* InsertAt(int32 index)
    {
        events.insert(events.begin() + index, FakeTrackEvent());
        // The pointer is into the vector's storage and stops being valid at the next insert, so
        // the caller must fill the slot first.
        return &events[size_t(index)];
    }
    // Only counts the call. The lists built here hold no older controller events that would have
    // to go.
    void RemoveControllerEvents(uint8, int32, int32) { removals++; }
    PLooperLock& Lock() { return lock; }
    int32 Count() const { return int32(events.size()); }
    const FakeTrackEvent& EventAt(int32 index) const { return events[size_t(index)]; }

    std::vector<FakeTrackEvent> events;
    PLooperLock lock;
    int32 inserts = 0;
    int32 removals = 0;
};

} // namespace

TEST(ControllerLaneTest, TrackEventListAdapterPlacesLowBytesAfterTheirTick)
{
    FakeTrackEventList list;
    // One note-on at 0 and one note-off at 500 surround the place where the lane's two events must
    // appear.
    list.InsertEvent(0, 0, 0x90, 100, 60, 7, 0);
    list.InsertEvent(500, 0, 0x80, 0, 60, 7, 0);
    TrackEventListLaneSink<FakeTrackEventList> sink(list);
    CCEnvelope lane(1);
    lane.flags = kLaneConstant;
    lane.defaultValue = 0.5f;
    lane.Render(0, 0, 1024, sink);
    ASSERT_EQ(list.events.size(), 4u);
    EXPECT_EQ(list.events[1].data1, 1);  // after the note-on at 0
    EXPECT_EQ(list.events[2].data1, 33); // straight after its high half
    EXPECT_EQ(list.events[2].tag, 100);
    EXPECT_EQ(list.events[3].tick, 500);
    EXPECT_EQ(list.removals, 1);

    // A list closed for teardown by another thread refuses the direct insert.
    list.lock.SetGate(0xFFFF1234u);
    EXPECT_FALSE(sink.InsertAfterTick(0, 0xB0, 1, 2));
    // Opens the gate again before the sink and the list go out of scope.
    list.lock.SetGate(0);
}

// ---- lane lists ----

TEST(ControllerLaneTest, ListAddsFindsCopiesAndRenders)
{
    CCEnvelopeList lanes;
    EXPECT_FALSE(lanes.HasPoints());
    CCEnvelope* volume = lanes.AddLane(7);
    // Index 0 puts this lane in front of the one already there. The pointer to the first lane must
    // stay usable after that, since it is compared and written through below.
    CCEnvelope* velocity = lanes.AddLane(129, 0);
    CCEnvelope* pan = lanes.AddLane(10, 99); // out of range: appended
    CCEnvelope* second = lanes.AddLane(7, -1);
    ASSERT_EQ(lanes.CountLanes(), 4);
    EXPECT_EQ(lanes.LaneAt(0), velocity);
    EXPECT_EQ(lanes.LaneAt(1), volume);
    EXPECT_EQ(lanes.LaneAt(2), pan);
    EXPECT_EQ(lanes.LaneAt(3), second);
    EXPECT_EQ(lanes.LaneAt(-1), nullptr);
    // Two lanes have controller 7, and the search returns the one that comes first in the list.
    EXPECT_EQ(lanes.FindLane(7), volume);
    EXPECT_EQ(lanes.FindLane(11), nullptr);
    // Four lanes are in the list by now, but lanes alone do not count as content until one has a
    // point.
    EXPECT_FALSE(lanes.HasPoints());

    velocity->SetPoint(0, 1.0f);
    volume->SetPoint(0, 1.0f);
    volume->setting = 55;
    EXPECT_TRUE(lanes.HasPoints());

    RecordingSink sink;
    lanes.Render(0, 0, 100, sink);
    for (const SentEvent& e : sink.events)
        EXPECT_EQ(e.status, 0xB0); // the velocity lane sends nothing
    // Keeps the loop above from passing on an empty result.
    EXPECT_FALSE(sink.events.empty());

    const CCEnvelopeList copy(lanes);
    ASSERT_EQ(copy.CountLanes(), 4);
    // The copy holds lanes of its own, so editing one list leaves the other alone. Each lane is
    // copied as a single lane would be, so the 55 set above returns to 100.
    EXPECT_NE(copy.LaneAt(1), volume);
    EXPECT_EQ(copy.LaneAt(1)->controller, 7);
    EXPECT_EQ(copy.LaneAt(1)->CountPoints(), 1);
    EXPECT_EQ(copy.LaneAt(1)->setting, 100);
}

// ---- chunks ----

TEST(ControllerLaneTest, LaneChunkHasItsLayoutAndRoundTrips)
{
    CCEnvelope lane;
    FillBusyLane(lane);
    PBuffer buffer;
    lane.Save(buffer);
    // The header takes 24 bytes. Each point takes 13: tick, value and curve parameter at four
    // bytes each, and one byte for the curve kind. Two more bytes close the chunk.
    ASSERT_EQ(buffer.Position(), 24 + 3 * 13 + 2);
    const uint8* bytes = buffer.Data();
    // The tag is the number 'Mcrv' stored with its low byte first, so its letters appear reversed
    // in memory.
    EXPECT_EQ(std::memcmp(bytes, "vrcM", 4), 0);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytes[8], 11);          // controller
    EXPECT_EQ(bytes[9], 17);          // kind
    EXPECT_EQ(bytes[10], 3);          // creation byte
    EXPECT_EQ(bytes[11], kLaneDirty); // flags
    EXPECT_EQ(bytes[16], 77);         // setting
    EXPECT_EQ(bytes[20], 3);          // point count
    EXPECT_EQ(bytes[24], 0xD0);       // -48, little-endian
    // Skips the header and the first point, then twelve bytes into the second one, to reach its
    // curve kind.
    EXPECT_EQ(bytes[24 + 13 + 12], kCurveS);

    PBuffer reader;
    reader.SetView(buffer.Data(), buffer.Position());
    // Starts as a different controller, so fields that the load did not set would show up in the
    // comparison.
    CCEnvelope loaded(255);
    ASSERT_EQ(loaded.Load(reader), kOK);
    EXPECT_EQ(reader.BytesLeft(), 0);
    ExpectSameLane(loaded, lane);
}

TEST(ControllerLaneTest, LaneChunkRefusesBadInputAndLeavesTheLane)
{
    CCEnvelope lane;
    FillBusyLane(lane);
    PBuffer good;
    lane.Save(good);
    const int32 size = good.Position();
    // Overwrites one 32-bit word in a copy of the good chunk: the tag is at 0, the version at 4
    // and the point count at 20. All other bytes stay valid, so each case fails for one reason.
    const auto patched = [&](int32 at, uint32 word) {
        std::vector<uint8> bytes(good.Data(), good.Data() + size);
        std::memcpy(bytes.data() + at, &word, 4);
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<uint8> bytes;
    } cases[] = {
        {"wrong tag", patched(0, 'Mcrw')},
        {"version 2", patched(4, 2)},
        {"version 0", patched(4, 0)},
        {"negative count", patched(20, 0xFFFFFFFF)},
        {"count beyond the bytes", patched(20, 4)},
        {"huge count", patched(20, 0x7FFFFFFF)},
        {"empty", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new target for each case, so damage from one failed load cannot hide in or spread to
        // the next.
        CCEnvelope target = MakeRamp(85, 0.2f, 0.4f);
        PBuffer reader;
        reader.SetView(c.bytes.data(), int32(c.bytes.size()));
        EXPECT_EQ(target.Load(reader), kFailed);
        EXPECT_EQ(reader.Position(), 0);
        ExpectSameLane(target, MakeRamp(85, 0.2f, 0.4f));
    }
    // Cuts at each length below the full size, including inside a point and inside the two closing
    // bytes. Each one must fail as a whole and must not leave a shorter lane behind.
    for (int32 cut = 0; cut < size; cut++) {
        SCOPED_TRACE(cut);
        CCEnvelope target = MakeRamp(85, 0.2f, 0.4f);
        PBuffer reader;
        reader.SetView(good.Data(), cut);
        EXPECT_EQ(target.Load(reader), kFailed);
        EXPECT_EQ(reader.Position(), 0);
        ExpectSameLane(target, MakeRamp(85, 0.2f, 0.4f));
    }
}

TEST(ControllerLaneTest, LaneChunkWithPointsOutOfOrderLoadsThemInOrder)
{
    PBuffer buffer;
    buffer.AddUInt32('Mcrv');
    buffer.AddInt32(1);
    for (uint8 b : {uint8(7), uint8(16), uint8(1), uint8(0)})
        buffer.AddUInt8(b);
    buffer.AddFloat(1.0f);
    buffer.AddInt32(100);
    buffer.AddInt32(3);
    // The points are written by hand because SetPoint would have sorted them. Each value is its
    // tick divided by 1000, so a value stays recognisable after sorting.
    for (int32 tick : {900, 100, 100}) {
        buffer.AddInt32(tick);
        buffer.AddFloat(float(tick) / 1000.0f);
        buffer.AddFloat(1.0f);
        buffer.AddUInt8(0);
    }
    buffer.AddInt16(0);
    PBuffer reader;
    reader.SetView(buffer.Data(), buffer.Position());
    CCEnvelope lane(255);
    ASSERT_EQ(lane.Load(reader), kOK);
    ASSERT_EQ(lane.CountPoints(), 3);
    EXPECT_EQ(lane.points[0].tick, 100);
    EXPECT_EQ(lane.points[1].tick, 100);
    EXPECT_EQ(lane.points[2].tick, 900);
    RecordingSink sink;
    lane.Render(0, 0, 2048, sink); // and renders forward
    EXPECT_FALSE(sink.events.empty());
}

TEST(ControllerLaneTest, ListChunkRoundTripsAndCountZeroIsEmpty)
{
    CCEnvelopeList lanes;
    CCEnvelope* volume = lanes.AddLane(7);
    volume->SetPoint(0, 0.5f);
    volume->SetPoint(512, 1.0f);
    lanes.AddLane(128)->SetPoint(64, 0.25f);
    // This lane has no points but is still written, so the list comes back with three lanes.
    lanes.AddLane(253);
    PBuffer buffer;
    lanes.Save(buffer);
    EXPECT_EQ(std::memcmp(buffer.Data(), "sCCM", 4), 0);

    PBuffer reader;
    reader.SetView(buffer.Data(), buffer.Position());
    CCEnvelopeList loaded;
    loaded.AddLane(99); // replaced
    ASSERT_EQ(loaded.Load(reader), kOK);
    EXPECT_EQ(reader.BytesLeft(), 0);
    ASSERT_EQ(loaded.CountLanes(), 3);
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ExpectSameLane(*loaded.LaneAt(i), *lanes.LaneAt(i));
    }

    // Twelve bytes with a count of zero are a valid list. Loading it must clear the three lanes
    // read before, not leave them in place.
    PBuffer empty;
    empty.AddUInt32('MCCs');
    empty.AddInt32(1);
    empty.AddInt32(0);
    PBuffer emptyReader;
    emptyReader.SetView(empty.Data(), empty.Position());
    ASSERT_EQ(loaded.Load(emptyReader), kOK);
    EXPECT_EQ(loaded.CountLanes(), 0);
}

TEST(ControllerLaneTest, ListChunkRefusesBadInputAndLeavesTheList)
{
    CCEnvelopeList lanes;
    lanes.AddLane(7)->SetPoint(0, 0.5f);
    lanes.AddLane(11)->SetPoint(10, 0.75f);
    PBuffer good;
    lanes.Save(good);
    const int32 size = good.Position();
    const auto patched = [&](int32 at, uint32 word) {
        std::vector<uint8> bytes(good.Data(), good.Data() + size);
        std::memcpy(bytes.data() + at, &word, 4);
        return bytes;
    };
    // The list header takes 12 bytes and the first lane, with one point, 24 + 13 + 2, so the
    // second lane starts at byte 51.
    const int32 secondLane = 12 + 24 + 13 + 2;
    const struct {
        const char* name;
        std::vector<uint8> bytes;
    } cases[] = {
        {"wrong tag", patched(0, 'MCCt')},
        {"version 2", patched(4, 2)},
        {"negative count", patched(8, 0xFFFFFFFF)},
        {"huge count", patched(8, 0x10000000)},
        {"one lane too many", patched(8, 3)},
        {"second lane damaged", patched(secondLane, 'xxxx')},
    };
    // The target has one lane of controller 64, which the saved list does not contain, so a partly
    // loaded list cannot be mistaken for the old one.
    const auto expectUntouched = [](const CCEnvelopeList& list) {
        ASSERT_EQ(list.CountLanes(), 1);
        EXPECT_EQ(list.LaneAt(0)->controller, 64);
        EXPECT_EQ(list.LaneAt(0)->CountPoints(), 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CCEnvelopeList target;
        target.AddLane(64)->SetPoint(5, 1.0f);
        PBuffer reader;
        reader.SetView(c.bytes.data(), int32(c.bytes.size()));
        EXPECT_EQ(target.Load(reader), kFailed);
        EXPECT_EQ(reader.Position(), 0);
        expectUntouched(target);
    }
    for (int32 cut = 0; cut < size; cut++) {
        SCOPED_TRACE(cut);
        CCEnvelopeList target;
        target.AddLane(64)->SetPoint(5, 1.0f);
        PBuffer reader;
        reader.SetView(good.Data(), cut);
        EXPECT_EQ(target.Load(reader), kFailed);
        EXPECT_EQ(reader.Position(), 0);
        expectUntouched(target);
    }
}

// ---- per-note lanes ----

TEST(ControllerLaneTest, NoteEventsKeepLanesWithPointsThroughCopiesAndChunks)
{
    // The event copies, saves and loads its lanes through these hooks, so they have to be in place
    // before the first of those steps.
    RegisterControllerLaneHooks();
    PhraseNoteEvent event;
    event.position = 256;
    event.lanes = new CCEnvelopeList; // owned by the event
    CCEnvelope* bend = event.lanes->AddLane(128);
    bend->SetPoint(0, 0.5f);
    bend->SetPoint(128, 1.0f);
    event.lane = new CCEnvelope(7); // scratch: never copied

    const PhraseNoteEvent copy(event);
    ASSERT_NE(copy.lanes, nullptr);
    // Both events own their lanes, so sharing one list would have it freed twice.
    EXPECT_NE(copy.lanes, event.lanes);
    EXPECT_EQ(copy.lane, nullptr);
    EXPECT_EQ(copy.lanes->LaneAt(0)->CountPoints(), 2);

    PBuffer buffer;
    event.Save(buffer);
    // More than the fixed size means the lanes were written after the plain note fields.
    EXPECT_GT(buffer.Position(), PhraseNoteEvent::kChunkSizeWithoutLanes);
    PBuffer reader;
    reader.SetView(buffer.Data(), buffer.Position());
    PhraseNoteEvent loaded;
    ASSERT_EQ(loaded.Load(reader), kOK);
    // The reader has used up the note and its lanes, so a following note would start at the right
    // byte.
    EXPECT_EQ(reader.BytesLeft(), 0);
    ASSERT_NE(loaded.lanes, nullptr);
    ASSERT_EQ(loaded.lanes->CountLanes(), 1);
    ExpectSameLane(*loaded.lanes->LaneAt(0), *bend);

    // Lanes without points are dropped by a copy and not written.
    PhraseNoteEvent empty;
    empty.lanes = new CCEnvelopeList;
    // One lane without a point: the list exists but has no content worth keeping.
    empty.lanes->AddLane(7);
    const PhraseNoteEvent emptyCopy(empty);
    EXPECT_EQ(emptyCopy.lanes, nullptr);
    PBuffer emptyBuffer;
    empty.Save(emptyBuffer);
    EXPECT_EQ(emptyBuffer.Position(), PhraseNoteEvent::kChunkSizeWithoutLanes);
}
