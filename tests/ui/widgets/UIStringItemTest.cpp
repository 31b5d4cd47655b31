// String rows: heights from the fonts, stacked second texts, shading, pop-up help at the
// list's edge and the width of a row outside any list.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIStringItem.h"

namespace {

// Checks the geometry and painting of list rows against font measurements taken at run time, so
// the expected numbers hold for whichever fonts the test support loads. MetricsOf measures a row's
// own rich text, and the height tests rebuild the row's padding from the result. The other tests
// put rows in a list or draw them on a bitmap and read single pixels back.
struct Metrics {
    float width, height, line;
};

// The line height counts a gap of at least 2 px: ascent 12, descent 3 and gap 0 give 17, not 15.
Metrics MetricsOf(PRichText* text)
{
    int32 w = 0, h = 0, ascent = 0, descent = 0, gap = 0;
    text->GetSize(&w, &h);
    PFontManager::Get()->GetFontMetrics(text->Font(), &ascent, &descent, &gap);
    return Metrics{float(w), float(h), float(ascent + descent + std::max(gap, 2))};
}

TEST(UIStringItemTest, HeightsFollowTheFonts)
{
    LoadWidgetFonts();
    UIStringItem row("Maximum speed", nullptr);
    row.ComputePreferredSize();
    const Metrics main = MetricsOf(row.RichText());
    // The padding is a share of the line height rounded down, plus one. A line of 17 gives
    // floor(6.8) + 1 = 7 px in all, of which floor(3.4) + 1 = 4 lie above the text.
    EXPECT_EQ(row.PreferredHeight(), main.height + std::floor(0.4f * main.line) + 1);
    EXPECT_EQ(row.textTop, std::floor(0.2f * main.line) + 1);
    EXPECT_EQ(row.PreferredWidth(), main.width); // no list: the text's width

    row.SetSecondText("in pixels per frame");
    row.ComputePreferredSize();
    const Metrics second = MetricsOf(row.SecondText());
    // Each text brings its own padding and the pair is drawn 4 px closer together. With both lines
    // at 17 the padding is 6 + 6 - 4 = 8, and the second text starts 6 + 3 - 4 = 5 px below the
    // first one's height.
    EXPECT_EQ(row.PreferredHeight(), main.height + second.height + std::floor(0.4f * main.line) +
                                         std::floor(0.4f * second.line) - 4);
    EXPECT_EQ(row.secondTextTop,
              main.height + std::floor(0.4f * main.line) + std::floor(0.2f * second.line) - 4);
    EXPECT_EQ(row.PreferredWidth(), std::max(main.width, second.width));
    // With a negative offset the size of the offset is added to the first text's width, and the
    // second text's own width no longer counts.
    row.secondOffset = -120;
    row.ComputePreferredSize();
    EXPECT_EQ(row.PreferredWidth(), main.width + 120);
}

TEST(UIStringItemTest, AlternateRowsAreShaded)
{
    LoadWidgetFonts();
    // Shading moves each colour channel by 0x10 towards the middle: black goes up to 0x10, white
    // down to 0xEF.
    const struct {
        uint32 background;
        uint32 shaded;
    } cases[] = {{0xFF000000, 0xFF101010}, {0xFFFFFFFF, 0xFFEFEFEF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        // The text is empty so that the sampled pixel shows the background and no glyph.
        UIStringItem row("", nullptr);
        row.backgroundColor = c.background;
        row.SetFrame(PRect{0, 0, 40, 10});
        row.oddRow = true;
        PBitmap surface(PRect{0, 0, 40, 10});
        surface.clip = surface.Frame();
        row.Draw(&surface);
        EXPECT_EQ(surface.PixelAt(30, 5), c.shaded);
        row.oddRow = false;
        row.Draw(&surface);
        EXPECT_EQ(surface.PixelAt(30, 5), c.background);
    }
}

TEST(UIStringItemTest, HelpAppearsOncePastTheListsEdge)
{
    LoadWidgetFonts();
    UIList list(true);
    list.margin = 0;
    UIStringItem* row = list.AddStringItem("A row text long enough");
    const float width = MetricsOf(row->RichText()).width;
    // The order matters: with no overhang the help must stay empty, and the 1 px case then leaves
    // the text that is checked after the loop.
    for (float overhang : {0.0f, 1.0f}) {
        SCOPED_TRACE(overhang);
        list.SetFrame(PRect{0, 0, width - overhang, 100});
        row->GetPopUpHelp(PPoint{1, 1});
        EXPECT_EQ(row->PopUpHelp().IsEmpty(), overhang == 0);
    }
    EXPECT_STREQ(row->PopUpHelp().String(), "A row text long enough");
    EXPECT_NE(row->Flags() & kElementHasPopUpHelp, 0u);
}

TEST(UIStringItemTest, SelectedRowsUseTheSelectionColour)
{
    LoadWidgetFonts();
    UIList list(true);
    list.SetFrame(PRect{0, 0, 100, 100});
    UIStringItem* row = list.AddStringItem("x");
    row->selectionColor = 0xFF123456;
    // The row gets its frame from this layout, and the pixel read below depends on it.
    list.LayoutItems(true);
    row->Select();
    PBitmap surface(PRect{0, 0, 100, 100});
    surface.clip = surface.Frame();
    row->Draw(&surface);
    EXPECT_EQ(surface.PixelAt(90, int32(row->Frame().top) + 2), 0xFF123456u);
    EXPECT_EQ(row->Frame().Width(), 100); // plain rows take the list's width
}

} // namespace
