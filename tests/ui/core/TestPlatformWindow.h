// TestPlatformWindow.h — a window whose platform is a script: fixed bounds, an owned
// surface, counted redraw requests and recorded platform calls; plus a scripted in-place
// editor and an element that paints one colour. For the window tests, which drive the window
// at element level (by its event handlers) without any window kit.
//
// A window is deleted by its Quit: hold it in a TestWindowPtr, whose deleter quits it. Tests
// with a task thread install a PManualClock and switch it to free-running before the
// window quits, so the thread's last sleep ends.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "framework/PSemaphore.h"
#include "framework/PString.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"

struct UICursor;

class TestEditor : public UIInPlaceEditor {
public:
    explicit TestEditor(const UIInPlaceEditorSetup& setup) : fSetup(setup), fText(setup.text) {}

    PString GetText() override;
    void GoNonBlocking(ResultCallback result) override;
    void ForceClose() override;

    void Type(const char* text, char key); // replaces the text and reports the change
    void PressEnter();
    void PressEscape();
    const UIInPlaceEditorSetup& Setup() const { return fSetup; }
    bool IsOpen() const { return fOpen; }

    int32* closedCount = nullptr;       // counted up by ForceClose when set
    std::function<void()> onForceClose; // called by ForceClose, as a closing editor may call

private:
    UIInPlaceEditorSetup fSetup;
    std::mutex fMutex;
    PString fText;
    ResultCallback fResult;
    bool fOpen = false;
};

class TestPlatformWindow : public UIWindowBase {
public:
    TestPlatformWindow(int32 width, int32 height, uint32 flags = 0);
    ~TestPlatformWindow() override;

    PRect Bounds() override;
    PRect Frame() override;
    void MoveTo(PPoint point) override;
    bool ResizeTo(float width, float height, bool invalidate) override;
    void SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight) override;
    bool IsInputBlocked() override { return inputBlocked; }
    void Hide() override { hides++; }
    void AllocateSurface(int32 width, int32 height) override;
    PBitmap* GetSurface() override { return fSurface.get(); }
    void RequestRedraw(PRect area) override;
    bool CanDrawImmediately() override { return drawsImmediately; }
    // Counts the draw-now road's steps; a preparation that finds the drawing already done
    // (nothing dirty) is counted apart, as the wrong order.
    void PrepareImmediateDrawing() override { (IsDirty() ? prepares : preparesAfterDrawing)++; }
    void FlushImmediateDrawing(PRect area) override
    {
        flushes++;
        if (onFlush)
            onFlush(area);
    }
    void DeleteWindow() override;
    uintptr_t GetNativeHandle() override { return nativeHandle; }
    uintptr_t GetParentHandle() override { return parentHandle; }
    void EndPlatformEditing(bool accepted) override;
    void RunOnApplicationThread(std::function<void()> function) override;
    void GetLargestWindowSize(float* width, float* height) override;
    void SetPlatformCursor(const UICursor* cursor) override;
    UIInPlaceEditor* CreateInPlaceEditor(const UIInPlaceEditorSetup& setup) override;

    // The script.
    void SetPointerElements(UIElement* pressed, UIElement* hover) // what the event road sets
    {
        fMouseDownElement = pressed;
        fHoverElement = hover;
    }
    void SetBounds(int32 width, int32 height)
    {
        fWidth = width;
        fHeight = height;
    }
    bool inputBlocked = false;
    bool drawsImmediately = false;
    int32 prepares = 0;
    int32 preparesAfterDrawing = 0;
    int32 flushes = 0;
    std::function<void(PRect area)> onFlush; // called by each flush, with the surface drawn
    bool editorsAvailable = true;
    uintptr_t nativeHandle = 0;
    uintptr_t parentHandle = 0;
    float largestWidth = 64000;
    float largestHeight = 64000;

    // What the window did. Redraws come from any thread, so they are read with Redraws().
    std::vector<PRect> Redraws();
    int32 RedrawCount();
    std::vector<PPoint> moves;
    std::vector<PPoint> Resizes(); // logical units
    PSemaphore resizeSignal;       // released by every ResizeTo
    struct Limits {
        float minWidth, maxWidth, minHeight, maxHeight;
    };
    std::vector<Limits> limits;
    std::vector<const UICursor*> cursors;
    std::vector<bool> platformEditingEnds;
    int32 hides = 0;
    TestEditor* lastEditor = nullptr; // borrowed: the window owns it while it is open
    int32 editorsClosed = 0;
    int32* deleteWindowCalls = nullptr; // outlives the window
    int32* destroyed = nullptr;

private:
    int32 fWidth;
    int32 fHeight;
    std::unique_ptr<PBitmap> fSurface;
    std::mutex fRecordMutex;
    std::vector<PRect> fRedraws;
    std::vector<PPoint> fResizes;
};

struct QuitWindow {
    void operator()(UIWindowBase* window) const
    {
        if (window != nullptr)
            window->Quit();
    }
};
using TestWindowPtr = std::unique_ptr<TestPlatformWindow, QuitWindow>;

// An element that fills its frame with one colour in Draw and counts what reaches it.
class PaintElement : public UIElement {
public:
    PaintElement(const PRect& frame, uint32 flags, uint32 color = 0xFFFF0000)
        : UIElement(frame, nullptr, flags, 1, 64000, 1, 64000, 0), color(color)
    {
    }
    ~PaintElement() override;
    void Draw(PBitmap* target) override;
    void DrawAfterChildren(PBitmap* target) override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    bool AcceptsClicks(PPoint point) override { return acceptsClicks; }
    void Notify(uint32 code) override { notices.push_back(code); }

    uint32 color;
    bool acceptsClicks = true;
    int32 draws = 0;
    int32 drawsAfter = 0;
    PRect lastClip;
    int32 presses = 0;
    std::vector<uint32> notices;
    int32* deleted = nullptr;
};

// The pointer and key events of the window's event road, as the platform hands them over:
// under the window lock, with `modifiers` as the event's own state (what GetHeldModifiers
// answers while it is handled). A move's `buttons` are the held ones (bits 1, 2, 4).
void SendPress(UIWindowBase* window, PPoint point, int32 buttons = 1, int32 modifiers = 0,
               int32 clicks = 1);
void SendMove(UIWindowBase* window, PPoint point, int32 buttons = 1, int32 modifiers = 0);
void SendRelease(UIWindowBase* window, PPoint point, int32 modifiers = 0);
void SendKey(UIWindowBase* window, int32 kitCode, int32 modifiers = 0);
constexpr int32 kKitEscape = 27;

// Every way a drag that captured the pointer can end, for the tables of the drags' tests: the
// release at `last` (where the drag left the pointer), Escape, a grab another client took,
// and the native window unmapped.
struct DragEnding {
    const char* name;
    void (*end)(UIWindowBase* window, PPoint last);
};
extern const DragEnding kEveryDragEnding[4];

// A frame from left, top, width and height.
PRect FrameOf(float left, float top, float width, float height);

// AddChild answers the parent; the tests want the child.
template <typename T> T* Adopt(UIElement* parent, T* child)
{
    parent->AddChild(child);
    return child;
}
