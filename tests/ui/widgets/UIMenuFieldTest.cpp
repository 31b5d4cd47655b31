// Menu fields: faces from the marks, single and multiple choice, the leading-items summary,
// the sign bytes, the button box and choices handled by the item itself.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "WidgetTestSupport.h"
#include "framework/PMessage.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UINativeMenu.h"
#include "ui/widgets/UIPopUp.h"

namespace {

struct MenuFixture {
    MenuFixture()
    {
        LoadWidgetFonts();
        SetPopUpMenuTracker([this](const UINativeMenu&, PPoint, UIWindowBase*) {
            shown++;
            return answer;
        });
    }
    // The installed tracker points into this fixture, so it has to be withdrawn before the
    // fixture's memory goes.
    ~MenuFixture() { SetPopUpMenuTracker(nullptr); }
    // A bare field over a pop-up of these labels, framed 200 x 24.
    std::unique_ptr<UIMenuField> Field(std::initializer_list<const char*> labels, uint32 flags)
    {
        auto* popUp = new UIPopUp;
        for (const char* label : labels) {
            if (std::string(label) == "-")
                popUp->AddSeparator();
            else
                popUp->AddItem(new UIMenuItem(label, 'item'));
        }
        auto field = std::make_unique<UIMenuField>(popUp, flags);
        field->SetFrame(PRect{0, 0, 200, 24});
        return field;
    }
    // The answer must be in place before the press, because the tracker reads it while MouseDown
    // runs. Items made by Field share one command, so the ID tells them apart.
    void Choose(UIMenuField* field, int32 index)
    {
        answer = field->GetPopUp()->ItemAt(index)->ID();
        field->MouseDown(PPoint{5, 5}, 1, 1, 0);
    }
    int32 answer = 0;
    int32 shown = 0;
};

const char* Face(const UIMenuField& field)
{
    return field.Label().String();
}

TEST(UIMenuFieldTest, SingleChoiceMarksOneAndShowsIt)
{
    MenuFixture f;
    auto field = f.Field({"Major", "Minor", "Dorian"}, 0x3);
    field->UpdateLabel();
    EXPECT_STREQ(Face(*field), "Select");
    // Marked directly, not through a choice, so that choosing item 2 has an earlier mark to clear.
    UIMenuItem::SetMarked(field->GetPopUp()->ItemAt(0), true);
    f.Choose(field.get(), 2);
    EXPECT_FALSE(field->GetPopUp()->ItemAt(0)->IsMarked());
    EXPECT_TRUE(field->GetPopUp()->ItemAt(2)->IsMarked());
    EXPECT_STREQ(Face(*field), "Dorian");
    EXPECT_EQ(field->MenuFlags() & kMenuAlways, kMenuAlways);
}

TEST(UIMenuFieldTest, FacesCutBeforeTheParenthesis)
{
    MenuFixture f;
    auto field = f.Field({"Harmonic minor (5 notes)", "Blues"}, 0x13);
    f.Choose(field.get(), 0);
    // The cut falls right at the parenthesis, so the space before it stays in the face.
    EXPECT_STREQ(Face(*field), "Harmonic minor ");
    field->UpdateLabel();
    EXPECT_STREQ(Face(*field), "Harmonic minor ");
}

TEST(UIMenuFieldTest, LoneSignBytesBecomeUTF8OnlyInUpdateLabel)
{
    MenuFixture f;
    auto field = f.Field({"Brand\xAE", "Other"}, 0x3);
    f.Choose(field.get(), 0);
    EXPECT_STREQ(Face(*field), "Brand\xAE"); // the choice copies the bytes
    field->UpdateLabel();
    EXPECT_STREQ(Face(*field), "Brand\xC2\xAE");
    // The A9 already follows its C2 lead byte and is left alone; only the lone B2 gains one.
    EXPECT_STREQ(UIMenuField::WithUTF8Signs("\xC2\xA9 \xB2").String(), "\xC2\xA9 \xC2\xB2");
}

TEST(UIMenuFieldTest, MultipleChoiceListsTheMarkedItems)
{
    MenuFixture f;
    auto field = f.Field({"C", "E", "G", "B"}, kMenuMultipleChoice | kMenuToggleChoice);
    field->UpdateLabel();
    EXPECT_STREQ(Face(*field), "Select");
    // Item 2 is skipped, so G has no mark and is missing from the face.
    for (int32 index : {0, 1, 3})
        f.Choose(field.get(), index);
    EXPECT_STREQ(Face(*field), "C, E, B");
    f.Choose(field.get(), 1); // toggled off again
    EXPECT_STREQ(Face(*field), "C, B");
}

TEST(UIMenuFieldTest, LeadingItemsSummary)
{
    MenuFixture f;
    // The leading separator ends the summary before any item is counted.
    auto none = f.Field({"-", "x"}, 0x6000);
    none->UpdateLabel();
    EXPECT_STREQ(Face(*none), "<none>");
    // Only a and b precede the separator, hence the count of 2; c is left out.
    auto two = f.Field({"a", "b", "-", "c"}, 0x6000);
    two->UpdateLabel();
    EXPECT_STREQ(Face(*two), "(2) a, b");
    auto plain = f.Field({"a", "b"}, 0x2000);
    plain->UpdateLabel();
    EXPECT_STREQ(Face(*plain), "a, b");
}

TEST(UIMenuFieldTest, OnlyTheBoxOpensTheMenuUnlessAnywhere)
{
    MenuFixture f;
    for (uint32 flags : {0u, uint32(kMenuPressAnywhere)}) {
        SCOPED_TRACE(flags);
        auto* popUp = new UIPopUp;
        popUp->AddItem(new UIMenuItem("Dark V5", 0));
        UIMenuField field("Theme:", "Select", -1, popUp, flags);
        field.ComputePreferredSize();
        field.SetFrame(PRect{0, 0, field.PreferredWidth(), field.PreferredHeight()});
        // The caption press at x = 1 proves something only if the box starts further right.
        ASSERT_GT(field.leftInset, 2);
        f.shown = 0;
        field.MouseDown(PPoint{1, 2}, 1, 1, 0); // on the caption
        EXPECT_EQ(f.shown, flags == 0 ? 0 : 1);
        field.MouseDown(PPoint{field.leftInset + 2, 2}, 1, 1, 0);
        // The count carries over from the caption press: 0 + 1 without the flag, 1 + 1 with it.
        EXPECT_EQ(f.shown, flags == 0 ? 1 : 2);
    }
}

TEST(UIMenuFieldTest, ItemCallbacksAndFieldCallbacks)
{
    MenuFixture f;
    auto* popUp = new UIPopUp;
    int32 itemCalls = 0;
    popUp->AddItem(new UIMenuItem("Own", [&](UIMenuItem*) { itemCalls++; }));
    popUp->AddItem(new UIMenuItem("Plain", 'plai'));
    int32 fieldCalls = 0;
    UIMenuItem* reported = nullptr;
    // Pressing anywhere is allowed because Choose presses at (5, 5), which may lie on the caption.
    UIMenuField field("Mode:", "Select", -1, popUp, 0x3 | kMenuPressAnywhere,
                      [&](UIMenuField*, UIMenuItem* item) {
                          fieldCalls++;
                          reported = item;
                      });
    field.SetFrame(PRect{0, 0, 200, 24});
    f.Choose(&field, 0); // the item handles it: nothing else changes
    EXPECT_EQ(itemCalls, 1);
    EXPECT_EQ(fieldCalls, 0);
    EXPECT_FALSE(popUp->ItemAt(0)->IsMarked());
    EXPECT_STREQ(Face(field), "Select");
    f.Choose(&field, 1);
    EXPECT_EQ(fieldCalls, 1);
    EXPECT_EQ(reported, popUp->ItemAt(1));
    EXPECT_STREQ(Face(field), "Plain");
}

} // namespace
