// PluginView.h — the editor view the controller hands the host: IPlugView over the
// plug-in's PluginEditor, plus the run-loop handlers through which a Linux host serves the
// editor's windows on its UI thread, and our snapshot extension.
//
// Threads: the host calls every view operation on its UI thread. The editor's resize
// requests may come from elsewhere (the kit's own event thread); they are kept as one
// pending size and handed to IPlugFrame::resizeView on the UI thread: at once when asked
// there, else at the run loop's next call (the request wakes the editor's descriptor), or at
// the host's next call when it offers no run loop.
//
// What the host's run loop holds of the view is fixed from attached to removed: one event
// handler on the editor's one descriptor, and one timer of kTimerMilliseconds. Neither is
// registered, changed or unregistered from inside one of the host's calls, since a host's
// loop may be walking its own lists while it calls us.
#pragma once

#include <atomic>
#include <mutex>

#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"
#include "platform/vst3/RunLoop.h"

namespace vst3 {

class PluginView final : public IPlugView,
                         public IEventHandler,
                         public ITimerHandler,
                         public IViewSnapshot {
public:
    // The timer's interval: a host that never reports the descriptor (or polls descriptors
    // only while a timer of ours runs) serves the editor through it. It does not shorten the
    // 30 ms period such hosts run their timers at.
    static constexpr TimerInterval kTimerMilliseconds = 30;
    // Once the host has called back for the descriptor, the timer looks at the descriptor
    // only every this many calls (about a second), to notice a host that stopped.
    static constexpr int32 kHostCheckTicks = 33;

    // `editor` belongs to `owner` (the controller), of which the view holds a reference so
    // the editor outlives it; `hostContext` (may be null) is asked for a run loop when the
    // frame has none. `views` (the owner's, may be null) counts the owner's views: the
    // owner counted this one in, and the view counts itself out when it is deleted.
    PluginView(PluginEditor* editor, FUnknown* owner, FUnknown* hostContext,
               std::atomic<int32>* views = nullptr);

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.ReleaseAndDelete(this); }

    // IPlugView
    tresult isPlatformTypeSupported(FIDString type) override;
    tresult attached(void* parent, FIDString type) override;
    tresult removed() override;
    tresult onWheel(float distance) override { return kResultFalse; }
    tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) override { return kResultFalse; }
    tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) override { return kResultFalse; }
    tresult getSize(ViewRect* size) override;
    tresult onSize(ViewRect* newSize) override;
    tresult onFocus(TBool state) override { return kResultOk; }
    tresult setFrame(IPlugFrame* frame) override;
    tresult canResize() override;
    tresult checkSizeConstraint(ViewRect* rect) override;

    // IEventHandler, ITimerHandler: the host's UI thread.
    void onFDIsSet(FileDescriptor fd) override;
    void onTimer() override;

    // IViewSnapshot
    tresult saveSnapshot(const char* pngPath) override;

    bool IsAttached() const { return fAttached; }
    bool UsesHostRunLoop() const { return fRunLoop != nullptr; }
    TimerInterval TimerMilliseconds() const { return fTimerInterval; } // 0: none registered
    // The host calls back when the descriptor is readable, as far as the view can tell: the
    // timer then only watches for that to stop. False until the first such call.
    bool HostServesDescriptor() const { return fHostServes; }
    int64 ServeCount() const { return fServes; } // passes that served the editor
    int64 LookCount() const { return fLooks; }   // polls of the descriptor

    ~PluginView(); // through release only

private:
    void RequestResize(int32 width, int32 height); // any thread
    void DeliverPendingResize();                   // the host's UI thread
    IRunLoop* FindRunLoop();                       // a new reference, or null
    void Serve();                                  // the host's UI thread
    bool DescriptorReady() const;                  // a poll that does not wait
    bool HostStoppedCalling();                     // the timer's look, see kHostCheckTicks

    RefCount fReferences;
    PluginEditor* fEditor;        // borrowed from fOwner
    FUnknown* fOwner;             // one reference
    FUnknown* fHostContext;       // one reference, or null
    IPlugFrame* fFrame = nullptr; // borrowed, as the host hands it
    IRunLoop* fRunLoop = nullptr; // one reference while attached with a run loop
    std::atomic<int32>* fViews;   // the owner's; null: not counted
    bool fAttached = false;
    uint32 fHostThread = 0;           // the thread attached came on
    TimerInterval fTimerInterval = 0; // the registered timer's; 0: none
    int32 fDescriptor = -1;           // the editor's, registered with the run loop
    bool fHandlerRegistered = false;
    bool fServing = false;      // inside Serve: a call the host makes meanwhile returns
    bool fHostServes = false;   // the host called back for fDescriptor
    int64 fHostCalls = 0;       // its calls for fDescriptor
    int32 fTicksSinceCheck = 0; // timer calls since the last look at the descriptor
    bool fSuspect = false;      // the last look found it readable
    int64 fCallsAtSuspicion = 0;
    int64 fServes = 0;
    mutable int64 fLooks = 0;
    std::mutex fResizeMutex;
    bool fResizePending = false; // fResizeMutex
    ViewRect fPendingSize{};     // fResizeMutex
    bool fResizing = false;      // inside resizeView; a request made meanwhile waits
};

} // namespace vst3
