// Value hints: a layer that is never hit, text updates that keep or change the colour and
// widen the layer, and updates after the layer closed.
#include <gtest/gtest.h>

#include "WidgetTestSupport.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIValueHintBubble.h"

namespace {

// Opens value hints over a scripted window and checks where the layer sits, that lookups by
// position miss it, and that new texts and moves reach it. A hint opens its layer when it is
// constructed, and the tests find that layer through the number from Layer(). This lets the last
// test close the layer behind the hint's back and then go on calling the hint. The window fixture
// comes first in each test, so it outlives the hint.
TEST(UIValueHintBubbleTest, NeverTakesThePointer)
{
    WidgetWindowFixture f;
    PPoint at{50, 40};
    UIValueHintBubble hint(f.window.get(), &at, "1.2.0", 0xFFA0E080, nullptr);
    ASSERT_NE(hint.Layer(), 0u);
    EXPECT_EQ(f.window->FindLayer(hint.Layer())->flags, UIValueHintBubble::kLayerFlags);
    const PRect frame = hint.background->Frame();
    EXPECT_EQ(frame.left, 50);
    EXPECT_EQ(frame.top, 40);
    // Well inside the background, so a lookup that finds nothing cannot be blamed on a point
    // beside the hint.
    const PPoint inside{frame.left + 2, frame.top + 2};
    EXPECT_EQ(f.window->FindElement(inside, true, false), nullptr);
    EXPECT_EQ(f.window->FindElement(inside, false, true), nullptr);
}

TEST(UIValueHintBubbleTest, TextUpdatesResizeTheLayer)
{
    WidgetWindowFixture f;
    PPoint at{10, 10};
    UIValueHintBubble hint(f.window.get(), &at, "1", 0xFFA0E080, nullptr);
    const float narrow = hint.background->Frame().Width();
    // Colour 0 means keep the present one, so the background stays 0xFFA0E080 while the longer
    // text widens it.
    hint.SetText("1.2.3 - 4.0.0 (16 notes)", 0);
    EXPECT_EQ(hint.background->color, 0xFFA0E080u);
    EXPECT_GT(hint.background->Frame().Width(), narrow);
    EXPECT_STREQ(hint.text->Text().String(), "1.2.3 - 4.0.0 (16 notes)");
    hint.SetText("x", 0xFFFFC0C0);
    EXPECT_EQ(hint.background->color, 0xFFFFC0C0u);
    PPoint moved{120, 80};
    hint.MoveTo(&moved);
    EXPECT_EQ(hint.background->Frame().left, 120);
}

TEST(UIValueHintBubbleTest, UpdatesAfterTheLayerClosedDoNothing)
{
    WidgetWindowFixture f;
    PPoint at{10, 10};
    UIValueHintBubble hint(f.window.get(), &at, "1", 0xFFA0E080, nullptr);
    f.window->CloseLayer(f.window->FindLayer(hint.Layer()), true, true);
    EXPECT_EQ(f.window->CountLayers(), 0);
    hint.SetText("gone", 0xFF000000); // would touch a deleted panel otherwise
    PPoint moved{1, 1};
    hint.MoveTo(&moved);
}

} // namespace
