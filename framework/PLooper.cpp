// A looper is a named thread that takes queued messages one at a time and dispatches each
// while holding the looper lock; other threads post, or lock to touch its data.
//
// Quit is the delicate part. It first closes the lock's gate to every other thread, waits
// out the dispatch in progress by locking once, and only then marks the looper as quitting,
// empties the queue and tears down. From another thread it waits for the looper thread to
// end and then destroys the looper. On the looper thread itself (a handler, or a '_QRQ'
// dispatch) the dispatch that called it is still on the stack and still holds the lock, so
// the destruction is left to the loop: it lets go of the dispatch's hold and deletes the
// looper once control is back in the loop, and nothing touches the looper after that.
//
// Handlers are only ever inserted at the front, never removed, so a dispatch that walks them
// while a handler adds another can keep its place by the growth of the count.
#include "framework/PLooper.h"

#include <cstring>
#include <memory>

#include "framework/DebugCheck.h"
#include "framework/PMessage.h"
#include "framework/PThread.h"
#include "framework/Status.h"

namespace {

// Queue entry kinds.
constexpr uint32 kEntryMessage = 'MSGP'; // data: a PMessage the entry owns
constexpr uint32 kEntryImage = 'MSGG';   // data: a flattened image the entry owns
constexpr uint32 kEntryStop = 'XXX!';

constexpr int32 kLooperThreadLevel = 10; // normal priority
constexpr char kApplicationName[] = "APP";
constexpr char kUnnamed[] = "unnamed looper";

std::atomic<PLooperTargetHandler> sTargetHandler{nullptr};

} // namespace

void SetLooperTargetHandler(PLooperTargetHandler handler)
{
    sTargetHandler.store(handler, std::memory_order_release);
}

struct PLooper::QueueEntry {
    uint32 kind;
    void* data;
    uint32 size;

    ~QueueEntry()
    {
        if (kind == kEntryMessage)
            delete static_cast<PMessage*>(data);
        else if (kind == kEntryImage)
            delete[] static_cast<uint8*>(data);
    }
};

struct PLooper::HandlerRecord {
    uint32 what;
    void* user;
    HandlerCallback callback;
};

PLooper::PLooper(const char* name)
{
    std::strncpy(fName, name != nullptr ? name : kUnnamed, kMaxNameLength);
    fName[kMaxNameLength] = '\0';
}

PLooper::~PLooper()
{
    DEBUG_CHECK(!fStarted || fQuitting, "a looper that has run is ended by Quit, not delete");
    // "APP" may have quit on its own thread, which can still be on its way out of the loop
    // when the owner deletes it: wait for that (at once when the thread is gone).
    if (fThread != nullptr && fThreadID != CurrentThreadID())
        fThread->WaitForExit();
    for (int32 i = fQueueHead; i < fQueue.Count(); i++)
        delete fQueue.ItemAt(i);
    for (HandlerRecord* handler : fHandlers)
        delete handler;
    // Null after a quit from another thread; on the looper thread this only lets go of the
    // handle of the thread we are running on.
    delete fThread;
}

bool PLooper::IsApplication() const
{
    return std::strcmp(fName, kApplicationName) == 0;
}

// ---- the lock ----

bool PLooper::Lock()
{
    if (fQuitting)
        return false;
    return fLooperLock.TryLock();
}

void PLooper::Unlock()
{
    if (fQuitting)
        return;
    fLooperLock.Unlock();
}

void PLooper::SetLockOwner(uint32 threadID)
{
    fLooperLock.SetGate(threadID);
}

// ---- posting ----

void PLooper::Enqueue(QueueEntry* entry)
{
    fQueueLock.TryLock(); // never refused: this gate is never set
    fQueue.AddItem(entry);
    fQueueLock.Unlock();
    fSemaphore.Release();
}

PLooper::QueueEntry* PLooper::TakeOldestEntry()
{
    // Taking the oldest entry only advances the head, so a long queue is not moved up one
    // place per message; the taken slots are reclaimed when the queue runs empty, or moved
    // out once they are the larger part of a queue that never does.
    fQueueLock.TryLock();
    QueueEntry* entry = fQueue.ItemAt(fQueueHead);
    if (entry != nullptr)
        fQueueHead++;
    const int32 count = fQueue.Count();
    if (fQueueHead == count) {
        while (fQueue.Count() > 0)
            fQueue.DetachItemAt(fQueue.Count() - 1);
        fQueueHead = 0;
    } else if (fQueueHead >= 64 && fQueueHead * 2 >= count) {
        for (int32 i = fQueueHead; i < count; i++)
            fQueue.ReplaceItemAt(i - fQueueHead, fQueue.ItemAt(i));
        for (int32 i = 0; i < fQueueHead; i++)
            fQueue.DetachItemAt(fQueue.Count() - 1);
        fQueueHead = 0;
    }
    fQueueLock.Unlock();
    return entry;
}

int32 PLooper::PostMessage(PMessage* message)
{
    DEBUG_CHECK(message != nullptr, "PostMessage of a null message");
    if (message == nullptr)
        return kMissingArgument;
    Enqueue(new QueueEntry{kEntryMessage, new PMessage(*message), 8});
    return kOK;
}

int32 PLooper::PostMessage(uint32 what)
{
    Enqueue(new QueueEntry{kEntryMessage, new PMessage(what), 8});
    return kOK;
}

int32 PLooper::PostMessage(uint32 what, Context* target)
{
    PMessage* message = new PMessage(what);
    message->SetTarget(target);
    Enqueue(new QueueEntry{kEntryMessage, message, 8});
    return kOK;
}

int32 PLooper::PostFlattenedMessage(const void* image, uint32 size)
{
    if (image == nullptr)
        return kMissingArgument;
    uint8* copy = new uint8[size > 0 ? size : 1];
    std::memcpy(copy, image, size);
    Enqueue(new QueueEntry{kEntryImage, copy, size});
    return kOK;
}

// ---- handlers ----

int32 PLooper::AddHandler(uint32 what, HandlerCallback callback, void* user)
{
    // Refused only while the looper is torn down, when no handler would be asked any more.
    if (!Lock())
        return kOK;
    bool known = false;
    for (const HandlerRecord* handler : fHandlers) {
        if (handler->what == what && handler->user == user && handler->callback == callback) {
            known = true;
            break;
        }
    }
    if (!known)
        fHandlers.AddItemFirst(new HandlerRecord{what, user, callback});
    Unlock();
    return kOK;
}

// ---- the thread ----

int32 PLooper::Run()
{
    if (fStarted.exchange(true))
        return 0;
    fThread = new PThread(fName, LoopEntry, kLooperThreadLevel, this);
    // Known before the thread runs, so that the thread itself can tell it is the looper's.
    // Kept in a local as well: once resumed, the thread may dispatch a quit and destroy the
    // looper before Resume has even returned here.
    const uint32 threadID = fThread->ThreadID();
    fThreadID = threadID;
    if (fThread->Status() != kOK || fThread->Resume() != kOK)
        return kNoThreadID;
    return int32(threadID);
}

int32 PLooper::LoopEntry(void* looper)
{
    return static_cast<PLooper*>(looper)->MessageLoop();
}

int32 PLooper::MessageLoop()
{
    while (RunOneTurn()) {
    }
    // A quit from another thread waits for this function to return before it destroys the
    // looper, so reading the flag is safe either way.
    if (fQuitOnLooperThread && !IsApplication())
        delete this;
    return 0;
}

bool PLooper::RunOneTurn()
{
    if (fQuitting)
        return false;
    fSemaphore.Acquire();
    if (fQuitting)
        return false;

    std::unique_ptr<QueueEntry> entry(TakeOldestEntry());
    if (entry == nullptr)
        return true;

    switch (entry->kind) {
    case kEntryStop:
        return false;
    case kEntryMessage:
        return Dispatch(static_cast<PMessage*>(entry->data));
    case kEntryImage: {
        PMessage rebuilt;
        if (PMessage::Unflatten(&rebuilt, entry->data, entry->size) != kOK)
            return true; // an image that does not rebuild is dropped
        return Dispatch(&rebuilt);
    }
    default:
        return true;
    }
}

bool PLooper::Dispatch(PMessage* message)
{
    if (!Lock())
        return true; // refused by the gate or quitting: dropped
    if (MessageReceived(message))
        return false; // the quit has released the lock already
    if (fQuitting) {
        // Quit was called during the dispatch: Unlock now does nothing, so release the
        // dispatch's own hold directly before the loop ends and destroys the looper.
        fLooperLock.Unlock();
        return false;
    }
    Unlock();
    return true;
}

// ---- dispatch ----

bool PLooper::QuitRequestAccepted(PMessage* message)
{
    if (message->IndexOf("quit", 'BOOL') >= 0)
        return message->GetBool("quit");
    for (const HandlerRecord* handler : fHandlers) {
        if (handler->what == kQuitRequest && handler->callback != nullptr) {
            // The handler is asked with a fresh request, not the posted message.
            PMessage request(kQuitRequest);
            return handler->callback(handler->user, &request);
        }
    }
    return true;
}

bool PLooper::MessageReceived(PMessage* message)
{
    if (message->What() == kQuitRequest) {
        if (!QuitRequestAccepted(message))
            return false;
        SetLockOwner(CurrentThreadID());
        Unlock(); // the hold the loop took for this dispatch
        Quit();
        return true;
    }

    if (message->Reply() && message->Reply()(message, message->UserValue()))
        return false;
    if (PMessage::Callback callback = message->GetCallback()) {
        if (callback(message->UserValue(), message))
            return false;
    }
    if (Context* target = message->Target()) {
        if (PLooperTargetHandler handler = sTargetHandler.load(std::memory_order_acquire))
            handler(target, message);
        return false;
    }

    // Newest first. A handler added during the walk goes in at the front and shifts the
    // rest by one; it is not asked for this message.
    const uint32 what = message->What();
    const int32 countAtStart = fHandlers.Count();
    for (int32 i = 0; i < countAtStart; i++) {
        const HandlerRecord* handler = fHandlers.ItemAt(i + fHandlers.Count() - countAtStart);
        if ((handler->what == what || handler->what == kAnyWhat) && handler->callback != nullptr &&
            handler->callback(handler->user, message))
            break;
    }
    return false;
}

// ---- quitting ----

void PLooper::Quit()
{
    const uint32 self = CurrentThreadID();
    SetLockOwner(self);
    // Waits until whoever holds the lock (as a rule the looper thread, mid-dispatch) lets go.
    // Paired on the lock itself: Unlock would do nothing if another quit got in between.
    if (!fQuitting && fLooperLock.TryLock())
        fLooperLock.Unlock();
    fQuitting = true;

    // The discarded messages are destroyed outside the queue lock: their reply functions may
    // own objects whose destructors do anything.
    TList<QueueEntry*> discarded;
    fQueueLock.TryLock();
    discarded = std::move(fQueue);
    const int32 firstPending = fQueueHead;
    fQueueHead = 0;
    fQueue.AddItem(new QueueEntry{kEntryStop, nullptr, 0});
    fQueueLock.Unlock();
    fSemaphore.Release();
    for (int32 i = firstPending; i < discarded.Count(); i++)
        delete discarded.ItemAt(i);

    const bool onLooperThread = fThread != nullptr && self == fThreadID;
    if (onLooperThread) {
        fQuitOnLooperThread = true; // the loop finishes once the dispatch returns
        return;
    }
    if (fThread != nullptr) {
        fThread->Resume();      // in case it never ran
        fThread->WaitForExit(); // kFailed at once when it was never created
        delete fThread;
        fThread = nullptr;
    }
    if (!IsApplication())
        delete this;
}
