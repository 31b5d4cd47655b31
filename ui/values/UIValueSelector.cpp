// The number field's setup, texts and look: construction, the range, snapping and clamping,
// the shown text and the widest text, drawing and the preferred size of both looks.
//
// What is delicate: values are computed in a wider type than T (int64, or double for float)
// and only a clamped result is stored, so an unsigned char at 255 stepping up, or the walk
// over every value up to the upper bound, never wraps. Formats come from option tables and
// stored records: they only ever reach PString::FormatValue, which renders each conversion
// on its own and never hands the text to printf. The construction steps that measure run
// in the template's constructor, where the selector's own operations are in place.
#include "ui/values/UIValueSelector.h"

#include <cmath>

#include "framework/DataItem.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"

namespace {

constexpr uint32 kMinWidthFollowsPreferred = 0x40000;
constexpr uint32 kMinHeightFollowsPreferred = 0x80000;
constexpr uint32 kMaxWidthFollowsPreferred = 0x100000;
constexpr uint32 kMaxHeightFollowsPreferred = 0x200000;
constexpr uint64 kSelectorBehaviour = 0x400; // in place of the push button's 4
constexpr uint16 kPinHeightToPreferred = 0x3020;
// The widest-text walk with converters visits at most this many values (every short).
constexpr int64 kWidestWalkLimit = 65536;

// Line height and line offset of the label's font (the default font's when it has none).
float LabelLineHeight(PFont* font, float* offset)
{
    *offset = 0;
    PFontManager* fonts = PFontManager::Get();
    return fonts->GetLineHeight(offset, font);
}

} // namespace

// ---- the part that does not depend on T ----

UIValueSelectorBase::UIValueSelectorBase(uint32 style)
    : UIButton("100000", nullptr, nullptr), fSelf(std::make_shared<UIValueSelectorBase*>(this)),
      fStyle(style)
{
    SetFlags((Flags() & ~kMinWidthFollowsPreferred) | kMinHeightFollowsPreferred);
    behaviour = kSelectorBehaviour;
    kind = kButtonKindStepper;
    fValueText = new PRichText(nullptr, nullptr, 0xFF000000);
}

UIValueSelectorBase::~UIValueSelectorBase()
{
    *fSelf = nullptr;
    delete fValueText;
}

void UIValueSelectorBase::FinishConstruction()
{
    if (IsPlainLook()) {
        fValueText->SetText("0");
        HeldFont font(PlainFont());
        fValueText->SetFont(font.Get());
    }
    HeldFont medium(PFontManager::Get()->GetMediumFont());
    SetFont(medium.Get()); // the label and the caption; measures again
    ComputePreferredSize();
}

PFont* UIValueSelectorBase::PlainFont() const
{
    PFontManager* fonts = PFontManager::Get();
    return (fStyle & kSelectorDefaultFont) != 0 ? fonts->GetDefaultFont() : fonts->GetSmallFont();
}

UIWindowBase* UIValueSelectorBase::WindowBase() const
{
    return dynamic_cast<UIWindowBase*>(Window());
}

bool UIValueSelectorBase::IsShown() const
{
    UIWindowBase* window = WindowBase();
    return window != nullptr && window->ContainsElement(this);
}

void UIValueSelectorBase::InvalidateWith(int32 mode)
{
    if (UIWindowBase* window = WindowBase())
        window->Invalidate(Frame(), mode);
}

void UIValueSelectorBase::InvalidateGrown()
{
    const PRect& frame = Frame();
    if (UIWindowBase* window = WindowBase())
        window->Invalidate(PRect{frame.left - 1, frame.top - 1, frame.right + 1, frame.bottom + 1},
                           0);
}

void UIValueSelectorBase::SetCursorShape(int32 shape)
{
    if (UIWindowBase* window = WindowBase())
        UICursor::SetTo(CursorShape(shape), window);
}

PRect UIValueSelectorBase::HitRect() const
{
    const PRect& frame = Frame();
    const float left = frame.left + leftInset;
    const float top = frame.top + topInset;
    const float width = frameWidth > 0 ? frameWidth : frame.Width();
    const float height = frameHeight > 0 ? frameHeight : frame.Height();
    return PRect{left, top, left + width, top + height};
}

int32 UIValueSelectorBase::ArrowPartAt(PPoint point) const
{
    const PRect hit = HitRect();
    const float arrowWidth = hit.Height() - 4;
    if (!(point.x > hit.right - arrowWidth || point.x > Frame().right - arrowWidth))
        return 0;
    return point.y < hit.top + std::floor(hit.Height() / 2) ? 1 : 2;
}

void UIValueSelectorBase::MouseUp(PPoint point)
{
    if (stepperHighlight >= 1) {
        stepperHighlight = 0;
        InvalidateWith(0);
    }
}

// Hover of the plain look:
//   exited          | hovered off; arrow cursor unless a drag goes on; redraw
//   inside, entered | hovered = the point is in the frame; redraw when that changed
//   anything else   | nothing
void UIValueSelectorBase::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (!IsPlainLook()) {
        UIButton::MouseMoved(point, transit, drag);
        return;
    }
    if (transit == kTransitExited) {
        hovered = false;
        if (drag == nullptr)
            SetCursorShape(CursorArrow);
        InvalidateWith(0);
    } else if (transit == kTransitInside || transit == kTransitEntered) {
        const bool inside = Frame().Contains(point);
        if (inside != hovered) {
            hovered = inside;
            InvalidateWith(0);
        }
    }
}

void UIValueSelectorBase::Draw(PBitmap* target)
{
    if (!IsPlainLook()) {
        UIButton::Draw(target);
        return;
    }
    uint32 color = UIColorManager::Resolve(hovered ? plainHoverColor : plainTextColor,
                                           hovered ? 0xFFFFFFFF : 0xFFD0D0D0);
    if (!IsEnabled())
        color = (color & 0x00FFFFFF) | 0x80000000;
    if (fValueText->Text() != Label()) {
        fValueText->SetTextString(Label()); // markup follows the brackets; measured anew
        fValueText->ResetMeasurement();
    }
    fValueText->SetColor(color);
    const PRect& frame = Frame();
    PPoint origin{frame.left, frame.top};
    if ((fStyle & (kSelectorLowered | kSelectorDefaultFont)) ==
        (kSelectorLowered | kSelectorDefaultFont)) {
        float offset = 0;
        LabelLineHeight(LabelText() != nullptr ? LabelText()->Font() : nullptr, &offset);
        origin.y += std::floor(offset);
    }
    if (target != nullptr)
        fValueText->Draw(target, &origin);
}

void UIValueSelectorBase::ComputePreferredSize()
{
    if (!IsPlainLook()) {
        UIButton::ComputePreferredSize();
        return;
    }
    HeldFont font(PlainFont());
    PRichText measure(nullptr, font.Get(), 0xFF000000);
    measure.SetTextString(GetWidestText());
    measure.Measure();
    int32 width = 0;
    int32 height = 0;
    measure.GetSize(&width, &height);
    float w = float(width);
    float h = float(height);
    if ((fStyle & kSelectorLowered) != 0 || (fStyle & kSelectorDefaultFont) == 0) {
        float offset = 0;
        const float line =
            LabelLineHeight(LabelText() != nullptr ? LabelText()->Font() : nullptr, &offset);
        h = line <= h ? h + offset : line;
    }
    float minWidth = MinWidth(), maxWidth = MaxWidth();
    float minHeight = MinHeight(), maxHeight = MaxHeight();
    if ((Flags() & kMinWidthFollowsPreferred) != 0)
        minWidth = w;
    if ((Flags() & kMinHeightFollowsPreferred) != 0)
        minHeight = h;
    if ((Flags() & kMaxWidthFollowsPreferred) != 0)
        maxWidth = w;
    if ((Flags() & kMaxHeightFollowsPreferred) != 0)
        maxHeight = h;
    SetLiveLimits(minWidth, std::max(maxWidth, minWidth), minHeight,
                  std::max(maxHeight, minHeight));
    SetPreferredSize(w, h);
    ClampSizes();
}

// ---- the template: range, value, texts ----

template <typename T> UIValueSelector<T>::UIValueSelector(uint32 style) : UIValueSelectorBase(style)
{
    FinishConstruction();
}

template <typename T> UIValueSelector<T>::~UIValueSelector() = default;

template <typename T>
void UIValueSelector<T>::SetRange(T lower, T upper, T step, T largeStep, const char* format,
                                  const char* unit)
{
    fLower = lower;
    fUpper = upper;
    fStep = step;
    fLargeStep = largeStep;
    fFormat = format != nullptr ? format : "";
    fUnit = unit != nullptr ? unit : "";
    SetSizeLimits(1, 64000, -1, -1);
    SetLabelString(GetWidestText());
}

template <typename T>
void UIValueSelector<T>::SetTextConverters(ToTextFunction toText, FromTextFunction fromText)
{
    valueToText = std::move(toText);
    textToValue = std::move(fromText);
    fStyle |= kSelectorConverters;
}

template <typename T> void UIValueSelector<T>::SetVariable(T* variable)
{
    fBinding.SetVariable(variable);
    if (variable != nullptr)
        SetValue(*variable);
}

template <typename T> void UIValueSelector<T>::SetDataItem(DataItem* item)
{
    fItem = item;
    fBinding.SetPrimaryItem(item);
}

template <typename T> T UIValueSelector<T>::CurrentValue() const
{
    if (fItem != nullptr)
        return UIValueItemTraits<T>::Read(*fItem);
    return fBinding.Internal();
}

template <typename T>
typename UIValueSelector<T>::Wide UIValueSelector<T>::SnapToStep(Wide value, Wide step)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (!std::isfinite(value))
            return value;
        const double s = step == 0 || !std::isfinite(step) ? 1.0 : std::fabs(step);
        const double magnitude = std::fabs(value);
        const double r = std::fmod(magnitude, s);
        const double snapped = r >= s * 0.5 ? magnitude - r + s : magnitude - r;
        const double result = value < 0 ? -snapped : snapped;
        return result == 0 ? 0.0 : result; // no -0.0
    } else {
        // Values reach here clamped well inside int64, so |v| + s cannot overflow.
        const int64 s = step == 0 ? 1 : (step < 0 ? -step : step);
        const int64 magnitude = value < 0 ? -value : value;
        const int64 r = magnitude % s;
        if (r == 0)
            return value;
        const int64 snapped = r < (s >> 1) ? magnitude - r : magnitude - r + s;
        return value < 0 ? -snapped : snapped;
    }
}

template <typename T> typename UIValueSelector<T>::Wide UIValueSelector<T>::Clamp(Wide value) const
{
    const Wide low = Wide(fLower) <= Wide(fUpper) ? Wide(fLower) : Wide(fUpper);
    const Wide high = Wide(fLower) <= Wide(fUpper) ? Wide(fUpper) : Wide(fLower);
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value))
            return low; // a typed "nan" must not become the value
    }
    return value < low ? low : (value > high ? high : value);
}

template <typename T> void UIValueSelector<T>::SetValue(T value)
{
    SetWideValue(Wide(value));
}

template <typename T> void UIValueSelector<T>::SetWideValue(Wide value)
{
    if constexpr (!std::is_floating_point_v<T>) {
        // Keep the operands of the snapping far from the ends of int64.
        constexpr Wide kFar = Wide(1) << 60;
        value = value < -kFar ? -kFar : (value > kFar ? kFar : value);
    }
    // Infinities stay as they are through the snapping and are clamped; NaN gives the
    // lower bound.
    const T result = T(Clamp(SnapToStep(value, Wide(fStep))));
    fBinding.SetFromUser(result); // the data item when it differs (published), the variable
    SetLabelString(ValueString(Wide(result)));
}

template <typename T> PString UIValueSelector<T>::ValueString(Wide value)
{
    PString text;
    if ((fStyle & kSelectorConverters) != 0 && valueToText)
        text = valueToText(T(Clamp(value)));
    if (!fFormat.IsEmpty())
        text += PString::FormatValue(fFormat, float(value));
    if (!fUnit.IsEmpty()) {
        text += " ";
        text += fUnit;
        bool one = value == Wide(1);
        if constexpr (std::is_signed_v<T>)
            one = one || value == Wide(-1);
        if ((fStyle & kSelectorPlural) != 0 && !one)
            text += "s";
    }
    return text;
}

template <typename T> PString UIValueSelector<T>::GetWidestText()
{
    if ((fStyle & kSelectorConverters) != 0 && valueToText) {
        // Neither the format nor the unit counts here; the first of the longest texts wins.
        // A large step of 0 or less would never reach the upper bound: it counts as 1.
        const Wide stride = Wide(fLargeStep) > 0 ? Wide(fLargeStep) : Wide(1);
        PString widest;
        bool first = true;
        int64 visited = 0;
        for (Wide v = Wide(fLower); v <= Wide(fUpper) && visited < kWidestWalkLimit;
             v += stride, visited++) {
            PString text = valueToText(T(v));
            if (first || text.Length() > widest.Length())
                widest = text;
            first = false;
        }
        return widest;
    }
    const PString upper = ValueString(Wide(fUpper));
    const PString lower = ValueString(Wide(fLower));
    return lower.Length() > upper.Length() ? lower : upper;
}

template <typename T> PString UIValueSelector<T>::EntryText()
{
    if ((fStyle & kSelectorConverters) != 0 && valueToText)
        return valueToText(CurrentValue());
    return PString::FormatValue(fFormat, float(CurrentValue()));
}

template <typename T> void UIValueSelector<T>::TakeTypedText(const PString& text)
{
    if ((fStyle & kSelectorConverters) != 0 && textToValue) {
        SetValue(textToValue(text));
        return;
    }
    SetComputedValue(double(fFormat.ParseFormattedValue(text.String())));
}

template <typename T> void UIValueSelector<T>::SetComputedValue(double value)
{
    if constexpr (std::is_floating_point_v<T>) {
        SetWideValue(value);
    } else {
        const double far = double(int64(1) << 60);
        const double bounded = std::isnan(value) ? 0.0 : std::fmax(-far, std::fmin(far, value));
        SetWideValue(Wide(std::trunc(bounded)));
    }
}

template <typename T> void UIValueSelector<T>::ReportChange()
{
    if (onChange)
        onChange(this);
}

template <typename T> void UIValueSelector<T>::ReportRelease()
{
    if (onRelease)
        onRelease(this);
}

UIValueSelector<int>* CreateValueSelector(int* variable, int lower, int upper, int step,
                                          int largeStep, const char* format, const char* unit,
                                          const char* help)
{
    auto* selector = new UIValueSelector<int>(0);
    selector->SetLayoutProperty(kPinHeightToPreferred, 0);
    selector->SetRange(lower, upper, step, largeStep, format, unit);
    selector->SetPopUpHelp(help);
    selector->SetVariable(variable); // sets the value when there is a variable
    return selector;
}

template class UIValueSelector<int>;
template class UIValueSelector<float>;
template class UIValueSelector<short>;
template class UIValueSelector<signed char>;
template class UIValueSelector<unsigned char>;
