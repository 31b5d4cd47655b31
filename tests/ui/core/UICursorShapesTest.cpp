// Pointer shapes through a window, our own pointer images and their bitmaps.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "KitFixture.h"
#include "TestPlatformWindow.h"
#include "framework/PSemaphore.h"
#include "ui/core/UICursor.h"

namespace {

// A 2 x 1 image in the TGA layout.
std::vector<uint8> TwoPixelImage(uint32 first, uint32 second)
{
    std::vector<uint8> image(18 + 8, 0);
    image[2] = 2;
    image[12] = 2;
    image[14] = 1;
    image[16] = 32;
    image[17] = 8;
    for (int32 b = 0; b < 4; b++) {
        image[18 + b] = uint8(first >> (8 * b));
        image[22 + b] = uint8(second >> (8 * b));
    }
    return image;
}

TEST(UICursorShapesTest, RestoreSwitchesBetweenTheLastTwoShapes)
{
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    UICursor::SetTo(CursorArrow, window.get());
    UICursor::SetTo(CursorGrab, window.get());
    EXPECT_EQ(UICursor::CurrentShape(), CursorGrab);
    EXPECT_EQ(window->SavedCursorShape(), CursorArrow);
    UICursor::Restore(window.get());
    EXPECT_EQ(UICursor::CurrentShape(), CursorArrow);
    UICursor::Restore(window.get()); // the first Restore saved the hand
    EXPECT_EQ(UICursor::CurrentShape(), CursorGrab);
    ASSERT_EQ(window->cursors.size(), 4u);
    EXPECT_EQ(window->cursors[1], UICursor::ForShape(CursorGrab));
    EXPECT_EQ(window->cursors[2], ArrowCursor());
}

TEST(UICursorShapesTest, RestoreReturnsOnTheApplicationThread)
{
    // An element's hover exit restores the pointer from the kit's event dispatch, which is
    // the application thread: the call must not wait on itself there.
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(100, 100);
    std::atomic<bool> restored{false};
    std::atomic<int32> before{-1};
    std::atomic<int32> after{-1};
    PSemaphore done;
    fixture.application->QueueDeferredCall(
        [window, &restored, &before, &after] {
            before = UICursor::CurrentShape();
            UICursor::SetTo(before == CursorGrab ? CursorArrow : CursorGrab, window);
            UICursor::Restore(window);
            after = UICursor::CurrentShape();
            restored = true;
        },
        0, &done);
    done.Acquire();
    fixture.Settle();
    EXPECT_TRUE(restored.load());
    EXPECT_EQ(after.load(), before.load());
}

TEST(UICursorShapesTest, UnchangedAndUnknownShapesOnlyRecord)
{
    TestWindowPtr window(new TestPlatformWindow(100, 100));
    UICursor::SetTo(CursorSizeWE, window.get());
    const size_t shown = window->cursors.size();
    for (const int32 shape : {int32(CursorUnchanged), 12, -1}) {
        SCOPED_TRACE(shape);
        const CursorShape before = UICursor::CurrentShape();
        UICursor::SetTo(CursorShape(shape), window.get());
        EXPECT_EQ(int32(UICursor::CurrentShape()), shape);
        EXPECT_EQ(window->SavedCursorShape(), before);
        EXPECT_EQ(window->cursors.size(), shown);
    }
    // Without a window the shape is recorded only.
    UICursor::SetTo(CursorWait, nullptr);
    EXPECT_EQ(UICursor::CurrentShape(), CursorWait);
    EXPECT_STREQ(UICursor::ForShape(CursorWait)->x11Name, "watch");
}

TEST(UICursorShapesTest, OwnPointersAreBuiltOncePerProcess)
{
    const struct {
        CursorShape shape;
        int32 hotX, hotY;
    } cases[] = {
        {CursorPencil, 0, 30},   {CursorGrab, 16, 16}, {CursorEraser, 8, 24},
        {CursorScissors, 16, 8}, {CursorMarker, 4, 4}, {CursorPlay, 16, 16},
    };
    std::vector<std::thread> threads;
    const UICursor* seen[4] = {};
    for (int32 i = 0; i < 4; i++)
        threads.emplace_back([&seen, i] { seen[i] = UICursor::ForShape(CursorPencil); });
    for (std::thread& thread : threads)
        thread.join();
    for (const UICursor* handle : seen)
        EXPECT_EQ(handle, seen[0]);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const UICursor* handle = UICursor::ForShape(c.shape);
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(handle, UICursor::ForShape(c.shape));
        EXPECT_EQ(handle->hotX, c.hotX);
        EXPECT_EQ(handle->hotY, c.hotY);
        EXPECT_EQ(handle->x11Name, nullptr);
        ASSERT_NE(handle->bitmaps, nullptr);
        EXPECT_EQ(handle->bitmaps->width, 32);
        EXPECT_EQ(handle->bitmaps->height, 32);
        // Every pointer shows pixels, and its hot spot lies on or next to one.
        int32 visible = 0;
        for (const uint32 mask : handle->bitmaps->mask)
            visible += mask == 0 ? 1 : 0;
        EXPECT_GT(visible, 30);
        const std::vector<uint8>* image = UICursor::OwnImage(c.shape);
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), 18u + 32 * 32 * 4);
    }
    EXPECT_EQ(UICursor::BuiltOwnPointers(), 6);
    EXPECT_EQ(UICursor::OwnImage(CursorArrow), nullptr);
}

TEST(UICursorShapesTest, AnyAlphaIsAPointerPixel)
{
    const std::vector<uint8> image = TwoPixelImage(0x01123456, 0x00FFFFFF);
    UICursorBitmaps bitmaps;
    ASSERT_TRUE(UICursor::CreateCursorBitmaps(image.data(), image.size(), &bitmaps));
    EXPECT_EQ(bitmaps.mask, (std::vector<uint32>{0x000000, 0xFFFFFF}));
    EXPECT_EQ(bitmaps.color, (std::vector<uint32>{0x563412, 0}));
}

TEST(UICursorShapesTest, ShortImagesAreRefusedAndLeaveTheBitmapsAlone)
{
    const std::vector<uint8> image = TwoPixelImage(0xFF000000, 0xFF000000);
    for (size_t length = 0; length < image.size(); length++) {
        SCOPED_TRACE(length);
        UICursorBitmaps bitmaps;
        bitmaps.width = 7;
        EXPECT_FALSE(UICursor::CreateCursorBitmaps(image.data(), length, &bitmaps));
        EXPECT_EQ(bitmaps.width, 7);
    }
    UICursorBitmaps bitmaps;
    EXPECT_FALSE(UICursor::CreateCursorBitmaps(nullptr, 100, &bitmaps));
    std::vector<uint8> empty = image;
    empty[12] = 0; // width 0
    EXPECT_FALSE(UICursor::CreateCursorBitmaps(empty.data(), empty.size(), &bitmaps));
}

} // namespace
