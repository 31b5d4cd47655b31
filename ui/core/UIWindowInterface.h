// UIWindowInterface.h — what an element asks of the window whose tree holds it.
//
// The element base never sees the window class itself: the window implements this page, and
// the element tests implement it with a fake. Everything here is called on the window's
// looper thread, by element operations that may already hold the window lock (it is
// recursive).
#pragma once

#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class UIElement;

class UIWindowInterface {
public:
    virtual ~UIWindowInterface() = default;

    // The window lock. It is in service from the window's construction until it quits; only
    // then do element operations take it, with LockWindow, which waits unless the lock's
    // gate refuses the calling thread (false: nothing is held, do not unlock).
    virtual bool IsLockInService() const = 0;
    virtual bool LockWindow() = 0;
    virtual void UnlockWindow() = 0;

    // Joins the area, clipped to the window, into the dirty rectangle and asks for a redraw.
    virtual void Invalidate(const PRect& area, int32 mode = 0) = 0;
    // Painting suspension (a counter with an owner thread): while suspended a paint never
    // sees a half-placed tree; resuming may repaint the whole window.
    virtual void SuspendPainting() = 0;
    virtual void ResumePainting() = 0;

    // Layout requests. RequestLayout keeps one pending root request (mode 0 keeps the root's
    // size, 1 takes its preferred size, 2 the given size; a mode-0 request never replaces a
    // pending 1 or 2). MarkLayerForLayout marks the layer whose element is `layerElement`
    // and returns false when no layer holds it. IsLayoutPending: a root request or a marked
    // layer is waiting.
    virtual UIElement* RootElement() const = 0;
    virtual void RequestLayout(UIElement* element, int32 mode, PPoint size) = 0;
    virtual bool MarkLayerForLayout(UIElement* layerElement, bool atPreferredSize,
                                    UIElement* requester) = 0;
    virtual bool IsLayoutPending() const = 0;
    // True from hiding the window until it is shown again.
    virtual bool IsWindowHidden() const = 0;

    // The window's borrowed references into its trees, which element removal must clear.
    virtual UIElement* PressedElement() const = 0;
    virtual UIElement* HoverElement() const = 0;
    virtual void ClearPressedElement() = 0;
    virtual void ClearHoverElement() = 0;
    // The element whose drag holds the pointer (null: none), and dropping that drag unheard.
    virtual UIElement* CaptureElement() const { return nullptr; }
    virtual void DropPointerCapture() {}
    // Takes the element off all three lists of global pointer listeners (moves, presses,
    // releases); an element on none of them is ignored.
    virtual void RemoveGlobalListener(UIElement* element) = 0;

    // Left, top, right, bottom; a child joining a tree of this window with all four of its
    // own insets at 0 takes these.
    virtual void GetDefaultInsets(float insets[4]) const = 0;
};
