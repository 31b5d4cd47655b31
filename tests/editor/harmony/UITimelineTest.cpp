// The timeline ruler and its view: the ruler lined up with the editor at every scroll, the
// content and the zoom fit, bar and beat labels by beat width and signature, the drawn
// layers pixel by pixel, the playhead (clamps, follow, presses near and far, scrub, hold to
// zoom), range drags and every end of the ruler's drags, the zoom-and-drag gesture, fitting the
// whole range, the wheel, the cursor shapes and the pop-up help. The poller and the zoom animation
// are in UITimelinePollerTest.
#include "editor/harmony/UITimeline.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "SleepCountingClock.h"
#include "TestPlatformWindow.h"
#include "TimelineTestSupport.h"
#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "phrase/GridSnap.h"
#include "song/SongHost.h"
#include "tests/editor/DragEnds.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"

namespace {

using namespace timeline_colors;

// The labels of the labelled marks from beat `first` on, at most `count` of them.
std::vector<std::string> Labels(UITimeline* ruler, int64 first = 0, size_t count = 5)
{
    std::vector<std::string> labels;
    ruler->VisitMarks(ruler->Frame(), [&](const UITimeline::RulerMark& mark) {
        if (mark.beat >= first && mark.labelled && labels.size() < count)
            labels.push_back(mark.label);
    });
    return labels;
}

std::string Joined(const std::vector<std::string>& labels)
{
    std::string text;
    for (const std::string& label : labels)
        text += (text.empty() ? "" : " ") + label;
    return text;
}

// Each channel of the range colour mixed with white by 67/256, as the band is drawn.
uint32 Lightened(uint32 color)
{
    uint32 result = color & 0xFF000000;
    for (int32 shift = 0; shift <= 16; shift += 8)
        result |= ((189 * ((color >> shift) & 0xFF) + 17085) / 256) << shift;
    return result;
}

PBitmap DrawScene(TimelineScene& scene)
{
    PBitmap target(PRect{0, 0, 1000, 400});
    target.clip = PRect{0, 0, 1000, 400};
    scene.view->Draw(&target);
    return target;
}

// The pixels of a rectangle that lie nearer `toward` than `away` (by their green channel):
// the text antialiased over its background.
int32 CountTextPixels(const PBitmap& target, int32 left, int32 top, int32 right, int32 bottom,
                      uint32 toward, uint32 away)
{
    const auto green = [](uint32 color) { return int32((color >> 8) & 0xFF); };
    int32 count = 0;
    for (int32 y = top; y < bottom; y++) {
        for (int32 x = left; x < right; x++) {
            const int32 g = green(target.PixelAt(x, y));
            count += std::abs(g - green(toward)) < std::abs(g - green(away)) ? 1 : 0;
        }
    }
    return count;
}

} // namespace

TEST(UITimelineTest, RulerLinesUpWithTheEditorAtEveryScroll)
{
    // Zoom 64: 4 ticks a pixel, 1024 px of range plus 78 of key column and extra: at most
    // 302 px of scroll in an 800 px view.
    TimelineScene scene;
    const struct {
        float scroll, expected;
    } scrolls[] = {{0, 0}, {100, 100}, {302, 302}, {500, 302}, {-40, 0}};
    for (const auto& s : scrolls) {
        SCOPED_TRACE(s.scroll);
        scene.view->ScrollHorizontallyTo(s.scroll);
        EXPECT_EQ(scene.view->HorizontalScroll(), s.expected);
        EXPECT_EQ(scene.editor->Frame().left, -s.expected);
        const PRect frame = scene.ruler->Frame();
        EXPECT_EQ(frame.left, scene.editor->Frame().left);
        EXPECT_EQ(frame.right, scene.editor->Frame().right);
        EXPECT_EQ(frame.top, TimelineScene::kBandTop);
        EXPECT_EQ(frame.bottom, TimelineScene::kEditorTop);
        for (const int32 tick : {0, 4, 256, 1000, 2052, 4096}) {
            SCOPED_TRACE(tick);
            EXPECT_EQ(scene.ruler->TickToX(tick), scene.editor->TickToX(tick));
            EXPECT_EQ(scene.ruler->XToTick(scene.editor->TickToX(tick)), tick);
        }
        EXPECT_EQ(scene.ruler->XToTick(scene.ruler->Origin() - 30), 0);
    }
}

TEST(UITimelineTest, ContentAndEditorFollowTheRangeAndTheFit)
{
    // K 72, margin 1: the content is the range in pixels + K + 6; with the fit flag the zoom
    // first fills 800 - 72 - 2 - 6 = 720 px over the whole quarters of the range (at least
    // one, so a range shorter than a quarter or an empty one divides by 1).
    const struct {
        const char* name;
        int32 start, end;
        bool fit;
        float zoom, content, editorWidth;
    } cases[] = {
        {"no fit", 0, 4096, false, 64, 1102, 1102},
        {"fit, 16 quarters", 0, 4096, true, 45, 798, 800},
        {"fit, under a quarter", 0, 100, true, 720, 359, 361},
        {"fit, empty range", 0, 0, true, 720, 78, 80},
        {"no fit, empty range", 0, 0, false, 64, 78, 78},
        {"no fit, end before start", 512, 0, false, 64, 78, 78},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineScene scene(64, c.end);
        scene.editor->SetTickRange(c.start, c.end);
        if (c.fit)
            scene.view->SetViewFlags(UITimelineView::kViewFitsZoomToWidth |
                                     UITimelineView::kViewShowsRange);
        scene.view->LayOutContent();
        EXPECT_FLOAT_EQ(scene.editor->Zoom(), c.zoom);
        EXPECT_EQ(scene.view->ContentWidth(), c.content);
        EXPECT_EQ(scene.editor->Frame().Width(), c.editorWidth);
        // The fit flag makes every press a playhead press; the range is shown either way.
        const uint32 mode = scene.ruler->ModeFlags();
        EXPECT_EQ(mode, c.fit ? 7u : 5u);
    }
}

TEST(UITimelineTest, LabelsThinOutWithTheBeatWidth)
{
    // In 4/4 a beat is a quarter, so the beat width is the zoom.
    const struct {
        float zoom;
        const char* labels;
    } cases[] = {
        {25, "1.1 1.2 1.3 1.4 2.1"}, {24, "1 2 3 4 5"}, {6, "1 2 3 4 5"}, {5, "1 3 5 7 9"},
        {2.5f, "1 3 5 7 9"},         {2, "1 17 33"},    {1, "1 17 33"},   {0.9f, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zoom);
        TimelineScene scene(c.zoom, 100 * 1024, 900);
        EXPECT_EQ(Joined(Labels(scene.ruler, 0, c.zoom <= 2 ? 3 : 5)), c.labels);
        // Only bars carry a label below 25 px a beat.
        scene.ruler->VisitMarks(scene.ruler->Frame(), [&](const UITimeline::RulerMark& mark) {
            if (mark.labelled && c.zoom <= 24) {
                EXPECT_TRUE(mark.bar);
            }
        });
    }
}

TEST(UITimelineTest, SignaturesAndTheirFallbacks)
{
    // The ruler's own signature when it is a meter, else the host's when that is one, else
    // 4/4. Beats of 1024 / denominator ticks, b = 25 px a beat each time.
    const struct {
        const char* name;
        Signature own;
        int16 host;
        float zoom;
        const char* labels;
    } cases[] = {
        {"own 3/4", Signature(3, 4), 0, 25, "1.1 1.2 1.3 2.1 2.2"},
        {"own 6/8", Signature(6, 8), 0, 50, "1.1 1.2 1.3 1.4 1.5"},
        {"own 2/2", Signature(2, 2), 0, 12.5f, "1.1 1.2 2.1 2.2 3.1"},
        {"5/3, no host", Signature(5, 3), 0, 25, "1.1 1.2 1.3 1.4 2.1"},
        {"5/3, host 3/4", Signature(5, 3), Signature(3, 4).ToPacked(), 25, "1.1 1.2 1.3 2.1 2.2"},
        {"0/0, host 7/8", Signature(0, 0), Signature(7, 8).ToPacked(), 50, "1.1 1.2 1.3 1.4 1.5"},
        {"17/4, host 5/3", Signature(17, 4), Signature(5, 3).ToPacked(), 25, "1.1 1.2 1.3 1.4 2.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineScene scene(c.zoom, 100 * 1024);
        SetHostSignature(c.host);
        scene.ruler->SetTimeSignature(c.own);
        EXPECT_FLOAT_EQ(scene.ruler->BeatWidth(), 25);
        EXPECT_EQ(Joined(Labels(scene.ruler)), c.labels);
    }
}

TEST(UITimelineTest, BeatsBeforeTickZeroCountBarsBelowOne)
{
    TimelineScene scene(25, 4096);
    scene.editor->SetTickRange(-1024, 4096);
    scene.view->LayOutContent();
    std::vector<std::pair<int64, std::string>> seen;
    scene.ruler->VisitMarks(scene.ruler->Frame(), [&](const UITimeline::RulerMark& mark) {
        seen.emplace_back(mark.beat, mark.label);
    });
    const struct {
        int64 beat;
        const char* label;
    } expected[] = {{-5, "-1.4"}, {-4, "0.1"}, {-1, "0.4"}, {0, "1.1"}, {5, "2.2"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.beat);
        bool found = false;
        for (const auto& [beat, label] : seen) {
            if (beat == e.beat) {
                EXPECT_EQ(label, e.label);
                found = true;
            }
        }
        EXPECT_TRUE(found);
    }
    // Tick -1024 lies at the origin, as the editor has it.
    EXPECT_EQ(scene.ruler->TickToX(-1024), scene.editor->TickToX(-1024));
}

TEST(UITimelineTest, LayersAsDrawn)
{
    // Zoom 64 (tick t at x 79 + t / 4), the band y 20..44: middle 32, beat ticks from 38. The
    // range 1024..2048 lies at x 335..591; the playhead at 2560, x 719, with a marker of
    // half width 6 over y 32..43.
    TimelineScene scene;
    scene.rangeEnabled = true;
    scene.rangeStart = 1024;
    scene.rangeEnd = 2048;
    scene.ruler->SetPlayheadPosition(2560, false, true);
    const PBitmap target = DrawScene(scene);
    const uint32 band = Lightened(kRange);
    const struct {
        int32 x, y;
        uint32 color;
        const char* what;
    } cases[] = {
        {40, 30, 0, "key column part of the band: not drawn"},
        {111, 42, kBackground, "background"},
        {300, 25, kBackground, "upper half outside the range"},
        {365, 25, band, "range band, upper half"},
        {365, 32, kBackground, "range band ends at the middle"},
        {79, 23, kBackground, "bar line starts 4 px below the top"},
        {79, 24, kGrid, "bar line"},
        {79, 43, kGrid, "bar line to the bottom"},
        {335, 24, kRangeGrid, "bar inside the range, upper half"},
        {335, 32, kRangeGrid, "... down to the middle + 1"},
        {335, 33, kGrid, "... then the grid colour"},
        {591, 24, kGrid, "bar at the range end: outside"},
        {143, 37, kBackground, "beat tick: lowest quarter only"},
        {143, 38, kGrid, "beat tick"},
        {399, 40, kGrid, "beat tick inside the range"},
        {719, 24, kPlayheadLine, "playhead line in its theme colour"},
        {713, 32, kMarker, "marker top edge"},
        {725, 32, kMarker, "marker top edge, right end"},
        {712, 32, kBackground, "left of the marker"},
        {715, 36, kMarker, "marker side"},
        {716, 36, 0xFF000000, "marker inside"},
        {719, 43, kMarker, "marker tip"},
        {718, 43, kBackground, "beside the tip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(target.PixelAt(c.x, c.y), c.color);
    }
    // The line is the colour its theme entry resolves to, never the entry's id as a pixel.
    EXPECT_NE(target.PixelAt(719, 24), kTimelinePlayheadLineColor);
    // Labels 3 px right of their beat, 1 px below the top; inside the range in their own colour.
    EXPECT_GT(CountTextPixels(target, 82, 21, 110, 38, kText, kBackground), 10);
    EXPECT_GT(CountTextPixels(target, 402, 21, 430, 32, kRangeText, band), 10);
}

TEST(UITimelineTest, BeatTicksOnlyWiderThanTwoPixels)
{
    // Bar 2 lies 4 beats right of the origin 79 (b px each), the beat after it one more.
    for (const int32 zoom : {2, 3}) {
        SCOPED_TRACE(zoom);
        TimelineScene scene(float(zoom), 100 * 1024);
        const PBitmap target = DrawScene(scene);
        EXPECT_EQ(target.PixelAt(79 + 4 * zoom, 41), kGrid); // the bar line
        EXPECT_EQ(target.PixelAt(79 + 5 * zoom, 41), zoom > 2 ? kGrid : kBackground);
    }
}

TEST(UITimelineTest, PlayheadIsClampedToTheEditorsRange)
{
    const struct {
        int32 tick, expected;
        bool rulerOnly;
    } cases[] = {
        {-100, 0, false},   {5000, 4096, false}, {2048, 2048, false},
        {4096, 4096, true}, {9999, 4096, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        TimelineScene scene;
        scene.editor->SetPlayheadTick(7);
        scene.ruler->SetPlayheadPosition(c.tick, false, c.rulerOnly);
        EXPECT_EQ(scene.ruler->PlayheadTick(), c.expected);
        EXPECT_EQ(scene.editor->PlayheadTick(), c.rulerOnly ? 7 : c.expected);
        EXPECT_EQ(scene.playheadMoves, c.rulerOnly ? 0 : 1);
    }
}

TEST(UITimelineTest, ViewFollowsThePlayheadWhileFollowing)
{
    // 16384 ticks at zoom 64: 4096 px of range. A playhead that leaves the note area (right of
    // 800 - 32, or left of the key column and gap) scrolls its tick to the view's left.
    TimelineScene scene(64, 16384);
    const struct {
        int32 tick;
        bool follow;
        float scroll;
    } steps[] = {
        {3000, true, 750},  {1000, true, 250}, {1200, true, 250},
        {8000, false, 250}, {300, false, 250}, {8000, true, 2000},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.tick);
        scene.ruler->SetFollowPlayhead(s.follow);
        scene.ruler->SetPlayheadPosition(s.tick, false, false);
        EXPECT_EQ(scene.view->HorizontalScroll(), s.scroll);
    }
}

TEST(UITimelineTest, PressNearThePlayheadScrubsFartherSnapsToSixtyFourTicks)
{
    // 4 ticks a pixel: 12 px are 48 ticks. Presses below the zoom area, released at once.
    const struct {
        int32 playhead;
        float x;
        int32 expected;
    } cases[] = {
        {0, 90, 44},      // 11 px away: scrubbed to the pointer's tick
        {0, 91, 64},      // 12 px: the nearest multiple of 64
        {0, 102, 64},     // tick 92
        {0, 104, 128},    // tick 100
        {1024, 323, 960}, // 12 px left of the playhead at x 335
        {1024, 324, 980}, // 11 px left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        TimelineScene scene;
        scene.ruler->SetPlayheadPosition(c.playhead, false, false);
        scene.Press(PPoint{c.x, scene.LowY()});
        EXPECT_EQ(scene.ruler->PlayheadTick(), c.expected);
        EXPECT_EQ(scene.editor->PlayheadTick(), c.expected);
        EXPECT_FLOAT_EQ(scene.editor->Zoom(), 64);
        EXPECT_TRUE(scene.ruler->FollowsPlayhead());
    }
}

TEST(UITimelineTest, HoldingStillOneAndAHalfSecondsZoomsHorizontally)
{
    // A far press at x 200 (tick 484, snapped to 512). Held still 1.5 s (a wait of the drag,
    // a window task; the press returned long before), horizontal zooming starts: 100 px right
    // doubles the zoom, and the pressed tick stays under the pointer's start. Released or
    // moved (by a pixel) before, it was a click.
    const struct {
        const char* name;
        int64 held;      // microseconds the pointer rests
        bool movedFirst; // a pixel right then
        bool released;   // then, before x 300
        float zoom;
    } cases[] = {
        {"held 1.5 s, then 100 px right", 1500000, false, false, 128},
        {"released before 1.5 s", 1480000, false, true, 64},
        {"moved before 1.5 s", 1480000, true, false, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SleepCountingClock counting;
        TimelineScene scene;
        counting.HandOnTo(&scene.clock);
        ScopedClockForTesting useCounting(&counting);
        scene.clock.SetAdvanceOnSleep(false);
        const PPoint press{200, scene.LowY()};
        SendPress(scene.window.get(), press);
        EXPECT_EQ(counting.SleepsHere(), 0); // the press returned at once
        EXPECT_EQ(scene.ruler->PlayheadTick(), 512);
        scene.RunTasksFor(c.held);
        if (c.movedFirst)
            SendMove(scene.window.get(), PPoint{press.x + 1, press.y});
        if (c.released)
            SendRelease(scene.window.get(), press);
        EXPECT_EQ(UICursor::CurrentShape(), c.zoom == 128 ? CursorSizeWE : CursorArrow);
        scene.RunTasksFor(100000); // whatever the wait has left to do
        SendMove(scene.window.get(), PPoint{300, press.y});
        SendRelease(scene.window.get(), PPoint{300, press.y});
        EXPECT_EQ(counting.SleepsHere(), 0);
        EXPECT_EQ(scene.ruler->PlayheadTick(), 512);
        EXPECT_FLOAT_EQ(scene.editor->Zoom(), c.zoom);
        if (c.zoom == 128) {
            EXPECT_EQ(scene.ruler->TickToX(484), 200);
        }
        EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
        EXPECT_FALSE(scene.window->HasPointerCapture());
        EXPECT_EQ(scene.window->CountTasks(), 0);
        scene.clock.SetAdvanceOnSleep(true);
    }
}

TEST(UITimelineTest, ScrubFollowsThePointerAndSoundsWhatItPasses)
{
    TimelineScene scene;
    scene.clock.SetAdvanceOnSleep(false); // no repeat: the steps are the motions'
    std::vector<std::pair<int32, int32>> sounded;
    std::vector<bool> following;
    scene.ruler->SetScrubPreview([&](int32 from, int32 to) {
        sounded.emplace_back(from, to);
        following.push_back(scene.ruler->FollowsPlayhead());
    });
    // Pressed 4 px right of the playhead at 0: ticks 400, 200, 1200, each at its motion.
    SendPress(scene.window.get(), PPoint{83, scene.LowY()});
    const struct {
        float x;
        int32 tick;
    } steps[] = {{179, 400}, {129, 200}, {379, 1200}};
    for (const auto& step : steps) {
        SendMove(scene.window.get(), PPoint{step.x, 30});
        EXPECT_EQ(scene.ruler->PlayheadTick(), step.tick);
        EXPECT_EQ(scene.editor->PlayheadTick(), step.tick);
    }
    SendRelease(scene.window.get(), PPoint{379, 30});
    const std::vector<std::pair<int32, int32>> expected = {{16, 400}, {400, 200}, {200, 1200}};
    EXPECT_EQ(sounded, expected);
    for (const bool follows : following)
        EXPECT_FALSE(follows);
    EXPECT_TRUE(scene.ruler->FollowsPlayhead());
    EXPECT_EQ(scene.ruler->PlayheadTick(), 1200);
    EXPECT_EQ(scene.editor->PlayheadTick(), 1200);
    EXPECT_EQ(scene.window->CountTasks(), 0); // the repeat ended with the drag
    scene.clock.SetAdvanceOnSleep(true);
}

// Near the view's right end (past 800 - 32) the view scrolls by half the overshoot every
// 10 ms while the pointer rests there: a repeat of the drag, a window task, which takes every
// period that came due since the last (the task passes come 20 ms apart).
TEST(UITimelineTest, AScrubAndARangeHeldNearTheEndScrollTheViewEveryPeriod)
{
    for (const bool range : {false, true}) {
        SCOPED_TRACE(range ? "range" : "scrub");
        TimelineScene scene;
        scene.clock.SetAdvanceOnSleep(false);
        const PPoint press = range ? PPoint{400, scene.Y()} : PPoint{80, scene.LowY()};
        SendPress(scene.window.get(), press, 1, range ? kModifierControl : 0);
        SendMove(scene.window.get(), PPoint{790, 30}, 1, range ? kModifierControl : 0);
        EXPECT_EQ(scene.view->HorizontalScroll(), 0); // a motion itself scrolls nothing
        scene.RunTasksFor(40000);
        EXPECT_EQ(scene.view->HorizontalScroll(), 44); // 11 px in each of four periods
        scene.RunTasksFor(40000);
        EXPECT_EQ(scene.view->HorizontalScroll(), 88);
        const int32 under = scene.ruler->XToTick(790);
        if (range) {
            EXPECT_EQ(scene.rangeEnd, under / 64 * 64 + (under % 64 >= 32 ? 64 : 0));
        } else {
            EXPECT_EQ(scene.ruler->PlayheadTick(), under);
        }
        SendRelease(scene.window.get(), PPoint{790, 30});
        scene.RunTasksFor(40000);
        EXPECT_EQ(scene.view->HorizontalScroll(), 88); // nothing after the release
        EXPECT_EQ(scene.window->CountTasks(), 0);
        scene.clock.SetAdvanceOnSleep(true);
    }

    // A short range: the content fits, nothing scrolls and the tick stops at the range's end.
    TimelineScene short_(64, 1000);
    short_.clock.SetAdvanceOnSleep(false);
    SendPress(short_.window.get(), PPoint{80, short_.LowY()});
    SendMove(short_.window.get(), PPoint{790, 30});
    short_.RunTasksFor(40000);
    SendRelease(short_.window.get(), PPoint{790, 30});
    EXPECT_EQ(short_.view->HorizontalScroll(), 0);
    EXPECT_EQ(short_.ruler->PlayheadTick(), 1000);
    short_.clock.SetAdvanceOnSleep(true);
}

TEST(UITimelineTest, RangeDrags)
{
    // Ctrl-presses in the zoom area, 4 ticks a pixel, the grab distance 32 ticks, snap 64.
    const struct {
        const char* name;
        bool enabled;
        int32 start, end;
        int32 pressTick;
        std::vector<int32> dragTicks;
        int32 modifiers;
        bool expectEnabled;
        int32 expectStart, expectEnd;
    } cases[] = {
        {"new range to the right", false, 0, 0, 256, {512, 768}, 0, true, 256, 768},
        {"new range to the left", false, 0, 0, 768, {256}, 0, true, 256, 768},
        {"start grabbed", true, 256, 1024, 272, {512}, 0, true, 512, 1024},
        {"end grabbed", true, 256, 1024, 1024, {2048}, 0, true, 256, 2048},
        {"start passes the end", true, 256, 512, 256, {768}, 0, true, 512, 768},
        {"end passes the start", true, 512, 768, 768, {256}, 0, true, 256, 512},
        {"whole range dragged below 0", true, 256, 1024, 640, {320, 0}, 0, true, 0, 384},
        {"collapsed to 0..0", true, 0, 256, 256, {0}, 0, false, 0, 0},
        {"Shift moves the end", true, 256, 512, 1024, {}, kModifierShift, true, 256, 1024},
        {"Shift moves the start", true, 256, 512, 0, {}, kModifierShift, true, 0, 512},
        {"press outside starts anew", true, 256, 512, 2048, {}, 0, false, 2048, 2048},
        {"reversed range only tracks", true, 1024, 512, 256, {768}, 0, false, 1024, 512},
        {"snapped to the grid", false, 0, 0, 100, {300}, 0, true, 128, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineScene scene;
        scene.clock.SetAdvanceOnSleep(false); // the steps are the motions'
        scene.rangeEnabled = c.enabled;
        scene.rangeStart = c.start;
        scene.rangeEnd = c.end;
        std::vector<PPoint> path;
        for (const int32 tick : c.dragTicks)
            path.push_back(PPoint{scene.X(tick), scene.Y()});
        scene.Drag(PPoint{scene.X(c.pressTick), scene.Y()}, path, 1,
                   kModifierControl | c.modifiers);
        EXPECT_EQ(scene.rangeEnabled, c.expectEnabled);
        EXPECT_EQ(scene.rangeStart, c.expectStart);
        EXPECT_EQ(scene.rangeEnd, c.expectEnd);
        EXPECT_GT(scene.rangeChanges, 0);
        EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
        scene.clock.SetAdvanceOnSleep(true);
    }
}

// Every end of the ruler's drags (not the release alone) keeps what the last motion did and
// closes the gesture as the release would: the range put at or after tick 0 and turned off
// without a length, the playhead followed again, the pointer shape put back.
TEST(UITimelineTest, EveryEndOfTheRulersDragsKeepsTheLastStep)
{
    for (const DragEndCase& e : DragEnds()) {
        SCOPED_TRACE(e.name);
        TimelineScene scene;
        scene.clock.SetAdvanceOnSleep(false);
        // A range from 256 dragged to 768 (and on below 0, which the end undoes).
        SendPress(scene.window.get(), PPoint{scene.X(256), scene.Y()}, 1, kModifierControl);
        SendMove(scene.window.get(), PPoint{scene.X(768), scene.Y()}, 1, kModifierControl);
        e.end(scene.window.get(), PPoint{scene.X(768), scene.Y()});
        EXPECT_FALSE(scene.window->HasPointerCapture());
        EXPECT_TRUE(scene.rangeEnabled);
        EXPECT_EQ(scene.rangeStart, 256);
        EXPECT_EQ(scene.rangeEnd, 768);
        EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
        SendRelease(scene.window.get(), PPoint{scene.X(768), scene.Y()});
        scene.window->NoteNativeWindowShown(true);

        // A scrub: the playhead stays where it went, and follows playback again.
        SendPress(scene.window.get(), PPoint{80, scene.LowY()});
        SendMove(scene.window.get(), PPoint{179, 30});
        EXPECT_FALSE(scene.ruler->FollowsPlayhead());
        e.end(scene.window.get(), PPoint{179, 30});
        EXPECT_TRUE(scene.ruler->FollowsPlayhead());
        EXPECT_EQ(scene.ruler->PlayheadTick(), 400);
        SendMove(scene.window.get(), PPoint{379, 30});
        EXPECT_EQ(scene.ruler->PlayheadTick(), 400);
        SendRelease(scene.window.get(), PPoint{379, 30});
        scene.window->NoteNativeWindowShown(true);

        // Zoom and drag: the zoom stays, the shape goes back.
        SendPress(scene.window.get(), PPoint{200, scene.Y()});
        EXPECT_EQ(UICursor::CurrentShape(), CursorSizeAll);
        SendMove(scene.window.get(), PPoint{200, scene.Y() + 100});
        e.end(scene.window.get(), PPoint{200, scene.Y() + 100});
        EXPECT_FLOAT_EQ(scene.editor->Zoom(), 96);
        EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
        SendRelease(scene.window.get(), PPoint{200, scene.Y() + 100});
        scene.window->NoteNativeWindowShown(true);
        EXPECT_EQ(scene.window->CountTasks(), 0);
        scene.clock.SetAdvanceOnSleep(true);
    }
}

TEST(UITimelineTest, ZoomAndDrag)
{
    // Pressed at x 200 (121 px into the note area, tick 484 at zoom 64): dragging down zooms
    // in by 0.5 % a pixel (at least 16, at most the editor's 800), sideways moves the view;
    // the scroll keeps tick 484 under the pointer less the sideways move.
    const struct {
        float dx, dy;
        float zoom, scroll;
    } cases[] = {
        {0, 100, 96, 61},     {0, -100, 32, 0}, {0, -300, 16, 0}, {0, 1000, 384, 605},
        {0, 3000, 800, 1392}, {-50, 0, 64, 50}, {50, 0, 64, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + "," + std::to_string(c.dy));
        TimelineScene scene;
        const PPoint press{200, scene.Y()};
        const PPoint to{press.x + c.dx, press.y + c.dy};
        scene.Drag(press, {to});
        EXPECT_FLOAT_EQ(scene.editor->Zoom(), c.zoom);
        EXPECT_EQ(scene.view->HorizontalScroll(), c.scroll);
        EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
    }
}

TEST(UITimelineTest, PressesInTheZoomAreaByModeAndButton)
{
    // Each press is followed by a drag 100 px down: zoom and drag makes the zoom 96, a range
    // edit leaves it and sets the range. (The presses that zoom out all are in the poller
    // tests: they animate on the window's task thread.)
    const struct {
        const char* name;
        int32 viewFlags, buttons, modifiers;
        float zoom;
        bool range;
    } cases[] = {
        {"range shown, Ctrl-left", UITimelineView::kViewShowsRange, 1, kModifierControl, 64, true},
        {"range shown, left", UITimelineView::kViewShowsRange, 1, 0, 96, false},
        {"range shown, right", UITimelineView::kViewShowsRange, 2, 0, 96, false},
        {"no range, Ctrl-left", 0, 1, kModifierControl, 96, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineScene scene;
        scene.clock.SetAdvanceOnSleep(false);
        scene.view->SetViewFlags(c.viewFlags);
        const PPoint press{200, scene.Y()};
        scene.Drag(press, {PPoint{press.x, press.y + 100}}, c.buttons, c.modifiers);
        EXPECT_FLOAT_EQ(scene.editor->Zoom(), c.zoom);
        EXPECT_EQ(scene.rangeChanges > 0, c.range);
        scene.clock.SetAdvanceOnSleep(true);
    }
}

TEST(UITimelineTest, ZoomOutAllNowFitsTheRangeAndSkipsWhatCannotFit)
{
    // 800 px less the gap and left offset (79) and 16: 705 px for the range.
    const struct {
        const char* name;
        int32 start, end;
        float viewWidth;
        float zoom;
    } cases[] = {
        {"16 quarters", 0, 4096, 800, 256.0f / 4096 * 705},
        {"capped at the maximum zoom", 0, 100, 800, 800},
        {"empty range", 0, 0, 800, 64},
        {"empty range away from 0", 512, 512, 800, 64},
        {"end before start", 1024, 0, 800, 64},
        {"target below one", 0, 1000000, 800, 64},
        {"no width left", 0, 4096, 90, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineScene scene(64, 4096, c.viewWidth);
        scene.view->ScrollHorizontallyTo(100);
        scene.editor->SetTickRange(c.start, c.end);
        scene.ruler->ZoomOutAllNow();
        EXPECT_FLOAT_EQ(scene.editor->Zoom(), c.zoom);
        if (c.zoom != 64) {
            EXPECT_EQ(scene.view->HorizontalScroll(), 0);
        }
    }

    // Without a window the animated form does what the immediate one does.
    PhraseEditorElement2 editor(nullptr, kMainEditorFlags, kEditingModeMain);
    editor.SetTickRange(0, 4096);
    UITimeline ruler;
    ruler.SetEditor(&editor);
    ruler.SetFrame(PRect{0, 0, 800, 24});
    ruler.ZoomOutAll();
    EXPECT_FLOAT_EQ(editor.Zoom(), 256.0f / 4096 * (800 - 6 - 1 - 16));
    EXPECT_FALSE(ruler.IsZoomAnimating());
}

// The ruler's wheel under the window lock, as the window's event road turns it; the scroll
// read there too, since the glide's steps come from the window's task thread.
void TurnWheel(TimelineScene& scene, PPoint at, float delta)
{
    ASSERT_TRUE(scene.window->LockWindow());
    scene.view->MouseWheel(at, delta, 0);
    scene.window->UnlockWindow();
}

float Scroll(TimelineScene& scene)
{
    if (!scene.window->LockWindow())
        return -1;
    const float scroll = scene.view->HorizontalScroll();
    scene.window->UnlockWindow();
    return scroll;
}

// Waits until the glide's last step has landed.
bool GlideEnds(TimelineScene& scene)
{
    return WaitUntil([&] {
        if (!scene.window->LockWindow())
            return false;
        const bool gliding = scene.ruler->IsWheelGliding();
        scene.window->UnlockWindow();
        return !gliding;
    });
}

// Counts the sleeps of the thread that made it and hands every call on to `inner`.
TEST(UITimelineTest, WheelScrollsByAHundredAndTwentyEightPixels)
{
    // 302 px of scroll at most; each turn ends exactly on its target.
    TimelineScene scene;
    const PPoint band{400, scene.Y()};
    const struct {
        float delta, scroll;
    } turns[] = {{-1, 0}, {1, 128}, {3, 256}, {1, 302}, {-2, 174}};
    for (const auto& t : turns) {
        SCOPED_TRACE(t.scroll);
        TurnWheel(scene, band, t.delta);
        ASSERT_TRUE(GlideEnds(scene));
        EXPECT_EQ(Scroll(scene), t.scroll);
    }
    // Outside the band the wheel is not the ruler's.
    TurnWheel(scene, PPoint{400, 150}, 1);
    EXPECT_EQ(Scroll(scene), 174);
}

// A turn returns at once with the glide's first step taken, without a sleep on the thread
// that turned it; the window's tasks take the rest, each nearer, and the last lands on the
// target. A turn while one glides heads on from that one's target; a scroll made meanwhile by
// other means stands.
TEST(UITimelineTest, AWheelTurnReturnsAtOnceAndGlidesInTheWindowsTasks)
{
    SleepCountingClock counting;
    TimelineScene scene;
    counting.HandOnTo(&scene.clock);
    ScopedClockForTesting useCounting(&counting);
    const PPoint band{400, scene.Y()};

    scene.clock.SetAdvanceOnSleep(false); // time moves by this test's hand alone
    TurnWheel(scene, band, 1);
    EXPECT_EQ(counting.SleepsHere(), 0);
    const float first = Scroll(scene);
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 128);
    float last = first;
    for (int32 step = 0; step < 6; step++) {
        ASSERT_TRUE(scene.clock.WaitForSleepers(1));
        scene.clock.Advance(UITimeline::kLoopPeriod);
        ASSERT_TRUE(scene.clock.WaitForSleepers(1));
        const float now = Scroll(scene);
        EXPECT_GE(now, last);
        EXPECT_LE(now, 128);
        last = now;
    }
    EXPECT_GT(last, first);
    scene.clock.SetAdvanceOnSleep(true);
    ASSERT_TRUE(GlideEnds(scene));
    EXPECT_EQ(Scroll(scene), 128);
    EXPECT_EQ(counting.SleepsHere(), 0);

    // Two turns before a step: the second heads for 256, past the first's 128.
    ASSERT_TRUE(scene.window->LockWindow());
    scene.view->ScrollHorizontallyTo(0);
    scene.view->MouseWheel(band, 1, 0);
    scene.view->MouseWheel(band, 1, 0);
    scene.window->UnlockWindow();
    ASSERT_TRUE(GlideEnds(scene));
    EXPECT_EQ(Scroll(scene), 256);

    // A scroll made while it glides stands.
    scene.clock.SetAdvanceOnSleep(false);
    TurnWheel(scene, band, -1);
    ASSERT_TRUE(scene.window->LockWindow());
    scene.view->ScrollHorizontallyTo(40);
    scene.window->UnlockWindow();
    scene.clock.SetAdvanceOnSleep(true);
    ASSERT_TRUE(GlideEnds(scene));
    EXPECT_EQ(Scroll(scene), 40);
}

TEST(UITimelineTest, CursorShapesOverTheRuler)
{
    // The range 1024..2048 lies at x 335..591.
    PMessage drag('_DRP');
    const struct {
        const char* name;
        float x;
        bool upper, control, range, dragging;
        CursorShape before, expected;
    } cases[] = {
        {"below the zoom area", 400, false, false, true, false, CursorSizeAll, CursorArrow},
        {"key column", 40, true, false, true, false, CursorSizeAll, CursorArrow},
        {"zoom area", 400, true, false, true, false, CursorArrow, CursorSizeAll},
        {"Ctrl inside the range", 400, true, true, true, false, CursorArrow, CursorGrab},
        {"Ctrl near its start", 340, true, true, true, false, CursorArrow, CursorSizeWE},
        {"Ctrl near its end", 584, true, true, true, false, CursorArrow, CursorSizeWE},
        {"Ctrl outside", 200, true, true, true, false, CursorArrow, CursorPencil},
        {"Ctrl without a range", 400, true, true, false, false, CursorArrow, CursorPencil},
        {"dragged over, no Ctrl", 400, true, false, true, true, CursorGrab, CursorGrab},
        {"dragged over, outside", 400, false, false, true, true, CursorGrab, CursorGrab},
        {"dragged over with Ctrl", 400, true, true, true, true, CursorGrab, CursorPencil},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimelineScene scene;
        scene.rangeEnabled = c.range;
        scene.rangeStart = 1024;
        scene.rangeEnd = 2048;
        scene.keys.control = c.control;
        UICursor::SetTo(c.before, nullptr);
        const PPoint at{c.x, c.upper ? scene.Y() : scene.LowY()};
        scene.view->MouseMoved(at, kTransitInside, c.dragging ? &drag : nullptr);
        EXPECT_EQ(UICursor::CurrentShape(), c.expected);
    }

    // Leaving the band for the rest of the view gives the ruler its exit.
    TimelineScene scene;
    scene.view->MouseMoved(PPoint{400, scene.Y()}, kTransitInside, nullptr);
    EXPECT_EQ(UICursor::CurrentShape(), CursorSizeAll);
    scene.view->MouseMoved(PPoint{400, 150}, kTransitInside, nullptr);
    EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
}

TEST(UITimelineTest, PressesOutsideTheBandAndTheFitMode)
{
    TimelineScene scene;
    scene.Press(PPoint{400, 150}); // the editor's
    scene.Press(PPoint{400, 10});  // the chords row's
    EXPECT_EQ(scene.ruler->PlayheadTick(), 0);
    scene.view->GetPopUpHelp(PPoint{400, 10});
    EXPECT_TRUE(scene.view->PopUpHelp().IsEmpty());
    scene.view->GetPopUpHelp(PPoint{400, scene.Y()});
    EXPECT_STREQ(scene.view->PopUpHelp().String(), UITimeline::kPopUpHelpText);

    // With the fit flag every press goes to the playhead: the upper half zooms no more.
    TimelineScene fit;
    fit.view->SetViewFlags(UITimelineView::kViewFitsZoomToWidth);
    fit.view->LayOutContent();
    EXPECT_FALSE(fit.ruler->IsInZoomArea(PPoint{400, fit.Y()}));
    const int32 tick = fit.ruler->XToTick(400);
    fit.Press(PPoint{400, fit.Y()}, 1, 1, kModifierControl);
    EXPECT_EQ(fit.ruler->PlayheadTick(), SnapToGrid(tick, 64));
    EXPECT_FALSE(fit.rangeEnabled);
}

namespace {

std::vector<uint32> Pixels(const PBitmap& bitmap, int32 width, int32 height)
{
    std::vector<uint32> pixels;
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++)
            pixels.push_back(bitmap.PixelAt(x, y));
    }
    return pixels;
}

int32 CountDifferentPixels(const PBitmap& a, const PBitmap& b, int32 width, int32 height)
{
    int32 count = 0;
    for (int32 y = 0; y < height; y++) {
        for (int32 x = 0; x < width; x++)
            count += a.PixelAt(x, y) != b.PixelAt(x, y) ? 1 : 0;
    }
    return count;
}

} // namespace

TEST(UITimelineTest, ALayoutThatMovesNothingRepaintsNothing)
{
    // The view lays out as a column: the base places the editor across the view's width, and
    // the content's layout must put it back to its range (1102 px at zoom 64) before the
    // layout compares the frames, or every pass repaints the roll.
    for (const float scroll : {0.0f, 150.0f}) {
        SCOPED_TRACE(scroll);
        TimelineScene scene;
        TestPlatformWindow* window = scene.window.get();
        const PRect all{0, 0, 1000, 400};
        scene.view->LayoutNow(800, TimelineScene::kViewBottom);
        scene.view->ScrollHorizontallyTo(scroll);
        window->DrawRect(all);
        ASSERT_FALSE(window->IsDirty());
        const PRect editor = scene.editor->Frame();
        const PRect ruler = scene.ruler->Frame();
        EXPECT_EQ(editor.Width(), 1102);
        EXPECT_EQ(editor.left, -scroll);
        const std::vector<uint32> before = Pixels(*window->GetSurface(), 1000, 400);

        scene.view->LayoutNow(800, TimelineScene::kViewBottom);
        EXPECT_FALSE(window->IsDirty());
        EXPECT_FALSE(scene.editor->Frame().Differs(editor));
        EXPECT_FALSE(scene.ruler->Frame().Differs(ruler));
        // Drawn afresh, the window shows what it showed, and the draw moves nothing.
        window->Invalidate(all);
        window->DrawRect(all);
        EXPECT_TRUE(before == Pixels(*window->GetSurface(), 1000, 400));
        EXPECT_FALSE(scene.editor->Frame().Differs(editor));
        EXPECT_FALSE(window->IsDirty());
    }
}

TEST(UITimelineTest, LabelsAreMeasuredOncePerZoomRangeAndSignature)
{
    TimelineScene scene;
    const PBitmap first = DrawScene(scene);
    const int32 measured = scene.ruler->LabelMeasurements();
    EXPECT_GT(measured, 4);
    // Drawn again with nothing changed: no label measured, the same pixels.
    const PBitmap again = DrawScene(scene);
    EXPECT_EQ(scene.ruler->LabelMeasurements(), measured);
    EXPECT_EQ(CountDifferentPixels(first, again, 1000, 400), 0);

    // Each of the zoom, the range's end and the signature measures them again; back where
    // they were, the ruler draws what it drew.
    const struct {
        const char* what;
        std::function<void()> change, undo;
    } changes[] = {
        {"zoom", [&] { scene.editor->SetHorizontalZoom(128); },
         [&] { scene.editor->SetHorizontalZoom(64); }},
        {"range", [&] { scene.editor->SetTickRange(0, 8192); },
         [&] { scene.editor->SetTickRange(0, 4096); }},
        {"signature", [&] { scene.ruler->SetTimeSignature(Signature(3, 4)); },
         [&] { scene.ruler->SetTimeSignature(Signature(0, 0)); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        const int32 before = scene.ruler->LabelMeasurements();
        c.change();
        scene.view->LayOutContent();
        DrawScene(scene);
        EXPECT_GT(scene.ruler->LabelMeasurements(), before);
        c.undo();
        scene.view->LayOutContent();
        EXPECT_EQ(CountDifferentPixels(first, DrawScene(scene), 1000, 400), 0);
    }

    // A label kept from one draw and drawn inside the range takes the range's text colour,
    // as a ruler drawing it for the first time does.
    scene.rangeEnabled = true;
    scene.rangeStart = 0;
    scene.rangeEnd = 2048;
    const PBitmap inRange = DrawScene(scene);
    TimelineScene fresh;
    fresh.rangeEnabled = true;
    fresh.rangeStart = 0;
    fresh.rangeEnd = 2048;
    EXPECT_EQ(CountDifferentPixels(inRange, DrawScene(fresh), 1000, 400), 0);
}
