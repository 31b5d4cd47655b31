// RTPlaybackRenderer.h — what the renderer holder needs of a renderer: the block's events, the
// silencing of what it sounds, a stop, and the flags the holder reads. The song renderer
// implements it; tests use small fakes.
//
// Threads: the holder calls RenderEvents and SilenceNotes on the audio thread with its lock
// held; Stop runs on the editing thread, also with the holder's lock held (take it with
// RTSongRendererHandler::RendererLock around Start and Stop, so that a block never sees a
// half-made change). The flags are atomics: the holder reads them in every block.
#pragma once

#include <atomic>

#include "framework/Types.h"
#include "plugin/MidiEventRecord.h"

class RTSongRendererHandler;

// The block's share of the plug-in's event buffer: records go in from `*count` on while fewer
// than `capacity` are there; the rest of the block's records are dropped and counted.
// Audio thread; plain stores.
struct RTEventSink {
    MidiEventRecord* buffer;
    int32* count;
    int32 capacity;
    int32 dropped = 0;

    bool Append(const MidiEventRecord& record)
    {
        if (*count >= capacity) {
            dropped++;
            return false;
        }
        buffer[(*count)++] = record;
        return true;
    }
};

class RTPlaybackRenderer {
public:
    RTPlaybackRenderer() = default;
    virtual ~RTPlaybackRenderer() = default; // the helper thread deletes retired previews
    RTPlaybackRenderer(const RTPlaybackRenderer&) = delete;
    RTPlaybackRenderer& operator=(const RTPlaybackRenderer&) = delete;

    // Audio thread, holder lock held. Writes the events of block-timeline samples
    // [blockStart, blockStart + frames) at delta frames offset + (sample - blockStart).
    virtual void RenderEvents(RTEventSink& sink, bool started, bool tempoChanged, bool isHost,
                              int64 blockStart, int32 frames, int32 offset) = 0;
    // Audio thread, holder lock held. A sustain-off and a note-off for every note it has
    // sounding, at delta frames `offset` (`time` is the block-timeline sample, for queues
    // that take one); afterwards nothing of it sounds.
    virtual void SilenceNotes(RTEventSink& sink, int64 time, int32 offset) = 0;
    // Editing thread, holder lock held. `immediate` finishes a preview at once; otherwise the
    // next block silences it and finishes it.
    virtual void Stop(bool immediate) = 0;
    // Audio thread, holder lock held: the host's transport started, and a preview does not
    // play beside the host. Its notes are turned off at delta frames `offset` and it is
    // finished; the holder lets it go in the next block.
    virtual void FinishForHost(RTEventSink& sink, int64 time, int32 offset)
    {
        SilenceNotes(sink, time, offset);
        SetStarted(false);
        SetFinished(true);
    }
    // Previews are deleted by the holder once they have finished or been replaced; the
    // host-synchronised renderer belongs to its creator.
    virtual bool IsPreview() const = 0;

    bool IsStarted() const { return fStarted.load(std::memory_order_acquire); }
    bool IsFinished() const { return fFinished.load(std::memory_order_acquire); }
    // Who registered it (compared, never followed) and the holder it plays in; both set by
    // RTSongRendererHandler::AddRenderer.
    void* Owner() const { return fOwner; }
    RTSongRendererHandler* Handler() const { return fHandler; }

protected:
    void SetStarted(bool started) { fStarted.store(started, std::memory_order_release); }
    void SetFinished(bool finished) { fFinished.store(finished, std::memory_order_release); }

private:
    friend class RTSongRendererHandler;

    std::atomic<bool> fStarted{false};
    std::atomic<bool> fFinished{false};
    void* fOwner = nullptr;
    RTSongRendererHandler* fHandler = nullptr;
    bool fReplaced = false; // holder lock: a newer renderer of its owner took its place
};
