// The plug-in's editor: its window kit and its one window.
//
// The kit is made with the first open and keeps its backend kind (X11 or offscreen) until
// an open asks for the other. Which thread is the application thread matters: with a host
// run loop it is the host's UI thread (the plug-in object was built there and its
// application ran from there); with the kit's own event thread that thread takes over
// while the editor is open and hands the role back to the host's UI thread when it closes.
#include "plugin/KestrovaEditor.h"

#include <algorithm>

#include "framework/PApplication.h"
#include "framework/PSemaphore.h"
#include "framework/PThread.h"
#include "framework/Status.h"
#include "platform/window/OffscreenBackend.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/widgets/UIBackground.h"

KestrovaEditor::KestrovaEditor(PApplication* application, const EditorFrame& frame, int32 minWidth,
                               int32 minHeight, int32 maxWidth, int32 maxHeight)
    : fApplication(application), fWidth(frame.width), fHeight(frame.height), fMinWidth(minWidth),
      fMinHeight(minHeight), fMaxWidth(maxWidth), fMaxHeight(maxHeight)
{
}

KestrovaEditor::~KestrovaEditor()
{
    CloseEditor();
    UseOwnEventThread(false);
    fKit.reset();
}

void KestrovaEditor::EnsureKit(bool offscreen)
{
    if (fKit != nullptr && fKitOffscreen == offscreen)
        return;
    const bool ownThread = fKit != nullptr && fKit->HasEventThread();
    if (ownThread)
        UseOwnEventThread(false);
    fKit.reset();
    fKit = std::make_unique<UIApplicationKit>(fApplication,
                                              offscreen ? UIApplicationKit::Backend::kOffscreen
                                                        : UIApplicationKit::Backend::kX11);
    fKitOffscreen = offscreen;
    if (fWantsOwnThread)
        UseOwnEventThread(true);
}

bool KestrovaEditor::OpenEditor(uintptr_t parent, bool offscreen)
{
    if (fWindow != nullptr)
        return false;
    EnsureKit(offscreen);
    const PRect frame{0, 0, fWidth, fHeight};
    fWindow = new UIPlatformWindow(frame, "appwindow", "Kestrova", 0, kPlugInWindowBehaviour,
                                   nullptr, fApplication);
    fWindow->SetRootElement(new UIBackground(kBackgroundColor), true, false);
    fWindow->SetResizeHandler([this](int32 width, int32 height) {
        std::lock_guard<std::mutex> guard(fResizeMutex);
        if (fResizeRequest)
            fResizeRequest(width, height);
    });
    fWindow->Run();
    fWindow->SetSizeLimits(float(fMinWidth), float(fMaxWidth), float(fMinHeight),
                           float(fMaxHeight));
    if (offscreen)
        fWindow->OpenWindow();
    else if (fWindow->Embed(parent) != kOK) {
        fWindow->Quit();
        fWindow = nullptr;
        return false;
    }
    Settle();
    fApplication->SetWindowHandle(fWindow->GetNativeHandle());
    fWindow->InvalidateAll();
    return true;
}

void KestrovaEditor::CloseEditor()
{
    if (fWindow == nullptr)
        return;
    fApplication->SetWindowHandle(0);
    fWindow->Quit(); // deletes the window once its kit window is gone
    fWindow = nullptr;
}

void KestrovaEditor::GetEditorSize(int32* width, int32* height)
{
    if (fWindow != nullptr) {
        const PRect bounds = fWindow->Bounds();
        *width = int32(bounds.Width());
        *height = int32(bounds.Height());
        return;
    }
    *width = int32(fWidth);
    *height = int32(fHeight);
}

void KestrovaEditor::ConstrainEditorSize(int32* width, int32* height)
{
    *width = std::clamp(*width, fMinWidth, fMaxWidth);
    *height = std::clamp(*height, fMinHeight, fMaxHeight);
}

bool KestrovaEditor::SetEditorSize(int32 width, int32 height)
{
    ConstrainEditorSize(&width, &height);
    fWidth = float(width);
    fHeight = float(height);
    if (fWindow != nullptr)
        fWindow->ResizeTo(float(width), float(height), true);
    return true;
}

std::vector<int32> KestrovaEditor::EditorDescriptors()
{
    return fKit != nullptr ? fKit->Kit().Descriptors() : std::vector<int32>{};
}

void KestrovaEditor::ServeEditor()
{
    if (fKit != nullptr && !fKit->HasEventThread())
        fKit->Dispatch();
}

void KestrovaEditor::UseOwnEventThread(bool use)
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

void KestrovaEditor::SetResizeRequestHandler(ResizeRequest handler)
{
    std::lock_guard<std::mutex> guard(fResizeMutex);
    fResizeRequest = std::move(handler);
}

void KestrovaEditor::Settle()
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

vst3::tresult KestrovaEditor::SaveEditorImage(const char* path)
{
    if (fWindow == nullptr || path == nullptr)
        return vst3::kResultFalse;
    fWindow->InvalidateAll();
    Settle();
    auto* backend = fWindow->KitWindow() != nullptr
                        ? dynamic_cast<OffscreenBackend*>(fWindow->KitWindow()->Backend())
                        : nullptr;
    if (backend == nullptr)
        return vst3::kResultFalse; // only an offscreen editor keeps its frames
    int32 width = 0, height = 0;
    std::vector<uint32> pixels = backend->LastFrame(&width, &height);
    if (width <= 0 || height <= 0)
        return vst3::kResultFalse;
    PBitmap image(reinterpret_cast<uint8*>(pixels.data()), width, height, 4);
    return SaveBitmapPNG(image, path) == kOK ? vst3::kResultOk : vst3::kResultFalse;
}
