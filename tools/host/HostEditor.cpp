// The editor a run opens.
#include "tools/host/HostEditor.h"

#include <chrono>
#include <thread>

#include "framework/Status.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/PluginEditor.h"

HostEditor::~HostEditor()
{
    Close();
}

int32 HostEditor::Open(vst3::IEditController* controller, std::string& error)
{
    using namespace vst3;
    Close();
    if (controller == nullptr) {
        error = "the plug-in has no edit controller";
        return kFailed;
    }
    fView = InterfacePtr<IPlugView>::Adopt(controller->createView(kEditor));
    if (!fView) {
        error = "the plug-in has no editor view";
        return kFailed;
    }
    if (fView->isPlatformTypeSupported(kPlatformTypeOffscreen) != kResultOk ||
        fView->attached(nullptr, kPlatformTypeOffscreen) != kResultOk) {
        fView.Reset();
        error = "the editor view refused to open offscreen";
        return kFailed;
    }
    fAttached = true;
    return kOK;
}

void HostEditor::Close()
{
    if (fAttached)
        fView->removed();
    fAttached = false;
    fView.Reset();
}

void HostEditor::Settle() const
{
    if (fAttached)
        std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMilliseconds));
}
