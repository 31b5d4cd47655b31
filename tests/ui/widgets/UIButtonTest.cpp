// Buttons: press, release and hover by behaviour flags, exclusive sets, the bound variable,
// the label setters and the icon sizes; reports are kept by RecordingButton.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "FakeWindow.h"
#include "WidgetTestSupport.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/widgets/UIButton.h"

namespace {

// MakeButton gives the button a frame of 80 x 20, so this point is on it and x = 200 is past its
// right side.
constexpr PPoint kInside{10, 10};
constexpr PPoint kOutside{200, 10};

// The behaviour is replaced as a whole, so a test gets exactly the flags it names. There is no
// window, and the tests call the mouse handlers themselves.
std::unique_ptr<RecordingButton> MakeButton(uint64 behaviour)
{
    LoadWidgetFonts();
    auto button = std::make_unique<RecordingButton>();
    button->behaviour = behaviour;
    button->SetFrame(PRect{0, 0, 80, 20});
    return button;
}

// The press changes the value at once but reports nothing; the release decides. Off the button it
// just returns the value to 0, and over the button it also reports.
TEST(UIButtonTest, PushReportsOnlyWhenReleasedOverIt)
{
    auto button = MakeButton(kButtonPush);
    button->MouseDown(kInside, 1, 1, 0);
    EXPECT_EQ(button->Value(), 1);
    EXPECT_TRUE(button->IsPressed());
    EXPECT_TRUE(button->reports.empty());
    button->MouseUp(kOutside);
    EXPECT_EQ(button->Value(), 0);
    EXPECT_TRUE(button->reports.empty());

    button->MouseDown(kInside, 1, 1, 0);
    button->MouseUp(kInside);
    ASSERT_EQ(button->reports.size(), 1u);
    // The value goes back before the report is made, so a completed click arrives with state 0,
    // not 1.
    EXPECT_EQ(button->reports[0].state, 0);
    EXPECT_FALSE(button->reports[0].mousedown);
    EXPECT_FALSE(button->reports[0].hasButtons);
}

// With kButtonReportsBothEdges the press reports state 1 and the release state 0, and just the
// press report carries the mouse buttons.
TEST(UIButtonTest, BothEdgesReportTwicePerClick)
{
    auto button = MakeButton(kButtonPush | kButtonReportsBothEdges);
    button->MouseDown(kInside, 1, 1, 0);
    button->MouseUp(kOutside); // with 0x8 the release reports wherever it is
    ASSERT_EQ(button->reports.size(), 2u);
    EXPECT_EQ(button->reports[0].state, 1);
    EXPECT_TRUE(button->reports[0].mousedown);
    EXPECT_TRUE(button->reports[0].hasButtons);
    EXPECT_EQ(button->reports[1].state, 0);
    EXPECT_FALSE(button->reports[1].mousedown);
}

TEST(UIButtonTest, TogglesStepThroughTheirStates)
{
    const struct {
        const char* name;
        uint64 behaviour;
        // The value after each of four presses from 0. Three states go round 1, 2, 0, 1; a button
        // that keeps its value stays at 0 yet still reports.
        int32 values[4];
    } cases[] = {
        {"on/off", kButtonToggle, {1, 0, 1, 0}},
        {"three states", kButtonToggle | kButtonThreeStates, {1, 2, 0, 1}},
        {"keeps its value", kButtonToggle | kButtonKeepsValue, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto button = MakeButton(c.behaviour);
        for (int32 i = 0; i < 4; i++) {
            button->MouseDown(kInside, 1, 1, 0);
            button->MouseUp(kInside); // a toggle's release reports nothing
            EXPECT_EQ(button->Value(), c.values[i]);
            // One report per click, made by the press: after click i there are i + 1, even where
            // the value didn't change.
            ASSERT_EQ(button->reports.size(), size_t(i + 1));
            EXPECT_EQ(button->reports.back().state, c.values[i]);
        }
    }
}

TEST(UIButtonTest, RefusedPressesLeaveTheValue)
{
    const struct {
        const char* name;
        uint64 behaviour;
        int32 buttons;
        int32 modifiers;
        int32 value;
    } cases[] = {
        {"right press refused", kButtonToggle | kButtonIgnoresRightPress, 2, 0, 0},
        {"control press refused", kButtonToggle | kButtonIgnoresControlPress, 1, 2, 0},
        {"right press toggles a push button", kButtonPush | kButtonRightPressToggles, 2, 0, 1},
        {"inert", kButtonPush | kButtonInert, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh button starts at 0, so a 0 after the press means that the press was refused.
        auto button = MakeButton(c.behaviour);
        button->MouseDown(kInside, c.buttons, 1, c.modifiers);
        EXPECT_EQ(button->Value(), c.value);
    }
}

TEST(UIButtonTest, RadioSetClearsItsSiblingsSilently)
{
    LoadWidgetFonts();
    // The buttons of a set find each other through their common parent. In this test no group sets
    // them up, so each gets kButtonSelectOnly and the flag 0x4 by hand.
    UIElement parent(kLayoutRow, nullptr);
    RecordingButton* buttons[3];
    for (auto*& button : buttons) {
        button = new RecordingButton;
        button->behaviour = kButtonSelectOnly;
        button->SetFlags(button->Flags() | 0x4);
        button->SetFrame(PRect{0, 0, 80, 20});
        parent.AddChild(button);
    }
    buttons[0]->SetValue(1);
    buttons[2]->MouseDown(kInside, 1, 1, 0);
    buttons[2]->MouseUp(kInside);
    EXPECT_EQ(buttons[0]->Value(), 0);
    EXPECT_EQ(buttons[1]->Value(), 0);
    EXPECT_EQ(buttons[2]->Value(), 1);
    // Neither SetValue nor being turned off by a sibling makes a report; just the pressed button
    // speaks, so a listener hears one report per press.
    EXPECT_TRUE(buttons[0]->reports.empty());
    EXPECT_EQ(buttons[2]->reports.size(), 1u);

    buttons[2]->MouseDown(kInside, 1, 1, 0); // pressed again: stays on, reports again
    EXPECT_EQ(buttons[2]->Value(), 1);
    EXPECT_EQ(buttons[2]->reports.size(), 2u);
}

// A press in a set redraws the pressed button and the ones it turns off, never a sibling that
// was off already: each row is the set's values before the press on the last button.
TEST(UIButtonTest, RadioSetRedrawsOnlyTheButtonsItChanges)
{
    LoadWidgetFonts();
    const struct {
        const char* name;
        int32 before[3];      // the first three buttons' values
        bool redrawn[3];      // ... which of them the press redraws
        bool resetsTextColor; // kButtonResetsTextColor, with the second's colour set
    } cases[] = {
        {"one on", {1, 0, 0}, {true, false, false}, false},
        {"none on", {0, 0, 0}, {false, false, false}, false},
        {"two on", {1, 0, 1}, {true, false, true}, false},
        {"a colour to reset", {0, 0, 0}, {false, true, false}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        UIElement* root = new UIElement(kLayoutRow, nullptr);
        RecordingButton* buttons[4];
        for (int32 i = 0; i < 4; i++) {
            buttons[i] = new RecordingButton;
            buttons[i]->behaviour =
                kButtonSelectOnly | (c.resetsTextColor ? int32(kButtonResetsTextColor) : 0);
            buttons[i]->SetFlags(buttons[i]->Flags() | 0x4);
            root->AddChild(buttons[i]);
        }
        window.SetRoot(root);
        for (int32 i = 0; i < 4; i++) {
            // The buttons are 80 wide and 100 apart, and the 20 pixel gaps keep one button's
            // repaint from counting as its neighbour's.
            buttons[i]->SetFrame(PRect{float(i) * 100, 0, float(i) * 100 + 80, 20});
            buttons[i]->SetValue(i < 3 ? c.before[i] : 0);
        }
        if (c.resetsTextColor)
            buttons[1]->textColor = 0xFF102030;
        // Frames and values set above may have asked for repaints themselves; from here on the
        // list belongs to the press.
        window.invalidated.clear();
        buttons[3]->MouseDown(kInside, 1, 1, 0);
        for (int32 i = 0; i < 3; i++) {
            SCOPED_TRACE(i);
            EXPECT_EQ(buttons[i]->Value(), 0);
            const PRect frame = buttons[i]->Frame();
            // A button counts as redrawn when any invalidated area overlaps its frame, whether or
            // not the area matches it exactly.
            const bool redrawn =
                std::any_of(window.invalidated.begin(), window.invalidated.end(),
                            [&](const PRect& area) { return area.Intersect(frame).IsValid(); });
            EXPECT_EQ(redrawn, c.redrawn[i]);
        }
        if (c.resetsTextColor) {
            // The second button was off already; its colour alone is reset to the themed one,
            // which is why that row expects it to be redrawn.
            EXPECT_EQ(buttons[1]->textColor, UIButton::kThemed);
        }
        // The window was declared first and outlives the root, so the root is detached before it
        // is deleted.
        UIElement::DetachFromWindow(root);
        delete root;
    }
}

// With kButtonModifiersKeepSet a press with shift turns the second button on and leaves the first
// on; the same press without a modifier makes the set exclusive again.
TEST(UIButtonTest, ModifiersKeepTheSetWhenAsked)
{
    LoadWidgetFonts();
    UIElement parent(kLayoutRow, nullptr);
    auto* first = new RecordingButton;
    auto* second = new RecordingButton;
    for (RecordingButton* button : {first, second}) {
        button->behaviour = kButtonSelectOnly | kButtonModifiersKeepSet;
        button->SetFlags(button->Flags() | 0x4);
        parent.AddChild(button);
    }
    first->SetValue(1);
    second->MouseDown(kInside, 1, 1, 1); // shift
    EXPECT_EQ(first->Value(), 1);
    // Puts the second button back to off, so that the next press is again one that turns it on.
    second->SetValue(0);
    second->MouseDown(kInside, 1, 1, 0);
    EXPECT_EQ(first->Value(), 0);
}

TEST(UIButtonTest, BoundVariablesOfOneAndFourBytesFollowTheValue)
{
    auto button = MakeButton(kButtonToggle | kButtonThreeStates);
    // The starting values differ from the 2 expected at the end, so a variable that was never
    // written can't pass as a followed one.
    uint8 small = 0x55;
    int32 wide = -1;
    int16 odd = 0x1234;
    for (int32 pass = 0; pass < 3; pass++) {
        // Binds the variable, starts from 0 and presses twice, which takes a three-state toggle
        // through 1 to 2.
        auto press = [&](void* variable, uint8 width) {
            button->BindVariable(variable, width);
            button->SetValue(0);
            button->MouseDown(kInside, 1, 1, 0);
            button->MouseDown(kInside, 1, 1, 0);
        };
        if (pass == 0) {
            press(&small, 1);
            EXPECT_EQ(small, 2);
        } else if (pass == 1) {
            press(&wide, 4);
            EXPECT_EQ(wide, 2);
        } else {
            press(&odd, 2);
            EXPECT_EQ(odd, 0x1234); // width 2 is never written
        }
    }
}

// With kButtonFollowsPointer entering alone sets the value to 1 and leaving sets it to 0; neither
// needs a mouse press.
TEST(UIButtonTest, EnteringWithTheButtonHeldPressesAgain)
{
    auto button = MakeButton(kButtonFollowsPointer);
    button->MouseMoved(kInside, kTransitEntered, nullptr);
    EXPECT_TRUE(button->IsHovered());
    EXPECT_EQ(button->Value(), 1); // follows the pointer without a press
    button->MouseMoved(kOutside, kTransitExited, nullptr);
    EXPECT_FALSE(button->IsHovered());
    EXPECT_EQ(button->Value(), 0);
}

// In a window, the held press is what the motion event reports, not a reading of the pointer:
// back over the button with the press held, it is pressed again; with no button held (the
// release went elsewhere), it stays out.
TEST(UIButtonTest, EnteringAgainReadsTheHeldPressFromTheMove)
{
    const struct {
        const char* name;
        int32 heldBack; // the buttons of the move back in
        int32 value;
    } cases[] = {
        {"still held", 1, 1},
        {"nothing held", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WidgetWindowFixture w;
        LoadWidgetFonts();
        auto* button = new RecordingButton;
        button->behaviour = kButtonPush;
        w.AddToRoot(button);
        button->SetFrame(PRect{0, 0, 80, 20});
        // The pointer is brought over the button before the press, so that the later moves are a
        // real leaving and entering for the window.
        SendMove(w.window.get(), kInside, 0);
        SendPress(w.window.get(), kInside);
        EXPECT_EQ(button->Value(), 1);
        // The press is still held while the pointer is away, but the value already drops to 0, so
        // the button doesn't look pressed from outside.
        SendMove(w.window.get(), kOutside, 1);
        EXPECT_EQ(button->Value(), 0);
        // The rows differ in this event alone. With button 1 held the value returns to 1; with 0
        // the button stays up although it never saw a release.
        SendMove(w.window.get(), kInside, c.heldBack);
        EXPECT_EQ(button->Value(), c.value);
        EXPECT_EQ(button->IsPressed(), c.value == 1);
        // Both rows end at 0: the first is let go here, and the second was up already.
        SendRelease(w.window.get(), kInside);
        EXPECT_EQ(button->Value(), 0);
    }
}

TEST(UIButtonTest, SetLabelWithTheSameTextChangesNothing)
{
    LoadWidgetFonts();
    FakeWindow window;
    UIElement* root = new UIElement(kLayoutColumn, nullptr);
    auto* button = new RecordingButton("Play");
    root->AddChild(button);
    window.SetRoot(root);
    button->SetFrame(PRect{0, 0, 80, 20});
    // Drops the repaints of the set-up, so that an empty list after SetLabel means the equal text
    // caused none.
    window.invalidated.clear();
    button->SetLabel("Play");
    EXPECT_TRUE(window.invalidated.empty());
    // The count starts with the window, so this also requires that the set-up above took no lock.
    // SetLabel takes it even when the text turns out to be the same.
    EXPECT_EQ(window.lockCalls, 1); // taken and given back
    EXPECT_EQ(window.lockDepth, 0);
    button->SetLabel("Stop");
    EXPECT_FALSE(window.invalidated.empty());
    EXPECT_STREQ(button->Label().String(), "Stop");
    UIElement::DetachFromWindow(root);
    delete root;
}

TEST(UIButtonTest, TextButtonsPadTheirLabel)
{
    LoadWidgetFonts();
    RecordingButton button("Save");
    // Measured first, since both the label's layout and the button's sizes are compared after it.
    button.ComputePreferredSize();
    int32 width = 0, height = 0;
    button.LabelText()->GetSize(&width, &height);
    float offset = 0;
    const float line = PFontManager::Get()->GetLineHeight(&offset, button.LabelText()->Font());
    // The label's own width plus 30 in all. The height is one full line, whatever height the
    // laid-out text reports.
    EXPECT_EQ(button.PreferredWidth(), float(width) + 30);
    EXPECT_EQ(button.PreferredHeight(), line);             // padding y makes up the line height
    EXPECT_EQ(button.MinWidth(), button.PreferredWidth()); // pinned to the preferred size
}

TEST(UIButtonTest, IconSizesFollowTheLineHeight)
{
    LoadWidgetFonts();
    RecordingButton button;
    button.SetIcon('play', 'play', true, "Play", 4, 0.8f, 0xFFFFFFFF, 0);
    float offset = 0;
    // The 4 given to SetIcon is added to the line height and is not the icon's size. A line height
    // of 16 would give a cell of 20.
    const int32 cell = int32(PFontManager::Get()->GetLineHeight(&offset, nullptr) + 4);
    ASSERT_NE(button.icon, nullptr);
    // The scale is applied to the cell and rounded to the nearest pixel: a cell of 20 gives 16,
    // and one of 21 gives 16.8 and so 17.
    EXPECT_EQ(button.icon->width, int32(float(cell) * 0.8f + 0.5f));
    EXPECT_EQ(button.kind, uint32(148));
    EXPECT_EQ(button.behaviour, uint64(kButtonPush));
    bool found = false;
    // The property is looked up by its id, so the test doesn't depend on the slot it was put in.
    for (int32 i = 0; i < UIElement::kLayoutProperties; i++) {
        if (button.LayoutPropertyID(i) == 0x3200) {
            EXPECT_EQ(button.LayoutPropertyValue(i), float(cell));
            found = true;
        }
    }
    EXPECT_TRUE(found);
    EXPECT_NE(button.Flags() & kElementHasPopUpHelp, 0u);
    button.ComputePreferredSize(); // the cell is the unscaled size, the icon 80 % of it
    EXPECT_EQ(button.PreferredWidth(), float(cell));
}

// Resetting the opener must turn the button off and write the 0 through to the bound variable too;
// otherwise the two would disagree once the layer is closed.
TEST(UIButtonTest, ClosedLayerResetsItsOpener)
{
    auto button = MakeButton(kButtonToggle);
    uint8 bound = 0;
    button->BindVariable(&bound, 1);
    button->MouseDown(kInside, 1, 1, 0);
    EXPECT_EQ(bound, 1);
    // Called through the opener's interface, so the reset is reached without knowing that the
    // opener is a button.
    UILayerOpenerRole* role = button.get();
    role->ResetAfterLayerClosed();
    EXPECT_EQ(button->Value(), 0);
    EXPECT_EQ(bound, 0);
}

} // namespace
