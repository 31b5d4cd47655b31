// The in-process plug-in of EditorLayout.h. It is made as the module makes it (the editor
// registered first, the plug-in object by the factory's create function, initialised by a
// host object) and undone as the module's last exit undoes it, so nothing of it outlives
// the call. The tab group is asked under the window lock which tab each point of its bar
// hits.
#include "EditorLayout.h"

#include <cmath>
#include <string>

#include "editor/main/KestrovaEditor.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/HostApplication.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"
#include "plugin/KestrovaFactory.h"
#include "plugin/KestrovaPlugin.h"
#include "plugin/KestrovaPluginUnit.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UITabGroup.h"

using namespace vst3;

namespace {

// The middle of the points of the bar that hit tab `index`, which must hit it too.
bool MiddleOfTab(UITabGroup& tabs, int32 index, int32 width, HostClick* middle)
{
    double sumX = 0, sumY = 0;
    int64 count = 0;
    const PRect frame = tabs.Frame();
    const int32 top = int32(std::floor(frame.top));
    const int32 bottom = int32(std::ceil(frame.top + tabs.BarHeight()));
    for (int32 y = top; y < bottom; y++) {
        for (int32 x = 0; x < width; x++) {
            if (tabs.TabAtPoint(PPoint{float(x) + 0.5f, float(y) + 0.5f}) == index) {
                sumX += x;
                sumY += y;
                count++;
            }
        }
    }
    if (count == 0)
        return false;
    const HostClick found{int32(std::lround(sumX / double(count))),
                          int32(std::lround(sumY / double(count)))};
    if (tabs.TabAtPoint(PPoint{float(found.x) + 0.5f, float(found.y) + 0.5f}) != index)
        return false;
    *middle = found;
    return true;
}

} // namespace

bool FindMainTab(const char* label, int32 width, int32 height, HostClick* middle)
{
    RegisterKestrovaEditor();
    auto* host = new HostApplication("kestrova-host-test");
    auto component =
        InterfacePtr<IComponent>::Adopt(static_cast<IComponent*>(KestrovaPlugin::Create()));
    auto* plugin = static_cast<KestrovaPlugin*>(component.Get());
    bool found = false;
    if (component->initialize(host) == kResultOk) {
        auto controller = QueryInterface<IEditController>(component.Get());
        auto view = controller ? InterfacePtr<IPlugView>::Adopt(controller->createView(kEditor))
                               : InterfacePtr<IPlugView>();
        ViewRect size{0, 0, width, height};
        if (view && view->onSize(&size) == kResultOk &&
            view->attached(nullptr, kPlatformTypeOffscreen) == kResultOk) {
            ViewRect opened{};
            view->getSize(&opened);
            auto* editor = dynamic_cast<KestrovaEditor*>(plugin->Unit()->Editor());
            UITabGroup* tabs = editor != nullptr ? editor->MainTabs() : nullptr;
            UIWindowBase* window = editor != nullptr ? editor->GetWindow() : nullptr;
            if (tabs != nullptr && window != nullptr && opened.right - opened.left == width &&
                opened.bottom - opened.top == height && window->LockWindow()) {
                for (int32 i = 0; i < tabs->CountTabs() && !found; i++) {
                    if (std::string(tabs->TabAt(i)->label) == label)
                        found = MiddleOfTab(*tabs, i, width, middle);
                }
                window->UnlockWindow();
            }
            view->removed();
        }
        view.Reset();
        controller.Reset();
        component->terminate();
    }
    component.Reset();
    host->release();
    RegisterUnitEditorFactory(nullptr); // as the module's last exit
    KestrovaModuleLastExit();
    return found;
}
