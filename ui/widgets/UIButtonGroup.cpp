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

constexpr uint32 kExclusiveInParent = 0x4;
constexpr uint32 kWideExclusive = 0x504;
constexpr uint32 kNormalText = 0xF30000;
constexpr uint32 kSelectionActive = 0xF10000;
constexpr uint32 kSelectedBackground = 0xC00000;
constexpr uint32 kTextOnSelection = 0xF40000;

UIButton* ButtonAt(const UIElement* group, int32 index)
{
    return dynamic_cast<UIButton*>(group->ChildAt(index));
}

float HalfFontPadding()
{
    return std::floor(PFontManager::GetScaledFontSize(1.0f) * 0.5f);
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
            button->behaviour = resetTextColor ? (kButtonSelectOnly | kButtonResetsTextColor)
                                               : kButtonSelectOnly;
        } else {
            button->behaviour = kButtonToggle | (button->behaviour & kButtonKeepsValue);
        }
        if ((mode & kGroupTabLook) != 0) {
            button->kind = kButtonKindText | kButtonStyleNoFrame;
            button->textColor = kNormalText;
            button->selectedTextColor = kSelectionActive;
            keepPadding = true;
        } else {
            button->selectedBackgroundColor = kSelectedBackground;
            button->selectedTextColor = kTextOnSelection;
        }
        if (i == 0)
            button->behaviour |= kButtonFirstSegment;
        if (i == count - 1)
            button->behaviour |= kButtonLastSegment;
        if (i != 0 && i != count - 1)
            button->behaviour |= kButtonMiddleSegment;
        const float half = HalfFontPadding();
        if (!keepPadding && half >= 0)
            button->paddingXOverride = half;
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
    const bool unset = PreferredWidth() < 0;
    SetupButtons();
    const UIChildBounds bounds = ComputeChildBounds(unset);
    float width = Frame().Width();
    if (unset && width <= minimumRowWidth)
        width = minimumRowWidth;
    const int32 count = CountChildren();
    float row = 0, total = 0, widest = 0, h = 0;
    for (int32 i = 0; i < count; i++) {
        const UIElement* button = ChildAt(i);
        row += float(horizontalSpacing) + button->PreferredWidth();
        h = button->PreferredHeight();
        if ((mode & kGroupWrapMask) != 0 && i < count - 1 &&
            row > width - ChildAt(i + 1)->PreferredWidth()) {
            total += float(verticalSpacing) + h;
            widest = std::max(widest, row);
            row = 0;
        }
    }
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
    SetPreferredSize(std::max(row, widest), height);
    SetLiveLimits(minWidth, MaxWidth(), height, height);
    ClampSizes();
}

bool UIButtonGroup::LayoutChildren(float width, float height)
{
    const float left = Frame().left;
    const float top = Frame().top;
    float x = left, y = top, h = 0;
    const int32 count = CountChildren();
    for (int32 i = 0; i < count; i++) {
        UIElement* button = ChildAt(i);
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
    SetFlags(Flags() | 0x300004);
    behaviour = kButtonSelectOnly;
    kind = kButtonKindRadio;
    fWeight = kWeightFixed;
    fAlignment = 0;
}
