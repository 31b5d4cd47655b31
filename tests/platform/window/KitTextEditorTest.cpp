// The kit's text editor: UTF-8 both ways, key editing, the length bound, callbacks that
// delete the editor, and a kit window that hands the focused editor its keys first.
#include "platform/window/KitTextEditor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/window/OffscreenBackend.h"
#include "platform/window/WindowKit.h"

namespace {

TEST(KitTextEditorTest, UTF8BothWays)
{
    const struct {
        const char* in;
        std::u32string decoded;
        const char* encoded;
    } cases[] = {
        {"", U"", ""},
        {"abc", U"abc", "abc"},
        {"\xC3\xA9\xE2\x99\xAF\xF0\x9F\x8E\xB9", U"\u00E9\u266F\U0001F3B9",
         "\xC3\xA9\xE2\x99\xAF\xF0\x9F\x8E\xB9"},
        {"a\xFFz", U"a\uFFFDz", "a\xEF\xBF\xBDz"},       // a byte no sequence starts with
        {"\xE2\x99", U"\uFFFD", "\xEF\xBF\xBD"},         // cut at the end
        {"\xC0\xAF", U"\uFFFD", "\xEF\xBF\xBD"},         // overlong
        {"\xED\xA0\x80", U"\uFFFD", "\xEF\xBF\xBD"},     // a surrogate
        {"\xF4\x90\x80\x80", U"\uFFFD", "\xEF\xBF\xBD"}, // past U+10FFFF
        {"\xC3x", U"\uFFFDx", "\xEF\xBF\xBDx"},          // a lead without its follower
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(DecodeUTF8(c.in), c.decoded);
        EXPECT_STREQ(EncodeUTF8(DecodeUTF8(c.in)).String(), c.encoded);
    }
    EXPECT_EQ(DecodeUTF8(nullptr), U"");
}

TEST(KitTextEditorTest, KeysEditAtTheCaret)
{
    KitTextEditor editor("");
    int32 changes = 0;
    editor.onChange = [&changes] { changes++; };
    editor.SetText("120");
    EXPECT_EQ(editor.Caret(), 3u);
    const struct {
        int32 key;
        const char* text;
        size_t caret;
    } steps[] = {
        {kKitKeyLeft, "120", 2},       {kKitKeyBackspace, "10", 1},  {'5', "150", 2},
        {kKitKeyHome, "150", 0},       {kKitKeyBackspace, "150", 0}, {kKitKeyDelete, "50", 0},
        {kKitKeyEnd, "50", 2},         {kKitKeyRight, "50", 2},      {kKitKeyDelete, "50", 2},
        {0x266F, "50\xE2\x99\xAF", 3},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.key);
        EXPECT_TRUE(editor.HandleKey(s.key, 0));
        EXPECT_STREQ(editor.Text().String(), s.text);
        EXPECT_EQ(editor.Caret(), s.caret);
    }
    EXPECT_EQ(changes, 4);                         // the two edits at the ends changed nothing
    EXPECT_FALSE(editor.HandleKey('c', 0x2));      // a control shortcut is not text
    EXPECT_FALSE(editor.HandleKey(0x40000002, 0)); // F1
    EXPECT_FALSE(editor.HandleKey(9, 0));          // Tab goes on to the window
}

TEST(KitTextEditorTest, EnterEndsOneLineAndBreaksSeveral)
{
    KitTextEditor editor("");
    int32 enters = 0;
    int32 escapes = 0;
    editor.onEnter = [&enters] { enters++; };
    editor.onEscape = [&escapes] { escapes++; };
    editor.SetText("a");
    editor.HandleKey(kKitKeyEnter, 0);
    EXPECT_EQ(enters, 1);
    EXPECT_STREQ(editor.Text().String(), "a");
    editor.SetMultiLine(true);
    editor.HandleKey(kKitKeyEnter, 0);
    EXPECT_EQ(enters, 1);
    EXPECT_STREQ(editor.Text().String(), "a\n");
    editor.HandleKey(kKitKeyEscape, 0);
    EXPECT_EQ(escapes, 1);
    EXPECT_STREQ(editor.Text().String(), "a\n");
}

TEST(KitTextEditorTest, LengthIsBounded)
{
    KitTextEditor editor("");
    editor.SetText(std::string(KitTextEditor::kMaxLength + 10, 'x').c_str());
    EXPECT_EQ(editor.Text32().size(), KitTextEditor::kMaxLength);
    EXPECT_TRUE(editor.HandleKey('y', 0));
    EXPECT_EQ(editor.Text32().size(), KitTextEditor::kMaxLength);
    editor.SetDefaultText(std::string(KitTextEditor::kMaxLength + 1, 'd').c_str());
    EXPECT_EQ(DecodeUTF8(editor.DefaultText().String()).size(), KitTextEditor::kMaxLength);
}

TEST(KitTextEditorTest, CallbackMayDeleteTheEditor)
{
    for (const int32 key : {kKitKeyEnter, kKitKeyEscape, int32('q')}) {
        SCOPED_TRACE(key);
        auto editor = std::make_unique<KitTextEditor>("");
        int32 calls = 0;
        auto end = [&editor, &calls] {
            calls++;
            editor.reset(); // the edit ends inside the key
        };
        editor->onEnter = end;
        editor->onEscape = end;
        editor->onChange = end;
        EXPECT_TRUE(editor->HandleKey(key, 0));
        EXPECT_EQ(editor, nullptr);
        EXPECT_EQ(calls, 1);
    }
}

// A kit window that records the keys it is left with.
class KeyWindow : public KitWindow {
public:
    KeyWindow() : KitWindow(MakeOffscreenBackend()) {}
    int32 keys = 0;

protected:
    bool KeyPressed(int32 key, int32 modifiers) override
    {
        keys++;
        return true;
    }
};

TEST(KitTextEditorTest, FocusedEditorTakesKeysFirst)
{
    KeyWindow window;
    KitTextEditor editor("");
    WindowEvent key;
    key.type = WindowEvent::Type::kKeyPressed;
    key.key = 'a';
    window.HandleEvent(key);
    EXPECT_EQ(window.keys, 1); // no editor yet

    window.FocusTextEditor(&editor); // not added: refused
    EXPECT_EQ(window.FocusedTextEditor(), nullptr);
    window.AddTextEditor(&editor);
    window.AddTextEditor(&editor);
    EXPECT_EQ(window.CountTextEditors(), 1);
    window.FocusTextEditor(&editor);
    window.HandleEvent(key);
    EXPECT_STREQ(editor.Text().String(), "a");
    EXPECT_EQ(window.keys, 1);
    key.key = 9; // Tab: the editor leaves it to the window
    window.HandleEvent(key);
    EXPECT_EQ(window.keys, 2);

    int32 draws = 0;
    editor.draw = [&draws](KitCanvas&, const KitTextEditor&) { draws++; };
    window.DrawNow();
    EXPECT_EQ(draws, 1);
    window.RemoveTextEditor(&editor);
    EXPECT_EQ(window.FocusedTextEditor(), nullptr);
    window.DrawNow();
    EXPECT_EQ(draws, 1);
}

} // namespace
