// Text labels: sizing with and without the line height, alignment, the wrap at 600 px on the
// first pass, the shadow threshold, the effect alpha and the press handlers.
#include <gtest/gtest.h>

#include <memory>

#include "FakeWindow.h"
#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/widgets/UIString.h"

namespace {

// Tests text labels by comparing them with their own measured size or with the pixels they draw.
// MakeLabel loads the fonts before it builds a label, since a label measures its text with them,
// and FirstInkColumn finds where drawn text begins. Most tests use a label without a window; the
// SetText test attaches one to a FakeWindow to see which redraws and layouts it asks for.
std::unique_ptr<UIString> MakeLabel(const char* text, bool lineHeight = false)
{
    LoadWidgetFonts();
    return std::make_unique<UIString>(text, nullptr, 0xFF000000, lineHeight);
}

// The left edge of the first column holding a pixel with alpha, or -1.
int32 FirstInkColumn(const PBitmap& surface)
{
    // Goes column by column, so the first hit is the leftmost one whatever its height.
    for (int32 x = 0; x < surface.width; x++)
        for (int32 y = 0; y < surface.height; y++)
            if ((surface.PixelAt(x, y) >> 24) != 0)
                return x;
    return -1;
}

TEST(UIStringTest, MarkupNeedsBothBrackets)
{
    auto plain = MakeLabel("[b no end");
    EXPECT_FALSE(plain->RichText()->HasMarkup());
    auto marked = MakeLabel("[b]Press a key (+modifier)[/b]");
    EXPECT_TRUE(marked->RichText()->HasMarkup());
}

TEST(UIStringTest, LineHeightSizing)
{
    auto label = MakeLabel("Root:", true);
    float offset = 0;
    const float line = PFontManager::Get()->GetLineHeight(&offset, label->RichText()->Font());
    // A single line takes the font's line height, cut to a whole pixel, rather than the height of
    // the text.
    EXPECT_EQ(label->PreferredHeight(), float(int32(line)));

    auto tall = MakeLabel("one\ntwo\nthree", true);
    int32 width = 0, height = 0;
    tall->GetTextSize(&width, &height);
    // The text must be taller than one line for the next check to mean anything, because only then
    // does the height come from the text plus the font's offset.
    ASSERT_GT(float(height), line);
    EXPECT_EQ(tall->PreferredHeight(), float(int32(float(height) + offset)));
    EXPECT_EQ(tall->PreferredWidth(), float(width));
    EXPECT_EQ(tall->MinWidth(), float(width)); // element flag 0x40000
}

TEST(UIStringTest, CentringRoundsTheSlackUp)
{
    auto label = MakeLabel("Chord");
    int32 width = 0, height = 0;
    label->GetTextSize(&width, &height);
    label->alignment = 1;
    // Measure where ink starts at slack 0, then compare at 10 and 11 px more.
    auto inkAt = [&](int32 slack) {
        PBitmap surface(PRect{0, 0, float(width + 20), float(height)});
        surface.clip = surface.Frame();
        label->SetFrame(PRect{0, 0, float(width + slack), float(height)});
        label->Draw(&surface);
        return FirstInkColumn(surface);
    };
    // A glyph may start a little inside its box. Subtracting this column leaves only the shift
    // caused by the alignment.
    const int32 base = inkAt(0);
    ASSERT_GE(base, 0);
    EXPECT_EQ(inkAt(10) - base, 5);
    // Half of 11 is 5.5, which rounds up to 6.
    EXPECT_EQ(inkAt(11) - base, 6);
    // Right alignment puts all of the slack on the left. The base still serves, because with no
    // slack the alignment moves nothing.
    label->alignment = 2;
    EXPECT_EQ(inkAt(7) - base, 7);
}

TEST(UIStringTest, WrappedLabelFirstWrapsAtSixHundred)
{
    auto label = MakeLabel("word word word word word word word word word word word word word "
                           "word word word word word word word word word word word word word");
    label->wrapWidth = 1;
    label->SetLayoutMode(kLayoutWrappedText);
    // Clears the preferred size so that the measuring below works it out from the wrapped text.
    label->SetPreferredSize(-1, -1);
    label->SetFrame(PRect{0, 0, 300, 20});
    label->MeasureChildren();
    // The first measuring wraps at 600 although the frame is 300 wide, since the label has not yet
    // been laid out to a width.
    EXPECT_EQ(label->RichText()->WrapWidth(), 600);
    // Layout supplies the real width and wraps the text again at 120. The height measured for 600
    // is then out of date, so the label has to be measured once more.
    EXPECT_FALSE(label->LayoutChildren(120, 40));
    EXPECT_EQ(label->RichText()->WrapWidth(), 120);
    label->MeasureChildren();
    // Once wrapped, the text allows one height only, so the label can neither shrink nor stretch
    // vertically.
    EXPECT_EQ(label->MinHeight(), label->MaxHeight());
    EXPECT_LE(label->PreferredWidth(), 300);
}

TEST(UIStringTest, ShadowOnlyOverLightPixels)
{
    const struct {
        uint32 background;
        bool shadow;
    } cases[] = {
        // 76 R + 152 G + 28 B: 0x808080 gives 128 x 256 = 32768; 0xA0A0A0 gives 40960 exactly.
        {0xFFA0A0A0, true},
        {0xFF9FA0A0, false}, // 40960 - 76
        {0xFF000000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.background);
        auto label = MakeLabel("H");
        // The effect is a bright green that neither the text nor the backgrounds contain, so
        // finding green means that the shadow was drawn.
        label->effect = kStringEffectShadowOnLight;
        label->effectColor = 0xFF00FF00;
        int32 width = 0, height = 0;
        label->GetTextSize(&width, &height);
        // Four spare pixels each way leave room for a shadow that falls outside the text.
        label->SetFrame(PRect{0, 0, float(width + 4), float(height + 4)});
        PBitmap surface(PRect{0, 0, float(width + 4), float(height + 4)});
        // The background has to be filled before the label draws, because the label decides from
        // the pixels already on the surface.
        surface.FillRect(surface.Frame(), kDrawStore, c.background);
        surface.clip = surface.Frame();
        label->Draw(&surface);
        // Green must exceed red by more than 40. The background 0x9FA0A0 is greener than red by 1,
        // and that must not count as a shadow.
        bool green = false;
        for (int32 y = 0; y < surface.height; y++)
            for (int32 x = 0; x < surface.width; x++)
                if (int32((surface.PixelAt(x, y) >> 8) & 0xFF) >
                    int32((surface.PixelAt(x, y) >> 16) & 0xFF) + 40)
                    green = true;
        EXPECT_EQ(green, c.shadow);
    }
}

TEST(UIStringTest, TextColourSetsTheEffectAlpha)
{
    // The effect's alpha follows the text's, but not in proportion: 0xC8 is 200 and gives 90. The
    // last colour has no top byte, so its alpha is 0. The effect's own red, green and blue stay as
    // they were.
    const struct {
        uint32 color;
        uint32 alpha;
    } cases[] = {{0xFF102030, 255}, {0xC8102030, 90}, {0xF30000, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.color);
        auto label = MakeLabel("x");
        label->effectColor = 0x40123456;
        label->SetTextColor(c.color);
        EXPECT_EQ(label->effectColor >> 24, c.alpha);
        EXPECT_EQ(label->effectColor & 0xFFFFFF, 0x123456u);
    }
}

TEST(UIStringTest, SetTextWithTheSameTextDoesNothing)
{
    LoadWidgetFonts();
    FakeWindow window;
    UIElement* root = new UIElement(kLayoutColumn, nullptr);
    auto* label = new UIString("same", false);
    root->AddChild(label);
    window.SetRoot(root);
    // Attaching the root may already have asked for redraws; these are dropped so that the list
    // shows only what SetText causes.
    window.invalidated.clear();
    label->SetText("same");
    EXPECT_TRUE(window.invalidated.empty());
    EXPECT_TRUE(window.layoutRequests.empty());
    // Back at zero, so a lock taken to compare the texts was also released.
    EXPECT_EQ(window.lockDepth, 0);
    label->SetText("a longer text");
    EXPECT_EQ(window.layoutRequests.size(), 1u);
    EXPECT_FALSE(window.invalidated.empty());
    window.refuseLock = true; // refused: the change goes on without the lock
    // Null is accepted and leaves an empty text.
    label->SetText(nullptr);
    EXPECT_STREQ(label->Text().String(), "");
    // The window outlives the root, so the root is detached before the test deletes it.
    UIElement::DetachFromWindow(root);
    delete root;
}

TEST(UIStringTest, PressHandlersByClickCount)
{
    // A double press tries the double handler and then the link, but never the single handler. The
    // link also needs the pointer to be over the label. In the last case the single handler is
    // set, yet two clicks reach the link.
    const struct {
        const char* name;
        bool single, twice, link, hover;
        int32 clicks;
        const char* expected;
    } cases[] = {
        {"single press", true, false, false, false, 1, "single"},
        {"double press with only the single handler", true, false, false, false, 2, ""},
        {"double press", true, true, false, false, 2, "double"},
        {"link needs hover", false, false, true, false, 1, ""},
        {"link", false, false, true, true, 1, "link"},
        {"double press falls to the link", true, false, true, true, 2, "link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto label = MakeLabel("link");
        // Each handler writes its own name here, and an empty string means that none ran.
        std::string called;
        if (c.single)
            label->SetSingleClickHandler([&](UIString*, bool) { called = "single"; });
        if (c.twice)
            label->SetDoubleClickHandler([&](UIString*, bool) { called = "double"; });
        if (c.link)
            label->SetClickHandler([&](UIString*) { called = "link"; });
        // Hover comes from an earlier move event; a press inside the label does not set it.
        if (c.hover)
            label->MouseMoved(PPoint{1, 1}, kTransitEntered, nullptr);
        label->MouseDown(PPoint{1, 1}, 1, c.clicks, 0);
        EXPECT_EQ(called, c.expected);
    }
}

} // namespace
