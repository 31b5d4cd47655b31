// The application object: folders, the settings file and the deferred-call queue.
//
// Delicate points:
// - The settings file is outside bytes. It is parsed into the local form first (the image
//   unpacked with a bounded size, the message rebuilt by the bounded reader), and only a
//   whole, valid message replaces the settings. A load that failed is not remembered as a
//   success: the same path is read again next time.
// - Saving goes to a new file beside the old one, renamed over it once every byte is
//   written, so a full disk or a crash in the middle never leaves a cut settings file.
// - Deferred calls run outside the queue lock, one at a time, each taken off the list
//   before it runs. Teardown quits the looper first (so no RunDueCalls of the looper thread
//   is left), then closes the queue lock's gate to other threads and takes the lock once,
//   waiting out a RunDueCalls holding it elsewhere; every later attempt is refused.
#include "framework/PApplication.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "framework/MessageReporter.h"
#include "framework/PBuffer.h"
#include "framework/PFile.h"
#include "framework/PSemaphore.h"
#include "framework/PThread.h"
#include "framework/PTime.h"
#include "framework/Status.h"
#include "platform/os/KnownFolders.h"

namespace {

constexpr int32 kMaxTempPathLength = 260;
constexpr char kWriteErrorCaption[] = "File Write Error";
constexpr char kWriteErrorFormat[] = "Cannot save settings file into\n%s";
// The image tag as the file holds it: 'Sett' written little-endian.
constexpr uint8 kSettingsTagBytes[4] = {0x74, 0x74, 0x65, 0x53}; // "tteS"

std::atomic<DeferredCallWake> sWake{nullptr};
std::atomic<MessagePump*> sPump{nullptr};

// The path with '/' between folders, as the file system wants it.
PString NativePath(const char* path)
{
    PString native;
    native.SetTo(path);
    native.ReplaceAll("\\", "/");
    return native;
}

// The folder part of a settings path: up to its last '/' or, failing that, its last '\';
// empty for a bare file name or a file directly in the root (which is never created).
PString FolderOfPath(const PString& path)
{
    const char* text = path.String();
    const char* slash = std::strrchr(text, '/');
    if (slash == nullptr)
        slash = std::strrchr(text, '\\');
    PString folder;
    if (slash != nullptr && slash > text)
        folder.SetTo(text, int32(slash - text));
    return folder;
}

} // namespace

// ---- folders ----

PString ChooseTempFolder(const char* platformTemp, const PString& documents)
{
    const size_t length = platformTemp != nullptr ? std::strlen(platformTemp) : 0;
    if (length == 0 || length > size_t(kMaxTempPathLength))
        return documents;
    PString temp;
    temp.SetTo(platformTemp);
    const char last = platformTemp[length - 1];
    if (last == '/' || last == '\\')
        temp.SetTo(platformTemp, int32(length - 1));
    if (temp.IsEmpty())
        return documents; // the root itself is no place for our files
    return temp;
}

ApplicationFolders PlatformApplicationFolders()
{
    ApplicationFolders folders;
    folders.documents.SetTo(os::DocumentsFolder().c_str());
    folders.publicDocuments.SetTo(os::PublicDocumentsFolder().c_str());
    folders.temp = ChooseTempFolder(os::TempFolder().c_str(), folders.documents);
    return folders;
}

// ---- hooks of the window layer ----

void SetDeferredCallWake(DeferredCallWake wake)
{
    sWake.store(wake, std::memory_order_release);
}

MessagePump::~MessagePump() = default;

MessagePump* SetMessagePump(MessagePump* pump)
{
    return sPump.exchange(pump, std::memory_order_acq_rel);
}

int32 PumpMessages()
{
    MessagePump* pump = sPump.load(std::memory_order_acquire);
    if (pump == nullptr)
        return 0;
    int32 dispatched = 0;
    bool clicked = false;
    PumpedMessage kind = PumpedMessage::kOther;
    for (int32 taken = 0; taken < PApplication::kMaxPumpedMessages; taken++) {
        if (!pump->TakeMessage(&kind))
            break;
        if (kind == PumpedMessage::kButtonDown)
            clicked = true; // a click ends dispatching for this call
        if (clicked || kind == PumpedMessage::kMouseMove)
            continue;
        pump->DispatchMessage();
        dispatched++;
    }
    return dispatched;
}

// ---- life cycle ----

struct PApplication::DeferredCall {
    uint32 argument = 0;
    void* userValue = nullptr;
    DeferredCallback callback = nullptr;
    DeferredFunction function;  // used when there is no plain callback
    PSemaphore* done = nullptr; // borrowed; released after the call
    int64 dueTime = 0;          // PSystemTime; 0: as soon as possible
};

PApplication::PApplication() : PApplication(PlatformApplicationFolders()) {}

PApplication::PApplication(const ApplicationFolders& folders) : PLooper("APP"), fFolders(folders)
{
    AddHandler(kAnyWhat, HandleNothing, this);
    AddHandler(kRunDueCallsMessage, HandleRunDueCalls, this);
}

PApplication::~PApplication()
{
    // A looper that has run must have ended before it is destroyed; its thread may be the
    // one serving deferred calls, so it ends first.
    if (ThreadID() != 0 && !IsQuitting())
        Quit();

    fCallLock.SetGate(CurrentThreadID());
    if (fCallLock.TryLock())
        fCallLock.Unlock();
    fCallsEnabled = false;
    while (!fCalls.IsEmpty()) {
        std::unique_ptr<DeferredCall> call(fCalls.DetachItemAt(fCalls.Count() - 1));
        if (call->done != nullptr)
            call->done->Release(); // its waiter wakes; the call never runs
    }

    if (!fSettingsSaved)
        SaveSettings(true);
}

void PApplication::Quit()
{
    PLooper::Quit(); // "APP" is not destroyed by its quit
}

int32 PApplication::Run()
{
    PLooper::Run();
    fApplicationThread = CurrentThreadID();
    return 0;
}

void PApplication::AdoptApplicationThread()
{
    fApplicationThread = CurrentThreadID();
}

bool PApplication::HandleNothing(void* user, PMessage* message)
{
    return false;
}

bool PApplication::HandleRunDueCalls(void* user, PMessage* message)
{
    static_cast<PApplication*>(user)->RunDueCalls();
    return true;
}

PString* PApplication::GetFolder(PString* out) const
{
    if (out != nullptr)
        *out = fFolders.publicDocuments;
    return out;
}

// ---- the settings file ----

int32 PApplication::ReadSettingsImage(const void* bytes, uint32 size, PMessage* settings)
{
    if (bytes == nullptr || settings == nullptr || size > uint32(INT32_MAX))
        return kFailed;
    const uint8* file = static_cast<const uint8*>(bytes);
    if (size < sizeof(kSettingsTagBytes) ||
        std::memcmp(file, kSettingsTagBytes, sizeof(kSettingsTagBytes)) != 0)
        return PMessage::Unflatten(settings, bytes, size);

    PBuffer image;
    image.SetView(bytes, int32(size));
    PBuffer flattened;
    if (flattened.Decompress(image, false, kMaxSettingsBytes) != kOK || flattened.Size() <= 0)
        return kFailed;
    return PMessage::Unflatten(settings, flattened.Data(), uint32(flattened.Size()));
}

int32 PApplication::WriteSettingsImage(const PMessage& settings, PBuffer* out)
{
    if (out == nullptr)
        return kFailed;
    out->MakeEmpty();
    const int32 size = settings.FlattenedSize();
    PBuffer flattened;
    if (size <= 0 || !flattened.Reserve(size, 0) ||
        settings.Flatten(flattened.Data(), uint32(size)) != kOK)
        return kFailed;
    flattened.SetPosition(size);
    if (flattened.CompressTo(*out, kSettingsImageTag) != kOK) {
        out->MakeEmpty();
        return kFailed;
    }
    return kOK;
}

int32 PApplication::LoadSettings(const char* path)
{
    if (path == nullptr || *path == '\0')
        return kFailed;
    if (fSettingsLoaded && fSettingsPath == path)
        return kOK;
    fSettingsPath.SetTo(path);
    fSettingsLoaded = false;

    PBuffer file;
    if (file.LoadFile(path, false) != kOK)
        return kFailed;
    if (ReadSettingsImage(file.Data(), uint32(file.Size()), &fSettings) != kOK)
        return kFailed;
    fSettingsLoaded = true;
    return kOK;
}

int32 PApplication::SaveSettings(bool final)
{
    fSettingsSaved = final;
    if (fSettingsPath.IsEmpty())
        return kFailed; // never loaded: there is nowhere to write

    PBuffer image;
    bool written = WriteSettingsImage(fSettings, &image) == kOK;
    if (written) {
        const PString path = NativePath(fSettingsPath.String());
        const PString folder = FolderOfPath(path);
        if (!folder.IsEmpty())
            CreateFolderPath(folder.String());
        // Whole or not at all, under a name of its own: two processes saving at once
        // never write into one temporary file.
        written = image.SaveFile(path.String()) == kOK;
    }
    if (!written) {
        const PString text = PString::Format(kWriteErrorFormat, fSettingsPath.String());
        ShowMessageBox(kWriteErrorCaption, text.String(), MessageBoxIcon::kWarning);
        return kFailed;
    }
    return kOK;
}

// ---- deferred calls ----

void PApplication::PostDeferredCall(DeferredFunction function)
{
    if (!fCallsEnabled)
        return;
    const uint32 applicationThread = fApplicationThread.load();
    if (applicationThread != 0 && applicationThread == CurrentThreadID()) {
        if (function)
            function();
        return;
    }
    auto call = std::make_unique<DeferredCall>();
    call->function = std::move(function);
    Enqueue(call.release());
}

void PApplication::QueueDeferredCall(DeferredFunction function, int64 dueTime, PSemaphore* done)
{
    auto call = std::make_unique<DeferredCall>();
    call->function = std::move(function);
    call->dueTime = dueTime;
    call->done = done;
    Enqueue(call.release());
}

void PApplication::QueueDeferredCall(DeferredCallback callback, uint32 argument, void* userValue,
                                     int64 dueTime, PSemaphore* done)
{
    auto call = std::make_unique<DeferredCall>();
    call->callback = callback;
    call->argument = argument;
    call->userValue = userValue;
    call->dueTime = dueTime;
    call->done = done;
    Enqueue(call.release());
}

void PApplication::Enqueue(DeferredCall* call)
{
    std::unique_ptr<DeferredCall> owned(call);
    if (!fCallsEnabled || !fCallLock.TryLock()) {
        if (owned->done != nullptr)
            owned->done->Release(); // dropped; its waiter must not hang
        return;
    }
    fCalls.AddItem(owned.release()); // the queue's from here on
    fCallLock.Unlock();
    Wake();
}

void PApplication::Wake()
{
    if (DeferredCallWake wake = sWake.load(std::memory_order_acquire)) {
        wake(fWindowHandle.load(), kRunDueCallsMessage, this);
        return;
    }
    PostMessage(kRunDueCallsMessage);
}

int32 PApplication::CountDeferredCalls()
{
    if (!fCallLock.TryLock())
        return 0;
    const int32 count = fCalls.Count();
    fCallLock.Unlock();
    return count;
}

int64 PApplication::NextDueCallTime()
{
    if (IsQuitting() || !fCallsEnabled || !fCallLock.TryLock())
        return -1;
    int64 next = -1;
    for (const DeferredCall* call : fCalls) {
        if (next < 0 || call->dueTime < next)
            next = call->dueTime;
        if (next == 0)
            break;
    }
    fCallLock.Unlock();
    return next;
}

void PApplication::RunDueCalls()
{
    if (IsQuitting() || !fCallsEnabled || !fCallLock.TryLock())
        return;
    const int32 count = fCalls.Count();
    fCallLock.Unlock();
    if (count == 0)
        return;

    int32 index = 0;
    while (!IsQuitting()) {
        if (!fCallLock.TryLock())
            return;
        if (index >= fCalls.Count()) {
            fCallLock.Unlock();
            return;
        }
        DeferredCall* next = fCalls.ItemAt(index);
        if (next->dueTime != 0 && next->dueTime > PSystemTime()) {
            fCallLock.Unlock();
            index++; // not yet due: it keeps its place
            continue;
        }
        std::unique_ptr<DeferredCall> call(fCalls.DetachItemAt(index));
        fCallLock.Unlock();
        if (call->callback != nullptr)
            call->callback(call->argument, call->userValue);
        else if (call->function)
            call->function();
        if (call->done != nullptr)
            call->done->Release();
        // The position now holds the next call.
    }
}
