// The generic value field: the counted text, the drag, the wheel and the typed entry.
//
// The text comes from the owner's display format through the framework's conversion walk,
// so a format with "%s" or several conversions prints text, never memory. Sums and products
// of values are taken in 64 bits or doubles and clamped before they become an int32. The
// typed entry's handler may come back after the field is gone: it holds a shared cell the
// destructor clears, and applies nothing to a field its window no longer holds. Committing
// the entry text unchanged leaves the value as it was: a format that puts a word before the
// number would otherwise turn the word into 0.
#include "ui/values/UIGenericValueController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "framework/FormatConversions.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"

namespace {

constexpr uint32 kFieldFlags =
    kElementReceivesHover | kElementReceivesClicks | kElementHasPopUpHelp | kElementDrawsItself;
constexpr int32 kEditorOptions = 0x603;

bool CountsItsValue(const PString& format)
{
    return std::strstr(format.String(), "%d") != nullptr ||
           std::strstr(format.String(), "%+d") != nullptr;
}

// The value in `text` read as a float and truncated towards zero; saturated, NaN gives 0.
int64 TypedValue(const char* text)
{
    const double typed = std::trunc(double(float(std::atof(text))));
    if (std::isnan(typed))
        return 0;
    return int64(std::clamp(typed, double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

UIGenericValueController::UIGenericValueController(int32 maximum, const char* format)
    : UIElement(PRect{0, 0, 100, 100}, nullptr, kFieldFlags, 1, 64000, 1, 64000, kWeightFixed),
      fMaximum(maximum), fFormat(format != nullptr ? format : ""),
      fText("0", value_field::TextFont().Get()),
      fSelf(std::make_shared<UIGenericValueController*>(this))
{
    value_field::ClearInsets(this);
}

UIGenericValueController::~UIGenericValueController()
{
    *fSelf = nullptr;
}

PString UIGenericValueController::FormatCount(const PString& format, int32 value)
{
    PString text = RenderFormatConversions(
        format.String(), [value](PString& out, const PString& prefix, char conversion, bool) {
            if (conversion != 'd' && conversion != 'i')
                return false; // kept as text
            PString spec = prefix;
            spec += "lld";
            out += PString::Format(spec.String(), static_cast<long long>(value));
            return true;
        });
    if (CountsItsValue(format) && value != 1 && value != -1)
        text += 's';
    return text;
}

int32 UIGenericValueController::Clamp(int64 value) const
{
    const int64 low = std::min(fMinimum, fMaximum);
    const int64 high = std::max(fMinimum, fMaximum);
    return int32(std::clamp(value, low, high));
}

void UIGenericValueController::SetValue(int32 value)
{
    fValue = Clamp(value);
    fText.SetTextString(FormatCount(fFormat, fValue));
    InvalidateFrame();
    Relayout(0, PPoint{0, 0});
    Report();
}

void UIGenericValueController::Report()
{
    if (onChange) {
        const ChangeFunction report = onChange; // outlives a report that removes the field
        report(this);
    }
}

PRect UIGenericValueController::GetTextRect()
{
    return value_field::TextRect(Frame(), fText);
}

bool UIGenericValueController::InText(PPoint point)
{
    return value_field::InsideText(GetTextRect(), point);
}

// ---- pointer ----

void UIGenericValueController::MouseDown(PPoint point, int32, int32 clicks, int32 modifiers)
{
    if (!InText(point))
        return;
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (clicks >= 2)
        OpenTypedEntry(window);
    else
        Drag(window, point, modifiers);
}

void UIGenericValueController::Drag(UIWindowBase* window, PPoint press, int32 modifiers)
{
    if (window == nullptr)
        return;
    const double start = fValue;
    const bool shift = (modifiers & kModifierShift) != 0;
    const std::shared_ptr<UIGenericValueController*> self = fSelf;
    value_field::StartVerticalDrag(window, this, press, [this, self, start, shift](float rise) {
        const double v = shift ? start + double(rise) * kShiftDragPerPixel
                               : std::floor(start + double(rise) * kDragPerPixel);
        const double low = std::min(fMinimum, fMaximum);
        const double high = std::max(fMinimum, fMaximum);
        const int32 n = int32(std::clamp(std::floor(v), low, high));
        if (n == fValue)
            return true;
        SetValue(n);
        if (*self != nullptr)
            Report();
        return *self != nullptr; // false: a report took the field away
    });
}

void UIGenericValueController::MouseWheel(PPoint point, float delta, int32)
{
    if (!InText(point))
        return;
    const int64 step = delta >= 0 ? int64(fStep) : -int64(fStep);
    SetValue(Clamp(int64(fValue) + step));
}

void UIGenericValueController::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (value_field::TrackHover(hovered, transit, transit != 0 && InText(point), drag,
                                dynamic_cast<UIWindowBase*>(Window())))
        InvalidateFrame();
}

// ---- typed entry ----

void UIGenericValueController::OpenTypedEntry(UIWindowBase* window)
{
    if (window == nullptr)
        return;
    const PString& shown = fText.Text();
    const char* space = std::strchr(shown.String(), ' ');
    PString entry;
    entry.AppendN(shown.String(), space != nullptr ? int32(space - shown.String()) : -1);
    const std::shared_ptr<UIGenericValueController*> self = fSelf;
    window->StartEditing(
        Frame(), entry.String(), "Enter value",
        [self, window, entry](PString typed, bool accepted) {
            UIGenericValueController* field = *self;
            if (field == nullptr || !window->ContainsElement(field))
                return; // the field is gone: nothing to apply or redraw
            if (accepted && !typed.IsEmpty() && typed != entry) {
                if (window->LockWindow()) {
                    field->SetValue(field->Clamp(TypedValue(typed.String())));
                    window->UnlockWindow();
                }
                if ((field = *self) == nullptr)
                    return;
                field->Report();
                if ((field = *self) == nullptr || !window->ContainsElement(field))
                    return;
            }
            field->InvalidateFrame();
        },
        nullptr, false, nullptr, true, kEditorOptions);
}

// ---- look ----

void UIGenericValueController::Draw(PBitmap* target)
{
    if (target == nullptr)
        return;
    fText.SetColor(value_field::TextColor(hovered, true)); // drawn alike when disabled
    const PPoint origin{Frame().left, Frame().top};
    fText.Draw(target, &origin);
}

int32 UIGenericValueController::TextWidth(int32 value)
{
    return value_field::RichTextWidth(FormatCount(fFormat, value).String(), fText.Font());
}

void UIGenericValueController::ComputePreferredSize()
{
    const int32 width = std::max(TextWidth(fMinimum), TextWidth(fMaximum));
    SetPreferredSize(float(width), value_field::LineHeight());
    ClampSizes();
}
