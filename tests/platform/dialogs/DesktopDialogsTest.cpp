// The arguments each dialog program is given, the answers read back from it, and a real run
// of a stand-in program: texts arrive as single arguments, whatever they hold.

#include "platform/dialogs/DesktopDialogs.h"

#include <gtest/gtest.h>

#include "tests/platform/FakeProgram.h"

namespace {

using Arguments = std::vector<std::string>;

// The title is fixed so that the expected argument lists can spell it out, and the default text
// serves the tests that do not care what the box says.
MessageBoxRequest Request(MessageBoxIcon icon, MessageBoxButtons buttons,
                          const char* text = "Save the phrase?")
{
    return MessageBoxRequest{"Kestrova", text, icon, buttons, 0};
}

} // namespace

// Whole lists are compared, so an argument that is added, dropped or moved fails the test even
// when the program would accept it.
TEST(DesktopDialogsTest, MessageBoxArgumentsForEachProgram)
{
    // Zenity's question has two buttons of its own, so with three answers Yes and No take the
    // places of its OK and Cancel, and Cancel becomes an extra button. KDialog gets a --yesno box
    // for OK and Cancel too, with both buttons relabelled. kNone gives an empty list, which stands
    // for nothing to run.
    const struct {
        DialogProgram program;
        MessageBoxIcon icon;
        MessageBoxButtons buttons;
        Arguments arguments;
    } cases[] = {
        {DialogProgram::kZenity, MessageBoxIcon::kError, MessageBoxButtons::kOK,
         {"zenity", "--error", "--no-markup", "--title=Kestrova", "--text=Save the phrase?"}},
        {DialogProgram::kZenity, MessageBoxIcon::kWarning, MessageBoxButtons::kOK,
         {"zenity", "--warning", "--no-markup", "--title=Kestrova", "--text=Save the phrase?"}},
        {DialogProgram::kZenity, MessageBoxIcon::kQuestion, MessageBoxButtons::kYesNoCancel,
         {"zenity", "--question", "--no-markup", "--title=Kestrova", "--text=Save the phrase?",
          "--ok-label=Yes", "--cancel-label=No", "--extra-button=Cancel"}},
        {DialogProgram::kKDialog, MessageBoxIcon::kQuestion, MessageBoxButtons::kOKCancel,
         {"kdialog", "--title", "Kestrova", "--yesno", "Save the phrase?", "--yes-label", "OK",
          "--no-label", "Cancel"}},
        {DialogProgram::kKDialog, MessageBoxIcon::kWarning, MessageBoxButtons::kOK,
         {"kdialog", "--title", "Kestrova", "--sorry", "Save the phrase?"}},
        {DialogProgram::kNone, MessageBoxIcon::kError, MessageBoxButtons::kOK, {}},
    };
    for (const auto& c : cases) {
        // The kNone row has no element 1, so it needs a name of its own in the trace.
        SCOPED_TRACE(c.arguments.empty() ? "none" : c.arguments[1]);
        EXPECT_EQ(MessageBoxArguments(c.program, Request(c.icon, c.buttons)), c.arguments);
    }
}

// The answer depends on the program, the buttons and the exit status together, and for zenity with
// three buttons also on what it printed.
TEST(DesktopDialogsTest, AnswersFromExitStatusAndOutput)
{
    using B = MessageBoxButtons;
    using A = MessageBoxAnswer;
    // Zenity's status 1 covers both the No button and the extra one, and the printed label tells
    // them apart: 1 with "Cancel\n" is kCancel, 1 with nothing is kNo. KDialog has a status for
    // each button, 0, 1 and 2. A box with just OK answers kOK even for status 1.
    const struct {
        DialogProgram program;
        B buttons;
        int32 status;
        const char* output;
        A answer;
    } cases[] = {
        {DialogProgram::kZenity, B::kOK, 1, "", A::kOK},
        {DialogProgram::kZenity, B::kOKCancel, 0, "", A::kOK},
        {DialogProgram::kZenity, B::kOKCancel, 1, "", A::kCancel},
        {DialogProgram::kZenity, B::kYesNo, 0, "", A::kYes},
        {DialogProgram::kZenity, B::kYesNo, 1, "", A::kNo},
        {DialogProgram::kZenity, B::kYesNo, -1, "", A::kNo},   // failed: the safe answer
        {DialogProgram::kZenity, B::kYesNoCancel, 1, "Cancel\n", A::kCancel},
        {DialogProgram::kZenity, B::kYesNoCancel, 1, "", A::kNo},
        {DialogProgram::kZenity, B::kYesNoCancel, 5, "", A::kCancel},
        {DialogProgram::kKDialog, B::kYesNoCancel, 0, "", A::kYes},
        {DialogProgram::kKDialog, B::kYesNoCancel, 1, "", A::kNo},
        {DialogProgram::kKDialog, B::kYesNoCancel, 2, "", A::kCancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.buttons) << " exit " << c.status);
        EXPECT_EQ(MessageBoxAnswerFrom(c.program, c.buttons, c.status, c.output), c.answer);
    }
}

TEST(DesktopDialogsTest, TheReporterRunsTheProgramWithTheTextsAsTheyAre)
{
    // Status 0 with no output is what a Yes looks like, so the answer expected below can come from
    // this run.
    FakeProgram zenity("zenity", 0);
    // Asserted before DISPLAY is touched: a failed assertion leaves the test at once and would
    // skip the restoring further down.
    ASSERT_EQ(FindDialogProgram(), DialogProgram::kZenity);
    const char* display = std::getenv("DISPLAY");
    // Copied because setenv may invalidate the text that getenv pointed to.
    const std::string oldDisplay = display != nullptr ? display : "";
    // The reporter starts no program without a display. The fake opens no window, so nothing has
    // to be running at :99.
    setenv("DISPLAY", ":99", 1);
    DesktopMessageBoxReporter reporter;
    // Leading dashes, markup, command substitutions and quotes would each come out changed if a
    // shell or an option parser got hold of the text on its way.
    const char* text = "-- <b>not markup</b>; $(id) `id` 'quoted'";
    EXPECT_EQ(reporter.ShowMessageBox(Request(MessageBoxIcon::kQuestion,
                                              MessageBoxButtons::kYesNo, text)),
              MessageBoxAnswer::kYes);
    // Only whether the pointer was null matters here; the value comes from the copy.
    if (display != nullptr)
        setenv("DISPLAY", oldDisplay.c_str(), 1);
    else
        unsetenv("DISPLAY");
    // No waiting is needed: the answer came from the exit status, and the script writes its
    // arguments before it exits.
    const Arguments arguments = zenity.Arguments();
    ASSERT_GE(arguments.size(), 4u);
    // The script does not record its own name, so places are one lower than in the lists above:
    // --question, --no-markup and --title are 0 to 2, and the text is 3.
    EXPECT_EQ(arguments[3], std::string("--text=") + text);
}

TEST(DesktopDialogsTest, FileDialogArgumentsForEachProgram)
{
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::kOpenSeveral;
    request.title = "Import MIDI";
    request.start = "/home/user/Music";
    // One filter is written two ways: zenity wants the name, a bar and the patterns, KDialog the
    // name with the patterns in brackets.
    request.filters.push_back(FileDialogFilter{"MIDI files", {"*.mid", "*.midi"}});
    // The line break as separator makes zenity's output match what FileDialogPathsFrom() splits;
    // for KDialog, --separate-output does that.
    EXPECT_EQ(FileDialogArguments(DialogProgram::kZenity, request),
              (Arguments{"zenity", "--file-selection", "--title=Import MIDI", "--multiple",
                         "--separator=\n", "--filename=/home/user/Music",
                         "--file-filter=MIDI files | *.mid *.midi"}));
    EXPECT_EQ(FileDialogArguments(DialogProgram::kKDialog, request),
              (Arguments{"kdialog", "--title", "Import MIDI", "--getopenfilename",
                         "/home/user/Music", "MIDI files (*.mid *.midi)", "--multiple",
                         "--separate-output"}));
    // The title and start folder carry over from above. With the filters cleared, no filter
    // argument may appear, not even an empty one.
    request.kind = FileDialogRequest::Kind::kSave;
    request.filters.clear();
    EXPECT_EQ(FileDialogArguments(DialogProgram::kZenity, request),
              (Arguments{"zenity", "--file-selection", "--title=Import MIDI", "--save",
                         "--confirm-overwrite", "--filename=/home/user/Music"}));
}

TEST(DesktopDialogsTest, ChosenPathsComeOnePerLineAndNoneWhenCancelled)
{
    // The line break after the last path must not produce a third, empty path, and a space inside
    // a name does not split it.
    const std::vector<PString> two = FileDialogPathsFrom(0, "/a/One.mid\n/b/Two words.mid\n");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_STREQ(two[0].String(), "/a/One.mid");
    EXPECT_STREQ(two[1].String(), "/b/Two words.mid");
    // A status other than 0 means cancelled, even if a path was printed.
    EXPECT_TRUE(FileDialogPathsFrom(1, "/a/One.mid\n").empty());
    EXPECT_TRUE(FileDialogPathsFrom(0, "").empty());

    // This output has no line break at its end, so the last line must count without one.
    FakeProgram zenity("zenity", 0, "/tmp/Chosen.mid");
    FileDialogRequest request;
    request.title = "Open";
    const std::vector<PString> chosen = DesktopFileDialogs().Choose(request);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_STREQ(chosen[0].String(), "/tmp/Chosen.mid");
}

TEST(DesktopDialogsTest, RegisteredDialogsAnswerInsteadOfTheDesktop)
{
    // SetFileDialogs() is handed the address of this local object, so it has to be unregistered
    // before the test returns.
    RecordingFileDialogs recording;
    recording.SetAnswer({PString("/x/Phrase.mid")});
    FileDialogs* previous = SetFileDialogs(&recording);
    FileDialogRequest request;
    request.title = "Export";
    const std::vector<PString> chosen = ChooseFiles(request);
    // Put back ahead of the assertions, since a failed one returns early and would leave a pointer
    // to a destroyed object registered.
    SetFileDialogs(previous);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_STREQ(chosen[0].String(), "/x/Phrase.mid");
    ASSERT_EQ(recording.Requests().size(), 1u);
    EXPECT_STREQ(recording.Requests()[0].title.String(), "Export");
}

TEST(DesktopDialogsTest, WithoutADisplayTheBoxGetsItsSafeAnswer)
{
    // The fake is there to be found, so an empty argument list shows that it was not started, and
    // its status 0 would not have read as kCancel.
    FakeProgram zenity("zenity", 0);
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string oldDisplay = display != nullptr ? display : "";
    const std::string oldWayland = wayland != nullptr ? wayland : "";
    // Both variables have to go, because either one can announce a display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    DesktopMessageBoxReporter reporter;
    EXPECT_EQ(reporter.ShowMessageBox(Request(MessageBoxIcon::kQuestion,
                                              MessageBoxButtons::kYesNoCancel)),
              MessageBoxAnswer::kCancel);
    // The argument file does not exist until the script has run, and a missing file reads as an
    // empty list.
    EXPECT_TRUE(zenity.Arguments().empty());
    // A variable that was not set before needs no restoring, as it is already unset.
    if (display != nullptr)
        setenv("DISPLAY", oldDisplay.c_str(), 1);
    if (wayland != nullptr)
        setenv("WAYLAND_DISPLAY", oldWayland.c_str(), 1);
}
