// The plug-in's view editor: its window kit and its one window, which each open hands to
// the plug-in unit.
//
// The kit is made with the first open and keeps its backend kind (X11 or offscreen) until
// an open asks for the other. Which thread is the application thread matters: with a host
// run loop it is the host's UI thread (the plug-in object was built there and its
// application ran from there); with the kit's own event thread that thread takes over
// while the editor is open and hands the role back to the host's UI thread when it closes.
#include "plugin/KestrovaPluginView.h"

#include <algorithm>
#include <cmath>

#include "framework/PApplication.h"
#include "framework/PSemaphore.h"
#include "framework/PThread.h"
#include "framework/PTime.h"
#include "framework/Status.h"
#include "platform/window/OffscreenBackend.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/widgets/UIBackground.h"

KestrovaPluginView::KestrovaPluginView(PApplication* application, KestrovaPluginUnit* unit,
                                       int32 minWidth, int32 minHeight, int32 maxWidth,
                                       int32 maxHeight)
    : fApplication(application), fUnit(unit), fWidth(unit->Frame().width),
      fHeight(unit->Frame().height), fMinWidth(minWidth), fMinHeight(minHeight),
      fMaxWidth(maxWidth), fMaxHeight(maxHeight)
{
}

KestrovaPluginView::~KestrovaPluginView()
{
    CloseEditor();
    UseOwnEventThread(false);
    fWakeKit.store(nullptr);
    fKit.reset();
}

void KestrovaPluginView::EnsureKit(bool offscreen)
{
    if (fKit != nullptr && fKitOffscreen == offscreen)
        return;
    const bool ownThread = fKit != nullptr && fKit->HasEventThread();
    if (ownThread)
        UseOwnEventThread(false);
    fWakeKit.store(nullptr);
    fKit.reset();
    fKit = std::make_unique<UIApplicationKit>(fApplication,
                                              offscreen ? UIApplicationKit::Backend::kOffscreen
                                                        : UIApplicationKit::Backend::kX11);
    fKitOffscreen = offscreen;
    fWakeKit.store(&fKit->Kit());
    // What the user does may change what the audio side reads from the editor (the range,
    // the playback settings) or start a preview: the document's pulse follows.
    KestrovaPluginUnit* unit = fUnit;
    fKit->SetEventHandler([unit] { unit->WakePulse(); });
    if (fWantsOwnThread)
        UseOwnEventThread(true);
}

bool KestrovaPluginView::OpenEditor(uintptr_t parent, bool offscreen)
{
    if (fWindow != nullptr)
        return false;
    EnsureKit(offscreen);
    // A stored frame may be smaller than the editor can show: it opens at the nearest size it
    // can.
    int32 width = int32(fUnit->Frame().width);
    int32 height = int32(fUnit->Frame().height);
    ConstrainEditorSize(&width, &height);
    fWidth = float(width);
    fHeight = float(height);
    const PRect frame{0, 0, fWidth, fHeight};
    fWindow = new UIPlatformWindow(frame, "appwindow", "Kestrova", 0, kPlugInWindowBehaviour,
                                   nullptr, fApplication);
    fWindow->SetResizeHandler(
        [this](int32 width, int32 height) { AskHostToResize(width, height); });
    // Into the host's window first: the editor's start then finds it embedded and opens no
    // window of its own.
    if (!offscreen && fWindow->Embed(parent) != kOK) {
        fWindow->Quit();
        fWindow = nullptr;
        return false;
    }
    // The first open makes the editor with its main screen; a later one re-attaches it. A
    // unit that made no editor leaves the window to this view, which shows it empty.
    const bool attached = fUnit->AttachWindow(fWindow);
    KestrovaUnitEditor* editor = fUnit->Editor();
    fUnitHoldsWindow = attached || (editor != nullptr && editor->HasWindow());
    if (!fUnitHoldsWindow)
        OpenWithoutEditor(offscreen);
    // The view's limits, raised to what every screen it holds needs once laid out; they stay
    // one set for the life of the view (every page is measured, whichever shows).
    int32 minWidth = 0, minHeight = 0;
    MeasureContents();
    MinimumSize(&minWidth, &minHeight);
    fWindow->SetSizeLimits(float(minWidth), float(fMaxWidth), float(minHeight), float(fMaxHeight));
    Settle();
    MeasureContents(); // once the window has laid its pages out
    // The screen it holds may need more room than the frame it opened at: the host hears of
    // the size it can show.
    int32 needWidth = int32(fWidth), needHeight = int32(fHeight);
    ConstrainEditorSize(&needWidth, &needHeight);
    if (needWidth != int32(fWidth) || needHeight != int32(fHeight)) {
        if (!offscreen) {
            AskHostToResize(needWidth, needHeight);
        } else {
            SetEditorSize(needWidth, needHeight);
        }
    }
    fApplication->SetWindowHandle(fWindow->GetNativeHandle());
    fWindow->InvalidateAll();
    return true;
}

void KestrovaPluginView::OpenWithoutEditor(bool offscreen)
{
    fWindow->SetRootElement(new UIBackground(kBackgroundColor), true, false);
    fWindow->Run();
    if (offscreen)
        fWindow->OpenWindow();
}

void KestrovaPluginView::CloseEditor()
{
    if (fWindow == nullptr)
        return;
    fApplication->SetWindowHandle(0);
    if (fUnitHoldsWindow)
        fUnit->CloseEditor(); // the editor keeps its contents and quits the window
    else
        fWindow->Quit(); // deletes the window once its kit window is gone
    fWindow = nullptr;
    fUnitHoldsWindow = false;
}

void KestrovaPluginView::GetEditorSize(int32* width, int32* height)
{
    if (fWindow != nullptr) {
        const PRect bounds = fWindow->Bounds();
        *width = int32(bounds.Width());
        *height = int32(bounds.Height());
        return;
    }
    *width = int32(fUnit->Frame().width);
    *height = int32(fUnit->Frame().height);
    ConstrainEditorSize(width, height);
}

void KestrovaPluginView::MeasureContents()
{
    if (fWindow == nullptr)
        return;
    // What its contents need, once they are laid out; never less than an earlier open found.
    float minWidth = 0, maxWidth = 0, minHeight = 0, maxHeight = 0;
    fWindow->GetSizeLimits(&minWidth, &maxWidth, &minHeight, &maxHeight);
    fContentMinWidth = std::max(fContentMinWidth, int32(std::ceil(minWidth)));
    fContentMinHeight = std::max(fContentMinHeight, int32(std::ceil(minHeight)));
}

void KestrovaPluginView::MinimumSize(int32* width, int32* height)
{
    *width = std::clamp(fContentMinWidth, fMinWidth, fMaxWidth);
    *height = std::clamp(fContentMinHeight, fMinHeight, fMaxHeight);
}

void KestrovaPluginView::ConstrainEditorSize(int32* width, int32* height)
{
    MeasureContents(); // never below what an earlier measure found
    int32 minWidth = 0, minHeight = 0;
    MinimumSize(&minWidth, &minHeight);
    *width = std::clamp(*width, minWidth, fMaxWidth);
    *height = std::clamp(*height, minHeight, fMaxHeight);
}

bool KestrovaPluginView::SetEditorSize(int32 width, int32 height)
{
    int32 needWidth = width, needHeight = height;
    ConstrainEditorSize(&needWidth, &needHeight);
    bool askForMore = false;
    if (fWindow != nullptr && !fKitOffscreen) {
        // Embedded, the window takes the host's size as it is, even one below the limits the
        // view gave (a host that ignores them): never larger than the window that holds it.
        width = std::clamp(width, 1, fMaxWidth);
        height = std::clamp(height, 1, fMaxHeight);
        // Below the smallest size its screens lay out in, the editor would be cut off: the
        // host is asked for that size, once for each size it gives, so that a host that
        // answers with the same size again is not asked for ever.
        const bool less = width < needWidth || height < needHeight;
        askForMore = less && (width != fRefusedWidth || height != fRefusedHeight);
        fRefusedWidth = less ? width : 0;
        fRefusedHeight = less ? height : 0;
    } else {
        width = needWidth;
        height = needHeight;
    }
    fWidth = float(width);
    fHeight = float(height);
    if (fWindow != nullptr) {
        fWindow->FollowHostSize(float(width), float(height));
    } else {
        EditorFrame frame = fUnit->Frame(); // where the next open starts
        frame.width = fWidth;
        frame.height = fHeight;
        fUnit->SetFrame(frame);
    }
    if (askForMore)
        AskHostToResize(std::max(width, needWidth), std::max(height, needHeight));
    return true;
}

int32 KestrovaPluginView::EditorDescriptor()
{
    return fKit != nullptr ? fKit->Kit().ReadyDescriptor() : -1;
}

void KestrovaPluginView::ServeEditor()
{
    if (fKit != nullptr && !fKit->HasEventThread())
        fKit->Dispatch();
}

void KestrovaPluginView::WakeEditor()
{
    if (WindowKit* kit = fWakeKit.load())
        kit->Wake();
}

void KestrovaPluginView::UseOwnEventThread(bool use)
{
    fWantsOwnThread = use;
    if (fKit == nullptr)
        return;
    if (use && !fKit->HasEventThread()) {
        fKit->StartEventThread();
    } else if (!use && fKit->HasEventThread()) {
        fKit->StopEventThread();
        fApplication->AdoptApplicationThread(); // back to the host's UI thread
    }
}

void KestrovaPluginView::AskHostToResize(int32 width, int32 height)
{
    // Called outside the mutex: the host may answer at once with onSize, which resizes the
    // window and comes back here.
    ResizeRequest request;
    {
        std::lock_guard<std::mutex> guard(fResizeMutex);
        request = fResizeRequest;
    }
    if (request)
        request(width, height);
}

void KestrovaPluginView::SetResizeRequestHandler(ResizeRequest handler)
{
    std::lock_guard<std::mutex> guard(fResizeMutex);
    fResizeRequest = std::move(handler);
}

void KestrovaPluginView::Settle()
{
    if (fKit == nullptr)
        return;
    if (fApplication->ApplicationThread() == CurrentThreadID()) {
        fKit->Dispatch();
        fKit->Dispatch();
        return;
    }
    for (int32 pass = 0; pass < 2; pass++) {
        PSemaphore done;
        fApplication->QueueDeferredCall([] {}, 0, &done);
        done.Acquire();
    }
}

vst3::tresult KestrovaPluginView::SaveEditorImage(const char* path)
{
    if (fWindow == nullptr || path == nullptr)
        return vst3::kResultFalse;
    auto* backend = fWindow->KitWindow() != nullptr
                        ? dynamic_cast<OffscreenBackend*>(fWindow->KitWindow()->Backend())
                        : nullptr;
    if (backend == nullptr)
        return vst3::kResultFalse; // only an offscreen editor keeps its frames
    // The window draws on a thread of its own: the picture is the first frame presented after
    // this request, never an older one (a busy machine may still hold one from before the
    // window took its size). Waits two seconds at the most.
    const int32 presented = backend->PresentCount();
    fWindow->InvalidateAll();
    Settle();
    for (int32 wait = 0; wait < 400 && backend->PresentCount() == presented; wait++) {
        PSleep(5000);
        Settle();
    }
    int32 width = 0, height = 0;
    std::vector<uint32> pixels = backend->LastFrame(&width, &height);
    if (width <= 0 || height <= 0)
        return vst3::kResultFalse;
    PBitmap image(reinterpret_cast<uint8*>(pixels.data()), width, height, 4);
    return SaveBitmapPNG(image, path) == kOK ? vst3::kResultOk : vst3::kResultFalse;
}
