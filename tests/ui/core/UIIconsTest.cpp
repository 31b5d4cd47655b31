/*
 * Checks the icon table, the SVG templates it names, their rendering to bitmaps, the cache of
 * rendered icons and the cursor handles. A four-character key leads to a table row, the row to a
 * template name, the name to SVG text, and RenderSvgTemplate turns that text into a bitmap the
 * test owns. GetIconBitmap goes from key to bitmap in one call and keeps the result, so tests
 * compare its pointers and do not delete them. The cache and the line height function outlive a
 * single test, so entry counts are taken relative to a baseline and the function is set back to
 * null.
 */
#include "ui/core/UIIcons.h"

#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts every pixel whose alpha is not zero, so faint edge pixels count as well as solid ones.
int32 CountOpaquePixels(const PBitmap& bitmap)
{
    int32 count = 0;
    for (int32 row = 0; row < bitmap.height; ++row) {
        for (int32 column = 0; column < bitmap.width; ++column)
            count += (bitmap.PixelAt(column, row) >> 24) != 0;
    }
    return count;
}

// Unpacks the key from its highest byte down, so 0x61646421 becomes "add!" in failure messages.
std::string KeyText(uint32 key)
{
    return std::string{char(key >> 24), char(key >> 16), char(key >> 8), char(key)};
}

} // namespace

TEST(UIIconsTest, Table)
{
    // Fatal on a mismatch, because the lines below dereference rows without a null check.
    ASSERT_EQ(CountIconRows(), 333);
    EXPECT_EQ(IconRowAt(333), nullptr);
    EXPECT_EQ(IconRowAt(-1), nullptr);
    EXPECT_EQ(IconRowAt(0)->key, 0x61646421u); // 'add!'
    EXPECT_EQ(IconRowAt(0)->key, uint32('add!'));

    int32 kinds[5] = {};
    std::set<uint32> keys;
    std::set<std::string> names;
    for (int32 index = 0; index < CountIconRows(); ++index) {
        const UIIconRow* row = IconRowAt(index);
        SCOPED_TRACE(KeyText(row->key));
        // Must stop the test here: a kind outside 0 to 4 would index past the end of the counters.
        ASSERT_TRUE(row->kind >= 0 && row->kind <= 4);
        ++kinds[row->kind];
        keys.insert(row->key);
        names.insert(row->templateName);
        EXPECT_NE(FindIconTemplate(row->templateName), nullptr) << row->templateName;
    }
    // 31 + 300 + 2 makes up all 333 rows, so these three checks also prove that kinds 1 and 2 have
    // none.
    EXPECT_EQ(kinds[0], 31);
    EXPECT_EQ(kinds[3], 300);
    EXPECT_EQ(kinds[4], 2);
    EXPECT_EQ(keys.size(), 330u); // 'volu', 'volo' and 'circ' twice
    // Short keys are padded with spaces to four characters, and the side of the padding is part of
    // the key.
    for (const uint32 key : {uint32('  +1'), uint32('+   '), uint32('-   '), uint32('|||m')})
        EXPECT_EQ(keys.count(key), 1u) << KeyText(key);

    // Every embedded template belongs to a key: no drawing is left over.
    EXPECT_EQ(int32(names.size()), kIconTemplateCount);
    EXPECT_EQ(FindIconTemplate("no such icon"), nullptr);
    EXPECT_EQ(FindIconTemplate(nullptr), nullptr);
}

// Every template parses and draws something, inside the square it was asked for.
TEST(UIIconsTest, EveryTemplateRenders)
{
    for (int32 index = 0; index < kIconTemplateCount; ++index) {
        SCOPED_TRACE(kIconTemplates[index].name);
        const std::unique_ptr<PBitmap> icon(RenderSvgTemplate(
            kIconTemplates[index].svg, kIconWidthHeightColor, 24, 24, 0xFFFFFFFF));
        ASSERT_NE(icon->pixels, nullptr);
        EXPECT_EQ(icon->width, 24);
        EXPECT_EQ(icon->height, 24);
        // A low bar out of 576 pixels: it catches a template that parses but draws next to
        // nothing.
        EXPECT_GT(CountOpaquePixels(*icon), 12);
    }
}

TEST(UIIconsTest, RenderedColourAndAlpha)
{
    const char* svg = FindIconTemplate("transport-stop"); // a filled square
    ASSERT_NE(svg, nullptr);
    const std::unique_ptr<PBitmap> icon(
        RenderSvgTemplate(svg, kIconWidthHeightColor, 48, 48, 0x80336699));
    ASSERT_NE(icon->pixels, nullptr);
    EXPECT_EQ(icon->PixelAt(24, 24), 0xFF336699u); // the alpha is not passed
    EXPECT_EQ(icon->PixelAt(0, 0), 0u);            // outside the shapes: transparent
    EXPECT_EQ(icon->ownsPixels, true);
    EXPECT_EQ(icon->clip.right, 48);

    // Straight alpha: the partly covered pixels of the rounded corners keep the full colour.
    bool sawEdge = false;
    for (int32 row = 0; row < 48; ++row) {
        for (int32 column = 0; column < 48; ++column) {
            const uint32 pixel = icon->PixelAt(column, row);
            const uint32 alpha = pixel >> 24;
            // Solid pixels cannot tell straight from premultiplied alpha, so only partial ones are
            // compared. Premultiplied, red 0x33 at alpha 128 would read about 0x1A, far outside
            // the tolerance of 2.
            if (alpha >= 64 && alpha < 255) {
                sawEdge = true;
                EXPECT_NEAR(double((pixel >> 16) & 0xFF), 0x33, 2) << column << "," << row;
                EXPECT_NEAR(double(pixel & 0xFF), 0x99, 2) << column << "," << row;
            }
        }
    }
    // Without one partly covered pixel the loop above would have compared nothing and still
    // passed.
    EXPECT_TRUE(sawEdge);

    // Kinds without a colour keep the templates' own (black for currentColor).
    const std::unique_ptr<PBitmap> plain(
        RenderSvgTemplate(svg, kIconHeightWidth, 48, 48, 0xFF336699));
    EXPECT_EQ(plain->PixelAt(24, 24), 0xFF000000u);
}

TEST(UIIconsTest, RenderedSizesMatchTheirBuffers)
{
    const char* svg = FindIconTemplate("gear");
    const struct {
        int32 width;
        int32 height;
        bool hasPixels;
    } cases[] = {
        {1, 1, true},        {7, 7, true},   {40, 10, true},  {10, 40, true},
        {300, 300, true},    {0, 24, false}, {24, -3, false}, {kMaxIconSize + 1, 16, false},
        {5000, 5000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Height comes before width in this call. The 40x10 and 10x40 cases would fail if the two
        // were swapped.
        const std::unique_ptr<PBitmap> icon(
            RenderSvgTemplate(svg, kIconWidthHeightColor, c.height, c.width, 0xFFFFFFFF));
        EXPECT_EQ(icon->pixels != nullptr, c.hasPixels);
        // A negative side is reported as 0 while the other side stays: 24 by -3 gives width 24 and
        // height 0. Sizes over the limit keep their numbers but get no pixels.
        EXPECT_EQ(icon->width, c.width > 0 ? c.width : 0);
        EXPECT_EQ(icon->height, c.height > 0 ? c.height : 0);
        // Blitting any of them is safe: a surface without pixels draws nothing.
        PBitmap target(PRect{0, 0, 64, 64});
        target.CopyRect(*icon, PRect{0, 0, 64, 64}, kDrawBlend);
        if (!c.hasPixels) {
            EXPECT_EQ(CountOpaquePixels(target), 0);
        }
    }
}

TEST(UIIconsTest, BadTemplatesGiveEmptySurfaces)
{
    for (const char* text : {"", "not svg at all", "<svg xmlns=\"http://www.w3.org/2000/svg\""}) {
        SCOPED_TRACE(text);
        // Each capture has to be ended by GetCapturedStdout before the next one starts, so both
        // sit inside the loop.
        testing::internal::CaptureStdout();
        const std::unique_ptr<PBitmap> icon(
            RenderSvgTemplate(text, kIconWidthHeightColor, 16, 16, 0xFFFFFFFF));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Could not open SVG image.\n");
        EXPECT_EQ(icon->pixels, nullptr);
        // The requested size survives a failed parse, so a caller has to look at pixels, not at
        // width, to see the failure.
        EXPECT_EQ(icon->width, 16);
    }
    const std::unique_ptr<PBitmap> none(RenderSvgTemplate(nullptr, 3, 16, 16, 0xFFFFFFFF));
    EXPECT_EQ(none->pixels, nullptr);
}

TEST(UIIconsTest, CacheServesEachCombinationOnce)
{
    PBitmap* database = GetIconBitmap('dbas', 0xFF00FF00, 20);
    ASSERT_NE(database, nullptr);
    EXPECT_EQ(database->width, 20);
    // Taken after the first request, so the baseline includes that entry whether or not it was
    // cached before.
    const int32 entries = CountCachedIcons();
    EXPECT_EQ(GetIconBitmap('dbas', 0xFF00FF00, 20), database);
    EXPECT_EQ(GetIconBitmap('xxxx', 0xFF00FF00, 20), database); // cached under 'dbas'
    EXPECT_EQ(CountCachedIcons(), entries);

    // The cache is the process's: a colour no earlier test (nor an earlier run of this one)
    // asked for is sure to be new.
    static uint32 runs = 0;
    // The counter outlives one run of the test: a repeat in the same process uses 0xFFFF0001 after
    // 0xFFFF0000.
    const uint32 fresh = 0xFFFF0000u + runs++;
    PBitmap* red = GetIconBitmap('dbas', fresh, 20);
    EXPECT_NE(red, database); // colour alone makes another entry
    EXPECT_EQ(CountCachedIcons(), entries + 1);
    EXPECT_NE(GetIconBitmap('dbas', fresh, 21), red); // and size alone
    EXPECT_EQ(CountCachedIcons(), entries + 2);

    // An unknown key gives null and must not leave an entry behind. 'xxxx' above is different: it
    // is served the 'dbas' icon.
    EXPECT_EQ(GetIconBitmap('nope', 0xFF00FF00, 20), nullptr);
    EXPECT_EQ(CountCachedIcons(), entries + 2);

    // Duplicate keys: the first row wins ('circ' is the disc, not the second row's drawing).
    const std::unique_ptr<PBitmap> disc(
        RenderSvgTemplate(FindIconTemplate("disc"), 3, 20, 20, 0xFFFFFFFF));
    const PBitmap* circ = GetIconBitmap('circ', 0xFFFFFFFF, 20);
    ASSERT_NE(circ, nullptr);
    // Compares the whole surface, 20 rows of 20 pixels at 4 bytes each, 1600 bytes.
    EXPECT_EQ(std::memcmp(circ->pixels, disc->pixels, 20 * 20 * 4), 0);
}

TEST(UIIconsTest, ColourIDsResolveThroughTheTheme)
{
    UIColorManager::Acquire(nullptr);
    // Pointer equality shows that the colour ID is resolved before the cache lookup: a literal
    // colour and two IDs that lead to it share one entry.
    PBitmap* literal = GetIconBitmap('gear', 0xFF089EFD, 18); // "Global selection active"
    EXPECT_EQ(GetIconBitmap('gear', 0xF10000, 18), literal);
    EXPECT_EQ(GetIconBitmap('gear', 0xA10000, 18), literal); // a link to the same colour
    UIColorManager::Release();
}

TEST(UIIconsTest, SizeZeroIsTheLineHeight)
{
    SetIconLineHeightFunction(nullptr); // whatever a font manager made earlier installed
    PBitmap* standard = GetIconBitmap('lock', 0xFFFFFFFF, 0);
    ASSERT_NE(standard, nullptr);
    EXPECT_EQ(standard->width, kDefaultIconSize);
    // A negative size is treated like zero and finds the same entry.
    EXPECT_EQ(GetIconBitmap('lock', 0xFFFFFFFF, -4), standard);

    SetIconLineHeightFunction([] { return 30.7f; });
    // The size is resolved before the lookup. Were the icon cached under 0, this call would return
    // the standard bitmap again. The height 30.7 is cut to 30, not rounded to 31.
    PBitmap* larger = GetIconBitmap('lock', 0xFFFFFFFF, 0);
    EXPECT_EQ(larger->width, 30);
    EXPECT_EQ(larger->height, 30);
    // Puts the default back for later tests. Size 0 then leads to the earlier entry, which is
    // still cached.
    SetIconLineHeightFunction(nullptr);
    EXPECT_EQ(GetIconBitmap('lock', 0xFFFFFFFF, 0), standard);
}

TEST(UIIconsTest, ThreadsShareOneSurface)
{
    std::vector<std::thread> threads;
    // Each thread writes only its own slot. The index is captured by value because the loop
    // variable changes while threads run.
    std::atomic<PBitmap*> results[4] = {};
    for (int32 t = 0; t < 4; ++t)
        threads.emplace_back([&results, t] { results[t] = GetIconBitmap('star', 0xFF123456, 33); });
    for (std::thread& thread : threads)
        thread.join();
    // Four null results would also be equal, so the first is checked before the comparison.
    ASSERT_NE(results[0].load(), nullptr);
    for (const auto& result : results)
        EXPECT_EQ(result.load(), results[0].load());
}

TEST(UICursorTest, FourShapes)
{
    const struct {
        UICursorShape shape;
        const UICursor* handle;
        const char* x11Name;
    } cases[] = {
        {UICursorShape::Arrow, ArrowCursor(), "left_ptr"},
        {UICursorShape::ResizeHorizontal, ResizeHorizontalCursor(), "sb_h_double_arrow"},
        {UICursorShape::ResizeVertical, ResizeVerticalCursor(), "sb_v_double_arrow"},
        {UICursorShape::Move, MoveCursor(), "fleur"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x11Name);
        EXPECT_EQ(GetCursor(c.shape), c.handle);
        EXPECT_EQ(c.handle->shape, c.shape);
        EXPECT_STREQ(c.handle->x11Name, c.x11Name);
    }
    // 17 is none of the listed shapes, and such a value falls back to the arrow.
    EXPECT_EQ(GetCursor(UICursorShape(17)), ArrowCursor());
}
