// KestrovaPluginUnit.h — the per-instance object between the plug-in class and its editor:
// the window frame, the state handed over before the editor exists, and the flags the
// audio thread tests before it touches anything of the editor's.
//
// The editor, its window and the document context are not part of this build yet, so the
// unit never gets an editor: it is never ready, keeps the state it was last given and hands
// it back when asked. The plug-in therefore produces no MIDI, as before any first window
// open.
#pragma once

#include <atomic>
#include <memory>

#include "framework/PBuffer.h"
#include "framework/Types.h"

class PApplication;
class RTSongRendererHandler;

// The editor window's stored size and position, in window pixels.
struct EditorFrame {
    float width = 1000.0f;
    float height = 600.0f;
    float x = 30.0f;
    float y = 30.0f;
};

class KestrovaPluginUnit {
public:
    explicit KestrovaPluginUnit(PApplication* application); // borrowed; outlives the unit

    // Reference counting, any thread. Born holding one reference, its creator's.
    void AddReference();
    void ReleaseReference(); // deletes the unit with the last reference

    // State, host UI thread. Both return 0.
    // Writes the state to hand to the host from `buffer`'s start, the write position at its
    // end: the cached state when there is one, otherwise nothing.
    virtual int32 SaveState(PBuffer& buffer);
    // Without an editor the state is cached (the last one given wins) for the first window
    // open to apply.
    virtual int32 LoadState(PBuffer& buffer);

    // Ends the unit's work; afterwards the processing entries of the plug-in do nothing.
    // Host UI thread; a second call does nothing.
    void Teardown();

    // Any thread.
    bool IsTornDown() const { return fTornDown.load(std::memory_order_acquire); }
    bool HasEditor() const { return false; }
    bool IsEditorReady() const { return fEditorReady.load(std::memory_order_acquire); }

    // Host UI thread.
    const EditorFrame& Frame() const { return fFrame; }
    void SetFrame(const EditorFrame& frame) { fFrame = frame; }
    bool HasCachedState() const { return fStateCached; }
    const PBuffer& CachedState() const { return fCachedState; }

    // Audio thread writes, others read.
    void SetHostPlaying(bool playing) { fHostPlaying.store(playing, std::memory_order_relaxed); }
    bool IsHostPlaying() const { return fHostPlaying.load(std::memory_order_relaxed); }
    // The sample rate to give the editor's preview output when it is built; 0 for none.
    void SetPendingSampleRate(int32 rate) { fPendingSampleRate.store(rate); }
    int32 PendingSampleRate() const { return fPendingSampleRate.load(); }

    PApplication* Application() const { return fApplication; }
    // The instance's renderer holder with its event scheduler, made with the unit. Any thread.
    RTSongRendererHandler* Holder() const { return fHolder.get(); }

protected:
    virtual ~KestrovaPluginUnit();

private:
    std::atomic<int32> fReferences{1};
    PApplication* fApplication; // borrowed
    std::atomic<bool> fEditorReady{false};
    std::atomic<bool> fTornDown{false};
    std::atomic<bool> fHostPlaying{false};
    EditorFrame fFrame;
    PBuffer fCachedState; // bytes 0 .. position-1
    bool fStateCached = false;
    std::atomic<int32> fPendingSampleRate{0};
    std::unique_ptr<RTSongRendererHandler> fHolder;
};
