// The kit window of a platform window: kit events into the event road and the key road, the
// surface into the kit's canvas.
//
// Every event call runs under the window lock, taken once in RunEventCall, the door
// through which the kit hands this window its events (a pointer loop's pump included):
// what a click, a wheel step, a key or a drop does to the tree and the document happens
// under the lock the window's pulse and looper hold when they touch them.
//
// A close request never closes the kit window itself: it posts '_QRQ' to the window's
// looper, whose MessageReceived quits or hides the window. Positions are truncated to whole
// surface pixels (10.7 is 10), a resize rounds to the nearest (799.5 is 800).
#include "ui/core/UIApplicationWindow.h"

#include <cmath>

#include "framework/PMessage.h"
#include "framework/Random.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIKeyboard.h"
#include "ui/core/UIPlatformWindow.h"

namespace {

constexpr uint32 kQuitRequestMessage = '_QRQ';
constexpr uint32 kFileDropMessage = '_DRP';
std::atomic<bool> sTrackpadMode{false};

} // namespace

int32 MapKitModifiers(int32 kitModifiers)
{
    int32 bits = 0;
    if ((kitModifiers & 0x1) != 0)
        bits |= kModifierShift;
    if ((kitModifiers & 0x6) != 0)
        bits |= kModifierControl;
    if ((kitModifiers & 0x8) != 0)
        bits |= kModifierAlt;
    if ((kitModifiers & 0x10) != 0)
        bits |= kModifierSystem;
    return bits;
}

UIApplicationWindow::UIApplicationWindow(UIPlatformWindow* window,
                                         std::unique_ptr<WindowBackend> backend)
    : KitWindow(std::move(backend)), fWindow(window)
{
    if ((window->Flags() & kWindowDecorationBits) == 0)
        SetDecoration(1);
    AddCloseRequestCallback([window] {
        window->EndPointerCapture(UIDragEnd::kWindowGone); // at once, not after the looper's turn
        window->PostMessage(kQuitRequestMessage);
        return false;
    });
    SetAcceptsKeyboardFocus(true);
}

bool UIApplicationWindow::IsTrackpadMode()
{
    return sTrackpadMode.load();
}

void UIApplicationWindow::ResetTrackpadModeForTesting()
{
    sTrackpadMode.store(false);
}

void UIApplicationWindow::DrawSurface(KitCanvas& canvas, const UIDirtyAreas& drawn, bool taken)
{
    canvas.SetColor(0xFFFFFFFF);
    canvas.SetBlendAmount(1);
    PBitmap* surface = fWindow->GetSurface();
    if (surface == nullptr || surface->pixels == nullptr || surface->width <= 0 ||
        surface->height <= 0)
        return;
    const auto* pixels = reinterpret_cast<const uint32*>(surface->pixels);
    // With nothing drawing over the surface the frame is shown from it as it stands;
    // otherwise the canvas takes the parts that changed (all of it when it is new).
    const bool shownFromSurface = CountTextEditors() == 0 && surface->width == canvas.Width() &&
                                  surface->height == canvas.Height();
    if (shownFromSurface) {
        canvas.ShowFrom(pixels);
        if (drawn.Count() == 0 && taken)
            canvas.ShowUnchanged(); // nothing was drawn since the last frame took its areas
    } else if (canvas.Whole() || drawn.Count() == 0) {
        canvas.DrawImage(pixels, surface->width, surface->height,
                         size_t(surface->width) * surface->height * 4, 0, 0);
        return;
    }
    for (int32 i = 0; i < drawn.Count(); i++) {
        const PRect& area = drawn.At(i);
        const int32 x = int32(area.left - surface->x);
        const int32 y = int32(area.top - surface->y);
        const int32 width = int32(area.right - area.left);
        const int32 height = int32(area.bottom - area.top);
        if (!shownFromSurface)
            canvas.DrawImageArea(pixels, surface->width, surface->height, x, y, width, height);
        canvas.AddChangedArea(x, y, width, height);
    }
}

void UIApplicationWindow::RunEventCall(const std::function<void()>& deliver)
{
    if (!fWindow->TryLockWindow())
        return;
    {
        RandomContextScope random(fWindow->RandomState());
        deliver();
    }
    fWindow->UnlockWindow();
}

void UIApplicationWindow::Resized()
{
    fWindow->NoteKitFrame(Width(), Height());
    fWindow->SetSurfaceSize(int32(std::floor(float(Width()) + 0.5f)),
                            int32(std::floor(float(Height()) + 0.5f)));
    Redraw();
}

void UIApplicationWindow::FocusChanged(bool focused)
{
    fHasFocus = focused;
    fWindow->fHasFocus.store(focused);
}

void UIApplicationWindow::ShownChanged(bool shown)
{
    fWindow->NoteNativeWindowShown(shown);
}

void UIApplicationWindow::PointerEntered(const KitPointerEvent& event)
{
    UICursor::SetTo(CursorArrow, fWindow);
    fWindow->SetSavedCursorShape(0);
}

void UIApplicationWindow::PointerExited(const KitPointerEvent& event)
{
    fWindow->HandlePointerLeft(Scaled(event.x), Scaled(event.y));
}

EventModifiersScope UIApplicationWindow::HeldDuring(int32 kitModifiers) const
{
    const bool reported = Backend() != nullptr && Backend()->ReportsModifiers();
    return EventModifiersScope(reported ? MapKitModifiers(kitModifiers)
                                        : EventModifiersScope::kLiveModifiers);
}

void UIApplicationWindow::PointerPressed(const KitPointerEvent& event)
{
    const EventModifiersScope held = HeldDuring(event.modifiers);
    fWindow->fDropMessage = PMessage();
    MouseButtonEvent record;
    record.x = Scaled(event.x);
    record.y = Scaled(event.y);
    record.clicks = event.clicks;
    record.buttons = event.button < 2 ? event.button : 2;
    record.modifiers = MapKitModifiers(event.modifiers);
    fWindow->HandleMouseButton(&record);
}

void UIApplicationWindow::PointerReleased(const KitPointerEvent& event)
{
    const EventModifiersScope held = HeldDuring(event.modifiers);
    MouseButtonEvent record;
    record.x = Scaled(event.x);
    record.y = Scaled(event.y);
    record.clicks = -1;
    fWindow->HandleMouseButton(&record);
}

void UIApplicationWindow::PointerMoved(const KitPointerEvent& event)
{
    const EventModifiersScope held = HeldDuring(event.modifiers);
    fWindow->HandleMouseMove(Scaled(event.x), Scaled(event.y), nullptr, event.button);
}

void UIApplicationWindow::PointerDragged(const KitPointerEvent& event)
{
    PointerMoved(event);
}

void UIApplicationWindow::PointerCaptureLost()
{
    fWindow->EndPointerCapture(UIDragEnd::kLost);
}

bool UIApplicationWindow::Wheel(const KitPointerEvent& event)
{
    const EventModifiersScope held = HeldDuring(event.modifiers);
    int32 modifiers = MapKitModifiers(event.modifiers);
    if (event.dx != 0)
        sTrackpadMode.store(true);
    const PPoint point{float(Scaled(event.x)), float(Scaled(event.y))};
    if ((GetHeldModifiers() & kModifierAlt) != 0)
        modifiers |= kModifierAlt;
    if (fWindow->IsPopUpHelpShown())
        fWindow->HidePopUpHelp();
    UIElement* element = fWindow->FindElement(point, false, false);
    if (sTrackpadMode.load()) {
        const float dx = event.dx + fWheelRemainderX;
        const float dy = event.dy + fWheelRemainderY;
        const float wholeX = std::trunc(dx);
        const float wholeY = std::trunc(dy);
        fWheelRemainderX = dx - wholeX;
        fWheelRemainderY = dy - wholeY;
        if (element != nullptr && element->IsEnabled())
            element->Trackpad(point, wholeX, wholeY, modifiers);
        return true;
    }
    if (element != nullptr && element->IsEnabled() &&
        !element->InvokeMouseWheelHandler(event.dy, modifiers))
        element->MouseWheel(point, event.dy, modifiers);
    return true;
}

bool UIApplicationWindow::KeyPressed(int32 key, int32 modifiers)
{
    const EventModifiersScope held = HeldDuring(modifiers);
    return fWindow->HandleKeyDown(key, MapKitModifiers(modifiers));
}

bool UIApplicationWindow::KeyReleased(int32 key, int32 modifiers)
{
    const EventModifiersScope held = HeldDuring(modifiers);
    return fWindow->HandleKeyUp(key, MapKitModifiers(modifiers));
}

// ---- files dragged in ----
//
// The drop point is the one the kit reports with the drag (the pointer where the system's
// drag is), in surface pixels like every other event position.

PMessage* UIApplicationWindow::PassingDrop() const
{
    return fWindow->fDropMessage.What() != 0 ? &fWindow->fDropMessage : nullptr;
}

void UIApplicationWindow::FilesEntered(const std::vector<PString>& paths, float x, float y)
{
    PMessage& drop = fWindow->fDropMessage;
    drop = PMessage();
    uint64 address = 0;
    if (!paths.empty() && UIPlatformWindow::ParseDragToken(paths.front().String(), &address)) {
        UIPlatformWindow::CopyLiveDragMessage(address, &drop); // else nothing passes
    } else if (!paths.empty()) {
        drop.SetWhat(kFileDropMessage);
        for (const PString& path : paths)
            drop.AddString("file", path.String());
    }
    fWindow->HandleMouseMove(Scaled(x), Scaled(y), PassingDrop());
}

void UIApplicationWindow::FilesMoved(float x, float y)
{
    fWindow->HandleMouseMove(Scaled(x), Scaled(y), PassingDrop());
}

void UIApplicationWindow::FilesExited()
{
    fWindow->fDropMessage = PMessage();
    fWindow->HandleMouseMove(-1, -1, nullptr); // the hover element hears its exit
}

void UIApplicationWindow::FilesDropped(const std::vector<PString>& paths, float x, float y)
{
    PMessage& drop = fWindow->fDropMessage;
    const PPoint point{float(Scaled(x)), float(Scaled(y))};
    // A token that named nothing leaves no message: the drop goes nowhere.
    if (drop.What() != 0) {
        drop.AddData("drop_point", 'BPNT', sizeof(point), &point);
        bool covered = false;
        UIElement* target = fWindow->FindDropTarget(point, drop.What(), &covered);
        if (target != nullptr)
            target->MessageReceived(point, &drop);
        else if (!covered)
            fWindow->PostMessage(&drop);
    }
    drop = PMessage();
    ClearDragSource();
}
