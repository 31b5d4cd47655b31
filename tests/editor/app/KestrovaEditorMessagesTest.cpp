// The editor window's message handler: value messages that change only the editor's own
// allow-listed preferences, the host's signature and tempo notices, the return values, and
// the file dialogs of themes and shortcut files with the files they write and read.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

#include "editor/app/KestrovaEditorPages.h"
#include "framework/PBuffer.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextViews.h"
#include "tests/editor/app/EditorFixture.h"
#include "tests/editor/app/EditorPages.h"
#include "ui/core/UIColorManager.h"
#include "ui/widgets/UIPopUpHelp.h"

using namespace editor_test;

namespace {

// What the document context shows on the main screen's tempo and signature fields.
class RecordingViews : public KestrovaContextViews {
public:
    // Counts the call even when the signature is unchanged, so a test can tell a refresh that
    // shows the old signature again from no refresh at all.
    void SetSignature(Signature signature) override
    {
        signatures++;
        shown = signature;
    }
    void SetTempo(float tempo) override { tempos.push_back(tempo); }

    int32 signatures = 0;
    Signature shown{0, 0};
    std::vector<float> tempos;
};

// Builds a message with just the fields whose arguments are not null. The numbers come in as
// pointers so that a row can tell a missing field from one that holds 0.
PMessage ValueMessage(uint32 what, void* pointer, const int32* value, const int32* state)
{
    PMessage message(what);
    if (pointer != nullptr)
        message.AddPointer("ptr", pointer);
    if (value != nullptr)
        message.AddInt32("value", *value);
    if (state != nullptr)
        message.AddInt32("state", *state);
    return message;
}

// Binary mode keeps the bytes as they are on disk, with no newline translation. A file that can't
// be opened gives an empty string, which the size and prefix checks then report.
std::string FileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// True as soon as the file can be opened for reading, which may be before its last bytes are
// written. ChooseInDialog therefore takes the window lock after this condition holds, before a
// test reads the content.
bool Exists(const std::string& path)
{
    return std::ifstream(path).good();
}

class MessageHandlerTest : public EditorFixture {
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        fPreviousDialogs = SetFileDialogs(&dialogs);
    }
    void TearDown() override
    {
        // The base fixture is torn down while the recording dialogs are still installed. The
        // earlier dialogs must be back before this object ends, because the process-wide pointer
        // refers to its member.
        EditorFixture::TearDown();
        SetFileDialogs(fPreviousDialogs);
    }
    std::string Folder() const { return application->DocumentsFolder().String(); }
    // The editor as the first window open leaves it: its data folder made.
    KestrovaContext* OpenWithDataFolder()
    {
        KestrovaContext* document = OpenEditor();
        std::error_code error;
        // The overload with an error code does not throw, and a folder that is already there is no
        // error. The path comes from the unit, so this follows OpenEditor.
        std::filesystem::create_directories(unit->DataFolder().String(), error);
        return document;
    }
    std::string SettingsFolder() const
    {
        return std::string(unit->DataFolder().String()) + "/Settings";
    }
    // Asks for a dialog answered with `answer` and waits until its step after the choice ran.
    void ChooseInDialog(uint32 what, const std::string& answer, const std::function<bool()>& done)
    {
        dialogs.SetAnswer({PString(answer.c_str())});
        // The count is taken before the message is delivered, so that the wait below can require
        // exactly one new request. Earlier dialogs of the same test stay in the list.
        const size_t before = dialogs.Requests().size();
        ASSERT_TRUE(Deliver(*editor, what));
        ASSERT_TRUE(WaitFor([&] { return dialogs.Requests().size() == before + 1; }));
        // The condition is polled, so it must be cheap to repeat and must not keep the window lock
        // between two calls, or the step it waits for could not run.
        ASSERT_TRUE(WaitFor(done));
        WindowHold settled(*editor); // the step writes and reads under the window lock
    }
    // Reads the layer under the window lock. Tests compare the value before and after a message: a
    // change means that a notice was shown, which is the visible sign of a refused file.
    uint32 NoticeLayer()
    {
        WindowHold hold(*editor);
        return editor->Pages().noticeLayer;
    }

    RecordingFileDialogs dialogs;

private:
    FileDialogs* fPreviousDialogs = nullptr;
};

} // namespace

TEST_F(MessageHandlerTest, ValueMessagesChangeOnlyTheEditorsOwnListedPreferences)
{
    ASSERT_NE(OpenEditor(), nullptr);
    KestrovaEditor& e = *editor;
    int32 elsewhere = 5; // a variable the editor does not own
    const int32 day = 86400, one = 1, zero = 0, five = 5, minusOne = -1;
    // The rows run in order on one editor and build on each other: the first stores 86400, and
    // later refused messages must leave that number. The watched variable is separate from the
    // pointer because the row without a pointer still needs something to check. Expected values
    // written as e.noteheight2 and e.enable_help are read while the table is built, before the
    // first message.
    const struct {
        const char* what;
        uint32 code;
        void* pointer;
        const int32* value;
        const int32* state;
        int32* watched;
        int32 expected;
    } cases[] = {
        {"interval from value", '!i32', &e.updchkint, &day, nullptr, &e.updchkint, 86400},
        {"host tempo from state", '!i32', &e.use_host_tempo, nullptr, &zero, &e.use_host_tempo, 0},
        {"value before state", '!i32', &e.use_host_signature, &zero, &one, &e.use_host_signature,
         0},
        {"no value or state is 0", '!i32', &e.use_host_tempo, nullptr, nullptr, &e.use_host_tempo,
         0},
        {"no pointer", '!i32', nullptr, &five, nullptr, &e.updchkint, 86400},
        {"not the editor's", '!i32', &elsewhere, &one, nullptr, &elsewhere, 5},
        {"not a listed preference", '!i32', &e.noteheight2, &day, nullptr, &e.noteheight2,
         e.noteheight2},
        {"listed under another code", 'Pi32', &e.updchkint, &one, nullptr, &e.updchkint, 86400},
        {"outside the range", 'Pi32', &e.enable_help, &five, nullptr, &e.enable_help,
         e.enable_help},
        {"negative interval", '!i32', &e.updchkint, &minusOne, nullptr, &e.updchkint, 86400},
        {"help off", 'Pi32', &e.enable_help, nullptr, &zero, &e.enable_help, 0},
        {"help delay medium", 'Pdly', &e.helpdly, &one, nullptr, &e.helpdly, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PMessage message = ValueMessage(c.code, c.pointer, c.value, c.state);
        // A refused value message still counts as handled, so the return value says nothing about
        // the change. The watched variable does.
        EXPECT_TRUE(Deliver(e, message));
        WindowHold hold(e);
        EXPECT_EQ(*c.watched, c.expected);
    }
    EXPECT_EQ(e.GetWindow()->PopUpHelpMode(), 0); // "Show popup help" turned off
    // The row that set helpdly to 1 must also have reached the process-wide delay: 1 stands for
    // 512.
    EXPECT_EQ(PopUpHelpDelay(), 512);

    // A message rebuilt from an image carries a pointer like any other: it still names
    // nothing the editor owns.
    PMessage original = ValueMessage('!i32', &elsewhere, &day, nullptr);
    // The buffer takes its size from the message itself. Both conversions return 0 on success and
    // are asserted, because delivering a half-built message would prove nothing. Had the rebuilt
    // pointer been followed, the variable would hold 86400 and not 5.
    std::vector<uint8> image(size_t(original.FlattenedSize()));
    ASSERT_EQ(original.Flatten(image.data(), uint32(image.size())), 0);
    PMessage rebuilt;
    ASSERT_EQ(PMessage::Unflatten(&rebuilt, image.data(), uint32(image.size())), 0);
    EXPECT_TRUE(Deliver(e, rebuilt));
    EXPECT_EQ(elsewhere, 5);
}

TEST_F(MessageHandlerTest, TheHostSignatureIsTakenWhenFollowedAndValid)
{
    // The document starts at 5/4, which is none of the signatures a row expects to be taken, so
    // keeping and taking can't be confused. A followed but invalid signature still refreshes the
    // view once, with the old value. A row that is not followed, or has no denominator field,
    // refreshes nothing.
    const struct {
        const char* what;
        bool follow;
        bool withDenominator;
        int32 numerator, denominator;
        Signature expected;
        int32 refreshes;
    } cases[] = {
        {"7 over 0 reads 7/4", true, true, 7, 0, {7, 4}, 1},
        {"3/8", true, true, 3, 8, {3, 8}, 1},
        {"7 over 6 keeps the old", true, true, 7, 6, {5, 4}, 1},
        {"17 beats keeps the old", true, true, 17, 4, {5, 4}, 1},
        {"0 beats keeps the old", true, true, 0, 4, {5, 4}, 1},
        {"not followed", false, true, 3, 8, {5, 4}, 0},
        {"the sample rate notice", true, false, 3, 8, {5, 4}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KestrovaContext* document = OpenEditor();
        ASSERT_NE(document, nullptr);
        RecordingViews views;
        {
            WindowHold hold(*editor);
            // The views are attached before the signature is set directly. The rows that expect 0
            // refreshes therefore also show that SetSignature on the document does not call the
            // views by itself.
            document->SetViews(&views);
            document->SetSignature(Signature(5, 4));
            editor->use_host_signature = c.follow ? 1 : 0;
        }
        PMessage message('host');
        message.AddInt32("sig", c.numerator);
        // Both notices use the code 'host' and differ in their fields. With "srate" in place of
        // "sigdenom", the numerator 3 must be ignored although the host is followed.
        if (c.withDenominator)
            message.AddInt32("sigdenom", c.denominator);
        else
            message.AddInt32("srate", 48000);
        EXPECT_TRUE(Deliver(*editor, message));
        {
            WindowHold hold(*editor);
            EXPECT_EQ(document->GetSignature().numerator, c.expected.numerator);
            EXPECT_EQ(document->GetSignature().denominator, c.expected.denominator);
            EXPECT_EQ(views.signatures, c.refreshes);
            // Without a refresh the recorder still holds its initial 0/0, so there is nothing to
            // compare.
            if (c.refreshes > 0) {
                EXPECT_EQ(views.shown.numerator, c.expected.numerator);
            }
            // The recorder lives on the stack of this pass. The document has to let go of it here,
            // while the pointer to the document is still good and before the editor is reset.
            document->SetViews(nullptr);
        }
        editor.reset();
    }
}

TEST_F(MessageHandlerTest, TheTempoNoticeShowsTheDocumentsTempo)
{
    KestrovaContext* document = OpenEditor();
    ASSERT_NE(document, nullptr);
    RecordingViews views;
    {
        WindowHold hold(*editor);
        document->SetViews(&views);
        // Set after the views are attached, yet the test later finds a single recorded tempo. The
        // direct change reports nothing and the notice alone shows it.
        document->SetTempo(96);
    }
    EXPECT_TRUE(Deliver(*editor, 'TMPO'));
    // Held to the end of the test, so that detaching the views happens under the lock too. The
    // lock is released before the recorder is destroyed, as locals end in reverse order.
    WindowHold hold(*editor);
    ASSERT_EQ(views.tempos.size(), 1u);
    EXPECT_EQ(views.tempos[0], 96.0f);
    document->SetViews(nullptr);
}

TEST_F(MessageHandlerTest, OnlyDropsGoOnToTheWindow)
{
    ASSERT_NE(OpenEditor(), nullptr);
    // False hands the message on. The unknown code, a code close to the theme ones and even a null
    // message return true below, so they stop here without changing a preference or opening a
    // dialog.
    EXPECT_FALSE(Deliver(*editor, '_DRP'));
    const int32 interval = editor->updchkint;
    EXPECT_TRUE(Deliver(*editor, 'what'));
    EXPECT_TRUE(Deliver(*editor, 'ThmX'));
    EXPECT_EQ(editor->updchkint, interval);
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_TRUE(mainwindow_message_handler(editor.get(), nullptr));
}

TEST_F(MessageHandlerTest, ThemesAreSavedWithTheirExtensionAsTheColourBlock)
{
    ASSERT_NE(OpenWithDataFolder(), nullptr);
    // Each row writes a different file, so waiting for the file to exist can't be satisfied by the
    // one before. In the second row the lower-case ending does not count as the extension, and the
    // real one is appended after it.
    const struct {
        const char* chosen;
        const char* written;
    } cases[] = {
        {"MyTheme", "MyTheme.kvTHEME"},
        {"a.kvtheme", "a.kvtheme.kvTHEME"}, // the extension is compared exactly
        {"b.kvTHEME", "b.kvTHEME"},
        {"x", "x.kvTHEME"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::string written = Folder() + "/" + c.written;
        ChooseInDialog('ThmE', Folder() + "/" + c.chosen, [&] { return Exists(written); });
        const std::string bytes = FileBytes(written);
        const int32 entries = UIColorManager::Get()->CountEntries();
        // The expected size follows from the live number of entries and not from a constant, so
        // adding a colour does not break the test. Ten entries would give 4 + 80 = 84 bytes.
        EXPECT_EQ(bytes.size(), size_t(4 + 8 * entries)); // the tag, then (id, value) pairs
        EXPECT_EQ(bytes.substr(0, 4), "V4cs");
        uint32 firstID = 0;
        UIColorManager::Get()->GetEntryAt(0, nullptr, &firstID);
        ASSERT_GE(bytes.size(), 8u);
        // Going through uint8 first keeps a byte of 0x80 or more from being sign-extended when
        // char is signed, which would set the upper bits of the sum.
        const auto byte = [&bytes](size_t i) { return uint32(uint8(bytes[i])); };
        // The id is stored lowest byte first: the bytes 00 00 F0 00 read as 0xF00000. The size was
        // asserted above because the indexes go up to 7.
        EXPECT_EQ(byte(4) | byte(5) << 8 | byte(6) << 16 | byte(7) << 24, firstID);
    }
    const FileDialogRequest request = dialogs.Requests()[0];
    EXPECT_EQ(request.kind, FileDialogRequest::Kind::kSave);
    EXPECT_EQ(request.title, "Save the current theme");
    EXPECT_EQ(std::string(request.start.String()), SettingsFolder() + "/MyTheme.kvTHEME");
    ASSERT_EQ(request.filters.size(), 2u);
    EXPECT_EQ(request.filters[0].name, "Theme Files (*.kvTHEME)");
    EXPECT_EQ(request.filters[0].patterns[0], "*.kvTHEME");
}

TEST_F(MessageHandlerTest, AThemeFileIsAppliedWholeOrNotAtAll)
{
    ASSERT_NE(OpenEditor(), nullptr);
    UIColorManager* colors = UIColorManager::Get();
    const uint32 background = colors->GetColor(0xF00000);
    const std::string good = Folder() + "/good.kvTHEME";
    {
        // A separate manager writes the file, so the shared colours stay as they are until the
        // import itself changes them.
        UIColorManager theme(nullptr);
        theme.SetEntryValue(0xF00000, 0xFF123456);
        ASSERT_EQ(theme.WriteThemeFile(good.c_str()), 0);
    }
    const std::string bytes = FileBytes(good);
    // The bad files are made from the good one or its tag, so that each fails for one reason.
    // Cutting 3 bytes leaves 5 of the last pair's 8, and the large file is 4 bytes over the limit
    // because the tag comes on top of the maximum.
    const struct {
        const char* name;
        std::string content;
    } corrupt[] = {
        {"no tag", "XXXX" + bytes.substr(4)},
        {"a pair cut short", bytes.substr(0, bytes.size() - 3)},
        {"too large", "V4cs" + std::string(size_t(UIColorManager::kMaxThemeFileBytes), '\0')},
        {"empty", ""},
    };
    for (const auto& c : corrupt) {
        SCOPED_TRACE(c.name);
        const std::string path = Folder() + "/" + c.name + ".kvTHEME";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the dialog's answer makes the editor read the file.
        std::ofstream(path, std::ios::binary) << c.content;
        const uint32 before = NoticeLayer();
        // A refused theme leaves the colours alone, so the new notice layer is what shows that the
        // step has run. Checking the colour without that wait would pass too early.
        ChooseInDialog('ThmI', path, [&] { return NoticeLayer() != before; });
        EXPECT_EQ(colors->GetColor(0xF00000), background); // nothing changed
    }
    // No outcome is waited for here beyond the request and the window lock. The good file that
    // follows shows that imports still work after the failures.
    ChooseInDialog('ThmI', Folder() + "/missing.kvTHEME", [] { return true; });
    ChooseInDialog('ThmI', good, [&] { return colors->GetColor(0xF00000) == 0xFF123456u; });
    EXPECT_EQ(dialogs.Requests().back().title, "Select a theme to open");
    EXPECT_EQ(dialogs.Requests().back().kind, FileDialogRequest::Kind::kOpen);
}

TEST_F(MessageHandlerTest, ShortcutFilesAndTablesGoWhereTheyAreAsked)
{
    ASSERT_NE(OpenWithDataFolder(), nullptr);
    RecordedOpener opener;
    const std::string saved = Folder() + "/mine.kvKEYS";
    // Saved before the test changes a key, so this file keeps the space key of the first action.
    // The import at the end relies on that.
    ChooseInDialog('ShCE', Folder() + "/mine", [&] { return Exists(saved); });
    const std::string html = Folder() + "/table.html";
    ChooseInDialog('ShCH', Folder() + "/table", [&] { return Exists(html); });
    EXPECT_NE(FileBytes(html).find("<table"), std::string::npos);
    EXPECT_EQ(dialogs.Requests()[0].title, "Save current shortcuts");
    EXPECT_EQ(std::string(dialogs.Requests()[1].start.String()),
              SettingsFolder() + "/MyShortcuts.html");

    // A file that is no shortcut file changes nothing and says so.
    const std::string bad = Folder() + "/bad.kvKEYS";
    std::ofstream(bad, std::ios::binary) << "not a message image";
    {
        WindowHold hold(*editor);
        // A key that differs from the saved one makes both imports visible: the bad file must
        // leave 'Q', and the good one must bring the space back.
        editor->Shortcuts().ActionAt(0)->key = 'Q';
    }
    const uint32 before = NoticeLayer();
    ChooseInDialog('ShCI', bad, [&] { return NoticeLayer() != before; });
    {
        WindowHold hold(*editor);
        EXPECT_EQ(editor->Shortcuts().ActionAt(0)->key, 'Q');
    }
    // The lock is taken anew for each poll and released when the lambda returns, which lets the
    // import step get the window in between.
    ChooseInDialog('ShCI', saved, [&] {
        WindowHold hold(*editor);
        return editor->Shortcuts().ActionAt(0)->key == ' ';
    });

    // The table in the browser: written into the settings folder, opened as one file link.
    EXPECT_TRUE(Deliver(*editor, 'ShC2'));
    // Checked without a wait: the file must be written and the opener called by the time Deliver
    // returns. No dialog is involved.
    const std::string table = SettingsFolder() + "/QVShortcuts.html";
    EXPECT_TRUE(Exists(table));
    // One call in all, so the saves and imports above opened nothing. The call holds two strings,
    // and the second is the link.
    ASSERT_EQ(opener.Calls().size(), 1u);
    EXPECT_EQ(opener.Calls()[0].size(), 2u);
    EXPECT_EQ(opener.Calls()[0][1].rfind("file:///", 0), 0u);
    // Just the end of the path is compared, because the part before it depends on the folder the
    // test runs in.
    EXPECT_NE(opener.Calls()[0][1].find("/Settings/QVShortcuts.html"), std::string::npos);
}

TEST_F(MessageHandlerTest, ABuiltInThemeReplacesTheColours)
{
    ASSERT_NE(OpenEditor(), nullptr);
    UIColorManager* colors = UIColorManager::Get();
    const uint32 original = colors->GetColor(0xF00000);
    // Overwrites the entry with a colour of the test's own. The unknown theme name must leave it,
    // although the message counts as handled, and "Dark V5" must bring back the colour read when
    // the editor was open.
    colors->SetEntryValue(0xF00000, 0xFF654321);
    PMessage unknown('Them');
    unknown.AddString("theme", "No Such Theme");
    EXPECT_TRUE(Deliver(*editor, unknown));
    EXPECT_EQ(colors->GetColor(0xF00000), 0xFF654321u);
    PMessage dark('Them');
    dark.AddString("theme", "Dark V5");
    EXPECT_TRUE(Deliver(*editor, dark));
    EXPECT_EQ(colors->GetColor(0xF00000), original);
}

TEST_F(MessageHandlerTest, AShapeChoiceSetsANumberEntryOnly)
{
    ASSERT_NE(OpenEditor(), nullptr);
    UIColorManager* colors = UIColorManager::Get();
    const uint32 label = colors->GetColor(0xFF0000);
    // The token of the first row is not the id that is read back: 0xB3FFFF sets the entry
    // 0xB30000. In the second row the ids are the same, so a wrongly accepted 0x123 would show up
    // in place of the label colour.
    const struct {
        const char* what;
        int32 token;
        int32 value;
        uint32 read;
        uint32 expected;
    } cases[] = {
        {"a number entry", 0xB3FFFF, 7, 0xB30000, 7},
        {"a colour entry is no shape", 0xFF0000, 0x123, 0xFF0000, label},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PMessage message('!!CM');
        message.AddInt32("token", c.token);
        message.AddInt32("value", c.value);
        message.AddInt32("window", int32(editor->WindowID()));
        EXPECT_TRUE(Deliver(*editor, message));
        EXPECT_EQ(colors->GetColor(c.read), c.expected);
    }
}

namespace {

// Answers each request with the set paths only once the test opens the gate: the dialog stays
// open while the test closes the editor under it.
class GatedFileDialogs : public FileDialogs {
public:
    // Blocks the calling thread until Open is called, with no time limit. This has to be a thread
    // other than the test's, which meanwhile closes the editor. Waiting gives the mutex back, so
    // the other methods can run, and the predicate covers both early opening and spurious
    // wake-ups.
    std::vector<PString> Choose(const FileDialogRequest&) override
    {
        std::unique_lock lock(fMutex);
        fAsked++;
        fChanged.notify_all();
        fChanged.wait(lock, [this] { return fOpen; });
        return fAnswer;
    }
    void SetAnswer(std::vector<PString> paths)
    {
        // Also closes the gate again, so one object can serve several dialogs. Call it after the
        // previous Choose has returned, or that one may keep waiting. The test ensures this by
        // waiting for the written file first.
        std::lock_guard lock(fMutex);
        fAnswer = std::move(paths);
        fOpen = false;
    }
    bool WaitUntilAsked(int32 count)
    {
        std::unique_lock lock(fMutex);
        // Compares with the total number of requests since construction, which is not reset. False
        // means that ten seconds passed without enough of them.
        return fChanged.wait_for(lock, std::chrono::seconds(10), [&] { return fAsked >= count; });
    }
    void Open()
    {
        std::lock_guard lock(fMutex);
        fOpen = true;
        fChanged.notify_all();
    }

private:
    std::mutex fMutex;
    // Shared by the dialog waiting for the gate and the test waiting for a request, so the
    // notifications must wake all waiters: notify_one could pick the wrong one.
    std::condition_variable fChanged;
    std::vector<PString> fAnswer;
    int32 fAsked = 0;
    bool fOpen = false;
};

} // namespace

// A save the user chooses after the editor closed under the open dialog is carried out:
// the window closed (the editor kept) or the editor gone altogether.
TEST_F(MessageHandlerTest, ASaveChosenAfterTheEditorClosedIsCarriedOut)
{
    GatedFileDialogs gated;
    // The returned pointer can be dropped because it is the fixture's own recorder, which is put
    // back at the end, before the local object goes out of scope.
    SetFileDialogs(&gated);
    const struct {
        uint32 what;
        const char* written;
        const char* begins; // the file's first bytes
    } saves[] = {
        {'ShCE', "keys.kvKEYS", nullptr},
        {'ShCH', "keys.html", "<"},
        {'ThmE', "theme.kvTHEME", "V4cs"},
    };
    int32 asked = 0;
    for (const bool destroyed : {false, true}) {
        for (const auto& save : saves) {
            SCOPED_TRACE(std::string(destroyed ? "editor gone, " : "window closed, ") +
                         save.written);
            ASSERT_NE(OpenWithDataFolder(), nullptr);
            // The prefix keeps the six files apart, so a file left by the first round can't pass
            // for a save of the second.
            const std::string written =
                Folder() + "/" + (destroyed ? "gone-" : "closed-") + save.written;
            // The chosen path lacks the extension, which the save has to add: "closed-keys.kvKEYS"
            // is asked for as "closed-keys".
            const std::string chosen = written.substr(0, written.rfind('.'));
            gated.SetAnswer({PString(chosen.c_str())});
            ASSERT_TRUE(Deliver(*editor, save.what));
            // The editor may be closed only once the dialog is open, or another order of events
            // would be tested. The gate opens after the closing for the same reason.
            ASSERT_TRUE(gated.WaitUntilAsked(++asked));
            if (destroyed) {
                editor.reset();
            } else {
                ASSERT_TRUE(editor->LockWindow());
                editor->DetachWindow(); // as the unit closes it: gives the lock back
            }
            gated.Open();
            EXPECT_TRUE(WaitFor([&] { return Exists(written); }));
            const std::string bytes = FileBytes(written);
            EXPECT_FALSE(bytes.empty());
            if (save.begins != nullptr) {
                EXPECT_EQ(bytes.rfind(save.begins, 0), 0u);
            }
            // Drops the editor that outlived its window, so the next pass starts with a new one.
            // Where it is already gone this does nothing.
            editor.reset();
        }
    }
    SetFileDialogs(&dialogs);
}
