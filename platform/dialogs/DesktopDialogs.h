// DesktopDialogs.h — message boxes and file dialogs of the desktop, shown by its dialog
// program: zenity or kdialog, whichever PATH holds (zenity first).
//
// Every caption, text, title and path reaches the program as one argument of its own (see
// platform/os/Process.h); nothing is read by a shell. Each call blocks its caller until the
// user answers, as a message box does. Without a dialog program (or, for a message box,
// without a display) the box is written to standard error and answered with its safe
// choice, and a file dialog is cancelled.
//
// The window layer registers a DesktopMessageBoxReporter (framework/MessageReporter.h) and
// the desktop file dialogs at start-up; tests use the recording twins instead.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "framework/MessageReporter.h"
#include "framework/PString.h"
#include "framework/Types.h"

enum class DialogProgram : int32 { kNone, kZenity, kKDialog };

// The program to use: zenity, else kdialog, else none.
DialogProgram FindDialogProgram();

// The argument vector that shows `request` with `program` (the program's name first); empty
// for kNone.
std::vector<std::string> MessageBoxArguments(DialogProgram program,
                                             const MessageBoxRequest& request);
// The answer from the program's exit status and what it printed; the safe answer for
// anything the buttons do not offer (a closed box, a program that failed).
MessageBoxAnswer MessageBoxAnswerFrom(DialogProgram program, MessageBoxButtons buttons,
                                      int32 exitStatus, const std::string& output);

class DesktopMessageBoxReporter : public MessageBoxReporter {
public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
};

// ---- file dialogs ----

struct FileDialogFilter {
    PString name;                              // "MIDI files"
    std::vector<PString> patterns;             // "*.mid", "*.midi"
};

struct FileDialogRequest {
    enum class Kind : int32 { kOpen, kOpenSeveral, kSave, kFolder };
    Kind kind = Kind::kOpen;
    PString title;
    PString start;                             // a folder, or a file path for kSave
    std::vector<FileDialogFilter> filters;
};

std::vector<std::string> FileDialogArguments(DialogProgram program,
                                             const FileDialogRequest& request);
// The chosen paths from the program's output (one per line); none when it was cancelled.
std::vector<PString> FileDialogPathsFrom(int32 exitStatus, const std::string& output);

class FileDialogs {
public:
    virtual ~FileDialogs();
    // Blocks until the user chooses or cancels: the chosen paths, empty when cancelled.
    virtual std::vector<PString> Choose(const FileDialogRequest& request) = 0;
};

class DesktopFileDialogs : public FileDialogs {
public:
    std::vector<PString> Choose(const FileDialogRequest& request) override;
};

// Answers every request with the paths set by SetAnswer (none at first) and keeps the
// requests. Thread-safe.
class RecordingFileDialogs : public FileDialogs {
public:
    std::vector<PString> Choose(const FileDialogRequest& request) override;
    void SetAnswer(std::vector<PString> paths);
    std::vector<FileDialogRequest> Requests() const;

private:
    mutable std::mutex fMutex;
    std::vector<FileDialogRequest> fRequests;
    std::vector<PString> fAnswer;
};

// Borrowed: the dialogs must outlive their registration. Null goes back to the desktop's.
// Returns the dialogs registered before.
FileDialogs* SetFileDialogs(FileDialogs* dialogs);
std::vector<PString> ChooseFiles(const FileDialogRequest& request);
