#include "ui/core/PDirectRenderer.h"

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace {

// An item anchored edge by edge; offsets default to 0.
DirectItem Item(int32 kind, uint16 left, uint16 top, uint16 right, uint16 bottom)
{
    DirectItem item;
    item.kind = kind;
    item.leftCode = left;
    item.topCode = top;
    item.rightCode = right;
    item.bottomCode = bottom;
    return item;
}

const uint16 kFrameLeft = AnchorCode(kAnchorNear, kAnchorFrame);
const uint16 kFrameRight = AnchorCode(kAnchorFar, kAnchorFrame);

// Everything outside `area` is still transparent black.
bool UntouchedOutside(const PBitmap& bitmap, int32 left, int32 top, int32 right, int32 bottom)
{
    for (int32 row = 0; row < bitmap.height; ++row) {
        for (int32 column = 0; column < bitmap.width; ++column) {
            const bool inside = column >= left && column < right && row >= top && row < bottom;
            if (!inside && bitmap.PixelAt(column, row) != 0)
                return false;
        }
    }
    return true;
}

// The process-wide fonts that text items measure and draw with, held for one test: the
// manager goes with the last unit reference, so no later test finds it made.
class EmbeddedFonts {
public:
    EmbeddedFonts()
    {
        PFontManager* fonts = PFontManager::AddUnitReference();
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
    }
    ~EmbeddedFonts() { PFontManager::RemoveUnitReference(); }
    EmbeddedFonts(const EmbeddedFonts&) = delete;
    EmbeddedFonts& operator=(const EmbeddedFonts&) = delete;
};

} // namespace

TEST(PDirectRendererTest, ThirtySecondItemIsIgnored)
{
    PDirectRenderer renderer;
    EXPECT_EQ(renderer.Frame().right, -1);
    for (int32 k = 0; k < PDirectRenderer::kMaxItems; ++k)
        EXPECT_TRUE(renderer.AddItem(Item(kDirectFill, 0, 0, 0, 0)));
    DirectItem extra = Item(kDirectImage, 0, 0, 0, 0);
    extra.image = new PBitmap(PRect{0, 0, 4, 4}); // owned: the refusal must delete it
    extra.color1 = 1;
    EXPECT_FALSE(renderer.AddItem(extra));
    EXPECT_EQ(renderer.CountItems(), 31);
    EXPECT_EQ(renderer.ItemAt(31), nullptr);
    EXPECT_NE(renderer.ItemAt(30), nullptr);
}

TEST(PDirectRendererTest, ResolvingEdges)
{
    const struct {
        const char* name;
        uint16 code;
        float offset;
        float expected;
    } cases[] = {
        {"near edge", kFrameLeft, 3, 13},
        {"far edge", kFrameRight, -2, 109},
        {"centre, floored", AnchorCode(kAnchorCenter, kAnchorFrame), 0, 60},
        {"half way, floored", AnchorCode(kAnchorPercent, kAnchorFrame, 50), 0, 60},
        {"a quarter", AnchorCode(kAnchorPercent, kAnchorFrame, 25), 1, 36},
        {"127 percent", AnchorCode(kAnchorPercent, kAnchorFrame, 127), 0, 138},
        {"item 0's far edge", AnchorCode(kAnchorFar, AnchorItem(0)), 5, 45},
        {"a missing item", AnchorCode(kAnchorFar, AnchorItem(99)), 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDirectRenderer renderer;
        DirectItem first = Item(kDirectFill, kFrameLeft, kFrameLeft, kFrameLeft, kFrameLeft);
        first.rightOffset = 30; // item 0 spans 10..40
        renderer.AddItem(first);
        DirectItem probe = Item(kDirectFill, c.code, kFrameLeft, kFrameRight, kFrameRight);
        probe.leftOffset = c.offset;
        renderer.AddItem(probe);
        renderer.SetFrame(PRect{10, 0, 111, 20});
        EXPECT_EQ(renderer.ItemAt(1)->left, c.expected);
    }

    // The percentage case of a frame from 0 to 101: floor(50.5).
    PDirectRenderer renderer;
    renderer.AddItem(Item(kDirectFill, AnchorCode(kAnchorPercent, kAnchorFrame, 50), 0, 0, 0));
    renderer.SetFrame(PRect{0, 0, 101, 10});
    EXPECT_EQ(renderer.ItemAt(0)->left, 50);
}

TEST(PDirectRendererTest, EdgeOnItsOwnFarEdgeWaitsForIt)
{
    PDirectRenderer renderer;
    DirectItem item = Item(kDirectFill, AnchorCode(kAnchorFar, kAnchorSelf),
                           AnchorCode(kAnchorFar, kAnchorSelf), kFrameRight, kFrameRight);
    item.leftOffset = -20;
    item.topOffset = -6;
    item.rightOffset = -1;
    renderer.AddItem(item);
    renderer.SetFrame(PRect{0, 0, 100, 30});
    const DirectItem& resolved = *renderer.ItemAt(0);
    EXPECT_EQ(resolved.right, 99);
    EXPECT_EQ(resolved.left, 79);
    EXPECT_EQ(resolved.bottom, 30);
    EXPECT_EQ(resolved.top, 24);
}

TEST(PDirectRendererTest, FrameChangesResolveAgain)
{
    PDirectRenderer renderer;
    renderer.AddItem(Item(kDirectFill, kFrameLeft, kFrameLeft, kFrameRight, kFrameRight));
    renderer.SetFrame(PRect{0, 0, 50, 10});
    EXPECT_EQ(renderer.ItemAt(0)->right, 50);
    renderer.ItemAt(0)->rightOffset = -5;
    renderer.SetFrame(PRect{0, 0, 50, 10}); // unchanged: nothing is resolved
    EXPECT_EQ(renderer.ItemAt(0)->right, 50);
    renderer.SetFrame(PRect{0, 0, 60, 10});
    EXPECT_EQ(renderer.ItemAt(0)->right, 55);
}

TEST(PDirectRendererTest, CentredTextAndImage)
{
    EmbeddedFonts fonts;
    PDirectRenderer renderer;
    auto* label = new PRichText("Rhythm");
    int32 width = 0, height = 0;
    label->GetSize(&width, &height);
    ASSERT_GT(width, 0);
    DirectItem text = Item(kDirectText, AnchorCode(kAnchorCenter, kAnchorFrame),
                           AnchorCode(kAnchorCenter, kAnchorFrame), 0, 0);
    text.topOffset = -1;
    text.text = label; // the renderer's now
    text.color1 = 0xFF000000;
    renderer.AddItem(text);

    PBitmap image(PRect{0, 0, 6, 4});
    image.FillRect(PRect{0, 0, 6, 4}, kDrawStore, 0xFF00FF00);
    DirectItem picture =
        Item(kDirectImage, AnchorCode(kAnchorCenter, kAnchorFrame), kFrameLeft, 0, 0);
    picture.image = &image; // borrowed: colour 1 stays 0
    picture.mode = kDrawStore;
    renderer.AddItem(picture);

    renderer.SetFrame(PRect{0, 0, 100, 40});
    const DirectItem& placed = *renderer.ItemAt(0);
    EXPECT_EQ(placed.left, 50 - std::floor(width * 0.5f));
    EXPECT_EQ(placed.top, 20 - 1 - std::floor(height * 0.5f));
    EXPECT_EQ(placed.right, placed.left + width);
    EXPECT_EQ(placed.bottom, placed.top + height);
    EXPECT_EQ(renderer.ItemAt(1)->left, 47);
    EXPECT_EQ(renderer.ItemAt(1)->right, 53);
    EXPECT_EQ(renderer.ItemAt(1)->bottom, 4);

    PBitmap surface(PRect{0, 0, 100, 40});
    renderer.Render(&surface);
    EXPECT_EQ(surface.PixelAt(47, 0), 0xFF00FF00u);
    EXPECT_EQ(surface.PixelAt(53, 0), 0u);
    int32 inked = 0;
    for (int32 row = int32(placed.top); row < int32(placed.bottom); ++row) {
        for (int32 column = int32(placed.left); column < int32(placed.right); ++column)
            inked += (surface.PixelAt(column, row) >> 24) != 0;
    }
    EXPECT_GT(inked, 10);
}

TEST(PDirectRendererTest, RenderingEachKind)
{
    const uint16 l = kFrameLeft, r = kFrameRight;
    const struct {
        const char* name;
        int32 kind;
        uint32 colors[4];
        int32 column, row;
        uint32 expected;
        int32 quietColumn, quietRow; // a pixel the kind leaves alone
    } cases[] = {
        {"point", kDirectPoint, {0xFF112233}, 2, 3, 0xFF112233, 3, 3},
        {"horizontal line", kDirectHorizontalLine, {0xFF112233}, 9, 3, 0xFF112233, 9, 4},
        {"vertical line", kDirectVerticalLine, {0xFF112233}, 2, 7, 0xFF112233, 3, 7},
        {"outline", kDirectOutline, {0xFF112233}, 9, 7, 0xFF112233, 5, 5},
        {"fill", kDirectFill, {0xFF112233}, 5, 5, 0xFF112233, 10, 5},
        {"frame side", kDirectFrame, {1, 0xFF00FF00, 3, 4}, 9, 5, 0xFF00FF00, 9, 3},
        {"frame's left side", kDirectFrame, {1, 2, 3, 0xFF0000FF}, 2, 5, 0xFF0000FF, 2, 7},
        {"corner", kDirectCorners, {1, 2, 0xFFAA0000, 4}, 9, 7, 0xFFAA0000, 8, 7},
        {"nothing", kDirectNothing, {0xFF112233}, 5, 5, 0, 5, 5},
        {"unknown kind", 13, {0xFF112233}, 5, 5, 0, 5, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PDirectRenderer renderer;
        DirectItem item = Item(c.kind, l, l, r, r);
        item.color1 = c.colors[0];
        item.color2 = c.colors[1];
        item.color3 = c.colors[2];
        item.color4 = c.colors[3];
        renderer.AddItem(item);
        renderer.SetFrame(PRect{2, 3, 10, 8});
        PBitmap surface(PRect{0, 0, 12, 10});
        const PRect clip = renderer.Render(&surface);
        EXPECT_EQ(clip.right, 12);
        EXPECT_EQ(surface.PixelAt(c.column, c.row), c.expected);
        EXPECT_EQ(surface.PixelAt(c.quietColumn, c.quietRow), 0u);
        EXPECT_TRUE(UntouchedOutside(surface, 2, 3, 10, 8));
    }
}

TEST(PDirectRendererTest, GradientItem)
{
    PDirectRenderer renderer;
    DirectItem item = Item(kDirectGradient, kFrameLeft, kFrameLeft, kFrameRight, kFrameRight);
    item.p1XCode = kFrameLeft;
    item.p1YCode = kFrameLeft;
    item.p2XCode = kFrameLeft;
    item.p2YCode = kFrameRight;
    item.color1 = 0xFF000000;
    item.color2 = 0xFFFFFFFF;
    renderer.AddItem(item);
    renderer.SetFrame(PRect{0, 0, 4, 100});
    EXPECT_EQ(renderer.ItemAt(0)->p2.y, 100);
    PBitmap surface(PRect{0, 0, 4, 100});
    renderer.Render(&surface);
    EXPECT_LT(surface.PixelAt(1, 5) & 0xFF, 0x20u);
    EXPECT_GT(surface.PixelAt(1, 95) & 0xFF, 0xE0u);
}

TEST(PDirectRendererTest, DestructionDeletesOwnedObjectsOnce)
{
    // Run under the address sanitizer: a leak or a second delete fails the test.
    EmbeddedFonts fonts;
    auto renderer = std::make_unique<PDirectRenderer>();
    auto* image = new PBitmap(PRect{0, 0, 3, 3});
    for (int32 k = 0; k < 2; ++k) {
        DirectItem item = Item(kDirectImage, 0, 0, 0, 0);
        item.image = image;
        item.color1 = 1;
        renderer->AddItem(item);
    }
    DirectItem text = Item(kDirectText, 0, 0, 0, 0);
    text.text = new PRichText("x");
    renderer->AddItem(text);
    PBitmap borrowed(PRect{0, 0, 2, 2});
    DirectItem unowned = Item(kDirectImage, 0, 0, 0, 0);
    unowned.image = &borrowed;
    renderer->AddItem(unowned);
    renderer.reset();
    EXPECT_EQ(borrowed.width, 2); // still ours
}

TEST(PDirectRendererTest, TabShapeCornersAndRows)
{
    // Two rows tall: only corner rows 0 and 1; the surface's third row stays empty.
    PBitmap small(PRect{0, 0, 12, 3});
    FillTabShape(small, 0, 0, 12, 2, 0xFF204060, 0xFF204060, kDrawStore);
    const struct {
        int32 column, row;
        uint32 alpha;
    } corners[] = {
        {0, 0, 0x00}, {1, 0, 0x28}, {2, 0, 0xB2}, {3, 0, 0xFF},  {11, 0, 0x00}, {10, 0, 0x28},
        {8, 0, 0xFF}, {0, 1, 0x28}, {1, 1, 0xF0}, {11, 1, 0x28}, {5, 1, 0xFF},
    };
    for (const auto& c : corners) {
        SCOPED_TRACE(std::to_string(c.column) + "," + std::to_string(c.row));
        EXPECT_EQ(small.PixelAt(c.column, c.row), c.alpha << 24 | 0x204060);
    }
    for (int32 column = 0; column < 12; ++column)
        EXPECT_EQ(small.PixelAt(column, 2), 0u);

    // A gradient in 16.16 steps: red 0 to 255 over 10 rows moves 1671168 per row.
    PBitmap tall(PRect{0, 0, 10, 10});
    FillTabShape(tall, 0, 0, 10, 10, 0xFF000000, 0xFFFF0000, kDrawStore);
    EXPECT_EQ(tall.PixelAt(5, 5), 0xFF7F0000u); // 5 * 1671168 / 65536 = 127.5
    EXPECT_EQ(tall.PixelAt(0, 4), 0xFF660000u); // rows from 4 on fill edge to edge
    EXPECT_EQ(tall.PixelAt(0, 3), 0xF24C0000u);
    EXPECT_EQ(tall.PixelAt(9, 9), 0xFFE50000u);

    // Less than a row, and a shape far taller than the surface (only the visible rows).
    PBitmap none(PRect{0, 0, 8, 8});
    FillTabShape(none, 0, 0, 8, 0.5f, 0xFFFFFFFF, 0xFFFFFFFF, kDrawStore);
    FillTabShape(none, 0, 4, 8, std::numeric_limits<float>::quiet_NaN(), 0xFFFFFFFF, 0, 0);
    EXPECT_TRUE(UntouchedOutside(none, 0, 0, 0, 0));
    FillTabShape(none, 0, -1000, 8, 1000, 0xFF000000, 0xFFFFFFFF, kDrawStore);
    EXPECT_EQ(none.PixelAt(3, 3), 0xFF7F7F7Fu); // row 1003: 1003 * 8355 / 65536 = 127.9
    FillTabShape(none, 0, -1e9f, 8, 1e9f, 0xFFFFFFFF, 0xFFFFFFFF, kDrawStore); // returns soon
    EXPECT_EQ(none.PixelAt(3, 0), 0xFFFFFFFFu);
}

TEST(PDirectRendererTest, AliasedLines)
{
    const struct {
        const char* name;
        PPoint p1, p2;
        int32 pixels;      // pixels written
        int32 column, row; // one of them
    } cases[] = {
        {"horizontal", {2, 5}, {8, 5}, 7, 5, 5},
        {"vertical", {4, 9}, {4, 1}, 9, 4, 1},
        {"45 degrees", {1, 1}, {6, 6}, 6, 3, 3},
        {"shallow", {0, 0}, {10, 3}, 11, 10, 3},
        {"steep", {3, 0}, {5, 11}, 12, 5, 11},
        {"right to left", {10, 3}, {0, 0}, 11, 0, 0},
        {"cut by the buffer", {-50, 2}, {50, 2}, 16, 15, 2},
        {"a point", {7, 7}, {7, 7}, 1, 7, 7},
        {"missing the surface", {-5, -5}, {-1, 30}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PBitmap surface(PRect{0, 0, 16, 12});
        DrawLineAliased(surface, surface.clip, c.p1, c.p2, kDrawStore, 0xFF00FF00);
        int32 written = 0;
        for (int32 row = 0; row < 12; ++row) {
            for (int32 column = 0; column < 16; ++column)
                written += surface.PixelAt(column, row) != 0;
        }
        EXPECT_EQ(written, c.pixels);
        if (c.pixels > 0) {
            EXPECT_EQ(surface.PixelAt(c.column, c.row), 0xFF00FF00u);
        }
    }
}

TEST(PDirectRendererTest, AliasedLineModesAndClipping)
{
    PBitmap surface(PRect{0, 0, 10, 10});
    surface.FillRect(PRect{0, 0, 10, 10}, kDrawStore, 0xFF000000);
    DrawLineAliased(surface, surface.clip, {0, 4}, {9, 4}, kDrawBlend, 0x80FF0000);
    EXPECT_EQ(surface.PixelAt(3, 4), 0xFF7F0000u); // 255 * 128 / 256; alpha kept
    DrawLineAliased(surface, surface.clip, {0, 6}, {9, 6}, kDrawSetAlpha, 0xFFFFFFFF);
    EXPECT_EQ(surface.PixelAt(3, 6), 0xFF000000u); // other modes draw nothing

    // Nothing outside the surface's clip or the given rectangle, wherever the line runs.
    const PPoint ends[][2] = {
        {{-100, -100}, {100, 100}}, {{0, 9}, {9, 0}}, {{-1e30f, 5}, {1e30f, 5}},
        {{5, -1e9f}, {5, 1e9f}},    {{2, 2}, {2, 2}}, {{1e9f, 1e9f}, {-1e9f, -1e9f}},
    };
    for (const auto& end : ends) {
        PBitmap clipped(PRect{0, 0, 10, 10});
        clipped.clip = PRect{3, 3, 7, 7};
        DrawLineAliased(clipped, PRect{0, 0, 10, 10}, end[0], end[1], kDrawStore, 0xFFFFFFFF);
        EXPECT_TRUE(UntouchedOutside(clipped, 3, 3, 7, 7));
        PBitmap given(PRect{0, 0, 10, 10});
        DrawLineAliased(given, PRect{4, 4, 6, 6}, end[0], end[1], kDrawStore, 0xFFFFFFFF);
        EXPECT_TRUE(UntouchedOutside(given, 3, 3, 7, 7)); // within half a pixel of it
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PBitmap untouched(PRect{0, 0, 10, 10});
    DrawLineAliased(untouched, untouched.clip, {nan, 1}, {5, 5}, kDrawStore, 0xFFFFFFFF);
    EXPECT_TRUE(UntouchedOutside(untouched, 0, 0, 0, 0));
    PBitmap empty;
    DrawLineAliased(empty, PRect{0, 0, 10, 10}, {0, 0}, {9, 9}, kDrawStore, 0xFFFFFFFF);
}

TEST(PDirectRendererTest, LineItem)
{
    PDirectRenderer renderer;
    DirectItem line = Item(kDirectLine, kFrameLeft, kFrameLeft, kFrameRight, kFrameRight);
    line.rightOffset = -1;
    line.bottomOffset = -1;
    line.color1 = 0xFFFFFFFF;
    renderer.AddItem(line);
    renderer.SetFrame(PRect{0, 0, 8, 8});
    PBitmap surface(PRect{0, 0, 8, 8});
    renderer.Render(&surface);
    for (int32 k = 0; k < 8; ++k)
        EXPECT_EQ(surface.PixelAt(k, k), 0xFFFFFFFFu) << k;
    EXPECT_EQ(surface.PixelAt(1, 0), 0u);
    EXPECT_EQ(renderer.Render(nullptr).right, -1);
}
