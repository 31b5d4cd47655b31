// The application's window kit: registration by application, the deferred-call wake, the
// message pump that pointer loops use on the application thread, and the own event thread.
#include "ui/core/UIApplicationKit.h"

#include <mutex>
#include <vector>

#include "framework/PApplication.h"
#include "framework/PSemaphore.h"
#include "framework/PTime.h"
#include "platform/window/OffscreenBackend.h"

namespace {

std::mutex sKitsMutex;
std::vector<UIApplicationKit*>& Kits()
{
    static std::vector<UIApplicationKit*> kits; // borrowed; each leaves in its destructor
    return kits;
}

// Hands PumpMessages the kit's pending events one at a time.
class KitMessagePump : public MessagePump {
public:
    explicit KitMessagePump(WindowKit* kit) : fKit(kit) {}

    bool TakeMessage(PumpedMessage* kind) override
    {
        if (!fKit->TakeEvent(&fWindow, &fEvent))
            return false;
        using Type = WindowEvent::Type;
        *kind = fEvent.type == Type::kPointerMoved     ? PumpedMessage::kMouseMove
                : fEvent.type == Type::kPointerPressed ? PumpedMessage::kButtonDown
                                                       : PumpedMessage::kOther;
        return true;
    }

    void DispatchMessage() override
    {
        if (fWindow != nullptr)
            fWindow->HandleEvent(fEvent);
        fWindow = nullptr;
    }

private:
    WindowKit* fKit;
    KitWindow* fWindow = nullptr;
    WindowEvent fEvent;
};

// How long the kit's event thread may sleep before the application's next deferred call is
// due: 0 for one due now, -1 when none is queued (a new call wakes the kit).
int64 MillisecondsUntilDueCall(PApplication* application)
{
    const int64 due = application != nullptr ? application->NextDueCallTime() : -1;
    if (due < 0)
        return -1;
    const int64 left = due - PSystemTime();
    return left <= 0 ? 0 : (left + 999) / 1000;
}

} // namespace

UIApplicationKit::UIApplicationKit(PApplication* application, Backend backend, const char* display)
    : fApplication(application), fBackend(backend)
{
    fDisplay.SetTo(display != nullptr ? display : "");
    fKit.SetWakeHandler([application] {
        if (application == nullptr)
            return false;
        // A call that was due when the pass began runs in it: the event handler follows.
        const bool due = MillisecondsUntilDueCall(application) == 0;
        application->RunDueCalls();
        return due;
    });
    fKit.SetDeadlineHandler([application] { return MillisecondsUntilDueCall(application); });
    fPump = std::make_unique<KitMessagePump>(&fKit);
    fPreviousPump = SetMessagePump(fPump.get());
    std::lock_guard<std::mutex> guard(sKitsMutex);
    Kits().push_back(this);
}

UIApplicationKit::~UIApplicationKit()
{
    StopEventThread();
    {
        std::lock_guard<std::mutex> guard(sKitsMutex);
        std::erase(Kits(), this);
    }
    SetMessagePump(fPreviousPump);
}

UIApplicationKit* UIApplicationKit::ForApplication(const PApplication* application)
{
    std::lock_guard<std::mutex> guard(sKitsMutex);
    for (UIApplicationKit* kit : Kits()) {
        if (kit->fApplication == application)
            return kit;
    }
    return nullptr;
}

std::unique_ptr<WindowBackend> UIApplicationKit::MakeBackend()
{
    if (fBackend == Backend::kX11) {
        if (auto backend = MakeX11Backend(fDisplay.String()[0] != 0 ? fDisplay.String() : nullptr))
            return backend;
    }
    return MakeOffscreenBackend();
}

void UIApplicationKit::Dispatch()
{
    fKit.Dispatch();
}

void UIApplicationKit::SetEventHandler(std::function<void()> handler)
{
    fKit.SetEventHandler(std::move(handler));
}

void UIApplicationKit::StartEventThread()
{
    if (fKit.HasEventThread())
        return;
    PSemaphore started;
    fKit.StartEventThread([this, &started] {
        if (fApplication != nullptr)
            fApplication->AdoptApplicationThread();
        started.Release();
    });
    started.Acquire();
}

void UIApplicationKit::StopEventThread()
{
    fKit.StopEventThread();
}
