// Backgrounds: the copying fill, the theme fallback and the resize grip.
#include <gtest/gtest.h>

#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"

namespace {

// A window that counts the smooth resizes a grip starts.
class GripWindow : public UIWindowBase {
public:
    GripWindow() : UIWindowBase(PRect{0, 0, 100, 100}, "grip", 0, 0, 0) {}
    void PlatformSmoothResize() override { resizes++; }
    int32 resizes = 0;
};

// Lays the colour under the background, narrows the clip to the background's frame, draws and
// reads the centre. The tests set no frame themselves, so the default one has to cover (50, 50)
// for the pixel to be the background's own.
uint32 DrawnPixel(UIBackground& background, uint32 under)
{
    PBitmap surface(PRect{0, 0, 100, 100});
    surface.FillRect(PRect{0, 0, 100, 100}, kDrawStore, under);
    surface.clip = background.Frame();
    background.Draw(&surface);
    return surface.PixelAt(50, 50);
}

TEST(UIBackgroundTest, FillCopiesTheColour)
{
    UIBackground black(0xFF000000);
    EXPECT_EQ(DrawnPixel(black, 0xFFFFFFFF), 0xFF000000u);
    // Half-transparent red tells copying from blending: a blend over white would leave green and
    // blue near 0x7F, while the copy leaves them at 0 and keeps the alpha 0x80.
    UIBackground translucent(0x80FF0000);
    EXPECT_EQ(DrawnPixel(translucent, 0xFFFFFFFF), 0x80FF0000u); // copied, not blended

    // A theme id without a colour manager takes the fallback grey.
    UIBackground themed(0xF00000);
    EXPECT_EQ(DrawnPixel(themed, 0xFFFFFFFF), UIBackground::kFallbackColor);

    // With one, colour 0 clears the area to transparent black.
    UIColorManager::Acquire(nullptr);
    UIBackground clear(0);
    EXPECT_EQ(DrawnPixel(clear, 0xFFFFFFFF), 0u);
    // The same object now draws with a manager present. The theme's value isn't fixed here, so the
    // test asks just that an id, unlike colour 0, doesn't clear the area.
    EXPECT_NE(DrawnPixel(themed, 0xFFFFFFFF), 0u);
    // Pairs with the Acquire above; a manager left behind would break the fallback check, which
    // needs none to exist.
    UIColorManager::Release();
}

TEST(UIBackgroundTest, OnlyAPressOnTheGripResizesTheWindow)
{
    GripWindow* window = new GripWindow;
    UIBackground* background = new UIBackground(0xFF000000);
    window->SetRootElement(background, true, false); // 100 x 100
    // The grip is the 16 x 16 square at the bottom right of the 100 x 100 root: 84 is inside on
    // both axes, 83.9 is not, and 100 is already past the edge.
    const struct {
        PPoint point;
        bool resizes;
    } cases[] = {
        {PPoint{90, 90}, true},     {PPoint{84, 99}, true},   {PPoint{83.9f, 90}, false},
        {PPoint{90, 83.9f}, false}, {PPoint{100, 90}, false},
    };
    background->MouseDown(PPoint{90, 90}, 1, 1, 0); // no grip yet
    EXPECT_EQ(window->resizes, 0);
    background->EnableResizeGrip();
    EXPECT_NE(background->Flags() & kElementReceivesClicks, 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.point.x * 1000 + c.point.y);
        // The window's count runs on through the cases, so each case compares with the count just
        // before its press.
        const int32 before = window->resizes;
        background->MouseDown(c.point, 1, 1, 0);
        EXPECT_EQ(window->resizes - before, c.resizes ? 1 : 0);
    }
    window->Quit();
}

TEST(UIBackgroundTest, GripIsDrawnInTheCorner)
{
    UIBackground background(0xFF000000);
    background.EnableResizeGrip();
    PBitmap surface(PRect{0, 0, 100, 100});
    surface.clip = background.Frame();
    background.Draw(&surface);
    // Counts the pixels of the last 20 x 20 that differ from the fill, so the grip's exact look
    // may change without breaking the test.
    int32 changed = 0;
    for (int32 y = 80; y < 100; y++) {
        for (int32 x = 80; x < 100; x++)
            changed += surface.PixelAt(x, y) != 0xFF000000u ? 1 : 0;
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(surface.PixelAt(10, 10), 0xFF000000u);
}

} // namespace
