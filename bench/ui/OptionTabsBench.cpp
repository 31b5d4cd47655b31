// One click of the main control of the Melody, Timing, Accents, Chords and Shape tabs, end
// to end (milliseconds per click): the press and release injected into the offscreen kit,
// delivered by its event thread to the tab's control in a 1200 x 600 window, the document's
// operation (start, edit, finish with chord detection and the preview song, commit), and the
// frame that follows the commit, the clock stopping when the kit has it.
//
//   Click/<tab>       the road above: the frame redraws and shows what the click changed
//   ClickWhole/<tab>  the same, the window redrawn and shown whole after the commit (the
//                     road before redraws were limited to what changed)
//   Bare/<tab>        the peer: the same operation called on a document of its own, no window
//
// The controls: "Generate melody" over four bars of eighths; a reset of a beat in the timing
// editor (a secondary press on its handle: edit begins, the notes follow, commit); "Set
// accents:"; "Randomize voicing" over four bars of triads; "Markov generator" after a
// dropped phrase was learned. The generators and the chord records come from the
// databases the start-up builds from the shipped records.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bench/plugin/BenchPhrases.h"
#include "editor/harmony/UITimingEditor.h"
#include "editor/options/OptionTabs.h"
#include "framework/Context.h"
#include "framework/PApplication.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "platform/window/OffscreenBackend.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaContextViews.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIApplicationKit.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIPlatformWindow.h"
#include "ui/core/UIWindowServices.h"
#include "ui/widgets/UIButton.h"
#include "ui/widgets/UILabelGroup.h"

namespace {

constexpr float kWidth = 1200;
constexpr float kHeight = 600;
constexpr int64 kSpinLimit = 200000000;

// Four bars of C major triads, a quarter each.
PhraseNoteList Triads()
{
    PhraseNoteList notes;
    notes.Clear(4096);
    for (int32 i = 0; i < 16; i++) {
        for (const int16 pitch : {48, 52, 55}) {
            PhraseNoteEvent note;
            note.position = i * 256;
            note.length = 256;
            note.pitch = pitch;
            note.noteIndex = int8(pitch);
            note.velocity = 100;
            note.flags = kNoteFixedPitch;
            notes.AddEvent(note);
        }
    }
    return notes;
}

// What one tab's click is: its panel, where to press and with which button, the phrase it
// works on and the operation itself for the peer.
struct TabClick {
    const char* name;
    std::function<UIElement*(OptionTabs&)> build;
    std::function<PPoint(UIElement* panel)> target;
    int32 button;
    std::function<PhraseNoteList()> phrase;
    std::function<void(KestrovaContext&)> operation;
};

UIButton* ButtonIn(UIElement* element, const char* label)
{
    if (element == nullptr)
        return nullptr;
    if (auto* button = dynamic_cast<UIButton*>(element);
        button != nullptr && button->Label() == PString(label))
        return button;
    for (int32 i = 0; i < element->CountChildren(); i++) {
        if (UIButton* found = ButtonIn(element->ChildAt(i), label))
            return found;
    }
    return nullptr;
}

UITimingEditor* EditorIn(UIElement* element)
{
    if (auto* editor = dynamic_cast<UITimingEditor*>(element))
        return editor;
    for (int32 i = 0; element != nullptr && i < element->CountChildren(); i++) {
        if (UITimingEditor* found = EditorIn(element->ChildAt(i)))
            return found;
    }
    return nullptr;
}

PPoint Middle(UIElement* element)
{
    if (element == nullptr)
        return PPoint{-1, -1};
    const PRect& f = element->Frame();
    return PPoint{(f.left + f.right) / 2, (f.top + f.bottom) / 2};
}

std::function<PPoint(UIElement*)> ButtonTarget(const char* label)
{
    return [label](UIElement* panel) { return Middle(ButtonIn(panel, label)); };
}

PPoint BeatTwoHandle(UIElement* panel)
{
    UITimingEditor* editor = EditorIn(panel);
    if (editor == nullptr)
        return PPoint{-1, -1};
    const PRect row = editor->RowRect(1);
    return PPoint{editor->TickToX(editor->Timing().positions[1]), (row.top + row.bottom) / 2};
}

// The timing reset as the tab's three handlers run it.
void ResetTiming(KestrovaContext& context)
{
    BeatTiming timing = context.GetBeatTiming();
    timing.Reset();
    context.timing_edit_start = context.GetBeatTiming();
    context.TakeSnapshot(KestrovaContext::kTimingEditOperation, 1, 1);
    context.ApplyTiming(timing);
    context.GetBeatTiming() = timing;
    context.Phrase()->workingNotes.SortEvents();
    context.FinishOperation();
    context.CommitToHistory();
}

PhraseDef DroppedPhrase()
{
    PhraseDef dropped;
    dropped.length = 4096;
    dropped.notes = bench_phrases::FourBars();
    return dropped;
}

const TabClick kTabs[] = {
    {"Melody", [](OptionTabs& t) { return t.CreateKestrovaMelodyOptions(); },
     ButtonTarget("['flsh'] Generate melody"), 1, bench_phrases::FourBars,
     [](KestrovaContext& c) { c.GenerateMelody(); }},
    {"Timing", [](OptionTabs& t) { return t.CreateKestrovaTimingOptions(); }, BeatTwoHandle, 2,
     bench_phrases::FourBars, ResetTiming},
    {"Accents", [](OptionTabs& t) { return t.CreateKestrovaAccentOptions(); },
     ButtonTarget("Set accents:"), 1, bench_phrases::FourBars,
     [](KestrovaContext& c) { c.ApplyAccents(); }},
    {"Chords", [](OptionTabs& t) { return t.CreateKestrovaChordsOptions(); },
     ButtonTarget("['flsh'] Randomize voicing"), 1, Triads,
     [](KestrovaContext& c) { c.ApplyVoicing(0); }},
    {"Shape", [](OptionTabs& t) { return t.CreateKestrovaShapeOptions(); },
     ButtonTarget("['flsh'] Markov generator"), 1, bench_phrases::FourBars,
     [](KestrovaContext& c) { c.ApplyMarkovGenerator(); }},
};

// The databases, the fonts and the theme for the program's run.
struct Environment {
    Environment()
    {
        char pattern[] = "/tmp/kestrova-tabs-bench-XXXXXX";
        folder = mkdtemp(pattern) != nullptr ? pattern : "/tmp/kestrova-tabs-bench";
        AcquireDatabases(folder.c_str(), KESTROVA_STARTER_RECORDS);
        RegisterWindowServices();
        RegisterWidgetServices();
        PFontManager* fonts = PFontManager::AddUnitReference();
        fonts->LoadEmbeddedFonts();
        fonts->RegisterFontFiles("system", "Roboto");
        UIColorManager::Acquire(nullptr);
    }
    ~Environment()
    {
        UIColorManager::Release();
        PFontManager::RemoveUnitReference();
        ReleaseDatabases();
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::string folder;
};

Environment& Shared()
{
    static Environment environment;
    return environment;
}

// A document over `phrase` with the Markov state learned from a dropped phrase; its melodies
// step and leap up to a fifth either way.
KestrovaContext* MakeDocument(Context& root, const PhraseNoteList& phrase)
{
    auto* context = new KestrovaContext(&root, nullptr, nullptr);
    context->melody_allowed_motion = 0x7E07E;
    context->LoadDroppedPhrase(DroppedPhrase());
    context->SetPhrase(phrase);
    return context;
}

// Counts the commits the document reports (it updates its undo buttons after each), for the
// thread that waits for one, with the kit's frame count at the commit: the commit comes on
// the kit's thread inside the click's handler, so the next frame is the click's own.
struct CommitCounter : public KestrovaContextViews {
    void SetUndoButtons(bool, bool, bool) override
    {
        if (backend != nullptr)
            presentsAtCommit.store(backend->PresentCount(), std::memory_order_relaxed);
        commits.fetch_add(1, std::memory_order_release);
    }
    OffscreenBackend* backend = nullptr;
    std::atomic<int32> commits{0};
    std::atomic<int32> presentsAtCommit{0};
};

// The application with its offscreen kit, one window showing the tab's panel.
class ClickRoad {
public:
    explicit ClickRoad(const TabClick& tab)
    {
        ApplicationFolders folders;
        folders.documents = Shared().folder.c_str();
        folders.publicDocuments = Shared().folder.c_str();
        folders.temp = Shared().folder.c_str();
        fApplication = std::make_unique<PApplication>(folders);
        fApplication->Run();
        fKit = std::make_unique<UIApplicationKit>(fApplication.get(),
                                                  UIApplicationKit::Backend::kOffscreen);
        fKit->StartEventThread();
        fContext = MakeDocument(fRoot, tab.phrase());
        fContext->SetViews(&fViews);
        fTabs = std::make_unique<OptionTabs>(*fContext, nullptr);
        fWindow = new UIPlatformWindow(PRect{0, 0, kWidth, kHeight}, "bench", "Tabs", 0, 0x3F,
                                       nullptr, fApplication.get());
        fWindow->Run();
        if (fWindow->LockWindow()) {
            UIElement* panel = tab.build(*fTabs);
            fWindow->SetRootElement(panel, true, false);
            panel->LayoutNow(kWidth, kHeight);
            fTarget = tab.target(panel);
            fWindow->UnlockWindow();
        }
        fButton = tab.button;
    }
    ~ClickRoad()
    {
        fWindow->Quit();
        fKit.reset();
        fApplication->Quit();
        fTabs.reset();
        fContext->SetViews(nullptr);
        fContext->Release();
    }
    bool Ready() const { return fTarget.x >= 0 && Backend() != nullptr; }

    // One click; false when the commit or the frame never came. `whole`: the window is
    // redrawn whole after the commit, and the clock stops at that frame.
    bool Click(bool whole)
    {
        OffscreenBackend* backend = Backend();
        fViews.backend = backend;
        const int32 commits = Commits();
        Send(WindowEvent::Type::kPointerPressed, fButton);
        Send(WindowEvent::Type::kPointerReleased, 0);
        for (int64 spin = 0; Commits() == commits; spin++) {
            if (spin > kSpinLimit)
                return false;
            std::this_thread::yield();
        }
        if (whole) {
            const int32 frames = backend->PresentCount();
            fWindow->InvalidateAll();
            return WaitForFrameAfter(frames);
        }
        return WaitForFrameAfter(fViews.presentsAtCommit.load(std::memory_order_relaxed));
    }

private:
    bool WaitForFrameAfter(int32 frames)
    {
        for (int64 spin = 0; Backend()->PresentCount() <= frames; spin++) {
            if (spin > kSpinLimit)
                return false;
            std::this_thread::yield();
        }
        return true;
    }
    OffscreenBackend* Backend() const
    {
        return fWindow->KitWindow() != nullptr
                   ? dynamic_cast<OffscreenBackend*>(fWindow->KitWindow()->Backend())
                   : nullptr;
    }
    int32 Commits() const { return fViews.commits.load(std::memory_order_acquire); }
    void Send(WindowEvent::Type type, int32 buttons)
    {
        OffscreenBackend* backend = Backend();
        backend->SetPointer(fTarget.x, fTarget.y, buttons);
        WindowEvent event;
        event.type = type;
        event.x = fTarget.x;
        event.y = fTarget.y;
        event.button = fButton;
        event.clicks = 1;
        backend->Inject(event);
        fKit->Kit().Wake();
    }

    Context fRoot{nullptr, "bench"};
    std::unique_ptr<PApplication> fApplication;
    std::unique_ptr<UIApplicationKit> fKit;
    KestrovaContext* fContext = nullptr;
    std::unique_ptr<OptionTabs> fTabs;
    UIPlatformWindow* fWindow = nullptr;
    PPoint fTarget{-1, -1};
    int32 fButton = 1;
    CommitCounter fViews;
};

void TimeClicks(benchmark::State& state, const TabClick& tab, bool whole)
{
    Shared();
    ClickRoad road(tab);
    if (!road.Ready() || !road.Click(whole)) { // the first click: caches warm, the frame made
        state.SkipWithError("the click never committed or the frame never came");
        return;
    }
    for (auto _ : state) {
        if (!road.Click(whole)) {
            state.SkipWithError("a click never committed or its frame never came");
            break;
        }
    }
}

void BM_Click(benchmark::State& state, const TabClick& tab)
{
    TimeClicks(state, tab, false);
}

void BM_ClickWhole(benchmark::State& state, const TabClick& tab)
{
    TimeClicks(state, tab, true);
}

void BM_Bare(benchmark::State& state, const TabClick& tab)
{
    Shared();
    Context root(nullptr, "bench");
    KestrovaContext* context = MakeDocument(root, tab.phrase());
    tab.operation(*context);
    for (auto _ : state)
        tab.operation(*context);
    context->Release();
}

const int kRegistered = [] {
    for (const TabClick& tab : kTabs) {
        benchmark::RegisterBenchmark((std::string("Click/") + tab.name).c_str(), BM_Click, tab)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("ClickWhole/") + tab.name).c_str(), BM_ClickWhole,
                                     tab)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("Bare/") + tab.name).c_str(), BM_Bare, tab)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return 0;
}();

} // namespace

BENCHMARK_MAIN();
