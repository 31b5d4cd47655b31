// The process-wide message box reporter and the recording one tests use. The pointer is
// atomic because boxes come from any thread (the settings save at teardown, timer threads);
// swapping the reporter while another thread is inside it remains the registrant's affair.
#include "framework/MessageReporter.h"

#include <atomic>
#include <cstdio>

namespace {

std::atomic<MessageBoxReporter*> sReporter{nullptr};

bool Offers(MessageBoxButtons buttons, MessageBoxAnswer answer)
{
    switch (buttons) {
    case MessageBoxButtons::kOK:
        return answer == MessageBoxAnswer::kOK;
    case MessageBoxButtons::kOKCancel:
        return answer == MessageBoxAnswer::kOK || answer == MessageBoxAnswer::kCancel;
    case MessageBoxButtons::kYesNo:
        return answer == MessageBoxAnswer::kYes || answer == MessageBoxAnswer::kNo;
    case MessageBoxButtons::kYesNoCancel:
        return answer != MessageBoxAnswer::kOK;
    }
    return false;
}

} // namespace

MessageBoxReporter::~MessageBoxReporter() = default;

MessageBoxReporter* SetMessageBoxReporter(MessageBoxReporter* reporter)
{
    return sReporter.exchange(reporter, std::memory_order_acq_rel);
}

MessageBoxReporter* GetMessageBoxReporter()
{
    return sReporter.load(std::memory_order_acquire);
}

MessageBoxAnswer SafeAnswer(MessageBoxButtons buttons)
{
    switch (buttons) {
    case MessageBoxButtons::kOK:
        return MessageBoxAnswer::kOK;
    case MessageBoxButtons::kYesNo:
        return MessageBoxAnswer::kNo;
    case MessageBoxButtons::kOKCancel:
    case MessageBoxButtons::kYesNoCancel:
        return MessageBoxAnswer::kCancel;
    }
    return MessageBoxAnswer::kCancel;
}

MessageBoxAnswer ShowMessageBox(const char* caption, const char* text, MessageBoxIcon icon,
                                MessageBoxButtons buttons, uintptr_t owner)
{
    const MessageBoxRequest request{caption != nullptr ? caption : "", text != nullptr ? text : "",
                                    icon, buttons, owner};
    if (MessageBoxReporter* reporter = GetMessageBoxReporter())
        return reporter->ShowMessageBox(request);
    std::fprintf(stderr, "%s: %s\n", request.caption, request.text);
    return SafeAnswer(buttons);
}

// ---- recording ----

MessageBoxAnswer RecordingMessageBoxReporter::ShowMessageBox(const MessageBoxRequest& request)
{
    std::lock_guard guard(fMutex);
    Entry entry{PString(), PString(), request.icon, request.buttons};
    entry.caption.SetTo(request.caption);
    entry.text.SetTo(request.text);
    fEntries.push_back(entry);
    if (fHasAnswer && Offers(request.buttons, fAnswer))
        return fAnswer;
    return SafeAnswer(request.buttons);
}

void RecordingMessageBoxReporter::SetAnswer(MessageBoxAnswer answer)
{
    std::lock_guard guard(fMutex);
    fHasAnswer = true;
    fAnswer = answer;
}

std::vector<RecordingMessageBoxReporter::Entry> RecordingMessageBoxReporter::Entries() const
{
    std::lock_guard guard(fMutex);
    return fEntries;
}

int32 RecordingMessageBoxReporter::Count() const
{
    std::lock_guard guard(fMutex);
    return int32(fEntries.size());
}

void RecordingMessageBoxReporter::Clear()
{
    std::lock_guard guard(fMutex);
    fEntries.clear();
}
