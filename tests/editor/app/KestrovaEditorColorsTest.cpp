// The "User Interface" page: its theme menu, one tagged row per colour and per listed shape
// property, which item a shape row marks for a value (at the build and after a theme change),
// the messages a shape choice sends, the font rows, and the velocity-shading presets with
// their sliders and sample.
#include <gtest/gtest.h>

#include <string>

#include "editor/app/KestrovaEditorPages.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "phrase/PhraseInstance.h"
#include "tests/editor/app/EditorFixture.h"
#include "tests/editor/app/EditorPages.h"
#include "ui/core/UIColorManager.h"
#include "ui/options/UIColorControl.h"
#include "ui/options/UISliderControl.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIStringItem.h"

using namespace editor_test;

namespace {

// The row of the list whose label (a shape row's caption, a colour row's label) is `label`.
UIListItem* RowLabelled(UIList* list, const char* label)
{
    for (int32 i = 0; i < list->CountItems(); i++) {
        UIListItem* row = list->ItemAt(i);
        // A shape row shows its menu field directly, and its caption is the field's SubLabel;
        // Label is the text of the chosen item, so it can't identify the row.
        if (auto* field = dynamic_cast<UIMenuField*>(row->Shown());
            field != nullptr && field->SubLabel() == label)
            return row;
        // Colour rows and the font size row wrap their control in a label group, so the name is in
        // the group's label text. The first match in list order wins.
        if (auto* group = dynamic_cast<UILabelGroup*>(row->Shown());
            group != nullptr && group->LabelText()->Text() == label)
            return row;
    }
    return nullptr;
}

// The text of the item marked in the row's menu. "(no row)" keeps a missing row apart from "",
// which the tests expect from a row that exists but has no item marked.
std::string MarkedIn(UIList* list, const char* label)
{
    UIListItem* row = RowLabelled(list, label);
    return row != nullptr ? MarkedLabel(dynamic_cast<UIMenuField*>(row->Shown())) : "(no row)";
}

// The labels of the rows between the title item reading `heading` and the next title item, in list
// order. Titles are not in the result, and an unknown heading gives an empty vector.
std::vector<std::string> HeadingsAndRowsAfter(UIList* list, const char* heading)
{
    std::vector<std::string> rows;
    bool inside = false;
    for (int32 i = 0; i < list->CountItems(); i++) {
        UIListItem* row = list->ItemAt(i);
        if (auto* title = dynamic_cast<UIStringItem*>(row)) {
            if (inside)
                break;
            // Until the heading is met, each title sets this again, so rows under earlier titles
            // are skipped.
            inside = title->RichText()->Text() == heading;
            continue;
        }
        if (!inside)
            continue;
        auto* group = dynamic_cast<UILabelGroup*>(row->Shown());
        auto* chooser = dynamic_cast<UIUniversalControllerBase*>(row->Shown());
        // A row of neither kind still adds an entry, so an unexpected row makes a comparison with
        // the expected labels fail instead of going unseen.
        rows.push_back(group != nullptr     ? group->LabelText()->Text().String()
                       : chooser != nullptr ? chooser->Label().String()
                                            : "(row)");
    }
    return rows;
}

// Fixture for tests that read the colour list. Each test calls Open first, with {} to leave the
// entries as they are; until then `list` is null.
class ColorPageTest : public EditorFixture {
protected:
    // The editor built over a theme whose number entries hold `values`.
    void Open(std::initializer_list<std::pair<uint32, uint32>> values)
    {
        ASSERT_NE(OpenEditor(), nullptr);
        UIColorManager* colors = UIColorManager::Get();
        // The entries are written once the editor exists, so the rows follow them through
        // UpdateColorControls below; leaving that call out would test the values the page was
        // opened with.
        for (const auto& value : values)
            colors->SetEntryValue(value.first, value.second);
        editor->UpdateColorControls();
        list = editor->ColorSettingsList();
        ASSERT_NE(list, nullptr);
    }
    UIList* list = nullptr;
};

} // namespace

TEST(ShapeRowsTest, TheMarkedItemFollowsTheValue)
{
    // Exact values mark their own item. Beyond the largest choice the last one is marked (width 40
    // gives "30 Pixels"), below the smallest the first (-4 gives "Auto"), but 13, which lies
    // between choices, marks nothing.
    const struct {
        uint32 id;
        int32 value;
        const char* marked; // "" for none
    } cases[] = {
        {0x84FFFF, 13, ""}, // no such width
        {0x84FFFF, 40, "30 Pixels"},
        {0x84FFFF, 14, "14 Pixels"},
        {0x84FFFF, 0, "Auto"},
        {0x84FFFF, -4, "Auto"},
        {0xB3FFFF, 12, "8-Pixel Radius"}, // clamped to the last choice
        {0xB3FFFF, -1, "None"},
        {0xB3FFFF, 3, "3-Pixel Radius"},
        {0x39FFFF, 16, "16-Pixel Radius"},
        {0x3CFFFF, 9, "4-Pixel Border"},
        {0xB6FFFF, 6, "Glassy Dark"},
        {0xEEFFFF, 6, "Strong Shading"},
        {0x5FFFFF, 0, "1-Pixel Separator"},
        {0x85FFFF, 10, "100 %"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id << " " << std::dec << c.value);
        ShapePropertyRow row;
        ASSERT_TRUE(FindShapePropertyRow(c.id, &row));
        // A negative index means that no item is marked; it must be tested before indexing
        // `choices`, and it is compared as "".
        const int32 index = MarkedShapeChoice(row, c.value);
        EXPECT_EQ(index >= 0 ? std::string(row.choices[size_t(index)].label.String()) : "",
                  c.marked);
    }
    EXPECT_FALSE(FindShapePropertyRow(0x87FFFF, nullptr)); // the slider rounding has no row
    // The same property as 0x39FFFF above, but with the low half cleared: the lookup takes only
    // the full id. The null second argument asks just whether a row exists.
    EXPECT_FALSE(FindShapePropertyRow(0x390000, nullptr));
}

TEST_F(ColorPageTest, EveryColourAndListedShapeHasATaggedRowInTheThemesOrder)
{
    Open({});
    WindowHold hold(*editor);
    UIColorManager* colors = UIColorManager::Get();
    int32 next[2] = {0, 0}; // colours, then shapes, each in the colour manager's order
    for (int32 i = 0; i < colors->CountEntries(); i++) {
        char name[64];
        uint32 id = 0;
        colors->GetEntryAt(i, name, &id);
        SCOPED_TRACE(name);
        UIListItem* row = RowLabelled(list, name);
        // Entry ids carry their kind in the low 16 bits: zero for a colour, anything else for a
        // number entry.
        const bool colour = (id & 0xFFFF) == 0;
        if (!colour && !FindShapePropertyRow(id, nullptr)) {
            EXPECT_EQ(row, nullptr) << "no row for an unlisted number entry";
            continue;
        }
        ASSERT_NE(row, nullptr);
        // Colour rows all share tag 1, while a shape row's tag is its id with the low half
        // cleared: 0xB3FFFF gives 0xB30000.
        EXPECT_EQ(row->tag, colour ? 1 : int32(id & 0xFFFF0000));
        // `next` holds the list index of the last row met of each kind, so a strictly greater
        // index proves the order and rules out one row serving two entries. Starting from 0 also
        // means that no such row may stand at index 0.
        EXPECT_GT(list->IndexOf(row), next[colour ? 0 : 1]);
        next[colour ? 0 : 1] = list->IndexOf(row);
        if (!colour) {
            EXPECT_GT(list->IndexOf(row), next[0]); // after every colour
        }
        if (colour) {
            auto* control =
                dynamic_cast<UIColorControl*>(static_cast<UILabelGroup*>(row->Shown())->Control());
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(control->Token(), id);
            // A colour linked to another entry is edited without transparency.
            if (colors->GetEntryLink(id) != 0) {
                EXPECT_FALSE(control->HasAlpha());
            }
        }
        if (id == 0x840000 || id == 0x84FFFF) {
            // the scroll bar width is found by its own search text
            EXPECT_EQ(row->text, "scrollbar width");
        }
    }
    // The pop-up help background is edited with its transparency, opaque as it is.
    UIListItem* help = RowLabelled(list, "Pop-up help background ");
    ASSERT_NE(help, nullptr);
    // The top byte is alpha. Checking that it is 0xFF first shows that the control offers
    // transparency by the entry's nature, not because the present colour happens to be
    // translucent.
    ASSERT_EQ(colors->GetColor(0xFD0000) >> 24, 0xFFu);
    EXPECT_TRUE(static_cast<UIColorControl*>(static_cast<UILabelGroup*>(help->Shown())->Control())
                    ->HasAlpha());
}

TEST_F(ColorPageTest, ShapeRowsMarkTheThemesValueAtTheBuildAndAfterAChange)
{
    Open({{0x84FFFF, 13}, {0xB3FFFF, 12}});
    UIColorManager* colors = UIColorManager::Get();
    {
        WindowHold hold(*editor);
        EXPECT_EQ(MarkedIn(list, "Scrollbar width"), "");
        EXPECT_EQ(MarkedIn(list, "Button corner rounding"), "8-Pixel Radius");
        EXPECT_EQ(RowLabelled(list, "Button corner rounding")->Shown()->PopUpHelp(),
                  "Specify button corner rounding");
    }
    colors->SetEntryValue(0x84FFFF, 40);
    // Entries are stored unsigned, so -1 goes in as 0xFFFFFFFF and has to be read back as signed
    // to mark "None" rather than the largest radius.
    colors->SetEntryValue(0xB3FFFF, uint32(-1));
    editor->UpdateColorControls();
    WindowHold hold(*editor);
    EXPECT_EQ(MarkedIn(list, "Scrollbar width"), "30 Pixels");
    EXPECT_EQ(MarkedIn(list, "Button corner rounding"), "None");
    // The field's own label must change with the mark, or the closed menu would go on showing the
    // old width.
    EXPECT_EQ(static_cast<UIMenuField*>(RowLabelled(list, "Scrollbar width")->Shown())->Label(),
              "30 Pixels");
}

TEST_F(ColorPageTest, AShapeChoiceNamesItsEntryAndTheWindowByNumber)
{
    Open({});
    // Filled with a copy of the item's message, so that it can be delivered after the hold on the
    // window has ended.
    PMessage chosen;
    {
        WindowHold hold(*editor);
        auto* field = static_cast<UIMenuField*>(RowLabelled(list, "Button shading")->Shown());
        UIMenuItem* glassy = ItemLabelled(field, "Glassy Light");
        ASSERT_NE(glassy, nullptr);
        ASSERT_NE(glassy->Message(), nullptr);
        chosen = *glassy->Message();
    }
    EXPECT_EQ(chosen.What(), uint32('!!CM'));
    EXPECT_EQ(chosen.GetInt32("token"), 0xB6FFFF);
    EXPECT_EQ(chosen.GetInt32("value"), 4);
    EXPECT_EQ(uint32(chosen.GetInt32("window")), editor->WindowID());
    EXPECT_EQ(chosen.FindPointer("window"), nullptr); // an id, never an address
    // Three fields are token, value and window, so nothing else travels with the message.
    EXPECT_EQ(chosen.CountFields(), 3);
    EXPECT_TRUE(Deliver(*editor, chosen));
    // Reading with the low half cleared reaches the number entry 0xB6FFFF that the message named,
    // now 4 for "Glassy Light".
    EXPECT_EQ(UIColorManager::Get()->GetColor(0xB60000), 4u);
}

TEST_F(ColorPageTest, TheThemeMenuSendsItsCodesWithoutChangingThePage)
{
    Open({});
    WindowHold hold(*editor);
    UIMenuField* theme = FindMenuField(Page(editor->SettingsTabs(), 1), "Theme:");
    ASSERT_NE(theme, nullptr);
    // The label stays a prompt: the menu does not show which theme is in use.
    EXPECT_EQ(theme->Label(), "Select... ");
    const UIMenuItem* dark = ItemLabelled(theme, "Dark");
    ASSERT_NE(dark->Message(), nullptr);
    EXPECT_EQ(dark->Message()->What(), uint32('Them'));
    // The message carries the theme's own name, which differs from the item's label "Dark".
    EXPECT_STREQ(dark->Message()->FindString("theme"), "Dark V5");
    EXPECT_TRUE(theme->GetPopUp()->ItemAt(1)->IsSeparator());
    EXPECT_EQ(ItemLabelled(theme, "Import...")->Message()->What(), uint32('ThmI'));
    EXPECT_EQ(ItemLabelled(theme, "Export...")->Message()->What(), uint32('ThmE'));
}

TEST_F(EditorFixture, TheFontRowsNeedTheAdjustmentsAllowed)
{
    const struct {
        int32 allowed;
        std::vector<std::string> rows;
    } cases[] = {
        {0, {"UI Font Size"}},
        {1,
         {"UI Font:", "Chord Font:", "Chord Note Style:", "Chord Name Style:",
          "Chord Inversion Style:", "UI Font Size"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.allowed);
        // Both passes add the same keys, so the first pass's values must go before the second adds
        // its own, and before the editor that reads them opens.
        Settings()->MakeEmpty();
        Settings()->AddInt32("allow_font_and_style_adjustments", c.allowed);
        // The size is 12 pt plus this delta: 2 checks "14 pt" here, and choosing "16 pt" in the
        // next test stores 4.
        Settings()->AddInt32("font_size_delta", 2);
        Settings()->AddInt32("auto_set_font_size", 0);
        ASSERT_NE(OpenEditor(), nullptr);
        {
            WindowHold hold(*editor);
            UIList* list = editor->ColorSettingsList();
            EXPECT_EQ(HeadingsAndRowsAfter(list, "Font"), c.rows);
            // One check box per size, the one of the current size checked.
            UIElement* sizes =
                static_cast<UILabelGroup*>(RowLabelled(list, "UI Font Size")->Shown())->Control();
            ASSERT_EQ(sizes->CountChildren(), 13);
            for (int32 i = 0; i < 13; i++) {
                auto* box = static_cast<UIButton*>(sizes->ChildAt(i));
                EXPECT_EQ(box->Value(), box->Label() == "14 pt" ? 1 : 0) << box->Label().String();
            }
        }
        // Each pass needs an editor built from its own settings. The inner block has already ended
        // the hold, which refers to this editor.
        editor.reset();
    }
}

TEST_F(EditorFixture, ChoosingAFontSizeChecksItsBoxAloneAndAsksForARestart)
{
    Settings()->AddInt32("font_size_delta", 2);
    Settings()->AddInt32("auto_set_font_size", 0);
    ASSERT_NE(OpenEditor(), nullptr);
    WindowHold hold(*editor);
    UIList* list = editor->ColorSettingsList();
    UIElement* sizes =
        static_cast<UILabelGroup*>(RowLabelled(list, "UI Font Size")->Shown())->Control();
    // No notice is up before the click, so the one found below comes from choosing the size.
    EXPECT_EQ(editor->Pages().noticeLayer, 0u);
    Click(FindButton(sizes, "16 pt"));
    EXPECT_EQ(editor->font_size_delta, 4);
    // Going through every box also proves that "14 pt", checked at the start, was cleared.
    for (int32 i = 0; i < sizes->CountChildren(); i++) {
        auto* box = static_cast<UIButton*>(sizes->ChildAt(i));
        EXPECT_EQ(box->Value(), box->Label() == "16 pt" ? 1 : 0) << box->Label().String();
    }
    ASSERT_NE(editor->Pages().noticeTitle, nullptr);
    EXPECT_EQ(editor->Pages().noticeTitle->Text(),
              "Please restart Kestrova for the changes to take effect");
}

TEST_F(ColorPageTest, APresetMovesTheSixSlidersAndTheSampleShowsSixteenVelocities)
{
    Open({});
    ASSERT_TRUE(editor->ApplyVelocityShadingPreset('0001'));
    WindowHold hold(*editor);
    const float expected[6] = {50, 240, 128, 240, 250, 80};
    for (int32 i = 0; i < 6; i++) {
        ASSERT_NE(editor->Pages().shadingSliders[i], nullptr);
        EXPECT_EQ(editor->Pages().shadingSliders[i]->GetValue(), expected[i]) << i;
    }
    // The last slider's 80 is also the stored brightness128, so the preset reached the shading
    // itself and not just the sliders.
    EXPECT_EQ(GetVelocityShading().brightness128, 80);

    // Moving a slider stores its value at once.
    UISliderControl* slider = editor->Pages().shadingSliders[4];
    slider->SetValue(17);
    // The test calls the handler itself after setting the value. Slider 4 belongs to brightness64,
    // which the preset had put at 250, so 17 can only come from this call.
    slider->onChange(slider, 0);
    EXPECT_EQ(GetVelocityShading().brightness64, 17);

    PhraseEditorElement2* sample = editor->Pages().shadingSample;
    ASSERT_NE(sample, nullptr);
    EXPECT_STREQ(sample->Name(), "phrase_preview");
    EXPECT_EQ(sample->Mode(), kEditingModeSample);
    EXPECT_EQ(sample->NoteColorMode(), 139);
    EXPECT_EQ(sample->StartTick(), 0);
    // Sixteen notes of 64 ticks fill these 1024 ticks without gap or overlap.
    EXPECT_EQ(sample->EndTick(), 1024);
    ASSERT_EQ(sample->PhraseInstances().Count(), 1);
    const PhraseNoteList& notes = sample->PhraseInstances().ItemAt(0)->renderedNotes;
    ASSERT_EQ(notes.events.Count(), 16);
    for (int32 i = 0; i < 16; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(notes.events[i].position, 64 * i);
        EXPECT_EQ(notes.events[i].length, 64);
        EXPECT_EQ(notes.events[i].pitch, 60);
        // Velocity grows with the start tick, multiplied before the integer division: note 15
        // gives 960 * 127 / 1024 = 119. Dividing first would make every velocity 0.
        EXPECT_EQ(notes.events[i].velocity, 64 * i * 127 / 1024); // 0, 7, 15, ... 119
    }
}
