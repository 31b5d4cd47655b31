// UIScrollGroup.h — the scrolling container: one content element, a horizontal and a
// vertical scroll bar aimed at it and an optional border. It places the bars on the sides
// chosen at construction, gives the rest to the content, sizes itself from the content,
// routes the wheel to a bar and has the window clip the content to the visible area. The
// content scrolls itself through its own scroll state; the group only frames it.
//
// Layout kind 7 marks a scroll group for other code (an editor looks for the ancestor of
// that kind and asks it for GetViewRect). Window looper thread, window lock held.
#pragma once

#include "framework/Types.h"
#include "ui/core/UIElement.h"

class UIBorder;
class UIScrollbar;

enum ScrollbarPlacement : int32 {
    None = 0,
    Before = 1, // top, or left
    After = 2,  // bottom, or right
};

// Only the first matching bit counts, tested in the order 2, 4, 8, 0x20, 0x10.
enum UIScrollGroupFlag : uint32 {
    BorderLeftTopBottom = 0x02,
    BorderLeftTopRight = 0x04,
    BorderLeftTop = 0x08,
    BorderAll = 0x10,
    BorderBottom = 0x20,
};

class UIScrollGroup : public UIElement {
public:
    static constexpr int32 kLayoutScrollGroup = 7;
    static constexpr uint32 kBorderColor = 0xF00D28;

    // Takes ownership of the content.
    UIScrollGroup(uint32 flags, const char* name, int32 horizontalPlacement,
                  int32 verticalPlacement, UIElement* content);

    // Virtual operations in slot order.
    ~UIScrollGroup() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;

    UIScrollbar* GetScrollbar(bool vertical) const { return vertical ? verticalBar : horizontalBar; }
    PRect GetViewRect() const; // the frame less the border and the shown bars
    void LayoutParts(PRect area);
    PRect CornerRect() const;  // the square between two shown bars; invalid otherwise

    int32 horizontalPlacement;
    int32 verticalPlacement;
    uint32 groupFlags;
    UIScrollbar* horizontalBar = nullptr; // children, always made
    UIScrollbar* verticalBar = nullptr;
    UIBorder* border = nullptr;           // child or null
    UIElement* content = nullptr;         // child
    uint32 cornerColor = 0;               // 0: not painted

private:
    float BorderWidth() const;
};
