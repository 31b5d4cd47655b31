// Rounded panels and bubbles: corner coverage, the body less the pointer, the pointer tip and
// its shifts, the grip rule and the radius taken from the interface font.
#include <gtest/gtest.h>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/widgets/UIRoundedBackground.h"

namespace {

template <typename Panel> PBitmap DrawOnWhite(Panel& panel)
{
    PBitmap surface(PRect{0, 0, 200, 100});
    surface.FillRect(PRect{0, 0, 200, 100}, kDrawStore, 0xFFFFFFFF);
    surface.clip = surface.Frame();
    panel.Draw(&surface);
    return surface;
}

TEST(UIRoundedBackgroundTest, CornersTakeTheDiscCoverage)
{
    UIRoundedBackground panel(0x80204060); // half transparent
    panel.SetFrame(PRect{0, 0, 100, 50});
    PBitmap surface = DrawOnWhite(panel);
    const struct {
        int32 x, y;
        uint32 alpha;
    } cases[] = {
        {50, 25, 0x80}, // the middle keeps the fill's alpha
        {0, 0, 0},      // outside the top-left disc
        {2, 2, 255},    // distance 4.95 from the centre (6, 6): inside, opaque
        {97, 2, 255},   // top-right
        {99, 49, 0},    // bottom-right corner pixel
        {5, 0, 249},    // distance 5.52: (6.5 - 5.52) x 255
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(surface.PixelAt(c.x, c.y) >> 24, c.alpha);
    }

    UIRoundedBackground square(0xFF204060);
    square.SetFrame(PRect{0, 0, 100, 50});
    square.cornerRadius = 0;
    EXPECT_EQ(DrawOnWhite(square).PixelAt(0, 0), 0xFF204060u);
}

TEST(UIRoundedBackgroundTest, LineBorderIsBlendedInsideTheEdge)
{
    UIRoundedBackground panel(0xFF000000);
    panel.SetFrame(PRect{0, 0, 100, 50});
    panel.borderKind = kPanelBorderLine;
    panel.borderColor = 0xFFFF0000;
    panel.borderWidth = 2;
    PBitmap surface = DrawOnWhite(panel);
    uint32 red = 0xFF000000;
    BlendPixel(&red, 0xFFFF0000); // the blend's own rounding
    EXPECT_EQ(surface.PixelAt(50, 0), red);
    EXPECT_EQ(surface.PixelAt(50, 1), red);
    EXPECT_EQ(surface.PixelAt(50, 2), 0xFF000000u);
    EXPECT_EQ(surface.PixelAt(0, 25), red);
    EXPECT_EQ(surface.PixelAt(99, 25), red);
}

TEST(UIRoundedBackgroundTest, BubbleTipAndShifts)
{
    UIBubbleLayer bubble(0xFF336699);
    bubble.SetFrame(PRect{0, 0, 200, 80});
    bubble.pointerSize = 12;
    bubble.pointerPosition = 0.5f;
    EXPECT_EQ(bubble.GetPointerOrigin().x, 100); // 6 + 12 + floor(164 x 0.5)
    EXPECT_EQ(bubble.GetPointerOrigin().y, 0);
    EXPECT_EQ(bubble.BodyRect().top, 12);

    bubble.ShiftPointerX(-41);
    EXPECT_EQ(bubble.GetPointerOrigin().x, 59);
    bubble.ShiftPointerX(-500); // past the start: 0
    EXPECT_EQ(bubble.pointerPosition, 0);
    bubble.ShiftPointerX(500);
    EXPECT_EQ(bubble.pointerPosition, 1);
    bubble.ShiftPointerY(10); // the top side ignores vertical shifts
    EXPECT_EQ(bubble.pointerPosition, 1);

    bubble.pointerSide = kSideLeft;
    bubble.pointerPosition = 0.25f;
    bubble.ShiftPointerX(10); // a left pointer ignores horizontal shifts
    EXPECT_EQ(bubble.pointerPosition, 0.25f);
    EXPECT_EQ(bubble.GetPointerOrigin().y, 6 + 12 + 11); // floor(44 x 0.25)

    bubble.pointerSide = kSideNone;
    EXPECT_EQ(bubble.PointerSide(), -1);
    EXPECT_EQ(bubble.GetPointerOrigin().x, 0);
    EXPECT_EQ(bubble.BodyRect().left, 0);
    EXPECT_EQ(bubble.BodyRect().right, 200);
}

TEST(UIRoundedBackgroundTest, BubblePointerIsSolidAndTheStripCleared)
{
    UIBubbleLayer bubble(0xFF336699);
    bubble.SetFrame(PRect{0, 0, 200, 80});
    bubble.pointerSize = 12;
    bubble.pointerPosition = 0.5f; // tip at x = 100
    PBitmap surface = DrawOnWhite(bubble);
    EXPECT_EQ(surface.PixelAt(20, 5), 0u);            // cleared strip
    EXPECT_EQ(surface.PixelAt(100, 11), 0xFF336699u); // the pointer next to the body
    EXPECT_EQ(surface.PixelAt(99, 0), 0xFF336699u);   // its tip, half-length 1
    EXPECT_EQ(surface.PixelAt(102, 0), 0u);
    EXPECT_EQ(surface.PixelAt(100, 40), 0xFF336699u); // the body
}

TEST(UIRoundedBackgroundTest, GripOnlyWhenResizable)
{
    UIBubbleLayer bubble(0xFF000000);
    bubble.SetFrame(PRect{0, 0, 100, 60});
    bubble.pointerSide = kSideNone;
    bubble.grip = true;
    bubble.SetSizeLimits(100, 100, 60, 60);
    EXPECT_EQ(DrawOnWhite(bubble).PixelAt(97, 57), 0xFF000000u);
    bubble.SetSizeLimits(50, 300, 60, 60);
    EXPECT_NE(DrawOnWhite(bubble).PixelAt(97, 57), 0xFF000000u);
}

TEST(UIRoundedBackgroundTest, RadiusFollowsTheInterfaceFont)
{
    PFontManager* fonts = PFontManager::Get(); // made by the first call
    ASSERT_NE(fonts, nullptr);
    const struct {
        int32 offset;
        int32 factor;
        int32 radius;
    } cases[] = {{2, 14, 14}, {0, 10, 8}, {0, 0, 0}, {6, 0, 0}, {0, 6, 5}, {2, 6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.offset << " " << c.factor);
        fonts->SetSizeOffsets(c.offset, 1);
        UIRoundedBackground panel(0xFF000000);
        panel.SetRadiusFromFont(c.factor);
        EXPECT_EQ(panel.cornerRadius, c.radius);
    }
    fonts->SetSizeOffsets(0, 1);
}

} // namespace
