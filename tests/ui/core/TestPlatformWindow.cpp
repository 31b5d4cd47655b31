// The scripted platform window, editor and painting element of the window tests.
#include "TestPlatformWindow.h"

#include "ui/core/UIDrag.h"
#include "ui/core/UIKeyboard.h"

PString TestEditor::GetText()
{
    // The returned copy is made before the guard goes, so a change from another thread cannot cut
    // into it.
    std::lock_guard<std::mutex> guard(fMutex);
    return fText;
}

void TestEditor::GoNonBlocking(ResultCallback result)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fResult = std::move(result);
    fOpen = true;
}

void TestEditor::ForceClose()
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fOpen = false;
        if (closedCount != nullptr)
            (*closedCount)++;
    }
    // Called after the lock is released, because std::mutex is not recursive and a callback that
    // reads GetText would otherwise deadlock. The result callback is not run here.
    if (onForceClose)
        onForceClose();
}

void TestEditor::Type(const char* text, char key)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fText.SetTo(text);
    }
    // The new text is stored before the report and the lock is already free, so the listener can
    // call GetText and see it. The key is passed on but does not edit the text.
    if (fSetup.changed != nullptr)
        fSetup.changed(this, key, fSetup.user);
}

void TestEditor::PressEnter()
{
    if (fSetup.committed != nullptr)
        fSetup.committed(this, '\r', fSetup.user);
}

void TestEditor::PressEscape()
{
    ResultCallback result;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        // Copied out so that the call runs without the lock. The stored callback stays, so a
        // second Escape reports again; before GoNonBlocking it is empty and nothing happens.
        result = fResult;
    }
    if (result)
        result(false);
}

TestPlatformWindow::TestPlatformWindow(int32 width, int32 height, uint32 flags)
    : UIWindowBase(FrameOf(100, 100, float(width), float(height)), "test window", 0, 0, flags),
      fWidth(width), fHeight(height)
{
    AllocateSurface(width, height);
}

TestPlatformWindow::~TestPlatformWindow()
{
    if (destroyed != nullptr)
        (*destroyed)++;
}

PRect TestPlatformWindow::Bounds()
{
    return PRect{0, 0, float(fWidth), float(fHeight)};
}

PRect TestPlatformWindow::Frame()
{
    // The position is fixed: MoveTo records its point without changing what this returns.
    return FrameOf(100, 100, float(fWidth), float(fHeight));
}

void TestPlatformWindow::MoveTo(PPoint point)
{
    moves.push_back(point);
}

// Records the request but leaves fWidth and fHeight alone, so Bounds changes through SetBounds,
// not through this call.
bool TestPlatformWindow::ResizeTo(float width, float height, bool invalidate)
{
    {
        std::lock_guard<std::mutex> guard(fRecordMutex);
        fResizes.push_back(PPoint{width, height});
    }
    // Released after the entry is stored and the lock is gone, so a thread woken by it finds the
    // resize already recorded.
    resizeSignal.Release();
    return true;
}

void TestPlatformWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight,
                                       float maxHeight)
{
    limits.push_back({minWidth, maxWidth, minHeight, maxHeight});
    UIWindowBase::SetSizeLimits(minWidth, maxWidth, minHeight, maxHeight);
}

void TestPlatformWindow::AllocateSurface(int32 width, int32 height)
{
    // A surface large enough in both directions is kept: 200 by 100 also serves 150 by 80.
    // Otherwise a new one of exactly the requested size replaces it, so 100 by 200 would lose
    // width, and pointers from GetSurface become invalid.
    if (fSurface == nullptr || fSurface->width < width || fSurface->height < height)
        fSurface = std::make_unique<PBitmap>(FrameOf(0, 0, float(width), float(height)));
}

void TestPlatformWindow::RequestRedraw(PRect area)
{
    std::lock_guard<std::mutex> guard(fRecordMutex);
    fRedraws.push_back(area);
}

std::vector<PRect> TestPlatformWindow::Redraws()
{
    std::lock_guard<std::mutex> guard(fRecordMutex);
    // Returns a copy, so a test can walk through it while other threads add redraws.
    return fRedraws;
}

std::vector<PPoint> TestPlatformWindow::Resizes()
{
    std::lock_guard<std::mutex> guard(fRecordMutex);
    return fResizes;
}

int32 TestPlatformWindow::RedrawCount()
{
    std::lock_guard<std::mutex> guard(fRecordMutex);
    return int32(fRedraws.size());
}

void TestPlatformWindow::DeleteWindow()
{
    if (deleteWindowCalls != nullptr)
        (*deleteWindowCalls)++;
}

void TestPlatformWindow::EndPlatformEditing(bool accepted)
{
    platformEditingEnds.push_back(accepted);
}

// Runs the function at once on the calling thread, so its effects are there when this returns.
void TestPlatformWindow::RunOnApplicationThread(std::function<void()> function)
{
    if (function)
        function();
}

void TestPlatformWindow::GetLargestWindowSize(float* width, float* height)
{
    *width = largestWidth;
    *height = largestHeight;
}

void TestPlatformWindow::SetPlatformCursor(const UICursor* cursor)
{
    cursors.push_back(cursor);
}

UIInPlaceEditor* TestPlatformWindow::CreateInPlaceEditor(const UIInPlaceEditorSetup& setup)
{
    // A null result lets a test play a platform that has no in-place editor; lastEditor then keeps
    // its former value.
    if (!editorsAvailable)
        return nullptr;
    TestEditor* editor = new TestEditor(setup);
    editor->closedCount = &editorsClosed;
    lastEditor = editor;
    return editor;
}

PaintElement::~PaintElement()
{
    if (deleted != nullptr)
        (*deleted)++;
}

void PaintElement::Draw(PBitmap* target)
{
    draws++;
    lastClip = target->clip;
    target->FillRect(Frame(), kDrawStore, color);
}

void PaintElement::DrawAfterChildren(PBitmap* target)
{
    drawsAfter++;
}

void PaintElement::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    presses++;
}

PRect FrameOf(float left, float top, float width, float height)
{
    return PRect{left, top, left + width, top + height};
}

// ---- the event road ----

namespace {

// Runs the call with the window locked and the modifiers held. If the lock is refused, the event
// is dropped silently.
template <typename Call> void UnderEventState(UIWindowBase* window, int32 modifiers, Call call)
{
    if (!window->LockWindow())
        return;
    {
        // The inner block ends this scope before UnlockWindow, so the modifiers are put back while
        // the lock is still held.
        const EventModifiersScope held(modifiers);
        call();
    }
    window->UnlockWindow();
}

} // namespace

void SendPress(UIWindowBase* window, PPoint point, int32 buttons, int32 modifiers, int32 clicks)
{
    UnderEventState(window, modifiers, [&] {
        MouseButtonEvent event;
        event.x = int32(point.x);
        event.y = int32(point.y);
        event.clicks = clicks;
        // Anything above 1 is sent as 2, so a button value of 4 arrives as 2.
        event.buttons = buttons < 2 ? buttons : 2;
        event.modifiers = modifiers;
        window->HandleMouseButton(&event);
    });
}

void SendMove(UIWindowBase* window, PPoint point, int32 buttons, int32 modifiers)
{
    UnderEventState(window, modifiers, [&] {
        // The move handler takes no modifiers, so it can learn them just from the scope that
        // UnderEventState opens.
        window->HandleMouseMove(int32(point.x), int32(point.y), nullptr, buttons);
    });
}

void SendRelease(UIWindowBase* window, PPoint point, int32 modifiers)
{
    UnderEventState(window, modifiers, [&] {
        MouseButtonEvent event;
        event.x = int32(point.x);
        event.y = int32(point.y);
        // A click count of -1 is what makes this button event a release rather than a press.
        event.clicks = -1;
        event.modifiers = modifiers;
        window->HandleMouseButton(&event);
    });
}

void SendKey(UIWindowBase* window, int32 kitCode, int32 modifiers)
{
    UnderEventState(window, modifiers, [&] { window->HandleKeyDown(kitCode, modifiers); });
}

// The first two endings go through the locked event path, while the last two call the window
// directly, without that lock or any held modifiers. Only the release needs the last point.
const DragEnding kEveryDragEnding[4] = {
    {"released", [](UIWindowBase* window, PPoint last) { SendRelease(window, last); }},
    {"Escape", [](UIWindowBase* window, PPoint) { SendKey(window, kKitEscape); }},
    {"lost", [](UIWindowBase* window, PPoint) { window->EndPointerCapture(UIDragEnd::kLost); }},
    {"unmapped", [](UIWindowBase* window, PPoint) { window->NoteNativeWindowShown(false); }},
};
