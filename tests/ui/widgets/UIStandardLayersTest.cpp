// The window's standard layers: modal bubble flips and buttons, message bubbles and their
// wrap factors, status and centred message timings, and SetLayerText.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIStandardLayers.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"

namespace {

// Opens the standard layers in a fake window and checks what a user would see of them: where a
// bubble lands, what its buttons call, how long a message stays and how text can change in place.
// Each opening function returns a layer id, with 0 for failure. The tests go from that id through
// FindLayer to the element on the layer, by BubbleOf for bubbles and FieldOf for text dialogs.
// Layers stay with their window, so a fresh fixture gives each case an empty layer stack.
UIBubbleLayer* BubbleOf(TestPlatformWindow* window, layer_id id)
{
    layer_info* layer = window->FindLayer(id);
    return layer != nullptr ? dynamic_cast<UIBubbleLayer*>(layer->element) : nullptr;
}

// Content of one fixed size, 120 by 40, so that whether a bubble fits depends on the anchor and
// not on fonts. The tests hand it to the layer and never delete it themselves.
UIElement* Content()
{
    return new UIElement(PRect{0, 0, 120, 40}, nullptr, 0, 120, 120, 40, 40, kWeightFixed);
}

TEST(UIStandardLayersTest, ModalBubbleFlipsAwayFromTheEdges)
{
    // The side names where the pointer is, so kSideLeft asks for a bubble to the right of its
    // anchor. For an anchor ending at x = 390 the 120 px content alone would reach 510, so the
    // bubble changes sides. For an anchor starting at y = 5, 40 px of content above it would begin
    // at -35 or higher up still.
    const struct {
        const char* name;
        PRect anchor;
        int32 side;
        int32 finalSide;
    } cases[] = {
        {"right of an anchor near the right edge", {360, 100, 390, 120}, kSideLeft, kSideRight},
        {"right of an anchor with room", {20, 100, 50, 120}, kSideLeft, kSideLeft},
        {"below an anchor near the bottom", {100, 270, 140, 290}, kSideTop, kSideBottom},
        {"left of an anchor near the left edge", {10, 100, 30, 120}, kSideRight, kSideLeft},
        {"above an anchor near the top", {100, 5, 140, 20}, kSideBottom, kSideTop},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetWindowFixture f;
        const layer_id id =
            OpenStandardModalLayer(f.window.get(), c.anchor, c.side, Content(), nullptr,
                                   kModalNoButtons, nullptr);
        // A failed ASSERT leaves the whole test, so the remaining cases do not run, but neither
        // does the lookup through a bad id.
        ASSERT_NE(id, 0u);
        UIBubbleLayer* bubble = BubbleOf(f.window.get(), id);
        ASSERT_NE(bubble, nullptr);
        EXPECT_EQ(bubble->pointerSide, c.finalSide);
        EXPECT_EQ(f.window->FindLayer(id)->flags, kModalLayerFlags);
    }
}

TEST(UIStandardLayersTest, CentredModalBubbleStaysOnItsAnchor)
{
    WidgetWindowFixture f;
    // The anchor's middle is (100 + 200) / 2 = 150 on both axes. The title adds to the bubble's
    // size, so what must be centred is the whole frame, not just the content; one pixel is allowed
    // for rounding.
    const PRect anchor{100, 100, 200, 200};
    const layer_id id = OpenStandardModalLayer(f.window.get(), anchor, kModalNoSide, Content(),
                                               "Title", kModalNoButtons, nullptr);
    UIBubbleLayer* bubble = BubbleOf(f.window.get(), id);
    ASSERT_NE(bubble, nullptr);
    const PRect frame = bubble->Frame();
    EXPECT_NEAR(frame.left + frame.Width() / 2, 150, 1);
    EXPECT_NEAR(frame.top + frame.Height() / 2, 150, 1);
}

TEST(UIStandardLayersTest, CancelLeftOfOKAndOKCallsBack)
{
    WidgetWindowFixture f;
    int32 accepted = 0;
    const layer_id id =
        OpenStandardModalLayer(f.window.get(), PRect{50, 50, 80, 70}, kSideTop, Content(),
                               nullptr, kModalOKCancel, [&] { accepted++; });
    UIBubbleLayer* bubble = BubbleOf(f.window.get(), id);
    ASSERT_NE(bubble, nullptr);
    // The button row is the bubble's last child, after the content, and is found by position
    // because nothing else identifies it.
    UIElement* row = bubble->ChildAt(bubble->CountChildren() - 1);
    ASSERT_EQ(row->CountChildren(), 3); // spacer, Cancel, OK
    auto* cancel = dynamic_cast<UIButton*>(row->ChildAt(1));
    auto* ok = dynamic_cast<UIButton*>(row->ChildAt(2));
    ASSERT_NE(cancel, nullptr);
    ASSERT_NE(ok, nullptr);
    EXPECT_STREQ(cancel->Label().String(), "Cancel");
    EXPECT_STREQ(ok->Label().String(), "OK");
    EXPECT_LT(cancel->Frame().left, ok->Frame().left);
    // Equal widths come from the layout, not the labels: "Cancel" is longer than "OK".
    EXPECT_EQ(cancel->Frame().Width(), ok->Frame().Width());

    // The point is worked out before the press, because the button's frame cannot be read once the
    // release has deleted it.
    const PPoint inside{ok->Frame().left + 2, ok->Frame().top + 2};
    ok->MouseDown(inside, 1, 1, 0);
    ok->MouseUp(inside); // closes the layer and deletes the button
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(f.window->CountLayers(), 0);
}

TEST(UIStandardLayersTest, OneShotWrapFactorAppliesToOneBubble)
{
    WidgetWindowFixture f;
    // The factor must be set before the bubble that should use it is made. The first bubble takes
    // it and clears it, which is why the second one reports a wrap width of 0.
    SetNextMessageBubbleWrapFactor(10);
    const layer_id first = ShowMessageBubble(f.window.get(), PPoint{100, 100}, kSideTop,
                                             PString("A message"), 0);
    const layer_id second = ShowMessageBubble(f.window.get(), PPoint{100, 100}, kSideTop,
                                              PString("Another"), 0);
    // Reads the label straight from the open layer; the text is the bubble's first child. Both
    // layers are still open when this runs.
    auto wrapOf = [&](layer_id id) {
        UIElement* element = f.window->FindLayer(id)->element;
        return dynamic_cast<UIString*>(element->ChildAt(0))->wrapWidth;
    };
    // The factor is a multiple of the scaled font size, cut to whole pixels, so the expected width
    // follows the font scaling instead of being a fixed number.
    EXPECT_EQ(wrapOf(first), int32(PFontManager::GetScaledFontSize(10)));
    EXPECT_EQ(wrapOf(second), 0);
    EXPECT_EQ(f.window->FindLayer(first)->flags, kMessageLayerFlags);
    UIBubbleLayer* bubble = BubbleOf(f.window.get(), first);
    EXPECT_TRUE(bubble->grip);
    // The pointer tip sits on the point.
    const PPoint tip = bubble->GetPointerOrigin();
    // The pointer origin is relative to the bubble, so adding the frame's corner gives window
    // coordinates, which must be the point passed in.
    EXPECT_EQ(bubble->Frame().left + tip.x, 100);
    EXPECT_EQ(bubble->Frame().top + tip.y, 100);
}

TEST(UIStandardLayersTest, HoldTimes)
{
    // With a hold time of 0 the time comes from the text's length: 100 characters give 5000000 and
    // 10 give 3000000. A hold time other than 0, such as 1234, is returned as it is.
    EXPECT_EQ(StatusMessageHoldTime(PString(std::string(100, 'x').c_str()), 0), 5000000u);
    EXPECT_EQ(StatusMessageHoldTime(PString("ten chars!"), 0), 3000000u);
    EXPECT_EQ(StatusMessageHoldTime(PString("given"), 1234), 1234u);
    LoadWidgetFonts();
    // The display time steps up between 100 and 101 bytes, so the cases sit on either side of that
    // limit.
    const struct {
        size_t bytes;
        int32 display;
    } cases[] = {{100, 3000000}, {101, 6000000}};
    for (const auto& c : cases) {
        int32 display = 0;
        // The panel is made without a window, so no layer owns it and the test deletes it. Only
        // the time written through the last argument matters here.
        delete CreateCenteredMessagePanel(0, 0, 0, std::string(c.bytes, 'y').c_str(), 0,
                                          &display);
        EXPECT_EQ(display, c.display);
    }
}

TEST(UIStandardLayersTest, StatusAndCentredMessagesFadeByThemselves)
{
    WidgetWindowFixture f;
    const layer_id status =
        ShowStatusMessage(f.window.get(), PPoint{100, 100}, PString("Saved"), 0, true, 0);
    ASSERT_NE(status, 0u);
    // One task for the status message. The centred message below adds two more, which makes the 3
    // expected there.
    EXPECT_EQ(f.window->CountTasks(), 1);
    const layer_id centred = ShowErrorMessage(f.window.get(), "Could not read the file");
    ASSERT_NE(centred, 0u);
    EXPECT_EQ(f.window->FindLayer(centred)->flags, kCenteredLayerFlags);
    // The layer starts fully transparent; no task has run yet, so the fade in has not raised its
    // opacity.
    EXPECT_EQ(f.window->FindLayer(centred)->opacity, 0);
    EXPECT_EQ(f.window->CountTasks(), 3); // fade in, then the fade out that closes it
    EXPECT_EQ(ShowErrorMessage(nullptr, "x"), 0u);
}

TEST(UIStandardLayersTest, SetLayerTextKeepsTheCentre)
{
    WidgetWindowFixture f;
    const layer_id id =
        ShowMessageBubble(f.window.get(), PPoint{200, 100}, kSideTop, PString("Short"), 0);
    // The element is fetched once and used again after SetLayerText, so the text has to change
    // inside the same bubble rather than in a new one.
    UIElement* bubble = f.window->FindLayer(id)->element;
    // Taken before the text changes. A longer text widens the bubble, and keeping the centre means
    // that both edges move and not just the right one.
    const float centre = bubble->Frame().left + bubble->Frame().Width() / 2;
    SetLayerText(f.window.get(), id, "A considerably longer message");
    EXPECT_STREQ(dynamic_cast<UIString*>(bubble->ChildAt(0))->Text().String(),
                 "A considerably longer message");
    EXPECT_NEAR(bubble->Frame().left + bubble->Frame().Width() / 2, centre, 1);
    SetLayerText(f.window.get(), 9999, "no such layer"); // nothing happens
}

} // namespace

namespace {

// Walks down from the layer's element, taking the last child at each level, and returns the first
// text field it meets. A field that is not on that path is not found. The walk ends at a leaf,
// where CountChildren() - 1 is -1 and ChildAt must give null.
UITextControl* FieldOf(TestPlatformWindow* window, layer_id id)
{
    UIElement* element = window->FindLayer(id)->element;
    for (UIElement* e = element; e != nullptr; e = e->ChildAt(e->CountChildren() - 1))
        if (auto* field = dynamic_cast<UITextControl*>(e))
            return field;
    return nullptr;
}

TEST(UIStandardLayersTest, TextEntryDeliversItsTextHoweverItCloses)
{
    // Enter ends the edit from inside the editor, while closing the layer ends it with the edit
    // still open. Both must deliver the typed text.
    const struct {
        const char* name;
        bool enter;
    } cases[] = {{"Enter", true}, {"closed from outside", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetWindowFixture f;
        std::vector<std::string> delivered;
        const layer_id id = OpenStandardModalTextEditingLayer2(
            f.window.get(), "Name", "old name", PRect{0, 0, -1, -1},
            [&](PString text) { delivered.push_back(text.String()); });
        ASSERT_NE(id, 0u);
        UITextControl* field = FieldOf(f.window.get(), id);
        ASSERT_NE(field, nullptr);
        PBitmap surface(PRect{0, 0, 400, 300});
        // The surface is given its clip by hand, as no window is painting, and it covers its full
        // area so the field is not clipped away.
        surface.clip = surface.Frame();
        field->Draw(&surface); // the dialog's field opens its editor when first drawn
        ASSERT_NE(f.window->lastEditor, nullptr);
        EXPECT_STREQ(f.window->lastEditor->Setup().text.String(), "old name");
        f.window->lastEditor->Type("new name", 0);
        if (c.enter)
            f.window->lastEditor->PressEnter();
        else
            f.window->CloseTopModalLayer();
        EXPECT_EQ(f.window->CountLayers(), 0);
        // Comparing the whole list also proves that the text came once: Enter both accepts the
        // edit and closes the layer, and those must not deliver it twice.
        EXPECT_EQ(delivered, std::vector<std::string>{"new name"});
    }
}

} // namespace
