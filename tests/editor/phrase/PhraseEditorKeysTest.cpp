// The piano-key column: key colours and separators row by row, the reddish keys above 127,
// the labels of every C, the boxed scale degrees, the label fonts by row height.
#include <cstring>
#include <memory>

#include "PhraseEditorTestSupport.h"
#include "ui/core/PFontManager.h"

namespace {

// Draws the key column into a bitmap and judges it by single pixels and by counts of one colour.
// Editor() fixes the geometry, DrawPianoKeys fills the surface, and the expected rows are worked
// out from the lowest shown pitch. Key faces, separators and degree boxes are compared by exact
// colour. Labels are merely detected, as pixels that differ from their key's colour, so the tests
// do not depend on glyph shapes. A pixel of value 0 is one that was not drawn on.
constexpr uint32 kBlackKey = 0xff111111;
constexpr uint32 kWhiteKey = 0xffffffff;
constexpr uint32 kBlackSeparator = 0xff999999;
constexpr uint32 kWhiteSeparator = 0xffbbbbbb;
constexpr uint32 kDegreeBox = 0xff84c1ff;

class PhraseEditorKeysTest : public PhraseEditorTest {
protected:
    // Keys 60 pixels wide at the left of a 200-pixel frame; the row of pitch p starts at
    // 200 - (p - low + 1) x h.
    std::unique_ptr<PhraseEditorElement2> Editor(float rowHeight, int16 low)
    {
        auto editor =
            std::make_unique<PhraseEditorElement2>(nullptr, kEditorShowsKeys, kEditingModeMain);
        editor->SetFrame(PRect{0, 0, 300, 200});
        editor->SetKeyColumnWidth(60);
        editor->SetRowHeight(rowHeight);
        // The upper end is 40 pitches above the lowest, so with rows of 10 pixels the range is
        // taller than the frame and keys fill the whole height.
        editor->SetShownRange(low, int16(low + 40));
        return editor;
    }

    // Counts the pixels in a band of the 60-pixel column that are not the key's colour. The band
    // must leave out the separator line, which would otherwise add 60 pixels of false ink.
    static int32 InkPixels(const PBitmap& surface, int32 top, int32 bottom, uint32 key)
    {
        return (bottom - top) * 60 - CountPixels(surface, 0, top, 60, bottom, key);
    }
};

TEST_F(PhraseEditorKeysTest, KeysAndSeparatorsByPitchClass)
{
    auto editor = Editor(10, 50);
    PBitmap surface = MakeSurface(300, 200);
    editor->DrawPianoKeys(&surface, 60, 0, 60, kKeyLabelColor);
    EXPECT_EQ(editor->DrawnKeyWidth(), 60);
    const struct {
        int32 pitch;
        uint32 key;
        uint32 separator;
        bool labelled;
    } cases[] = {
        {60, kWhiteKey, kWhiteSeparator, true}, // every C is named
        {61, kBlackKey, kBlackSeparator, false},
        {62, kWhiteKey, kWhiteSeparator, false},
        {66, kBlackKey, kBlackSeparator, false},
        {52, kWhiteKey, kWhiteSeparator, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        const int32 top = 200 - (c.pitch - 49) * 10;
        EXPECT_EQ(CountPixels(surface, 0, top + 9, 60, top + 10, c.separator), 60);
        EXPECT_EQ(surface.PixelAt(1, top), c.key);
        EXPECT_EQ(InkPixels(surface, top, top + 9, c.key) > 0, c.labelled);
    }
    EXPECT_EQ(surface.PixelAt(60, 95), 0u); // the column ends at the given edge
}

TEST_F(PhraseEditorKeysTest, NamesOnEveryKeyWhenAsked)
{
    // On rows that hold legible text (thinner ones name only their C keys: the label-size
    // table of the element's tests).
    const int32 h = PhraseEditorElement2::kLegibleLabelSize;
    // Pitch 66 is the 17th row from the bottom, so its top stays on the 200-pixel surface while
    // the row height is at most 11.
    auto editor = Editor(float(h), 50);
    editor->SetShowNoteNamesOnKeyboard(1);
    PBitmap surface = MakeSurface(300, 200);
    editor->DrawPianoKeys(&surface, 60, 0, 60, kKeyLabelColor);
    for (const int32 pitch : {61, 62, 66}) {
        SCOPED_TRACE(pitch);
        const int32 top = 200 - (pitch - 49) * h;
        // The key's own colour is read from its top left corner, so black and white keys go
        // through the same check. The last line is left out because it is the separator.
        EXPECT_GT(InkPixels(surface, top, top + h - 1, surface.PixelAt(1, top)), 0);
    }
}

TEST_F(PhraseEditorKeysTest, KeysAbove127AreReddish)
{
    auto editor = Editor(10, 120);
    PBitmap surface = MakeSurface(300, 200);
    editor->DrawPianoKeys(&surface, 60, 0, 60, kKeyLabelColor);
    // Pitch 119 would be the row just below the frame, so 128 starts at 200 - 9 x 10 = 110.
    const auto top = [](int32 pitch) { return 200 - (pitch - 119) * 10; };
    EXPECT_EQ(surface.PixelAt(1, top(128)), 0xff884444u); // G#
    EXPECT_EQ(surface.PixelAt(1, top(129)), 0xffffaaaau); // A
    // 127 is the last pitch with the plain colours; together with 126 it checks a white and a
    // black key just below the change.
    EXPECT_EQ(surface.PixelAt(1, top(127)), kWhiteKey);
    EXPECT_EQ(surface.PixelAt(1, top(126)), kBlackKey);
}

TEST_F(PhraseEditorKeysTest, ShortRowsShowOnlyTheKeysAndTinyRowsNothing)
{
    {
        auto editor = Editor(1.5f, 50);
        // Names are asked for so that the count below proves the row height suppresses them.
        editor->SetShowNoteNamesOnKeyboard(1);
        PBitmap surface = MakeSurface(300, 200);
        editor->DrawPianoKeys(&surface, 60, 0, 60, kKeyLabelColor);
        EXPECT_EQ(editor->DrawnKeyWidth(), 9); // six rows' worth
        int32 keys = 0;
        // Rows of 1.5 pixels reach pitch 128 after 79 rows, about 119 pixels up, so the column
        // also holds reddish keys and all four colours must be summed. The keys keep to the right
        // edge, columns 51 to 59; one separator or label pixel there would make the sum fall short
        // of 1800.
        for (const uint32 key : {kWhiteKey, kBlackKey, 0xffffaaaau, 0xff884444u})
            keys += CountPixels(surface, 51, 0, 60, 200, key);
        EXPECT_EQ(keys, 9 * 200); // no separators, no labels
        EXPECT_EQ(CountPixels(surface, 0, 0, 51, 200, 0), 51 * 200);
    }
    {
        // Below one pixel a row the column is dropped entirely: the width is 0 and the surface
        // stays untouched.
        auto editor = Editor(0.5f, 50);
        PBitmap surface = MakeSurface(300, 200);
        editor->DrawPianoKeys(&surface, 60, 0, 60, kKeyLabelColor);
        EXPECT_EQ(editor->DrawnKeyWidth(), 0);
        EXPECT_EQ(CountPixels(surface, 0, 0, 300, 200, 0), 300 * 200);
    }
}

TEST_F(PhraseEditorKeysTest, LabelFontsFollowTheRowHeight)
{
    // The size is the row height with its fraction cut off, negated, and held at 47: 12.7 gives
    // -12 and 60 gives -47.
    const struct {
        float rowHeight;
        float size;
    } cases[] = {{10, -10}, {12.7f, -12}, {47, -47}, {60, -47}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rowHeight);
        auto editor = Editor(c.rowHeight, 50);
        // Both selections replace the font of the same label text, so the size and name have to be
        // read before the next one is made.
        editor->SelectBoldLabelFont();
        ASSERT_NE(editor->LabelText().Font(), nullptr);
        EXPECT_EQ(editor->LabelText().Font()->Size(), c.size);
        EXPECT_EQ(editor->LabelText().Font()->Name(), "systembold");
        editor->SelectLabelFont();
        EXPECT_EQ(editor->LabelText().Font()->Size(), c.size);
        EXPECT_EQ(editor->LabelText().Font()->Name(), "system");
    }
}

TEST_F(PhraseEditorKeysTest, ScaleDegreesSitInBoxesWithCutCorners)
{
    auto editor = Editor(16, 58); // the row of p starts at 200 - (p - 57) x 16
    editor->SetShowScaleDegreesOnKeyboard(1);
    editor->SelectBoldLabelFont();
    PFont* bold = editor->LabelText().Font();
    int32 width = 0, height = 0;
    // The box is expected to be as wide as "VII" in the bold label font, whatever numeral it
    // holds, so that font must be selected before measuring.
    PFontManager::Get()->MeasureString("VII", 3, bold, &width, &height);
    ASSERT_GT(width, 4);
    PBitmap surface = MakeSurface(300, 200);
    editor->DrawPianoKeys(&surface, 60, 0, 60, kKeyLabelColor);

    const int32 d = 200 - (62 - 57) * 16; // D, degree II
    EXPECT_EQ(surface.PixelAt(1, d + 2), kDegreeBox);
    EXPECT_EQ(surface.PixelAt(width, d + 12), kDegreeBox);
    EXPECT_EQ(surface.PixelAt(width + 1, d + 8), kWhiteKey);
    EXPECT_EQ(surface.PixelAt(1, d + 1), kWhiteKey); // the cut corners
    EXPECT_EQ(surface.PixelAt(2, d + 1), kDegreeBox);
    EXPECT_EQ(surface.PixelAt(1, d + 13), kWhiteKey);
    EXPECT_EQ(surface.PixelAt(2, d + 13), kDegreeBox);
    EXPECT_EQ(surface.PixelAt(2, d + 14), kWhiteKey);
    // Eleven full lines and two shortened ones: for a width of 20 that is 220 + 36 = 256. Fewer
    // pixels of the box colour than this mean that a numeral covers some of them.
    const int32 boxPixels = (width) * 11 + 2 * (width - 2);
    EXPECT_LT(CountPixels(surface, 1, d + 1, width + 1, d + 14, kDegreeBox), boxPixels); // a numeral

    const int32 cSharp = 200 - (61 - 57) * 16; // not in C major: no box
    EXPECT_EQ(surface.PixelAt(1, cSharp + 5), kBlackKey);
}

} // namespace
