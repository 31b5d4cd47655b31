// KestrovaPluginUnit.h — the per-instance object between the plug-in class and its editor:
// the data folder and the application settings, the process-wide fonts, colours and
// databases it counts itself into, the renderer holder, the window frame, the state handed
// over before the editor exists, and the flags the audio thread tests before it touches
// anything of the editor's.
//
// The editor (the main screen with its window) is reached through KestrovaUnitEditor, made
// by the factory the unit is given; without one the unit never gets an editor, keeps the
// state it was last given and hands back that state, or a new document.
//
// Life: constructed (data folder located, made at the first open when it is new; one that
// cannot be used fails the start: the unit then refuses to open an editor and says why in
// StartupError) -> first AttachWindow
// (editor made, databases taken, main screen built, cached state applied) -> CloseEditor
// (root kept, editor detached) -> AttachWindow again (re-attached) -> ... -> destruction
// (Teardown: editor deleted, settings written, shared managers released).
//
// Threads: every entry on the host's UI thread, except the any-thread queries marked below.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "framework/Context.h"
#include "framework/PBuffer.h"
#include "framework/PString.h"
#include "framework/Types.h"

class KestrovaContext;
class RTMidiOutput;
struct HostStepContext;
class KestrovaPluginUnit;
class PApplication;
class RTSongRendererFactory;
class RTSongRendererHandler;
class ContextRendererFactory;
class UIWindowTaskWake;

// The editor window's stored size and position, in window pixels.
struct EditorFrame {
    float width = 1000.0f;
    float height = 600.0f;
    float x = 30.0f;
    float y = 30.0f;
};

// Holds a frame read from outside (a state chunk, a window) to sizes and positions a screen
// can show: sizes 100 .. 10000, positions -20000 .. 20000; NaN takes the default.
EditorFrame SaneEditorFrame(const EditorFrame& frame);

// What the unit needs of its editor and the editor's window. Host UI thread.
class KestrovaUnitEditor {
public:
    virtual ~KestrovaUnitEditor() = default; // deletes the document context and the views

    // First open.
    virtual void SetRequestedFrame(const EditorFrame& frame) = 0;
    virtual void SetPreviewSampleRate(int32 rate) = 0;
    virtual void LoadPreferences() = 0;
    virtual void StartWindow() = 0; // run, open and activate the window
    // Builds the main screen with its document context: the context (the editor keeps it),
    // or null when the screen could not be built.
    virtual KestrovaContext* BuildEditorWindow() = 0;

    // The window.
    virtual bool HasWindow() = 0;
    virtual EditorFrame WindowFrame() = 0;
    virtual bool LockWindow() = 0; // a try-lock: false once the window is being torn down
    virtual void UnlockWindow() = 0;
    // Keeps the root element, shows "Closing..." instead, unlinks and quits the window.
    virtual void DetachWindow() = 0;
    // Puts the kept root into `window` at `frame` and links both ways; false when no root
    // is kept.
    virtual bool ReattachWindow(void* window, const EditorFrame& frame) = 0;
    virtual void RunWindow() = 0;
    virtual void PostTempo() = 0;
    virtual void HideWindow() = 0;

    // Playback. The preview output the host process step writes through (null: the blocks
    // play nothing), asked once the main screen is built and kept until teardown; the
    // playback preferences, asked then too. The host's signature and sample rate reach the
    // window as 'host' messages.
    virtual RTMidiOutput* PreviewOutput() { return nullptr; }
    virtual bool UsesHostTempo() { return false; }      // "use_host_tempo"
    virtual bool RelativeSyncToHost() { return false; } // "vst_use_relative_sync_to_host"
    virtual void PostHostSignature(int32 numerator, int32 denominator)
    {
        (void)numerator, (void)denominator;
    }
    virtual void SendSampleRate(int32 rate) { (void)rate; }

    // Messages and panels.
    virtual void ShowMessageBox(const char* caption, const char* text) = 0;
    virtual void ShowCenteredMessage(const char* text) = 0;
    virtual void RebuildOptionPanels() = 0;
    // Clears the back-links the process-wide databases hold to this editor's views.
    virtual void ClearDatabaseViews() = 0;
};

using UnitEditorFactory =
    std::function<std::unique_ptr<KestrovaUnitEditor>(KestrovaPluginUnit& unit, void* window)>;

// The editor the plug-in objects of the process make at their first window open. The editor
// lives in a folder above this one, so the module registers it at start-up (its first entry)
// and clears it at its last exit; while none is registered a plug-in object makes no editor
// (its window stays empty and it plays nothing). Host UI thread.
void RegisterUnitEditorFactory(UnitEditorFactory factory);
UnitEditorFactory RegisteredUnitEditorFactory(); // a copy; empty when none

struct UnitOptions {
    UnitEditorFactory editorFactory; // null: no editor is ever made
    PString alternativeBase;         // tried before the public documents folder; "" none
    PString starterRecords;          // the shipped DB tree; "" finds it beside the module
    bool holderTimer = true;         // the renderer holder's threads (tests drive them)
    bool holderHelper = true;
    bool rendererWorkers = true; // the song renderers' window workers (tests drive them)
    bool loadFonts = true;       // the embedded faces into the font manager
    void (*sleep)(int32 milliseconds) = nullptr; // the waits' sleep; null: a real one
};

class KestrovaPluginUnit : public Context {
public:
    static constexpr const char* kDataFolderName = "Kestrova";
    static constexpr const char* kStartupErrorCaption = "Startup Error";
    static constexpr const char* kAbortText = "Startup Error. Abort.";
    static constexpr const char* kStateErrorText = "Kestrova state could not be loaded.";

    // `application` is borrowed and outlives the unit.
    explicit KestrovaPluginUnit(PApplication* application, UnitOptions options = {});

    // Reference counting, any thread. Born holding one reference, its creator's.
    void AddReference();
    void ReleaseReference(); // deletes the unit with the last reference

    // State, host UI thread.
    // Writes from `buffer`'s start with the write position at the end: with an editor the
    // document's blob, or the bytes the host last gave while the document is unchanged since
    // (applied or refused, they stand for it); otherwise the cached state, else a new
    // document. 0; -1 with nothing written only when the window lock is refused (teardown)
    // and no state was handed out or given before: else the last one stands in.
    int32 SaveState(PBuffer& buffer);
    // Without an editor the state is read whole into a scratch document and, when that takes
    // it, cached (the last one given wins) for the first window open to apply; with one it is
    // loaded into the document at once. 0; -1 when the document refuses it (the scratch one,
    // or the open one, whose message then says so), which changes nothing.
    int32 LoadState(PBuffer& buffer);
    void SaveState(PBuffer* buffer) override;
    int32 LoadState(PBuffer* buffer) override;

    // The editor's life. AttachWindow: false when no editor could be opened (the start
    // failed, no factory, the main screen could not be built).
    bool AttachWindow(void* window);
    void CloseEditor();
    // The editor window's task thread, in a pass of the pulse task: applies the host's
    // notices, hands the document the host transport state the audio thread last reported
    // and lets it follow that and the end of a preview (KestrovaContext::Pulse), and
    // publishes the editor's playback settings for the audio thread. True while the
    // document needs another pass at once (a notice or edge is still to apply); false (and
    // nothing done) without a document. A playing preview needs none: its stop and its end
    // wake the pulse (the renderers' stop call).
    bool PulseDocument();
    bool IsPreviewing() const; // the window thread, as PulseDocument
    // The pulse task sleeps while nothing needs it; these raise it for one pass (and for as
    // long as PulseDocument asks). The editor hands over its window's task wake while the
    // pulse task is queued (null when it goes). Any thread but the audio thread.
    void SetPulseWake(std::shared_ptr<UIWindowTaskWake> wake);
    void WakePulse();
    // Audio thread: the host's transport started or stopped. Hands the helper thread a
    // notice that wakes the pulse; false when that could not be queued now (ask next block).
    bool NoticeTransportEdge();
    void Teardown(); // a second call does nothing

    // Audio thread: what this block's host process step plays through — the holder, the
    // editor's preview output, the document's playback start and the playback preferences,
    // as the editor window last published them — and where the step's notices go. The
    // notices (host tempo with "use_host_tempo", signature, sample rate) arrive on the
    // holder's helper thread and are applied by the next PulseDocument on the window's thread.
    void FillHostStep(HostStepContext& context);

    // Any thread.
    bool IsTornDown() const { return fTornDown.load(std::memory_order_acquire); }
    bool HasEditor() const { return fHasEditor.load(std::memory_order_acquire); }
    bool IsEditorReady() const { return fEditorReady.load(std::memory_order_acquire); }
    bool IsEditorBuilt() const { return fEditorBuilt.load(std::memory_order_acquire); }

    // Start-up.
    bool Started() const { return fStartupError.IsEmpty(); }
    const PString& StartupError() const { return fStartupError; }
    const PString& DataFolder() const { return fDataFolder; }
    // The progress sink of the start-up steps. No start-up panel exists, so it shows nothing.
    static void StartupLog(const char* text, int32 kind);

    // Host UI thread.
    const EditorFrame& Frame() const { return fFrame; }
    void SetFrame(const EditorFrame& frame) { fFrame = SaneEditorFrame(frame); }
    bool HasCachedState() const { return fStateCached; }
    const PBuffer& CachedState() const { return fCachedState; }
    KestrovaContext* Document() const { return fDocument; } // null until built
    KestrovaUnitEditor* Editor() const { return fEditor.get(); }
    bool IsDetached() const { return fDetached; }

    // Audio thread writes, others read.
    void SetHostPlaying(bool playing) { fHostPlaying.store(playing, std::memory_order_relaxed); }
    bool IsHostPlaying() const { return fHostPlaying.load(std::memory_order_relaxed); }
    // The sample rate to give the editor's preview output when it is built; 0 for none.
    void SetPendingSampleRate(int32 rate) { fPendingSampleRate.store(rate); }
    int32 PendingSampleRate() const { return fPendingSampleRate.load(); }

    PApplication* Application() const { return fApplication; }
    // The instance's renderer holder with its event scheduler, made with the unit. Any thread.
    RTSongRendererHandler* Holder() const { return fHolder.get(); }
    // What the document makes its song renderers with (the editor passes it on with the
    // holder when it builds the document). Any thread; lives as long as the unit.
    ContextRendererFactory* RendererFactory() const;

protected:
    ~KestrovaPluginUnit() override;

private:
    void LocateDataFolder();
    void FailStart(const char* folder);
    bool MakeDataFolder(); // the first open; false (start failed) when it cannot be made
    bool DataFolderExists() const;
    void LoadPreferences();
    void WaitForReady(int32 tries, int32 milliseconds);
    void SaveDefaultDocument(PBuffer& buffer);
    bool LastDocumentInSettings(PBuffer& buffer); // the document context's "KVstate"
    int32 ApplyState(PBuffer& buffer);            // window lock taken; -1: refused, nothing changed
    // Whether a document takes the state `bytes` (0 .. size) holds, read whole into a scratch
    // document of its own: what the open document would refuse, the unit refuses while none
    // is open.
    static bool DocumentTakes(const PBuffer& bytes);
    void KeepGivenState(const uint8* bytes, int32 size, PBuffer document);
    int32 SaveLastGoodState(PBuffer& buffer);
    static bool SameBytes(const PBuffer& first, const PBuffer& second);
    void PublishPlayback();
    void ApplyHostNotices();
    static void HostNotice(void* unit, int32 what, int64 first, int64 second);

    UnitOptions fOptions;
    std::atomic<int32> fReferences{1};
    PApplication* fApplication; // borrowed
    PString fDataFolder;
    PString fStartupError;
    PString fUIFont;
    PString fUIChordFont;
    std::unique_ptr<KestrovaUnitEditor> fEditor;
    KestrovaContext* fDocument = nullptr; // the editor's; null until built
    bool fDetached = false;
    bool fDatabasesTaken = false;
    bool fManagersTaken = false;
    std::atomic<bool> fHasEditor{false};
    std::atomic<bool> fEditorReady{false};
    std::atomic<bool> fEditorBuilt{false};
    std::atomic<bool> fTornDown{false};
    std::atomic<bool> fHostPlaying{false};
    EditorFrame fFrame;
    PBuffer fCachedState; // bytes 0 .. position-1; given before the first open
    bool fStateCached = false;
    // The bytes the host last gave once the document took them (or refused them at the first
    // open): they stand for the document while it is what they made of it (fAppliedDocument,
    // its blob right after). Empty: the document stands for itself.
    PBuffer fGivenState;
    PBuffer fAppliedDocument;
    PBuffer fLastGoodState; // what the last save handed out
    std::atomic<int32> fPendingSampleRate{0};
    std::unique_ptr<RTSongRendererHandler> fHolder;
    std::unique_ptr<RTSongRendererFactory> fRendererFactory;

    // Published for the audio thread by the window thread (and at the first open).
    std::atomic<RTMidiOutput*> fPreviewOutput{nullptr};
    std::atomic<int32> fPlaybackStartTick{0};
    std::atomic<bool> fUseHostTempo{false};
    std::atomic<bool> fRelativeSync{false};
    // The step's notices, written on the holder's helper thread; each flag set last.
    std::atomic<float> fNoticedTempo{0.0f};
    std::atomic<int32> fNoticedNumerator{0};
    std::atomic<int32> fNoticedDenominator{0};
    std::atomic<int32> fNoticedRate{0};
    std::atomic<uint32> fPendingNotices{0};
    std::mutex fPulseWakeMutex; // fPulseWake
    std::shared_ptr<UIWindowTaskWake> fPulseWake;
};
