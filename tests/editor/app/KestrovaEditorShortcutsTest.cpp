// The Shortcuts page and its key prompt, the import of a shortcut file into the page, and the
// window's message handler through which keys arrive.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>

#include "framework/Status.h"
#include "plugin/KestrovaContext.h"
#include "tests/editor/app/EditorFixture.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBackground.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIMenuField.h"
#include "ui/widgets/UIPopUp.h"
#include "ui/widgets/UIString.h"
#include "ui/widgets/UIStringItem.h"

using namespace editor_test;

namespace {

// Action i is shown on list row 3 + i: Undo, action 15, is on row 18, and the 17 actions end the
// list at row 19.
constexpr int32 kFirstShortcutRow = 3; // the heading, the menu row, the group's heading

// Every test gets an open editor with its shortcut list and window already looked up. Rows and
// buttons are not kept here, because an import lists the rows anew; `Button` finds them again on
// each call. `Key` goes straight to the message handler on the test's own thread, so its effects
// can be checked as soon as it returns.
class ShortcutsPageTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the bodies can use
        // `list` without checking it again.
        ASSERT_NE(OpenEditor(), nullptr);
        list = editor->ShortcutList();
        ASSERT_NE(list, nullptr);
        window = editor->GetWindow();
    }
    // The button of the shortcut row of action `index`.
    UIButton* Button(int32 index)
    {
        // In a shortcut row, child 0 is the action's name and child 1 its button. A missing row, a
        // row without an element and a child of another type all give null.
        UIListItem* row = list->ItemAt(kFirstShortcutRow + index);
        return row != nullptr && row->element != nullptr
                   ? dynamic_cast<UIButton*>(row->element->ChildAt(1))
                   : nullptr;
    }
    // A key as the window's looper hands it on.
    bool Key(int32 key, int32 modifiers)
    {
        // The same code goes in as "key" and "char", with an empty "mappedchar". The result is the
        // handler's own: true for a key it took.
        PMessage message(kKeyMessage);
        message.AddInt32("key", key);
        message.AddInt32("char", key);
        message.AddString("mappedchar", "");
        message.AddInt32("modifiers", modifiers);
        return mainwindow_message_handler(editor.get(), &message);
    }

    UIList* list = nullptr;
    UIWindowBase* window = nullptr;
};

} // namespace

TEST_F(ShortcutsPageTest, ThePageListsEveryActionWithItsShortcut)
{
    ASSERT_EQ(list->CountItems(), kFirstShortcutRow + 17);
    auto* heading = dynamic_cast<UIStringItem*>(list->ItemAt(0));
    ASSERT_NE(heading, nullptr);
    // The heading is a row of the list like the others, so it must be marked as one that cannot be
    // selected.
    EXPECT_FALSE(heading->selectable);
    auto* menu = dynamic_cast<UIMenuField*>(list->ItemAt(1)->element);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->PopUpHelp(), "Import or export keyboard shortcuts.");
    const struct {
        const char* label;
        uint32 code;
    } items[] = {{"Import...", 'ShCI'},
                 {"Export...", 'ShCE'},
                 {"Export HTML...", 'ShCH'},
                 {"Open HTML In Browser (1 Column)", 'ShCB'},
                 {"Open HTML In Browser (2 Columns)", 'ShC2'}};
    // This has to be fatal: the loop below indexes five expected items and dereferences each menu
    // item.
    ASSERT_EQ(menu->GetPopUp()->CountItems(), 5);
    for (int32 i = 0; i < 5; i++) {
        UIMenuItem* item = menu->GetPopUp()->ItemAt(i);
        EXPECT_EQ(item->Label(), items[i].label);
        ASSERT_NE(item->Message(), nullptr);
        EXPECT_EQ(item->Message()->What(), items[i].code);
    }
    auto* group = dynamic_cast<UIStringItem*>(list->ItemAt(2));
    ASSERT_NE(group, nullptr);
    EXPECT_FALSE(group->selectable);
    // Row order must follow action order, since `Button` and the prompt tests reach an action's
    // row by its index alone.
    for (int32 i = 0; i < 17; i++) {
        SCOPED_TRACE(i);
        const action_info* action = editor->Shortcuts().ActionAt(i);
        UIListItem* row = list->ItemAt(kFirstShortcutRow + i);
        ASSERT_NE(row->element, nullptr);
        auto* name = dynamic_cast<UIString*>(row->element->ChildAt(0));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->Text(), action->name);
        UIButton* button = Button(i);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->Label(), KeyboardFocusHandler::GetShortcutText(*action));
        EXPECT_EQ(button->PopUpHelp(), "Click to assign a shortcut");
    }
    // The loop compares each label with the text function's own result, so one shortcut is also
    // checked against fixed text.
    EXPECT_EQ(Button(15)->Label(), "Ctrl+Z");
}

TEST_F(ShortcutsPageTest, ThePromptTakesTheNextKeyEscapeToo)
{
    const int32 layers = window->CountLayers();
    // The prompt is opened for a button, and the button is what ties the next key to its action,
    // here action 2.
    editor->OpenShortcutPrompt(Button(2)); // "Toggle loop playback", L
    EXPECT_TRUE(editor->IsCapturingKey());
    EXPECT_EQ(window->CountLayers(), layers + 1);
    // Layers count from zero, so the number of layers before the prompt is the index of the
    // prompt: with 2 layers before, it is LayerAt(2).
    EXPECT_NE(window->LayerAt(layers)->flags & kLayerModal, 0u);

    // While the prompt captures, Escape is an ordinary key to assign. It closes the prompt because
    // it was taken, not as a cancel.
    EXPECT_TRUE(Key(kKeyEscape, 0));
    EXPECT_FALSE(editor->IsCapturingKey());
    EXPECT_EQ(window->CountLayers(), layers); // the prompt only
    const action_info* loop = editor->Shortcuts().ActionAt(2);
    EXPECT_EQ(loop->key, kKeyEscape);
    EXPECT_EQ(loop->modifiers, 0);
    EXPECT_EQ(Button(2)->Label(), "Escape");
}

TEST_F(ShortcutsPageTest, AConflictIsANoticeAndTheShortcutIsSharedAfterwards)
{
    KestrovaContext* document = editor->Document();
    PhraseNoteList notes;
    notes.Clear(1024);
    // The document is changed under the window's lock, which is released before any key is sent.
    ASSERT_TRUE(window->LockWindow());
    document->SetPhrase(notes);
    // Two commits put steps in the history, so that an Undo reached by mistake would have
    // something to step back over and would show in the index.
    document->CommitToHistory();
    document->CommitToHistory();
    window->UnlockWindow();
    const int32 history = document->History().Index();

    const int32 layers = window->CountLayers();
    editor->OpenShortcutPrompt(Button(15)); // Undo, Ctrl+Z
    // Ctrl with a left-Shift bit: the prompt keeps only the low four bits.
    EXPECT_TRUE(Key('A', kModifierControl | kModifierLeftShift));
    const action_info* undo = editor->Shortcuts().ActionAt(15);
    EXPECT_EQ(undo->key, 'A');
    EXPECT_EQ(undo->modifiers, kModifierControl);
    EXPECT_EQ(Button(15)->Label(), "Ctrl+A");
    EXPECT_EQ(window->CountLayers(), layers + 1); // the prompt went, the notice came

    // The next key is dispatched again: Ctrl+A is "Select all" first, and Ctrl+Z is nothing.
    EXPECT_FALSE(editor->IsCapturingKey());
    Key('Z', kModifierControl);
    Key('A', kModifierControl);
    // An unchanged index shows that neither key reached Undo: Ctrl+Z no longer belongs to it, and
    // Ctrl+A goes to the earlier action that shares it.
    EXPECT_EQ(document->History().Index(), history);
}

TEST_F(ShortcutsPageTest, SetUnassignedClearsTheShortcut)
{
    editor->OpenShortcutPrompt(Button(0));
    // Clearing acts on the action whose prompt is open, so the prompt has to be opened first.
    // Unassigned is stored as key 0 with modifiers 0, and the button then shows a text of its own
    // in place of a key name.
    editor->ClearPromptedShortcut();
    EXPECT_FALSE(editor->IsCapturingKey());
    EXPECT_EQ(editor->Shortcuts().ActionAt(0)->key, 0);
    EXPECT_EQ(editor->Shortcuts().ActionAt(0)->modifiers, 0);
    EXPECT_EQ(Button(0)->Label(), "<Unassigned>");
}

TEST_F(ShortcutsPageTest, EscapeClosesTheTopModalLayerAndIsThenDispatched)
{
    const int32 layers = window->CountLayers();
    PPoint at{10, 10};
    // No prompt is open here, so Escape is not captured as a shortcut and can close this layer
    // instead.
    window->AddLayer(new UIBackground(0xFF000000), at, 1.0f,
                     kLayerModal | kLayerClosesOnOutsidePress);
    ASSERT_EQ(window->CountLayers(), layers + 1);
    EXPECT_TRUE(Key(kKeyEscape, 0));
    EXPECT_EQ(window->CountLayers(), layers);
}

TEST_F(ShortcutsPageTest, AnImportedFileRelistsTheRowsAndABadOneChangesNothing)
{
    // The process id in the folder's name keeps test processes that run at the same time out of
    // each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrova-import-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    // A second handler filled by the same function has the same action order, so index 15 is Undo
    // here too. Its callback only has to exist, as no key is sent to it.
    KeyboardFocusHandler other([](uint32, uint32, bool) { return true; });
    AddMainScreenShortcuts(other);
    // Only the key changes. The modifiers stay Ctrl, which is why the imported row reads "Ctrl+W".
    other.ActionAt(15)->key = 'W';
    const std::string good = (folder / "good.kvKEYS").string();
    ASSERT_EQ(kOK, other.SaveShortcutFile(good.c_str()));
    const std::string bad = (folder / "bad.kvKEYS").string();
    {
        std::FILE* file = std::fopen(bad.c_str(), "wb");
        std::fputs("not a shortcut file", file);
        std::fclose(file);
    }

    // The bad file goes first, while the shortcuts are still the defaults: an unchanged "Ctrl+Z"
    // then shows that the failed import left the table alone.
    EXPECT_EQ(kFailed, editor->ImportShortcuts(bad.c_str()));
    EXPECT_EQ(Button(15)->Label(), "Ctrl+Z");
    EXPECT_EQ(kOK, editor->ImportShortcuts(good.c_str()));
    // The same count as before the import shows that relisting replaces the rows and does not
    // append a second set.
    EXPECT_EQ(list->CountItems(), kFirstShortcutRow + 17);
    EXPECT_EQ(Button(15)->Label(), "Ctrl+W");
    EXPECT_EQ(editor->Shortcuts().ActionAt(15)->key, 'W');
    std::filesystem::remove_all(folder);
}

TEST_F(ShortcutsPageTest, TheMessageHandlerLeavesDropsToTheWindow)
{
    PMessage drop('_DRP');
    // False leaves the message to the window. The other two messages return true, even the one
    // with an unknown code.
    EXPECT_FALSE(mainwindow_message_handler(editor.get(), &drop));
    PMessage unknown('xyz?');
    EXPECT_TRUE(mainwindow_message_handler(editor.get(), &unknown));
    PMessage host('host'); // the sample-rate message: no signature, no change
    host.AddInt32("srate", 44100);
    EXPECT_TRUE(mainwindow_message_handler(editor.get(), &host));
}
