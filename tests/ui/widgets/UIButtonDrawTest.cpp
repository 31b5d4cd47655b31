// The themed button box, pixel by pixel on small surfaces, and a few whole-button draws.
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/widgets/UIButton.h"

namespace {

constexpr uint32 kFill = 0xFF3050A0;
constexpr uint32 kEdge = 0xFFFFFFFF;

// A surface with its clip opened to the full size and nothing painted on it, so a pixel that reads
// 0 after a draw was not drawn.
PBitmap Surface(int32 width, int32 height)
{
    PBitmap surface(PRect{0, 0, float(width), float(height)});
    surface.clip = surface.Frame();
    return surface;
}

TEST(UIButtonDrawTest, StraightFrameWithAThickEdge)
{
    PBitmap surface = Surface(12, 10);
    PRect box{0, 0, 12, 10};
    // The box is passed by reference and comes back as the area inside the edge: 0..12 by 0..10
    // less 3 on each side is 3..9 by 3..7.
    DrawButtonFrame(&surface, box, 3, kEdge, 0, kFill, 0, false, true, 3);
    EXPECT_EQ(box.left, 3);
    EXPECT_EQ(box.top, 3);
    EXPECT_EQ(box.right, 9);
    EXPECT_EQ(box.bottom, 7);
    // Walks three pixels inward from each of the four sides at once; on the right and the bottom
    // that is 11 - i and 9 - i.
    for (int32 i = 0; i < 3; i++) {
        EXPECT_EQ(surface.PixelAt(6, i), kEdge);
        EXPECT_EQ(surface.PixelAt(i, 5), kEdge);
        EXPECT_EQ(surface.PixelAt(11 - i, 5), kEdge);
        EXPECT_EQ(surface.PixelAt(6, 9 - i), kEdge);
    }
    EXPECT_EQ(surface.PixelAt(3, 3), kFill);
    EXPECT_EQ(surface.PixelAt(8, 6), kFill);
}

TEST(UIButtonDrawTest, EdgeWidthsOneAndTwoAreRings)
{
    PBitmap surface = Surface(10, 10);
    PRect box{0, 0, 10, 10};
    // With width 2 the pixels 0 and 1 on the diagonal are edge and 2 is the first of the fill; the
    // box keeps 10 - 2 * 2 = 6.
    DrawButtonFrame(&surface, box, 2, kEdge, 0, kFill, 0, false, true, 3);
    EXPECT_EQ(surface.PixelAt(0, 0), kEdge);
    EXPECT_EQ(surface.PixelAt(1, 1), kEdge);
    EXPECT_EQ(surface.PixelAt(2, 2), kFill);
    EXPECT_EQ(box.Width(), 6);
    // Width above 8 counts as 8.
    PBitmap wide = Surface(20, 20);
    PRect all{0, 0, 20, 20};
    // A width of 12 on a 20 pixel box would leave no inside. Limited to 8, it leaves 8..12, so (8,
    // 8) is the first fill pixel.
    DrawButtonFrame(&wide, all, 12, kEdge, 0, kFill, 0, false, true, 3);
    EXPECT_EQ(all.left, 8);
    EXPECT_EQ(wide.PixelAt(8, 8), kFill);
}

TEST(UIButtonDrawTest, RoundingOneSoftensTheCornerPixels)
{
    // An opaque fill gets corner alpha 0x50 exactly, which the scaled formula would miss: 255 * 80
    // / 256 is 79. A translucent one is scaled: 0x80 * 80 / 256 = 40.
    const struct {
        uint32 fill;
        uint32 cornerAlpha;
    } cases[] = {{kFill, 0x50}, {0x803050A0, 0x80 * 80 / 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fill);
        PBitmap surface = Surface(8, 6);
        PRect box{0, 0, 8, 6};
        DrawButtonFrame(&surface, box, 0, kEdge, 1, c.fill, 0, false, true, 3);
        for (PPoint corner : {PPoint{0, 0}, PPoint{7, 0}, PPoint{0, 5}, PPoint{7, 5}})
            EXPECT_EQ(surface.PixelAt(int32(corner.x), int32(corner.y)) >> 24, c.cornerAlpha);
        // The pixel next to the corner keeps the full fill, so rounding 1 touches one pixel per
        // corner.
        EXPECT_EQ(surface.PixelAt(1, 0), c.fill);
        EXPECT_EQ(surface.PixelAt(4, 3), c.fill);
        EXPECT_EQ(box.left, 0); // a rounded box is left as it is
    }
}

TEST(UIButtonDrawTest, CornerBitsChooseTheRoundedSides)
{
    // Bit 2 rounds the left side and bit 1 the right; each bit covers the top and the bottom
    // corner of its side. This lets neighbouring buttons meet with straight sides.
    const struct {
        int32 corners;
        bool leftRound, rightRound;
    } cases[] = {{3, true, true}, {2, true, false}, {1, false, true}, {0, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.corners);
        PBitmap surface = Surface(20, 12);
        PRect box{0, 0, 20, 12};
        DrawButtonFrame(&surface, box, 0, kEdge, 5, kFill, 0, false, true, c.corners);
        // A corner pixel equals the plain fill exactly when its side is square. What a rounded
        // corner holds instead isn't fixed here.
        EXPECT_EQ(surface.PixelAt(0, 0) == kFill, !c.leftRound);
        EXPECT_EQ(surface.PixelAt(0, 11) == kFill, !c.leftRound);
        EXPECT_EQ(surface.PixelAt(19, 0) == kFill, !c.rightRound);
        EXPECT_EQ(surface.PixelAt(19, 11) == kFill, !c.rightRound);
        EXPECT_EQ(surface.PixelAt(10, 6), kFill);
    }
}

TEST(UIButtonDrawTest, ShadedFillsRampFromTopToBottom)
{
    PBitmap surface = Surface(6, 20);
    PRect box{0, 0, 6, 20};
    DrawButtonFrame(&surface, box, 0, kEdge, 0, 0xFF808080, 3, false, true, 3);
    // Shading 3: top (c x 189 + 255 x 67) >> 8, bottom (c x 189) >> 8.
    const uint32 top = surface.PixelAt(2, 0) & 0xFF;
    const uint32 bottom = surface.PixelAt(2, 19) & 0xFF;
    // For grey 128 the formulas give (24192 + 17085) >> 8 = 161 at the top and 24192 >> 8 = 94 at
    // the bottom. The tolerance of 8 leaves room for how the ramp is stepped over the 20 rows.
    EXPECT_NEAR(int32(top), (128 * 189 + 255 * 67) >> 8, 8);
    EXPECT_NEAR(int32(bottom), (128 * 189) >> 8, 8);
    EXPECT_GT(top, bottom);
}

TEST(UIButtonDrawTest, SegmentedRowSeparators)
{
    LoadWidgetFonts();
    UIColorManager::Acquire(nullptr);
    // The separator sits at a button's right end and parts it from the next one, so the last
    // segment has none, and neither has a lone button, which is first and last at once.
    const struct {
        uint64 segment;
        bool separator;
    } cases[] = {
        {kButtonFirstSegment, true},
        {kButtonMiddleSegment, true},
        {kButtonLastSegment, false},
        {kButtonFirstSegment | kButtonLastSegment, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        RecordingButton button("");
        button.behaviour = kButtonToggle | c.segment;
        button.SetFrame(PRect{0, 0, 30, 16});
        // A black fill without shading, edge or rounding leaves the separator as the one thing
        // that can colour the last column.
        button.backgroundColor = 0xFF000000;
        button.shading = 0;
        button.edgeWidth = 0;
        button.cornerRounding = 0;
        PBitmap surface = Surface(30, 16);
        button.Draw(&surface);
        // The alpha is masked off, as the question is just whether the colour at (29, 8) is other
        // than black.
        const uint32 pixel = surface.PixelAt(29, 8);
        EXPECT_EQ((pixel & 0xFFFFFF) != 0, c.separator) << std::hex << pixel;
    }
    UIColorManager::Release();
}

TEST(UIButtonDrawTest, FlatIconButtonShowsOnlyItsIconUntilHovered)
{
    LoadWidgetFonts();
    RecordingButton button("");
    button.SetIcon('play', 'play', true, nullptr, 16, 1.0f, 0xFFFFFFFF, 0);
    button.SetStyle(0xFF00FF00, -1, false);
    button.SetFrame(PRect{0, 0, 24, 24});
    // The two states go to separate surfaces, so that nothing of the plain draw is left in the
    // hovered one.
    PBitmap plain = Surface(24, 24);
    button.Draw(&plain);
    EXPECT_EQ(plain.PixelAt(0, 12), 0u); // no box, no fill
    button.MouseMoved(PPoint{5, 5}, kTransitEntered, nullptr);
    PBitmap hovered = Surface(24, 24);
    button.Draw(&hovered); // no window: the pointer counts as inside
    // High green with no red is the style's 0xFF00FF00. The point (12, 1) lies above the middle of
    // the button, away from the icon's centre and from the rounded corners.
    EXPECT_GE((hovered.PixelAt(12, 1) >> 8) & 0xFF, 0xF0u);
    EXPECT_EQ((hovered.PixelAt(12, 1) >> 16) & 0xFF, 0u);
    EXPECT_LT((hovered.PixelAt(0, 0) >> 8) & 0xFF, 0xF0u); // rounded by half the line height
}

// In a window the hover look follows where the window's events left the pointer, read from
// no platform: a flat button moved away from under a still pointer draws plain.
TEST(UIButtonDrawTest, FlatHoverFollowsTheLastPointerEvent)
{
    LoadWidgetFonts();
    WidgetWindowFixture w;
    auto* button = new RecordingButton("");
    w.AddToRoot(button);
    button->SetIcon('play', 'play', true, nullptr, 16, 1.0f, 0xFFFFFFFF, 0);
    button->SetStyle(0xFF00FF00, -1, false);
    button->SetFrame(PRect{0, 0, 24, 24});
    SendMove(w.window.get(), PPoint{5, 5}, 0);
    ASSERT_TRUE(button->IsHovered());
    ASSERT_TRUE(w.window->LockWindow());
    // Wide enough for both places of the button, 0..24 now and 30..54 after the move.
    PBitmap hovered = Surface(60, 24);
    button->Draw(&hovered);
    EXPECT_GE((hovered.PixelAt(12, 1) >> 8) & 0xFF, 0xF0u);
    button->SetFrame(PRect{30, 0, 54, 24}); // no move: still hovered, the pointer not over it
    PBitmap moved = Surface(60, 24);
    button->Draw(&moved);
    // 42 is 30 + 12, the same spot of the button that was green before. It reads 0 although
    // IsHovered was left set, so the hover flag alone doesn't bring up the box.
    EXPECT_EQ(moved.PixelAt(42, 1), 0u);
    w.window->UnlockWindow();
}

// Draw fits the label to the current frame, so the cut state is read after a draw, not after
// SetFrame.
TEST(UIButtonDrawTest, LongLabelsAreCutAndComeBack)
{
    LoadWidgetFonts();
    RecordingButton button("A rather long label for a small button");
    button.ComputePreferredSize();
    button.SetFrame(PRect{0, 0, 60, 20});
    PBitmap surface = Surface(200, 20);
    button.Draw(&surface);
    EXPECT_TRUE(button.IsLabelTruncated());
    // The laid-out text is what gets cut; Label keeps the full string, and that is what lets the
    // wider frame bring it back.
    EXPECT_NE(button.LabelText()->Text(), button.Label());
    button.SetFrame(PRect{0, 0, 400, 20});
    // The frame is now wider than the 200 pixel surface, which does no harm here as the text is
    // checked and not the pixels.
    button.Draw(&surface);
    EXPECT_FALSE(button.IsLabelTruncated());
    EXPECT_EQ(button.LabelText()->Text(), button.Label());
}

} // namespace
