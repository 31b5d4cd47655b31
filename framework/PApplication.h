// PApplication.h — the application object: the looper "APP" that every plug-in object makes
// first. It knows the user's folders, holds the application settings message and keeps it
// in the settings file, and runs functions other threads hand it on the application's side.
//
// The settings file is a compressed image tagged 'Sett' (PBuffer::CompressTo) around the
// flattened settings message; a file holding the plain flattened message is read too.
//
// Deferred calls run where the editor window's messages are served. A call handed over on
// another thread is queued and the application woken with the window message 2024: through
// the wake function the window layer registers (with the window handle, 0 while there is
// none: the window layer then wakes its kit or falls back as below); without one by the
// message 2024 posted to the application's own looper, whose thread then runs them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "framework/PLooper.h"
#include "framework/PLooperLock.h"
#include "framework/PMessage.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"

class PApplication;
class PBuffer;
class PSemaphore;

constexpr uint32 kRunDueCallsMessage = 2024; // the window message that runs due calls
constexpr uint32 kSettingsImageTag = 'Sett'; // the file's first bytes are "tteS"

// The folders the application works with, UTF-8, without a trailing separator.
struct ApplicationFolders {
    PString documents;       // the user's Documents
    PString publicDocuments; // shared by all users; the data folder's home
    PString temp;            // temporary files
};
// The platform's folders (platform/os/KnownFolders.h), the temp folder chosen as below.
ApplicationFolders PlatformApplicationFolders();
// The platform's temp path with one trailing separator removed; the documents folder when
// there is none, when it is longer than 260 characters, or when it is the root itself.
PString ChooseTempFolder(const char* platformTemp, const PString& documents);

// What the window layer registers to post the message 2024 to its window; the window then
// calls RunDueCalls of the application in the message. Any thread; null: none.
using DeferredCallWake = void (*)(uintptr_t windowHandle, uint32 message,
                                  PApplication* application);
void SetDeferredCallWake(DeferredCallWake wake);

// The calling thread's pending window-system messages, as PumpMessages sees them. The window
// layer registers one; until then PumpMessages finds nothing.
enum class PumpedMessage : int32 { kOther, kMouseMove, kButtonDown };
class MessagePump {
public:
    virtual ~MessagePump();
    virtual bool TakeMessage(PumpedMessage* kind) = 0; // never waits; false: none pending
    virtual void DispatchMessage() = 0; // translates and dispatches the one just taken
};
MessagePump* SetMessagePump(MessagePump* pump); // borrowed; returns the previous one
// Takes at most 20 pending messages: mouse moves are dropped, a button press is dropped and
// so is every later message of this call; the rest are dispatched. The number dispatched.
// Long operations call it every 10-20 ms to keep the window alive.
int32 PumpMessages();

class PApplication : public PLooper {
public:
    using DeferredCallback = void (*)(uint32 argument, void* userValue);
    using DeferredFunction = std::function<void()>;

    static constexpr int32 kMaxPumpedMessages = 20;
    static constexpr int32 kMaxSettingsBytes = 64 * 1024 * 1024; // largest image unpacked

    PApplication();                                           // the platform's folders
    explicit PApplication(const ApplicationFolders& folders); // tests: folders of their own

    // Virtual functions keep PLooper's order.
    // Quits the looper when it still runs, lets any RunDueCalls in progress finish and
    // refuses later ones, drops the queued calls (releasing their done signals unrun), and
    // saves the settings when no final SaveSettings was made.
    ~PApplication() override;
    void Quit() override; // the looper ends; this object stays
    // Starts the looper; the calling thread becomes the application thread. 0.
    int32 Run() override;

    // Folders.
    PString* GetFolder(PString* out) const; // the public documents folder into `out`
    const PString& DocumentsFolder() const { return fFolders.documents; }
    const PString& PublicDocumentsFolder() const { return fFolders.publicDocuments; }
    const PString& TempFolder() const { return fFolders.temp; }

    // Settings. Used on the threads that build, open and tear down the plug-in; no lock.
    PMessage* Settings() { return &fSettings; }
    // Reads the settings file into the settings message. 0 when read, or when this path was
    // read successfully before (then nothing is read); -1 for a null or empty path, a file
    // that cannot be read or is no settings image, leaving the settings as they were.
    int32 LoadSettings(const char* path);
    // Writes the settings message to the settings path, creating its folder; `final` marks
    // the save the destructor need not repeat. -1 when there is no settings path, or, with a
    // "File Write Error" box, when the file cannot be written (the old file then stays).
    int32 SaveSettings(bool final);
    const PString& SettingsPath() const { return fSettingsPath; }
    bool SettingsSaved() const { return fSettingsSaved; }
    // The file's two forms, for LoadSettings, SaveSettings and the fuzzer. Read: 0, or -1
    // with `settings` untouched. Write: 0, or -1 with `out` empty.
    static int32 ReadSettingsImage(const void* bytes, uint32 size, PMessage* settings);
    static int32 WriteSettingsImage(const PMessage& settings, PBuffer* out);

    // Deferred calls. Any thread.
    // On the application thread the function runs at once; on any other thread it is queued
    // (due at once, no done signal) and the application woken. Dropped after teardown began.
    void PostDeferredCall(DeferredFunction function);
    // Queued and woken on every thread. `dueTime` is a PSystemTime in microseconds, 0 for as
    // soon as possible; `done`, when given, is released after the call ran or was dropped.
    void QueueDeferredCall(DeferredFunction function, int64 dueTime = 0,
                           PSemaphore* done = nullptr);
    void QueueDeferredCall(DeferredCallback callback, uint32 argument, void* userValue,
                           int64 dueTime = 0, PSemaphore* done = nullptr);
    // Runs, in order, every queued call whose time has come, never under the queue lock;
    // calls queued meanwhile are reached too. Nothing while the application quits.
    void RunDueCalls();
    int32 CountDeferredCalls();
    // The PSystemTime the earliest queued call is due at: 0 for one due at once, -1 when none
    // is queued (or the queue is busy being torn down). What the window layer's loop sleeps
    // until when no event arrives.
    int64 NextDueCallTime();

    // The editor window. The plug-in sets the native handle when it opens the window.
    void SetWindowHandle(uintptr_t handle) { fWindowHandle.store(handle); }
    uintptr_t WindowHandle() const { return fWindowHandle.load(); }
    uint32 ApplicationThread() const { return fApplicationThread.load(); } // 0 before Run
    // The calling thread becomes the application thread: the window kit's own event thread
    // does this when the host offers no run loop to serve the windows on its UI thread.
    void AdoptApplicationThread();

private:
    struct DeferredCall;

    void Enqueue(DeferredCall* call); // takes ownership
    void Wake();
    static bool HandleNothing(void* user, PMessage* message);
    static bool HandleRunDueCalls(void* user, PMessage* message);

    ApplicationFolders fFolders;
    PMessage fSettings;
    PString fSettingsPath;        // the file last given to LoadSettings
    bool fSettingsLoaded = false; // that file was read successfully
    bool fSettingsSaved = false;  // set by a final SaveSettings

    TList<DeferredCall*> fCalls; // owns its calls, oldest first; fCallLock
    PLooperLock fCallLock;       // guards fCalls only; never held by a call
    std::atomic<bool> fCallsEnabled{true};

    std::atomic<uintptr_t> fWindowHandle{0};
    std::atomic<uint32> fApplicationThread{0};
};
