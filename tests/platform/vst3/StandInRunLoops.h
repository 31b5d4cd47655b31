// StandInRunLoops.h — host run loops written the way hosts write theirs, for the view's tests:
// each is an IPlugFrame with its IRunLoop, served on the test's thread as a host's UI thread
// serves it. What a host's loop does carelessly (walking its own list while it calls the
// handlers, removing one descriptor of a handler, polling descriptors only from a timer,
// leaving the highest descriptor out of its select) is done here too; where the host would
// crash, the stand-in notes a fault instead and stops the walk.
//
//   MakeMapWalkingLoop   descriptors in a std::map walked while onFDIsSet is called (the
//                        SDK's editorhost); unregisterEventHandler removes one descriptor
//   MakeShufflingLoop    collects what is ready and due, then calls it in a seeded random
//                        order, with now and then an onFDIsSet for nothing and calls to
//                        handlers collected before they left
//   TimerPolledLoop      Qtractor's: a 30 ms timer that runs while a timer handler is
//                        registered, which runs the timers and then a select of the
//                        descriptors with nfds the highest descriptor (so the highest is
//                        never reported), handlers called while the hash is walked
//   MakeCarefulLoop      polls every descriptor until the next timer is due and calls the
//                        handlers from copies of its lists, as a correct loop does
//
// Every loop notes a fault when a handler registers or unregisters anything from inside one
// of the loop's calls. Not reference counted: the test owns the loop, and it outlives the
// views attached to it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/vst3/PlugView.h"
#include "platform/vst3/RunLoop.h"

namespace standin {

class StandInLoop : public vst3::IPlugFrame, public vst3::IRunLoop {
public:
    // Resizes the host's window for a view that asked; false refuses. Null: always takes it.
    using ResizeFunction = std::function<bool(int32 width, int32 height)>;

    struct Counts {
        int32 handlerRegistrations = 0;
        int32 handlerRemovals = 0;
        int32 timerRegistrations = 0;
        int32 timerRemovals = 0;
        int64 descriptorCalls = 0; // onFDIsSet calls made
        int64 timerCalls = 0;      // onTimer calls made
    };

    explicit StandInLoop(ResizeFunction resize) : fResize(std::move(resize)) {}
    virtual ~StandInLoop() = default;
    StandInLoop(const StandInLoop&) = delete;
    StandInLoop& operator=(const StandInLoop&) = delete;

    vst3::tresult queryInterface(const vst3::TUID iid, void** obj) override;
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    vst3::tresult resizeView(vst3::IPlugView* view, vst3::ViewRect* newSize) override;

    // Serves the loop on this thread for about `milliseconds` of real time (0: one pass that
    // does not wait).
    virtual void Serve(int32 milliseconds) = 0;
    virtual std::vector<int32> Descriptors() const = 0; // registered now, in no order
    virtual int32 CountTimers() const = 0;

    const std::vector<std::string>& Faults() const { return fFaults; }
    const Counts& GetCounts() const { return fCounts; }

protected:
    // Every (un)register goes through here first: a change inside a call is a fault.
    void NoteChange(const char* what);
    void Fault(std::string what);
    // Around each handler call.
    void Enter() { fInCall++; }
    void Leave() { fInCall--; }

    ResizeFunction fResize;
    std::vector<std::string> fFaults;
    Counts fCounts;
    int32 fInCall = 0;
    int64 fGeneration = 0; // every change to the lists
};

std::unique_ptr<StandInLoop> MakeMapWalkingLoop(StandInLoop::ResizeFunction resize = nullptr);
std::unique_ptr<StandInLoop> MakeShufflingLoop(uint32 seed,
                                               StandInLoop::ResizeFunction resize = nullptr);
std::unique_ptr<StandInLoop> MakeCarefulLoop(StandInLoop::ResizeFunction resize = nullptr);

class TimerPolledLoop final : public StandInLoop {
public:
    static constexpr int32 kDefaultPeriodMilliseconds = 30;

    explicit TimerPolledLoop(ResizeFunction resize = nullptr) : StandInLoop(std::move(resize)) {}

    vst3::tresult registerEventHandler(vst3::IEventHandler* handler,
                                       vst3::FileDescriptor fd) override;
    vst3::tresult unregisterEventHandler(vst3::IEventHandler* handler) override;
    vst3::tresult registerTimer(vst3::ITimerHandler* handler,
                                vst3::TimerInterval milliseconds) override;
    vst3::tresult unregisterTimer(vst3::ITimerHandler* handler) override;

    // Ticks of the host's timer, one every Period() milliseconds while it runs; each select
    // waits out the period, as the host's does.
    void Serve(int32 milliseconds) override;
    // One tick at once, its select not waiting: the test's own clock.
    void Tick() { RunTick(false); }
    bool IsRunning() const { return fRunning; }
    int32 Period() const { return fPeriod; }
    std::vector<int32> Descriptors() const override;
    int32 CountTimers() const override { return int32(fTimers.size()); }

private:
    struct TimerItem {
        vst3::TimerInterval interval;
        vst3::TimerInterval counter;
    };

    void RunTick(bool wait);

    std::unordered_map<vst3::IEventHandler*, int32> fDescriptors; // one a handler
    std::map<vst3::ITimerHandler*, TimerItem> fTimers;
    int32 fPeriod = 0; // 0 until a timer first started it; kept when it stops
    bool fRunning = false;
};

} // namespace standin
