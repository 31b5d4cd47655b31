// The platform window: construction and teardown of the kit window on the application
// thread, the surface, and the platform operations over the kit.
//
// The waits are the delicate part. Construction and DeleteWindow hand their kit work to the
// application thread and wait for it; the application queues such a call with a done signal
// that it releases also when it drops the call (teardown began), so neither wait can hang.
// A dropped deletion is done on the caller's thread instead: the application thread no
// longer serves the kit by then.
#include "ui/core/UIPlatformWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <sys/mman.h>

#include "framework/MessageReporter.h"
#include "framework/PApplication.h"
#include "framework/PSemaphore.h"
#include "framework/PThread.h"
#include "framework/Status.h"
#include "platform/window/SharedFrameMemory.h"
#include "platform/window/WindowBackend.h" // WindowArea
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIElementServices.h"

namespace {

// The first root: an element that fills itself with one colour (opaque black here), until
// the owner sets the root it wants. It prefers the size it has, so the first layout keeps
// the window at the size it was made with.
class SolidRoot : public UIElement {
public:
    explicit SolidRoot(uint32 color)
        : UIElement(PRect{0, 0, 100, 100}, nullptr, 0x40, 1, 64000, 1, 64000, 0), fColor(color)
    {
    }
    void Draw(PBitmap* target) override { target->FillRect(Frame(), kDrawStore, fColor); }
    void ComputePreferredSize() override { SetPreferredSize(Frame().Width(), Frame().Height()); }

private:
    uint32 fColor;
};

} // namespace

struct UIPlatformWindow::CreationRecord {
    PRect frame;
    uint32 behaviour = 0;
    PString title;
};

UIPlatformWindow::UIPlatformWindow(const PRect& frame, const char* name, const char* title,
                                   int32 windowType, uint32 behaviour, void* parent,
                                   PApplication* application)
    : UIWindowBase(frame, name, 0, 0, behaviour)
{
    SetApplication(application);
    fKit = application != nullptr ? UIApplicationKit::ForApplication(application) : nullptr;
    Setup(frame, title, behaviour);
    UIRunWindowStart(this); // the pop-up help timer, once the widget set has registered it
}

UIPlatformWindow::~UIPlatformWindow()
{
    fSurface = PBitmap();
    fSurfaceBuffer.reset();
    fSharedSurface.reset();
}

bool UIPlatformWindow::OnApplicationThread() const
{
    PApplication* application = Application();
    return application == nullptr || application->ApplicationThread() == CurrentThreadID();
}

bool UIPlatformWindow::RunAndWait(std::function<void()> work)
{
    if (OnApplicationThread()) {
        work();
        return true;
    }
    auto ran = std::make_shared<std::atomic<bool>>(false);
    PSemaphore done;
    Application()->QueueDeferredCall(
        [ran, work = std::move(work)] {
            work();
            ran->store(true);
        },
        0, &done);
    done.Acquire();
    return ran->load();
}

void UIPlatformWindow::Setup(const PRect& frame, const char* title, uint32 behaviour)
{
    {
        std::lock_guard<std::mutex> guard(fTitleMutex);
        fTitle.SetTo(title != nullptr ? title : "");
    }
    fKitWidth = int32(frame.Width());
    fKitHeight = int32(frame.Height());
    if (fKit != nullptr) {
        CreationRecord record{frame, behaviour, PString(title != nullptr ? title : "")};
        RunAndWait([this, &record] { CreateKitWindow(record); });
    } else if ((behaviour & kWindowEmbedded) == 0) {
        fInputBlocked = false; // headless: nothing hides it
    }
    AllocateSurface(int32(frame.Width()), int32(frame.Height()));
    SuspendPainting();
    SetRootElement(new SolidRoot(0xFF000000), true, false);
    ResumePainting();
    InvalidateAll();
}

void UIPlatformWindow::CreateKitWindow(const CreationRecord& record)
{
    auto window = std::make_unique<UIApplicationWindow>(this, fKit->MakeBackend());
    window->ClearDrawCallbacks();
    window->AddDrawCallback([this, kitWindow = window.get()](KitCanvas& canvas) {
        ShareSurface(*kitWindow);
        DrawWindowCallback();
        UIDirtyAreas drawn;
        const bool taken = TryLockWindow();
        if (taken) {
            drawn = TakeDrawnAreas();
            UnlockWindow();
        }
        kitWindow->DrawSurface(canvas, drawn, taken);
    });
    window->SetTitle(record.title.String());
    const int32 left = int32(record.frame.left);
    const int32 top = int32(record.frame.top);
    const int32 width = int32(record.frame.Width());
    const int32 height = int32(record.frame.Height());
    fKit->Kit().AddWindow(window.get());
    {
        std::lock_guard<std::mutex> guard(fKitWindowMutex);
        fKitWindow = window.release();
        JoinLiveWindows();
    }
    int32 screenWidth = 0, screenHeight = 0;
    fKitWindow->Backend()->ScreenSize(&screenWidth, &screenHeight);
    fScreenWidth = screenWidth;
    fScreenHeight = screenHeight;
    if ((record.behaviour & kWindowEmbedded) != 0) {
        fKitWindow->SetFrameBounds(left, top, width, height);
        SetRequestedFrame(record.frame);
    } else if (fKitWindow->Show(left, top, width, height) == kOK) {
        fNativeHandle = fKitWindow->NativeHandle();
        fNativeShown = true;
        fInputBlocked = false;
    }
    NoteKitFrame(fKitWindow->Width(), fKitWindow->Height());
}

void UIPlatformWindow::NoteKitFrame(int32 width, int32 height)
{
    fKitWidth = width;
    fKitHeight = height;
}

void UIPlatformWindow::ShareSurface(UIApplicationWindow& window)
{
    if (!TryLockWindow())
        return;
    window.ShareFrameMemory(fSharedSurface.get(), fSurface.width, fSurface.height);
    UnlockWindow();
}

void UIPlatformWindow::PrepareSurfaceAreas(const UIDirtyAreas& areas)
{
    if (fSharedSurface == nullptr || fKitWindow == nullptr || areas.Count() == 0 ||
        !OnApplicationThread())
        return;
    // In the surface's pixels, as the frame presents them (DrawSurface).
    WindowArea pixels[UIDirtyAreas::kMaxAreas];
    int32 count = 0;
    for (int32 i = 0; i < areas.Count() && count < UIDirtyAreas::kMaxAreas; i++) {
        const PRect& area = areas.At(i);
        const int32 left = int32(std::floor(area.left - fSurface.x));
        const int32 top = int32(std::floor(area.top - fSurface.y));
        pixels[count++] = WindowArea{left, top, int32(std::ceil(area.right - fSurface.x)) - left,
                                     int32(std::ceil(area.bottom - fSurface.y)) - top};
    }
    fKitWindow->AwaitFrameReadsIn(pixels, count);
}

void UIPlatformWindow::AllocateSurface(int32 width, int32 height)
{
    const float s = GetScaleFactor();
    const int32 w = int32(std::ceil(float(width) * s));
    const int32 h = int32(std::ceil(float(height) * s));
    if (w <= fAllocatedWidth && h <= fAllocatedHeight &&
        (fSurfaceBuffer != nullptr || fSharedSurface != nullptr))
        return; // the buffer only grows
    if (w <= 0 || h <= 0)
        return;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    // A window the kit shows draws where the X server can read its frames; the pages come
    // cleared too, and the system takes them back whole.
    if (std::unique_ptr<SharedFrameMemory> shared =
            fKit != nullptr ? SharedFrameMemory::Make(bytes) : nullptr) {
        fSurface = PBitmap(reinterpret_cast<uint8*>(shared->Pixels()), w, h, 4);
        fSharedSurface = std::move(shared);
        fSurfaceBuffer.reset();
        fAllocatedWidth = w;
        fAllocatedHeight = h;
        return;
    }
    // Cleared: the kit may present the surface before anything has drawn into it. Pages of
    // its own from the system come cleared (no pixel written before the first draw does),
    // and go back to the system whole when the window goes: a block this large freed to the
    // allocator may stay resident in its heap for as long as the process lives, a few
    // megabytes for every instance whose editor was open once.
    void* pages = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    std::unique_ptr<uint32[], SurfaceRelease> buffer(
        pages != MAP_FAILED ? static_cast<uint32*>(pages) : nullptr, SurfaceRelease{bytes});
    if (buffer == nullptr) {
        // The old surface stays, and the size is not recorded, so a later request retries.
        char text[128];
        std::snprintf(text, sizeof(text),
                      "Window surface allocation failed for size %d*%d (%.2f MB)", w, h,
                      double(bytes) / 1048576.0);
        ShowMessageBox(kFatalErrorCaption, text, MessageBoxIcon::kWarning);
        return;
    }
    fSurface = PBitmap(reinterpret_cast<uint8*>(buffer.get()), w, h, 4);
    fSurfaceBuffer = std::move(buffer);
    fSharedSurface.reset();
    fAllocatedWidth = w;
    fAllocatedHeight = h;
}

void UIPlatformWindow::SurfaceRelease::operator()(uint32* pixels) const
{
    munmap(pixels, bytes);
}

PBitmap* UIPlatformWindow::GetSurface()
{
    return fSurfaceBuffer != nullptr || fSharedSurface != nullptr ? &fSurface : nullptr;
}

void UIPlatformWindow::DeleteWindow()
{
    if (fKit == nullptr)
        return;
    if (!RunAndWait([this] { DeleteKitWindowNow(); }))
        DeleteKitWindowNow(); // the application no longer serves the kit
}

void UIPlatformWindow::DeleteKitWindowNow()
{
    UIApplicationWindow* window = nullptr;
    {
        std::lock_guard<std::mutex> guard(fKitWindowMutex);
        window = fKitWindow;
        fKitWindow = nullptr;
    }
    fNativeHandle = 0;
    if (window == nullptr)
        return;
    LeaveLiveWindows();
    window->CloseNativeWindow();
    delete window; // leaves the kit
}

int32 UIPlatformWindow::Embed(uintptr_t parent)
{
    if (fKit == nullptr)
        return kFailed;
    if (parent == 0)
        EndPointerCapture(UIDragEnd::kWindowGone); // the native window goes
    int32 status = kFailed;
    RunAndWait([this, parent, &status] {
        if (fKitWindow == nullptr)
            return;
        if (parent == 0) {
            fKitWindow->CloseNativeWindow();
            fNativeHandle = 0;
            fParentHandle = 0;
            fInputBlocked = true;
            status = kOK;
            return;
        }
        status = fKitWindow->ShowEmbedded(parent);
        if (status == kOK) {
            fNativeHandle = fKitWindow->NativeHandle();
            fNativeShown = true; // a new window, whose backend saw no unmap yet
            fParentHandle = parent;
            fInputBlocked = false;
        }
    });
    return status;
}

// ---- geometry ----

PRect UIPlatformWindow::Bounds()
{
    const float s = GetScaleFactor();
    return PRect{0, 0, float(fKitWidth.load()) * s, float(fKitHeight.load()) * s};
}

PRect UIPlatformWindow::Frame()
{
    PRect frame = Bounds();
    int32 x = 0, y = 0;
    if (fKitWindow != nullptr && OnApplicationThread() && fKitWindow->HasNativeWindow())
        fKitWindow->Backend()->ScreenOrigin(&x, &y);
    frame.left += float(x);
    frame.right += float(x);
    frame.top += float(y);
    frame.bottom += float(y);
    return frame;
}

void UIPlatformWindow::MoveTo(PPoint point)
{
    RunOnApplicationThread([this, point] {
        if (fKitWindow != nullptr && fKitWindow->HasNativeWindow())
            fKitWindow->SetFrameBounds(int32(point.x), int32(point.y), fKitWindow->Width(),
                                       fKitWindow->Height());
    });
}

bool UIPlatformWindow::ResizeTo(float width, float height, bool invalidate)
{
    if (int32(width) == fKitWidth.load() && int32(height) == fKitHeight.load())
        return false;
    if (fParentHandle.load() != 0) {
        std::lock_guard<std::mutex> guard(fResizeHandlerMutex);
        if (fResizeHandler) {
            fResizeHandler(int32(width), int32(height));
            return true;
        }
    }
    RunOnApplicationThread([this, width, height] {
        if (fKitWindow != nullptr)
            fKitWindow->SetFrameBounds(fKitWindow->X(), fKitWindow->Y(), int32(width),
                                       int32(height));
    });
    return true;
}

void UIPlatformWindow::FollowHostSize(float width, float height)
{
    RunAndWait([this, width, height] {
        if (fKitWindow != nullptr)
            fKitWindow->SetFrameBounds(fKitWindow->X(), fKitWindow->Y(), int32(width),
                                       int32(height));
    });
}

void UIPlatformWindow::SetResizeHandler(std::function<void(int32 width, int32 height)> handler)
{
    std::lock_guard<std::mutex> guard(fResizeHandlerMutex);
    fResizeHandler = std::move(handler);
}

void UIPlatformWindow::SetSizeLimits(float minWidth, float maxWidth, float minHeight,
                                     float maxHeight)
{
    // The host's thread (at open) and the window's layout both set them: the kit window
    // gets the limits as they are when its turn comes, so the last one set is the last one
    // it hears.
    if (!ReplaceSizeLimits(minWidth, maxWidth, minHeight, maxHeight))
        return;
    RunOnApplicationThread([this] {
        float width = 0, height = 0;
        GetSizeLimits(&width, nullptr, &height, nullptr);
        if (fKitWindow != nullptr)
            fKitWindow->SetMinimumSize(int32(std::max(width, 0.0f)), int32(std::max(height, 0.0f)));
    });
}

void UIPlatformWindow::GetLargestWindowSize(float* width, float* height)
{
    *width = float(fScreenWidth.load());
    *height = float(fScreenHeight.load());
}

// ---- showing ----

PString UIPlatformWindow::Title()
{
    std::lock_guard<std::mutex> guard(fTitleMutex);
    return fTitle;
}

void UIPlatformWindow::SetTitle(const char* title)
{
    PString copy(title != nullptr ? title : "");
    {
        std::lock_guard<std::mutex> guard(fTitleMutex);
        fTitle = copy;
    }
    RunOnApplicationThread([this, copy] {
        if (fKitWindow != nullptr)
            fKitWindow->SetTitle(copy.String());
    });
}

void UIPlatformWindow::Activate()
{
    RunOnApplicationThread([this] {
        if (fKitWindow != nullptr)
            fKitWindow->Show();
    });
    fInputBlocked = false;
}

void UIPlatformWindow::SetAlwaysOnTop(bool onTop)
{
    RunOnApplicationThread([this, onTop] {
        if (fKitWindow != nullptr)
            fKitWindow->SetAlwaysOnTop(onTop);
    });
}

void UIPlatformWindow::OpenWindow()
{
    RunOnApplicationThread([this] {
        if (fKitWindow == nullptr)
            return;
        if (!fKitWindow->HasNativeWindow()) {
            if (fKitWindow->Show(fKitWindow->X(), fKitWindow->Y(), fKitWindow->Width(),
                                 fKitWindow->Height()) != kOK)
                return;
            fNativeHandle = fKitWindow->NativeHandle();
            fNativeShown = true;
            fKitWindow->RequestKeyboardFocus();
            fKitWindow->SetAcceptsKeyboardFocus(true);
        } else {
            fKitWindow->Show();
        }
    });
    fInputBlocked = false;
}

void UIPlatformWindow::Hide()
{
    EndPointerCapture(UIDragEnd::kWindowGone);
    EndEditing(false);
    RunOnApplicationThread([this] {
        if (fKitWindow != nullptr)
            fKitWindow->Hide();
    });
    fInputBlocked = true;
}

void UIPlatformWindow::SetActive(bool active)
{
    if (active == fActive)
        return;
    if (active) {
        RunOnApplicationThread([this] {
            if (fKitWindow != nullptr)
                fKitWindow->RequestKeyboardFocus();
        });
    }
    fActive = active;
    UIWindowBase::SetActive(active);
}

// ---- drawing ----

void UIPlatformWindow::RequestRedraw(PRect area)
{
    std::lock_guard<std::mutex> guard(fKitWindowMutex);
    if (fKitWindow != nullptr)
        fKitWindow->Redraw(); // any thread: a flag and a wake
}

// Only the application thread writes fKitWindow, so reading it there needs no lock.
bool UIPlatformWindow::CanDrawImmediately()
{
    return fKitWindow != nullptr && OnApplicationThread() && fKitWindow->HasNativeWindow() &&
           fKitWindow->IsShown() && !IsLayoutPending();
}

void UIPlatformWindow::PlatformCapturePointer(bool grab)
{
    if (OnApplicationThread()) {
        if (fKitWindow != nullptr)
            fKitWindow->CapturePointer(grab);
        return;
    }
    RunOnApplicationThread([this, grab] {
        if (fKitWindow != nullptr)
            fKitWindow->CapturePointer(grab);
    });
}

void UIPlatformWindow::PlatformReleasePointer()
{
    if (OnApplicationThread()) {
        if (fKitWindow != nullptr)
            fKitWindow->ReleasePointer();
        return;
    }
    RunOnApplicationThread([this] {
        if (fKitWindow != nullptr)
            fKitWindow->ReleasePointer();
    });
}

void UIPlatformWindow::PrepareImmediateDrawing()
{
    if (fKitWindow != nullptr)
        ShareSurface(*fKitWindow);
}

// The kit window's frame now: its draw callback finds nothing left to draw and shows the
// areas just drawn, as a pass would.
void UIPlatformWindow::FlushImmediateDrawing(PRect area)
{
    if (fKitWindow != nullptr)
        fKitWindow->DrawNow();
}

void UIPlatformWindow::SetPlatformCursor(const UICursor* cursor)
{
    if (cursor == nullptr || fKitWindow == nullptr)
        return;
    WindowCursorImage image;
    std::vector<uint32> pixels;
    if (cursor->x11Name != nullptr) {
        image.standardName = cursor->x11Name;
    } else if (cursor->bitmaps != nullptr) {
        // Back from the two bitmaps to ARGB: the mask is 0 where the pointer has a pixel.
        const UICursorBitmaps& bitmaps = *cursor->bitmaps;
        pixels.resize(bitmaps.mask.size());
        for (size_t i = 0; i < pixels.size() && i < bitmaps.color.size(); i++) {
            const uint32 bgr = bitmaps.color[i];
            const uint32 rgb = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF);
            pixels[i] = bitmaps.mask[i] == 0 ? (0xFF000000 | rgb) : 0;
        }
        image.pixels = pixels.data();
        image.width = bitmaps.width;
        image.height = bitmaps.height;
        image.hotX = cursor->hotX;
        image.hotY = cursor->hotY;
    } else {
        return;
    }
    fKitWindow->SetCursor(image);
}

void UIPlatformWindow::WakeApplicationThread(PApplication* application)
{
    if (fKit != nullptr)
        fKit->Kit().Wake();
    else
        UIWindowBase::WakeApplicationThread(application);
}

void UIPlatformWindow::SimulateClick(const PPoint* point)
{
    if (point == nullptr)
        return;
    MouseButtonEvent event;
    event.x = int32(point->x);
    event.y = int32(point->y);
    event.clicks = 1;
    event.buttons = 1;
    HandleMouseButton(&event);
}

// ---- message boxes ----

int8 UIPlatformWindow::AskOkCancel(const char* caption, const char* text)
{
    const MessageBoxAnswer answer = ShowMessageBox(caption, text, MessageBoxIcon::kQuestion,
                                                   MessageBoxButtons::kOKCancel, GetNativeHandle());
    return answer == MessageBoxAnswer::kOK ? 0 : -1;
}

bool UIPlatformWindow::AskYesNo(const char* caption, const char* text)
{
    const MessageBoxAnswer answer = ShowMessageBox(caption, text, MessageBoxIcon::kQuestion,
                                                   MessageBoxButtons::kYesNo, GetNativeHandle());
    return answer == MessageBoxAnswer::kYes;
}

int8 UIPlatformWindow::AskYesNoCancel(const char* caption, const char* text)
{
    const MessageBoxAnswer answer =
        ShowMessageBox(caption, text, MessageBoxIcon::kQuestion, MessageBoxButtons::kYesNoCancel,
                       GetNativeHandle());
    if (answer == MessageBoxAnswer::kYes)
        return 0;
    return answer == MessageBoxAnswer::kNo ? 1 : -1;
}

void UIPlatformWindow::Alert(const char* caption, const char* text, bool error)
{
    ShowMessageBox(caption, text, error ? MessageBoxIcon::kError : MessageBoxIcon::kWarning);
    // The box may have changed the pointer: put back the one last set.
    SetSavedCursorShape(UICursor::CurrentShape());
    if (const UICursor* cursor = UICursor::ForShape(UICursor::CurrentShape()))
        RunOnApplicationThread([this, cursor] { SetPlatformCursor(cursor); });
}

int64 UIPlatformWindow::RoundPopUpHelpDelay(int64 milliseconds)
{
    if (milliseconds < 2)
        return 1;
    int64 power = 1;
    while (power * 2 <= milliseconds)
        power *= 2;
    return milliseconds - power < 2 * power - milliseconds ? power : 2 * power;
}

// ---- resizing by the pointer ----

// The grip's drag. Each motion asks the host (the resize handler) for the size the pointer
// makes, kept inside the limits, and lays the root out at the pointer's size itself, without
// the limits, drawn in the pass that handled the motion; the end, however it comes, keeps the
// last step and puts the arrow back.
class UIPlatformWindow::ResizeDrag : public UIDrag {
public:
    explicit ResizeDrag(UIPlatformWindow* window) : fOwner(window)
    {
        fFrame = window->Frame();
        window->GetSizeLimits(&fMinWidth, &fMaxWidth, &fMinHeight, &fMaxHeight);
        fRoot = window->RootElement();
        if (fRoot != nullptr) {
            fRootWidth = fRoot->Frame().Width();
            fRootHeight = fRoot->Frame().Height();
        }
        fScale = window->GetScaleFactor();
        if (!(fScale > 0))
            fScale = 1;
    }
    void Moved(const UIPointerSample& at) override
    {
        // The travel in surface pixels; the window's frame and the host's sizes in its own.
        const PPoint travel = Travel();
        const float dx = travel.x / fScale;
        const float dy = travel.y / fScale;
        // The handler may wait for the host's thread, so it is called outside the mutex.
        std::function<void(int32, int32)> handler;
        {
            std::lock_guard<std::mutex> guard(fOwner->fResizeHandlerMutex);
            handler = fOwner->fResizeHandler;
        }
        if (handler) {
            const float width =
                std::clamp(fFrame.Width() + dx, fMinWidth, std::max(fMinWidth, fMaxWidth));
            const float height =
                std::clamp(fFrame.Height() + dy, fMinHeight, std::max(fMinHeight, fMaxHeight));
            handler(int32(width), int32(height));
        }
        if (fRoot == nullptr || !fOwner->ContainsElement(fRoot))
            return;
        const PPoint size{fRootWidth + std::ceil(dx * fScale),
                          fRootHeight + std::ceil(dy * fScale)};
        fRoot->ResizeTo(size.x, size.y, true);
        fOwner->RequestLayout(fRoot, 2, size);
        fOwner->RecalculateLayout2(true);
        fOwner->RequestRedraw(fOwner->Bounds());
    }
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        fOwner->SetResizing(false);
        UICursor::SetTo(CursorArrow, fOwner);
        fOwner->SetSavedCursorShape(CursorArrow);
    }

private:
    UIPlatformWindow* fOwner;
    PRect fFrame;
    float fMinWidth = 0, fMaxWidth = 0, fMinHeight = 0, fMaxHeight = 0;
    UIElement* fRoot = nullptr; // borrowed; checked in the window before each step
    float fRootWidth = 0, fRootHeight = 0;
    float fScale = 1;
};

void UIPlatformWindow::PlatformSmoothResize()
{
    // The cursor first: whoever sees the window resizing sees the resize cursor with it.
    UICursor::SetTo(CursorSizeAll, this);
    SetSavedCursorShape(CursorSizeAll);
    SetResizing(true);
    // The window holds the drag, not the grip, so its end always comes and puts the arrow
    // back; a refused capture ends it at once.
    CapturePointer(nullptr, std::make_unique<ResizeDrag>(this));
}
