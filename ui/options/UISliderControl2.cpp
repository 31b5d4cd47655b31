// The option slider: values and positions, the press and its drag (a drag that captures the
// pointer and follows its motion events), the wheel, the typed entry and the drawing.
//
// Delicate points. A range whose minimum equals its maximum has no width: every position
// derived from a value is then 1 and every step computation keeps the minimum, so nothing
// ever divides by zero and the drawing never converts a NaN to pixels. The typed entry's
// handler can come back after the slider was deleted (the panel was rebuilt meanwhile): it
// holds a shared cell that the destructor clears, and does nothing once it is empty. Enter
// on the text the entry opened with changes nothing, so a text the value cannot be read back
// from exactly ("8/32" of a tick count, a percentage rounded for display) keeps the value.
#include "ui/options/UISliderControl2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/options/SliderPrivate.h"
#include "ui/options/SliderValueText.h"
#include "ui/values/ValueFieldText.h"

using namespace slider_private;

namespace {

constexpr uint32 kSliderTextColor = 0xE60000;    // "Slider text normal"
constexpr uint32 kSliderEndTextColor = 0xE70000; // "Slider min/max text"
constexpr uint32 kSliderEdgeColor = 0x880000;    // "Slider edge color"
constexpr int32 kRightButton = 2;
constexpr float kShiftDragPerPixel = 0.001f;
constexpr float kRightDragSpeed = 0.02f;

} // namespace

UISliderControl2::UISliderControl2(const char* label, const char* format, float minimum,
                                   float maximum, const char* minText, const char* maxText,
                                   int32 style)
    : UIElement(PRect{0, 0, 100, 100}, nullptr, kElementReceivesClicks | kElementDrawsItself, 1,
                64000, 1, 64000, kWeightFixed),
      minValue(minimum), maxValue(maximum), fStyle(style),
      fSelf(std::make_shared<UISliderControl2*>(this))
{
    fRawFormat = format != nullptr ? format : "";
    fDisplayFormat = LabelledFormat(label, format);
    SetMinMaxTexts(minText, maxText); // measures too
}

UISliderControl2::~UISliderControl2()
{
    *fSelf = nullptr;
}

void UISliderControl2::ComputePreferredSize()
{
    float offset = 0;
    if (PFontManager* fonts = PFontManager::Existing())
        fLineHeight = fonts->GetLineHeight(&offset, nullptr);
    fTextOffset = offset;
    // Room for the end texts and the widest value text between them, each its gap apart.
    const float texts = float(TextsWidth());
    SetPreferredSize(std::max(fPreferredLength, texts), fLineHeight);
    SetSizeLimits(texts > 0 ? texts : -1, -1, fLineHeight, fLineHeight);
    ClampSizes();
}

void UISliderControl2::EndTextWidths(PFont* font, int32* minWidth, int32* maxWidth) const
{
    *minWidth = *maxWidth = 0;
    int32 height = 0;
    if (!fMinText.IsEmpty())
        PRichText(fMinText.String(), font, 0).GetSize(minWidth, &height);
    if (!fMaxText.IsEmpty())
        PRichText(fMaxText.String(), font, 0).GetSize(maxWidth, &height);
}

int32 UISliderControl2::TextsWidth()
{
    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr)
        return 0;
    const HeldFont heldFont(fonts->GetMediumFont());
    PFont* font = heldFont.Get();
    int32 minWidth = 0, maxWidth = 0;
    EndTextWidths(font, &minWidth, &maxWidth);
    const float kept = value;
    int32 valueWidth = TextWidth(ValueText().String(), font);
    for (const float end : {minValue, maxValue}) {
        value = end;
        valueWidth = std::max(valueWidth, TextWidth(ValueText().String(), font));
    }
    value = kept;
    const int32 gaps = (minWidth > 0 ? kTextGap : 0) + (maxWidth > 0 ? kTextGap : 0);
    return 2 * kTextInset + minWidth + valueWidth + maxWidth + gaps;
}

// ---- values ----

float UISliderControl2::PositionOf(float v) const
{
    const float span = maxValue - minValue;
    if (span == 0 || std::isnan(span))
        return 1.0f;
    return (v - minValue) / span;
}

float UISliderControl2::ValueAt(float p) const
{
    return (maxValue - minValue) * p + minValue;
}

void UISliderControl2::SnapFromPosition(float p)
{
    const float span = maxValue - minValue;
    fPosition = p;
    value = ValueAt(p);
    if (step > 0 && span != 0) {
        const float n = std::floor(span * p / step + 0.5f);
        value = n * step + minValue;
        fPosition = n * step / span;
    }
}

void UISliderControl2::SetValue(float v)
{
    value = ClampToEnds(v, minValue, maxValue);
    fPosition = PositionOf(value);
    Redraw();
}

float UISliderControl2::GetValue() const
{
    return ReportedValue(value, fDisplayFormat);
}

void UISliderControl2::SetValueRange(float first, float second)
{
    fStyle |= kSliderTwoThumbs;
    const float b = std::min(std::max(second, minValue), maxValue);
    const float a = std::min(std::min(std::max(first, minValue), maxValue), b);
    if (a != value) {
        value = a;
        fPosition = PositionOf(a);
    }
    if (b != value2) {
        value2 = b;
        fPosition2 = PositionOf(b);
    }
    Redraw();
}

void UISliderControl2::SetPosition(float p)
{
    SnapFromPosition(p);
    Redraw();
}

void UISliderControl2::SetMinMaxTexts(const char* minText, const char* maxText)
{
    fMinText = UpperCase(minText);
    fMaxText = UpperCase(maxText);
    ComputePreferredSize();
}

void UISliderControl2::Report(uint8 action)
{
    if (onChange)
        onChange(this, action);
}

void UISliderControl2::Redraw()
{
    InvalidateFrame();
}

// ---- wheel ----

void UISliderControl2::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    const float k = (modifiers & kModifierShift) != 0 ? 0.00025f : 1.0f / 300.0f;
    float p;
    if (delta >= 0) {
        if (step > 0) {
            value += step;
            p = std::min(PositionOf(value), 1.0f);
        } else {
            p = std::min(fPosition + delta * k, 1.0f);
        }
    } else {
        if (step > 0) {
            value -= step;
            p = std::max(PositionOf(value), 0.0f);
        } else {
            p = std::max(fPosition + delta * k, 0.0f);
        }
    }
    SetPosition(p);
    Report(ui_action_change);
}

// ---- presses ----

void UISliderControl2::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (fTracking)
        return;
    fTracking = true;
    const PRect& frame = Frame();
    if (point.x < frame.left || point.x >= frame.right || point.y < frame.top ||
        point.y >= frame.top + fLineHeight) {
        fTracking = false;
        return;
    }
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    if (IsTwoThumb()) {
        TrackTwo(window, point, buttons);
        return;
    }
    if (clicks > 1) {
        OpenTypedEntry(window);
        fTracking = false;
        return;
    }
    TrackOne(window, point, buttons, modifiers);
}

// The drag of a one-thumb slider: from the press on, every motion sets the position (Shift:
// a thousandth of the range a pixel from where the press left it) and reports a change; the
// end, however it comes, reports the release when the value moved. The window owns it while
// it captures the pointer.
class UISliderControl2::OneThumbDrag : public UIDrag {
public:
    OneThumbDrag(UISliderControl2* slider, bool shift)
        : fSlider(slider), fFrame(slider->Frame()), fStartPosition(slider->fPosition),
          fStartValue(slider->value), fShift(shift)
    {
    }

    void Moved(const UIPointerSample& at) override
    {
        const float p = fShift
                            ? fStartPosition + (at.point.x - Press().point.x) * kShiftDragPerPixel
                            : (at.point.x - fFrame.left) / fFrame.Width();
        fSlider->SnapFromPosition(Clamp01(p));
        fSlider->Report(ui_action_change);
        fSlider->Redraw();
    }

    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        fSlider->fTracking = false;
        if (fSlider->value != fStartValue)
            fSlider->Report(ui_action_release);
    }

private:
    UISliderControl2* fSlider;
    PRect fFrame;
    float fStartPosition;
    float fStartValue;
    bool fShift;
};

void UISliderControl2::TrackOne(UIWindowBase* window, PPoint press, int32 buttons, int32 modifiers)
{
    const PRect frame = Frame();
    const bool shift = (modifiers & kModifierShift) != 0;
    auto drag = std::make_unique<OneThumbDrag>(this, shift); // the values before the press
    if (!shift) {
        float p = (buttons & kRightButton) != 0 ? 0.5f : (press.x - frame.left) / frame.Width();
        if ((modifiers & kModifierControl) != 0)
            p = (buttons & kRightButton) != 0 ? 1.0f : 0.0f;
        SnapFromPosition(Clamp01(p));
        Report(ui_action_press);
        Redraw();
    }
    if (window != nullptr)
        window->CapturePointer(this, std::move(drag));
    else
        drag->EndUncaptured(UIDragEnd::kReleased); // the press alone, released at once
}

void UISliderControl2::MoveThumb(bool second, float p)
{
    const float span = maxValue - minValue;
    if (!second) {
        fPosition = p;
        value = ValueAt(p);
    } else {
        fPosition2 = p;
        value2 = ValueAt(p);
    }
    if (gap <= 0)
        return;
    if (!second && value2 - value < gap) {
        value2 = value + gap;
        fPosition2 = span != 0 ? (value2 - minValue) / span : 1.0f;
        if (fPosition2 > 1) {
            value2 = maxValue;
            fPosition2 = 1;
            value = maxValue - gap;
            fPosition = PositionOf(value);
        }
    } else if (second && value2 - value < gap) {
        value = value2 - gap;
        fPosition = span != 0 ? (value - minValue) / span : 1.0f;
        if (fPosition < 0) {
            value = minValue;
            fPosition = 0;
            value2 = minValue + gap;
            fPosition2 = span != 0 ? gap / span : 1.0f;
        }
    }
}

// The drag of a two-thumb slider: the thumb the press took follows the pointer (the right
// button: a fiftieth as fast), pushing the other along at the gap, and the end reports the
// release when either value moved.
class UISliderControl2::TwoThumbDrag : public UIDrag {
public:
    TwoThumbDrag(UISliderControl2* slider, bool second, bool slow, float inner)
        : fSlider(slider), fLeft(slider->Frame().left), fInner(inner), fSecond(second), fSlow(slow),
          fFlag(second ? ui_action_second : 0), fStartValue(slider->value),
          fStartValue2(slider->value2)
    {
    }

    void Moved(const UIPointerSample& at) override
    {
        UISliderControl2& s = *fSlider;
        const float press = Press().point.x;
        const float x = fSlow ? press + (at.point.x - press) * kRightDragSpeed : at.point.x;
        s.MoveThumb(fSecond, Clamp01((x - fLeft - 1) / fInner));
        s.Report(ui_action_change | fFlag);
        if (s.fPosition2 < s.fPosition) {
            // the moved thumb pushes the other along
            if (fSecond) {
                s.fPosition = s.fPosition2;
                s.value = s.value2;
                s.Report(ui_action_change);
            } else {
                s.fPosition2 = s.fPosition;
                s.value2 = s.value;
                s.Report(ui_action_change | ui_action_second);
            }
        }
        s.Redraw();
    }

    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        fSlider->fTracking = false;
        if (fSlider->value != fStartValue || fSlider->value2 != fStartValue2)
            fSlider->Report(ui_action_release | fFlag);
    }

private:
    UISliderControl2* fSlider;
    float fLeft;
    float fInner;
    bool fSecond;
    bool fSlow;
    uint8 fFlag;
    float fStartValue;
    float fStartValue2;
};

void UISliderControl2::TrackTwo(UIWindowBase* window, PPoint press, int32 buttons)
{
    const PRect frame = Frame();
    const float v = std::max(frame.Width() - 2, 1.0f);
    const float h = press.x - frame.left - 1;
    const bool second =
        !(std::fabs(v * fPosition2 - h) >= std::fabs((double(fPosition) - 0.001) * v - h));
    MoveThumb(second, Clamp01(h / v));
    Report(ui_action_press | (second ? ui_action_second : 0));
    // The values after the press are the ones a release compares with.
    auto drag = std::make_unique<TwoThumbDrag>(this, second, (buttons & kRightButton) != 0, v);
    Redraw();
    if (window != nullptr)
        window->CapturePointer(this, std::move(drag));
    else
        drag->EndUncaptured(UIDragEnd::kReleased);
}

// ---- typed entry ----

void UISliderControl2::OpenTypedEntry(UIWindowBase* window)
{
    if (window == nullptr)
        return;
    Redraw();
    fTypedStart = FormatSliderValue(fRawFormat.String(), value);
    const PRect box = TypedEntryBox(Frame());
    std::shared_ptr<UISliderControl2*> self = fSelf;
    window->StartEditing(
        box, fTypedStart.String(), "Enter value",
        [self, window](PString text, bool accepted) {
            if (*self != nullptr)
                (*self)->AcceptTypedText(window, text, accepted);
        },
        nullptr, false, nullptr, true, 0x603);
}

void UISliderControl2::AcceptTypedText(UIWindowBase* window, const PString& text, bool accepted)
{
    if (accepted && !text.IsEmpty() && text != fTypedStart) {
        if (!window->LockWindow())
            return;
        if (!window->ContainsElement(this)) {
            window->UnlockWindow();
            return;
        }
        SetValue(ParseSliderValue(text.String(), fRawFormat.String()));
        window->UnlockWindow();
        Report(ui_action_release);
    }
    Redraw();
}

// ---- drawing ----

const PString& UISliderControl2::RangeFormat()
{
    if (fRangeFormat.IsEmpty())
        fRangeFormat = RangeFormatOf(fDisplayFormat, ".01238FdfluBRs");
    return fRangeFormat;
}

PString UISliderControl2::ValueText()
{
    if (IsTwoThumb() && value != value2)
        return FormatSliderRange(RangeFormat().String(), value, value2);
    return FormatSliderValue(fDisplayFormat.String(), value);
}

void UISliderControl2::Draw(PBitmap* target)
{
    if (target == nullptr)
        return;
    const PRect frame = Frame();
    const float length = frame.Width();
    const uint32 fill = ColorOf(fillColor, 0xFF4A7AB0);
    const uint32 track = ColorOf(trackColor, 0xFF303030);
    const uint32 edge = ColorOf(kSliderEdgeColor, 0xFF202020);
    const float radius = CornerRadius();
    const float e = std::floor(length * Clamp01(fPosition) + 0.4f);
    const float h = IsTwoThumb() ? std::floor(length * Clamp01(fPosition2) + 0.4f) : e;
    const PRect bar{frame.left, frame.top, frame.left + length, frame.top + fLineHeight};

    target->FillRoundRect(bar, radius, kDrawBlend, track);
    const PRect clip = target->clip;
    PRect filled = bar;
    if (!IsTwoThumb()) {
        target->clip.right = std::min(clip.right, frame.left + e);
        filled.right = std::min(frame.left + e + radius, frame.left + length);
    } else {
        const float h2 = e >= h ? e + 2 : h;
        target->clip.left = std::max(clip.left, frame.left + e);
        target->clip.right = std::min(clip.right, frame.left + h2);
        filled.left = std::max(frame.left + e - radius, frame.left);
        filled.right = std::min(frame.left + h2 + radius, frame.left + length);
    }
    if (target->clip.right > target->clip.left)
        target->FillRoundRect(filled, radius, kDrawBlend, fill);
    target->clip = clip;
    // The edge: one-pixel lines along the bar.
    target->FillRect(PRect{bar.left + radius, bar.top, bar.right - radius, bar.top + 1}, kDrawBlend,
                     edge);
    target->FillRect(PRect{bar.left + radius, bar.bottom - 1, bar.right - radius, bar.bottom},
                     kDrawBlend, edge);

    PFontManager* fonts = PFontManager::Existing();
    if (fonts == nullptr)
        return;
    const HeldFont heldFont(fonts->GetMediumFont());
    PFont* font = heldFont.Get();
    const uint32 endColor = ColorOf(kSliderEndTextColor, 0xFFA0A0A0);
    const int32 top = int32(frame.top + fTextOffset);
    // The end texts are text blocks: a text with markup ("[b]C[/b]2") is drawn with it.
    if (!fMinText.IsEmpty()) {
        PRichText block(fMinText.String(), font, endColor);
        const PPoint at{frame.left + 4, float(top)};
        block.Draw(target, &at);
    }
    if (!fMaxText.IsEmpty()) {
        PRichText block(fMaxText.String(), font, endColor);
        int32 width = 0, height = 0;
        block.GetSize(&width, &height);
        const PPoint at{float(int32(frame.left + length - 4) - width), float(top)};
        block.Draw(target, &at);
    }
    const PString text = ValueText();
    const int32 width = TextWidth(text.String(), font);
    float x = frame.left + 1 + std::max((length - float(width)) * 0.5f, 4.0f);
    // Centred, but never closer to an end text than the gap.
    int32 minWidth = 0, maxWidth = 0;
    EndTextWidths(font, &minWidth, &maxWidth);
    if (minWidth > 0)
        x = std::max(x, frame.left + float(kTextInset + minWidth + kTextGap));
    if (maxWidth > 0)
        x = std::min(x, frame.left + length - float(kTextInset + maxWidth + kTextGap + width));
    fonts->DrawString(text.String(), text.Length(), font, int32(length), int32(fLineHeight),
                      ColorOf(kSliderTextColor, 0xFFE0E0E0), target, int32(x), top);
}
