// The universal chooser: which control shows for a width, the three modes through the
// controls' own presses, late values, choices after leaving the window, and enabling.
#include <gtest/gtest.h>

#include <memory>

#include "WidgetTestSupport.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIUniversalController.h"

namespace {

// Drives a chooser that offers one value through several kinds of control, and checks that value,
// controls and reports agree. Chooser numbers the labels from 1 and then measures, which builds
// the controls the other helpers reach into. Press sends a down and an up to a button, so a choice
// travels through the control to the chooser's value, its variable and its callback. SetValue is
// the owner's way in: it updates the shown control but is not reported.
std::unique_ptr<UIUniversalController> Chooser(int32 mode, uint32 flags,
                                               std::initializer_list<const char*> labels)
{
    LoadWidgetFonts();
    auto chooser = std::make_unique<UIUniversalController>(mode, flags);
    int32 value = 1;
    for (const char* label : labels)
        chooser->AddValue(label, value++);
    chooser->MeasureChildren(); // builds the controls
    return chooser;
}

UIButton* ButtonOf(UIUniversalController* chooser, int32 index)
{
    // The cast is unchecked, so the group must exist and hold buttons. The index counts from 0
    // while Chooser's values count from 1: button 1 stands for value 2.
    return static_cast<UIButton*>(chooser->Group()->ChildAt(index));
}

void Press(UIButton* button)
{
    // One pixel inside the top left corner, in the same coordinates as the frame. Down and up
    // share the point, so the release still lands on the button.
    button->MouseDown(PPoint{button->Frame().left + 1, button->Frame().top + 1}, 1, 1, 0);
    button->MouseUp(PPoint{button->Frame().left + 1, button->Frame().top + 1});
}

TEST(UIUniversalControllerTest, OneValueToggles)
{
    auto chooser = Chooser(1, kChooserButtonsOneRow, {"Snap"});
    ASSERT_NE(chooser->Group(), nullptr);
    // A lone button must be able to go up again, so the group is not exclusive: the two presses
    // below take the variable to 1 and back to 0.
    EXPECT_FALSE(chooser->Group()->exclusive);
    int32 variable = 0;
    chooser->SetVariable(&variable);
    int32 reports = 0;
    chooser->SetCallback([&](UIUniversalController*, ui_action) { reports++; });
    Press(ButtonOf(chooser.get(), 0));
    EXPECT_EQ(variable, 1);
    Press(ButtonOf(chooser.get(), 0));
    EXPECT_EQ(variable, 0);
    EXPECT_EQ(reports, 2);
    chooser->SetValue(1); // the owner's: not reported
    EXPECT_EQ(reports, 2);
    EXPECT_EQ(ButtonOf(chooser.get(), 0)->Value(), 1);
}

TEST(UIUniversalControllerTest, OnOffCheckBox)
{
    auto chooser = Chooser(1, kChooserCheckBox, {"Off", "On"});
    ASSERT_NE(chooser->CheckBox(), nullptr);
    EXPECT_EQ(chooser->ShownControl(), UIUniversalController::kShownCheckBox);
    chooser->SetValue(1); // the first value: off
    EXPECT_EQ(chooser->CheckBox()->Value(), 0);
    chooser->SetValue(7); // anything but the first value: on
    EXPECT_EQ(chooser->CheckBox()->Value(), 1);
    chooser->SetValue(1);
    // The box's own 0 and 1 are translated to the chooser's values: the press turns it from 0 to 1
    // and selects 2, the next press returns to 1.
    Press(chooser->CheckBox());
    EXPECT_EQ(chooser->Value(), 2); // the second value
    Press(chooser->CheckBox());
    EXPECT_EQ(chooser->Value(), 1);
}

TEST(UIUniversalControllerTest, MaskModeSetsAndClearsBits)
{
    LoadWidgetFonts();
    // Built by hand because Chooser would number the labels 1, 2, 3, and 3 shares bits with 1 and
    // 2. A mask needs one separate bit per label.
    UIUniversalController chooser(3, kChooserButtonsOneRow);
    chooser.AddValue("Bold", 1)->AddValue("Italic", 2)->AddValue("Under", 4);
    chooser.MeasureChildren();
    Press(ButtonOf(&chooser, 0));
    Press(ButtonOf(&chooser, 2));
    // Bold and Under together: 1 | 4 = 5. Pressing Bold again removes only its bit, which leaves 4
    // and keeps the Under button down.
    EXPECT_EQ(chooser.Value(), 5);
    Press(ButtonOf(&chooser, 0));
    EXPECT_EQ(chooser.Value(), 4);
    EXPECT_EQ(ButtonOf(&chooser, 2)->Value(), 1);
}

TEST(UIUniversalControllerTest, WidthChoosesTheControl)
{
    auto chooser = Chooser(1, kChooserMenu | kChooserButtonsOneRow, {"Quarter", "Eighth", "Sixteenth"});
    EXPECT_EQ(chooser->ShownControl(), UIUniversalController::kShownGroup);
    // The group's own width is the threshold, so the test holds whatever the font measures: 50 px
    // more keeps the group, 1 px less drops it.
    const float group = chooser->Group()->PreferredWidth();
    // As the layout pass does: measure, then place, again while placing asks for it.
    auto place = [&](float width) {
        chooser->MeasureChildren();
        return chooser->LayoutChildren(width, 30);
    };
    EXPECT_FALSE(place(group + 50));  // stays: the base places it
    EXPECT_TRUE(place(group - 1));    // the menu field fits
    EXPECT_EQ(chooser->ShownControl(), UIUniversalController::kShownMenu);
    // The control that lost is hidden, not deleted, so Group() can still be asked after the
    // switch.
    EXPECT_TRUE(chooser->Group()->IsHidden());
    EXPECT_FALSE(chooser->MenuField()->IsHidden());
    EXPECT_TRUE(place(5)); // nothing fits
    EXPECT_EQ(chooser->ShownControl(), UIUniversalController::kShownNone);
    EXPECT_FALSE(chooser->MenuField()->IsHidden()); // the last one stays visible
    chooser->SetValue(2);                           // nothing shown: no refresh
    EXPECT_EQ(chooser->Value(), 2);
}

TEST(UIUniversalControllerTest, LabelHidesWhenItLeavesNoRoom)
{
    LoadWidgetFonts();
    UIUniversalController chooser(1, kChooserMenu);
    chooser.SetLabel("Note shape:");
    chooser.AddValue("Bar", 1)->AddValue("Dot", 2);
    chooser.MeasureChildren();
    ASSERT_NE(chooser.LabelElement(), nullptr);
    const float label = chooser.LabelElement()->PreferredWidth();
    EXPECT_TRUE(chooser.LayoutChildren(label + 5, 30)); // less than 10 px left
    EXPECT_TRUE(chooser.LabelElement()->IsHidden());
    // The same label element returns once there is room, with no new measuring in between.
    EXPECT_TRUE(chooser.LayoutChildren(label + 300, 30));
    EXPECT_FALSE(chooser.LabelElement()->IsHidden());
}

TEST(UIUniversalControllerTest, MenuChoicesAndLateValues)
{
    auto chooser = Chooser(1, kChooserMenu, {"Dark", "Light"});
    chooser->AddValue("Desert", 3);
    // The menu was built with two items when Chooser measured; this call brings in the third
    // without another measure.
    chooser->UpdateButtons(); // the menu follows at once
    UIPopUp* popUp = chooser->MenuField()->GetPopUp();
    ASSERT_EQ(popUp->CountItems(), 3);
    // Stands in for the user's pick: it answers with the ID of the item at index 2, "Desert", so
    // MouseDown finishes the whole choice before it returns. It holds a pointer into the chooser's
    // menu and is therefore removed right after the press.
    SetPopUpMenuTracker([popUp](const UINativeMenu&, PPoint, UIWindowBase*) {
        return popUp->ItemAt(2)->ID();
    });
    chooser->MenuField()->MouseDown(PPoint{5, 5}, 1, 1, 0);
    SetPopUpMenuTracker(nullptr);
    EXPECT_EQ(chooser->Value(), 3);
    EXPECT_TRUE(popUp->ItemAt(2)->IsMarked());
    EXPECT_STREQ(chooser->MenuField()->Label().String(), "Desert");
}

TEST(UIUniversalControllerTest, ChoiceOutsideTheWindowIsReportedButNotShown)
{
    // Declared before the chooser so that the window is destroyed after it.
    WidgetWindowFixture f;
    auto chooser = Chooser(1, kChooserButtonsOneRow, {"A", "B"});
    UIElement::AttachToWindow(chooser.get(), f.window.get()); // in the window, not its tree
    int32 variable = 1;
    chooser->SetVariable(&variable);
    int32 reports = 0;
    chooser->SetCallback([&](UIUniversalController*, ui_action) { reports++; });
    // Unlike SetValue, ChangeValue acts as a user's choice: it writes the variable and calls back
    // once, even though the button for value 2 stays up.
    chooser->ChangeValue(2);
    EXPECT_EQ(variable, 2);
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(ButtonOf(chooser.get(), 1)->Value(), 0); // no refresh
    // Attached by hand, so detached by hand, while both the chooser and the window still exist.
    UIElement::DetachFromWindow(chooser.get());
}

TEST(UIUniversalControllerTest, EnablingReachesOnlyTheShownControl)
{
    auto chooser = Chooser(1, kChooserMenu | kChooserButtonsOneRow | kChooserCheckBox, {"A", "B"});
    // All three controls are allowed and built, and without a layout the button group is the one
    // shown. The other two therefore keep their enabled state below.
    EXPECT_EQ(chooser->ShownControl(), UIUniversalController::kShownGroup);
    chooser->SetEnabled(false);
    EXPECT_FALSE(ButtonOf(chooser.get(), 0)->IsEnabled());
    EXPECT_TRUE(chooser->MenuField()->IsEnabled());
    EXPECT_TRUE(chooser->CheckBox()->IsEnabled());
    EXPECT_FALSE(chooser->IsEnabled());
}

} // namespace
