// The tempo field: drags, wheel steps, the typed entry and tap tempo.
//
// Taps are timed with the framework's monotonic clock, so a clock change cannot make a
// series negative or freeze it. A series starts anew after a pause of more than three
// seconds; from its fifth tap on, each tap sets the tempo from the last four intervals. The
// typed entry's handler may come back after the field is gone: it holds a shared cell the
// destructor clears. A typed value the window refused to take (its lock was refused) is not
// reported as a change.
#include "ui/values/UITempoController2.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/PTime.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"

namespace {

constexpr int32 kPrimaryButton = 1;
constexpr float kDragPerPixel = 0.25f;
constexpr float kShiftDragPerPixel = 0.05f;
constexpr float kPreferredSample = 200.0f;

PString TempoText(float bpm)
{
    return PString::Format("%.2f BPM", double(bpm));
}

} // namespace

UITempoController2::UITempoController2()
    : UIElement(PRect{0, 0, 100, 100}, nullptr,
                kElementReceivesHover | kElementReceivesClicks | kElementHasPopUpHelp |
                    kElementDrawsItself,
                1, 64000, 1, 64000, kWeightFixed),
      fText(TempoText(0)), fSelf(std::make_shared<UITempoController2*>(this))
{
    value_field::ClearInsets(this);
}

UITempoController2::~UITempoController2()
{
    *fSelf = nullptr;
}

void UITempoController2::SetTempo(float bpm)
{
    tempo = bpm >= kLowest ? (bpm > kHighest ? kHighest : bpm) : kLowest; // NaN: the lowest
    fText = TempoText(tempo);
    InvalidateFrame();
}

void UITempoController2::Report()
{
    if (onChange)
        onChange(this);
}

// ---- pointer ----

void UITempoController2::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (!IsEnabled())
        return;
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    if (buttons != kPrimaryButton) {
        Tap();
        return;
    }
    if (clicks >= 2)
        OpenTypedEntry(window);
    else
        Drag(window, point, modifiers);
}

void UITempoController2::Drag(UIWindowBase* window, PPoint press, int32 modifiers)
{
    if (window == nullptr)
        return;
    const float start = tempo;
    const bool shift = (modifiers & kModifierShift) != 0; // as at the press, for the drag
    value_field::StartVerticalDrag(window, this, press, [this, start, shift](float rise) {
        const float t =
            shift ? start + rise * kShiftDragPerPixel : std::floor(start + rise * kDragPerPixel);
        if (t == tempo)
            return true;
        SetTempo(t);
        Report();
        return true;
    });
}

void UITempoController2::Tap()
{
    const int64 now = PSystemTime();
    if (now - fTapTimes[0] > kTapSeriesPause)
        fTapCount = 0;
    fTapCount++;
    const int64 fourBefore = fTapTimes[3];
    for (int32 i = 3; i > 0; i--)
        fTapTimes[i] = fTapTimes[i - 1];
    fTapTimes[0] = now;
    if (fTapCount < 5)
        return;
    const int64 quarter = (now - fourBefore) / 4;
    if (quarter <= 0)
        return;
    SetTempo(float(60000000.0 / double(quarter)));
    Report();
}

void UITempoController2::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    if (!IsEnabled())
        return;
    const float base = std::floor(tempo);
    SetTempo(delta >= 0 ? base + 1 : base - 1);
    Report();
}

void UITempoController2::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (IsEnabled() && value_field::TrackHover(fHovered, transit, Frame().Contains(point), drag,
                                               dynamic_cast<UIWindowBase*>(Window())))
        InvalidateFrame();
}

// ---- typed entry ----

void UITempoController2::OpenTypedEntry(UIWindowBase* window)
{
    if (window == nullptr)
        return;
    PString text = TempoText(tempo);
    if (text.EndsWith(" BPM")) {
        const PString full = text;
        text.SetTo(full.String(), full.Length() - 4);
    }
    const PRect frame = Frame();
    const PRect box{frame.left + 2, frame.top + 2, frame.right - 2, frame.bottom - 2};
    std::shared_ptr<UITempoController2*> self = fSelf;
    window->StartEditing(
        box, text.String(), "Tempo",
        [self, window](PString typed, bool accepted) {
            UITempoController2* field = *self;
            if (field == nullptr)
                return;
            if (accepted && !typed.IsEmpty()) {
                if (!window->LockWindow())
                    return; // the window is going away: nothing was taken
                if (!window->ContainsElement(field)) {
                    window->UnlockWindow();
                    return;
                }
                field->SetTempo(float(std::atof(typed.String())));
                window->UnlockWindow();
                field->Report();
            }
            field->InvalidateFrame();
        },
        nullptr, false, nullptr, true, 0x603);
}

// ---- look ----

void UITempoController2::Draw(PBitmap* target)
{
    const PRect& frame = Frame();
    value_field::DrawText(target, fText.String(), frame.left, frame.top,
                          value_field::TextColor(fHovered, IsEnabled()));
}

void UITempoController2::ComputePreferredSize()
{
    const float width = float(value_field::TextWidth(TempoText(kPreferredSample).String()));
    SetPreferredSize(width, value_field::LineHeight());
    ClampSizes();
}

void UITempoController2::GetPopUpHelp(PPoint point)
{
    SetPopUpHelpString(PString::Format(
        "[b]Tempo[/b] is %.2f BPM.\n\nUse the mouse wheel or drag/Shift-drag for setting the "
        "tempo.\nDouble-click to enter a value, right-click to set the tempo by tapping.",
        double(tempo)));
}
