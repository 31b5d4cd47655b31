// Pop-up help. The bubble is a rounded panel with the help text (or the element's own help
// content) in a layer that is never hit and fades in to the opacity of the theme's help
// background. The timer is per window: each window's tick compares the shared delay with
// the one it applied itself, so a change reaches every window's timer.
#include "ui/widgets/UIPopUpHelp.h"

#include <algorithm>

#include "framework/PApplication.h"
#include "framework/PTime.h"
#include "framework/PTimerQueue.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIRoundedBackground.h"
#include "ui/widgets/UIString.h"

namespace {

constexpr uint32 kHelpTimerCode = 'help';
constexpr int64 kDefaultHelpDelay = 1000; // ms
constexpr PPoint kBubbleOffset{16, 16};

std::atomic<int64> sHelpDelay{kDefaultHelpDelay};

uint32 OneEighthWhite(uint32 c)
{
    uint32 result = c & 0xFF000000;
    for (int32 shift : {16, 8, 0})
        result |= ((((c >> shift) & 0xFF) * 224 + 8160) >> 8) << shift;
    return result;
}

} // namespace

void SetPopUpHelpDelay(int64 milliseconds)
{
    sHelpDelay.store(milliseconds);
}

int64 PopUpHelpDelay()
{
    return sHelpDelay.load();
}

layer_id CreateHelpBubble(UIWindowBase* window, PPoint position, const char* text,
                          UIElement* content, PRect* bubbleRect)
{
    if (window == nullptr)
        return 0;
    const uint32 background = UIColorManager::Resolve(kHelpBackground, kHelpBackgroundFallback);
    const float targetOpacity = float(background >> 24) / 255.0f;
    const uint32 opaque = background | 0xFF000000;
    const uint32 textColor = UIColorManager::Get() != nullptr
                                 ? UIColorManager::Resolve(kHelpText, 0xFF000000)
                                 : 0xFF000000;

    auto* panel = new UIRoundedBackground(OneEighthWhite(opaque), opaque);
    panel->SetRadiusFromFont(6);
    panel->borderColor = 0x80FFFFFF;
    panel->borderKind = kPanelBorderBevel;
    panel->SetLayoutMode(kLayoutColumn);
    if (text != nullptr) {
        panel->AddChild(new UIString(text, nullptr, textColor, false));
        const float padding = PFontManager::GetScaledFontSize(0.8f);
        panel->SetInsets(padding, padding, padding, padding);
        delete content; // each content element is shown once; a text wins
    } else if (content != nullptr) {
        panel->AddChild(content);
    }
    panel->MeasureChildren();
    panel->ResizeTo(panel->PreferredWidth(), panel->PreferredHeight(), true);
    panel->LayoutChildren(panel->Frame().Width(), panel->Frame().Height());

    const PRect bounds = window->Bounds();
    const float width = panel->Frame().Width();
    const float height = panel->Frame().Height();
    PPoint at{std::max(position.x, 0.0f), std::max(position.y, 0.0f)};
    if (at.x + width > bounds.Width())
        at.x = bounds.Width() - width;
    if (at.y + height > bounds.Height())
        at.y = bounds.Height() - height;
    const layer_id id =
        window->AddLayer(panel, at, 0, kHelpLayerFlags, 0, true, window->LayerMask());
    if (id == 0) {
        delete panel; // refused: nothing shows it, so nothing else would free it
        return 0;
    }
    if (bubbleRect != nullptr)
        *bubbleRect = PRect{at.x, at.y, at.x + width, at.y + height};
    window->AnimateLayer(id, uint64(PSystemTime()), kHelpFadeDuration, true, 0, targetOpacity, 0, 0,
                         PRect{}, PRect{}, false, false, false);
    return id;
}

void ShowPopUpHelp(UIWindowBase* window, const char* text, PPoint point, UIElement* content,
                   UIElement* element)
{
    if (window == nullptr) {
        delete content;
        return;
    }
    if (window->PopUpHelpMode() != 2 || window->IsPopUpHelpShown()) {
        delete content;
        return;
    }
    PRect rect;
    const layer_id id = CreateHelpBubble(
        window, PPoint{point.x + kBubbleOffset.x, point.y + kBubbleOffset.y}, text, content, &rect);
    if (id != 0)
        window->NotePopUpHelpShown(id, rect, point, element);
}

void RunPopUpHelpCheck(UIWindowBase* window)
{
    if (window == nullptr || !window->IsAlive())
        return;
    if (PApplication* application = window->Application();
        application != nullptr && application->IsQuitting())
        return;
    if (!window->IsAlive() || !window->LockWindow())
        return;
    // Where the window's events last left the pointer, which rests there since the timer
    // restarts with every move; nothing when it has left the window.
    PPoint pointer;
    if (!window->LastPointer(&pointer)) {
        window->UnlockWindow();
        return;
    }
    UIElement* element = window->FindPopUpHelpElement(pointer);
    if (element != nullptr && (element->Flags() & kElementHasPopUpHelp) != 0 &&
        !element->IsHidden() && element->IsAttached() && element->Window() != nullptr &&
        window->EditingState() == 0) {
        element->GetPopUpHelp(pointer);
        const PString text = element->PopUpHelp();
        if (!text.IsEmpty() || element->PopUpHelpElement() != nullptr) {
            UIElement* content = element->TakePopUpHelpElement();
            ShowPopUpHelp(window, text.IsEmpty() ? nullptr : text.String(), pointer, content,
                          element);
        }
    }
    window->UnlockWindow();
}

// ---- the timer ----

std::shared_ptr<UIPopUpHelpTimer> UIPopUpHelpTimer::Install(UIWindowBase* window)
{
    std::shared_ptr<UIPopUpHelpTimer> timer(new UIPopUpHelpTimer(window));
    timer->fSelf = timer;
    timer->fAppliedDelay = UIPlatformWindow::RoundPopUpHelpDelay(PopUpHelpDelay());
    timer->AddTimer(timer->fAppliedDelay.load());
    return timer;
}

void UIPopUpHelpTimer::AddTimer(int64 roundedDelay)
{
    std::shared_ptr<UIPopUpHelpTimer> self = fSelf.lock();
    if (!self || fWindow == nullptr)
        return;
    // Fires once, then pauses until the next pointer move restarts it a full interval
    // later (the time mark).
    const int64 delay = roundedDelay * 1000;
    fTimer = fWindow->TimerQueue()->AddTimer(
        [self](int32) {
            self->Tick();
            return true;
        },
        kHelpTimerCode, delay, delay, -1);
}

bool UIPopUpHelpTimer::Tick()
{
    UIWindowBase* window = fWindow;
    // A closing window's queues are going: re-timing now could hand the old timer to a
    // queue made anew for a window that is half destroyed.
    if (window == nullptr || window->IsQuittingWindow() || window->IsQuitting())
        return false;
    if (!window->IsInTrackingLoop() && window->HasKeyboardFocus())
        window->RunOnApplicationThread([window] { RunPopUpHelpCheck(window); });
    const int64 wanted = UIPlatformWindow::RoundPopUpHelpDelay(PopUpHelpDelay());
    int64 applied = fAppliedDelay.load();
    // Only the caller that moves the applied delay re-times (a test may tick beside the
    // timer thread).
    if (wanted == applied || !fAppliedDelay.compare_exchange_strong(applied, wanted))
        return false;
    if (timer_data* old = fTimer.exchange(nullptr))
        window->TimerQueue()->QueueTimer(old);
    AddTimer(wanted);
    return true;
}
