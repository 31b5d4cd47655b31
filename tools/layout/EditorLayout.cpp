// The in-process plug-in of EditorLayout.h. It is made as the module makes it (the editor
// registered first, the plug-in object by the factory's create function, initialised by a
// host object) and undone as the module's last exit undoes it, so nothing of it outlives
// the call. The window is asked under its lock where each target lies; an option tab's
// panel is shown in-process, the page laid out again, before the next target is looked for.
#include "tools/layout/EditorLayout.h"

#include <cmath>
#include <string>

#include "editor/app/KestrovaEditor.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "editor/screen/KestrovaToolbar.h"
#include "editor/options/OptionTabs.h"
#include "framework/Status.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/HostApplication.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/MemoryStream.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/PluginEditor.h"
#include "plugin/KestrovaFactory.h"
#include "plugin/KestrovaPlugin.h"
#include "plugin/KestrovaPluginUnit.h"
#include "tools/host/HostEditor.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UISelectorGroup.h"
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

// The middle of a shown element lying inside the editor.
bool MiddleOfElement(const UIElement* element, int32 width, int32 height, HostClick* middle)
{
    if (element == nullptr || element->IsHidden())
        return false;
    const PRect frame = element->Frame();
    const HostClick found{int32(std::floor((frame.left + frame.right) / 2)),
                          int32(std::floor((frame.top + frame.bottom) / 2))};
    if (frame.Width() < 1 || frame.Height() < 1 || found.x < 0 || found.y < 0 || found.x >= width ||
        found.y >= height)
        return false;
    *middle = found;
    return true;
}

bool StartsWith(const std::string& text, const char* prefix, std::string* rest)
{
    const std::string start(prefix);
    if (text.compare(0, start.size(), start) != 0)
        return false;
    *rest = text.substr(start.size());
    return true;
}

// One target in the editor as it is laid out now; an option tab is shown afterwards.
bool Locate(KestrovaEditor& editor, const std::string& target, int32 width, int32 height,
            HostClick* click, std::string& error)
{
    UIWindowBase* window = editor.GetWindow();
    KestrovaMainScreen* screen = editor.MainScreen();
    std::string name;
    bool found = false;
    if (StartsWith(target, "tab:", &name)) {
        UITabGroup* tabs = editor.MainTabs();
        for (int32 i = 0; tabs != nullptr && i < tabs->CountTabs() && !found; i++) {
            if (std::string(tabs->TabAt(i)->label) == name)
                found = MiddleOfTab(*tabs, i, width, click);
        }
    } else if (StartsWith(target, "option:", &name)) {
        const std::string caption = "[m]" + name + "[/m]";
        for (int32 i = 0; screen != nullptr && i < kOptionTabCount && !found; i++) {
            if (caption != kOptionTabs[i].caption)
                continue;
            found = MiddleOfElement(screen->TabButton(i), width, height, click);
            if (found) {
                screen->OptionSelector()->Select(i); // as the click shows it
                window->RootElement()->LayoutNow(float(width), float(height));
            }
        }
    } else if (StartsWith(target, "element:", &name)) {
        found = MiddleOfElement(FindNamedElement(window->RootElement(), name.c_str()), width,
                                height, click);
    } else if (target == "undo" || target == "redo" || target == "preview") {
        if (screen != nullptr) {
            UIButton* button = target == "undo"   ? screen->Toolbar().undo
                               : target == "redo" ? screen->Toolbar().redo
                                                  : screen->Toolbar().preview;
            found = MiddleOfElement(button, width, height, click);
        }
    } else {
        error =
            "unknown target \"" + target + "\" (tab:, option:, element:, undo, redo or preview)";
        return false;
    }
    if (!found)
        error = "the editor shows no \"" + target + "\" at " + std::to_string(width) + " x " +
                std::to_string(height);
    return found;
}

} // namespace

int32 InspectEditor(const EditorLayoutRequest& request, const EditorVisitor& visit,
                    EditorLayoutAnswer& answer, std::string& error)
{
    answer = EditorLayoutAnswer();
    error = "the editor could not be opened";
    RegisterKestrovaEditor();
    auto* host = new HostApplication("kestrova-layout");
    auto component =
        InterfacePtr<IComponent>::Adopt(static_cast<IComponent*>(KestrovaPlugin::Create()));
    auto* plugin = static_cast<KestrovaPlugin*>(component.Get());
    int32 status = kFailed;
    if (component->initialize(host) == kResultOk) {
        auto controller = QueryInterface<IEditController>(component.Get());
        if (!request.state.empty()) {
            MemoryStream stream(request.state.data(), int64(request.state.size()));
            if (component->setState(&stream) != kResultOk)
                error = "the plug-in refused the state";
            else if (controller) {
                MemoryStream again(request.state.data(), int64(request.state.size()));
                controller->setComponentState(&again);
            }
        }
        HostEditor shown; // in the request's window
        InterfacePtr<IPlugView> offscreenView;
        IPlugView* view = nullptr;
        bool open = false;
        if (request.window != nullptr) {
            open =
                controller && shown.OpenInWindow(controller.Get(), *request.window, error) == kOK;
            view = shown.View();
        } else {
            if (controller)
                offscreenView = InterfacePtr<IPlugView>::Adopt(controller->createView(kEditor));
            view = offscreenView.Get();
            ViewRect size{0, 0, request.width, request.height};
            const bool sized = request.width <= 0 || request.height <= 0 ||
                               (view != nullptr && view->onSize(&size) == kResultOk);
            open = view != nullptr && sized &&
                   view->attached(nullptr, kPlatformTypeOffscreen) == kResultOk;
        }
        if (open) {
            bool handled =
                !request.whileOpen || request.whileOpen(component.Get(), controller.Get(), view);
            if (handled && request.window != nullptr)
                handled = shown.WaitUntilDrawn(error) == kOK;
            ViewRect opened{};
            view->getSize(&opened);
            answer.width = opened.right - opened.left;
            answer.height = opened.bottom - opened.top;
            auto* editor = dynamic_cast<KestrovaEditor*>(plugin->Unit()->Editor());
            UIWindowBase* window = editor != nullptr ? editor->GetWindow() : nullptr;
            // After the host's own steps, or in a window, the size is the one they left.
            const bool asked = request.width <= 0 || request.height <= 0 || request.whileOpen ||
                               request.window != nullptr ||
                               (answer.width == request.width && answer.height == request.height);
            if (!handled) {
                if (request.window == nullptr)
                    error = "the host's steps on the open editor failed";
            } else if (!asked) {
                error = "the editor opened at " + std::to_string(answer.width) + " x " +
                        std::to_string(answer.height);
            } else if (window != nullptr && window->LockWindow()) {
                status = visit(*editor, view, answer.width, answer.height, error) ? kOK : kFailed;
                window->UnlockWindow();
            }
            if (request.window != nullptr)
                shown.Close();
            else
                view->removed();
        }
        offscreenView.Reset();
        controller.Reset();
        component->terminate();
    }
    component.Reset();
    host->release();
    RegisterUnitEditorFactory(nullptr); // as the module's last exit
    KestrovaModuleLastExit();
    if (status == kOK)
        error.clear();
    return status;
}

int32 LocateEditorTargets(const EditorLayoutRequest& request, EditorLayoutAnswer& answer,
                          std::string& error)
{
    return InspectEditor(
        request,
        [&](KestrovaEditor& editor, IPlugView*, int32 width, int32 height, std::string& why) {
            for (const std::string& target : request.targets) {
                HostClick click{};
                if (!Locate(editor, target, width, height, &click, why))
                    return false;
                answer.clicks.push_back(click);
            }
            return true;
        },
        answer, error);
}

bool FindMainTab(const char* label, int32 width, int32 height, HostClick* middle)
{
    EditorLayoutRequest request;
    request.targets = {std::string("tab:") + label};
    request.width = width;
    request.height = height;
    EditorLayoutAnswer answer;
    std::string error;
    if (LocateEditorTargets(request, answer, error) != kOK)
        return false;
    *middle = answer.clicks.front();
    return true;
}
