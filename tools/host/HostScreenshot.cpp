// The offscreen editor snapshot. The host offers the view no run loop, so the plug-in serves
// its window on an event thread of its own while the view is attached.
#include "tools/host/HostScreenshot.h"

#include "framework/Status.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"

int32 SaveEditorScreenshot(vst3::IEditController* controller, const std::string& path,
                           std::string& error)
{
    using namespace vst3;
    if (controller == nullptr) {
        error = "the plug-in has no edit controller";
        return kFailed;
    }
    auto view = InterfacePtr<IPlugView>::Adopt(controller->createView(kEditor));
    if (!view) {
        error = "the plug-in has no editor view";
        return kFailed;
    }
    if (view->isPlatformTypeSupported(kPlatformTypeOffscreen) != kResultOk) {
        error = "the editor view cannot open offscreen";
        return kFailed;
    }
    if (view->attached(nullptr, kPlatformTypeOffscreen) != kResultOk) {
        error = "the editor view refused to open";
        return kFailed;
    }
    void* found = nullptr;
    tresult saved = kResultFalse;
    if (view->queryInterface(IViewSnapshot::kIID.bytes, &found) == kResultOk && found != nullptr) {
        auto snapshot = InterfacePtr<IViewSnapshot>::Adopt(static_cast<IViewSnapshot*>(found));
        saved = snapshot->saveSnapshot(path.c_str());
    }
    view->removed();
    if (saved != kResultOk) {
        error = "cannot save the editor image to " + path;
        return kFailed;
    }
    return kOK;
}
