// The value slider: the three modes' press, drag and release steps, the wheel, the typed
// entry, notifying and the track styles.
//
// Delicate points. A range of no width (minimum equal to maximum) puts every position at 1
// and every value at the minimum; no step divides by it. In the mirrored mode the second
// value counts from the maximum end, value2 = max - (max - min) * position2, so two thumbs
// that meet satisfy value + value2 = max + min; the crossing tests and the pushes use that
// sum, which keeps them right for a minimum other than 0. The typed entry's handler may
// come back after the slider is deleted: it holds a shared cell the destructor clears.
// Enter on the text the entry opened with leaves the value as it was.
#include "ui/options/UISliderControl.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "framework/PMessage.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/options/SliderPrivate.h"
#include "ui/options/SliderValueText.h"
#include "ui/values/ValueFieldText.h"

using namespace slider_private;

namespace {

constexpr uint32 kSliderTextColor = 0xE60000;
constexpr uint32 kSliderEdgeColor = 0x880000;
constexpr uint32 kSliderHueShiftColor = 0xE50BE6; // "Slider selected range", hue shifted
// This is a bit in the buttons mask, so it is tested with an and. A press with the left and right
// buttons both down counts as a right press.
constexpr int32 kRightButton = 2;
constexpr float kRightDragSpeed = 0.02f;
// These numbers travel in the message's "event" field, apart from the action codes given to
// onChange and callback. A wheel step reports a press action but posts kEventRelease, as no
// release will follow it.
constexpr int32 kEventDrag = 0;
constexpr int32 kEventPress = 1;
constexpr int32 kEventRelease = 2;

// Halves the top byte and leaves the colour bytes alone, rounding down: alpha 0xFF becomes 0x7F
// and 0x20 becomes 0x10.
uint32 HalfAlpha(uint32 argb)
{
    return (argb & 0x00FFFFFF) | (((argb >> 24) >> 1) << 24);
}

uint32 OpaqueHSV(uint8 hue, uint8 saturation, uint8 brightness)
{
    uint8 red = 0;
    uint8 green = 0;
    uint8 blue = 0;
    HSVToRGB(hue, saturation, brightness, red, green, blue);
    return 0xFF000000 | (uint32(red) << 16) | (uint32(green) << 8) | blue;
}

// The colour of style 5 for a position: red through yellow to green.
uint32 TrafficLight(float p)
{
    // The negated test also catches a NaN position, which would fail every comparison below and
    // end up green.
    if (!(p >= 0))
        return 0xFFFF0000;
    if (p < 0.5f) {
        // Just under the middle p * 511 reaches 255, so each half of the range uses a full byte.
        // At p = 0.25, g is 127 and the green byte is 232 * 127 >> 8 = 115.
        const uint32 g = uint32(int32(p * 511) & 0xFF);
        return 0xFFFF0000 | (((232 * g) >> 8) << 8);
    }
    if (p <= 1) {
        // The second half starts at FFE800, one step from where the first half stops (green 231),
        // so there is no visible jump. At p = 1, g is 255 and the sums give 5B, EE, 70, next to
        // the constant used beyond 1.
        const uint32 g = uint32(int32((p - 0.5f) * 511) & 0xFF);
        return 0xFF000000 | (((0xFF00 - 164 * g) >> 8) << 16) | (((0xE800 + 7 * g) >> 8) << 8) |
               ((113 * g) >> 8);
    }
    return 0xFF5BEF71;
}

} // namespace

// What one press must remember until it ends. MouseDown fills it on its stack and the Drag takes a
// copy, since the capture outlives that call.
struct UISliderControl::Press {
    PPoint point;
    bool second = false; // the upper (range) or counted-from-the-end (mirrored) thumb
    bool slow = false;   // the right button: a fiftieth of the pointer's speed
    // Both start values are taken after the press has moved its thumb, so FinishPress sees only
    // what the drag changed. They stay 0 for a single-value slider, which doesn't read them.
    float startValue = 0;
    float startValue2 = 0;
};

// Keeps the format twice: the raw one for the typed entry, which shows and parses a bare number,
// and the labelled one for drawing. A width below 40 is replaced by 260. The cell in fSelf points
// back here, so handlers that may outlive the slider can hold the cell instead of the slider.
UISliderControl::UISliderControl(float width, const char* label, const char* format, float minimum,
                                 float maximum, const char* minimumText, const char* maximumText)
    : UIElement(PRect{0, 0, 100, 100}, nullptr, kElementReceivesClicks | kElementDrawsItself, 1,
                64000, 1, 64000, kWeightFixed),
      minValue(minimum), maxValue(maximum), fPreferredLength(width < 40 ? 260 : width),
      fSelf(std::make_shared<UISliderControl*>(this))
{
    fRawFormat = format != nullptr ? format : "";
    fDisplayFormat = LabelledFormat(label, format);
    SetMinMaxTexts(minimumText, maximumText);
    ComputePreferredSize();
}

UISliderControl::UISliderControl(const char* label)
    : UISliderControl(100, label, "%.0f", 0, 255, "0", "255")
{
}

UISliderControl::~UISliderControl()
{
    *fSelf = nullptr;
    // The slider owns its message from SetMessage onwards, so the caller must not delete it.
    delete fMessage;
}

void UISliderControl::ComputePreferredSize()
{
    // With fixedHeight set, the line height and text offset stay as the owner left them. Without a
    // font manager the line height also stays, but the offset becomes 0.
    if (!fixedHeight) {
        float offset = 0;
        if (PFontManager* fonts = PFontManager::Existing())
            fLineHeight = fonts->GetLineHeight(&offset, nullptr);
        fTextOffset = offset;
    }
    SetPreferredSize(fPreferredLength, fLineHeight);
    SetSizeLimits(-1, -1, fLineHeight, fLineHeight);
    ClampSizes();
}

void UISliderControl::SetMessage(PMessage* message)
{
    // Setting the same message again must do nothing, or the delete below would leave fMessage
    // pointing at freed memory.
    if (message == fMessage)
        return;
    delete fMessage;
    fMessage = message;
}

// ---- values ----

float UISliderControl::PositionOf(float v) const
{
    // With a range of 0 to 255, a value of 51 is at position 0.2. The result isn't clamped:
    // MoveRange relies on positions below 0 or above 1 to notice that a push went past an end.
    const float span = maxValue - minValue;
    return span != 0 && !std::isnan(span) ? (v - minValue) / span : 1.0f;
}

float UISliderControl::MirroredPositionOf(float v) const
{
    // Gives the thumb's place from the left for a value counted from the right: in 0 to 100, a
    // second value of 30 sits at 0.7. Both positions can therefore be compared directly.
    const float span = maxValue - minValue;
    return span != 0 && !std::isnan(span) ? (maxValue - v) / span : 1.0f;
}

float UISliderControl::ValueAt(float p) const
{
    // The inverse of PositionOf. It doesn't clamp, so callers pass a position already held to 0 to
    // 1.
    return (maxValue - minValue) * p + minValue;
}

// Sets the value without telling any listener, so code acting for the user, such as
// AcceptTypedText, must notify on its own. It can be called from inside a change handler without
// starting another round.
void UISliderControl::SetValue(float v)
{
    value = ClampToEnds(v, minValue, maxValue);
    fPosition = PositionOf(value);
    Redraw();
}

float UISliderControl::GetValue() const
{
    return ReportedValue(value, fDisplayFormat);
}

void UISliderControl::SetSecondValue(float v)
{
    // The comparison comes after clamping, so repeating a value beyond an end that is already
    // reached costs no redraw.
    const float clamped = ClampToEnds(v, minValue, maxValue);
    if (clamped == value2)
        return;
    value2 = clamped;
    fPosition2 = MirroredPositionOf(clamped);
    Redraw();
}

void UISliderControl::SetMinMaxTexts(const char* minimumText, const char* maximumText)
{
    // The flag is read when the texts are set, and the constructor already sets them. Changing the
    // flag later has no effect on the texts until this is called again.
    if ((style & kSliderKeepTextCase) != 0) {
        fMinText = minimumText != nullptr ? minimumText : "";
        fMaxText = maximumText != nullptr ? maximumText : "";
    } else {
        fMinText = UpperCase(minimumText);
        fMaxText = UpperCase(maximumText);
    }
}

void UISliderControl::Redraw()
{
    InvalidateFrame();
}

// ---- notifying ----

void UISliderControl::PostChange(int32 event, bool rounded)
{
    // A slider outside a window has nowhere to post, and the cast then gives null. The other two
    // listeners don't depend on a window.
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    if (fMessage == nullptr || window == nullptr)
        return;
    // One message object is refilled for every report, so its fields hold the latest state only.
    // The rounded form goes through the display format; two-value presses and drags send the raw
    // value.
    fMessage->ReplaceFloat("value", rounded ? GetValue() : value);
    if (rangeMode)
        fMessage->ReplaceFloat("valuemax", value2);
    if (mirroredMode)
        fMessage->ReplaceFloat("value2", value2);
    fMessage->ReplaceInt32("event", event);
    window->PostMessage(fMessage);
}

// Tells every listener that is set, in a fixed order: onChange, callback, message. The slider is
// used again after each call, so a handler must not delete it.
void UISliderControl::NotifyAll(uint8 action, float x, int32 event, bool rounded)
{
    if (onChange)
        onChange(this, action);
    if (callback != nullptr)
        callback(this, action, x, -1);
    PostChange(event, rounded);
}

// Tells only the first listener that is set, in the same order as NotifyAll. With an onChange in
// place, a release therefore reaches neither the callback nor the window.
void UISliderControl::NotifyFirst(uint8 action, float x, int32 event, bool rounded)
{
    if (onChange)
        onChange(this, action);
    else if (callback != nullptr)
        callback(this, action, x, -1);
    else
        PostChange(event, rounded);
}

// ---- the two-value moves ----

void UISliderControl::MoveRange(bool upper, float p)
{
    // Moves one thumb of a range and pushes the other to keep the gap. With a gap of 0 nothing is
    // pushed here, and DragStep deals with thumbs that cross.
    const float x = ValueAt(p);
    if (!upper) {
        fPosition = p;
        value = x;
        // In 0 to 100 with a gap of 10 and the upper value at 50, moving the lower to 45 pushes
        // the upper to 55.
        if (gap > 0 && value2 - x < gap) {
            value2 = x + gap;
            fPosition2 = PositionOf(value2);
            // The pushed thumb hit the end, so the moved one has to give way. Lower at 95 with a
            // gap of 10 would need 105, so the pair becomes 90 and 100.
            if (fPosition2 > 1) {
                value2 = maxValue;
                fPosition2 = 1;
                value = maxValue - gap;
                fPosition = PositionOf(value);
            }
        }
    } else {
        fPosition2 = p;
        value2 = x;
        if (gap > 0 && x - value < gap) {
            value = x - gap;
            fPosition = PositionOf(value);
            // The same at the low end: upper at 3 with a gap of 10 would put the lower at -7, so
            // the pair becomes 0 and 10.
            if (fPosition < 0) {
                value = minValue;
                fPosition = 0;
                value2 = minValue + gap;
                fPosition2 = maxValue != minValue ? gap / (maxValue - minValue) : 1.0f;
            }
        }
    }
}

void UISliderControl::MoveMirrored(bool second, float p)
{
    const float sum = maxValue + minValue; // value + value2 where the thumbs meet
    if (!second) {
        fPosition = p;
        value = ValueAt(p);
        // In 0 to 100 with value2 at 30, the second thumb stands at 0.7. Moving the first to 0.8
        // gives 80, more than 100 - 30, so the second goes along to 0.8 and value2 drops to 20.
        if (value > sum - value2) {
            fPosition2 = p;
            value2 = sum - value;
        }
    } else {
        fPosition2 = p;
        // Position 1 gives the minimum and position 0 the maximum, the reverse of ValueAt.
        value2 = (maxValue - minValue) * (1 - p) + minValue;
        if (value2 > sum - value) {
            fPosition = p;
            value = sum - value2;
        }
    }
}

// ---- presses ----

void UISliderControl::PressStep(Press& press, float x)
{
    const PRect& frame = Frame();
    const float width = frame.Width();
    // The 1 skips the edge pixel at the left. With left 10 and width 200, x = 61 gives 50 / 200 =
    // 0.25. The clamp matters because a press on the edge itself comes out negative.
    const float p = Clamp01((x - frame.left - 1) / width);
    if (rangeMode) {
        MoveRange(press.second, p);
        // In notifyMask, bit 1 allows press reports, bit 2 drag reports and bit 4 release reports.
        // Only the two-value modes look at it; a single-value slider always reports.
        if ((notifyMask & 0x1) != 0) {
            if (onChange)
                onChange(this, press.second ? ui_action_press | ui_action_second : ui_action_press);
            if (callback != nullptr)
                callback(this, press.second ? ui_action_press | ui_action_second : ui_action_press,
                         press.second ? value2 : value, -1);
            PostChange(kEventPress, false);
        }
    } else {
        MoveMirrored(press.second, p);
        if ((notifyMask & 0x1) != 0) {
            const uint8 action =
                press.second ? ui_action_press | ui_action_second : ui_action_press;
            NotifyAll(action, press.second ? value2 : value, kEventPress, false);
        }
    }
    // Must stay below the move: taken earlier, a plain click that shifts the thumb would count as
    // a change at the release.
    press.startValue = value;
    press.startValue2 = value2;
}

void UISliderControl::DragStep(const Press& press, float x)
{
    const PRect& frame = Frame();
    const float p = Clamp01((x - frame.left - 1) / frame.Width());
    // A single value has no other thumb to push, so it is set straight from the position and
    // reported to all listeners, whatever the mask says.
    if (IsSingle()) {
        fPosition = p;
        value = ValueAt(p);
        NotifyAll(ui_action_change, value, kEventDrag, true);
        return;
    }
    const bool tell = (notifyMask & 0x2) != 0;
    // Reports one thumb to onChange and callback but not to the window. The message carries both
    // values, so it is posted once, after both thumbs have settled.
    const auto say = [&](uint8 action, float v) {
        if (!tell)
            return;
        if (onChange)
            onChange(this, action);
        if (callback != nullptr)
            callback(this, action, v, -1);
    };
    if (rangeMode)
        MoveRange(press.second, p);
    else
        MoveMirrored(press.second, p);
    say(press.second ? ui_action_second : ui_action_change, press.second ? value2 : value);
    // The thumbs have crossed, which a range without a gap allows. The other thumb is brought to
    // the same place and reported too: lower dragged to 60 past an upper at 50 leaves both at 60.
    if (fPosition2 < fPosition) {
        if (!press.second) {
            fPosition2 = p;
            value2 = rangeMode ? ValueAt(p) : (maxValue - minValue) * (1 - p) + minValue;
            say(ui_action_second, value2);
        } else {
            fPosition = p;
            value = ValueAt(p);
            say(ui_action_change, value);
        }
    }
    if (tell)
        PostChange(kEventDrag, false);
}

// The drag of a press: every motion moves the thumb the press took (the right button: a
// fiftieth as fast) and reports the change; the end, however it comes (the release, Escape, a
// lost grab, the window gone), keeps the last step and reports the release as the release
// did. The window owns it while it captures the pointer.
class UISliderControl::Drag : public UIDrag {
public:
    Drag(UISliderControl* slider, const UISliderControl::Press& press)
        : fSlider(slider), fPress(press)
    {
    }

    void Moved(const UIPointerSample& at) override
    {
        const PPoint& from = fPress.point;
        // Measured from the press point and not from the last motion, so rounding can't add up.
        // With the right button, 100 pixels of travel count as 2.
        const float x = fPress.slow ? from.x + (at.point.x - from.x) * kRightDragSpeed : at.point.x;
        fSlider->DragStep(fPress, x);
        fSlider->Redraw();
    }

    void Ended(const UIPointerSample&, UIDragEnd) override { fSlider->FinishPress(fPress); }

private:
    UISliderControl* fSlider;
    UISliderControl::Press fPress;
};

void UISliderControl::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    // fTracking refuses a second press, for example with another button, while a drag is still
    // running. Every way out of this method that starts no drag must clear it again.
    if ((style & kSliderReadOnly) != 0 || fTracking)
        return;
    fTracking = true;
    const PRect frame = Frame();
    // The test uses the line height and not the frame's bottom, so a press in any spare space
    // below the drawn track is ignored. The right and bottom edges lie outside.
    if (point.x < frame.left || point.x >= frame.right || point.y < frame.top ||
        point.y >= frame.top + fLineHeight) {
        fTracking = false;
        return;
    }
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    const float width = frame.Width();
    Press press;
    press.point = point;
    press.slow = (buttons & kRightButton) != 0;
    if (IsSingle()) {
        // The typed entry takes over from here and no drag is created, so FinishPress won't run
        // and the flag has to be cleared now.
        if (clicks >= 2) {
            fTracking = false;
            OpenTypedEntry(window, false);
            return;
        }
        float p;
        // A right press jumps to a fixed place: the maximum with Control, otherwise the reset
        // value, or the middle if none is set. A left press with Control jumps to the minimum.
        if ((buttons & kRightButton) != 0) {
            if ((modifiers & kModifierControl) != 0)
                p = 1;
            else
                p = hasResetValue ? PositionOf(resetValue) : 0.5f;
        } else {
            p = (modifiers & kModifierControl) != 0 ? 0 : (point.x - frame.left - 1) / width;
        }
        fPosition = Clamp01(p);
        value = ValueAt(fPosition);
        NotifyAll(ui_action_press, value, kEventPress, true);
    } else {
        const double rel = point.x - frame.left - 1;
        // Takes the nearer thumb. The first is measured a thousandth of the width further left,
        // which decides between thumbs at the same place. Both at 0.5 on a width of 200: a press
        // at 120 gives 20.2 against 20 and takes the second, a press at 80 gives 19.8 against 20
        // and takes the first.
        const double d1 = std::fabs((double(fPosition) - 0.001) * width - rel);
        const double d2 = std::fabs(double(fPosition2) * width - rel);
        press.second = !(d2 >= d1);
        // Only the mirrored mode offers typing here; in a range a double click is an ordinary
        // press.
        if (mirroredMode && clicks >= 2) {
            fTracking = false;
            OpenTypedEntry(window, press.second);
            return;
        }
        PressStep(press, point.x);
    }
    Redraw();
    auto drag = std::make_unique<Drag>(this, press);
    if (window != nullptr)
        window->CapturePointer(this, std::move(drag));
    else
        drag->EndUncaptured(UIDragEnd::kReleased); // no window to follow the pointer in
}

void UISliderControl::FinishPress(const Press& press)
{
    // Cleared before any listener runs, so the slider accepts a new press even when nothing is
    // reported.
    fTracking = false;
    if (IsSingle()) {
        NotifyFirst(ui_action_release, value, kEventRelease, true);
        return;
    }
    const bool changed = value != press.startValue || value2 != press.startValue2;
    // An unmoved thumb reports no release unless the style asks for it, and the mask must allow it
    // in either case.
    if ((changed || (style & kSliderAlwaysRelease) != 0) && (notifyMask & 0x4) != 0) {
        NotifyFirst(press.second ? ui_action_release | ui_action_second : ui_action_release,
                    press.second ? value2 : value, kEventRelease, false);
    }
}

void UISliderControl::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    if ((style & kSliderReadOnly) != 0)
        return;
    // A delta of 3 moves by 0.01 of the range, or 2.55 in 0 to 255. With Shift the step is 1/4000
    // per unit, more than thirteen times finer.
    const float step = delta * ((modifiers & kModifierShift) != 0 ? 0.00025f : 1.0f / 300.0f);
    fPosition = delta >= 0 ? std::min(1.0f, fPosition + step) : std::max(0.0f, fPosition + step);
    fPosition = Clamp01(fPosition);
    value = ValueAt(fPosition);
    Redraw();
    NotifyAll(ui_action_press, value, kEventRelease, true);
    Redraw();
}

// ---- typed entry ----

void UISliderControl::OpenTypedEntry(UIWindowBase* window, bool second)
{
    if (window == nullptr)
        return;
    Redraw();
    fTypedStart = FormatSliderValue(fRawFormat.String(), second ? value2 : value);
    // The handler captures this copy of the cell and not the slider itself, which keeps the cell
    // alive for the check when editing ends.
    std::shared_ptr<UISliderControl*> self = fSelf;
    window->StartEditing(
        TypedEntryBox(Frame()), fTypedStart.String(), "Enter value",
        [self, window, second](PString text, bool accepted) {
            if (*self != nullptr)
                (*self)->AcceptTypedText(window, text, accepted, second);
        },
        nullptr, false, nullptr, true, 0x603);
}

void UISliderControl::AcceptTypedText(UIWindowBase* window, const PString& text, bool accepted,
                                      bool second)
{
    // LockWindow comes last in the chain, so the lock is only taken when there is a text to apply
    // and every path inside the block releases it.
    if (accepted && !text.IsEmpty() && text != fTypedStart && window->LockWindow()) {
        // The slider can still exist but have been taken out of the window while the entry was
        // open; the text is then dropped.
        if (!window->ContainsElement(this)) {
            window->UnlockWindow();
            return;
        }
        const float x = ParseSliderValue(text.String(), fRawFormat.String());
        if (!mirroredMode) {
            SetValue(x);
            window->UnlockWindow();
            // Reported after the unlock, so listeners don't run under the lock taken here. They
            // get the stored value and not the typed x, since SetValue limits it to the range.
            NotifyAll(ui_action_press, value, kEventPress, true);
        } else {
            window->UnlockWindow();
            const uint8 action = second ? ui_action_press | ui_action_second : ui_action_press;
            if (second)
                SetSecondValue(x);
            else
                SetValue(x);
            if (onChange)
                onChange(this, action);
            if (callback != nullptr)
                callback(this, action, second ? value2 : value, -1);
        }
    }
    Redraw();
}

// ---- texts ----

PString UISliderControl::ValueText()
{
    // When both thumbs meet, one number is shown instead of a range from a value to itself.
    if (rangeMode && value != value2) {
        // Built on first use and then kept. Code that changes the display format later must empty
        // this cache as well.
        if (fRangeFormat.IsEmpty())
            fRangeFormat = RangeFormatOf(fDisplayFormat, ".0123dflsu");
        return FormatSliderRange(fRangeFormat.String(), value, value2);
    }
    return FormatSliderValue(fDisplayFormat.String(), value);
}

PString UISliderControl::RightText()
{
    if (rightFormat.IsEmpty())
        return PString();
    if (rangeMode && value != value2) {
        if (fRightRangeFormat.IsEmpty())
            fRightRangeFormat = RangeFormatOf(rightFormat, ".0123dflu");
        // Shows the distances to the maximum, passed in reverse so the smaller comes first: 20 and
        // 70 in 0 to 100 become 30 and 80.
        return FormatSliderRange(fRightRangeFormat.String(), maxValue - value2, maxValue - value);
    }
    float v = mirroredMode ? value2 : (maxValue - minValue) * (1 - fPosition) + minValue;
    // Without decimals a tiny negative remainder such as -0.1 would be printed as "-0".
    if (std::strstr(rightFormat.String(), "%.0f") != nullptr && v > -0.2f && v < 0)
        v = 0;
    return FormatSliderValue(rightFormat.String(), v);
}

// ---- drawing ----

void UISliderControl::DrawTrack(PBitmap* target, const PRect& frame, float v, float e, uint32 fill,
                                uint32 track, uint32 edge, float radius)
{
    const float left = frame.left;
    const float right = frame.right;
    const float top = frame.top;
    const float bottom = top + fLineHeight;
    const float width = right - left;
    const PRect inner{left + 1, top + 1, right - 1, bottom - 1};
    // Kept so that each box can narrow the target's clip and put it back. Leaving it narrowed
    // would cut off everything drawn afterwards.
    const PRect clip = target->clip;
    // Draws a rounded box that reaches past the wanted part and clips off the excess, so the outer
    // end follows the track's corners while the inner end is a straight cut.
    const auto clippedBox = [&](float boxLeft, float boxRight, float clipLeft, float clipRight,
                                uint32 color) {
        target->clip.left = std::max(clip.left, clipLeft);
        target->clip.right = std::min(clip.right, clipRight);
        if (target->clip.right > target->clip.left)
            target->FillRoundRect(PRect{boxLeft, top, boxRight, bottom}, radius, kDrawBlend, color);
        target->clip = clip;
    };
    // Edges only the straight stretches at top and bottom, starting a radius in from each side, to
    // stay off the rounded corners.
    const auto outline = [&]() {
        target->FillRect(PRect{left + radius, top, right - radius, top + 1}, kDrawBlend, edge);
        target->FillRect(PRect{left + radius, bottom - 1, right - radius, bottom}, kDrawBlend,
                         edge);
    };
    switch (trackStyle) {
    case kTrackFill:
        // With v = 50 and a radius of 8 the box is 58 wide and cut at 50, so its right corners
        // never show.
        clippedBox(left, std::min(right, left + v + radius), clip.left, left + v, fill);
        if (rangeMode) {
            // Thumbs at the same place still get a bar 2 pixels wide, so the range doesn't vanish.
            const float end = e > v ? e : v + 2;
            clippedBox(std::max(left, left + v - radius), std::min(right, left + end + radius),
                       left + v, left + end, fill);
        }
        outline();
        break;
    case kTrackHueHSV:
    case kTrackHueHCL: {
        // Supplies the chroma and lightness shared by all columns of the HCL track; the loop
        // replaces only the hue and the alpha.
        const ui_hcl_color base = ARGBToHCL(OpaqueHSV(0, 80, 206));
        const float increment = trackStyle == kTrackHueHSV ? 255.0f / width : 360.0f / width;
        float hue = 0;
        for (int32 k = 0; k < int32(width); k++, hue += increment) {
            uint32 color;
            if (trackStyle == kTrackHueHSV) {
                color = OpaqueHSV(uint8(int32(hue) & 0xFF), uint8(trackParam1), uint8(trackParam2));
            } else {
                ui_hcl_color hcl = base;
                hcl.hue = std::fmod(hue, 360.0f);
                hcl.alpha = 1;
                color = hcl.ToARGB();
            }
            const float x = left + 1 + float(k);
            if (x >= right - 1)
                break; // the last column would lie on the frame's edge
            target->FillRect(PRect{x, top + 1, x + 1, bottom - 1}, kDrawStore, color);
        }
        break;
    }
    case kTrackGrey:
        target->FillLinearGradient(inner, PPoint{inner.left, inner.top}, 0xFF000000,
                                   PPoint{inner.right, inner.top}, 0xFFFFFFFF);
        break;
    case kTrackBevel: {
        // Four cuts make three pieces: before the first thumb, between the thumbs and after the
        // second. The max below keeps a piece from getting a negative width.
        const float cuts[4] = {inner.left, left + 1 + v, left + 1 + e, inner.right};
        for (int32 part = 0; part < 3; part++) {
            const PRect piece{cuts[part], inner.top, std::max(cuts[part], cuts[part + 1]),
                              inner.bottom};
            if (part == 1 && !rangeMode)
                continue;
            target->FillRect(piece, kDrawBlend, part == 1 ? fill : track);
            target->FillRect(PRect{piece.left, top + 1, piece.right, top + 3}, kDrawBlend,
                             0x22000000);
            target->FillRect(PRect{piece.left, bottom - 2, piece.right, bottom - 1}, kDrawBlend,
                             0x44FFFFFF);
        }
        break;
    }
    case kTrackTrafficLight:
        // Overwrites trackParam1 at every drawing, so a colour set there by the owner is lost in
        // this style. trackParam2 still colours the rest of the track.
        trackParam1 = TrafficLight(fPosition);
        [[fallthrough]];
    case kTrackTwoColors:
        target->FillRect(PRect{inner.left, inner.top, left + 1 + v, inner.bottom}, kDrawBlend,
                         trackParam1);
        target->FillRect(PRect{left + 1 + v, inner.top, inner.right, inner.bottom}, kDrawBlend,
                         trackParam2);
        break;
    case kTrackHueShift:
        clippedBox(left, std::min(right, left + v + radius), clip.left, left + v, fill);
        // The stretch between v and e keeps the plain track colour that Draw laid down first.
        clippedBox(std::max(left, left + e - radius), right, left + e, clip.right,
                   ColorOf(kSliderHueShiftColor, fill));
        outline();
        break;
    default:
        break;
    }
}

void UISliderControl::Draw(PBitmap* target)
{
    if (target == nullptr)
        return;
    const PRect frame = Frame();
    const bool enabled = IsEnabled();
    uint32 fill = ColorOf(fillColor, 0xFF0085E3);
    uint32 track = ColorOf(trackColor, 0xFF303030);
    uint32 edge = ColorOf(kSliderEdgeColor, 0x20FFFFFF);
    if (!enabled) {
        fill = HalfAlpha(fill);
        track = HalfAlpha(track);
        edge = HalfAlpha(edge);
    }
    const float radius = CornerRadius();
    const float width = frame.Width();
    // Whole pixels keep the thumb lines sharp. Adding 0.4 rounds up from about 0.6: 100.5 gives
    // 100 and 100.7 gives 101.
    const float v = std::floor(width * Clamp01(fPosition) + 0.4f);
    const float e = rangeMode || mirroredMode ? std::floor(width * Clamp01(fPosition2) + 0.4f) : v;
    const float top = frame.top;
    const float bottom = top + fLineHeight;
    target->FillRoundRect(PRect{frame.left, top, frame.right, bottom}, radius, kDrawBlend, track);
    DrawTrack(target, frame, v, e, fill, track, edge, radius);

    // The thumb is a black column with a grey one on each side. In a range each thumb gets grey on
    // its outer side only.
    if (trackStyle != kTrackFill && (style & kSliderNoThumbLine) == 0) {
        const auto column = [&](float x, float from, float to, uint32 color) {
            target->FillRect(PRect{x, from, x + 1, to}, kDrawStore, color);
        };
        column(frame.left + 1 + v, top + 1, bottom - 1, 0xFF000000);
        column(frame.left + v, top + 2, bottom - 2, 0xFF666666);
        if (rangeMode) {
            column(frame.left + 1 + e, top + 1, bottom - 1, 0xFF000000);
            column(frame.left + e + 2, top + 2, bottom - 2, 0xFF666666);
        } else {
            column(frame.left + v + 2, top + 2, bottom - 2, 0xFF666666);
        }
    }

    PFontManager* fonts = PFontManager::Existing();
    // Without fonts the track and thumbs are still drawn, just no texts.
    if (fonts == nullptr)
        return;
    const bool blackText = trackStyle == kTrackHueHSV || trackStyle == kTrackHueHCL;
    const HeldFont heldFont(fonts->GetDefaultFont());
    const HeldFont heldEndFont(fonts->GetMediumFont());
    PFont* font = heldFont.Get();
    PFont* endFont = heldEndFont.Get();
    uint32 endColor = blackText ? 0xFF000000 : ColorOf(endTextColor, 0xFFA0A0A0);
    if (!enabled)
        endColor = (endColor & 0x00FFFFFF) | 0x60000000;
    const uint32 textColor = blackText ? 0xFF000000 : ColorOf(kSliderTextColor, 0xFFE0E0E0);
    const int32 line = int32(fLineHeight);
    const int32 textTop = int32(top + fTextOffset);
    // Room kept for an end text: at least 24 pixels, so short texts of different widths leave the
    // value at the same place. A width of 30 gives 38.
    const auto inset = [](int32 textWidth) { return textWidth > 16 ? textWidth + 8 : 24; };
    int32 leftInset = 0;
    int32 rightInset = 0;
    if (!fMinText.IsEmpty()) {
        fonts->DrawString(fMinText.String(), fMinText.Length(), endFont, int32(width), line,
                          endColor, target, int32(frame.left + 4), textTop);
        leftInset = inset(TextWidth(fMinText.String(), endFont));
    }
    if (!fMaxText.IsEmpty()) {
        const int32 textWidth = TextWidth(fMaxText.String(), endFont);
        fonts->DrawString(fMaxText.String(), fMaxText.Length(), endFont, int32(width), line,
                          endColor, target, int32(frame.right - 4) - textWidth, textTop);
        rightInset = inset(textWidth);
    }
    const int32 valueX = int32(frame.left + 4) + leftInset;
    if (!enabled) {
        // A disabled slider shows just the label, the part of the format before the colon, and no
        // right text. A format without a colon has no label to cut out, so the value is shown
        // instead.
        const char* colon = std::strchr(fDisplayFormat.String(), ':');
        PString text;
        if (colon != nullptr)
            text.AppendN(fDisplayFormat.String(), int32(colon - fDisplayFormat.String()));
        else
            text = FormatSliderValue(fDisplayFormat.String(), value);
        fonts->DrawString(text.String(), text.Length(), font, int32(width), line,
                          (textColor & 0x00FFFFFF) | 0x60000000, target, valueX, textTop);
        return;
    }
    if ((style & kSliderNoValueText) == 0) {
        const PString text = ValueText();
        fonts->DrawString(text.String(), text.Length(), font, int32(width), line, textColor, target,
                          valueX, (style & kSliderTextAbove) != 0 ? int32(top - 1) : textTop);
    }
    const PString right = RightText();
    if (!right.IsEmpty()) {
        const int32 textWidth = TextWidth(right.String(), font);
        // Right-aligned and moved left by rightInset, so it ends before the maximum text.
        fonts->DrawString(right.String(), right.Length(), font, int32(width), line, textColor,
                          target, int32(frame.right - 4) - textWidth - rightInset, textTop);
    }
}
