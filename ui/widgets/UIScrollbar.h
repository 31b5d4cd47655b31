// UIScrollbar.h — a horizontal or vertical bar that shows and moves the view of one target
// element: a track with an outline, a bevelled arrow button at each end and a thumb as long
// as the visible fraction of the content. Arrows and the wheel move the view through scroll
// inertia, the thumb drags, a press on the track pages, and optionally the thumb's ends are
// zoom handles that ask the owner to zoom the target's content.
//
// The bar reads and writes the scroll state of its target's scroll owner (the target, or
// its parent under element flag 0x800), in the viewport model: the offset is the first
// content coordinate shown. Events and drawing on the window's looper thread with the window
// lock held; ApplyInertia on the window's task thread.
#pragma once

#include <memory>

#include "framework/Types.h"
#include "ui/core/UIElement.h"
#include "ui/widgets/ScrollInertia.h"

class UIDrag;
class UIWindowBase;

enum UIScrollbarFlag : uint32 {
    DoubleClickJumps = 1, // a double click on an arrow jumps to that end
    ZoomHandles = 2,      // the thumb's ends are zoom handles
};

enum ScrollZoomKind : int32 {
    ZoomEnd = 0,
    ZoomStart = 1,
    ZoomFit = 2,
};

using UIScrollbarZoomCallback = void (*)(float length, float startFraction, void* user, int32 kind);

class UIScrollbar : public UIElement {
public:
    static constexpr int32 kHorizontal = 0;
    static constexpr int32 kVertical = 1;
    static constexpr int32 kArrowRepeat = 50000; // us between arrow-hold impulses

    UIScrollbar(const PRect& frame, const char* name, int32 orientation, UIElement* target);

    // Virtual operations in slot order.
    ~UIScrollbar() override;
    void Draw(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int32 modifiers) override;
    void ComputePreferredSize() override;

    void SetOptions(uint32 flags) { options = flags; }
    // Both fractions 0 .. 1: where the view starts in the scrollable range, and how much of
    // the content it shows. Without content: 0 and 1.
    void GetScrollPosition(float* position, float* size);
    PRect GetThumbRect();
    // An arrow pressed: one impulse now, then one every kArrowRepeat while the button is held
    // (a window task); from a press.
    void HandleArrowHold(float direction, int32 modifiers);
    bool ApplyInertia(); // one frame of wheel inertia; false: at rest
    void SaveView();
    void RestoreView();
    // One page step toward the pointer; the pause before the next (us).
    int32 PageStep(PPoint point);
    void DragThumb(PPoint point);
    void DragZoomHandle(PPoint point);
    // The thickness a new bar takes from the theme's "Scrollbar width" number.
    static float ThicknessFromTheme(uint32 themeWidth);

    UIElement* target;
    int32 orientation;
    float thickness;
    float minThumbLength = 16;
    int32 pageRepeatPeriod = 100000;
    int32 pageRepeatDelay = 200000;
    bool busy = false; // a press's drag is on
    uint32 options = DoubleClickJumps;
    PRect startArrowRect{0, 0, 0, 0};
    PRect endArrowRect{0, 0, 0, 0};
    PRect thumbRect{0, 0, 0, 0};
    PRect trackRect{0, 0, 0, 0};
    bool startArrowPressed = false;
    bool endArrowPressed = false;
    UIScrollbarZoomCallback zoomCallback = nullptr;
    void* zoomUserData = nullptr;
    bool handleDragging = false;
    bool thumbHover = false;
    bool thumbDragging = false;
    PRect savedContentRect{0, 0, -1, -1};
    PPoint savedOffset{0, 0};
    ScrollInertia inertia;

private:
    // What a press works from: taken once at the press.
    struct Snapshot {
        PPoint offset;
        PRect content{0, 0, -1, -1};
        float visible = 0;
    };

    class PressDrag;
    UIWindowBase* WindowBase() const;
    void FollowPointer(std::unique_ptr<UIDrag> drag); // the press's drag, captured
    struct UIScrollState* OwnerState() const;
    float Along(PPoint point) const { return orientation == kVertical ? point.y : point.x; }
    float FrameStart() const { return orientation == kVertical ? Frame().top : Frame().left; }
    float FrameLength() const;
    float StartArrowLength() const;
    float EndArrowLength() const;
    float VisibleLength() const;
    float OffsetAlong() const;
    float ContentStart(const PRect& content) const;
    float ContentEnd(const PRect& content) const;
    void ScrollAlong(float value); // ScrollTo with the other coordinate kept, clamping
    void InvalidateBarAndTarget(int32 immediate);
    void JumpToStart();
    void JumpToEnd();
    void ToggleZoomToFit();

    Snapshot fSnapshot;
    PPoint fPressPoint{0, 0};
    int32 fPressButtons = 0;
    float fGrab = 0;
    bool fStartHandle = false;
    PRect fThumbAtPress{0, 0, 0, 0};
    bool fFirstPage = true;
};
