// UIApplicationWindow.h — the kit window of a UIPlatformWindow: it turns the kit's events
// into the window's terms (whole surface pixels, the system's modifier bits, messages) and
// draws the window's surface into the kit's canvas. Made and deleted by its platform window
// on the application thread; every call below comes on that thread.
#pragma once

#include <atomic>
#include <vector>

#include "framework/PMessage.h"
#include "framework/Types.h"
#include "platform/window/WindowKit.h"
#include "ui/core/UIKeyboard.h"

class UIDirtyAreas;
class UIPlatformWindow;

// Kit modifier bits (0x1 shift, 0x2 or 0x4 control, 0x8 alt, 0x10 super) as the system's.
int32 MapKitModifiers(int32 kitModifiers);

class UIApplicationWindow : public KitWindow {
public:
    UIApplicationWindow(UIPlatformWindow* window, std::unique_ptr<WindowBackend> backend);

    // The last step of the window's draw callback: the surface into the canvas, only the
    // areas `drawn` when the canvas keeps the rest (the whole surface when none is named).
    // `taken`: `drawn` is all that was drawn since the last frame took its areas (false when
    // the window could not be locked to take them); then a frame shown from the surface with
    // none drawn presents nothing new.
    void DrawSurface(KitCanvas& canvas, const UIDirtyAreas& drawn, bool taken);
    bool HasFocus() const { return fHasFocus; }
    // The trackpad mode is process-wide: on from the first wheel event with a horizontal part.
    static bool IsTrackpadMode();
    static void ResetTrackpadModeForTesting();

protected:
    // Every kit event reaches the window under the window lock and inside the window's
    // random scope: the pulse and the looper touch the same tree and document, under the
    // same lock. Refused (the window is being torn down), the event is dropped.
    void RunEventCall(const std::function<void()>& deliver) override;
    void Resized() override;
    void FocusChanged(bool focused) override;
    void ShownChanged(bool shown) override;
    void PointerEntered(const KitPointerEvent& event) override;
    void PointerExited(const KitPointerEvent& event) override; // the hover goes
    void PointerPressed(const KitPointerEvent& event) override;
    void PointerReleased(const KitPointerEvent& event) override;
    void PointerMoved(const KitPointerEvent& event) override;
    void PointerDragged(const KitPointerEvent& event) override;
    void PointerCaptureLost() override; // the drag that had the pointer ends as lost
    bool Wheel(const KitPointerEvent& event) override;
    bool KeyPressed(int32 key, int32 modifiers) override;
    bool KeyReleased(int32 key, int32 modifiers) override;
    // Files dragged in become the window's drop message: '_DRP' with one "file" per path,
    // or, for the drag token of a live window of this process, a copy of its drag message.
    bool AcceptsFiles() const override { return true; }
    bool AcceptsSeveralFiles() const override { return true; }
    void FilesEntered(const std::vector<PString>& paths, float x, float y) override;
    void FilesMoved(float x, float y) override;
    void FilesExited() override;
    void FilesDropped(const std::vector<PString>& paths, float x, float y) override;

private:
    // What GetHeldModifiers answers while an event with `kitModifiers` is handled: those,
    // where the backend reports them with its events; else the keyboard's.
    EventModifiersScope HeldDuring(int32 kitModifiers) const;
    PMessage* PassingDrop() const; // the drop message, null while none passes
    int32 Scaled(float value) const { return int32(value * PixelScale()); }

    UIPlatformWindow* fWindow; // borrowed; owns this
    bool fHasFocus = false;
    float fWheelRemainderX = 0;
    float fWheelRemainderY = 0;
};
