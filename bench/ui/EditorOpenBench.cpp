// The editor's first open, as a workstation's first click on the plug-in's window makes it:
// the plug-in unit makes the editor object, loads its preferences, loads the databases of
// the data folder (chords, scales, progressions, instruments, phrases with the generators,
// variations), builds the window's tabs over a new document and lays them out; the clock
// stops once the kit has been handed the first frame of the built window.
//
// The peer builds the same window the same way without the databases: the editor object
// over the unit, its preferences, the window started and built, the first frame. The
// difference is what the databases cost the first open. Both report milliseconds per open;
// making and tearing down the unit (fonts, colour manager, settings) is outside the clock.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "editor/main/KestrovaEditor.h"
#include "framework/PApplication.h"
#include "platform/window/OffscreenBackend.h"
#include "plugin/KestrovaPluginUnit.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"
#include "ui/widgets/UILabelGroup.h"

namespace {

constexpr float kWidth = 1200;
constexpr float kHeight = 600;

// A data folder of the run's own, an application over it and its offscreen kit.
struct Road {
    Road()
    {
        char pattern[] = "/tmp/kestrova-editor-bench-XXXXXX";
        folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp/kestrova-editor-bench";
        ApplicationFolders folders;
        folders.documents = folder.c_str();
        folders.publicDocuments = folder.c_str();
        folders.temp = folder.c_str();
        RegisterWindowServices();
        RegisterWidgetServices();
        application = std::make_unique<PApplication>(folders);
        application->Run();
        kit = std::make_unique<UIApplicationKit>(application.get(),
                                                 UIApplicationKit::Backend::kOffscreen);
        kit->StartEventThread();
    }
    ~Road()
    {
        kit.reset();
        application->Quit();
        application.reset();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    KestrovaPluginUnit* MakeUnit()
    {
        UnitOptions options;
        options.starterRecords = KESTROVA_STARTER_RECORDS;
        options.editorFactory = [](KestrovaPluginUnit& unit, void* window) {
            return std::unique_ptr<KestrovaUnitEditor>(new KestrovaEditor(
                &unit, unit.Holder(), nullptr, static_cast<UIWindowBase*>(window)));
        };
        return new KestrovaPluginUnit(application.get(), std::move(options));
    }
    UIPlatformWindow* MakeWindow()
    {
        return new UIPlatformWindow(PRect{0, 0, kWidth, kHeight}, "appwindow", "Kestrova", 0,
                                    kPlugInWindowBehaviour, nullptr, application.get());
    }
    static void Release(KestrovaPluginUnit* unit)
    {
        unit->Teardown();
        unit->ReleaseReference();
    }

    std::string folder;
    std::unique_ptr<PApplication> application;
    std::unique_ptr<UIApplicationKit> kit;
};

// Redraws the built window whole and waits until the kit has been handed that frame.
bool FirstFrame(UIPlatformWindow* window)
{
    UIApplicationWindow* kitWindow = window->KitWindow();
    auto* backend =
        kitWindow != nullptr ? dynamic_cast<OffscreenBackend*>(kitWindow->Backend()) : nullptr;
    if (backend == nullptr)
        return false;
    const int32 before = backend->PresentCount();
    window->InvalidateAll();
    for (int32 spin = 0; backend->PresentCount() == before; spin++) {
        if (spin > 20000000)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// Times `open` (true when the window was built) and the first frame after it, over a new
// unit and window each time; `close` tears down outside the clock.
template <typename Open, typename Close>
void TimeOpens(benchmark::State& state, Open open, Close close)
{
    Road road;
    for (auto _ : state) {
        state.PauseTiming();
        KestrovaPluginUnit* unit = road.MakeUnit();
        UIPlatformWindow* window = road.MakeWindow();
        state.ResumeTiming();
        const bool opened = open(unit, window) && FirstFrame(window);
        state.PauseTiming();
        close(unit);
        Road::Release(unit); // the databases go with the last unit: the next open loads them
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the editor window was not built");
            break;
        }
    }
}

void BM_FirstOpenWithTheDatabases(benchmark::State& state)
{
    TimeOpens(
        state,
        [](KestrovaPluginUnit* unit, UIPlatformWindow* window) {
            return unit->AttachWindow(window);
        },
        [](KestrovaPluginUnit* unit) { unit->CloseEditor(); });
}
BENCHMARK(BM_FirstOpenWithTheDatabases)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SameWindowWithoutDatabases(benchmark::State& state)
{
    std::unique_ptr<KestrovaEditor> editor;
    TimeOpens(
        state,
        [&editor](KestrovaPluginUnit* unit, UIPlatformWindow* window) {
            editor = std::make_unique<KestrovaEditor>(unit, unit->Holder(), nullptr, window);
            editor->SetRequestedFrame(EditorFrame{kWidth, kHeight, 0, 0});
            editor->LoadPreferences();
            editor->StartWindow();
            return editor->BuildEditorWindow() != nullptr;
        },
        [&editor](KestrovaPluginUnit*) { editor.reset(); });
}
BENCHMARK(BM_SameWindowWithoutDatabases)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
