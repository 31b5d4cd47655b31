// The choice control over each value type: the modes through the controls' own presses, the
// menu's label marks (also on buttons in two columns), the label moving above a narrow
// control, enabling across rebuilds, and the binding to variables and data items.
#include "ui/values/UIUniversalControllerT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/DataItem.h"
#include "ui/core/PFontManager.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"

namespace {

void LoadFonts()
{
    PFontManager* fonts = PFontManager::Get();
    if (fonts->FaceCount() == 0) {
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
    }
}

template <typename T> UIButton* ButtonOf(UIUniversalControllerT<T>& controller, int32 index)
{
    return static_cast<UIButton*>(controller.Group()->ChildAt(index));
}

void Press(UIButton* button)
{
    const PPoint inside{button->Frame().left + 1, button->Frame().top + 1};
    button->MouseDown(inside, 1, 1, 0);
    button->MouseUp(inside);
}

// One measuring and one placing pass at `width`, as the layout pass runs them; true when
// the placing asks for another round.
template <typename T> bool Place(UIUniversalControllerT<T>& controller, float width)
{
    controller.MeasureChildren();
    return controller.LayoutChildren(width, 30);
}

// Chooses the menu item at `index` through the field's own press.
void ChooseItem(UIMenuField* field, int32 index)
{
    UIPopUp* popUp = field->GetPopUp();
    SetPopUpMenuTracker([popUp, index](const UINativeMenu&, PPoint, UIWindowBase*) {
        return popUp->ItemAt(index)->ID();
    });
    field->MouseDown(PPoint{5, 5}, 1, 1, 0);
    SetPopUpMenuTracker(nullptr);
}

TEST(UIUniversalControllerTTest, BitMaskButtonsAndMenu)
{
    LoadFonts();
    UIUniversalControllerT<unsigned char> controller(3, kChooserMenu | kChooserButtonsOneRow);
    controller.AddValue("Up", 1)->AddValue("Down", 2)->AddValue("Hold", 4);
    unsigned char mask = 5;
    controller.SetVariable(&mask);
    int32 reports = 0;
    controller.SetCallback([&](UIUniversalControllerT<unsigned char>* changed, ui_action action) {
        EXPECT_EQ(action, ui_action_change);
        EXPECT_EQ(changed, &controller);
        reports++;
    });
    controller.MeasureChildren();
    ASSERT_NE(controller.Group(), nullptr);
    EXPECT_EQ(ButtonOf(controller, 0)->Value(), 1);
    EXPECT_EQ(ButtonOf(controller, 1)->Value(), 0);
    EXPECT_EQ(ButtonOf(controller, 2)->Value(), 1);
    Press(ButtonOf(controller, 1));
    EXPECT_EQ(mask, 7);
    EXPECT_STREQ(controller.MenuField()->Label().String(), "Select");
    ChooseItem(controller.MenuField(), 2); // flips the bit of 4
    EXPECT_EQ(mask, 3);
    EXPECT_EQ(ButtonOf(controller, 2)->Value(), 0);
    EXPECT_FALSE(controller.MenuField()->GetPopUp()->ItemAt(2)->IsMarked());
    EXPECT_EQ(reports, 2);
    controller.SetValue(0x84); // the owner's: shown, not reported
    EXPECT_EQ(mask, 0x84);
    EXPECT_EQ(ButtonOf(controller, 2)->Value(), 1);
    EXPECT_EQ(reports, 2);
}

TEST(UIUniversalControllerTTest, MenuLabelMarks)
{
    LoadFonts();
    UIUniversalControllerT<short> controller(3, kChooserMenu | kChooserButtonsOneRow);
    controller.AddValue("-Allowed up-motion:", 0)
        ->AddValue("Steps", 1)
        ->AddValue("--", 0)
        ->AddValue("#FutureBit10", 0x400)
        ->AddValue("Leaps", 2)
        ->AddValue(nullptr, 8);
    controller.MeasureChildren();
    UIPopUp* popUp = controller.MenuField()->GetPopUp();
    ASSERT_EQ(popUp->CountItems(), 5); // no item for the '#' label
    EXPECT_EQ(popUp->ItemAt(0)->Label(), "Allowed up-motion:");
    EXPECT_EQ(popUp->ItemAt(0)->State() & kMenuStateGrayed, kMenuStateGrayed);
    EXPECT_EQ(popUp->ItemAt(1)->Label(), "Steps");
    EXPECT_EQ(popUp->ItemAt(1)->State() & kMenuStateGrayed, 0u);
    EXPECT_TRUE(popUp->ItemAt(2)->IsSeparator());
    EXPECT_EQ(popUp->ItemAt(3)->Label(), "Leaps");
    EXPECT_EQ(popUp->ItemAt(4)->Label(), "");
    // Buttons show the labels as they are.
    EXPECT_EQ(ButtonOf(controller, 0)->Label(), "-Allowed up-motion:");
    EXPECT_EQ(ButtonOf(controller, 3)->Label(), "#FutureBit10");
    // Every refresh rebuilds the menu, so relabelled entries show there and on the buttons.
    controller.ValueAt(1)->label.SetTo("Small steps");
    controller.UpdateButtons();
    EXPECT_EQ(popUp->CountItems(), 5);
    EXPECT_EQ(popUp->ItemAt(1)->Label(), "Small steps");
    EXPECT_EQ(ButtonOf(controller, 1)->Label(), "Small steps");
}

TEST(UIUniversalControllerTTest, TwoColumnsTakeTheMenusLabelMarks)
{
    // In two columns a '-' entry heads its column as a text, '#' and "--" entries have no
    // cell, the indenting blanks go; presses set and clear the entries' bits, and the menu
    // still shows every mark as it does.
    LoadFonts();
    UIUniversalControllerT<int> controller(3, kChooserMenu | kChooserButtonsTwoColumns);
    controller.AddValue("-Allowed up-motion:", 1)
        ->AddValue("  Steps", 2)
        ->AddValue("  Leaps", 4)
        ->AddValue("#FutureBit10", 8)
        ->AddValue("--", 8)
        ->AddValue("-Allowed down-motion:", 16)
        ->AddValue("  Steps", 32)
        ->AddValue("  Leaps", 64);
    int32 mask = 2;
    controller.SetVariable(&mask);
    controller.MeasureChildren();
    UIButtonGroup* group = controller.Group();
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->mode & kGroupTwoColumns, uint32(kGroupTwoColumns));
    ASSERT_EQ(group->CountChildren(), 6);
    const char* texts[] = {"Allowed up-motion:",   "Steps", "Leaps",
                           "Allowed down-motion:", "Steps", "Leaps"};
    for (int32 i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const bool heading = i % 3 == 0;
        auto* title = dynamic_cast<UIString*>(group->ChildAt(i));
        auto* button = dynamic_cast<UIButton*>(group->ChildAt(i));
        EXPECT_EQ(title != nullptr, heading);
        if (heading && title != nullptr) {
            EXPECT_EQ(title->Text(), texts[i]);
        } else if (button != nullptr) {
            EXPECT_EQ(button->Label(), texts[i]);
        }
    }
    auto* upSteps = static_cast<UIButton*>(group->ChildAt(1));
    auto* downLeaps = static_cast<UIButton*>(group->ChildAt(5));
    EXPECT_EQ(upSteps->Value(), 1);
    Press(downLeaps);
    EXPECT_EQ(mask, 2 | 64);
    Press(upSteps);
    EXPECT_EQ(mask, 64);
    controller.UpdateButtons(); // a refresh keeps the shown texts
    EXPECT_EQ(upSteps->Label(), "Steps");
    UIPopUp* popUp = controller.MenuField()->GetPopUp();
    ASSERT_EQ(popUp->CountItems(), 7);
    EXPECT_EQ(popUp->ItemAt(1)->Label(), "  Steps");
    EXPECT_TRUE(popUp->ItemAt(3)->IsSeparator());
}

TEST(UIUniversalControllerTTest, SingleChoiceAcrossTypes)
{
    LoadFonts();
    // One entry: its button toggles between its value and 0.
    UIUniversalControllerT<int> one(1, kChooserButtonsOneRow);
    one.AddValue("Snap", 16);
    int32 snap = 0;
    one.SetVariable(&snap);
    one.MeasureChildren();
    EXPECT_FALSE(one.Group()->exclusive);
    Press(ButtonOf(one, 0));
    EXPECT_EQ(snap, 16);
    Press(ButtonOf(one, 0));
    EXPECT_EQ(snap, 0);

    // Two values of the same: both shown chosen.
    UIUniversalControllerT<signed char> twins(1, kChooserMenu);
    twins.AddValue("Low", -3)->AddValue("Also low", -3)->AddValue("High", 100);
    twins.SetValue(-3);
    twins.MeasureChildren();
    EXPECT_TRUE(twins.MenuField()->GetPopUp()->ItemAt(0)->IsMarked());
    EXPECT_TRUE(twins.MenuField()->GetPopUp()->ItemAt(1)->IsMarked());
    ChooseItem(twins.MenuField(), 2);
    EXPECT_EQ(twins.GetValue(), 100);
    EXPECT_STREQ(twins.MenuField()->Label().String(), "High");

    // Floats: neither less than the other is the same, so a NaN matches every entry.
    UIUniversalControllerT<float> rates(1, kChooserButtonsOneRow);
    rates.AddValue("Half", 0.5f)->AddValue("Double", 2.0f);
    rates.MeasureChildren();
    rates.SetValue(2.0f);
    EXPECT_EQ(ButtonOf(rates, 0)->Value(), 0);
    EXPECT_EQ(ButtonOf(rates, 1)->Value(), 1);
    rates.SetValue(NAN);
    EXPECT_EQ(ButtonOf(rates, 0)->Value(), 1);
    Press(ButtonOf(rates, 0));
    EXPECT_EQ(rates.GetValue(), 0.5f);

    // Texts: the value is the entry's text; one entry turned off gives the empty text.
    UIUniversalControllerT<PString> names(1, kChooserButtonsOneRow);
    names.AddValueString(PString("Roboto"), PString("roboto"));
    PString font;
    names.SetVariable(&font);
    names.MeasureChildren();
    Press(ButtonOf(names, 0));
    EXPECT_EQ(font, "roboto");
    Press(ButtonOf(names, 0));
    EXPECT_TRUE(font.IsEmpty());
}

TEST(UIUniversalControllerTTest, ReportThatRemovesTheController)
{
    LoadFonts();
    auto* controller = new UIUniversalControllerT<int>(1, kChooserButtonsOneRow);
    controller->AddValue("A", 1)->AddValue("B", 2);
    controller->MeasureChildren();
    int32 value = 0;
    controller->SetVariable(&value);
    controller->SetCallback([](UIUniversalControllerT<int>* changed, ui_action) { delete changed; });
    controller->ChangeValue(2); // written, reported; nothing touches it afterwards
    EXPECT_EQ(value, 2);
}

TEST(UIUniversalControllerTTest, ValuesWithoutBitsIgnoreTheMaskMode)
{
    LoadFonts();
    UIUniversalControllerT<float> controller(3, kChooserButtonsOneRow | kChooserMenu);
    controller.AddValue("One", 1)->AddValue("Two", 2);
    float value = 3;
    controller.SetVariable(&value);
    int32 reports = 0;
    controller.SetCallback([&](UIUniversalControllerT<float>*, ui_action) { reports++; });
    controller.MeasureChildren();
    Press(ButtonOf(controller, 0));
    ChooseItem(controller.MenuField(), 1);
    EXPECT_EQ(value, 3.0f);
    EXPECT_EQ(reports, 0);
}

TEST(UIUniversalControllerTTest, CheckBoxOfTwoValues)
{
    LoadFonts();
    UIUniversalControllerT<short> controller(1, kChooserCheckBox);
    controller.AddValue("No", 0)->AddValue("Yes", 1);
    short option = 0;
    controller.SetVariable(&option);
    controller.MeasureChildren();
    ASSERT_EQ(controller.ShownControl(), UIUniversalControllerBase::kShownCheckBox);
    const struct {
        short value;
        int32 box;
    } shown[] = {{0, 0}, {1, 1}, {7, 1}, {-1, 1}};
    for (const auto& c : shown) {
        controller.SetValue(c.value);
        EXPECT_EQ(controller.CheckBox()->Value(), c.box) << c.value;
    }
    controller.SetValue(0);
    Press(controller.CheckBox());
    EXPECT_EQ(option, 1);
    Press(controller.CheckBox());
    EXPECT_EQ(option, 0);

    // A text check box writes its values but is left as it is by a refresh.
    UIUniversalControllerT<PString> text(1, kChooserLabelInCheckBox);
    text.SetLabel("Bold")->AddValueString(PString("off"), PString("regular"));
    text.AddValueString(PString("on"), PString("bold"));
    text.MeasureChildren();
    EXPECT_EQ(text.LabelElement(), nullptr); // the label is the box's text
    EXPECT_EQ(text.CheckBox()->Label(), "Bold");
    Press(text.CheckBox());
    EXPECT_EQ(text.GetValue(), "bold");
    text.SetValue(PString("regular"));
    EXPECT_EQ(text.CheckBox()->Value(), 1);
}

TEST(UIUniversalControllerTTest, NarrowWidthMovesTheLabelAboveFirst)
{
    LoadFonts();
    UIUniversalControllerT<int> controller(1, kChooserMenu | kChooserButtonsOneRow);
    controller.SetLabel("Direction:")->SetLabelWidth(80);
    controller.AddValue("Up", 0)->AddValue("Down", 1)->AddValue("Both", 2);
    controller.MeasureChildren();
    ASSERT_NE(controller.LabelElement(), nullptr);
    const float label = controller.LabelElement()->PreferredWidth();
    const float buttons = controller.Group()->PreferredWidth();
    EXPECT_EQ(controller.ShownControl(), UIUniversalControllerBase::kShownGroup);
    EXPECT_FALSE(Place(controller, label + buttons + 20)); // stays

    EXPECT_TRUE(Place(controller, label + buttons - 1)); // the menu field fits
    EXPECT_EQ(controller.ShownControl(), UIUniversalControllerBase::kShownMenu);
    EXPECT_TRUE(controller.Group()->IsHidden());

    EXPECT_TRUE(Place(controller, label + 5)); // less than 10 px beside it
    EXPECT_EQ(controller.LayoutMode(), kLayoutColumn);
    EXPECT_FALSE(controller.LabelElement()->IsHidden());
    EXPECT_EQ(controller.ShownControl(), UIUniversalControllerBase::kShownMenu); // not yet
    EXPECT_EQ(controller.LabelElement()->MinWidth(), 10);

    EXPECT_TRUE(Place(controller, label + 300));
    EXPECT_EQ(controller.LayoutMode(), kLayoutRow);
    EXPECT_TRUE(Place(controller, label + 300)); // now the buttons come back
    EXPECT_EQ(controller.ShownControl(), UIUniversalControllerBase::kShownGroup);
    EXPECT_TRUE(controller.MenuField()->IsHidden());
}

TEST(UIUniversalControllerTTest, EnabledStateFollowsRebuildsAndSwitches)
{
    LoadFonts();
    UIUniversalControllerT<int> controller(1, kChooserMenu | kChooserButtonsOneRow);
    controller.AddValue("Quarter", 256)->AddValue("Eighth", 128);
    controller.SetEnabled(false); // before the build: remembered
    controller.MeasureChildren();
    EXPECT_FALSE(ButtonOf(controller, 0)->IsEnabled());
    EXPECT_FALSE(controller.MenuField()->IsEnabled());

    controller.SetEnabled(true);
    EXPECT_TRUE(ButtonOf(controller, 0)->IsEnabled());
    controller.SetupElementsForWidth(300); // a later rebuild keeps it enabled
    controller.MeasureChildren();
    EXPECT_TRUE(ButtonOf(controller, 0)->IsEnabled());
    EXPECT_TRUE(controller.MenuField()->IsEnabled());

    controller.SetEnabled(false);
    EXPECT_TRUE(controller.MenuField()->IsEnabled()); // hidden: untouched for now
    const float buttons = controller.Group()->PreferredWidth();
    EXPECT_TRUE(Place(controller, buttons - 1));
    ASSERT_EQ(controller.ShownControl(), UIUniversalControllerBase::kShownMenu);
    EXPECT_FALSE(controller.MenuField()->IsEnabled()); // shown disabled
}

TEST(UIUniversalControllerTTest, DataItemsTakeTheValue)
{
    LoadFonts();
    DataItem primary(int32(0));
    DataItem additional(int32(0));
    int32 published = 0;
    primary.Subscribe([&](DataItem*) { published++; });
    {
        UIUniversalControllerT<signed char> controller(1, kChooserButtonsOneRow);
        controller.AddValue("Low", -100)->AddValue("High", 100);
        controller.MeasureChildren();
        controller.SetPrimaryItem(&primary);
        EXPECT_EQ(primary.CountSubscribers(), 2);
        controller.SetValue(-100); // published; the publication refreshes the buttons
        EXPECT_EQ(published, 1);
        EXPECT_EQ(primary.Value<int32>(), -100);
        EXPECT_EQ(ButtonOf(controller, 0)->Value(), 1);
        controller.SetValue(-100); // the value it holds already: nothing
        EXPECT_EQ(published, 1);

        controller.SetAdditionalItem(&additional);
        Press(ButtonOf(controller, 1));
        EXPECT_EQ(additional.Value<int32>(), 100);
        EXPECT_EQ(primary.Value<int32>(), 100);
        EXPECT_EQ(published, 2);
        additional.WriteValue<int32>(-100); // a refresh reads the additional item
        controller.UpdateButtons();
        EXPECT_EQ(ButtonOf(controller, 0)->Value(), 1);

        int8 variable = 5;
        controller.SetPrimaryItem(nullptr);
        controller.SetAdditionalItem(nullptr);
        controller.SetVariable(&variable);
        controller.SetVariable(nullptr); // the own copy stays
        EXPECT_EQ(controller.GetValue(), 5);
        controller.SetPrimaryItem(&primary);
    }
    EXPECT_EQ(primary.CountSubscribers(), 1); // the controller's went with it
}

} // namespace
