// The editor a run opens, offscreen or in the host's window.
//
// In a window the order is a workstation's: the view's size first (fitted to the screen;
// the window is made to it), then setFrame, then attached, then the size again (the window
// follows it); at the end removed, then setFrame(null) before the view and the frame go.
// The view finds the run loop through the frame, so the plug-in serves its window on our
// thread, and every wait of ours serves the loop.
#include "tools/host/HostEditor.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "framework/Status.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/PluginEditor.h"
#include "tools/host/HostViewFrame.h"
#include "tools/host/HostWindow.h"
#include "ui/core/PBitmap.h"

using namespace vst3;

namespace {

int32 CreateEditorView(IEditController* controller, InterfacePtr<IPlugView>& view,
                       std::string& error)
{
    if (controller == nullptr) {
        error = "the plug-in has no edit controller";
        return kFailed;
    }
    view = InterfacePtr<IPlugView>::Adopt(controller->createView(kEditor));
    if (!view) {
        error = "the plug-in has no editor view";
        return kFailed;
    }
    return kOK;
}

} // namespace

HostEditor::~HostEditor()
{
    Close();
}

int32 HostEditor::Open(IEditController* controller, std::string& error)
{
    Close();
    if (CreateEditorView(controller, fView, error) != kOK)
        return kFailed;
    if (fView->isPlatformTypeSupported(kPlatformTypeOffscreen) != kResultOk ||
        fView->attached(nullptr, kPlatformTypeOffscreen) != kResultOk) {
        fView.Reset();
        error = "the editor view refused to open offscreen";
        return kFailed;
    }
    fAttached = true;
    return kOK;
}

int32 HostEditor::OpenInWindow(IEditController* controller, HostWindow& window, std::string& error)
{
    Close();
    if (CreateEditorView(controller, fView, error) != kOK)
        return kFailed;
    if (fView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultOk) {
        fView.Reset();
        error = "the editor view cannot open in an X11 window";
        return kFailed;
    }
    ViewRect size{0, 0, 0, 0};
    if (fView->getSize(&size) != kResultOk || size.right - size.left <= 0 ||
        size.bottom - size.top <= 0) {
        fView.Reset();
        error = "the editor view gave no size";
        return kFailed;
    }
    // A window manager keeps a window on the screen: a view larger than the screen is asked
    // to fit (it may refuse, or keep a larger minimum).
    int32 screenWidth = 0, screenHeight = 0;
    window.ScreenSize(&screenWidth, &screenHeight);
    if ((size.right - size.left > screenWidth || size.bottom - size.top > screenHeight) &&
        fView->canResize() == kResultOk) {
        ViewRect fitted{0, 0, std::min(size.right - size.left, screenWidth),
                        std::min(size.bottom - size.top, screenHeight)};
        if (fView->checkSizeConstraint(&fitted) == kResultOk && fitted.right > fitted.left &&
            fitted.bottom > fitted.top && fView->onSize(&fitted) == kResultOk)
            size = fitted;
    }
    fWindow = &window;
    fFrame = new HostViewFrame(
        [this](int32 width, int32 height) { return fWindow->Resize(width, height); });
    if (window.Create(
            size.right - size.left, size.bottom - size.top, "kestrova-host",
            [this](int32 milliseconds) { Serve(milliseconds); }, error) != kOK) {
        Close();
        return kFailed;
    }
    fView->setFrame(fFrame);
    if (fView->attached(reinterpret_cast<void*>(window.Handle()), kPlatformTypeX11EmbedWindowID) !=
        kResultOk) {
        Close();
        error = "the editor view refused to open in the host's window";
        return kFailed;
    }
    fAttached = true;
    // The editor may have taken another size while it opened: the window follows, as a
    // workstation sizes its plug-in window to the view once attached.
    int32 width = 0, height = 0;
    Size(&width, &height);
    if (width > 0 && height > 0 &&
        (width != size.right - size.left || height != size.bottom - size.top))
        window.Resize(width, height);
    if (window.EmbedClient([this](int32 milliseconds) { Serve(milliseconds); }, error) != kOK) {
        Close();
        return kFailed;
    }
    return kOK;
}

void HostEditor::Close()
{
    if (fAttached)
        fView->removed();
    fAttached = false;
    if (fView && fFrame != nullptr)
        fView->setFrame(nullptr);
    fView.Reset();
    if (fFrame != nullptr)
        fFrame->release();
    fFrame = nullptr;
    if (fWindow != nullptr)
        fWindow->Destroy();
    fWindow = nullptr;
}

void HostEditor::Serve(int32 milliseconds)
{
    if (fFrame != nullptr)
        fFrame->Serve(milliseconds);
    else if (milliseconds > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void HostEditor::Settle()
{
    if (fAttached)
        Serve(kSettleMilliseconds);
}

void HostEditor::ServeOnce()
{
    if (fFrame != nullptr)
        fFrame->Serve(0);
}

int32 HostEditor::WaitUntilDrawn(std::string& error)
{
    if (!fAttached || fWindow == nullptr) {
        error = "the editor is not open in a window";
        return kFailed;
    }
    return fWindow->Settle([this](int32 milliseconds) { Serve(milliseconds); }, error);
}

int32 HostEditor::Click(const HostClick& click, std::string& error)
{
    return Clicks({click}, nullptr, error);
}

int32 HostEditor::Clicks(const std::vector<HostClick>& clicks,
                         const std::function<void(const HostClick&)>& handled, std::string& error)
{
    if (!fAttached || fWindow == nullptr) {
        error = "the editor is not open in a window";
        return kFailed;
    }
    return fWindow->Clicks(
        clicks, [this](int32 milliseconds) { Serve(milliseconds); }, handled, error);
}

uintptr_t HostEditor::WindowHandle() const
{
    return fWindow != nullptr ? fWindow->Handle() : 0;
}

uintptr_t HostEditor::ClientHandle() const
{
    return fWindow != nullptr ? fWindow->ClientHandle() : 0;
}

int32 HostEditor::Hold(int32 seconds)
{
    if (!fAttached || fWindow == nullptr)
        return kFailed;
    return fWindow->HoldUntilClosed(seconds, [this](int32 milliseconds) { Serve(milliseconds); });
}

int32 HostEditor::SaveWindowImage(const std::string& path, std::string& error)
{
    std::vector<uint32> pixels;
    int32 width = 0, height = 0;
    if (fWindow == nullptr) {
        error = "the editor is not open in a window";
        return kFailed;
    }
    if (fWindow->Capture(pixels, &width, &height, error) != kOK) {
        error = "cannot read the editor's window back: " + error;
        return kFailed;
    }
    // 0xFFRRGGBB in memory is B, G, R, A: the byte order of a colour surface.
    PBitmap image(reinterpret_cast<uint8*>(pixels.data()), width, height, 4);
    if (SaveBitmapPNG(image, path.c_str()) != kOK) {
        error = "cannot save the editor image to " + path;
        return kFailed;
    }
    return kOK;
}

void HostEditor::Size(int32* width, int32* height) const
{
    *width = 0;
    *height = 0;
    ViewRect size{0, 0, 0, 0};
    if (fAttached && fView->getSize(&size) == kResultOk) {
        *width = size.right - size.left;
        *height = size.bottom - size.top;
    }
}
