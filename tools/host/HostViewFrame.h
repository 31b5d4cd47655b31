// HostViewFrame.h — the frame kestrova-host puts around an editor view in a real window, as a
// Linux workstation does: IPlugFrame (the view asks for a new size through it) and the run
// loop (IRunLoop) the view finds there, which watches the view's descriptors and runs its
// timers on the host's UI thread, the thread that serves the editor then.
//
// The host's UI thread is the run's only thread: it serves the loop whenever it waits (Serve)
// and between audio blocks (a pass that never waits), so the editor is never left unserved
// for longer than a block takes.
#pragma once

#include <chrono>
#include <functional>
#include <vector>

#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/RunLoop.h"

class HostViewFrame final : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    // Resizes the host's window for a view that asked for `width` x `height`; false refuses.
    using ResizeFunction = std::function<bool(int32 width, int32 height)>;

    explicit HostViewFrame(ResizeFunction resize);

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.ReleaseAndDelete(this); }

    // IPlugFrame: the host's window takes the size first, then the view hears it (onSize).
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

    // IRunLoop. Handlers are held (one reference each) while registered.
    vst3::tresult registerEventHandler(vst3::IEventHandler* handler,
                                       vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                                vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // Serves the loop for `milliseconds` (0: one pass that does not wait): every readable
    // descriptor's handler and every timer that is due, as often as they come.
    void Serve(int32 milliseconds);
    bool IsEmpty() const { return fDescriptors.empty() && fTimers.empty(); }
    int32 CountDescriptors() const { return int32(fDescriptors.size()); }
    int32 CountTimers() const { return int32(fTimers.size()); }

    ~HostViewFrame(); // through release only; lets the handlers still registered go

private:
    using Clock = std::chrono::steady_clock;
    struct Descriptor {
        vst3::IEventHandler* handler; // one reference
        vst3::FileDescriptor fd;
    };
    struct Timer {
        vst3::ITimerHandler* handler; // one reference
        Clock::duration interval;
        Clock::time_point due;
    };

    bool ServeOnce(Clock::time_point deadline); // false once the deadline has passed
    void RunDueTimers(Clock::time_point now);

    vst3::RefCount fReferences;
    ResizeFunction fResize;
    std::vector<Descriptor> fDescriptors;
    std::vector<Timer> fTimers;
};
