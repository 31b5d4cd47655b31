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
//
// The redraw: the built main screen over a document of four bars of sixteenth notes with a
// chord a bar, redrawn whole and handed to the kit, per frame. Its peer is the same window
// showing the phrase in a piano roll alone (the screen's costliest part, drawn by the same
// renderer), so the ratio is what the toolbars, tabs and chords header add to a frame. The
// floor beside both: the window's surface filled with one colour and copied out once, the
// least a frame of that size costs.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/app/KestrovaEditor.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "framework/PApplication.h"
#include "phrase/PhraseInstance.h"
#include "platform/window/OffscreenBackend.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"
#include "ui/widgets/UIBackground.h"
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

// Four bars of 4/4: sixteenth notes climbing and falling over two octaves.
PhraseNoteList RedrawPhrase()
{
    PhraseNoteList notes;
    notes.Clear(4096);
    for (int32 i = 0; i < 64; i++) {
        PhraseNoteEvent note;
        note.position = i * 64;
        note.length = 64;
        note.pitch = int16(48 + (i % 32 < 16 ? i % 16 : 16 - i % 16) + (i / 32) * 7);
        note.noteIndex = int8(note.pitch);
        note.velocity = 100;
        note.flags = kNoteFixedPitch;
        notes.AddEvent(note);
    }
    return notes;
}

// Redraws `window` whole once per iteration until the state is done.
void TimeRedraws(benchmark::State& state, UIPlatformWindow* window)
{
    for (auto _ : state) {
        if (!FirstFrame(window)) {
            state.SkipWithError("no frame reached the kit");
            break;
        }
    }
}

void BM_MainScreenRedraw(benchmark::State& state)
{
    Road road;
    KestrovaPluginUnit* unit = road.MakeUnit();
    UIPlatformWindow* window = road.MakeWindow();
    if (!unit->AttachWindow(window) || unit->Document() == nullptr) {
        state.SkipWithError("the editor window was not built");
        Road::Release(unit);
        return;
    }
    if (window->LockWindow()) {
        unit->Document()->SetPhrase(RedrawPhrase());
        window->UnlockWindow();
    }
    FirstFrame(window); // the first frame after the change lays the page out
    TimeRedraws(state, window);
    unit->CloseEditor();
    Road::Release(unit);
}
BENCHMARK(BM_MainScreenRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PianoRollAloneRedraw(benchmark::State& state)
{
    Road road;
    KestrovaPluginUnit* unit = road.MakeUnit(); // the fonts and the theme, as for the screen
    UIPlatformWindow* window = road.MakeWindow();
    auto* root = new UIBackground(0xF00000);
    root->SetLayoutMode(kLayoutColumn);
    auto* roll = new PhraseEditorElement2(nullptr, kMainEditorFlags, kEditingModeMain);
    roll->SetSizeLimits(64, 64000, 64, 64000, 1.0f);
    auto* instance = new PhraseInstance;
    instance->workingNotes = RedrawPhrase();
    instance->cachedLength = 4096;
    roll->AddPhraseInstance(instance);
    roll->SetTickRange(0, 4096);
    roll->SetKeyColumnWidth(72);
    roll->SetShownRange(48, 80);
    root->AddChild(roll);
    window->SetRootElement(root, true, false);
    window->Run();
    window->OpenWindow();
    if (window->LockWindow()) {
        root->LayoutNow(kWidth, kHeight);
        roll->ZoomToWidth(roll->Frame().Width() - 78);
        roll->FitPitchRangeToNotes();
        window->UnlockWindow();
    }
    FirstFrame(window);
    TimeRedraws(state, window);
    window->Quit();
    delete instance;
    Road::Release(unit);
}
BENCHMARK(BM_PianoRollAloneRedraw)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SurfaceFillFloor(benchmark::State& state)
{
    PBitmap surface(PRect{0, 0, kWidth, kHeight});
    std::vector<uint8> shown(size_t(surface.width) * size_t(surface.height) * 4);
    uint32 color = 0xFF203040;
    for (auto _ : state) {
        surface.FillRect(surface.Frame(), kDrawStore, color++ | 0xFF000000);
        std::memcpy(shown.data(), surface.pixels, shown.size());
        benchmark::DoNotOptimize(shown.data());
    }
}
BENCHMARK(BM_SurfaceFillFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
