// File panel: which dialog the kind flags ask for, the filter text, where the dialog starts,
// choices and cancels, and the dialog run on its own looper thread, which releases the panel.
// Threaded (the "filepanell" looper): this file runs under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/PSemaphore.h"
#include "platform/dialogs/DesktopDialogs.h"
#include "platform/os/KnownFolders.h"
#include "ui/widgets/UIFilePanel.h"

namespace {

using Kind = FileDialogRequest::Kind;

// The recording dialogs answer every request while the fixture lives.
struct PanelDialogs {
    // The swap sits in the constructor body, so both members are already built when the recording
    // dialogs go live, and the dialogs they displace are kept for the destructor.
    PanelDialogs() { previous = SetFileDialogs(&dialogs); }
    // A destructor body runs before its members die, so the old dialogs are back in place before
    // the recording ones are gone.
    ~PanelDialogs() { SetFileDialogs(previous); }
    RecordingFileDialogs dialogs;
    FileDialogs* previous = nullptr;
};

TEST(UIFilePanelTest, KindFlagsChooseTheDialog)
{
    // The rows fit one order of tests: 0x4 without 0x2 asks for a folder, then 0x1 for a save,
    // then 0x8 for several files, else a plain open. So 0x5 is a folder, but 0x7, which adds 0x2,
    // is a save, and 0x9 saves despite its 0x8.
    const struct {
        uint32 flags;
        Kind kind;
    } cases[] = {
        {0x0, Kind::kOpen},        {0x1, Kind::kSave}, {0x4, Kind::kFolder},
        {0x5, Kind::kFolder},      {0x6, Kind::kOpen}, {0x7, Kind::kSave},
        {0x8, Kind::kOpenSeveral}, {0x9, Kind::kSave}, {0xE, Kind::kOpenSeveral},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        UIFilePanel panel(c.flags, nullptr, nullptr, "Pick", nullptr);
        EXPECT_EQ(panel.MakeRequest().kind, c.kind);
        EXPECT_EQ(panel.MakeRequest().title, "Pick");
    }
}

TEST(UIFilePanelTest, FilterTextGivesAtMostEightTypes)
{
    // Names and patterns alternate between colons, and semicolons split the patterns of one type.
    // A name without a pattern is dropped, whether it ends the text ("Dangling") or has an empty
    // field after it. The last row holds nine pairs, of which eight are kept.
    const struct {
        const char* filter;
        size_t types;
        const char* firstName;
        size_t firstPatterns;
    } cases[] = {
        {"", 0, "", 0},
        {"Shortcut Files (*.kvKEYS):*.kvKEYS:All Files:*.*", 2, "Shortcut Files (*.kvKEYS)", 1},
        {"MIDI files:*.mid;*.midi", 1, "MIDI files", 2},
        {"No pattern", 0, "", 0},
        {"Themes:*.kvTHEME:Dangling", 1, "Themes", 1},
        {"Empty pattern::HTML:*.html", 1, "HTML", 1},
        {"a:*.a:b:*.b:c:*.c:d:*.d:e:*.e:f:*.f:g:*.g:h:*.h:i:*.i", 8, "a", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const std::vector<FileDialogFilter> types = UIFilePanel::ParseFilter(c.filter);
        // This has to stop the test on a mismatch, since types[0] is read next and must exist.
        ASSERT_EQ(types.size(), c.types);
        if (c.types > 0) {
            EXPECT_EQ(types[0].name, c.firstName);
            EXPECT_EQ(types[0].patterns.size(), c.firstPatterns);
        }
    }
    const auto two = UIFilePanel::ParseFilter("HTML Files (*.html):*.html:All Files:*.*");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1].name, "All Files");
    EXPECT_EQ(two[1].patterns[0], "*.*");
}

TEST(UIFilePanelTest, DialogStartsInTheFolderOrWhereItCan)
{
    const std::string temp = os::TempFolder();
    const std::string home = os::HomeFolder();
    // The cases for a missing folder hold as long as nothing by this name exists under the temp
    // folder.
    const std::string missing = temp + "/kestrova-no-such-folder-here";
    // The suggested name is joined to the folder for a save alone. An open given the same name
    // starts at the bare folder.
    const struct {
        uint32 flags;
        std::string folder;
        std::string start;
    } cases[] = {
        {0x1, temp, temp + "/keys.kvKEYS"},
        {0x1, missing, home + "/keys.kvKEYS"}, // a save always opens somewhere real
        {0x1, "", home + "/keys.kvKEYS"},
        {0x0, temp, temp},
        {0x0, missing, ""}, // the others leave a missing folder unset
        {0x4, missing, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + std::to_string(c.flags));
        UIFilePanel panel(c.flags, c.folder.c_str(), "keys.kvKEYS", "Keys", nullptr);
        panel.filter = "Shortcut Files:*.kvKEYS";
        const FileDialogRequest request = panel.MakeRequest();
        EXPECT_EQ(request.start, c.start.c_str());
        EXPECT_EQ(request.filters.size(), c.flags == 0x4 ? 0u : 1u); // folders take no types
    }
}

TEST(UIFilePanelTest, ChoiceRunsTheCallbackAndCancelDoesNot)
{
    PanelDialogs fixture;
    int32 calls = 0;
    PString seen;
    // The panel's status and result must be set before the callback runs, because both are read
    // here.
    auto callback = [&](UIFilePanel* panel) {
        calls++;
        seen = panel->result;
        EXPECT_EQ(panel->status, 0);
    };
    // An empty answer plays the user's cancel, giving status -1 and an empty result. With 0x8 a
    // newline follows each path, the last one too, so two paths give two newlines; a single choice
    // has none.
    const struct {
        uint32 flags;
        std::vector<PString> answer;
        int32 status;
        const char* result;
    } cases[] = {
        {0x0, {}, -1, ""},
        {0x1, {}, -1, ""},
        {0x8, {}, -1, ""},
        {0x0, {"/music/a.mid"}, 0, "/music/a.mid"},
        {0x1, {"/music/b.kvKEYS"}, 0, "/music/b.kvKEYS"},
        {0x8, {"/music/path1.mid", "/music/path2.mid"}, 0, "/music/path1.mid\n/music/path2.mid\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        // The callback captures these by reference across all rows, so a count or path left from
        // the row before would spoil the cancel checks.
        calls = 0;
        seen = "";
        fixture.dialogs.SetAnswer(c.answer);
        UIFilePanel panel(c.flags, nullptr, nullptr, nullptr, callback);
        // The dialog runs on the calling thread here, so the panel can live on the stack and be
        // checked straight after.
        panel.RunDialog();
        EXPECT_EQ(panel.status, c.status);
        EXPECT_EQ(panel.result, c.result);
        EXPECT_EQ(calls, c.status == 0 ? 1 : 0);
        EXPECT_EQ(seen, c.result);
    }
}

// Tells when its looper has released it.
class WatchedPanel : public UIFilePanel {
public:
    WatchedPanel(uint32 flags, ResultCallback callback, PSemaphore* released)
        : UIFilePanel(flags, nullptr, nullptr, "Watched", std::move(callback)), fReleased(released)
    {
    }
    // This body runs before the base destructor, while the semaphore is still needed, so the
    // semaphore must outlive the panel.
    ~WatchedPanel() override { fReleased->Release(); }

private:
    PSemaphore* fReleased;
};

TEST(UIFilePanelTest, GoRunsTheDialogOnItsOwnThreadAndReleasesThePanel)
{
    PanelDialogs fixture;
    const struct {
        std::vector<PString> answer;
        int32 calls;
    } cases[] = {
        {{"/music/c.mid"}, 1},
        {{}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.calls);
        fixture.dialogs.SetAnswer(c.answer);
        // The callback and the panel's destructor use these locals from the looper's thread, so
        // they must stay alive until Acquire returns. The plain PString is read after that wait,
        // which orders the read behind the callback's write.
        PSemaphore released;
        std::atomic<int32> calls{0};
        std::atomic<bool> onOtherThread{false};
        PString result;
        const std::thread::id test = std::this_thread::get_id();
        // Nothing here deletes the panel. Once Go has started the looper, the pointer must not be
        // used again.
        auto* panel = new WatchedPanel(
            0x0,
            [&](UIFilePanel* chosen) {
                calls++;
                onOtherThread = std::this_thread::get_id() != test;
                result = chosen->result;
                EXPECT_NE(chosen->looper, nullptr);
            },
            &released);
        EXPECT_EQ(panel->Go(nullptr), 0);
        released.Acquire(); // the panel is gone once its dialog ended
        EXPECT_EQ(calls.load(), c.calls);
        // After a cancel the callback has not run, so the thread flag and the result hold nothing
        // to check.
        if (c.calls > 0) {
            EXPECT_TRUE(onOtherThread.load());
            EXPECT_EQ(result, "/music/c.mid");
        }
    }
    // The cancelled row counts as well: its dialog was asked for, though no callback followed.
    EXPECT_EQ(fixture.dialogs.Requests().size(), 2u);
}

} // namespace
