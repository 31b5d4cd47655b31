// Incoming MIDI. The held-key table is 128 atomic bytes because several plug-in objects'
// audio threads may write it at once; the worker reads snapshots of it from the queue.
//
// What is delicate:
// - The key number comes from the host; only 0-127 index the table. A larger data byte
//   (possible on a malformed event) passes through to the worker untouched.
// - HandleMIDIIn never creates anything: the handler exists from start-up on, for the rest
//   of the module, and the audio thread only pushes into a fixed lock-free queue (a full
//   queue or a stopped worker drops the message and counts it).
// - The worker sleeps until a message is queued: the audio thread raises a wake event after
//   each push, which takes no lock and makes a system call only when the worker sleeps;
//   Stop raises it too and waits for the worker.
#include "plugin/playback/RTMidiEventHandler.h"

#include "platform/os/Clock.h"
#include "platform/os/Thread.h"

namespace {

std::mutex sMakeMutex;
std::atomic<RTMidiEventHandler*> sHandler{nullptr};

int32 MillisecondsNow()
{
    return int32(uint32(uint64(os::MonotonicMicroseconds()) / 1000));
}

} // namespace

// ---- the worker ----

MIDIInAsyncProcessor::MIDIInAsyncProcessor(RTMidiEventHandler* owner) : fOwner(owner) {}

MIDIInAsyncProcessor::~MIDIInAsyncProcessor()
{
    Stop();
}

void MIDIInAsyncProcessor::Start()
{
    if (fRunning.exchange(true, std::memory_order_acq_rel))
        return;
    fWake.TryConsume(); // a stop's or a message's from before
    MidiInRecord stale; // queued while no worker ran
    while (fQueue.TryPop(stale)) {
    }
    fWorker = std::thread([this] { WorkerLoop(); });
}

void MIDIInAsyncProcessor::Stop()
{
    if (!fRunning.exchange(false, std::memory_order_acq_rel))
        return;
    fWake.Signal();
    if (fWorker.joinable())
        fWorker.join();
    MidiInRecord record;
    while (fQueue.TryPop(record)) {
    }
}

bool MIDIInAsyncProcessor::Enqueue(int32 message, int32 time)
{
    if (!IsRunning()) {
        fDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    MidiInRecord record;
    record.message = message;
    record.time = time;
    record.heldCount = fOwner->HeldCount();
    fOwner->CopyHeldKeys(record.heldKeys);
    if (!fQueue.TryPush(record)) {
        fDropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    fWake.Signal();
    return true;
}

bool MIDIInAsyncProcessor::HandleSingleEvent(unsigned int& message, int heldCount,
                                             signed char* heldKeys)
{
    bool consumed = false;
    if (!fOwner->fHandlerLock.TryLock())
        return true;
    TObjectList<midi_handler_info*>& handlers = fOwner->fHandlers;
    for (int32 i = 0; i < handlers.Count(); i++) {
        midi_handler_info* info = handlers.ItemAt(i);
        if (info != nullptr && info->handler != nullptr &&
            info->handler(info->context, message, heldCount, heldKeys))
            consumed = true; // the others are still offered the message
    }
    for (int32 i = handlers.Count() - 1; i >= 0; i--) {
        if (handlers.ItemAt(i) == nullptr)
            handlers.RemoveItemAt(i);
    }
    fOwner->fHandlerLock.Unlock();
    return !consumed;
}

void MIDIInAsyncProcessor::WorkerLoop()
{
    os::NameCurrentThread("kv-midi-in");
    for (;;) {
        MidiInRecord record;
        while (fQueue.TryPop(record)) {
            unsigned int message = uint32(record.message);
            HandleSingleEvent(message, record.heldCount,
                              reinterpret_cast<signed char*>(record.heldKeys));
            fHandled.fetch_add(1, std::memory_order_relaxed);
        }
        if (!IsRunning())
            return;
        fWake.Wait();
    }
}

// ---- the handler ----

RTMidiEventHandler::RTMidiEventHandler() : fProcessor(this)
{
    for (std::atomic<int8>& key : fHeldKeys)
        key.store(0, std::memory_order_relaxed);
}

RTMidiEventHandler* RTMidiEventHandler::Get()
{
    RTMidiEventHandler* handler = sHandler.load(std::memory_order_acquire);
    if (handler != nullptr)
        return handler;
    std::lock_guard guard(sMakeMutex);
    handler = sHandler.load(std::memory_order_relaxed);
    if (handler == nullptr) {
        handler = new RTMidiEventHandler; // lives as long as the process
        sHandler.store(handler, std::memory_order_release);
    }
    return handler;
}

RTMidiEventHandler* RTMidiEventHandler::Existing()
{
    return sHandler.load(std::memory_order_acquire);
}

void RTMidiEventHandler::Destroy()
{
    std::lock_guard guard(sMakeMutex);
    RTMidiEventHandler* handler = sHandler.exchange(nullptr, std::memory_order_acq_rel);
    if (handler == nullptr)
        return;
    handler->fProcessor.Stop();
    delete handler;
}

void RTMidiEventHandler::HandleMIDIIn(uint32 message)
{
    RTMidiEventHandler* handler = Existing();
    if (handler != nullptr)
        handler->Handle(message);
}

void RTMidiEventHandler::Handle(uint32 message)
{
    const int32 time = MillisecondsNow();
    uint32 status = message & 0xFF;
    const uint32 key = (message >> 8) & 0xFF;
    const uint32 velocity = (message >> 16) & 0xFF;
    if ((status & 0xF0) == 0x90 && velocity == 0) {
        status = 0x80 | (status & 0x0F);
        message = (message & ~uint32(0xFF)) | status;
    }
    if ((status & 0xF0) == 0x80) {
        if (key < 128)
            fHeldKeys[key].store(0, std::memory_order_relaxed);
        fHeldCount.fetch_sub(1, std::memory_order_relaxed);
    } else if ((status & 0xF0) == 0x90) {
        if (key < 128)
            fHeldKeys[key].store(1, std::memory_order_relaxed);
        fHeldCount.fetch_add(1, std::memory_order_relaxed);
    }
    fProcessor.Enqueue(int32(message), time);
}

void RTMidiEventHandler::AddEditor()
{
    std::lock_guard guard(fEditorMutex);
    if (++fEditors == 1)
        fProcessor.Start();
}

void RTMidiEventHandler::RemoveEditor()
{
    std::lock_guard guard(fEditorMutex);
    if (fEditors == 0 || --fEditors > 0)
        return;
    fProcessor.Stop();
    if (fHandlerLock.TryLock()) {
        fHandlers.MakeEmpty();
        fHandlerLock.Unlock();
    }
}

void RTMidiEventHandler::AddHandler(MidiInputHandler handler, void* context)
{
    if (handler == nullptr || !fHandlerLock.TryLock())
        return;
    fHandlers.AddItem(new midi_handler_info{handler, context});
    fHandlerLock.Unlock();
}

void RTMidiEventHandler::RemoveHandler(MidiInputHandler handler, void* context)
{
    if (!fHandlerLock.TryLock())
        return;
    for (int32 i = 0; i < fHandlers.Count(); i++) {
        midi_handler_info* info = fHandlers.ItemAt(i);
        if (info != nullptr && info->handler == handler && info->context == context) {
            fHandlers.RemoveItemAt(i);
            break;
        }
    }
    fHandlerLock.Unlock();
}

int8 RTMidiEventHandler::HeldKey(int32 note) const
{
    if (note < 0 || note > 127)
        return 0;
    return fHeldKeys[note].load(std::memory_order_relaxed);
}

void RTMidiEventHandler::CopyHeldKeys(int8* keys) const
{
    for (int32 i = 0; i < 128; i++)
        keys[i] = fHeldKeys[i].load(std::memory_order_relaxed);
}

void RTMidiEventHandler::ResetHeldKeys()
{
    for (std::atomic<int8>& key : fHeldKeys)
        key.store(0, std::memory_order_relaxed);
    fHeldCount.store(0, std::memory_order_relaxed);
}
