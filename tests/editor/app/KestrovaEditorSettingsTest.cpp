// The "Miscellaneous" page and the editor's notices: the page's sections and the preference
// rows of each, the controls that start at their preferences and store through the window's
// handler, and the size, place and timing of a notice.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "editor/app/KestrovaEditorPages.h"
#include "editor/phrase/PhraseEditorPreferences.h"
#include "tests/editor/app/EditorFixture.h"
#include "tests/editor/app/EditorPages.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIStringItem.h"
#include "ui/widgets/UIUniversalController.h"

using namespace editor_test;

namespace {

UIList* ListOf(UIElement* page)
{
    return static_cast<UIList*>(
        FindElement(page, [](UIElement* element) { return dynamic_cast<UIList*>(element); }));
}

// The rows of a page's list as text: headings as "# text", other rows by what they show.
std::vector<std::string> RowTexts(UIList* list)
{
    std::vector<std::string> rows;
    for (int32 i = 0; i < list->CountItems(); i++) {
        UIListItem* row = list->ItemAt(i);
        if (auto* heading = dynamic_cast<UIStringItem*>(row)) {
            rows.push_back("# " + std::string(heading->RichText()->Text().String()));
        } else if (auto* button = dynamic_cast<UIButton*>(row->Shown())) {
            rows.push_back(dynamic_cast<UIMenuField*>(button) != nullptr
                               ? button->SubLabel().String()
                               : button->Label().String());
        } else if (auto* chooser = dynamic_cast<UIUniversalControllerBase*>(row->Shown())) {
            rows.push_back(chooser->Label().String());
        } else {
            rows.push_back("(row)");
        }
    }
    return rows;
}

UIButton* CheckBox(UIElement* page, const char* label)
{
    return FindButton(page, label);
}

} // namespace

TEST_F(EditorFixture, TheMiscellaneousPageListsItsSectionsWithTheirPreferenceItems)
{
    ASSERT_NE(OpenEditor(), nullptr);
    WindowHold hold(*editor);
    UIList* list = ListOf(Page(editor->SettingsTabs(), 0));
    ASSERT_NE(list, nullptr);
    const std::vector<std::string> expected = {
        "# Editing",
        "(row)", // the maximum note height, a labelled number field
        "Note shape:",
        "Overlapped notes:",
        "Invert piano roll scrolling direction",
        "# Kestrova VST3/AU",
        "Use host tempo",
        "Use host signature",
        "Start playback from the current position\ninstead of the host position:",
        "Plug-in window is always on top:",
        "# Help",
        "Show popup help",
        "Popup help delay:",
    };
    EXPECT_EQ(RowTexts(list), expected);
    // A section nobody registered items for has none.
    EXPECT_EQ(editor->PreferenceItems().ItemAt("Nothing Here", 0), nullptr);
}

TEST_F(EditorFixture, TheMiscellaneousControlsStartAtTheirPreferencesAndStoreThem)
{
    const struct {
        int32 helpDelay;
        const char* face;
    } delays[] = {{0, "Short"}, {1, "Medium"}, {2, "Long"}, {5, "Select"}};
    for (const auto& d : delays) {
        SCOPED_TRACE(d.helpDelay);
        Settings()->MakeEmpty();
        Settings()->AddInt32("helpdly", d.helpDelay);
        Settings()->AddInt32("use_host_tempo", 0);
        ASSERT_NE(OpenEditor(), nullptr);
        {
            WindowHold hold(*editor);
            UIElement* page = Page(editor->SettingsTabs(), 0);
            EXPECT_EQ(FindMenuField(page, "Popup help delay:")->Label(), d.face);
            EXPECT_EQ(CheckBox(page, "Use host tempo")->Value(), 0);
            EXPECT_EQ(CheckBox(page, "Use host signature")->Value(), 1);
            EXPECT_EQ(CheckBox(page, "Show popup help")->Value(), 1);
        }
        editor.reset();
    }

    // Pressing a check box posts its message with its new state; the window's handler stores
    // it.
    ASSERT_NE(OpenEditor(), nullptr);
    {
        WindowHold hold(*editor);
        Click(CheckBox(Page(editor->SettingsTabs(), 0), "Use host signature"));
    }
    EXPECT_TRUE(WaitFor([this] {
        WindowHold hold(*editor);
        return editor->use_host_signature == 0;
    }));

    // The note shape goes on to the piano rolls' source at once.
    WindowHold hold(*editor);
    auto* shape = static_cast<UIUniversalController*>(
        FindElement(Page(editor->SettingsTabs(), 0), [](UIElement* element) {
            auto* chooser = dynamic_cast<UIUniversalController*>(element);
            return chooser != nullptr && chooser->Label() == "Note shape:";
        }));
    ASSERT_NE(shape, nullptr);
    shape->ChangeValue(1);
    EXPECT_EQ(editor->noteshp, 1);
    EXPECT_EQ(GetNoteShape(), 1);
}

TEST(NoticeRulesTest, TitleSizesAndHoldTimes)
{
    const struct {
        float asked;
        float used;
    } sizes[] = {{20, 24}, {16, 24}, {18, 18}, {24, 24}, {0, 0}, {-3, 0}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(s.asked);
        EXPECT_EQ(NoticeTitleSize(s.asked), s.used);
    }
    const std::string fifty(50, 'x');
    const std::string fiftyOne(51, 'x');
    EXPECT_EQ(NoticeHoldMicroseconds(fifty.c_str(), fifty.c_str()), 3000000u);
    EXPECT_EQ(NoticeHoldMicroseconds(fifty.c_str(), fiftyOne.c_str()), 6000000u);
    EXPECT_EQ(NoticeHoldMicroseconds((fifty + fiftyOne).c_str(), nullptr), 6000000u);
    // Characters, not bytes: a hundred two-byte letters are a hundred characters.
    std::string accented;
    for (int32 i = 0; i < 100; i++)
        accented += "\xC3\xA9";
    EXPECT_EQ(NoticeHoldMicroseconds(accented.c_str(), nullptr), 3000000u);
    EXPECT_EQ(NoticeHoldMicroseconds(nullptr, nullptr), 3000000u);
}

TEST_F(EditorFixture, ANoticeIsCentredFadesInAndKeepsTheNewestInView)
{
    ASSERT_NE(OpenEditor(), nullptr);
    UIWindowBase* window = editor->GetWindow();
    WindowHold hold(*editor); // as the window's threads call it
    const uint32 first = editor->ShowRestartNotice();
    ASSERT_NE(first, 0u);
    const uint32 second = editor->ShowNotice(0xFF336699, 8, 10, "Title", 18, 0xFF000000,
                                             "A second line", 0xFFFFFFFF, 0);
    ASSERT_NE(second, 0u);
    // A newer notice leaves the older one where it is; the editor refers to the newer.
    ASSERT_NE(window->FindLayer(first), nullptr);
    layer_info* layer = window->FindLayer(second);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(editor->Pages().noticeLayer, second);
    EXPECT_EQ(layer->flags, 2072u);
    EXPECT_LT(layer->opacity, 0.8f); // it fades in from nothing
    ASSERT_NE(editor->Pages().noticeTitle, nullptr);
    ASSERT_NE(editor->Pages().noticeSecondLine, nullptr);
    EXPECT_EQ(editor->Pages().noticeTitle->Text(), "Title");
    EXPECT_EQ(editor->Pages().noticeSecondLine->Text(), "A second line");
    EXPECT_EQ(editor->Pages().noticeTitle->RichText()->Font()->Size(), 18.0f);
    const PRect bounds = window->Bounds();
    const PRect frame = layer->element->Frame();
    EXPECT_EQ(frame.left, std::floor((bounds.Width() - frame.Width()) / 2));
    EXPECT_EQ(frame.top, std::floor((bounds.Height() - frame.Height()) / 2));

    layer_info* restart = window->FindLayer(first);
    const UIElement* restartPanel = restart->element;
    const auto* title = static_cast<const UIString*>(
        FindElement(const_cast<UIElement*>(restartPanel), [](UIElement* element) {
            return dynamic_cast<UIString*>(element) != nullptr;
        }));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->Text(), "Please restart Kestrova for the changes to take effect");
    EXPECT_EQ(title->RichText()->Font()->Size(), 24.0f); // asked for 20
}
