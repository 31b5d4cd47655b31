// The recording window and element of the element tests.
#include "FakeWindow.h"

#include <algorithm>

FakeWindow::~FakeWindow() = default;

void FakeWindow::SetRoot(UIElement* element)
{
    root = element;
    UIElement::AttachToWindow(element, this);
}

void FakeWindow::AddLayer(UIElement* element)
{
    Layer layer;
    layer.element = element;
    layers.push_back(layer);
    UIElement::AttachToWindow(element, this);
}

bool FakeWindow::LockWindow()
{
    lockCalls++;
    if (refuseLock)
        return false;
    lockDepth++;
    return true;
}

void FakeWindow::UnlockWindow()
{
    lockDepth--;
}

void FakeWindow::Invalidate(const PRect& area, int32 mode)
{
    if (suspendDepth > 0)
        paintingSuspendedDuringInvalidate++;
    invalidated.push_back(area);
}

void FakeWindow::SuspendPainting()
{
    suspendCalls++;
    suspendDepth++;
}

void FakeWindow::ResumePainting()
{
    suspendDepth--;
}

void FakeWindow::RequestLayout(UIElement* element, int32 mode, PPoint size)
{
    layoutRequests.push_back({element, mode, size});
}

bool FakeWindow::MarkLayerForLayout(UIElement* layerElement, bool atPreferredSize,
                                    UIElement* requester)
{
    for (Layer& layer : layers) {
        if (layer.element == layerElement) {
            layer.needsLayout = true;
            layer.atPreferredSize = atPreferredSize;
            layer.requester = requester;
            return true;
        }
    }
    return false;
}

void FakeWindow::RemoveGlobalListener(UIElement* element)
{
    globalListeners.erase(std::remove(globalListeners.begin(), globalListeners.end(), element),
                          globalListeners.end());
}

void FakeWindow::GetDefaultInsets(float insets[4]) const
{
    for (int32 i = 0; i < 4; i++)
        insets[i] = defaultInsets[i];
}

RecordingElement::~RecordingElement()
{
    if (destroyed != nullptr)
        (*destroyed)++;
}

void RecordingElement::AttachedToWindow()
{
    attachedCalls++;
    UIElement::AttachedToWindow();
}

void RecordingElement::DetachedFromWindow()
{
    detachedCalls++;
    UIElement::DetachedFromWindow();
}

void RecordingElement::Notify(uint32 code)
{
    notices.push_back(code);
}

void RecordingElement::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    moves.push_back(transit);
    if (keepForwarding)
        UIElement::MouseMoved(point, transit, drag);
}

void RecordingElement::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    wheelDeltas.push_back(delta);
    if (keepForwarding)
        UIElement::MouseWheel(point, delta, modifiers);
}

void RecordingElement::Trackpad(PPoint point, float dx, float dy, int32 modifiers)
{
    trackpadCalls++;
    if (keepForwarding)
        UIElement::Trackpad(point, dx, dy, modifiers);
}
