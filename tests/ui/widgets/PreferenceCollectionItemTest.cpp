// Preference items: the argument list, the collections, and the controls they build.
#include <gtest/gtest.h>

#include <memory>

#include "WidgetTestSupport.h"
#include "ui/widgets/PreferenceCollectionItem.h"
#include "ui/widgets/UIButtonGroup.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIUniversalController.h"

namespace {

// Constructs preference items from variable argument lists and checks what they store, where they
// are filed and which control GenerateUI makes of them. An item belongs to the collection it is
// given, or to the shared one when that is null, and is looked up by section and position. Setting
// its type then selects the control: a check box bound to an integer, a text field bound to a
// string, or nothing. The caller owns the element returned.
TEST(PreferenceCollectionItemTest, ArgumentsChoicesAndTooltip)
{
    // Declared ahead of its items so that it outlives them; an item leaves its collection when
    // destroyed.
    PreferenceCollection owner;
    int32 value = 0;
    PreferenceCollectionItem plain(&owner, &value, "Editing", "Snap", "No", 0, "Yes", 1,
                                   static_cast<const char*>(nullptr));
    EXPECT_EQ(plain.CountChoices(), 2);
    EXPECT_TRUE(plain.tooltip.IsEmpty());
    // A null first label is a choice with an empty label, not the end of the list. Text starting
    // with ":" does end it and becomes the tooltip without the colon, so "ignored" and 9 are not
    // counted and two choices remain.
    PreferenceCollectionItem helped(&owner, &value, "Editing", "Grid", nullptr, 4, "Eighth", 8,
                                    ":Grid of the piano roll", "ignored", 9);
    EXPECT_EQ(helped.CountChoices(), 2);
    EXPECT_STREQ(helped.ChoiceAt(0)->label.String(), "");
    EXPECT_STREQ(helped.tooltip.String(), "Grid of the piano roll");
    EXPECT_EQ(owner.ItemAt("Editing", 1), &helped);
    EXPECT_EQ(owner.ItemAt("Other", 0), nullptr);

    // The shared collection may already hold items from elsewhere, so the counts are compared with
    // this starting number.
    const int32 shared = PreferenceCollection::Shared()->CountItems();
    {
        PreferenceCollectionItem loose(nullptr, &value, "S", "L", "a", 0,
                                       static_cast<const char*>(nullptr));
        EXPECT_EQ(PreferenceCollection::Shared()->CountItems(), shared + 1);
    }
    EXPECT_EQ(PreferenceCollection::Shared()->CountItems(), shared);
}

TEST(PreferenceCollectionItemTest, OnOffItemIsACheckBoxFollowingTheVariable)
{
    LoadWidgetFonts();
    PreferenceCollection owner;
    int32 value = 5;
    PreferenceCollectionItem item(&owner, &value, "Editing", "Follow", "No", 0,
                                  static_cast<const char*>(nullptr));
    item.type = kPreferenceOnOff;
    int32 reported = -1;
    item.changeCallback = [&](int32 v) { reported = v; };
    std::unique_ptr<UIElement> built(item.GenerateUI(100));
    auto* chooser = dynamic_cast<UIUniversalController*>(built.get());
    ASSERT_NE(chooser, nullptr);
    chooser->MeasureChildren();
    ASSERT_NE(chooser->CheckBox(), nullptr);
    EXPECT_EQ(chooser->CheckBox()->Value(), 1); // on whenever the variable is not 0
    // A change made in the control is written through the pointer to the variable and passed to
    // the callback.
    chooser->ChangeValue(0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(reported, 0);
}

TEST(PreferenceCollectionItemTest, TextItemsAndUnbuiltTypes)
{
    LoadWidgetFonts();
    PreferenceCollection owner;
    PString text;
    text.SetTo("Roboto");
    PreferenceCollectionItem item(&owner, nullptr, "Fonts", "nolabel", "", 0,
                                  static_cast<const char*>(nullptr));
    item.type = kPreferenceText;
    item.textVariable = &text;
    std::unique_ptr<UIElement> bare(item.GenerateUI(80));
    auto* field = dynamic_cast<UITextControl*>(bare.get());
    ASSERT_NE(field, nullptr); // "nolabel": no label row
    EXPECT_STREQ(field->GetText(), "Roboto");
    // Any label other than "nolabel" makes the same item come back wrapped, with the label group
    // as first child.
    item.label.SetTo("Font:");
    std::unique_ptr<UIElement> wrapped(item.GenerateUI(80));
    ASSERT_NE(dynamic_cast<UILabelGroup*>(wrapped->ChildAt(0)), nullptr);
    // These types yield null instead of an element, so a caller has to check the result before
    // adding it.
    for (int32 unbuilt : {int32(kPreferenceInteger), int32(kPreferenceReal), 9}) {
        item.type = unbuilt;
        EXPECT_EQ(item.GenerateUI(80), nullptr);
    }
}

} // namespace
