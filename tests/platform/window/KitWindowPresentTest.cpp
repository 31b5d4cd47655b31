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

} // namespace
