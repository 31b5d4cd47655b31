// How the user changes a number field: presses, drags, the arrows with their auto-repeat,
// the wheel, the trackpad, the menu of values and the typed entry.
//
//   look    press                          | outcome
//   button  outside the hit rectangle      | nothing
//   button  non-primary (no flag 0x10)     | horizontal/vertical drag over the whole range
//   button  primary on an arrow half       | step now, repeat after 200 ms, 190, ... 50 ms
//   button  primary on the text            | typed entry (with 0x4: double click only)
//   plain   lower bound above the upper    | nothing
//   plain   primary single click           | vertical drag, one unit per 4 px (Shift: 20)
//   plain   any other press                | menu of values when fillMenu is set, else typed
//
// Every change goes through SetWideValue. The owner's functions may delete the selector (a
// panel rebuilds itself), and the pointer loops pump the window's messages, which may do the
// same: so after every call out, and after every loop, the road looks at the shared cell
// the destructor clears and stops when the selector is gone. The typed entry's handler
// holds that cell too, so an editor answering after the selector went away touches nothing.
#include <cmath>
#include <cstring>
#include <memory>

#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/UIValueSelector.h"
#include "ui/widgets/UIPopUp.h"

namespace {

constexpr int32 kPrimaryButton = 1;
constexpr double kHorizontalDragFactor = 0.005; // the full range in 200 px to the right
constexpr double kVerticalDragFactor = -0.0005; // ... or 2000 px upward
constexpr float kPlainDragPerPixel = 0.25f;
constexpr float kPlainShiftDragPerPixel = 0.05f;
constexpr int32 kFirstRepeatCounter = 40;
constexpr int32 kSecondRepeatCounter = 20;
constexpr int32 kFastestRepeatCounter = 5;
constexpr int32 kRepeatUnit = 10000; // microseconds per counter unit
constexpr int64 kStepPause = 50000;  // from the last wheel or trackpad step to its release
constexpr const char* kPercentTokens[] = {"%.3p", "%.2p", "%.1p", "%.0p"};

} // namespace

// ---- the release after a wheel or trackpad step ----

void UIValueSelectorBase::ReleaseAfterStep(UIWindowBase* window, bool arrow)
{
    fStepReleaseDue = PSystemTime() + kStepPause;
    fStepReleaseLitArrow = fStepReleaseLitArrow || arrow;
    if (fStepReleaseQueued)
        return; // the queued release waits for the new time
    // The task runs under the window lock, as the step did, first when the pause has passed
    // (the passes before it leave the lock alone), then in each pass until the last step's
    // pause has. It holds the shared cell, so a selector deleted meanwhile (its panel rebuilt)
    // ends the task untouched.
    std::shared_ptr<UIValueSelectorBase*> self = fSelf;
    const auto release = [self](uint64) {
        UIValueSelectorBase* selector = *self;
        if (selector == nullptr)
            return false;
        if (PSystemTime() < selector->fStepReleaseDue)
            return true;
        selector->fStepReleaseQueued = false;
        const bool litArrow = selector->fStepReleaseLitArrow;
        selector->fStepReleaseLitArrow = false;
        if (litArrow && !selector->IsShown())
            return false;
        if (litArrow)
            selector->stepperHighlight = 0;
        selector->ReportRelease(); // may delete the selector
        if (*self != nullptr)
            selector->InvalidateWith(0);
        return false;
    };
    fStepReleaseQueued = window != nullptr && window->AddTask(release, kStepPause) != nullptr;
    if (!fStepReleaseQueued) {
        // No task to wait in (the window is going): the release comes at once.
        fStepReleaseLitArrow = false;
        if (arrow)
            stepperHighlight = 0;
        std::shared_ptr<UIValueSelectorBase*> held = fSelf;
        ReportRelease();
        if (*held != nullptr)
            InvalidateWith(0);
    }
}

// ---- the typed entry (both looks) ----

void UIValueSelectorBase::OpenTypedEntry()
{
    UIWindowBase* window = WindowBase();
    if (window == nullptr)
        return;
    InvalidateWith(0);
    InvalidateGrown();
    const PString start = EntryText();
    const PRect& frame = Frame();
    PRect box{frame.left, frame.top + 2, frame.right, frame.bottom - 2};
    const float textHeight = PFontManager::Get()->GetTextHeight() + 4;
    if (box.bottom - box.top < textHeight) {
        box.top -= std::floor((textHeight - (box.bottom - box.top)) / 2);
        box.bottom = box.top + textHeight;
    }
    std::shared_ptr<UIValueSelectorBase*> self = fSelf;
    window->StartEditing(
        box, start.String(), "",
        [self, window, start](PString typed, bool accepted) {
            UIValueSelectorBase* selector = *self;
            if (selector == nullptr)
                return; // gone while the editor was open
            // Enter on the text as it was changes nothing: reading it back through the
            // format could lose what the text rounded away.
            if (accepted && !typed.IsEmpty() && typed != start) {
                if (!window->IsAlive() || window->IsQuittingWindow() || !window->LockWindow())
                    return; // not taken, so not reported
                const bool shown = window->ContainsElement(selector);
                if (shown)
                    selector->TakeTypedText(typed);
                window->UnlockWindow();
                if (!shown)
                    return;
                selector->ReportChange();
                if (*self == nullptr)
                    return;
                selector->ReportRelease();
                if (*self == nullptr || !selector->IsShown())
                    return;
            }
            selector->InvalidateWith(0);
        },
        [](PString, char) {}, false, nullptr, true, 0x603);
    if (*self != nullptr)
        InvalidateGrown();
}

// ---- presses ----

template <typename T>
void UIValueSelector<T>::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    UIWindowBase* window = WindowBase();
    if (IsPlainLook()) {
        if (Wide(fLower) > Wide(fUpper))
            return;
        if (buttons == kPrimaryButton && clicks == 1)
            DragVertically(window, point, modifiers);
        else if (fillMenu)
            OpenMenu(window);
        else
            OpenTypedEntry();
        return;
    }
    if (!HitRect().Contains(point))
        return;
    if (window != nullptr)
        window->SetInTrackingLoop(true); // no pop-up help while the press lasts
    if (buttons != kPrimaryButton) {
        if ((fStyle & kSelectorNoSecondaryDrag) == 0)
            DragWithSecondaryButton(window);
        return;
    }
    if (const int32 part = ArrowPartAt(point); part != 0) {
        HoldArrow(window, part);
        return;
    }
    if (clicks == 2 || (fStyle & kSelectorDoubleClickEdits) == 0)
        OpenTypedEntry();
}

template <typename T> void UIValueSelector<T>::DragWithSecondaryButton(UIWindowBase* window)
{
    if (window == nullptr)
        return;
    std::shared_ptr<UIValueSelectorBase*> self = fSelf;
    SetCursorShape(CursorSizeWE);
    PPoint start;
    int32 held = 0;
    window->GetMouse(&start, &held);
    const double startValue = double(CurrentValue());
    const double range = double(fUpper) - double(fLower);
    window->TrackMouse(
        [&](PPoint at) {
            if (*self == nullptr) {
                window->AbortTracking();
                return;
            }
            const float dx = at.x - start.x;
            const float dy = at.y - start.y;
            const double f = std::fabs(dx) > std::fabs(dy) ? double(dx) * kHorizontalDragFactor
                                                           : double(dy) * kVerticalDragFactor;
            const double next = range * f + startValue;
            SetComputedValue(next);
            if ((fStyle & kSelectorReportsEveryStep) != 0)
                ReportChange();
        },
        false);
    if (*self == nullptr)
        return;
    SetCursorShape(CursorArrow);
    InvalidateWith(0);
    ReportChange();
    if (*self != nullptr)
        ReportRelease();
}

template <typename T> void UIValueSelector<T>::HoldArrow(UIWindowBase* window, int32 part)
{
    if (window == nullptr)
        return;
    std::shared_ptr<UIValueSelectorBase*> self = fSelf;
    const T atPress = CurrentValue();
    stepperHighlight = part;
    int32 counter = kFirstRepeatCounter;
    window->TrackMouseUntilRelease([&](PPoint) {
        if (*self == nullptr)
            return kRepeatUnit; // gone: wait out the hold without touching it
        const Wide base = SnapToStep(Wide(CurrentValue()), Wide(fLargeStep));
        SetWideValue(part == 1 ? base + Wide(fLargeStep) : base - Wide(fLargeStep));
        if ((fStyle & kSelectorReportsEveryStep) != 0) {
            ReportChange();
            if (*self == nullptr)
                return kRepeatUnit;
        }
        InvalidateWith(0);
        counter = counter == kFirstRepeatCounter ? kSecondRepeatCounter
                                                 : std::max(counter - 1, kFastestRepeatCounter);
        return counter * kRepeatUnit;
    });
    if (*self == nullptr)
        return;
    stepperHighlight = 0;
    if (CurrentValue() != atPress) {
        ReportChange();
        if (*self == nullptr)
            return;
        ReportRelease();
        if (*self == nullptr)
            return;
    }
    if (IsShown())
        InvalidateWith(0);
}

template <typename T>
void UIValueSelector<T>::DragVertically(UIWindowBase* window, PPoint press, int32 modifiers)
{
    if (window == nullptr)
        return;
    std::shared_ptr<UIValueSelectorBase*> self = fSelf;
    float factor = 1;
    for (const char* token : kPercentTokens) {
        if (std::strstr(fFormat.String(), token) != nullptr)
            factor = 100;
    }
    const float scaledStart = float(CurrentValue()) * factor;
    const bool shift = (modifiers & kModifierShift) != 0; // as at the press, for the drag
    SetCursorShape(CursorSizeNS);
    window->TrackMouse(
        [&](PPoint at) {
            if (*self == nullptr) {
                window->AbortTracking();
                return;
            }
            const float rise = press.y - at.y;
            const float scaled = shift ? scaledStart + rise * kPlainShiftDragPerPixel
                                       : std::floor(scaledStart + rise * kPlainDragPerPixel);
            const double next = double(scaled) / double(factor);
            SetComputedValue(next);
            ReportChange();
        },
        false);
    if (*self == nullptr)
        return;
    SetCursorShape(CursorArrow);
    ReportRelease();
}

template <typename T> void UIValueSelector<T>::OpenMenu(UIWindowBase* window)
{
    std::shared_ptr<UIValueSelectorBase*> self = fSelf;
    auto popUp = std::make_unique<UIPopUp>(); // the showing's once handed over
    fillMenu(popUp.get());
    if (*self == nullptr)
        return;
    const PRect& frame = Frame();
    UIPopUp::Show(std::move(popUp), PPoint{frame.left, frame.bottom}, window, this,
                  [this, self, window](UIMenuItem* chosen) {
                      if (*self == nullptr)
                          return;
                      if (window != nullptr)
                          window->SetInTrackingLoop(false);
                      if (chosen == nullptr || chosen->Message() == nullptr)
                          return;
                      // An item's code is its message's what code, read as a signed number.
                      SetWideValue(Wide(int32(chosen->Message()->What())));
                      ReportChange();
                  });
}

// ---- wheel and trackpad ----

template <typename T>
void UIValueSelector<T>::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    StepByWheel(point, delta);
}

template <typename T> bool UIValueSelector<T>::TrackpadEventAccepted()
{
    // One time for every selector of this T; a clock that went back (or another clock in
    // tests) accepts at once rather than freezing the trackpad.
    const int64 now = PSystemTime() / 1000;
    const int64 last = sLastTrackpadEvent.load(std::memory_order_relaxed);
    if (last != std::numeric_limits<int64>::min() && now >= last && now - last < kTrackpadPause)
        return false;
    sLastTrackpadEvent.store(now, std::memory_order_relaxed);
    return true;
}

template <typename T>
void UIValueSelector<T>::Trackpad(PPoint point, float dx, float dy, int32 modifiers)
{
    if (TrackpadEventAccepted())
        StepByWheel(point, dx + dy);
}

template <typename T> void UIValueSelector<T>::StepByWheel(PPoint point, float delta)
{
    UIWindowBase* window = WindowBase();
    std::shared_ptr<UIValueSelectorBase*> self = fSelf;
    if (IsPlainLook()) {
        if (!Frame().Contains(point) || Wide(fLower) > Wide(fUpper))
            return;
        const Wide base = SnapToStep(Wide(CurrentValue()), Wide(fLargeStep));
        SetWideValue(delta >= 0 ? base + Wide(fLargeStep) : base - Wide(fLargeStep));
        ReportChange();
        if (*self == nullptr || !IsShown() || !onRelease)
            return;
        ReleaseAfterStep(window, false);
        return;
    }
    if (!HitRect().Contains(point))
        return;
    if (window != nullptr)
        window->SetInTrackingLoop(true);
    if (delta != 0) {
        stepperHighlight = delta > 0 ? 1 : 2;
        InvalidateWith(3);
        const Wide base = SnapToStep(Wide(CurrentValue()), Wide(fLargeStep));
        SetWideValue(delta > 0 ? base + Wide(fLargeStep) : base - Wide(fLargeStep));
    }
    ReportChange();
    if (*self == nullptr || !IsShown())
        return;
    ReleaseAfterStep(window, true);
}

// The members defined here, for every instance (the class itself is instantiated beside
// its other members).
#define KESTROVA_SELECTOR_ROADS(T)                                                                 \
    template void UIValueSelector<T>::MouseDown(PPoint, int32, int32, int32);                      \
    template void UIValueSelector<T>::DragWithSecondaryButton(UIWindowBase*);                      \
    template void UIValueSelector<T>::HoldArrow(UIWindowBase*, int32);                             \
    template void UIValueSelector<T>::DragVertically(UIWindowBase*, PPoint, int32);                \
    template void UIValueSelector<T>::OpenMenu(UIWindowBase*);                                     \
    template void UIValueSelector<T>::MouseWheel(PPoint, float, int32);                            \
    template bool UIValueSelector<T>::TrackpadEventAccepted();                                     \
    template void UIValueSelector<T>::Trackpad(PPoint, float, float, int32);                       \
    template void UIValueSelector<T>::StepByWheel(PPoint, float);

KESTROVA_SELECTOR_ROADS(int)
KESTROVA_SELECTOR_ROADS(float)
KESTROVA_SELECTOR_ROADS(short)
KESTROVA_SELECTOR_ROADS(signed char)
KESTROVA_SELECTOR_ROADS(unsigned char)
#undef KESTROVA_SELECTOR_ROADS
