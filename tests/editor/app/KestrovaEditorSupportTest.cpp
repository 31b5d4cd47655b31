// The Support page and the editor's update check: the support addresses from the settings,
// the version text and the release notes, the update-interval menu, the check button's
// results and download, the check that never blocks and goes with the editor, and the
// feedback links.
#include <gtest/gtest.h>

#include <mutex>

#include <regex>
#include <string>

#include "editor/app/KestrovaEditorPages.h"
#include "platform/net/HttpsClient.h"
#include "tests/editor/app/EditorFixture.h"
#include "tests/editor/app/EditorPages.h"
#include "tests/editor/app/UpdateReplies.h"
#include "ui/widgets/UIString.h"

using namespace editor_test;

namespace {

// The tests press the check button by message and read the outcome from the page, while the check
// itself runs on another thread. Whatever reads the page therefore takes the window lock, and
// `CheckButton`, which takes none, is called with the lock held. The fake client records the
// requests, so a test can also tell that none was made.
class SupportPageTest : public EditorFixture {
protected:
    // An editor whose support addresses are set, checking through `client`, built with no
    // automatic check due.
    void Open()
    {
        Settings()->AddString(kUpdateHostSetting, "updates.example.org");
        Settings()->AddString(kDownloadPageSetting, "https://example.org/download");
        Settings()->AddString(kForumPageSetting, "https://example.org/forum");
        Settings()->AddString(kSupportMailSetting, "help@example.org");
        // Interval 0 is "Never", so opening the editor sends nothing and the first recorded
        // request comes from a button press.
        Settings()->AddInt32("updchkint", 0);
        KestrovaEditorOptions options = Headless();
        options.updateClient = &client;
        ASSERT_NE(OpenEditor(options), nullptr);
        page = Page(editor->MainTabs(), 2);
        ASSERT_NE(page, nullptr);
    }
    UIButton* CheckButton()
    {
        // The button is found by its message code because its label changes to "Download Update"
        // once a newer version is known.
        return static_cast<UIButton*>(FindElement(page, [](UIElement* element) {
            auto* button = dynamic_cast<UIButton*>(element);
            return button != nullptr && button->Message() != nullptr &&
                   button->Message()->What() == 'Chk!';
        }));
    }
    // The status line: the text beside the check button.
    std::string StatusLine()
    {
        WindowHold hold(*editor);
        UIElement* row = CheckButton()->Parent();
        auto* line = dynamic_cast<UIString*>(row->ChildAt(1));
        // If the second child is not a text, "(none)" makes the comparison fail with a readable
        // value instead of dereferencing null.
        return line != nullptr ? line->Text().String() : "(none)";
    }
    int32 Status()
    {
        // The values the tests meet are 2 while there is no result yet, 0 for up to date, 1 for a
        // newer version and -1 for an error.
        WindowHold hold(*editor);
        return editor->UpdateStatus();
    }
    // Presses the button and waits until the check's result has reached the page.
    void PressAndWait(size_t requestsAfter)
    {
        // `requestsAfter` is the total number of requests since the client was made, not the
        // number this press adds: the third check of a test passes 3.
        ASSERT_TRUE(Deliver(*editor, 'Chk!'));
        EXPECT_TRUE(WaitFor([&] { return client.Requests().size() == requestsAfter; }));
        EXPECT_TRUE(WaitFor([&] {
            // The window lock is taken first and the result mutex inside it, for the read of the
            // flag only. Keep that order if more is read here.
            WindowHold hold(*editor);
            bool ready = false;
            {
                // The check's thread writes the flag under this mutex, not the window lock.
                std::lock_guard<std::mutex> guard(editor->Pages().resultMutex);
                ready = editor->Pages().resultReady;
            }
            // A clear flag alone is not enough, since it is also clear while the request is still
            // running. Only with the task gone as well has the result been taken over by the page.
            return !ready && editor->Pages().updateTask == nullptr;
        }));
    }

    FakeHttpsClient client;
    UIElement* page = nullptr;
};

} // namespace

TEST(SupportSettingsTest, TheAddressesComeFromTheSettingsAndAreEmptyOtherwise)
{
    // Null settings are allowed and read as if each address were missing.
    EXPECT_TRUE(ReadSupportSettings(nullptr).updateHost.IsEmpty());
    PMessage settings;
    settings.AddString(kUpdateHostSetting, "updates.example.org");
    settings.AddString(kDownloadPageSetting, "https://example.org/dl");
    settings.AddString(kUserGuidePageSetting, "https://example.org/guide");
    settings.AddString(kForumPageSetting, "https://example.org/forum");
    settings.AddInt32(kSupportMailSetting, 7); // not a text: counts as missing
    const SupportSettings read = ReadSupportSettings(&settings);
    EXPECT_EQ(read.updateHost, "updates.example.org");
    EXPECT_EQ(read.downloadPage, "https://example.org/dl");
    EXPECT_EQ(read.userGuidePage, "https://example.org/guide");
    EXPECT_EQ(read.forumPage, "https://example.org/forum");
    EXPECT_TRUE(read.mailAddress.IsEmpty());

    PMessage oversized;
    // The limit is inclusive: a text of exactly kMaxSupportSettingBytes is kept whole, and one
    // byte more makes the setting count as empty. It is not cut to fit, as a shortened address
    // would lead somewhere else.
    const std::string tooLong(size_t(kMaxSupportSettingBytes) + 1, 'a');
    const std::string longest(size_t(kMaxSupportSettingBytes), 'a');
    oversized.AddString(kForumPageSetting, tooLong.c_str());
    oversized.AddString(kDownloadPageSetting, longest.c_str());
    const SupportSettings bounded = ReadSupportSettings(&oversized);
    EXPECT_TRUE(bounded.forumPage.IsEmpty());
    EXPECT_EQ(bounded.downloadPage.Length(), kMaxSupportSettingBytes);
}

TEST(SupportPageTextTest, TheVersionTextNamesTheVersionAndTheDayOfTheBuild)
{
    // The match below must cover the whole text, so anything added before or after it fails. The
    // day pattern takes both " 5" and "15".
    const std::string text = KestrovaEditor::GetVersionText().String();
    // A three-letter month, the day padded with a space to two characters, the year.
    EXPECT_TRUE(std::regex_match(
        text,
        std::regex(
            R"(Version 1\.5\.0 \(VST3 x64\) \(Built on [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}\))")))
        << text;
}

TEST(SupportPageTextTest, ReleaseNotesSplitIntoHeadingsLinesAndSecondParts)
{
    const std::vector<ReleaseNoteLine> lines =
        SplitReleaseNotes("=v2.0 (May 1)\rFirst change\rSecond\tits detail\r\rLast");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[0].heading);
    EXPECT_EQ(lines[0].text, "v2.0 (May 1)");
    EXPECT_FALSE(lines[1].heading);
    EXPECT_EQ(lines[1].text, "First change");
    EXPECT_FALSE(lines[1].hasSecondPart);
    EXPECT_EQ(lines[2].text, "Second");
    EXPECT_TRUE(lines[2].hasSecondPart);
    EXPECT_EQ(lines[2].second, "its detail");
    EXPECT_EQ(lines[3].text, "");
    EXPECT_EQ(lines[4].text, "Last");

    std::string many;
    for (int32 i = 0; i < 200; i++)
        many += "line " + std::to_string(i) + "\r";
    const std::vector<ReleaseNoteLine> first = SplitReleaseNotes(many.c_str());
    ASSERT_EQ(first.size(), size_t(kMaxReleaseNoteLines));
    EXPECT_EQ(first.back().text, "line 127");
    EXPECT_TRUE(SplitReleaseNotes(nullptr).empty());

    const std::vector<ReleaseNoteLine> shipped = SplitReleaseNotes(kReleaseNotes);
    ASSERT_EQ(shipped.size(), 9u);
    EXPECT_TRUE(shipped[0].heading);
    // The two spaces at the end belong to the expected text, because the split does not trim
    // lines.
    EXPECT_EQ(shipped[0].text, "v1.5.0 (June 15, 2026)  ");
    EXPECT_EQ(shipped[8].text, "General usability and performance improvements");
}

TEST_F(SupportPageTest, TheIntervalMenuMarksTheStoredIntervalAndPostsItsValue)
{
    // 3600 matches no entry of the menu, so the face falls back to "Select" instead of naming the
    // nearest interval.
    const struct {
        int32 stored;
        const char* face;
    } cases[] = {{86400, "Daily"}, {0, "Never"}, {2592000, "Monthly"}, {3600, "Select"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        // Each round starts from empty settings, so that the interval of the round before cannot
        // be the one that is read.
        Settings()->MakeEmpty();
        Settings()->AddInt32("updchkint", c.stored);
        ASSERT_NE(OpenEditor(), nullptr);
        {
            WindowHold hold(*editor);
            UIMenuField* menu =
                FindMenuField(Page(editor->MainTabs(), 2), "Automatically check for updates:");
            ASSERT_NE(menu, nullptr);
            EXPECT_EQ(menu->Label(), c.face);
            EXPECT_EQ(editor->UpdateStatus(), 2); // building the page: not checked yet
            // "Weekly" stores its seconds through the window's handler.
            PMessage posted(*ItemLabelled(menu, "Weekly")->Message());
            EXPECT_TRUE(mainwindow_message_handler(editor.get(), &posted));
            // A week is 7 × 86400 = 604800 seconds. The posted message carries the value itself,
            // so the handler needs no table of labels.
            EXPECT_EQ(editor->updchkint, 604800);
        }
        // The hold refers to the editor, so its block has to end before the editor is destroyed.
        editor.reset();
    }
}

TEST_F(SupportPageTest, TheCheckButtonShowsEachResultAndThenOpensTheDownloadPage)
{
    Open();
    // The recorder is in place before the first press, so the later check that nothing was opened
    // covers all three checks.
    RecordedOpener opener;

    // The reply is set before the press because the check's thread may ask for it at once. 1.5.0
    // is the running version, so the result is "up to date".
    client.SetReply(OkReply("<p>Latest version: 1.5.0</p>"));
    PressAndWait(1);
    EXPECT_EQ(StatusLine(), "Kestrova is up to date.");
    EXPECT_EQ(Status(), 0);

    client.SetReply(HttpsReply()); // kFailed: no answer
    PressAndWait(2);
    EXPECT_EQ(StatusLine(), "Error connecting to server.");
    EXPECT_EQ(Status(), -1);

    // The lower-case wording must be found too, and the version has to end at the tag: the status
    // line shows "1.5.1" without "<br>".
    client.SetReply(OkReply("latest version: 1.5.1<br>"));
    PressAndWait(3);
    EXPECT_EQ(StatusLine(), "There is a newer version: 1.5.1");
    EXPECT_EQ(Status(), 1);
    {
        WindowHold hold(*editor);
        EXPECT_EQ(CheckButton()->Label(), "['DL!!'] Download Update");
        EXPECT_EQ(CheckButton()->PopUpHelp(), "Open the update URL in your web browser.\nThe "
                                              "installer is downloaded but not executed.\n");
    }
    // Finding a newer version opens nothing by itself; that takes another press.
    EXPECT_TRUE(opener.Calls().empty());

    // Now the button only opens the download page: no further request.
    ASSERT_TRUE(Deliver(*editor, 'Chk!'));
    ASSERT_EQ(opener.Calls().size(), 1u);
    EXPECT_EQ(opener.Calls()[0],
              (std::vector<std::string>{"xdg-open", "https://example.org/download"}));
    // The count is still 3 after the fourth press, so the button has changed from checking to
    // opening the page.
    EXPECT_EQ(client.Requests().size(), 3u);
    EXPECT_EQ(client.Requests()[0].host, "updates.example.org");
}

TEST_F(SupportPageTest, WithoutAnUpdateHostTheButtonReportsAnErrorWithoutARequest)
{
    // `Open` is not used here because it would set the update host.
    KestrovaEditorOptions options = Headless();
    options.updateClient = &client;
    ASSERT_NE(OpenEditor(options), nullptr);
    page = Page(editor->MainTabs(), 2);
    // There is nothing to wait for: without a host no request starts, and the error is already on
    // the page when the message has been handled.
    ASSERT_TRUE(Deliver(*editor, 'Chk!'));
    EXPECT_EQ(StatusLine(), "Error connecting to server.");
    EXPECT_EQ(Status(), -1);
    EXPECT_TRUE(client.Requests().empty());
}

TEST_F(SupportPageTest, ANewerVersionFoundAtTheStartMakesTheButtonDownload)
{
    Settings()->AddString(kUpdateHostSetting, "updates.example.org");
    Settings()->AddString(kDownloadPageSetting, "https://example.org/download");
    Settings()->AddInt32("updchkint", 86400);
    Settings()->AddInt32("updlastchk", 0);
    // The reply has to be ready before the editor opens, since the automatic check starts without
    // a press.
    client.SetReply(OkReply("Latest version: 1.6.0"));
    KestrovaEditorOptions options = Headless();
    options.updateClient = &client;
    // The clock makes the check due: 90000 seconds have passed since the last check at 0, more
    // than the interval of 86400.
    options.clock = [] { return uint32(90000); };
    ASSERT_NE(OpenEditor(options), nullptr);
    page = Page(editor->MainTabs(), 2);
    EXPECT_TRUE(WaitFor([&] { return Status() == 1; }));
    // The wording differs from that of a pressed check, which says "There is a newer version:".
    EXPECT_EQ(StatusLine(), "Newer version available: 1.6.0");
    {
        WindowHold hold(*editor);
        EXPECT_EQ(CheckButton()->Label(), "['DL!!'] Download Update");
        EXPECT_EQ(CheckButton()->PopUpHelp(),
                  "Open the update URL in your web browser.\nThe installer is not executed.\n");
    }
    RecordedOpener opener;
    ASSERT_TRUE(Deliver(*editor, 'Chk!'));
    EXPECT_EQ(opener.Calls().size(), 1u);
    // The one request is the automatic check's. The press used its result and went straight to the
    // download page.
    EXPECT_EQ(client.Requests().size(), 1u);
}

TEST_F(SupportPageTest, ACheckUnderWayNeitherBlocksTheWindowNorOutlivesTheEditor)
{
    Open();
    client.SetReply(OkReply("Latest version: 1.7.0"));
    client.Hold();                         // the server never answers while held
    ASSERT_TRUE(Deliver(*editor, 'Chk!')); // returns at once
    // The request must be waiting in the client before the second press; otherwise that press
    // might come before the check is under way.
    EXPECT_TRUE(WaitFor([&] { return client.WaitingCount() == 1; }));
    ASSERT_TRUE(Deliver(*editor, 'Chk!')); // a second press waits for the same check
    // Status 2 and the blank line show that no result has reached the page, and neither press
    // waited for one.
    EXPECT_EQ(Status(), 2);
    EXPECT_EQ(StatusLine(), " ");
    editor.reset(); // cancels the request and waits for its thread
    // From here on only the client may be asked, because `page` pointed into the editor that is
    // now gone. A count of 0 shows that no thread is left waiting in the held request.
    EXPECT_EQ(client.WaitingCount(), 0);
    EXPECT_EQ(client.Requests().size(), 1u);
}

TEST_F(SupportPageTest, FeedbackButtonsOpenEncodedMailLinksAndTheForum)
{
    Open();
    RecordedOpener opener;
    ASSERT_TRUE(Deliver(*editor, 'fea!'));
    ASSERT_TRUE(Deliver(*editor, 'bug!'));
    ASSERT_TRUE(Deliver(*editor, 'for!'));
    const auto calls = opener.Calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls)
        EXPECT_EQ(call.size(), 2u); // the link is one argument of the opener
    // The subject and body are percent-encoded: a space becomes %20, the brackets %28 and %29, and
    // the colon %3A. The "&" between subject and body stays plain because it separates the two
    // fields.
    EXPECT_EQ(calls[0][1], "mailto:help@example.org?subject=Kestrova%20v1.5.0%20%28x64%29%20"
                           "Feature%20Request&body=Features%20requested%3A");
    // The body of a bug report ends in a system version that depends on the machine running the
    // test, so it is matched as three numbers with dots between them.
    EXPECT_TRUE(std::regex_match(
        calls[1][1], std::regex(R"(mailto:help@example\.org\?subject=Kestrova%20v1\.5\.0)"
                                R"(%20%28x64%29%20Bug%20Report&body=.+%20Version%20)"
                                R"([0-9]+\.[0-9]+\.[0-9]+)")))
        << calls[1][1];
    EXPECT_EQ(calls[2][1], "https://example.org/forum");
}

TEST_F(SupportPageTest, TheUserGuideButtonOpensTheUserGuidePage)
{
    Settings()->AddString(kUserGuidePageSetting, "https://example.org/guide");
    ASSERT_NE(OpenEditor(), nullptr);
    RecordedOpener opener;
    {
        // The click changes the page's state and so needs the window lock; the hold ends before
        // the recorded calls are read.
        WindowHold hold(*editor);
        Click(FindButton(Page(editor->MainTabs(), 2), "['book'] Open user guide"));
    }
    ASSERT_EQ(opener.Calls().size(), 1u);
    EXPECT_EQ(opener.Calls()[0],
              (std::vector<std::string>{"xdg-open", "https://example.org/guide"}));
}

TEST_F(SupportPageTest, WithoutAddressesTheFeedbackButtonsDoNothing)
{
    ASSERT_NE(OpenEditor(), nullptr);
    RecordedOpener opener;
    // With no address set, each message is still handled, but no link is built from an empty
    // address and the opener is not called.
    for (uint32 what : {uint32('bug!'), uint32('fea!'), uint32('for!')})
        EXPECT_TRUE(Deliver(*editor, what));
    EXPECT_TRUE(opener.Calls().empty());
}
