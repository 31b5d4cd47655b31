// The desktop's dialogs through zenity or kdialog. The two programs differ in how they take
// their texts and report answers, so both directions are written out as small pure functions
// (arguments from a request, an answer from an exit status) that the tests check as tables;
// the reporter and the file dialogs only run the program between them.
//
// zenity reads its texts as markup unless told otherwise: --no-markup keeps a text literal.
// Values are passed as "--option=value", one argument each, so a text that begins with '-'
// stays a text. kdialog takes a value as the argument behind its option.

#include "platform/dialogs/DesktopDialogs.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/os/Process.h"

namespace {

// Null means nobody has registered dialogs, and ChooseFiles then uses its own desktop ones. The
// pointer is not owned, and it is atomic so that one thread can swap it while another is choosing
// files.
std::atomic<FileDialogs*> sFileDialogs{nullptr};

std::string Text(const char* text)
{
    // A std::string must not be built from a null pointer, so a missing text becomes an empty
    // argument value.
    return text != nullptr ? std::string(text) : std::string();
}

std::string Text(const PString& text)
{
    return Text(text.String());
}

// The buttons outrank the icon, because the one-button kinds have no place for a second answer: a
// kYesNo request with kError is shown as a question.
const char* ZenityKind(const MessageBoxRequest& request)
{
    if (request.buttons != MessageBoxButtons::kOK)
        return "--question";
    switch (request.icon) {
    case MessageBoxIcon::kError:
        return "--error";
    case MessageBoxIcon::kWarning:
        return "--warning";
    default:
        return "--info";
    }
}

// Here too the buttons come first. kOKCancel borrows the yes/no box, whose buttons
// MessageBoxArguments then relabels.
const char* KDialogKind(const MessageBoxRequest& request)
{
    switch (request.buttons) {
    case MessageBoxButtons::kOKCancel:
    case MessageBoxButtons::kYesNo:
        return "--yesno";
    case MessageBoxButtons::kYesNoCancel:
        return "--yesnocancel";
    case MessageBoxButtons::kOK:
        break;
    }
    switch (request.icon) {
    case MessageBoxIcon::kError:
        return "--error";
    case MessageBoxIcon::kWarning:
        return "--sorry";
    default:
        return "--msgbox";
    }
}

// The patterns of a filter as the programs write them: "*.mid *.midi".
std::string JoinedPatterns(const FileDialogFilter& filter)
{
    std::string patterns;
    for (const PString& pattern : filter.patterns) {
        if (!patterns.empty())
            patterns += ' ';
        patterns += Text(pattern);
    }
    // No patterns, or only empty ones, become "*", so the filter shows every file rather than
    // being passed without a pattern.
    return patterns.empty() ? std::string("*") : patterns;
}

// kdialog takes its start folder by position, ahead of the filters, so this has to yield something
// even when the request names no start.
std::string StartFolder(const FileDialogRequest& request)
{
    if (!request.start.IsEmpty())
        return Text(request.start);
    const char* home = std::getenv("HOME");
    // HOME counts only as an absolute path; unset, empty or relative, it gives way to the root
    // folder.
    return home != nullptr && *home == '/' ? std::string(home) : std::string("/");
}

} // namespace

DialogProgram FindDialogProgram()
{
    if (!os::FindProgram("zenity").empty())
        return DialogProgram::kZenity;
    if (!os::FindProgram("kdialog").empty())
        return DialogProgram::kKDialog;
    return DialogProgram::kNone;
}

std::vector<std::string> MessageBoxArguments(DialogProgram program,
                                             const MessageBoxRequest& request)
{
    const std::string caption = Text(request.caption);
    const std::string text = Text(request.text);
    if (program == DialogProgram::kZenity) {
        std::vector<std::string> arguments = {"zenity", ZenityKind(request), "--no-markup",
                                              "--title=" + caption, "--text=" + text};
        switch (request.buttons) {
        case MessageBoxButtons::kOK:
            break;
        case MessageBoxButtons::kOKCancel:
            arguments.insert(arguments.end(), {"--ok-label=OK", "--cancel-label=Cancel"});
            break;
        case MessageBoxButtons::kYesNo:
            arguments.insert(arguments.end(), {"--ok-label=Yes", "--cancel-label=No"});
            break;
        case MessageBoxButtons::kYesNoCancel:
            // zenity's question box has two buttons of its own, so the third is an extra one.
            // MessageBoxAnswerFrom recognises it by this exact label, so the two must change
            // together.
            arguments.insert(arguments.end(),
                             {"--ok-label=Yes", "--cancel-label=No", "--extra-button=Cancel"});
            break;
        }
        return arguments;
    }
    if (program == DialogProgram::kKDialog) {
        // The text is the value of the kind option and must stand directly behind it; further
        // options go after the text.
        std::vector<std::string> arguments = {"kdialog", "--title", caption, KDialogKind(request),
                                              text};
        if (request.buttons == MessageBoxButtons::kOKCancel) {
            arguments.insert(arguments.end(),
                             {"--yes-label", "OK", "--no-label", "Cancel"});
        }
        return arguments;
    }
    return {};
}

MessageBoxAnswer MessageBoxAnswerFrom(DialogProgram program, MessageBoxButtons buttons,
                                      int32 exitStatus, const std::string& output)
{
    const MessageBoxAnswer safe = SafeAnswer(buttons);
    switch (buttons) {
    case MessageBoxButtons::kOK:
        // With one button there is nothing else to answer, so even a failed program gives kOK.
        return MessageBoxAnswer::kOK;
    case MessageBoxButtons::kOKCancel:
        // Any status but 0 counts as Cancel, whether the button was pressed, the box was closed or
        // the program failed.
        return exitStatus == 0 ? MessageBoxAnswer::kOK : MessageBoxAnswer::kCancel;
    case MessageBoxButtons::kYesNo:
        if (exitStatus == 0)
            return MessageBoxAnswer::kYes;
        // Only status 1 is read as No: 0 gives kYes, 1 gives kNo, and 5 gives the safe answer.
        return exitStatus == 1 ? MessageBoxAnswer::kNo : safe;
    case MessageBoxButtons::kYesNoCancel:
        if (exitStatus == 0)
            return MessageBoxAnswer::kYes;
        // Status 1 stands for two buttons here, so the output decides. Only its start is compared,
        // so "Cancel" followed by a line break still matches, while empty output means No.
        if (program == DialogProgram::kZenity && exitStatus == 1) {
            // The extra button prints its label; No prints nothing.
            return output.rfind("Cancel", 0) == 0 ? MessageBoxAnswer::kCancel
                                                  : MessageBoxAnswer::kNo;
        }
        // kdialog tells its buttons apart by status alone: 1 is No, and its Cancel, 2, takes the
        // safe answer below along with every failure.
        if (program == DialogProgram::kKDialog && exitStatus == 1)
            return MessageBoxAnswer::kNo;
        return safe;
    }
    return safe;
}

MessageBoxAnswer DesktopMessageBoxReporter::ShowMessageBox(const MessageBoxRequest& request)
{
    // Without a display the program could not show the box; standard error still can.
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY");
    const DialogProgram program = display ? FindDialogProgram() : DialogProgram::kNone;
    if (program != DialogProgram::kNone) {
        const os::ProgramResult result = os::RunProgram(MessageBoxArguments(program, request));
        // If the program did not start, its exit status says nothing about the user, so control
        // drops to the standard error path below.
        if (result.started) {
            return MessageBoxAnswerFrom(program, request.buttons, result.exitStatus,
                                        result.output);
        }
    }
    std::fprintf(stderr, "%s: %s\n", request.caption, request.text);
    return SafeAnswer(request.buttons);
}

// ---- file dialogs ----

FileDialogs::~FileDialogs() = default;

std::vector<std::string> FileDialogArguments(DialogProgram program,
                                             const FileDialogRequest& request)
{
    using Kind = FileDialogRequest::Kind;
    if (program == DialogProgram::kZenity) {
        std::vector<std::string> arguments = {"zenity", "--file-selection",
                                              "--title=" + Text(request.title)};
        // zenity would otherwise join the paths with '|', which a file name may contain.
        // FileDialogPathsFrom splits at line breaks, so the separator has to be one.
        if (request.kind == Kind::kOpenSeveral)
            arguments.insert(arguments.end(), {"--multiple", "--separator=\n"});
        if (request.kind == Kind::kSave)
            arguments.insert(arguments.end(), {"--save", "--confirm-overwrite"});
        if (request.kind == Kind::kFolder)
            arguments.push_back("--directory");
        if (!request.start.IsEmpty())
            arguments.push_back("--filename=" + Text(request.start));
        // Each filter is an argument of its own: "MIDI files" with "*.mid" and "*.midi" becomes
        // "--file-filter=MIDI files | *.mid *.midi".
        for (const FileDialogFilter& filter : request.filters)
            arguments.push_back("--file-filter=" + Text(filter.name) + " | " +
                                JoinedPatterns(filter));
        return arguments;
    }
    if (program == DialogProgram::kKDialog) {
        std::vector<std::string> arguments = {"kdialog", "--title", Text(request.title)};
        switch (request.kind) {
        case Kind::kOpen:
        case Kind::kOpenSeveral:
            arguments.push_back("--getopenfilename");
            break;
        case Kind::kSave:
            arguments.push_back("--getsavefilename");
            break;
        case Kind::kFolder:
            arguments.push_back("--getexistingdirectory");
            break;
        }
        // This is the value of the kind option pushed just above, and the filters come behind it,
        // so the order of these steps matters.
        arguments.push_back(StartFolder(request));
        if (request.kind != Kind::kFolder && !request.filters.empty()) {
            std::string filters;
            for (const FileDialogFilter& filter : request.filters) {
                // kdialog takes all filters in one argument, with '|' between them, as in "MIDI
                // files (*.mid *.midi)|All (*)".
                if (!filters.empty())
                    filters += '|';
                filters += Text(filter.name) + " (" + JoinedPatterns(filter) + ")";
            }
            arguments.push_back(filters);
        }
        // Without --separate-output the paths would share one line, and FileDialogPathsFrom would
        // take them for a single path.
        if (request.kind == Kind::kOpenSeveral)
            arguments.insert(arguments.end(), {"--multiple", "--separate-output"});
        return arguments;
    }
    return {};
}

std::vector<PString> FileDialogPathsFrom(int32 exitStatus, const std::string& output)
{
    std::vector<PString> paths;
    // The status is checked before the output, so whatever a cancelled or failed program printed
    // is never taken for a path.
    if (exitStatus != 0)
        return paths;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        // Empty lines are skipped. "/a\n/b\n" yields "/a" from 0 to 2 and "/b" from 3 to 5; start
        // is then 6, the size, and the loop ends. A last line without its line break is still
        // taken.
        if (end > start) {
            PString path;
            path.SetTo(output.data() + start, int32(end - start));
            paths.push_back(path);
        }
        start = end + 1;
    }
    return paths;
}

std::vector<PString> DesktopFileDialogs::Choose(const FileDialogRequest& request)
{
    const DialogProgram program = FindDialogProgram();
    if (program == DialogProgram::kNone)
        return {};
    const os::ProgramResult result = os::RunProgram(FileDialogArguments(program, request));
    // A program that could not be started looks like a cancelled dialog to the caller.
    if (!result.started)
        return {};
    return FileDialogPathsFrom(result.exitStatus, result.output);
}

std::vector<PString> RecordingFileDialogs::Choose(const FileDialogRequest& request)
{
    std::lock_guard guard(fMutex);
    fRequests.push_back(request);
    // The answer is copied, not used up, so later calls get the same paths until SetAnswer
    // replaces them.
    return fAnswer;
}

void RecordingFileDialogs::SetAnswer(std::vector<PString> paths)
{
    std::lock_guard guard(fMutex);
    fAnswer = std::move(paths);
}

std::vector<FileDialogRequest> RecordingFileDialogs::Requests() const
{
    std::lock_guard guard(fMutex);
    return fRequests;
}

FileDialogs* SetFileDialogs(FileDialogs* dialogs)
{
    // The release half makes a newly built object visible to the acquiring load in ChooseFiles;
    // the acquire half does the same for the caller that receives the old one.
    return sFileDialogs.exchange(dialogs, std::memory_order_acq_rel);
}

std::vector<PString> ChooseFiles(const FileDialogRequest& request)
{
    static DesktopFileDialogs sDesktop;
    FileDialogs* dialogs = sFileDialogs.load(std::memory_order_acquire);
    // The pointer is read once per call, so a swap during Choose leaves that call on the old
    // dialogs. They must outlive it, even after being replaced.
    return (dialogs != nullptr ? *dialogs : sDesktop).Choose(request);
}
