// UIButtonGroup.h — a row of buttons made into a segmented control: an exclusive set (one
// on at a time) or independent toggles, wrapping into rows when the group is narrow, or laid
// out in two columns of separate buttons; and UICheckBox, the button class of check boxes and
// radio marks.
//
// The group rewrites its buttons' behaviour, kind, colours and padding at every measuring
// pass, so an owner's own settings on a child button do not survive it. Window looper
// thread, window lock held.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIElement.h"
#include "ui/widgets/UIButton.h"

enum UIButtonGroupMode : uint32 {
    kGroupOneRow = 0,          // minimum width: the sum of the buttons' minimum widths
    kGroupWrapHalf = 1,        // rows wrap; minimum width half that sum
    kGroupWrapWidest = 2,      // rows wrap; minimum width the widest button's
    kGroupWrapKeepMinimum = 3, // rows wrap; minimum width unchanged
    kGroupWrapMask = 0x3,
    kGroupTabLook = 0x4,
    kGroupSmallFont = 0x8,
    // Two columns, filled top to bottom: the first holds the first half of the children
    // (the larger half), each button as wide as its column; the wrap modes do not apply.
    // Children that are not buttons (column headings) take their place like the buttons.
    kGroupTwoColumns = 0x10,
};

class UIButtonGroup : public UIElement {
public:
    static constexpr int32 kLayoutButtonGroup = 106;

    // The four middle arguments are accepted and ignored, as callers pass them.
    UIButtonGroup(uint32 mode, bool exclusive, int32 unused1 = 0, int32 unused2 = 0,
                  int32 unused3 = 0, int32 unused4 = 0, bool keepPadding = false);

    // Virtual operations in slot order, then the one a group adds.
    ~UIButtonGroup() override;
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;
    virtual void SetEnabled(bool enabled);

    void SetupButtons(); // prepares every child button; MeasureChildren runs it

    uint32 mode;
    bool exclusive;
    bool wideExclusive = false;
    int32 horizontalSpacing = 0;
    int32 verticalSpacing = 2;
    float minimumRowWidth = 400;
    float measuredHeight = 0;
    bool resetTextColor = false;
    bool keepPadding;
};

class UICheckBox : public UIButton {
public:
    // A radio-mark check box: exclusive in its parent, select only, kind 57.
    explicit UICheckBox(const char* label);
    // The other forms are built by their owners from the main button constructor.
    UICheckBox(const char* label, const PMessage* message, Callback callback = nullptr)
        : UIButton(label, message, callback)
    {
    }
};
