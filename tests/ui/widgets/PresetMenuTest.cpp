// The preset menu: heading, empty store, plain rows and the scrolling list, byte order,
// loading, removing and saving through the rows' own controls.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "WidgetTestSupport.h"
#include "database/GenericPresetDB.h"
#include "ui/core/PRichText.h"
#include "ui/widgets/PresetMenu.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIScrollGroup.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UITextControl.h"
#include "ui/widgets/UIURLString.h"

namespace {

// Runs the preset menu against a real temporary directory. A test writes the preset files it
// needs, opens a store on the folder, lets MenuTest build the column and then works the controls
// inside it, checking the column, the store and the disk. The column runs from heading through
// rows, notice or scroller to a separator and the save row, and the helpers find controls by those
// positions. MenuTest records what the load and save callbacks receive.
struct PresetFolder {
    PresetFolder()
    {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a literal pointer.
        char pattern[] = "/tmp/kestrova-presetmenu-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~PresetFolder()
    {
        // The error_code overload reports a failed removal without throwing, which would end the
        // program from a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    void Write(const std::string& name)
    {
        FILE* file = std::fopen((path + "/" + name).c_str(), "wb");
        if (file != nullptr) {
            std::fputs("bytes", file);
            std::fclose(file);
        }
    }
    std::string path;
};

// The callbacks capture this object, so it must stay in place while a menu built by it can still
// be used. Tests declare it after the store, so the menu is also destroyed before the store it
// refers to.
struct MenuTest {
    MenuTest() { LoadWidgetFonts(); }
    UIElement* Build(GenericPresetDB& store, const char* group = "", const char* title = "")
    {
        // Building again deletes the previous menu, so pointers into an earlier column must not be
        // used after a second Build.
        menu.reset(BuildPresetMenu(
            &store, PString(group), title,
            [this](const PString& g, const PString& name) {
                // Group and name are joined by a bar; an ungrouped preset therefore logs as
                // "|one".
                loads.push_back(std::string(g.String()) + "|" + name.String());
                return true;
            },
            [this](const PString&, PBuffer& data) {
                // Four bytes and one byte: the save test expects a stored size of 5.
                data.AddInt32(7).AddUInt8(1);
                saves++;
            }));
        return menu.get();
    }
    std::unique_ptr<UIElement> menu;
    std::vector<std::string> loads;
    int32 saves = 0;
};

// The text of a UIString child.
std::string TextOf(UIElement* element)
{
    // A wrong or null element gives a marker text, so the comparison fails with a readable message
    // instead of a crash.
    auto* text = dynamic_cast<UIString*>(element);
    return text != nullptr ? text->Text().String() : "<not a string>";
}

// The names shown by preset rows held directly in the column.
std::vector<std::string> RowNames(UIElement* column)
{
    std::vector<std::string> names;
    // Starts at 1 to pass over the heading.
    for (int32 i = 1; i < column->CountChildren(); i++) {
        UIElement* row = column->ChildAt(i);
        // The save row has two children as well, but its second is a text control, so the cast
        // leaves it out. Rows inside a scroller are not reached.
        if (row->CountChildren() == 2)
            if (auto* name = dynamic_cast<UIURLString*>(row->ChildAt(1)))
                names.push_back(name->Caption()->Text().String());
    }
    return names;
}

void Press(UIButton* button)
{
    // Gives the button a known size whatever its layout state, so that the point (5, 5) lies
    // inside it for both press and release.
    button->SetFrame(PRect{0, 0, 40, 20});
    button->MouseDown(PPoint{5, 5}, 1, 1, 0);
    // Last use of the button: pressing a remove button takes its own row out of the column.
    button->MouseUp(PPoint{5, 5});
}

TEST(PresetMenuTest, HeadingFollowsTitleAndGroup)
{
    PresetFolder folder;
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    MenuTest test;
    // A title is shown as it stands; without one the group's name is put before "Presets", and
    // with neither the word stands alone.
    EXPECT_EQ(TextOf(test.Build(store, "", "Saved phrases")->ChildAt(0)), "Saved phrases");
    EXPECT_EQ(TextOf(test.Build(store, "Jazz")->ChildAt(0)), "Jazz Presets");
    EXPECT_EQ(TextOf(test.Build(store)->ChildAt(0)), "Presets");
}

TEST(PresetMenuTest, EmptyStoreShowsHeadingNoticeSeparatorAndSaveRow)
{
    PresetFolder folder;
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    MenuTest test;
    UIElement* column = test.Build(store);
    // Heading, notice, separator and save row.
    ASSERT_EQ(column->CountChildren(), 4);
    EXPECT_EQ(TextOf(column->ChildAt(1)), "(No presets found)");
    UIElement* saveRow = column->ChildAt(3);
    ASSERT_EQ(saveRow->CountChildren(), 2);
    EXPECT_STREQ(dynamic_cast<UIButton*>(saveRow->ChildAt(0))->Label().String(), "Save as");
    EXPECT_STREQ(dynamic_cast<UITextControl*>(saveRow->ChildAt(1))->GetText(), "New Preset");
}

TEST(PresetMenuTest, RowsInByteOrderAndAScrollerPastTen)
{
    struct Case {
        int32 files;
        bool scroller;
    };
    // Ten and eleven files lie on either side of the limit at which the rows move into a scroller.
    for (const Case c : {Case{10, false}, Case{11, true}}) {
        PresetFolder folder;
        for (int32 i = 0; i < c.files; i++)
            folder.Write(std::string(1, char('a' + i)) + ".qvTIME");
        GenericPresetDB store(folder.path.c_str(), "qvTIME");
        MenuTest test;
        UIElement* column = test.Build(store);
        if (!c.scroller) {
            // One heading, ten rows, then separator and save row: 13 children.
            EXPECT_EQ(column->CountChildren(), 1 + c.files + 2);
            continue;
        }
        // The scroller takes the place of the eleven rows: heading, scroller, separator, save row.
        ASSERT_EQ(column->CountChildren(), 4);
        auto* scroller = dynamic_cast<UIScrollGroup*>(column->ChildAt(1));
        ASSERT_NE(scroller, nullptr);
        EXPECT_STREQ(scroller->Name(), "scroller");
    }

    PresetFolder folder;
    // Written in a different order from the one expected; by byte value "A" (65) precedes "a" (97)
    // and "b" (98).
    for (const char* name : {"b", "A", "a"})
        folder.Write(std::string(name) + ".qvTIME");
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    MenuTest test;
    EXPECT_EQ(RowNames(test.Build(store)), (std::vector<std::string>{"A", "a", "b"}));
}

TEST(PresetMenuTest, NameLoadsAndRemoveDeletesFileAndRow)
{
    PresetFolder folder;
    folder.Write("one.qvTIME");
    folder.Write("two.qvTIME");
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    MenuTest test;
    UIElement* column = test.Build(store);
    ASSERT_EQ(RowNames(column), (std::vector<std::string>{"one", "two"}));

    UIElement* first = column->ChildAt(1);
    // The name acts on the press itself; no release is sent.
    dynamic_cast<UIURLString*>(first->ChildAt(1))->MouseDown(PPoint{1, 1}, 1, 1, 0);
    EXPECT_EQ(test.loads, (std::vector<std::string>{"|one"}));

    Press(dynamic_cast<UIButton*>(first->ChildAt(0)));
    // The same column is read again without a rebuild, so removal has to update the open menu as
    // well as the store and the disk.
    EXPECT_EQ(RowNames(column), (std::vector<std::string>{"two"}));
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/one.qvTIME"));
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/two.qvTIME"));
    EXPECT_EQ(store.FindPreset(PString(""), PString("one")), nullptr);
}

TEST(PresetMenuTest, RemovingFromTheScrollingList)
{
    PresetFolder folder;
    for (int32 i = 0; i < 11; i++)
        folder.Write(std::string(1, char('a' + i)) + ".qvTIME");
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    MenuTest test;
    UIElement* column = test.Build(store);
    auto* scroller = dynamic_cast<UIScrollGroup*>(column->ChildAt(1));
    ASSERT_NE(scroller, nullptr);
    UIList* list = nullptr;
    // The list's position among the scroller's children is not assumed; the search stops at the
    // first one found.
    for (int32 i = 0; i < scroller->CountChildren() && list == nullptr; i++)
        list = dynamic_cast<UIList*>(scroller->ChildAt(i));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->CountItems(), 11);
    // In the scrolling form the row hangs on the list item, with the remove button still its first
    // child.
    UIElement* row = list->ItemAt(0)->element;
    Press(dynamic_cast<UIButton*>(row->ChildAt(0)));
    EXPECT_EQ(list->CountItems(), 10);
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/a.qvTIME"));
}

TEST(PresetMenuTest, SaveAsStoresUnderTheFieldsName)
{
    PresetFolder folder;
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    MenuTest test;
    UIElement* column = test.Build(store);
    UIElement* saveRow = column->ChildAt(column->CountChildren() - 1);
    // Set before the press, because the name is read from the field when the button is used.
    dynamic_cast<UITextControl*>(saveRow->ChildAt(1))->SetText("Groove");
    Press(dynamic_cast<UIButton*>(saveRow->ChildAt(0)));
    EXPECT_EQ(test.saves, 1);
    GenericPreset* saved = store.FindPreset(PString(""), PString("Groove"));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->data.Size(), 5);
    EXPECT_TRUE(std::filesystem::exists(folder.path + "/Groove.qvTIME"));
}

TEST(PresetMenuTest, SavingClosesTheMenusLayerAndLoadingTheModalOne)
{
    for (const bool save : {true, false}) {
        PresetFolder folder;
        folder.Write("kept.qvTIME");
        GenericPresetDB store(folder.path.c_str(), "qvTIME");
        MenuTest test;
        WidgetWindowFixture fixture;
        UIElement* column = test.Build(store);
        PPoint at{10, 10};
        // The window takes over the menu, so MenuTest has to give up its pointer or the column
        // would be deleted twice. The raw column pointer stays usable until the press closes the
        // layer.
        fixture.window->AddLayer(test.menu.release(), at, 1, 0x1584);
        ASSERT_EQ(fixture.window->CountLayers(), 1);
        if (save) {
            UIElement* saveRow = column->ChildAt(column->CountChildren() - 1);
            Press(dynamic_cast<UIButton*>(saveRow->ChildAt(0)));
            // The field was left untouched, so its default text becomes the preset's name.
            EXPECT_NE(store.FindPreset(PString(""), PString("New Preset")), nullptr);
        } else {
            UIElement* row = column->ChildAt(1);
            dynamic_cast<UIURLString*>(row->ChildAt(1))->MouseDown(PPoint{1, 1}, 1, 1, 0);
            EXPECT_EQ(test.loads, (std::vector<std::string>{"|kept"}));
        }
        EXPECT_EQ(fixture.window->CountLayers(), 0) << (save ? "save" : "load");
    }
}

TEST(PresetMenuTest, MissingCallbacksBuildNothing)
{
    PresetFolder folder;
    GenericPresetDB store(folder.path.c_str(), "qvTIME");
    EXPECT_EQ(BuildPresetMenu(&store, PString(""), "", nullptr, nullptr), nullptr);
    // Both callbacks are given this time, so the null store alone has to account for the null
    // result.
    EXPECT_EQ(BuildPresetMenu(
                  nullptr, PString(""), "", [](const PString&, const PString&) { return true; },
                  [](const PString&, PBuffer&) {}),
              nullptr);
}

} // namespace
