// OffscreenBackend.h — the window backend without a screen: it keeps the last frame it was
// shown and hands out the events a test or the screenshot tool injects. Thread-safe: inject
// from any thread; the kit reads on its own. An injected event makes the backend's event
// descriptor (an eventfd) readable, so a loop that sleeps in a poll wakes for it as it does
// for a screen's events.
#pragma once

#include <atomic>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/window/WindowBackend.h"

class OffscreenBackend : public WindowBackend {
public:
    OffscreenBackend();
    ~OffscreenBackend() override;
    OffscreenBackend(const OffscreenBackend&) = delete;
    OffscreenBackend& operator=(const OffscreenBackend&) = delete;

    int32 Open(int32 x, int32 y, int32 width, int32 height, uintptr_t parent) override;
    void Close() override;
    bool IsOpen() const override;
    void Show() override;
    void Hide() override;
    void SetTitle(const char* title) override;
    void SetBounds(int32 x, int32 y, int32 width, int32 height) override;
    void SetMinimumSize(int32 width, int32 height) override {}
    void SetAlwaysOnTop(bool onTop) override {}
    void SetCursor(const WindowCursorImage& cursor) override;
    void RequestFocus() override {}
    void Present(const uint32* pixels, int32 width, int32 height, int32 stride) override;
    void PresentAreas(const uint32* pixels, int32 width, int32 height, int32 stride,
                      const WindowArea* areas, int32 count) override;
    bool NextEvent(WindowEvent& event) override;
    bool ReportsModifiers() const override { return fReportsModifiers.load(); }
    bool QueryPointer(float* x, float* y, float* screenX, float* screenY, int32* buttons) override;
    void ScreenOrigin(int32* x, int32* y) override;
    uintptr_t NativeHandle() const override;
    int32 EventDescriptor() const override { return fEventDescriptor; }
    bool HasQueuedEvents() override;
    void ScreenSize(int32* width, int32* height) override;
    // Recorded; ends when the script says.
    bool StartDrag(const char* path, const WindowCursorImage* cursor) override;
    // Recorded; a capture ends at ReleasePointer or when the script loses it.
    bool CapturePointer(bool grab) override;
    void ReleasePointer() override;

    // The script.
    void Inject(const WindowEvent& event);
    void SetPointer(float x, float y, int32 buttons);
    // The injected events carry the modifiers held, as a screen's do (off: the window reads
    // the keyboard state for what a press needs).
    void SetReportsModifiers(bool reports) { fReportsModifiers.store(reports); }
    // Another grab takes the pointer: a capture that stands is lost (kPointerCaptureLost).
    void LoseCapture();
    bool IsPointerCaptured() const;
    int32 CaptureCount() const;      // CapturePointer calls so far
    bool LastCaptureGrabbed() const; // the last one asked for an explicit grab
    // Files dragged in at (x, y) and dropped there: entered, moved, dropped.
    void InjectFileDrop(const std::vector<PString>& paths, float x, float y);
    // The paths of the drags started so far, oldest first.
    std::vector<PString> StartedDrags() const;
    bool LastDragHadCursor() const;
    // The last frame shown, 0xAARRGGBB without padding; empty before the first.
    std::vector<uint32> LastFrame(int32* width, int32* height) const;
    int32 PresentCount() const;
    bool IsShown() const;
    PString Title() const;
    PString CursorName() const; // the last standard cursor, "own" for an image
    uintptr_t Parent() const;

private:
    void CompressMotionLocked(WindowEvent& event); // fMutex held

    mutable std::mutex fMutex;
    std::deque<WindowEvent> fEvents;
    std::vector<uint32> fFrame;
    int32 fFrameWidth = 0;
    int32 fFrameHeight = 0;
    int32 fPresents = 0;
    bool fOpen = false;
    bool fShown = false;
    int32 fX = 0;
    int32 fY = 0;
    uintptr_t fParent = 0;
    uintptr_t fHandle = 0;
    PString fTitle;
    PString fCursor;
    float fPointerX = 0;
    float fPointerY = 0;
    int32 fButtons = 0;
    std::vector<PString> fDrags;
    bool fCaptured = false;
    bool fCaptureGrabbed = false;
    int32 fCaptures = 0;
    bool fDragCursor = false;
    int32 fEventDescriptor = -1; // readable while events are queued
    std::atomic<bool> fReportsModifiers{false};
};
