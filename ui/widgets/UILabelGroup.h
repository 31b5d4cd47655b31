// UILabelGroup.h — a text label in front of one control: a label column on the left, the
// control (the group's only child) on the right, sized as one element. Groups that ask for
// it (label width -2) share one column width with the other label groups of their column,
// so a column of controls lines up. Window looper thread, window lock held.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class PRichText;

enum UILabelNarrowMode : uint32 {
    kLabelUsesWhatIsLeft = 0x1, // the column takes what the control leaves
    kLabelHidesWhenCut = 0x2,
    kLabelGoesAbove = 0x4,
    kLabelTextHeight = 0x100, // the label is as high as its text, drawn at the top
};

class UILabelGroup : public UIElement {
public:
    static constexpr int32 kLayoutLabelGroup = 104;
    static constexpr float kAligned = -2; // requested width: align with the other groups
    static constexpr float kLabelGap = 8;

    // Takes ownership of the control (null: none).
    UILabelGroup(const char* label, float labelWidth, UIElement* control);

    // Virtual operations in slot order.
    ~UILabelGroup() override;
    void Draw(PBitmap* target) override;
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;

    // Gives the aligning label groups of a column the widest label column among them. The
    // element base runs it before it measures a column (registered by RegisterWidgetServices).
    static void AlignLabels(UIElement* container);

    UIElement* Control() const { return ChildAt(0); }
    PRichText* LabelText() const { return fLabel; }
    bool IsLabelShown() const { return fLabelShown; }
    bool IsLabelAbove() const { return fLabelAbove; }

    uint32 labelColor = 0xFF0000; // "Label color"
    float labelWidth;             // column width in use; AlignLabels raises it
    float labelColumn = -1;       // the column laid out last: the control's x offset
    uint32 narrowMode = 0;

private:
    void MeasureLabel();
    float Need() const { return fMeasuredWidth + kLabelGap; }
    void SetHeights(float minHeight, float maxHeight);

    PRichText* fLabel; // owned
    float fRequestedLabelWidth;
    bool fLabelShown = true;
    bool fLabelAbove = false;
    float fMeasuredWidth = 0;
    float fMeasuredHeight = 0;
};

// Registers what the element base takes from the widget set (the label alignment, the
// pop-up help timer every platform window installs as it opens, and the flying text control
// that edits text in place). Call once at start-up, before the first window opens.
void RegisterWidgetServices();
