// The image element: sizes tied to the image, a blended and then opaque drawing, scrolling.
#include <gtest/gtest.h>

#include "ui/core/PBitmap.h"
#include "ui/core/UIScrollState.h"
#include "ui/widgets/UIRasterGraphics.h"

namespace {

// Red after a blend, whose rounding may leave 0xFE.
bool IsRed(uint32 pixel)
{
    return (pixel >> 24) == 0xFF && ((pixel >> 16) & 0xFF) >= 0xFE && (pixel & 0xFFFF) == 0;
}

PBitmap* HalfTransparentImage(int32 width, int32 height)
{
    PBitmap* image = new PBitmap(PRect{0, 0, float(width), float(height)});
    image->FillRect(PRect{0, 0, float(width) / 2, float(height)}, kDrawStore, 0xFFFF0000);
    return image; // the right half stays transparent
}

TEST(UIRasterGraphicsTest, SizeIsTheImageSize)
{
    UIRasterGraphics graphics(HalfTransparentImage(40, 20));
    EXPECT_EQ(graphics.Flags(), UIRasterGraphics::kRasterFlags);
    graphics.ComputePreferredSize();
    EXPECT_EQ(graphics.PreferredWidth(), 40);
    EXPECT_EQ(graphics.PreferredHeight(), 20);
    EXPECT_EQ(graphics.MinWidth(), 40);
    EXPECT_EQ(graphics.MaxWidth(), 40);
    EXPECT_EQ(graphics.MinHeight(), 20);
    EXPECT_EQ(graphics.MaxHeight(), 20);
}

TEST(UIRasterGraphicsTest, DrawnAreaEndsOpaque)
{
    UIRasterGraphics graphics(HalfTransparentImage(40, 20));
    graphics.SetFrame(PRect{10, 10, 50, 30});
    PBitmap surface(PRect{0, 0, 64, 64});
    surface.FillRect(PRect{0, 0, 64, 64}, kDrawStore, 0x00336699); // transparent underneath
    surface.clip = graphics.Frame();
    graphics.Draw(&surface);
    EXPECT_TRUE(IsRed(surface.PixelAt(15, 15))) << std::hex << surface.PixelAt(15, 15);
    EXPECT_EQ(surface.PixelAt(45, 15), 0xFF336699u); // transparent image, opaque result
    EXPECT_EQ(surface.PixelAt(5, 5), 0x00336699u);   // outside untouched
}

TEST(UIRasterGraphicsTest, ScrollOffsetMovesTheImage)
{
    UIRasterGraphics graphics(HalfTransparentImage(40, 20));
    graphics.SetFrame(PRect{20, 0, 40, 20});
    graphics.ComputePreferredSize();
    graphics.ScrollTo(PPoint{10, 0}, true); // content x 10 at the frame's left edge
    PBitmap surface(PRect{0, 0, 64, 64});
    surface.clip = PRect{0, 0, 64, 64};
    graphics.Draw(&surface);
    // Wherever the offset puts it, the red half and the opaque rest keep their widths.
    int32 red = 0;
    int32 firstRed = -1;
    for (int32 x = 0; x < 64; x++) {
        if (IsRed(surface.PixelAt(x, 5)) && firstRed < 0)
            firstRed = x;
        red += IsRed(surface.PixelAt(x, 5)) ? 1 : 0;
    }
    EXPECT_EQ(red, 20);
    ASSERT_NE(graphics.ScrollState(), nullptr);
    EXPECT_EQ(graphics.ScrollState()->offset.x, 10);
    EXPECT_EQ(firstRed, 10); // the image starts 10 px left of the frame
}

TEST(UIRasterGraphicsTest, NullImageDrawsNothing)
{
    UIRasterGraphics graphics(nullptr);
    PBitmap surface(PRect{0, 0, 16, 16});
    surface.clip = PRect{0, 0, 16, 16};
    graphics.Draw(&surface);
    EXPECT_EQ(surface.PixelAt(3, 3), 0u);
    graphics.ComputePreferredSize();
    EXPECT_EQ(graphics.PreferredWidth(), 1); // raised to the minimum
}

} // namespace
