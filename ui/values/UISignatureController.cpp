// The time signature field: the two pieces, their drags and wheel steps.
//
// A drag works on a copy taken at the press; each step that changes the signature goes
// through SetSignature with notify and then tells the owner once more, so an owner hears of
// a drag step twice and of a wheel step once. Nothing here keeps a callback beyond the
// press that runs it.
#include "ui/values/UISignatureController.h"

#include <cmath>

#include "ui/core/UIKeyboard.h"
#include "ui/core/UIWindowBase.h"
#include "ui/values/ValueFieldText.h"

namespace {

// In rising order, because a denominator drag moves through the positions of this table and not
// through the values.
constexpr int8 kDenominators[5] = {1, 2, 4, 8, 16};
constexpr float kNumeratorPerPixel = 0.15f;
constexpr float kDenominatorPerPixel = 0.1f;
constexpr float kShiftPerPixel = 0.05f;

// Gives -1 for a denominator outside the table. A drag then starts one position below the first
// entry, and the clamp in Drag brings it back into the table.
int32 DenominatorIndex(int8 denominator)
{
    for (int32 i = 0; i < 5; i++) {
        if (kDenominators[i] == denominator)
            return i;
    }
    return -1;
}

int32 ClampInt(int32 value, int32 low, int32 high)
{
    return value < low ? low : (value > high ? high : value);
}

// floor(v) as an int, saturated: drags far beyond the window stay finite.
int32 FloorToInt(float v)
{
    // Written as a negated comparison so that NaN also ends here; converting NaN or a float beyond
    // int32 to an integer is undefined.
    if (!(v > -1000000.0f))
        return -1000000;
    if (v > 1000000.0f)
        return 1000000;
    return int32(std::floor(v));
}

} // namespace

UISignatureController::UISignatureController()
    : UIElement(PRect{0, 0, 100, 100}, nullptr,
                kElementReceivesHover | kElementReceivesClicks | kElementHasPopUpHelp |
                    kElementDrawsItself,
                1, 64000, 1, 64000, kWeightFixed)
{
    value_field::ClearInsets(this);
}

UISignatureController::~UISignatureController() = default;

// Takes the signature as it is, without clamping; an invalid one is kept and shown as dashes. Both
// texts are replaced before the relayout because the preferred width and the hit rectangles are
// measured from them. The owner is told last, so it finds the new state in place.
void UISignatureController::SetSignature(const Signature& signature, bool notify)
{
    fSignature = signature;
    if (signature.IsValid()) {
        fNumeratorText = PString::Format("%d", int(signature.numerator));
        fDenominatorText = PString::Format("/%d", int(signature.denominator));
    } else {
        fNumeratorText = "-";
        fDenominatorText = "/-";
    }
    Relayout(0, PPoint{});
    InvalidateFrame();
    if (notify)
        Report();
}

void UISignatureController::Report()
{
    if (onChange)
        onChange(this);
}

// Measured from the current text at each call, so going from 9 to 10 widens this half and shifts
// the denominator to the right. Drawing and hit testing share these rectangles.
PRect UISignatureController::NumeratorRect() const
{
    const PRect& frame = Frame();
    return PRect{frame.left, frame.top,
                 frame.left + float(value_field::TextWidth(fNumeratorText.String())), frame.bottom};
}

PRect UISignatureController::DenominatorRect() const
{
    const PRect numerator = NumeratorRect();
    return PRect{numerator.right, numerator.top,
                 numerator.right + float(value_field::TextWidth(fDenominatorText.String())),
                 numerator.bottom};
}

// ---- pointer ----

void UISignatureController::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (!IsEnabled())
        return;
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    if (NumeratorRect().Contains(point))
        Drag(window, point, true, modifiers);
    else if (DenominatorRect().Contains(point))
        Drag(window, point, false, modifiers);
}

void UISignatureController::Drag(UIWindowBase* window, PPoint press, bool numerator,
                                 int32 modifiers)
{
    if (window == nullptr)
        return;
    const bool shift = (modifiers & kModifierShift) != 0; // as at the press, for the drag
    // The numerator starts from its value, the denominator from its table position: 4 starts at 2.
    const float start =
        numerator ? float(fSignature.numerator) : float(DenominatorIndex(fSignature.denominator));
    const float perPixel =
        shift ? kShiftPerPixel : (numerator ? kNumeratorPerPixel : kDenominatorPerPixel);
    // The signature at the press, of which each step changes the dragged half.
    value_field::StartVerticalDrag(
        window, this, press,
        [this, copy = fSignature, numerator, start, perPixel, shift](float rise) mutable {
            // Counted from the press, not from the previous step, so rounding doesn't add up. With
            // numerator 4, a rise of 10 gives 5.5 and so 5; with denominator 4 it is position 2,
            // and a rise of 12 gives 3.2, position 3, which is 8. Because of the floor, a rise of
            // -1 already takes numerator 4 to 3.
            float v = start + rise * perPixel;
            if (!shift)
                v = std::floor(v);
            if (numerator) {
                const int8 n = int8(ClampInt(FloorToInt(v), 1, 16));
                // Compared with the signature now shown, so movement within one unit neither lays
                // out again nor reports.
                if (n == fSignature.numerator)
                    return true;
                // The other half stays as it was at the press, even if the owner sets a different
                // one during the drag.
                copy.numerator = n;
            } else {
                const int8 d = kDenominators[ClampInt(FloorToInt(v), 0, 4)];
                if (d == fSignature.denominator)
                    return true;
                copy.denominator = d;
            }
            SetSignature(copy, true);
            Report();
            return true;
        });
}

void UISignatureController::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    if (!IsEnabled())
        return;
    const bool numerator = NumeratorRect().Contains(point);
    if (!numerator && !DenominatorRect().Contains(point))
        return;
    Signature next = fSignature;
    // There is no usable half to step from, so the first wheel event over either half gives 4/4,
    // whatever its direction.
    if (!fSignature.IsValid()) {
        next = Signature(4, 4);
    } else if (numerator) {
        // A delta of 0 counts as a step up. The limits 1 and 16 match those of the drag.
        if (delta >= 0 && next.numerator < 16)
            next.numerator++;
        else if (delta < 0 && next.numerator > 1)
            next.numerator--;
    } else {
        // Doubling and halving visits the same values as the table: from 4 up to 8, then 16, where
        // it stops.
        if (delta >= 0 && next.denominator < 16)
            next.denominator = int8(next.denominator * 2);
        else if (delta < 0 && next.denominator > 1)
            next.denominator = int8(next.denominator / 2);
    }
    // At a limit nothing has changed, so the owner isn't told.
    if (next == fSignature)
        return;
    SetSignature(next, true);
}

void UISignatureController::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if (!IsEnabled() || transit == 0)
        return;
    if (transit == kTransitExited) {
        fNumeratorHovered = false;
        fDenominatorHovered = false;
        // While a drag message is being carried over the field, the cursor is left alone.
        if (drag == nullptr)
            value_field::SetDragCursor(dynamic_cast<UIWindowBase*>(Window()), false);
        InvalidateFrame();
        return;
    }
    const bool overNumerator = NumeratorRect().Contains(point);
    const bool overDenominator = DenominatorRect().Contains(point);
    // Redraws only when the pointer crosses into or out of a half, not on each move.
    if (overNumerator != fNumeratorHovered || overDenominator != fDenominatorHovered) {
        fNumeratorHovered = overNumerator;
        fDenominatorHovered = overDenominator;
        InvalidateFrame();
    }
}

// ---- look ----

void UISignatureController::Draw(PBitmap* target)
{
    const PRect numerator = NumeratorRect();
    value_field::DrawText(target, fNumeratorText.String(), numerator.left, numerator.top,
                          value_field::TextColor(fNumeratorHovered, IsEnabled()));
    value_field::DrawText(target, fDenominatorText.String(), numerator.right, numerator.top,
                          value_field::TextColor(fDenominatorHovered, IsEnabled()));
}

void UISignatureController::ComputePreferredSize()
{
    // The denominator is counted twice, which leaves spare room at the right: with widths 8 and 14
    // the field asks for 36 and the text fills 22. Clicks and wheel steps in the spare part hit
    // neither half and do nothing.
    const float width = float(value_field::TextWidth(fNumeratorText.String()) +
                              2 * value_field::TextWidth(fDenominatorText.String()));
    SetPreferredSize(width, value_field::LineHeight());
    ClampSizes();
}

void UISignatureController::GetPopUpHelp(PPoint point)
{
    // Built when the help is asked for, so it names the signature of that moment.
    SetPopUpHelpString(PString::Format(
        "[b]Signature[/b] is %s\n\nUse the mouse wheel or drag for setting the signature.",
        fSignature.ToText().String()));
}
