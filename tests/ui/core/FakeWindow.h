// FakeWindow.h — a window that records what elements ask of it, and an element that records
// what reaches it; for the element tests.
#pragma once

#include "ui/core/UIElement.h"
#include "ui/core/UIWindowInterface.h"

#include <vector>

class FakeWindow : public UIWindowInterface {
public:
    struct LayoutRequest {
        UIElement* element;
        int32 mode;
        PPoint size;
    };
    struct Layer {
        UIElement* element = nullptr;
        bool needsLayout = false;
        bool atPreferredSize = false;
        UIElement* requester = nullptr;
    };

    ~FakeWindow() override;

    // Makes `element` the root (not owned) and runs the attach walk over it.
    void SetRoot(UIElement* element);
    // Adds a layer holding `element` (not owned) and attaches it.
    void AddLayer(UIElement* element);

    bool IsLockInService() const override { return lockInService; }
    bool LockWindow() override;
    void UnlockWindow() override;
    void Invalidate(const PRect& area, int32 mode = 0) override;
    void SuspendPainting() override;
    void ResumePainting() override;
    UIElement* RootElement() const override { return root; }
    void RequestLayout(UIElement* element, int32 mode, PPoint size) override;
    bool MarkLayerForLayout(UIElement* layerElement, bool atPreferredSize,
                            UIElement* requester) override;
    bool IsLayoutPending() const override { return layoutPending; }
    bool IsWindowHidden() const override { return hidden; }
    UIElement* PressedElement() const override { return pressed; }
    UIElement* HoverElement() const override { return hover; }
    void ClearPressedElement() override { pressed = nullptr; }
    void ClearHoverElement() override { hover = nullptr; }
    void RemoveGlobalListener(UIElement* element) override;
    void GetDefaultInsets(float insets[4]) const override;

    // What the elements did.
    std::vector<PRect> invalidated;
    std::vector<LayoutRequest> layoutRequests;
    std::vector<Layer> layers;
    int32 lockCalls = 0; // LockWindow calls, refused ones too
    int32 lockDepth = 0; // held now; 0 when every lock was released
    int32 suspendCalls = 0;
    int32 suspendDepth = 0;                      // suspended now
    int32 paintingSuspendedDuringInvalidate = 0; // invalidations while suspended

    // What the elements see.
    UIElement* root = nullptr;
    bool lockInService = true;
    bool refuseLock = false;
    bool hidden = false;
    bool layoutPending = false;
    UIElement* pressed = nullptr;
    UIElement* hover = nullptr;
    std::vector<UIElement*> globalListeners;
    float defaultInsets[4] = {};
};

// Records notices, attach and detach calls and the events the base forwards to it.
class RecordingElement : public UIElement {
public:
    explicit RecordingElement(const char* name = nullptr, int32 layoutMode = 0)
        : UIElement(layoutMode, name)
    {
    }
    RecordingElement(const PRect& frame, uint32 flags)
        : UIElement(frame, nullptr, flags, 1, 64000, 1, 64000, 0)
    {
    }
    ~RecordingElement() override;

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Notify(uint32 code) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int32 modifiers) override;

    std::vector<uint32> notices;
    int32 attachedCalls = 0;
    int32 detachedCalls = 0;
    std::vector<UITransitMode> moves;
    std::vector<float> wheelDeltas;
    int32 trackpadCalls = 0;
    bool keepForwarding = true; // MouseMoved, MouseWheel and Trackpad go on to the base
    int32* destroyed = nullptr; // counted up by the destructor when set
};
