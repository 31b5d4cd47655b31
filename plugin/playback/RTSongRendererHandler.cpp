// The renderer holder: the block's render pass over the renderer list, then the scheduler's
// due events.
//
// What is delicate:
// - The list changes only under the holder's lock, on every thread. The audio thread
//   attempts it once per block and, when refused, renders nothing from the list for that
//   block (the scheduler's events still go out, and the counter still advances); a
//   transport-stop silencing it could not make is made in the next block that gets the lock.
// - A renderer leaving the list is handed to the helper thread, never deleted here. The
//   hand-over can be refused (the helper's queue is full): the renderer then stays listed,
//   unrendered, and leaves in a later block.
// - A replaced renderer is stopped on the editing thread (inside AddRenderer) but its notes
//   can only be turned off where the records are written: the audio thread silences it right
//   before it leaves the list.
// - The block that starts the host's transport finishes the previews of the owner that asked
//   for it (the document's play button) before anything renders: a preview never plays
//   beside the host, even when no window thread is there to stop it.
// - Index 0 is the host-synchronised renderer; the index counts the renderers as they stand
//   after the removals of this pass, so the next renderer takes the place of one that left.
#include "plugin/playback/RTSongRendererHandler.h"

#include "database/SoundFontPlayer.h"

namespace {

void CreateSoundFontPlayer(void*)
{
    SoundFontPlayer::Get(); // makes it through the registered factory
}

} // namespace

RTSongRendererHandler::RTSongRendererHandler() : RTSongRendererHandler(Options{}) {}

RTSongRendererHandler::RTSongRendererHandler(const Options& options)
    : fHelper(options.startHelper),
      fScheduler(std::make_unique<RTEventScheduler>(options.startTimer))
{
}

RTSongRendererHandler::~RTSongRendererHandler()
{
    for (int32 i = 0; i < fRendererCount; i++) {
        RTPlaybackRenderer* renderer = fRenderers[i];
        if (renderer->IsPreview() && (renderer->fReplaced || renderer->IsFinished()))
            delete renderer;
    }
    fRendererCount = 0;
    // fHelper, declared first, goes last: it deletes the renderers retired to it.
}

// ---- editing thread ----

RTPlaybackRenderer* RTSongRendererHandler::AddRenderer(RTPlaybackRenderer* renderer, void* owner)
{
    if (renderer == nullptr)
        return nullptr;
    RendererLock lock(*this);
    if (!lock.IsHeld()) {
        fRefused.fetch_add(1, std::memory_order_relaxed);
        return renderer;
    }
    for (int32 i = 0; i < fRendererCount; i++) {
        if (fRenderers[i] == renderer)
            return renderer; // already registered
    }
    if (fRendererCount == kMaxRenderers) {
        fRefused.fetch_add(1, std::memory_order_relaxed);
        return renderer;
    }
    for (int32 i = 0; i < fRendererCount; i++) {
        RTPlaybackRenderer* other = fRenderers[i];
        if (other->fOwner != owner || other->fReplaced)
            continue;
        if (other->IsStarted()) {
            other->Stop(true);
            other->fReplaced = true;
        }
        break; // only the first renderer of the owner is looked at
    }
    renderer->fOwner = owner;
    renderer->fHandler = this;
    fRenderers[fRendererCount++] = renderer;
    return renderer;
}

void RTSongRendererHandler::SetHostClock(HostSongClock* clock)
{
    RendererLock lock(*this);
    if (lock.IsHeld())
        fHostClock = clock;
}

bool RTSongRendererHandler::RemoveRenderer(RTPlaybackRenderer* renderer)
{
    RendererLock lock(*this);
    if (!lock.IsHeld())
        return false;
    for (int32 i = 0; i < fRendererCount; i++) {
        if (fRenderers[i] == renderer) {
            RemoveAtLocked(i);
            return true;
        }
    }
    return false;
}

int32 RTSongRendererHandler::RendererCount()
{
    RendererLock lock(*this);
    return lock.IsHeld() ? fRendererCount : 0;
}

int32 RTSongRendererHandler::CopyRenderers(RTPlaybackRenderer** out, int32 capacity)
{
    RendererLock lock(*this);
    if (!lock.IsHeld())
        return 0;
    int32 count = 0;
    for (; count < fRendererCount && count < capacity; count++)
        out[count] = fRenderers[count];
    return count;
}

RTSongRendererHandler::RendererLock::RendererLock(RTSongRendererHandler& holder)
    : fHolder(holder), fHeld(holder.fLock.TryLock())
{
}

RTSongRendererHandler::RendererLock::~RendererLock()
{
    if (fHeld)
        fHolder.fLock.Unlock();
}

void RTSongRendererHandler::SetOutput(RTMidiOutput* output)
{
    // Under the lock, so that no render pass is half-way through the old output.
    RendererLock lock(*this);
    fOutput.store(output, std::memory_order_release);
}

// ---- audio thread ----

void RTSongRendererHandler::RemoveAtLocked(int32 index)
{
    for (int32 i = index; i + 1 < fRendererCount; i++)
        fRenderers[i] = fRenderers[i + 1];
    fRenderers[--fRendererCount] = nullptr;
}

bool RTSongRendererHandler::LeaveListLocked(RTPlaybackRenderer* renderer)
{
    if (!renderer->IsPreview())
        return true; // its creator keeps it
    return fHelper.Retire(renderer);
}

void RTSongRendererHandler::SilenceAllLocked(RTEventSink& sink, int64 time, int32 offset)
{
    for (int32 i = 0; i < fRendererCount; i++)
        fRenderers[i]->SilenceNotes(sink, time, offset);
}

void RTSongRendererHandler::AllNotesOff(RTEventSink& sink, int64 time, int32 offset)
{
    if (!fLock.TryLockNoWait()) {
        fAllNotesOffPending = true;
        return;
    }
    SilenceAllLocked(sink, time, offset);
    fLock.Unlock();
}

void RTSongRendererHandler::AllNotesOff(int64 time, int32 offset, int32* outCount,
                                        MidiEventRecord* events)
{
    RTEventSink sink{events, outCount, kEventBufferCapacity};
    AllNotesOff(sink, time, offset);
    if (sink.dropped > 0)
        fDroppedRecords.fetch_add(sink.dropped, std::memory_order_relaxed);
}

void RTSongRendererHandler::ProcessBlock(bool playing, int64 start, int32 offset, int32 frames,
                                         int32* outCount, MidiEventRecord* events)
{
    RTEventSink sink{events, outCount, kEventBufferCapacity};
    if (fSampleCounter < 0)
        fSampleCounter = 0;
    const bool started = playing && !fWasPlaying;
    if (!playing && fWasPlaying)
        fAllNotesOffPending = true; // the transport stopped: silence before anything else
    fWasPlaying = playing;

    if (fLock.TryLockNoWait()) {
        if (fAllNotesOffPending) {
            fAllNotesOffPending = false;
            SilenceAllLocked(sink, start, offset);
        }
        void* stoppedByHost = started ? fStoppedByHost.load(std::memory_order_acquire) : nullptr;
        for (int32 i = 0; i < fRendererCount;) {
            RTPlaybackRenderer* renderer = fRenderers[i];
            const int64 blockStart = i == 0 ? start : fSampleCounter;
            if (i > 0 && stoppedByHost != nullptr && renderer->fOwner == stoppedByHost &&
                renderer->IsPreview() && !renderer->fReplaced && !renderer->IsFinished())
                renderer->FinishForHost(sink, blockStart, offset);
            if (renderer->fReplaced || renderer->IsFinished()) {
                if (renderer->fReplaced)
                    renderer->SilenceNotes(sink, blockStart, offset);
                if (LeaveListLocked(renderer)) {
                    RemoveAtLocked(i);
                    continue; // the next renderer now sits at i
                }
                i++;
                continue;
            }
            if (i > 0 || playing)
                renderer->RenderEvents(sink, started, fTempoChanged, i == 0, blockStart, frames,
                                       offset);
            i++;
        }
        fLock.Unlock();
        fTempoChanged = false;
        fHostJumped = false;
    } else {
        fMissedPasses.fetch_add(1, std::memory_order_relaxed);
    }

    WriteDueEvents(sink, offset, frames);
    fSampleCounter += frames;
    fPublishedCounter.store(fSampleCounter, std::memory_order_release);
    if (sink.dropped > 0)
        fDroppedRecords.fetch_add(sink.dropped, std::memory_order_relaxed);
}

void RTSongRendererHandler::WriteDueEvents(RTEventSink& sink, int32 offset, int32 frames)
{
    const int32 count = fScheduler->CollectDue(fSampleCounter + frames, fDue, kSchedulerSlots);
    for (int32 i = 0; i < count; i++) {
        const ScheduledEvent& event = fDue[i];
        const int64 late = event.time - fSampleCounter;
        const int32 delta = offset + (late > 0 ? int32(late) : 0);
        sink.Append(MakeMidiEventRecord(delta, uint8(event.status | (event.channel & 0x0F)),
                                        event.data1, event.data2, uint8(event.channel >> 4)));
    }
}

bool RTSongRendererHandler::DeferCall(PlaybackHelper::Call call, void* data)
{
    return fHelper.PostCall(call, data);
}

bool RTSongRendererHandler::DeferValueCall(PlaybackHelper::ValueCall call, void* data, int32 what,
                                           int64 first, int64 second)
{
    return fHelper.PostValueCall(call, data, what, first, second);
}

void RTSongRendererHandler::RequestSoundFontPlayer()
{
    if (SoundFontPlayer::Exists() || fPlayerRequested.exchange(true, std::memory_order_acq_rel))
        return;
    if (!fHelper.PostCall(CreateSoundFontPlayer, nullptr))
        fPlayerRequested.store(false, std::memory_order_release); // ask again next time
}
