// The frame and run loop around an editor view in kestrova-host's window.
//
// A handler may unregister itself, or another, from inside its own call (a view removed on
// a timer, a window that closes on an event), so a pass works on a copy of the lists, keeps
// a reference to the handler it calls, and calls only handlers still registered. A
// descriptor that hangs up or fails is reported to its handler once and then left out of the
// pass's polls: poll would answer for it at once every time, and the loop would spin.
#include "tools/host/HostViewFrame.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <thread>

using namespace vst3;

HostViewFrame::HostViewFrame(ResizeFunction resize) : fResize(std::move(resize)) {}

HostViewFrame::~HostViewFrame()
{
    for (const Descriptor& descriptor : fDescriptors)
        descriptor.handler->release();
    for (const Timer& timer : fTimers)
        timer.handler->release();
}

tresult HostViewFrame::queryInterface(const TUID iid, void** obj)
{
    if (!BeginQuery(iid, obj))
        return kInvalidArgument;
    if (ProvideInterface<FUnknown, IPlugFrame>(this, iid, obj) ||
        ProvideInterface<IPlugFrame>(this, iid, obj) || ProvideInterface<IRunLoop>(this, iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult HostViewFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    if (view == nullptr || newSize == nullptr)
        return kInvalidArgument;
    const int32 width = newSize->right - newSize->left;
    const int32 height = newSize->bottom - newSize->top;
    if (width <= 0 || height <= 0)
        return kInvalidArgument;
    if (fResize && !fResize(width, height))
        return kResultFalse;
    return view->onSize(newSize);
}

tresult HostViewFrame::registerEventHandler(IEventHandler* handler, FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    for (const Descriptor& descriptor : fDescriptors) {
        if (descriptor.handler == handler && descriptor.fd == fd)
            return kResultOk;
    }
    handler->addRef();
    fDescriptors.push_back({handler, fd});
    return kResultOk;
}

tresult HostViewFrame::unregisterEventHandler(IEventHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    bool found = false;
    for (size_t i = fDescriptors.size(); i-- > 0;) {
        if (fDescriptors[i].handler != handler)
            continue;
        fDescriptors.erase(fDescriptors.begin() + std::ptrdiff_t(i));
        handler->release();
        found = true;
    }
    return found ? kResultOk : kResultFalse;
}

tresult HostViewFrame::registerTimer(ITimerHandler* handler, TimerInterval milliseconds)
{
    if (handler == nullptr || milliseconds == 0)
        return kInvalidArgument;
    const Clock::duration interval = std::chrono::milliseconds(milliseconds);
    for (Timer& timer : fTimers) {
        if (timer.handler == handler) {
            timer.interval = interval;
            timer.due = Clock::now() + interval;
            return kResultOk;
        }
    }
    handler->addRef();
    fTimers.push_back({handler, interval, Clock::now() + interval});
    return kResultOk;
}

tresult HostViewFrame::unregisterTimer(ITimerHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    for (size_t i = 0; i < fTimers.size(); i++) {
        if (fTimers[i].handler == handler) {
            fTimers.erase(fTimers.begin() + std::ptrdiff_t(i));
            handler->release();
            return kResultOk;
        }
    }
    return kResultFalse;
}

void HostViewFrame::RunDueTimers(Clock::time_point now)
{
    std::vector<ITimerHandler*> due;
    for (Timer& timer : fTimers) {
        if (timer.due > now)
            continue;
        // A timer that fell behind runs once, not once for every interval it missed.
        timer.due = std::max(timer.due + timer.interval, now);
        due.push_back(timer.handler);
    }
    for (ITimerHandler* handler : due) {
        const bool registered =
            std::any_of(fTimers.begin(), fTimers.end(),
                        [&](const Timer& timer) { return timer.handler == handler; });
        if (!registered)
            continue;
        auto held = InterfacePtr<ITimerHandler>::Share(handler);
        held->onTimer();
    }
}

void HostViewFrame::Serve(int32 milliseconds)
{
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    std::vector<FileDescriptor> gone; // hung up or failed during this call
    while (true) {
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = deadline;
        for (const Timer& timer : fTimers)
            wake = std::min(wake, timer.due);
        const int timeout =
            wake <= now ? 0 : int(std::chrono::ceil<std::chrono::milliseconds>(wake - now).count());

        std::vector<pollfd> polled;
        std::vector<Descriptor> watched;
        for (const Descriptor& descriptor : fDescriptors) {
            if (std::find(gone.begin(), gone.end(), descriptor.fd) != gone.end())
                continue;
            watched.push_back(descriptor);
            polled.push_back({descriptor.fd, POLLIN, 0});
        }
        const int ready = poll(polled.data(), nfds_t(polled.size()), timeout);
        if (ready < 0 && errno != EINTR) // cannot poll at all: wait out the time instead
            std::this_thread::sleep_for(std::chrono::milliseconds(timeout));
        for (size_t i = 0; ready > 0 && i < polled.size(); i++) {
            const short events = polled[i].revents;
            if ((events & (POLLHUP | POLLERR | POLLNVAL)) != 0)
                gone.push_back(polled[i].fd);
            if ((events & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            const bool registered =
                std::any_of(fDescriptors.begin(), fDescriptors.end(), [&](const Descriptor& d) {
                    return d.handler == watched[i].handler && d.fd == watched[i].fd;
                });
            if (!registered)
                continue;
            auto held = InterfacePtr<IEventHandler>::Share(watched[i].handler);
            held->onFDIsSet(watched[i].fd);
        }
        RunDueTimers(Clock::now());
        if (Clock::now() >= deadline)
            return;
    }
}
