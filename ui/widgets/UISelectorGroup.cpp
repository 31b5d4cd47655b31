// The selector group. The delicate part is the balance of hide counters: a child is hidden
// by the group only when it is not already hidden relative to the group, and shown only when
// it is, so selecting the same child twice, or a child someone else also hid, never leaves a
// counter one off.
#include "ui/widgets/UISelectorGroup.h"

#include <algorithm>
#include <iterator>

#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"

namespace {

constexpr uint32 kDrawsItself = 0x40;
constexpr uint32 kWindowBackground = 0xF00000;
constexpr uint32 kWindowBackgroundFallback = 0xFF303030;

} // namespace

UISelectorGroup::UISelectorGroup() : UIElement(kLayoutSelector, nullptr)
{
    SetFlags(Flags() | kDrawsItself);
}

UISelectorGroup::~UISelectorGroup() = default;

int32 UISelectorGroup::SelectedIndex() const
{
    for (int32 i = 0; fSelected != nullptr && i < CountChildren(); i++) {
        if (ChildAt(i) == fSelected)
            return i;
    }
    return -1;
}

void UISelectorGroup::Select(int32 index)
{
    if (index < 0 || index >= CountChildren() || ChildAt(index) == nullptr)
        return;
    fSelected = ChildAt(index);
    for (int32 i = 0; i < CountChildren(); i++) {
        UIElement* child = ChildAt(i);
        if (child == fSelected) {
            if (IsHiddenInGroup(child))
                child->Show();
        } else if (!IsHiddenInGroup(child)) {
            child->Hide();
        }
    }
    Relayout(0, PPoint{0, 0});
}

bool UISelectorGroup::LayoutChildren(float width, float height)
{
    if (fSelected == nullptr)
        return false;
    if (fSelected->LayoutChildren(width, height))
        return true;
    PPoint corner{Frame().left, Frame().top};
    fSelected->MoveTo(corner, false);
    if (fSelected->LayoutMode() != kLayoutLeaf) {
        bool again = fSelected->LayoutChildren(width, height);
        for (int32 round = 0; again && round < kMaxExtraPlacings; round++) {
            fSelected->MeasureChildren();
            const float lowWidth = std::min(fSelected->MinWidth(), fSelected->MaxWidth());
            const float highWidth = std::max(fSelected->MinWidth(), fSelected->MaxWidth());
            const float lowHeight = std::min(fSelected->MinHeight(), fSelected->MaxHeight());
            const float highHeight = std::max(fSelected->MinHeight(), fSelected->MaxHeight());
            again = fSelected->LayoutChildren(std::clamp(width, lowWidth, highWidth),
                                              std::clamp(height, lowHeight, highHeight));
        }
    }
    corner = PPoint{Frame().left, Frame().top};
    fSelected->MoveTo(corner, false);
    fSelected->ResizeTo(Frame().Width(), Frame().Height(), false);
    return false;
}

void UISelectorGroup::MeasureChildren()
{
    if (CountChildren() == 0)
        fSelected = nullptr;
    if (fSelected == nullptr)
        return;
    fSelected->MeasureChildren();
    // Its placing feeds its next measure (a label group's column): once hidden it is
    // measured again until it settles.
    fSelected->SetMeasureSettled(false);
    float minWidth = fSelected->MinWidth(), minHeight = fSelected->MinHeight();
    if (fMeasuresEveryChild) {
        for (int32 i = 0; i < CountChildren(); i++) {
            UIElement* child = ChildAt(i);
            if (child == nullptr || child == fSelected)
                continue;
            MeasureHiddenChild(child);
            minWidth = std::max(minWidth, child->MinWidth());
            minHeight = std::max(minHeight, child->MinHeight());
        }
    }
    SetLiveLimits(minWidth, std::max(fSelected->MaxWidth(), minWidth), minHeight,
                  std::max(fSelected->MaxHeight(), minHeight));
    SetPreferredSize(std::max(fSelected->PreferredWidth(), minWidth),
                     std::max(fSelected->PreferredHeight(), minHeight));
}

// A hidden child's measure changes only when something in its subtree does, and then it may
// take a pass or two to settle (a label group measures differently the first time), so it
// is measured until a pass leaves its sizes as they were, and kept from then on. The marks
// its own measure raises (controls that set their limits or make their parts as they
// measure) do not count: a pass that changed nothing shows they changed nothing.
void UISelectorGroup::MeasureHiddenChild(UIElement* child)
{
    if (child->IsMeasureSettled())
        return;
    const float before[] = {child->MinWidth(),       child->MaxWidth(),
                            child->MinHeight(),      child->MaxHeight(),
                            child->PreferredWidth(), child->PreferredHeight()};
    child->MeasureChildren();
    const float after[] = {child->MinWidth(),       child->MaxWidth(),
                           child->MinHeight(),      child->MaxHeight(),
                           child->PreferredWidth(), child->PreferredHeight()};
    child->SetMeasureSettled(std::equal(std::begin(before), std::end(before), std::begin(after)));
}

void UISelectorGroup::Draw(PBitmap* target)
{
    if (CountChildren() > 0)
        return;
    target->FillRect(Frame(), kDrawStore,
                     UIColorManager::Resolve(kWindowBackground, kWindowBackgroundFallback));
}
