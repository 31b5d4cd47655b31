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
// The run-loop timer is registered only while the editor has work due that no descriptor
// announces (or a resize waits): an idle editor costs the host's UI thread nothing.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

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
    static constexpr TimerInterval kTimerMilliseconds = 16;
    // The interval the timer gets for work due later than the shortest one serves.
    static constexpr TimerInterval kSlowTimerMilliseconds = 100;
    static constexpr TimerInterval kSlowestTimerMilliseconds = 1000;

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

    ~PluginView(); // through release only

private:
    void RequestResize(int32 width, int32 height); // any thread
    void DeliverPendingResize();                   // the host's UI thread
    IRunLoop* FindRunLoop();                       // a new reference, or null
    void ScheduleTimer();                          // the host's UI thread
    void FollowDescriptors();                      // the host's UI thread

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
    std::vector<int32> fDescriptors;  // those registered with the run loop
    std::mutex fResizeMutex;
    bool fResizePending = false; // fResizeMutex
    ViewRect fPendingSize{};     // fResizeMutex
    bool fResizing = false;      // inside resizeView; a request made meanwhile waits
};

} // namespace vst3
