// PLooper.h — a named thread that dispatches queued messages under its lock.
//
// Any thread posts; the looper's own thread takes the messages one at a time, oldest first,
// and dispatches each while it holds the looper lock. Other threads that touch what a looper
// guards take Lock and Unlock around it. A looper ends through Quit, or when its thread
// dispatches a '_QRQ' message that is not refused; every looper but the one named "APP" is
// then destroyed by the quit itself.
#pragma once

#include <atomic>

#include "framework/PLooperLock.h"
#include "framework/PSemaphore.h"
#include "framework/TList.h"
#include "framework/Types.h"

class Context;
class PMessage;
class PThread;

// How a looper hands a message to its target context (the context's message operation).
// The context layer installs it once; until then messages with a target are dropped where
// the target would have received them. Any thread; the last one installed is used.
using PLooperTargetHandler = bool (*)(Context* target, PMessage* message);
void SetLooperTargetHandler(PLooperTargetHandler handler);

class PLooper {
public:
    // A handler returns true when it has handled the message: no further handler is asked.
    using HandlerCallback = bool (*)(void* user, PMessage* message);

    static constexpr uint32 kAnyWhat = '****';     // a handler for every what but '_QRQ'
    static constexpr uint32 kQuitRequest = '_QRQ'; // optional BOOL "quit" decides
    static constexpr int32 kMaxNameLength = 63;

    // Keeps at most 63 characters of the name; null is "unnamed looper". No thread yet.
    explicit PLooper(const char* name = nullptr);

    // Life cycle. Virtual functions keep this order.
    virtual ~PLooper(); // only after Quit once the looper has run
    // Any thread. Gone on return, or, called during a dispatch, once that dispatch ends;
    // "APP" stays alive for its owner to delete. Never touch the looper afterwards.
    virtual void Quit();
    virtual int32 Run();                        // the thread id; 0 when already started
    virtual bool Lock();                        // false once quitting or refused by the gate
    virtual void Unlock();                      // only after a true Lock; nothing once quitting
    virtual void SetLockOwner(uint32 threadID); // the looper lock's gate; 0 opens it
    virtual bool MessageReceived(PMessage* message); // looper thread, lock held; true: quit

    // Posting, from any thread but the audio thread: a post copies, so it allocates. kOK,
    // running or not (kMissingArgument for a null message or image); messages posted
    // before Run wait for it.
    int32 PostMessage(PMessage* message); // the caller keeps and frees its message
    int32 PostMessage(uint32 what);
    int32 PostMessage(uint32 what, Context* target); // a null target posts without one
    // Queues a copy of a flattened message image; the looper thread rebuilds the message and
    // dispatches it, or drops an image that does not rebuild.
    int32 PostFlattenedMessage(const void* image, uint32 size);

    // Any thread (takes the looper lock). Inserted before every earlier handler unless one
    // with the same what, callback and user value exists. Handlers live as long as the looper;
    // one added during a dispatch is first asked for the next message.
    int32 AddHandler(uint32 what, HandlerCallback callback, void* user);

    const char* Name() const { return fName; }
    uint32 ThreadID() const { return fThreadID; } // 0 before Run
    bool IsQuitting() const { return fQuitting; }

private:
    struct QueueEntry;
    struct HandlerRecord;

    static int32 LoopEntry(void* looper);
    int32 MessageLoop();
    bool RunOneTurn();                // false when the loop must end
    bool Dispatch(PMessage* message); // false when the loop must end
    bool QuitRequestAccepted(PMessage* message);
    void Enqueue(QueueEntry* entry);
    QueueEntry* TakeOldestEntry();
    bool IsApplication() const;

    char fName[kMaxNameLength + 1];
    PSemaphore fSemaphore;     // once per queued entry and once by Quit
    TList<QueueEntry*> fQueue; // owns its entries; guarded by fQueueLock
    int32 fQueueHead = 0;      // the oldest entry's slot; earlier ones are taken
    PLooperLock fQueueLock;    // after fLooperLock; its gate is never set
    PLooperLock fLooperLock;
    PThread* fThread = nullptr; // owned; created by Run
    std::atomic<uint32> fThreadID{0};
    std::atomic<bool> fQuitting{false};
    std::atomic<bool> fStarted{false};
    bool fQuitOnLooperThread = false; // looper thread only: finish when the loop ends
    TList<HandlerRecord*> fHandlers;  // newest first; owns its records; fLooperLock
};
