/*
 * Drives PRichText with short plain and marked-up texts and checks the runs it parses, the places
 * layout gives them and the pixels it draws. A typical test builds a block on the fixture's font,
 * forces a layout through Layout or GetSize, then reads the result through RunAt. Expected widths
 * and pictures come straight from PFontManager, so the block is compared with a measurement it did
 * not make itself. The tests of prefixes and of the run limit call the static ParseMarkup on raw
 * bytes instead. Fonts are reference-counted and shared, so tests that fetch one release it, and
 * two tests compare the live font count before and after.
 */
#include "ui/core/PRichText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIGeometry.h"
#include "ui/core/UIIcons.h"

namespace {

// Text blocks use the process-wide manager, set up as the plug-in start-up does. The suite
// holds a unit reference, so the manager goes with the suite and no later test finds it.
class RichTextTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        PFontManager* manager = PFontManager::AddUnitReference();
        manager->LoadEmbeddedFonts();
        // Both names lead to Roboto, so a run that asks for "chord" is told apart by its fontName,
        // not by its family.
        manager->RegisterFontFiles("system", "Roboto");
        manager->RegisterFontFiles("chord", "Roboto");
    }
    static void TearDownTestSuite() { PFontManager::RemoveUnitReference(); }

    void SetUp() override
    {
        fManager = PFontManager::Get();
        // Size 12 is the base of later numbers: [*2] must give 24, and a run without a size tag
        // must stay at 12. The reference taken here is given back in TearDown.
        fFont = fManager->GetFont("system", 0, 12, 0);
        ASSERT_NE(fFont, nullptr);
        fManager->GetStoredMetrics(fFont, &fAscent, &fDescent, &fGap);
    }
    void TearDown() override { fFont->Release(); }

    // Measures the whole string as one piece with fFont unless another font is given. The layout
    // tests add such widths up to predict where a run starts.
    int32 Width(const char* text, PFont* font = nullptr)
    {
        int32 width = 0;
        fManager->MeasureString(text, int32(std::strlen(text)), font ? font : fFont, &width,
                                nullptr);
        return width;
    }

    PFontManager* fManager = nullptr;
    PFont* fFont = nullptr;
    int32 fAscent = 0, fDescent = 0, fGap = 0;
};

// A run is a byte range of the block's text with no terminator of its own, so the range is copied
// out by start and length before comparing.
std::string RunText(const PRichText& block, int32 index)
{
    const TextRun& run = block.RunAt(index);
    return std::string(block.Text().String() + run.start, size_t(run.length));
}

// The area's float edges are truncated, and right and bottom are exclusive. A pixel counts as soon
// as it is not zero, however faint it is.
int32 InkedPixels(const PBitmap& bitmap, const PRect& area)
{
    int32 count = 0;
    for (int32 row = int32(area.top); row < int32(area.bottom); row++) {
        for (int32 column = int32(area.left); column < int32(area.right); column++)
            count += bitmap.PixelAt(column, row) != 0;
    }
    return count;
}

// The lowest row that holds ink between two columns, -1 when none.
int32 LowestInkedRow(const PBitmap& bitmap, int32 from, int32 to)
{
    for (int32 row = bitmap.height - 1; row >= 0; row--) {
        for (int32 column = from; column < to; column++) {
            // The shift binds tighter than the comparison, so this tests the top byte, the alpha.
            // Faint smoothing below a letter is passed over: alpha 0x80 does not count, 0x81 does.
            if (bitmap.PixelAt(column, row) >> 24 > 0x80)
                return row;
        }
    }
    return -1;
}

} // namespace

TEST_F(RichTextTest, StyleTagsSplitTheTextIntoRuns)
{
    PRichText block("a[b]b[/b]c", fFont, 0xFF000000);
    ASSERT_TRUE(block.HasMarkup());
    block.Layout();
    ASSERT_EQ(block.RunCount(), 3);
    const char* texts[] = {"a", "b", "c"};
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(RunText(block, i), texts[i]);
        EXPECT_EQ(block.RunAt(i).style, i == 1 ? kRunBold : 0);
    }
    // Unstyled runs must carry the block's own font object, not merely an equal one, hence the
    // pointer comparison.
    EXPECT_EQ(block.RunAt(0).font, fFont);
    EXPECT_STREQ(block.RunAt(1).font->Face()->style.String(), "Bold");
    EXPECT_EQ(block.RunAt(2).font, fFont);
    EXPECT_EQ(block.RunAt(1).x, block.RunAt(0).width);
}

TEST_F(RichTextTest, NestingCountsOpeningsAndClosings)
{
    // In the first case two opens and one close leave one open, so x is still bold and y is not.
    // Styles combine as bits: after [i][m], closing [/i] leaves kRunMedium alone. Entries left out
    // of styles are zero, which means no style.
    const struct {
        const char* text;
        uint8 styles[4];
    } cases[] = {
        {"[b][b]w[/b]x[/b]y", {kRunBold, kRunBold, 0}},
        {"[/b][b]w[/b]x", {kRunBold, 0}}, // the unmatched close counts too
        {"[i][m]w[/i]x[/m]y", {kRunItalic | kRunMedium, kRunMedium, 0}},
        {"[N][K]w[/k][/n]x", {kRunNarrow | kRunBlack, 0}}, // either case
        {"[t]w[/t][l]x", {kRunThin, kRunLight}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PRichText block(c.text, fFont, 0);
        block.Layout();
        for (int32 i = 0; i < block.RunCount(); i++)
            EXPECT_EQ(block.RunAt(i).style, c.styles[i]) << "run " << i;
    }
}

TEST_F(RichTextTest, WhatIsNoTagIsText)
{
    const struct {
        const char* text;
        int32 runs;
    } cases[] = {
        {"[word] stays", 1}, {"[c:FF00", 1}, {"[f:Roboto", 1}, {"[*2", 1},   {"['ab']", 1},
        {"['abcd'", 1},      {"[d1:5", 1},   {"[dx]", 1},      {"[t12]", 1}, {"[/x] [/F]", 1},
        {"[c:12345]", 1},    {"[", 1},       {"]", 1},         {"[]", 1},    {"[b", 1},
        {"[/*", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // No wrap width is set, so spaces do not split the text and "[word] stays" remains one
        // run. Each near-miss must come back whole, brackets included.
        PRichText block(c.text, fFont, 0);
        block.Layout();
        ASSERT_EQ(block.RunCount(), c.runs);
        EXPECT_EQ(RunText(block, 0), c.text);
    }
}

TEST_F(RichTextTest, ColourAndIconTags)
{
    PRichText block("[c:FF0000]['clea'][/c] Lowest", fFont, 0xFF123456);
    block.Layout();
    ASSERT_EQ(block.RunCount(), 2);
    const TextRun& icon = block.RunAt(0);
    EXPECT_EQ(icon.kind, kRunIcon);
    EXPECT_EQ(icon.icon, uint32('clea'));
    EXPECT_EQ(icon.color, 0xFFFF0000u);
    // An icon without a factor is a square as high as the font's ascent plus descent; the line gap
    // is not part of it.
    EXPECT_EQ(icon.height, fAscent + fDescent);
    EXPECT_EQ(icon.width, icon.height);
    EXPECT_EQ(RunText(block, 1), " Lowest");
    EXPECT_EQ(block.RunAt(1).color, 0u); // the block colour

    PRichText wide("['[+]o':2.5]x[c:80aabbcc]y", fFont, 0);
    wide.Layout();
    ASSERT_EQ(wide.RunCount(), 3);
    EXPECT_EQ(wide.RunAt(0).icon, uint32('[+]o'));
    // The factor widens the icon and the result is truncated: a text height of 15 would give 37,
    // not 37.5.
    EXPECT_EQ(wide.RunAt(0).width, int32(float(fAscent + fDescent) * 2.5f));
    // Eight digits carry their own alpha, here 0x80, while the six digits above came out opaque.
    EXPECT_EQ(wide.RunAt(2).color, 0x80AABBCCu);

    // Eight digits below 0x01000000 are a theme colour, resolved at once.
    UIColorManager::Acquire(nullptr);
    PRichText themed("[c:00FF0000]label", fFont, 0);
    themed.Layout();
    ASSERT_EQ(themed.RunCount(), 1);
    EXPECT_EQ(themed.RunAt(0).color, UIColorManager::Resolve(0xFF0000, 0));
    // A resolved colour must have a nonzero alpha byte, or it would fall in the range that stands
    // for theme colours.
    EXPECT_GE(themed.RunAt(0).color, 0x01000000u);
    UIColorManager::Release();
}

TEST_F(RichTextTest, SizeAndFontTags)
{
    // Six letters give six runs, as the tags add none. The last run shows that a font tag and a
    // style tag work together: Roboto and bold at the block's size 12.
    PRichText block("a[=20]b[/=][*2]c[/*][f:Oswald]d[/f][F:chord]e[/f][f:Roboto][b]f", fFont, 0);
    block.Layout();
    ASSERT_EQ(block.RunCount(), 6);
    EXPECT_EQ(block.RunAt(1).font->Size(), 20);
    EXPECT_EQ(block.RunAt(2).font->Size(), 24);
    EXPECT_STREQ(block.RunAt(3).font->Face()->family.String(), "Oswald");
    EXPECT_STREQ(block.RunAt(4).fontName, "chord");
    EXPECT_STREQ(block.RunAt(5).font->Face()->style.String(), "Bold");
    EXPECT_EQ(block.RunAt(5).font->Size(), 12);

    // Font names are cut at 35 characters; the tag still ends at its bracket.
    PRichText named("[f:ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789xyz]t", fFont, 0);
    // The 26 letters and the digits 0 to 8 make 35 characters, so "9xyz" is dropped from the name,
    // and none of it may leak into the text.
    named.Layout();
    ASSERT_EQ(named.RunCount(), 1);
    EXPECT_STREQ(named.RunAt(0).fontName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
    EXPECT_EQ(RunText(named, 0), "t");

    // Numbers read as far as they go, locale-free.
    PRichText scaled("[*1.5e0]x[/*][* 0.5]y[/*][*junk]z", fFont, 0);
    // An exponent and a leading space are accepted. "junk" holds no number and reads as 0, but the
    // bracket is still taken as a tag, so z stands alone in its run.
    scaled.Layout();
    ASSERT_EQ(scaled.RunCount(), 3);
    EXPECT_EQ(scaled.RunAt(0).scale, 1.5f);
    EXPECT_EQ(scaled.RunAt(1).scale, 0.5f);
    EXPECT_EQ(scaled.RunAt(2).scale, 0.0f);
}

TEST_F(RichTextTest, WrappingBreaksBetweenWords)
{
    PRichText block("one two three", fFont, 0);
    // A wrap width splits the text into one run per word even when the whole text fits on one
    // line.
    block.SetWrapWidth(1000);
    int32 width, height;
    block.GetSize(&width, &height);
    ASSERT_EQ(block.RunCount(), 3);
    EXPECT_TRUE(block.RunAt(0).spaceAfter);
    EXPECT_TRUE(block.RunAt(1).spaceAfter);
    EXPECT_FALSE(block.RunAt(2).spaceAfter);
    // The gap between words is 35 percent of the ascent, truncated, and not the width of a space
    // glyph: an ascent of 11 would give 3.
    const int32 space = int32(fAscent * 0.35);
    EXPECT_EQ(block.RunAt(1).x, Width("one") + space);
    EXPECT_EQ(block.RunAt(2).x, Width("one") + Width("two") + 2 * space);
    EXPECT_EQ(height, fAscent + fDescent);

    // Too narrow for two words: each word its own line, the first of a line always fits.
    block.SetWrapWidth(Width("three") - 1);
    // The width is one less than "three" needs, so that word overflows, yet it must still be
    // placed on a line of its own.
    block.GetSize(&width, &height);
    ASSERT_EQ(block.RunCount(), 3);
    const int32 pitch = fAscent + fDescent + fGap;
    for (int32 i = 0; i < 3; i++) {
        EXPECT_EQ(block.RunAt(i).x, 0);
        EXPECT_EQ(block.RunAt(i).y, i * pitch);
    }
    // The gap lies between lines and not below the last one, so three lines take three pitches
    // less one gap.
    EXPECT_EQ(height, 3 * pitch - fGap);
}

TEST_F(RichTextTest, LineBreaksPlainAndWithMarkup)
{
    const int32 pitch = fAscent + fDescent + fGap;
    const struct {
        const char* text;
        int32 lines;
    } cases[] = {
        {"one\n\ntwo", 2},        // plain: a run of breaks is one
        {"one\n\ntwo[b][/b]", 3}, // markup: the empty line keeps its height
        {"one\r\ntwo[b][/b]", 2},
        {"one\n\rtwo[b][/b]", 2},
        {"one\r\rtwo[b][/b]", 3},
        {"end\n", 1},
        {"", 1},
        {"\nstart", 2},
    };
    // The trailing [b][/b] adds no text and merely puts a case on the markup path. There \r\n and
    // \n\r are one break, while \r\r is two. In the plain cases a final break opens no line but a
    // leading one does.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PRichText block(c.text, fFont, 0);
        int32 width, height;
        block.GetSize(&width, &height);
        EXPECT_EQ(height, c.lines * pitch - fGap);
    }
    PRichText empty("", fFont, 0);
    int32 width, height;
    empty.GetSize(&width, &height);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, fAscent + fDescent);
}

TEST_F(RichTextTest, TabStopsCarryOverToLaterLines)
{
    // [d1] sets stop 1 at the pen, which stands after four spaces, and [t1] on the next line moves
    // the pen to that position. Both tags take a run of their own, which is why five runs are
    // expected.
    PRichText block("    [d1]text\n[t1]more", fFont, 0);
    block.Layout();
    ASSERT_EQ(block.RunCount(), 5); // spaces, stop, text, tab, more
    EXPECT_EQ(block.RunAt(1).kind, kRunTabStop);
    EXPECT_EQ(block.RunAt(3).kind, kRunTab);
    EXPECT_EQ(RunText(block, 4), "more");
    EXPECT_EQ(block.RunAt(4).x, Width("    "));
    EXPECT_GT(block.RunAt(4).y, 0);

    // A tab never moves the pen back.
    PRichText back("[d2]x\nlong text[t2]y", fFont, 0);
    // Stop 2 lies at 0, the start of the first line. When [t2] is reached the pen is already past
    // it, so y follows "long text" directly.
    back.Layout();
    EXPECT_EQ(back.RunAt(back.RunCount() - 1).x, Width("long text"));
}

TEST_F(RichTextTest, ChangesResetTheMeasurement)
{
    PRichText block("short", fFont, 0);
    int32 first, height;
    block.GetSize(&first, &height);
    block.SetText("a longer text");
    int32 second;
    block.GetSize(&second, &height);
    EXPECT_GT(second, first);
    PFont* larger = fManager->GetFont("system", 0, 24, 0);
    block.SetFont(larger);
    // The block holds its own reference after SetFont, so the caller's can go before the next
    // measurement uses the font.
    larger->Release();
    int32 third;
    block.GetSize(&third, &height);
    EXPECT_GT(third, second);
    EXPECT_EQ(block.GetHeight(), height);
    // No layout runs between these setters and the HasMarkup checks, so the answer must follow the
    // new text at once.
    block.SetTextString(PString("[b]now bold"));
    EXPECT_TRUE(block.HasMarkup());
    block.SetText("plain again");
    EXPECT_FALSE(block.HasMarkup());
}

TEST_F(RichTextTest, RunsShareFontsAndReleaseThem)
{
    const int32 liveBefore = fManager->LiveFontCount();
    {
        PRichText block("[b]a[/b]b[b]c[/b][*2]d[/*][*2]e", fFont, 0);
        block.Layout();
        ASSERT_EQ(block.RunCount(), 5);
        EXPECT_EQ(block.RunAt(0).font, block.RunAt(2).font);
        EXPECT_EQ(block.RunAt(3).font, block.RunAt(4).font);
        // Five runs need just two new fonts, the bold one and the one of double size; the unstyled
        // b uses fFont, which the baseline already counts.
        EXPECT_EQ(fManager->LiveFontCount(), liveBefore + 2);
        block.SetText("again [b]bold");
        block.Layout(); // the old runs' fonts go back first
        EXPECT_EQ(fManager->LiveFontCount(), liveBefore + 1);
        // Reserving room also discards the current runs, so the bold font goes back although the
        // block is still alive.
        block.ReserveRuns(300);
        EXPECT_EQ(block.RunCount(), 0);
        EXPECT_EQ(fManager->LiveFontCount(), liveBefore);
    }
    EXPECT_EQ(fManager->LiveFontCount(), liveBefore);
}

TEST_F(RichTextTest, MarkupReaderStaysInsideAnyPrefix)
{
    // Every prefix of a text rich in tags reads without leaving the prefix.
    const std::string text = "[b]Tempo[/b] is [c:FF0000]['clea':1.5][/c] [=20]x[/=][*1.5]y[/*]\r\n"
                             "[f:Oswald]z[/f][d3:40]\t[t3][c:00FF0000]q[/c] \xE2\x99\xAD";
    // The bytes after the prefix are still there and no terminator marks its end, so the parser
    // has the length alone to stop it. The cuts fall inside tags, numbers, the \r\n pair and the
    // three-byte character at the end.
    for (size_t length = 0; length <= text.size(); length++) {
        SCOPED_TRACE(length);
        for (bool wrapping : {false, true}) {
            TArray<TextRun> runs;
            const int32 count = PRichText::ParseMarkup(text.data(), int32(length), wrapping, runs);
            EXPECT_EQ(count, runs.Count());
            for (const TextRun& run : runs) {
                // The signs are checked first because a negative value cast to size_t would turn
                // huge. The sum is then made in size_t, where it cannot overflow int32.
                ASSERT_GE(run.start, 0);
                ASSERT_GE(run.length, 0);
                ASSERT_LE(size_t(run.start) + size_t(run.length), length);
            }
        }
    }
}

TEST_F(RichTextTest, RunsAreCapped)
{
    std::string text;
    for (int32 i = 0; i < PRichText::kMaxRuns; i++)
        text += "[b]x";
    TArray<TextRun> runs;
    PRichText::ParseMarkup(text.data(), int32(text.size()), false, runs);
    EXPECT_LE(runs.Count(), PRichText::kMaxRuns);
    // Reaching the limit must not lose text: the last run has to extend to the final byte.
    const TextRun& last = runs[runs.Count() - 1];
    EXPECT_EQ(size_t(last.start) + size_t(last.length), text.size());
}

TEST_F(RichTextTest, PlainBlocksDrawLineByLineFromTheTruncatedOrigin)
{
    PRichText block("first\nsecond", fFont, 0xFFFFFFFF);
    PBitmap drawn(PRect{0, 0, 120, 60});
    // The fractions are dropped, not rounded: 10.7 and 20.2 become 10 and 20, the position the
    // expected lines are drawn at.
    const PPoint origin{10.7f, 20.2f};
    block.Draw(&drawn, &origin);
    PBitmap expected(PRect{0, 0, 120, 60});
    fManager->DrawString("first", 5, fFont, 200, 30, 0xFFFFFFFF, &expected, 10, 20);
    fManager->DrawString("second", 6, fFont, 200, 30, 0xFFFFFFFF, &expected, 10,
                         20 + fAscent + fDescent + fGap);
    // Two blank bitmaps would also compare equal, so real ink is required before the bytes are
    // compared.
    ASSERT_GT(InkedPixels(drawn, drawn.Frame()), 30);
    EXPECT_EQ(std::memcmp(drawn.pixels, expected.pixels, 120 * 60 * 4), 0);
}

TEST_F(RichTextTest, RunsOfOneLineShareABaseline)
{
    PRichText block("[=30]H[/=]H", fFont, 0xFFFFFFFF);
    block.Layout();
    ASSERT_EQ(block.RunCount(), 2);
    const TextRun& big = block.RunAt(0);
    const TextRun& small = block.RunAt(1);
    EXPECT_EQ(big.lineAscent, small.lineAscent);
    // The taller run sets the ascent of the line for both, which pushes the small H down onto the
    // same baseline.
    EXPECT_EQ(big.lineAscent, big.ascent);
    PBitmap target(PRect{0, 0, 80, 50});
    const PPoint origin{0, 0};
    block.Draw(&target, &origin);
    // H has a flat foot and no descender, so its lowest inked row marks the baseline whatever the
    // font size.
    const int32 bigBottom = LowestInkedRow(target, big.x, big.x + big.width);
    const int32 smallBottom = LowestInkedRow(target, small.x, small.x + small.width);
    ASSERT_GT(bigBottom, 0);
    EXPECT_EQ(bigBottom, smallBottom);
}

TEST_F(RichTextTest, IconsDrawAtTextHeight)
{
    if (GetIconBitmap('2DOT', 0xFFFFFFFF, 12) == nullptr)
        GTEST_SKIP() << "no '2DOT' icon in this build";
    PRichText block("['2DOT'] Download", fFont, 0xFFFFFFFF);
    block.Layout();
    const TextRun& icon = block.RunAt(0);
    PBitmap target(PRect{0, 0, 120, 30});
    const PPoint origin{0, 0};
    block.Draw(&target, &origin);
    EXPECT_GT(InkedPixels(target, PRect{0, 0, float(icon.width), 30}), 0);
    EXPECT_EQ(block.RunAt(1).x, icon.width);

    // An unknown code keeps its room and draws nothing.
    PRichText unknown("['zz?z']x", fFont, 0xFFFFFFFF);
    unknown.Layout();
    const TextRun& empty = unknown.RunAt(0);
    EXPECT_GT(empty.width, 0);
    PBitmap other(PRect{0, 0, 120, 30});
    unknown.Draw(&other, &origin);
    EXPECT_EQ(InkedPixels(other, PRect{0, 0, float(empty.width), 30}), 0);
    // Ink from the x proves that the block did draw, so the empty icon area is not just the result
    // of an idle Draw.
    EXPECT_GT(InkedPixels(other, other.Frame()), 0);
}

TEST_F(RichTextTest, TruncationKeepsTheStartOrTheEnd)
{
    const char* text = "abcdefghijk";
    // The first two widths are exact fits, so the limit is inclusive. A width of 0 means no limit
    // and leaves the text whole, while a width of 1 fits nothing.
    const struct {
        bool keepEnd;
        int32 width;
        const char* expected;
    } cases[] = {
        {false, Width("abc") + Width("..."), "abc..."},
        {true, Width("ijk") + Width("..."), "...ijk"},
        {false, 1, "a..."}, // nothing fits: one byte stays
        {true, 1, "..."},
        {false, 10000, "abcdefghijk"},
        {false, 0, "abcdefghijk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        PRichText block(text, fFont, 0);
        block.TruncateToWidth(c.width, c.keepEnd);
        EXPECT_STREQ(block.Text().String(), c.expected);
    }
    // The result may be longer than the original: two letters become one letter and three dots.
    PRichText two("ab", fFont, 0);
    two.TruncateToWidth(1, false);
    EXPECT_STREQ(two.Text().String(), "a...");
}

TEST_F(RichTextTest, FittingGrowsAndShrinksWithinBounds)
{
    const int32 liveBefore = fManager->LiveFontCount();
    {
        PRichText block("12.5", fFont, 0);
        // FitToSize hands the caller a reference of its own, on the same font the block now uses,
        // so every result has to be released.
        PFont* grown = block.FitToSize(150, 60);
        ASSERT_NE(grown, nullptr);
        EXPECT_EQ(grown, block.Font());
        EXPECT_GT(grown->Size(), 12);
        int32 width, height;
        block.GetSize(&width, &height);
        EXPECT_LE(width, 150);
        EXPECT_LE(height, 60);
        grown->Release();

        PFont* capped = block.FitToSize(100000, 100000);
        EXPECT_LE(capped->Size(), 201);
        capped->Release();

        // No readable size fits a box of 3 by 2, so shrinking stops at the lower bound instead of
        // going towards 0.
        PFont* shrunk = block.FitToSize(3, 2);
        EXPECT_GE(shrunk->Size(), 3);
        EXPECT_LT(shrunk->Size(), 4);
        shrunk->Release();
        // With the three results released, the block's reference must be the last one left on its
        // font.
        EXPECT_EQ(block.Font()->ReferenceCount(), 1);
    }
    EXPECT_EQ(fManager->LiveFontCount(), liveBefore);
}
