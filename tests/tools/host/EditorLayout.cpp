// The in-process editor of EditorLayout.h: the plug-in object's parts made as the X11 editor
// test makes them, the view opened offscreen on its own event thread, the tab group asked
// under the window lock which tab each point of its bar hits.
#include "EditorLayout.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "editor/main/KestrovaEditor.h"
#include "framework/PApplication.h"
#include "plugin/KestrovaPluginUnit.h"
#include "plugin/KestrovaPluginView.h"
#include "ui/core/UIWindowBase.h"
#include "ui/core/UIWindowServices.h"
#include "ui/widgets/UILabelGroup.h"
#include "ui/widgets/UITabGroup.h"

namespace {

// The hits of tab `index` on the bar: their middle, which must hit it too.
bool MiddleOfTab(const UITabGroup& tabs, int32 index, int32 width, HostClick* middle)
{
    double sumX = 0, sumY = 0;
    int64 count = 0;
    const PRect frame = const_cast<UITabGroup&>(tabs).Frame();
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
    char folder[] = "/tmp/kestrova-host-layout-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return false;
    ApplicationFolders folders;
    folders.documents = folder;
    folders.publicDocuments = folder;
    folders.temp = folder;
    RegisterWindowServices();
    RegisterWidgetServices();
    auto application = std::make_unique<PApplication>(folders);
    UnitOptions options;
    options.editorFactory = [](KestrovaPluginUnit& unit, void* window) {
        return std::unique_ptr<KestrovaUnitEditor>(
            new KestrovaEditor(&unit, unit.Holder(), nullptr, static_cast<UIWindowBase*>(window)));
    };
    auto* unit = new KestrovaPluginUnit(application.get(), std::move(options));
    application->Run();
    EditorFrame frame = unit->Frame();
    frame.width = float(width);
    frame.height = float(height);
    unit->SetFrame(frame);
    auto view =
        std::make_unique<KestrovaPluginView>(application.get(), unit, 100, 100, 10000, 10000);
    view->UseOwnEventThread(true);
    bool found = false;
    if (view->OpenEditor(0, true)) {
        int32 openWidth = 0, openHeight = 0;
        view->GetEditorSize(&openWidth, &openHeight);
        auto* editor = dynamic_cast<KestrovaEditor*>(unit->Editor());
        UITabGroup* tabs = editor != nullptr ? editor->MainTabs() : nullptr;
        UIWindowBase* window = editor != nullptr ? editor->GetWindow() : nullptr;
        if (tabs != nullptr && window != nullptr && openWidth == width && openHeight == height &&
            window->LockWindow()) {
            for (int32 i = 0; i < tabs->CountTabs() && !found; i++) {
                if (std::string(tabs->TabAt(i)->label) == label)
                    found = MiddleOfTab(*tabs, i, width, middle);
            }
            window->UnlockWindow();
        }
        view->CloseEditor();
    }
    view->UseOwnEventThread(false);
    view.reset();
    unit->Teardown();
    application->Quit();
    application.reset();
    unit->ReleaseReference();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return found;
}
