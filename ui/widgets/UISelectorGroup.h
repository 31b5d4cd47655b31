// UISelectorGroup.h — a container that shows one of its children, the selected one, at its
// own position and size; the others stay in the tree, hidden. Window looper thread, window
// lock held, as every layout pass.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class UISelectorGroup : public UIElement {
public:
    static constexpr int32 kLayoutSelector = 0x6C;
    static constexpr int32 kMaxExtraPlacings = 10;

    UISelectorGroup();

    // Virtual operations in slot order.
    ~UISelectorGroup() override;
    void Draw(PBitmap* target) override; // an empty group paints the window background
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;

    // Shows the child at `index` and hides the others, each at most once, then relays the
    // group out. An index outside the children changes nothing.
    void Select(int32 index);
    UIElement* Selected() const { return fSelected; }
    int32 SelectedIndex() const; // the selected child's index, -1 for none
    // The group's minimum size becomes the largest every child needs, so selecting another
    // child never changes it. A hidden child is measured again only after something in its
    // subtree changed (UIElement::NoteMeasureChanged), until it settles.
    void SetMeasuresEveryChild(bool every) { fMeasuresEveryChild = every; }

private:
    void MeasureHiddenChild(UIElement* child);
    bool IsHiddenInGroup(const UIElement* child) const { return child->HideLevel() > HideLevel(); }

    UIElement* fSelected = nullptr; // one of the children or null
    bool fMeasuresEveryChild = false;
};
