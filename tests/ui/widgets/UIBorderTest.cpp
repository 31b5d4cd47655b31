// Borders: the three styles' pixels, the separator's band, and the child laid out inside.
#include <gtest/gtest.h>

#include "ui/core/PBitmap.h"
#include "ui/widgets/UIBorder.h"

namespace {

constexpr uint32 kWhite = 0xFFFFFFFF;

// Gives the border its frame and draws it clipped to that frame on white, so a pixel that is still
// white was left alone or covered with white. The frame has to lie within the 40 x 40 surface.
PBitmap DrawOnWhite(UIBorder& border, PRect frame)
{
    border.SetFrame(frame);
    PBitmap surface(PRect{0, 0, 40, 40});
    surface.FillRect(PRect{0, 0, 40, 40}, kDrawStore, kWhite);
    surface.clip = frame;
    border.Draw(&surface);
    return surface;
}

TEST(UIBorderTest, ConstructorsMakeTheirStyles)
{
    const uint32 two[2] = {0xFF000000, 0xFF808080};
    // The argument's type picks the constructor: four colours, one unsigned colour, a pair of
    // colours by pointer, or a signed int for a separator. The suffix matters, as 1u would make a
    // flat frame where 1 makes a separator.
    UIBorder fourColor(1u, 2u, 3u, 4u);
    UIBorder flat(0xFF112233u);
    UIBorder line(two);
    UIBorder horizontal(1);
    // 0 gives a vertical separator and 1 a horizontal one; the next test shows that 7 is vertical
    // too.
    UIBorder vertical(0);
    EXPECT_EQ(fourColor.Style(), 1);
    EXPECT_EQ(fourColor.LayoutMode(), UIBorder::kLayoutBorder);
    EXPECT_EQ(flat.Style(), 0);
    EXPECT_EQ(line.Style(), 3);
    EXPECT_EQ(line.Thickness(), 2);
    EXPECT_EQ(line.LayoutMode(), kLayoutLeaf);
    EXPECT_EQ(horizontal.Thickness(), 12);
    EXPECT_FALSE(horizontal.IsVertical());
    EXPECT_TRUE(vertical.IsVertical());
    // The profile is indexed across the band: 5 is half-transparent black, 6 half-transparent
    // white, and 12, one past the last row, gives 0.
    EXPECT_EQ(horizontal.ProfileAt(5), 0x80000000u);
    EXPECT_EQ(horizontal.ProfileAt(6), 0x80FFFFFFu);
    EXPECT_EQ(horizontal.ProfileAt(12), 0u);
}

TEST(UIBorderTest, SeparatorIsTwelvePixelsAcrossWithItsLineInTheMiddle)
{
    // Across the line the minimum, preferred and maximum sizes are all 12, so a layout can't
    // stretch it; along the line it may grow to 64000.
    UIBorder horizontal(1);
    horizontal.ComputePreferredSize();
    EXPECT_EQ(horizontal.PreferredHeight(), 12);
    EXPECT_EQ(horizontal.MinHeight(), 12);
    EXPECT_EQ(horizontal.MaxHeight(), 12);
    EXPECT_EQ(horizontal.MaxWidth(), 64000);

    UIBorder vertical(7);
    vertical.ComputePreferredSize();
    EXPECT_EQ(vertical.PreferredWidth(), 12);
    EXPECT_EQ(vertical.MaxHeight(), 64000);

    PBitmap surface = DrawOnWhite(horizontal, PRect{0, 0, 30, 12});
    for (int32 row = 0; row < 12; row++) {
        SCOPED_TRACE(row);
        const uint32 pixel = surface.PixelAt(10, row);
        // Half-transparent black over white comes to about 0x7F, well below 0xC0. The light row 6
        // is white over white, so it can't be told from the untouched rows.
        if (row == 5)
            EXPECT_LT(pixel & 0xFF, 0xC0u); // the dark row
        else
            EXPECT_EQ(pixel, kWhite);
    }

    // An owner's limits win over the 12.
    UIBorder thin(1);
    thin.SetSizeLimits(1, 64000, 2, 2);
    thin.ComputePreferredSize();
    EXPECT_EQ(thin.PreferredHeight(), 2);
}

TEST(UIBorderTest, FourColourFrameWithTransparentLeftAndTop)
{
    // The colours go left, top, right, bottom. The frame spans 10 to 20 with the far edge
    // excluded, so the right column and the bottom row are both at 19.
    UIBorder border(0u, 0u, 0xFF0000FFu, 0xFF00FF00u);
    PBitmap surface = DrawOnWhite(border, PRect{10, 10, 20, 20});
    EXPECT_EQ(surface.PixelAt(10, 15), kWhite);      // left: colour 0 draws nothing
    EXPECT_EQ(surface.PixelAt(15, 10), kWhite);      // top
    EXPECT_EQ(surface.PixelAt(19, 15), 0xFF0000FFu); // right
    EXPECT_EQ(surface.PixelAt(15, 19), 0xFF00FF00u); // bottom
    EXPECT_EQ(surface.PixelAt(15, 15), kWhite);      // inside
}

TEST(UIBorderTest, FlatFrameBands)
{
    UIBorder border(0xFFFF0000u);
    PBitmap surface = DrawOnWhite(border, PRect{0, 0, 10, 10});
    EXPECT_EQ(surface.PixelAt(0, 5), 0xFFFF0000u);
    EXPECT_EQ(surface.PixelAt(9, 5), 0xFFFF0000u);
    EXPECT_EQ(surface.PixelAt(5, 0), 0xFFFF0000u);
    EXPECT_EQ(surface.PixelAt(5, 9), 0xFFFF0000u);
    EXPECT_EQ(surface.PixelAt(5, 5), kWhite);
}

TEST(UIBorderTest, ChildIsMeasuredAndPlacedInside)
{
    UIBorder border(0xFF000000u);
    // Width limits 20 to 200 and height limits 10 to 100. The border adds one pixel on each side,
    // so its own become 22, 202 and 12 for the minimum height.
    UIElement* child = new UIElement(PRect{0, 0, 1, 1}, "child", 0, 20, 200, 10, 100, 0);
    border.AddChild(child);
    border.MeasureChildren();
    EXPECT_EQ(border.MinWidth(), 22);
    EXPECT_EQ(border.MaxWidth(), 202);
    EXPECT_EQ(border.MinHeight(), 12);
    EXPECT_EQ(border.PreferredWidth(), child->PreferredWidth() + 2);
    // Child frames share the border's coordinate system: a border at (5, 5) of 100 x 50 puts the
    // child at (6, 6), not (1, 1), with 98 x 48 left for it.
    border.SetFrame(PRect{5, 5, 105, 55});
    EXPECT_FALSE(border.LayoutChildren(100, 50));
    EXPECT_EQ(child->Frame().left, 6);
    EXPECT_EQ(child->Frame().top, 6);
    EXPECT_EQ(child->Frame().Width(), 98);
    EXPECT_EQ(child->Frame().Height(), 48);

    // Without a child nothing happens.
    UIBorder empty(0xFF000000u);
    empty.MeasureChildren();
    EXPECT_FALSE(empty.LayoutChildren(10, 10));
}

} // namespace
