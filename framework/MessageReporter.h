// MessageReporter.h — where message boxes go: the window layer shows them, tests record them.
//
// The framework and the subsystems above it show what the user must see as a message box
// with a short caption. They call ShowMessageBox; the registered reporter decides how the
// box appears. The window layer registers one that opens a real box over the foreground
// window; tests register a RecordingMessageBoxReporter. Without a reporter the box is
// written to standard error and answered with its safe choice (OK, Cancel or No).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

// Captions the system uses for its boxes.
constexpr const char* kFatalErrorCaption = "Fatal error";
constexpr const char* kCriticalErrorCaption = "Critical error";
constexpr const char* kWarningCaption = "Warning";

enum class MessageBoxIcon : int32 { kNone, kInformation, kWarning, kError, kQuestion };
enum class MessageBoxButtons : int32 { kOK, kOKCancel, kYesNo, kYesNoCancel };
enum class MessageBoxAnswer : int32 { kOK, kCancel, kYes, kNo };

struct MessageBoxRequest {
    const char* caption; // never null when handed to a reporter
    const char* text;    // never null either
    MessageBoxIcon icon;
    MessageBoxButtons buttons;
    uintptr_t owner; // native window; 0: the foreground window
};

class MessageBoxReporter {
public:
    virtual ~MessageBoxReporter();
    // Shows the box and returns once it is answered. Called on the reporting thread.
    virtual MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) = 0;
};

// Borrowed: a reporter must outlive its registration. Null goes back to standard error.
// Returns the reporter that was registered before. Register before other threads report.
MessageBoxReporter* SetMessageBoxReporter(MessageBoxReporter* reporter);
MessageBoxReporter* GetMessageBoxReporter();

// Any thread. Null texts count as empty.
MessageBoxAnswer ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon,
                                MessageBoxButtons buttons = MessageBoxButtons::kOK,
                                uintptr_t owner = 0);
// The answer a box gets when nobody can ask the user: OK, Cancel, No, Cancel.
MessageBoxAnswer SafeAnswer(MessageBoxButtons buttons);

// Keeps every box it is shown and answers each with its safe choice, or with the answer
// set by SetAnswer where the buttons offer it. Thread-safe.
class RecordingMessageBoxReporter : public MessageBoxReporter {
public:
    struct Entry {
        PString caption;
        PString text;
        MessageBoxIcon icon;
        MessageBoxButtons buttons;
    };

    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override;
    void SetAnswer(MessageBoxAnswer answer);
    std::vector<Entry> Entries() const;
    int32 Count() const;
    void Clear();

private:
    mutable std::mutex fMutex;
    std::vector<Entry> fEntries;
    bool fHasAnswer = false;
    MessageBoxAnswer fAnswer = MessageBoxAnswer::kOK;
};

// Registers a reporter for a scope and puts the previous one back at its end.
class ScopedMessageBoxReporter {
public:
    explicit ScopedMessageBoxReporter(MessageBoxReporter* reporter)
        : fPrevious(SetMessageBoxReporter(reporter))
    {
    }
    ~ScopedMessageBoxReporter() { SetMessageBoxReporter(fPrevious); }
    ScopedMessageBoxReporter(const ScopedMessageBoxReporter&) = delete;
    ScopedMessageBoxReporter& operator=(const ScopedMessageBoxReporter&) = delete;

private:
    MessageBoxReporter* fPrevious;
};
