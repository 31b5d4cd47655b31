// How the user changes a number field: presses, drags, the arrows with their auto-repeat,
// the wheel, the trackpad, the menu of values and the typed entry.
//
//   look    press                          | outcome
//   button  outside the hit rectangle      | nothing
//   button  non-primary (no flag 0x10)     | horizontal/vertical drag over the whole range
//   button  primary on an arrow half       | step now, repeat after 200 ms, 190, ... 50 ms
//                                          | (a window task), until the release
//   button  primary on the text            | typed entry (with 0x4: double click only)
//   plain   lower bound above the upper    | nothing
//   plain   primary single click           | vertical drag, one unit per 4 px (Shift: 20)
//   plain   any other press                | menu of values when fillMenu is set, else typed
//
// Every change goes through SetWideValue. The owner's functions may delete the selector (a
// panel rebuilds itself): so after every call out the road looks at the shared cell the
// destructor clears and stops when the selector is gone. A press that follows the pointer (a
// drag, an arrow held) captures it and returns; its drag lives on the window's events and
// tasks, and a selector that leaves the window drops it unheard. The typed entry's handler
// holds the shared cell too, so an editor answering after the selector went away touches
// nothing.
#include <cmath>
#include <cstring>
#include <memory>

#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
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
            DragWithSecondaryButton(window, point);
        return;
    }
    if (const int32 part = ArrowPartAt(point); part != 0) {
        HoldArrow(window, part);
        return;
    }
    if (clicks == 2 || (fStyle & kSelectorDoubleClickEdits) == 0)
        OpenTypedEntry();
}

// The button look's drag with another button than the primary: from the value at the press,
// the horizontal distance moves over the whole range in 200 px to the right, or the vertical
// one in 2000 px upward, whichever is the longer; the end reports the change and the release.
template <typename T> class UIValueSelector<T>::SecondaryDrag : public UIDrag {
public:
    SecondaryDrag(UIValueSelector* selector, PPoint press)
        : fSelector(selector), fSelf(selector->fSelf), fPress(press),
          fStartValue(double(selector->CurrentValue())),
          fRange(double(selector->fUpper) - double(selector->fLower))
    {
    }
    void Moved(const UIPointerSample& at) override
    {
        const float dx = at.point.x - fPress.x;
        const float dy = at.point.y - fPress.y;
        const double f = std::fabs(dx) > std::fabs(dy) ? double(dx) * kHorizontalDragFactor
                                                       : double(dy) * kVerticalDragFactor;
        fSelector->SetComputedValue(fRange * f + fStartValue);
        if ((fSelector->fStyle & kSelectorReportsEveryStep) != 0)
            fSelector->ReportChange(); // may delete the selector, and with it this drag
    }
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        fSelector->SetCursorShape(CursorArrow);
        fSelector->InvalidateWith(0);
        fSelector->ReportChange();
        if (*fSelf != nullptr)
            fSelector->ReportRelease();
    }

private:
    UIValueSelector* fSelector;
    std::shared_ptr<UIValueSelectorBase*> fSelf;
    PPoint fPress;
    double fStartValue;
    double fRange;
};

template <typename T>
void UIValueSelector<T>::DragWithSecondaryButton(UIWindowBase* window, PPoint press)
{
    if (window == nullptr)
        return;
    SetCursorShape(CursorSizeWE);
    window->CapturePointer(this, std::make_unique<SecondaryDrag>(this, press));
}

// A primary press held on an arrow half: one large step at once, the next 200 ms later, then
// each 10 ms sooner down to every 50 ms, until the release; the end reports the change and
// the release when the value moved, and puts the arrow out.
template <typename T> class UIValueSelector<T>::ArrowHold : public UIDrag {
public:
    ArrowHold(UIValueSelector* selector, int32 part)
        : fSelector(selector), fSelf(selector->fSelf), fPart(part),
          fAtPress(selector->CurrentValue())
    {
    }
    void Started(const UIPointerSample&) override
    {
        const int64 wait = Step();
        if (wait >= 0)
            StartRepeating(wait);
    }
    int64 Repeat(const UIPointerSample&) override { return Step(); }
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        UIValueSelector* selector = fSelector;
        selector->stepperHighlight = 0;
        if (selector->CurrentValue() != fAtPress) {
            selector->ReportChange();
            if (*fSelf == nullptr)
                return;
            selector->ReportRelease();
            if (*fSelf == nullptr)
                return;
        }
        if (selector->IsShown())
            selector->InvalidateWith(0);
    }

private:
    // One step; the microseconds to the next, < 0 once the report took the selector away.
    int64 Step()
    {
        UIValueSelector* selector = fSelector;
        const Wide large = Wide(selector->fLargeStep);
        const Wide base = SnapToStep(Wide(selector->CurrentValue()), large);
        selector->SetWideValue(fPart == 1 ? base + large : base - large);
        if ((selector->fStyle & kSelectorReportsEveryStep) != 0) {
            selector->ReportChange();
            if (*fSelf == nullptr)
                return -1;
        }
        selector->InvalidateWith(0);
        fCounter = fCounter == kFirstRepeatCounter ? kSecondRepeatCounter
                                                   : std::max(fCounter - 1, kFastestRepeatCounter);
        return int64(fCounter) * kRepeatUnit;
    }

    UIValueSelector* fSelector;
    std::shared_ptr<UIValueSelectorBase*> fSelf;
    int32 fPart;
    T fAtPress;
    int32 fCounter = kFirstRepeatCounter;
};

template <typename T> void UIValueSelector<T>::HoldArrow(UIWindowBase* window, int32 part)
{
    if (window == nullptr)
        return;
    stepperHighlight = part;
    window->CapturePointer(this, std::make_unique<ArrowHold>(this, part));
}

// The plain look's drag: from the value at the press (scaled by 100 for a percent format), a
// unit every 4 px upward, with Shift (as at the press) a twentieth of one a pixel; every step
// reports, and the end reports the release.
template <typename T> class UIValueSelector<T>::PlainDrag : public UIDrag {
public:
    PlainDrag(UIValueSelector* selector, PPoint press, float factor, bool shift)
        : fSelector(selector), fSelf(selector->fSelf), fPress(press), fFactor(factor),
          fScaledStart(float(selector->CurrentValue()) * factor), fShift(shift)
    {
    }
    void Moved(const UIPointerSample& at) override
    {
        const float rise = fPress.y - at.point.y;
        const float scaled = fShift ? fScaledStart + rise * kPlainShiftDragPerPixel
                                    : std::floor(fScaledStart + rise * kPlainDragPerPixel);
        fSelector->SetComputedValue(double(scaled) / double(fFactor));
        fSelector->ReportChange(); // may delete the selector, and with it this drag
    }
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        fSelector->SetCursorShape(CursorArrow);
        fSelector->ReportRelease();
    }

private:
    UIValueSelector* fSelector;
    std::shared_ptr<UIValueSelectorBase*> fSelf;
    PPoint fPress;
    float fFactor;
    float fScaledStart;
    bool fShift;
};

template <typename T>
void UIValueSelector<T>::DragVertically(UIWindowBase* window, PPoint press, int32 modifiers)
{
    if (window == nullptr)
        return;
    float factor = 1;
    for (const char* token : kPercentTokens) {
        if (std::strstr(fFormat.String(), token) != nullptr)
            factor = 100;
    }
    const bool shift = (modifiers & kModifierShift) != 0; // as at the press, for the drag
    SetCursorShape(CursorSizeNS);
    window->CapturePointer(this, std::make_unique<PlainDrag>(this, press, factor, shift));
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
    template void UIValueSelector<T>::DragWithSecondaryButton(UIWindowBase*, PPoint);              \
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
