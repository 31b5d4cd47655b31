// Label rows. The column width is settled in three places: AlignLabels (before the column
// that holds the groups is measured), the first measuring (column := the larger of the
// width asked and the label's need), and every placing, which may narrow or drop the column
// when the group is narrower than label and control.
#include "ui/widgets/UILabelGroup.h"

#include <algorithm>
#include <cmath>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIElementServices.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIFlyingTextControl.h"
#include "ui/widgets/UIMenuTracker.h"
#include "ui/widgets/UIPopUpHelp.h"
#include "ui/widgets/WidgetsPrivate.h"

namespace {

using namespace widgets;

constexpr uint32 kGroupFlags = 0xC3040;

// A null `offset` is allowed: the local stands in for it, so the font manager has somewhere to
// write in either case.
float InterfaceLineHeight(float* offset)
{
    float unused = 0;
    return PFontManager::Get()->GetLineHeight(offset != nullptr ? offset : &unused, nullptr);
}

// Every platform window carries its pop-up help timer from the start; the window's timer
// queue keeps it until the window ends.
void StartWindowWidgets(UIWindowBase* window)
{
    UIPopUpHelpTimer::Install(window);
}

} // namespace

// Hands the window and layout code the functions it calls back into the widgets: label alignment,
// the per-window start-up, the in-place editor's factory and the pop-up menu tracker.
void RegisterWidgetServices()
{
    SetUILabelAlignFunction(&UILabelGroup::AlignLabels);
    SetUIWindowStartFunction(&StartWindowWidgets);
    RegisterFlyingTextControl(); // the windows' in-place editor
    RegisterPopUpMenuTracker();  // the pop-up menus on screen
}

// The width asked for is kept twice. AlignLabels overwrites `labelWidth` with the shared column,
// while `fRequestedLabelWidth` keeps the request, so a later alignment still recognises the group
// and starts from what was asked, not from the previous result.
UILabelGroup::UILabelGroup(const char* label, float width, UIElement* control)
    : UIElement(PRect{0, 0, 1, 1}, nullptr, kGroupFlags, 1, 64000, 1, 1024, 0), labelWidth(width),
      fLabel(new PRichText(label != nullptr ? label : "")), fRequestedLabelWidth(width)
{
    // AlignLabels skips a group whose layout mode is no longer this one.
    SetLayoutMode(kLayoutLabelGroup);
    if (control != nullptr)
        AddChild(control);
}

// Only the label is deleted here; the control was handed over with AddChild.
UILabelGroup::~UILabelGroup()
{
    delete fLabel;
}

// Without kLabelTextHeight the label counts as one interface line, whatever height its text
// reports. Draw tests the same flag for its vertical offset, so the two must change together.
void UILabelGroup::MeasureLabel()
{
    int32 width = 0, height = 0;
    fLabel->GetSize(&width, &height);
    fMeasuredWidth = float(width);
    fMeasuredHeight = (narrowMode & kLabelTextHeight) != 0 ? float(height)
                                                            : InterfaceLineHeight(nullptr);
}

// Works in two passes, because the widest column is known only after every group has been
// measured. Groups with a fixed width count towards the widest but keep their own: if the first
// pass gives 40, 70 and 90, and the 90 is a fixed group, the two aligned groups both become 90.
void UILabelGroup::AlignLabels(UIElement* container)
{
    if (container == nullptr)
        return;
    float widest = 0;
    bool aligning = false;
    for (int32 i = 0; i < container->CountChildren(); i++) {
        auto* group = dynamic_cast<UILabelGroup*>(container->ChildAt(i));
        if (group == nullptr || group->LayoutMode() != kLayoutLabelGroup)
            continue;
        group->MeasureLabel();
        group->labelColumn = std::max(group->fRequestedLabelWidth, group->Need());
        widest = std::max(widest, group->labelColumn);
        aligning = aligning || group->fRequestedLabelWidth == kAligned;
    }
    if (!aligning)
        return;
    // The column the next placing gives the control is also the one the next measuring adds
    // the control's widths to, so a group measured again is as wide as its aligned column.
    for (int32 i = 0; i < container->CountChildren(); i++) {
        auto* group = dynamic_cast<UILabelGroup*>(container->ChildAt(i));
        if (group != nullptr && group->LayoutMode() == kLayoutLabelGroup &&
            group->fRequestedLabelWidth == kAligned)
            group->labelWidth = group->labelColumn = widest;
    }
}

// Passes the current width limits back unchanged, so that a placing which moves or hides the label
// changes only the height limits.
void UILabelGroup::SetHeights(float minHeight, float maxHeight)
{
    SetLiveLimits(MinWidth(), MaxWidth(), minHeight, maxHeight);
}

void UILabelGroup::MeasureChildren()
{
    MeasureLabel();
    UIElement* control = Control();
    if (control != nullptr)
        control->MeasureChildren();
    const float labelHeight = fMeasuredHeight;
    // A negative preferred width marks the first measuring: no placing has decided anything yet,
    // so the label is taken to be beside the control. Later measurings follow `fLabelShown` and
    // `fLabelAbove` as the last LayoutChildren left them.
    if (PreferredWidth() < 0) {
        fLabelShown = true;
        fLabelAbove = false;
        labelColumn = std::max(labelWidth, Need());
        if (control == nullptr) {
            SetPreferredSize(labelColumn, labelHeight);
            SetLiveLimits(labelColumn, MaxWidth(), labelHeight, labelHeight);
        } else {
            // The minimum is what the narrowest permitted arrangement takes. With a column of 80,
            // a label 60 wide and a control minimum of 50, it is 130 beside, 50 if the label may
            // hide and 60 if it may go above. Hiding is tested first, as in LayoutChildren.
            float minWidth = labelColumn + control->MinWidth();
            if ((narrowMode & kLabelHidesWhenCut) != 0)
                minWidth = control->MinWidth();
            else if ((narrowMode & kLabelGoesAbove) != 0)
                minWidth = std::max(control->MinWidth(), fMeasuredWidth);
            SetPreferredSize(labelColumn + control->PreferredWidth(),
                             std::max(labelHeight, control->PreferredHeight()));
            // As wide at most as the later measures make it (the label beside its control):
            // a row lays a group out alike however often it was measured.
            SetLiveLimits(minWidth, std::max(minWidth, labelColumn + control->MaxWidth()),
                          std::max(labelHeight, control->MinHeight()),
                          std::max(labelHeight, control->MaxHeight()));
        }
    } else if (control == nullptr) {
        SetLiveLimits(fMeasuredWidth, fMeasuredWidth, labelHeight, labelHeight);
        SetPreferredSize(fMeasuredWidth, labelHeight);
    } else if (!fLabelShown) {
        SetLiveLimits(control->MinWidth(), control->MaxWidth(), control->MinHeight(),
                      control->MaxHeight());
        SetPreferredSize(control->PreferredWidth(), control->PreferredHeight());
    } else if (!fLabelAbove) {
        // `labelColumn` may be the narrowed column of the last placing, not the full one.
        SetLiveLimits(labelColumn + control->MinWidth(), labelColumn + control->MaxWidth(),
                      std::max(labelHeight, control->MinHeight()),
                      std::max(labelHeight, control->MaxHeight()));
        SetPreferredSize(labelColumn + control->PreferredWidth(),
                         std::max(labelHeight, control->PreferredHeight()));
    } else {
        // Stacked, the widths overlap and the heights add up: a 60 by 14 label over a control of
        // at least 50 by 20 needs 60 by 34.
        const float minWidth = std::max(fMeasuredWidth, control->MinWidth());
        SetLiveLimits(minWidth, std::max(minWidth, control->MaxWidth()),
                      labelHeight + control->MinHeight(), labelHeight + control->MaxHeight());
        SetPreferredSize(std::max(fMeasuredWidth, control->PreferredWidth()),
                         labelHeight + control->PreferredHeight());
    }
    ClampSizes();
}

// Picks the label's arrangement for this width, then places the control in what remains. The
// result is true when the label was shown, hidden or moved compared with the last placing, since
// the sizes measured before then describe another arrangement, or when the control's own layout
// returns true.
bool UILabelGroup::LayoutChildren(float width, float height)
{
    UIElement* control = Control();
    if (control == nullptr)
        return false;
    const bool wasShown = fLabelShown;
    const bool wasAbove = fLabelAbove;
    const float need = Need();
    const float labelHeight = fMeasuredHeight;
    float dx = 0, dy = 0;
    bool beside = true;
    if (narrowMode == 0) {
        labelColumn = labelWidth < 0 ? need : std::max(labelWidth, need);
        fLabelShown = true;
        fLabelAbove = false;
    } else {
        // What is left for the label once the control has its minimum. With a width of 120 and a
        // control minimum of 50, 70 is free: a wanted column of 80 shrinks to 70 if the label
        // itself measures 60. At a width of 100 only 50 is free, and the label hides, goes above
        // or keeps its need.
        const float free = width - control->MinWidth();
        // Without kLabelUsesWhatIsLeft the full column stays however little is free, and the
        // hiding and stacking branches are not reached.
        if (free >= std::max(labelWidth, need) || (narrowMode & kLabelUsesWhatIsLeft) == 0) {
            labelColumn = std::max(need, labelWidth);
            fLabelShown = true;
            fLabelAbove = false;
        } else if (free >= fMeasuredWidth) {
            labelColumn = free;
            fLabelShown = true;
            fLabelAbove = false;
        } else if ((narrowMode & kLabelHidesWhenCut) != 0) {
            // A column of 0 gives the control the group's whole width below.
            labelColumn = 0;
            fLabelShown = false;
            fLabelAbove = false;
            beside = false;
            SetHeights(control->MinHeight(), control->MaxHeight());
        } else if ((narrowMode & kLabelGoesAbove) != 0) {
            labelColumn = 0;
            fLabelShown = true;
            fLabelAbove = true;
            beside = false;
            dy = labelHeight;
            // The control gets only the height under the label: 40 with a label of 14 leaves 26.
            height -= labelHeight;
            SetHeights(labelHeight + control->MinHeight(), labelHeight + control->MaxHeight());
        } else {
            // The control is still held to its minimum width below, so the two together can be
            // wider than the group.
            labelColumn = need;
            fLabelShown = true;
            fLabelAbove = false;
        }
    }
    if (beside) {
        dx = labelColumn;
        // Set on every placing beside, because an earlier one may have left the limits of a hidden
        // or stacked label.
        SetHeights(std::max(labelHeight, control->MinHeight()),
                   std::max(labelHeight, control->MaxHeight()));
    }
    PPoint corner{Frame().left + dx, Frame().top + dy};
    control->MoveTo(corner, true);
    // The inner std::max keeps the upper bound from falling below the lower one, for which
    // std::clamp is undefined.
    const float controlWidth =
        std::clamp(width - labelColumn, control->MinWidth(), std::max(control->MinWidth(),
                                                                      control->MaxWidth()));
    const float controlHeight =
        std::clamp(height, control->MinHeight(), std::max(control->MinHeight(), control->MaxHeight()));
    control->ResizeTo(controlWidth, controlHeight, false);
    const bool again = control->LayoutChildren(controlWidth, controlHeight);
    return again || wasShown != fLabelShown || wasAbove != fLabelAbove;
}

// Draws the label only; the control is a separate child element.
void UILabelGroup::Draw(PBitmap* target)
{
    if (!fLabelShown)
        return;
    const UIScrollState* state = ScrollState();
    if ((Flags() & kElementScrollStateInParent) != 0 && Parent() != nullptr)
        state = Parent()->ScrollState();
    // Rounds the scroll offset to whole pixels, with halves going down: 10.5 gives 10 and 10.6
    // gives 11.
    const float ox = state != nullptr ? std::floor(state->offset.x + 0.499f) : 0;
    const float oy = state != nullptr ? std::floor(state->offset.y + 0.499f) : 0;
    float offset = 0;
    if ((narrowMode & kLabelTextHeight) == 0)
        InterfaceLineHeight(&offset);
    uint32 color = ColorOf(labelColor, 0xFF000000);
    // A disabled label is blended with the window's tint; with no window to ask, tint 0 and alpha
    // 128 are used.
    if (!IsEnabled()) {
        const auto* window = dynamic_cast<const UIWindowBase*>(Window());
        color = BlendWithAlpha(color, window != nullptr ? window->DisabledTint() : 0,
                               window != nullptr ? window->DisabledAlpha() : 128);
    }
    fLabel->SetColor(color);
    const PPoint origin{Frame().left - ox, Frame().top - oy + offset};
    fLabel->Draw(target, &origin);
}
