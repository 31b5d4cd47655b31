// Button groups. Measuring walks the buttons once to find where rows break for the frame
// width (or the minimum row width while the group has no preferred width yet), placing walks
// them again with the width it is given; when the two disagree on the height, placing asks
// for another pass.
#include "ui/widgets/UIButtonGroup.h"

#include <algorithm>
#include <cmath>

#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIWindowInterface.h"

namespace {

// Turns child elements into one segmented control by rewriting each button's flags, colours,
// padding and segment bits, then works out the room its rows or columns need. MeasureChildren
// prepares the buttons before it reads their sizes, because the preparation changes those sizes.
// It leaves its result in measuredHeight, which LayoutChildren later compares with the height it
// used. The two-column form takes its cells from one helper in both passes, so they share the same
// arithmetic.
constexpr uint32 kExclusiveInParent = 0x4;
// Includes the kExclusiveInParent bit (0x504 = 0x500 + 0x4), so both choices set it.
constexpr uint32 kWideExclusive = 0x504;
constexpr uint32 kNormalText = 0xF30000;
constexpr uint32 kSelectionActive = 0xF10000;
constexpr uint32 kSelectedBackground = 0xC00000;
constexpr uint32 kTextOnSelection = 0xF40000;

// Gives null for a child of another class, such as a column heading, so the caller has to test the
// result.
UIButton* ButtonAt(const UIElement* group, int32 index)
{
    return dynamic_cast<UIButton*>(group->ChildAt(index));
}

float HalfFontPadding()
{
    return std::floor(PFontManager::GetScaledFontSize(1.0f) * 0.5f);
}

// The cells of the two-column form: child i sits in column i / rows, row i % rows.
struct TwoColumns {
    int32 rows = 0;
    float widths[2] = {0, 0};
    float rowHeight = 0;
    float gap = 0; // between the columns
    // The gap counts only when the second column has width, so a single child makes the group
    // exactly as wide as itself.
    float Width() const { return widths[0] + (widths[1] > 0 ? gap + widths[1] : 0); }
    // Spacing goes between rows only: 3 rows of 20 with a spacing of 2 give 60 + 4 = 64.
    float Height(float spacing) const
    {
        return rows > 0 ? float(rows) * rowHeight + float(rows - 1) * spacing : 0;
    }
};

TwoColumns MeasureTwoColumns(const UIElement* group, int32 horizontalSpacing)
{
    TwoColumns cells;
    const int32 count = group->CountChildren();
    // Rounding up gives the first column the extra child: 5 children make 3 rows, with 0 to 2 in
    // column 0 and 3 and 4 in column 1. An empty group has 0 rows, but then the loop that divides
    // by rows does not run.
    cells.rows = (count + 1) / 2;
    cells.gap = std::max(float(horizontalSpacing), HalfFontPadding());
    for (int32 i = 0; i < count; i++) {
        const UIElement* child = group->ChildAt(i);
        float& width = cells.widths[i / cells.rows];
        width = std::max(width, child->PreferredWidth());
        cells.rowHeight = std::max(cells.rowHeight, child->PreferredHeight());
    }
    return cells;
}

} // namespace

UIButtonGroup::UIButtonGroup(uint32 groupMode, bool isExclusive, int32, int32, int32, int32,
                             bool keep)
    : UIElement(kLayoutButtonGroup, "buttongrp"), mode(groupMode), exclusive(isExclusive),
      keepPadding(keep)
{
    SetFrame(PRect{0, 0, 400, 40});
}

UIButtonGroup::~UIButtonGroup() = default;

void UIButtonGroup::SetupButtons()
{
    const int32 count = CountChildren();
    for (int32 i = 0; i < count; i++) {
        UIButton* button = ButtonAt(this, i);
        if (button == nullptr)
            continue;
        if (exclusive) {
            button->SetFlags(button->Flags() | (wideExclusive ? kWideExclusive : kExclusiveInParent));
            // Plain assignment drops the segment bits of the last pass, which matters when
            // children were added or removed since; the toggle branch carries over only
            // kButtonKeepsValue.
            button->behaviour = resetTextColor ? (kButtonSelectOnly | kButtonResetsTextColor)
                                               : kButtonSelectOnly;
        } else {
            button->behaviour = kButtonToggle | (button->behaviour & kButtonKeepsValue);
        }
        if ((mode & kGroupTabLook) != 0) {
            button->kind = kButtonKindText | kButtonStyleNoFrame;
            button->textColor = kNormalText;
            button->selectedTextColor = kSelectionActive;
            // Set on the group itself, so it stays on for later passes. It turns off the general
            // padding override below; without the small font, the tab look sets that override in
            // its own branch.
            keepPadding = true;
        } else {
            button->selectedBackgroundColor = kSelectedBackground;
            button->selectedTextColor = kTextOnSelection;
        }
        if ((mode & kGroupTwoColumns) == 0) { // the columns hold separate buttons
            // A lone child gets both end bits and no middle bit; of three children, 0 is first, 1
            // middle and 2 last.
            if (i == 0)
                button->behaviour |= kButtonFirstSegment;
            if (i == count - 1)
                button->behaviour |= kButtonLastSegment;
            if (i != 0 && i != count - 1)
                button->behaviour |= kButtonMiddleSegment;
        }
        const float half = HalfFontPadding();
        if (!keepPadding && half >= 0)
            button->paddingXOverride = half;
        // Clearing comes before the writes below, since a later sweep could wipe the values set
        // there.
        for (int32 p = 0; p < kLayoutProperties; p++) {
            const uint16 id = button->LayoutPropertyID(p);
            if (id != 0)
                button->SetLayoutProperty(id, 0);
        }
        if ((mode & kGroupSmallFont) != 0) {
            PFontManager* fonts = PFontManager::Get();
            PFont* small = fonts->GetSmallFont();
            button->SetFont(small != nullptr ? small : fonts->GetDefaultFont());
            if (small != nullptr)
                small->Release();
            float offset = 0;
            button->SetLayoutProperty(0x3200, fonts->GetLineHeight(&offset, nullptr));
            button->labelYOffset = -1;
        } else if ((mode & kGroupTabLook) != 0 && half >= 0) {
            button->paddingXOverride = half;
        }
        button->SetLayoutProperty(0x0C10, 0);
        button->SetLayoutProperty(0x3020, 0);
        button->ComputePreferredSize();
    }
}

void UIButtonGroup::MeasureChildren()
{
    // Read before SetPreferredSize stores a width, which would hide that the group had none.
    const bool unset = PreferredWidth() < 0;
    SetupButtons();
    const UIChildBounds bounds = ComputeChildBounds(unset);
    if ((mode & kGroupTwoColumns) != 0) {
        const TwoColumns cells = MeasureTwoColumns(this, horizontalSpacing);
        const float width = cells.Width();
        measuredHeight = cells.Height(float(verticalSpacing));
        SetPreferredSize(width, measuredHeight);
        SetLiveLimits(width, std::max(width, MaxWidth()), measuredHeight, measuredHeight);
        ClampSizes();
        return;
    }
    float width = Frame().Width();
    // With the default minimum, a group without a preferred width measures a 300 wide frame as 400
    // and a 500 wide one as 500.
    if (unset && width <= minimumRowWidth)
        width = minimumRowWidth;
    const int32 count = CountChildren();
    float row = 0, total = 0, widest = 0, h = 0;
    for (int32 i = 0; i < count; i++) {
        const UIElement* button = ChildAt(i);
        row += float(horizontalSpacing) + button->PreferredWidth();
        h = button->PreferredHeight();
        // Breaks after this button when the next one would not fit. With width 200, no horizontal
        // spacing and three buttons of 80 by 20, row is 160 after the second, more than 200 - 80,
        // so total becomes 2 + 20 = 22 and the third starts a new row.
        if ((mode & kGroupWrapMask) != 0 && i < count - 1 &&
            row > width - ChildAt(i + 1)->PreferredWidth()) {
            total += float(verticalSpacing) + h;
            widest = std::max(widest, row);
            row = 0;
        }
    }
    // The last row never enters total, so its height is added here: 20 + 22 = 42 in the example
    // above. No children give 0.
    const float height = h + total;
    measuredHeight = height;
    float minWidth = MinWidth();
    switch (mode & kGroupWrapMask) {
    case kGroupOneRow:
        minWidth = bounds.sumMinWidth;
        break;
    case kGroupWrapHalf:
        minWidth = std::floor(bounds.sumMinWidth / 2);
        break;
    case kGroupWrapWidest:
        minWidth = bounds.largestMinWidth;
        break;
    default:
        break;
    }
    // The last row is still held in row, not in widest, so both are compared.
    SetPreferredSize(std::max(row, widest), height);
    SetLiveLimits(minWidth, MaxWidth(), height, height);
    ClampSizes();
}

// Places children from the group's own frame corner and returns true when the height differs from
// the measured one. The given width only decides where rows break; the given height is not used,
// and the column form uses neither.
bool UIButtonGroup::LayoutChildren(float width, float height)
{
    const float left = Frame().left;
    const float top = Frame().top;
    if ((mode & kGroupTwoColumns) != 0) {
        const TwoColumns cells = MeasureTwoColumns(this, horizontalSpacing);
        for (int32 i = 0; i < CountChildren(); i++) {
            UIElement* child = ChildAt(i);
            if (child->Frame().IsValid() && Window() != nullptr)
                Window()->Invalidate(child->Frame());
            const int32 column = i / cells.rows;
            const int32 row = i % cells.rows;
            const float x = left + (column == 0 ? 0 : cells.widths[0] + cells.gap);
            const float y = top + float(row) * (cells.rowHeight + float(verticalSpacing));
            PPoint at{x, y};
            child->MoveTo(at, false);
            child->ResizeTo(cells.widths[column], cells.rowHeight, false);
        }
        return measuredHeight != cells.Height(float(verticalSpacing));
    }
    float x = left, y = top, h = 0;
    const int32 count = CountChildren();
    for (int32 i = 0; i < count; i++) {
        UIElement* button = ChildAt(i);
        // The old place is invalidated before the move, while Frame() still tells where it was.
        if (button->Frame().IsValid() && Window() != nullptr)
            Window()->Invalidate(button->Frame());
        PPoint at{x, y};
        button->MoveTo(at, false);
        button->ResizeTo(button->PreferredWidth(), button->PreferredHeight(), false);
        x += button->Frame().Width() + float(horizontalSpacing);
        h = button->Frame().Height();
        if (i < count - 1 && x > left + width - ChildAt(i + 1)->Frame().Width()) {
            y += float(verticalSpacing) + h;
            x = left;
        }
    }
    return measuredHeight != h + y - top;
}

// Children are brought to the new state even when the group itself already has it; those that
// match are skipped, which avoids needless redraws.
void UIButtonGroup::SetEnabled(bool enabled)
{
    for (int32 i = 0; i < CountChildren(); i++) {
        UIElement* child = ChildAt(i);
        if (child->IsEnabled() == enabled)
            continue;
        if (UIButton* button = dynamic_cast<UIButton*>(child)) {
            button->SetEnabled(enabled);
        } else {
            child->SetEnabled(enabled);
            if (Window() != nullptr)
                Window()->Invalidate(child->Frame());
        }
    }
    if (IsEnabled() != enabled) {
        UIElement::SetEnabled(enabled);
        InvalidateFrame();
    }
}

UICheckBox::UICheckBox(const char* label) : UIButton(label, uint32(0))
{
    // Flags are added to those the base constructor set, and include the same 0x4 bit that an
    // exclusive group gives its buttons.
    SetFlags(Flags() | 0x300004);
    behaviour = kButtonSelectOnly;
    kind = kButtonKindRadio;
    fWeight = kWeightFixed;
    fAlignment = 0;
}
