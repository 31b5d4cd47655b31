// What a kit window hands its backend after a draw: the areas the draw callbacks name, or
// the whole frame when they name none, after a resize, an exposure, a show, or while a
// text editor draws over the window. Checked on the offscreen backend's frame, which keeps
// what it was not handed again.
#include <gtest/gtest.h>

#include <vector>

#include "platform/window/KitTextEditor.h"
#include "platform/window/OffscreenBackend.h"
#include "platform/window/WindowKit.h"

namespace {

constexpr int32 kWidth = 40;
constexpr int32 kHeight = 20;

// A window whose draw callback fills its canvas with one colour and names `areas`.
struct PaintedWindow {
    PaintedWindow()
    {
        window.AddDrawCallback([this](KitCanvas& canvas) {
            buffer.assign(size_t(canvas.Width()) * size_t(canvas.Height()), color);
            if (fromBuffer)
                canvas.ShowFrom(buffer.data());
            else
                canvas.DrawImage(buffer.data(), canvas.Width(), canvas.Height(), buffer.size() * 4,
                                 0, 0);
            for (const WindowArea& area : areas)
                canvas.AddChangedArea(area.x, area.y, area.width, area.height);
            if (unchanged)
                canvas.ShowUnchanged();
        });
        window.Show(0, 0, kWidth, kHeight);
    }
    OffscreenBackend* Backend() { return static_cast<OffscreenBackend*>(window.Backend()); }
    // How many pixels of the shown frame hold `argb`, and whether those inside `area` all do.
    int32 Count(uint32 argb)
    {
        int32 width = 0, height = 0;
        const std::vector<uint32> frame = Backend()->LastFrame(&width, &height);
        int32 count = 0;
        for (const uint32 pixel : frame)
            count += pixel == argb ? 1 : 0;
        return count;
    }
    bool Holds(const WindowArea& area, uint32 argb)
    {
        int32 width = 0, height = 0;
        const std::vector<uint32> frame = Backend()->LastFrame(&width, &height);
        for (int32 y = area.y; y < area.y + area.height; y++)
            for (int32 x = area.x; x < area.x + area.width; x++)
                if (frame[size_t(y) * size_t(width) + size_t(x)] != argb)
                    return false;
        return true;
    }

    KitWindow window{MakeOffscreenBackend()};
    uint32 color = 0xFF102030;
    std::vector<WindowArea> areas;
    bool fromBuffer = false; // shown from the buffer instead of drawn into the canvas
    bool unchanged = false;  // the frame says its buffer is as the last frame's
    std::vector<uint32> buffer;
};

TEST(KitWindowPresentTest, OnlyTheNamedAreasReachTheBackend)
{
    PaintedWindow w;
    w.window.DrawNow(); // the first frame after showing: whole
    ASSERT_EQ(w.Count(0xFF102030), kWidth * kHeight);

    const struct {
        const char* name;
        std::vector<WindowArea> areas;
        int32 changed; // pixels of the new colour shown
    } cases[] = {
        {"one area", {{2, 3, 5, 4}}, 20},
        {"two areas", {{0, 0, 2, 2}, {30, 10, 10, 10}}, 104},
        {"clipped to the window", {{35, 15, 20, 20}}, 25},
        {"outside only: the whole frame", {{100, 100, 5, 5}}, kWidth * kHeight},
        {"none named: the whole frame", {}, kWidth * kHeight},
    };
    uint32 color = 0xFF000001;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int32 before = w.Backend()->PresentCount();
        w.color = ++color;
        w.areas = c.areas;
        w.window.DrawNow();
        EXPECT_EQ(w.Backend()->PresentCount(), before + 1);
        EXPECT_EQ(w.Count(color), c.changed);
        for (const WindowArea& area : c.areas) {
            if (area.x + area.width <= kWidth && area.y + area.height <= kHeight) {
                EXPECT_TRUE(w.Holds(area, color));
            }
        }
    }
}

TEST(KitWindowPresentTest, WhatTheNativeWindowLostComesWhole)
{
    const struct {
        const char* name;
        void (*lose)(PaintedWindow& w);
    } cases[] = {
        {"exposed",
         [](PaintedWindow& w) {
             WindowEvent exposed;
             exposed.type = WindowEvent::Type::kExposed;
             w.window.HandleEvent(exposed);
         }},
        {"shown again", [](PaintedWindow& w) { w.window.Show(); }},
        {"resized",
         [](PaintedWindow& w) {
             WindowEvent resized;
             resized.type = WindowEvent::Type::kResized;
             resized.width = kWidth;
             resized.height = kHeight + 1;
             w.window.HandleEvent(resized);
         }},
        {"a text editor removed",
         [](PaintedWindow& w) {
             KitTextEditor editor("");
             w.window.AddTextEditor(&editor);
             w.window.RemoveTextEditor(&editor);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedWindow w;
        w.window.DrawNow();
        w.areas = {{1, 1, 2, 2}};
        w.color = 0xFF00FF00;
        c.lose(w);
        w.window.DrawNow();
        int32 width = 0, height = 0;
        w.Backend()->LastFrame(&width, &height);
        EXPECT_EQ(w.Count(0xFF00FF00), width * height);
        w.color = 0xFF0000FF; // and the next frame shows only its areas again
        w.window.DrawNow();
        EXPECT_EQ(w.Count(0xFF0000FF), 4);
    }
}

// A frame shown from a buffer of the window's own shows its areas from there; the canvas
// has fallen behind, so the next frame drawn into it goes whole.
TEST(KitWindowPresentTest, AFrameShownFromItsOwnBufferLeavesTheCanvasBehind)
{
    PaintedWindow w;
    w.window.DrawNow();
    w.fromBuffer = true;
    w.areas = {{1, 1, 2, 2}};
    w.color = 0xFF00FF00;
    w.window.DrawNow();
    EXPECT_EQ(w.Count(0xFF00FF00), 4);
    w.color = 0xFF0000FF;
    w.window.DrawNow();
    EXPECT_EQ(w.Count(0xFF0000FF), 4);
    w.fromBuffer = false;
    w.color = 0xFFFF0000;
    w.window.DrawNow();
    EXPECT_EQ(w.Count(0xFFFF0000), kWidth * kHeight);
    w.window.DrawNow(); // caught up: its areas alone again
    w.color = 0xFF00FFFF;
    w.window.DrawNow();
    EXPECT_EQ(w.Count(0xFF00FFFF), 4);
}

TEST(KitWindowPresentTest, AnEditorDrawingMakesTheFrameWhole)
{
    PaintedWindow w;
    w.window.DrawNow();
    KitTextEditor editor("");
    editor.draw = [](KitCanvas&, const KitTextEditor&) {};
    w.window.AddTextEditor(&editor);
    w.areas = {{1, 1, 2, 2}};
    w.color = 0xFF00FF00;
    w.window.DrawNow();
    EXPECT_EQ(w.Count(0xFF00FF00), kWidth * kHeight);
    w.window.RemoveTextEditor(&editor);
}

// A frame shown from the window's own buffer that says the buffer is as the last frame left
// it presents nothing, unless it names an area, is drawn into the canvas instead, or the native
// window lost what it showed.
TEST(KitWindowPresentTest, AnUnchangedFrameFromItsOwnBufferPresentsNothing)
{
    const struct {
        const char* name;
        void (*before)(PaintedWindow& w);
        int32 presents; // how many the frame makes
        int32 changed;  // pixels of the frame's colour shown afterwards
    } cases[] = {
        {"unchanged", [](PaintedWindow&) {}, 0, 0},
        {"an area named",
         [](PaintedWindow& w) {
             w.areas = {{1, 1, 2, 2}};
         },
         1, 4},
        {"drawn into the canvas", [](PaintedWindow& w) { w.fromBuffer = false; }, 1,
         kWidth * kHeight},
        {"exposed",
         [](PaintedWindow& w) {
             WindowEvent exposed;
             exposed.type = WindowEvent::Type::kExposed;
             w.window.HandleEvent(exposed);
         },
         1, kWidth * kHeight},
        {"shown again", [](PaintedWindow& w) { w.window.Show(); }, 1, kWidth * kHeight},
        {"resized",
         [](PaintedWindow& w) {
             WindowEvent resized;
             resized.type = WindowEvent::Type::kResized;
             resized.width = kWidth + 1;
             resized.height = kHeight;
             w.window.HandleEvent(resized);
         },
         1, (kWidth + 1) * kHeight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PaintedWindow w;
        w.fromBuffer = true;
        w.unchanged = true; // the first frame is owed whole all the same
        w.window.DrawNow();
        ASSERT_EQ(w.Backend()->PresentCount(), 1);
        ASSERT_EQ(w.Count(0xFF102030), kWidth * kHeight);
        w.window.DrawNow();
        ASSERT_EQ(w.Backend()->PresentCount(), 1);
        c.before(w);
        w.color = 0xFF00FF00;
        w.window.DrawNow();
        EXPECT_EQ(w.Backend()->PresentCount(), 1 + c.presents);
        EXPECT_EQ(w.Count(0xFF00FF00), c.changed);
    }
}

// The canvas's own pixels are black wherever nothing was drawn since its size was set, and a
// resize to the size it has keeps what it holds.
TEST(KitWindowPresentTest, ACanvasIsBlackWhereNothingWasDrawnSinceItsResize)
{
    constexpr uint32 kBlack = 0xFF000000;
    constexpr uint32 kOld = 0xFF445566;
    constexpr uint32 kNew = 0xFF00FF00;
    const struct {
        const char* name;
        void (*draw)(KitCanvas& canvas, const std::vector<uint32>& image);
        WindowArea newArea; // where the canvas holds kNew afterwards; kBlack elsewhere
        bool keepsOld;      // the canvas still holds kOld outside newArea
    } cases[] = {
        {"nothing drawn", [](KitCanvas&, const std::vector<uint32>&) {}, {}, false},
        {"a part drawn as an image",
         [](KitCanvas& canvas, const std::vector<uint32>& image) {
             canvas.DrawImage(image.data(), 3, 2, 3 * 2 * 4, 2, 1);
         },
         {2, 1, 3, 2},
         false},
        {"a part copied from an image of the canvas's placing",
         [](KitCanvas& canvas, const std::vector<uint32>& image) {
             canvas.DrawImageArea(image.data(), 8, 4, 1, 2, 4, 2);
         },
         {1, 2, 4, 2},
         false},
        {"an image larger than the canvas, clipped",
         [](KitCanvas& canvas, const std::vector<uint32>& image) {
             canvas.DrawImage(image.data(), 8, 4, 8 * 4 * 4, -1, -1);
         },
         {0, 0, 7, 3},
         false},
    };
    const std::vector<uint32> image(8 * 4, kNew);
    const std::vector<uint32> old(10 * 5, kOld);
    for (const bool drawnBefore : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(drawnBefore ? "after a whole frame of another size" : "a new canvas");
            KitCanvas canvas;
            if (drawnBefore) {
                canvas.Resize(10, 5);
                canvas.DrawImage(old.data(), 10, 5, old.size() * 4, 0, 0);
                ASSERT_EQ(canvas.Pixels()[0], kOld);
            }
            canvas.Resize(8, 4);
            c.draw(canvas, image);
            const uint32* pixels = canvas.Pixels();
            for (int32 y = 0; y < 4; y++) {
                for (int32 x = 0; x < 8; x++) {
                    const bool inside = x >= c.newArea.x && x < c.newArea.x + c.newArea.width &&
                                        y >= c.newArea.y && y < c.newArea.y + c.newArea.height;
                    ASSERT_EQ(pixels[y * 8 + x], inside ? kNew : kBlack) << x << "," << y;
                }
            }
            // The same size again keeps all of it, as a later frame's partial draw relies on.
            canvas.Resize(8, 4);
            const std::vector<uint32> dot(1, kOld);
            canvas.DrawImage(dot.data(), 1, 1, 4, 7, 3);
            EXPECT_EQ(canvas.Pixels()[3 * 8 + 7], kOld);
            EXPECT_EQ(canvas.Pixels()[0],
                      c.newArea.width > 0 && c.newArea.x == 0 && c.newArea.y == 0 ? kNew : kBlack);
        }
    }
}

// A window whose every frame lies in a buffer of its own never needs the canvas's pixels; they
// come when a frame is drawn into the canvas and go again once one is shown from elsewhere.
TEST(KitWindowPresentTest, ACanvasHoldsPixelsOnlyWhileFramesAreDrawnIntoIt)
{
    constexpr size_t kWhole = size_t(kWidth) * kHeight * 4;
    const struct {
        const char* name;
        bool fromBuffer;
        std::vector<WindowArea> areas;
        int32 changed;       // pixels of the step's colour shown
        size_t storageBytes; // the canvas's own pixels afterwards
    } steps[] = {
        {"the first frame, from the buffer", true, {}, kWidth * kHeight, 0},
        {"drawn into the canvas", false, {}, kWidth * kHeight, kWhole},
        {"drawn whole, shown in part", false, {{1, 1, 2, 2}}, 4, kWhole},
        {"from the buffer again", true, {{1, 1, 2, 2}}, 4, 0},
        {"the canvas back: whole", false, {{1, 1, 2, 2}}, kWidth * kHeight, kWhole},
    };
    PaintedWindow w;
    uint32 color = 0xFF000001;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        w.fromBuffer = step.fromBuffer;
        w.areas = step.areas;
        w.color = ++color;
        w.window.DrawNow();
        EXPECT_EQ(w.Count(color), step.changed);
        EXPECT_EQ(w.window.Canvas().StorageBytes(), step.storageBytes);
    }
}

// The offscreen backend keeps each frame as it was shown, rows without their padding, whatever
// size came before; a stride that is no whole number of pixels is refused.
TEST(KitWindowPresentTest, TheOffscreenFrameIsTheRowsShown)
{
    OffscreenBackend backend;
    const struct {
        const char* name;
        int32 width;
        int32 height;
        int32 stridePixels;
    } cases[] = {
        {"unpadded", 6, 3, 6},
        {"padded rows", 4, 5, 7},
        {"larger", 9, 6, 9},
        {"smaller again", 2, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32> pixels(size_t(c.stridePixels) * c.height);
        for (size_t i = 0; i < pixels.size(); i++)
            pixels[i] = 0xFF000000u | uint32(i * 2654435761u >> 8);
        backend.Present(pixels.data(), c.width, c.height, c.stridePixels * 4);
        int32 width = 0, height = 0;
        const std::vector<uint32> frame = backend.LastFrame(&width, &height);
        ASSERT_EQ(width, c.width);
        ASSERT_EQ(height, c.height);
        ASSERT_EQ(frame.size(), size_t(c.width) * c.height);
        for (int32 y = 0; y < c.height; y++)
            for (int32 x = 0; x < c.width; x++)
                ASSERT_EQ(frame[size_t(y) * c.width + x], pixels[size_t(y) * c.stridePixels + x]);
    }
    const int32 presents = backend.PresentCount();
    const std::vector<uint32> odd(64, 0xFFFFFFFF);
    backend.Present(odd.data(), 3, 3, 3 * 4 + 2);
    int32 width = 0, height = 0;
    backend.LastFrame(&width, &height);
    EXPECT_EQ(backend.PresentCount(), presents);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 2);
}

} // namespace
