// The scale controller: what SetScale reports, the root's spelling, the wheel, the two panels
// and their choices, the database menu, the pop-up help keyboard, and a disabled controller.
#include "editor/harmony/UIScaleController2.h"

#include <gtest/gtest.h>

#include "HarmonyTestSupport.h"
#include "editor/harmony/UIKeyboard.h"
#include "music/MusicPreferences.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColor.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"

namespace {

// The frame is 240 wide and 20 high. Tests that need a spot away from the root and the name use
// (258, 30), just inside the right edge at mid height.
constexpr PRect kFrame{20, 20, 260, 40};

// Starts each test on C major, set with reporting off and before the callback is attached, so
// changes begins at 0. The callback captures this, so the fixture has to stay where it was built
// while the controller lives.
struct ScaleFixture : HarmonyWindow {
    ScaleFixture() : controller(Place(new UIScaleController2, kFrame))
    {
        const Scale major = DatabaseScale("Major", 0);
        controller->SetScale(&major, false);
        controller->ScaleChanged = [this](UIScaleController2* c) {
            EXPECT_EQ(c, controller);
            changes++;
        };
    }
    // Reporting is off here, so a test can pick its starting scale without adding to changes.
    void Show(const char* name, int32 root)
    {
        const Scale scale = DatabaseScale(name, root);
        controller->SetScale(&scale, false);
    }
    // Opens the scale panel and clicks the button with the label.
    void ChooseScale(const char* label)
    {
        Click(PPoint{kFrame.right - 2, 30}); // right of the name, still in the frame
        UIButton* button = FindButton(TopPanel(), label);
        ASSERT_NE(button, nullptr) << label;
        Click(Middle(button->Frame()));
    }
    UIScaleController2* controller;
    int32 changes = 0;
};

TEST(UIScaleController2Test, SetScaleReportsOnlyRealChanges)
{
    ScaleFixture f;
    // A separate object with the same content as the starting scale: the controller has to compare
    // values, not addresses, for the count to stay 0.
    const Scale same = DatabaseScale("Major", 0);
    f.controller->SetScale(&same, true);
    // Null with reporting on is accepted and reports nothing either.
    f.controller->SetScale(nullptr, true);
    EXPECT_EQ(f.changes, 0);
    const Scale minor = DatabaseScale("Minor", 9);
    // With reporting off the scale still changes, as the name check shows; only the callback is
    // held back.
    f.controller->SetScale(&minor, false);
    EXPECT_EQ(f.changes, 0);
    EXPECT_EQ(f.controller->NameText(), "Minor");
    const Scale dorian = DatabaseScale("Dorian", 2);
    f.controller->SetScale(&dorian, true);
    EXPECT_EQ(f.changes, 1);
    EXPECT_TRUE(f.controller->GetScale().IsSameAs(&dorian));
}

TEST(UIScaleController2Test, TheRootIsSpelledByTheChordNotation)
{
    const struct {
        int32 notation;
        int32 root;
        const char* text;
    } cases[] = {
        {0, 1, "C♯/D♭"}, // both spellings
        {1, 1, "C♯"},    // sharps
        {2, 1, "D♭"},    // flats
        {5, 10, "B♭"},   // any other value: flats
        {1, 0, "C"},     // a natural root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notation);
        ScaleFixture f;
        // The notation is set before Show, so the text is checked only for a scale set afterwards,
        // not for a change of notation on its own.
        SetChordNotation(c.notation);
        f.Show("Major", c.root);
        EXPECT_EQ(f.controller->RootText(), c.text);
        EXPECT_EQ(f.controller->NameText(), "Major");
    }
}

// Over the root the wheel moves one semitone and wraps within 0..11: 11 up gives 0, and 0 down
// gives 11. Elsewhere in the frame it swaps the major and minor forms whatever the direction,
// keeps the root, and reports nothing if there is no counterpart.
TEST(UIScaleController2Test, TheWheelStepsTheRootOrSwapsMajorAndMinor)
{
    const struct {
        const char* what;
        const char* scale;
        int32 root;
        bool overRoot;
        float delta;
        const char* expected;
        int32 expectedRoot;
        int32 changes;
    } cases[] = {
        {"B major up over the root", "Major", 11, true, 1, "Major", 0, 1},
        {"C major down over the root", "Major", 0, true, -1, "Major", 11, 1},
        {"zero counts as up", "Major", 4, true, 0, "Major", 5, 1},
        {"major over the name", "Major", 7, false, 1, "Minor", 7, 1},
        {"harmonic minor over the name", "Harmonic Minor", 2, false, -1, "Harmonic Major", 2, 1},
        {"dorian holds neither", "Dorian", 2, false, 1, "Dorian", 2, 0},
        {"melodic minor has no major form here", "Melodic Minor", 0, false, 1, "Melodic Minor", 0,
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KitRoad k;
        auto* controller = k.Place(new UIScaleController2, kFrame);
        int32 changes = 0;
        PPoint point{kFrame.right - 2, 30};
        // The lock is held while the controller is set up or read, and released around Wheel so
        // that the event passes through an unlocked window. Keep that order when adding steps.
        k.window->LockWindow();
        const Scale start = DatabaseScale(c.scale, c.root);
        controller->SetScale(&start, false);
        controller->ScaleChanged = [&changes](UIScaleController2*) { changes++; };
        // The root area is read after the start scale is set, so the point belongs to the root
        // being shown.
        if (c.overRoot)
            point = Middle(controller->RootArea());
        k.window->UnlockWindow();
        k.Wheel(point, c.delta);
        k.window->LockWindow();
        EXPECT_EQ(controller->GetScale().name, c.expected);
        EXPECT_EQ(controller->GetScale().root, c.expectedRoot);
        EXPECT_EQ(changes, c.changes);
        k.window->UnlockWindow();
    }
}

TEST(UIScaleController2Test, TheRootPanelSetsTheRootAndCloses)
{
    ScaleFixture f;
    SetChordNotation(2);
    f.Show("Minor", 9);
    f.Click(Middle(f.controller->RootArea()));
    ASSERT_EQ(f.CountLayers(), 1);
    // The buttons run in semitone order from C, so the index is the root: 3 is E♭ under the flat
    // notation, and 2 is the D clicked below.
    const std::vector<UIButton*> buttons = ButtonsOf(f.TopPanel());
    ASSERT_EQ(buttons.size(), 12u);
    EXPECT_EQ(buttons[0]->Label(), "C");
    EXPECT_EQ(buttons[3]->Label(), "E♭");
    for (UIButton* button : buttons)
        EXPECT_EQ(button->backgroundColor, 0xA30000u); // none marked as the current root
    f.Click(Middle(buttons[2]->Frame()));
    EXPECT_EQ(f.CountLayers(), 0);
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.controller->GetScale().root, 2);
    // Only the root moves: A minor becomes D minor.
    EXPECT_EQ(f.controller->GetScale().name, "Minor");
    EXPECT_EQ(f.controller->RootText(), "D");
    // The degree table follows the new root: D is degree 0.
    EXPECT_EQ(f.controller->GetScale().degreeTable[2].degree, 0);
}

// Each row starts from Harmonic Minor on E, root 4. An expected name of Harmonic Minor therefore
// means that the button left the scale alone, and the last check relies on this to expect 0
// changes instead of 1.
TEST(UIScaleController2Test, ScaleButtonsApplyTheirDatabaseScaleOnTheRoot)
{
    const struct {
        const char* button;
        const char* expected;
    } cases[] = {
        {"Natural Major", "Major"},
        {"Natural Minor", "Minor"},
        {"Harmonic Major", "Harmonic Major"},
        {"Dorian", "Dorian"},
        {"Ionian", "Major"}, // the records name it so
        {"Aeolian", "Minor"},
        {"Phrygian", "Harmonic Minor"}, // not in these records: nothing changes
        {"Major Set", "Harmonic Minor"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        ScaleFixture f;
        f.Show("Harmonic Minor", 4);
        f.ChooseScale(c.button);
        EXPECT_EQ(f.CountLayers(), 0); // every button closes the panel
        EXPECT_EQ(f.controller->GetScale().name, c.expected);
        EXPECT_EQ(f.controller->GetScale().root, 4);
        EXPECT_EQ(f.changes, std::string(c.expected) == "Harmonic Minor" ? 0 : 1);
    }
}

TEST(UIScaleController2Test, TheScalePanelHoldsTheModesAndTheDatabaseMenu)
{
    ScaleFixture f;
    f.Click(Middle(f.controller->NameArea()));
    ASSERT_EQ(f.CountLayers(), 1);
    std::vector<std::string> labels;
    for (UIButton* button : ButtonsOf(f.TopPanel()))
        labels.push_back(button->Label().String());
    // Compared as a whole, so a button that is added, removed or moved fails the test.
    const std::vector<std::string> expected = {
        "Natural Major",   "Harmonic Major",  "Melodic Major", "Natural Minor", "Harmonic Minor",
        "Melodic Minor",   "Ionian",          "Dorian",        "Phrygian",      "Lydian",
        "Mixolydian",      "Aeolian",         "Locrian",       "Major Set",     "Minor Set",
        "Major+Minor Set", "Select Other...",
    };
    EXPECT_EQ(labels, expected);
    auto* menu = FindElement<UIMenuField>(f.TopPanel());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->PopUpHelp(), "Select a scale from the menu");
    // The menu is the scale database's: a choice applies it on the current root.
    UIPopUp* popUp = menu->GetPopUp();
    // The count depends on the scale records the test runs with, so it has to be updated along
    // with them.
    ASSERT_EQ(popUp->CountItems(), 6);
    {
        // The choice has to exist before the click that opens the menu. Choosing also closes the
        // panel, so menu and popUp are not used after this block.
        MenuChoice choice("Dorian");
        f.Click(Middle(menu->Frame()));
        EXPECT_EQ(choice.shown, 1);
    }
    EXPECT_EQ(f.CountLayers(), 0);
    EXPECT_EQ(f.changes, 1);
    EXPECT_EQ(f.controller->GetScale().name, "Dorian");
    EXPECT_EQ(f.controller->GetScale().root, 0);
}

TEST(UIScaleController2Test, PopUpHelpShowsTheScaleOnAKeyboard)
{
    ScaleFixture f;
    f.Show("Minor", 2);
    f.controller->GetPopUpHelp(PPoint{25, 25});
    // The plain help text stays empty because the content is in the help element instead.
    EXPECT_TRUE(f.controller->PopUpHelp().IsEmpty());
    UIElement* help = f.controller->PopUpHelpElement();
    ASSERT_NE(help, nullptr);
    auto* text = FindElement<UIString>(help);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text->Text().String(),
                 "[b]Scale[/b] is D Minor\n\nClick on the root note or scale name to set them");
    auto* keyboard = FindElement<UIKeyboard>(help);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_STREQ(keyboard->Name(), "scalekb");
    EXPECT_FALSE(keyboard->IsEditable());
    EXPECT_EQ(keyboard->Lowest(), 0);
    EXPECT_EQ(keyboard->Highest(), 11);
    // The scaled font size is a float, and the cast drops its fraction.
    EXPECT_EQ(keyboard->KeyHeight(), int32(PFontManager::GetScaledFontSize(3)));
    EXPECT_EQ(keyboard->Alignment(), 0.5f);
    // The minor steps 0, 2, 3, 5, 7, 8, 10 counted from root 2, modulo 12: the last is 12, which
    // wraps to 0.
    const int32 dMinor[] = {2, 4, 5, 7, 9, 10, 0};
    int32 selected = 0;
    for (int32 note = 0; note < UIKeyboard::kNoteCount; note++)
        selected += keyboard->selection[note] != 0 ? 1 : 0;
    // Counted over the whole note range, so together with the loop below it proves that no note
    // outside the scale is selected, including those above 11.
    EXPECT_EQ(selected, 7);
    for (int32 note : dMinor)
        EXPECT_EQ(keyboard->selection[note], 1) << note;
    EXPECT_EQ(keyboard->rootKey, 2);
    EXPECT_EQ(keyboard->selectedWhiteColor, 0xFF0094FFu);
    EXPECT_EQ(keyboard->selectedBlackColor, 0xFF004A7Fu);
    // Both root colours come from the selected white key's colour shifted by 240; the darker black
    // key colour plays no part.
    EXPECT_EQ(keyboard->rootWhiteColor, ShiftHue(0xFF0094FF, 240));
    EXPECT_EQ(keyboard->rootBlackColor, ShiftHue(0xFF0094FF, 240));
    const float inset = PFontManager::GetScaledFontSize(0.8f);
    EXPECT_EQ(help->InsetLeft(), inset);
    EXPECT_EQ(help->InsetBottom(), inset);
    EXPECT_GT(help->Frame().Width(), 0); // laid out at once
}

TEST(UIScaleController2Test, ADisabledControllerTakesNoClicksOrWheel)
{
    ScaleFixture f;
    f.controller->SetEnabled(false);
    // The handlers are called directly, bypassing the window's event dispatch, so the controller
    // itself has to refuse them. An accepted wheel step would have moved the root from 0 to 1.
    f.controller->MouseDown(Middle(f.controller->RootArea()), 1, 1, 0);
    f.controller->MouseWheel(Middle(f.controller->RootArea()), 1, 0);
    EXPECT_EQ(f.CountLayers(), 0);
    EXPECT_EQ(f.changes, 0);
    EXPECT_EQ(f.controller->GetScale().root, 0);
}

TEST(UIScaleController2Test, APanelThatOutlivesItsControllerDoesNothing)
{
    ScaleFixture f;
    f.Click(Middle(f.controller->RootArea()));
    ASSERT_EQ(f.CountLayers(), 1);
    // The button is fetched while the controller still exists. After DeleteChild, f.controller
    // must not be used, so the rest relies only on the panel and the layer count.
    UIButton* d = ButtonsOf(f.TopPanel())[2];
    f.Root()->DeleteChild(f.controller, false);
    f.Click(Middle(d->Frame()));
    EXPECT_EQ(f.CountLayers(), 1); // nothing ran, so nothing closed it
}

} // namespace
