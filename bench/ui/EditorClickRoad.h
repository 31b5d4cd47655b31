// EditorClickRoad.h — the editor as the plug-in unit opens it, headless over a scripted window
// of 1200 x 600, for the benchmarks of a user's clicks: the shipped records in a data folder
// of the run's own, the unit, the editor built with its document and main screen, and the ways
// a user reaches them (presses and drags through the window's event road).
//
// The window draws nothing unless asked: a click's time is the press, the handlers, the
// document's operation and the views it refreshes, without the window's redraw. Every sleep
// on the road runs on the system's clock: a sleep on a click's road (a pressed look held, a
// drag's pointer polled between samples) is part of what the user waits for, so it is part
// of the row.
#pragma once

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestPlatformWindow.h"
#include "bench/plugin/BenchPhrases.h"
#include "editor/app/KestrovaEditor.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "editor/screen/KestrovaMainScreen.h"
#include "framework/PApplication.h"
#include "framework/PTime.h"
#include "phrase/PhraseInstance.h"
#include "plugin/DatabaseStartup.h"
#include "plugin/KestrovaContext.h"
#include "plugin/KestrovaPluginUnit.h"
#include "ui/core/UIElement.h"

namespace click_road {

constexpr int32 kWidth = 1200;
constexpr int32 kHeight = 600;
constexpr float kEditingZoom = 128; // pixels a quarter note

inline PPoint Middle(const UIElement* element)
{
    const PRect& f = element->Frame();
    return PPoint{std::floor((f.left + f.right) / 2), std::floor((f.top + f.bottom) / 2)};
}

inline int32 CountNotes(const PhraseNoteList& notes)
{
    int32 count = 0;
    for (const PhraseNoteEvent& event : notes.events)
        count += event.IsFree() ? 0 : 1;
    return count;
}

// The first element of type T below `root` (itself included, breadth first) that `match`
// accepts; null for none.
template <typename T, typename Match> T* FindIn(UIElement* root, Match match)
{
    std::vector<UIElement*> open{root};
    for (size_t next = 0; next < open.size(); next++) {
        UIElement* element = open[next];
        if (element == nullptr)
            continue;
        if (T* typed = dynamic_cast<T*>(element); typed != nullptr && match(typed))
            return typed;
        for (int32 i = 0; i < element->CountChildren(); i++)
            open.push_back(element->ChildAt(i));
    }
    return nullptr;
}

class Road {
public:
    Road()
    {
        char pattern[] = "/tmp/kestrova-click-bench-XXXXXX";
        fFolder = mkdtemp(pattern) != nullptr ? pattern : "/tmp/kestrova-click-bench";
        ApplicationFolders folders;
        folders.documents = fFolder.c_str();
        folders.publicDocuments = fFolder.c_str();
        folders.temp = fFolder.c_str();
        application = std::make_unique<PApplication>(folders);
        AcquireDatabases((fFolder + "/screen").c_str(), KESTROVA_STARTER_RECORDS);
        UnitOptions options;
        options.holderTimer = false;
        options.holderHelper = false;
        unit = new KestrovaPluginUnit(application.get(), std::move(options));
        window = new TestPlatformWindow(kWidth, kHeight);
        KestrovaEditorOptions editorOptions;
        editorOptions.screenSize = [](float* width, float* height) {
            *width = 1920;
            *height = 1080;
        };
        editorOptions.pulse = false;
        editor = std::make_unique<KestrovaEditor>(unit, unit->Holder(), nullptr, window,
                                                  std::move(editorOptions));
        editor->LoadPreferences();
        editor->StartWindow();
        document = editor->BuildEditorWindow();
        screen = editor->MainScreen();
        LayOut();
    }
    ~Road()
    {
        editor.reset(); // quits the window: the screen's tree goes with it
        ReleaseDatabases();
        unit->Teardown();
        unit->ReleaseReference();
        application.reset();
        std::error_code error;
        std::filesystem::remove_all(fFolder, error);
    }
    Road(const Road&) = delete;
    Road& operator=(const Road&) = delete;

    bool Ready() const { return document != nullptr && screen != nullptr; }
    const std::string& Folder() const { return fFolder; }
    PhraseNoteList& Working() { return document->Phrase()->workingNotes; }
    PhraseEditorElement2* Roll() const { return screen->PhraseEditor(); }

    // The tree laid out at the window's size, as after a change of the page.
    void LayOut()
    {
        if (!window->LockWindow())
            return;
        window->RootElement()->LayoutNow(kWidth, kHeight);
        window->UnlockWindow();
    }
    // The window's surface drawn whole once (the roll fits its rows as it draws).
    void Draw()
    {
        if (!window->LockWindow())
            return;
        window->DrawRect(PRect{0, 0, float(kWidth), float(kHeight)});
        window->UnlockWindow();
    }
    // A phrase installed as a drop or a state load installs it, the views refreshed, the roll
    // zoomed in to its default 128 pixels a quarter note (a user zooms in to edit notes, and
    // the fitted zoom of a long phrase leaves a note a pixel or two) and the window drawn once.
    void Install(const PhraseNoteList& notes)
    {
        if (window->LockWindow()) {
            document->SetPhrase(notes);
            Roll()->SetHorizontalZoom(kEditingZoom);
            window->UnlockWindow();
        }
        LayOut();
        Draw();
    }
    // A press and its release at the point through the window's event road.
    void Click(PPoint point, int32 buttons = 1, int32 clicks = 1, int32 modifiers = 0)
    {
        MouseButtonEvent press{int32(point.x), int32(point.y), clicks, buttons, modifiers};
        window->HandleMouseButton(&press);
        MouseButtonEvent release{int32(point.x), int32(point.y), -1, 0, 0};
        window->HandleMouseButton(&release);
    }
    void Click(UIElement* element, int32 buttons = 1, int32 clicks = 1, int32 modifiers = 0)
    {
        Click(Middle(element), buttons, clicks, modifiers);
    }
    // A press at `from` held through each point of `path` and released at its last. A press
    // whose drag the window holds hears each point as a motion event (with the modifiers) and
    // the release.
    void Drag(PPoint from, const std::vector<PPoint>& path, int32 modifiers = 0)
    {
        const PPoint at = path.empty() ? from : path.back();
        MouseButtonEvent press{int32(from.x), int32(from.y), 1, 1, modifiers};
        window->HandleMouseButton(&press);
        if (window->HasPointerCapture()) {
            for (const PPoint point : path)
                SendMove(window, point, 1, modifiers);
        }
        MouseButtonEvent release{int32(at.x), int32(at.y), -1, 0, 0};
        window->HandleMouseButton(&release);
    }
    // A press on the element, the pointer held at each height in turn (relative to the
    // press), released at the last.
    void DragVertically(UIElement* element, const std::vector<float>& dys, int32 modifiers = 0)
    {
        const PPoint from = Middle(element);
        std::vector<PPoint> path{from};
        for (const float dy : dys)
            path.push_back(PPoint{from.x, from.y + dy});
        Drag(from, path, modifiers);
    }
    // The window point of a tick and the middle of a pitch's row in the roll.
    PPoint At(int32 tick, int32 pitch) const
    {
        PhraseEditorElement2* roll = Roll();
        return PPoint{std::floor(roll->TickToX(tick)),
                      std::floor(roll->PitchToY(int16(pitch)) + roll->RowHeight() / 2)};
    }

    std::unique_ptr<PApplication> application;
    KestrovaPluginUnit* unit = nullptr; // one reference
    std::unique_ptr<KestrovaEditor> editor;
    TestPlatformWindow* window = nullptr; // the editor's; it quits it
    KestrovaContext* document = nullptr;
    KestrovaMainScreen* screen = nullptr;

private:
    std::string fFolder;
};

// The one road of the program, made at its first use.
inline Road& Shared()
{
    static Road road;
    return road;
}

// One row: `setUp` once (after the phrase of `bars` bars is installed), `click` per
// iteration, and `restore` (when given) with the clock paused after each click, so that
// every click starts from the same notes. A row whose first click fails `check` reports that
// instead of a figure.
struct ClickRow {
    const char* name;
    std::function<void(Road&, int32 bars)> setUp;
    std::function<void(Road&, int32 bars)> click;
    std::function<bool(Road&, int32 bars)> check;
    std::function<void(Road&, int32 bars)> restore;
    bool drags = false; // a drag: its pointer is polled, with real sleeps between samples
};

// The clicks of the running row so far: rows that alternate between two states take the
// first on an even count. A row without `restore` ends on an even count, back where it began.
inline int32& Turn()
{
    static int32 turn = 0;
    return turn;
}
inline bool EvenTurn()
{
    return Turn() % 2 == 0;
}

inline void RunRow(benchmark::State& state, const ClickRow& row)
{
    Road& road = Shared();
    if (!road.Ready()) {
        state.SkipWithError("the editor was not built");
        return;
    }
    const int32 bars = int32(state.range(0));
    road.Install(bench_phrases::Bars(bars));
    if (row.setUp)
        row.setUp(road, bars);
    Turn() = 0;
    const auto click = [&] {
        row.click(road, bars);
        Turn()++;
    };
    click();
    if (!row.check(road, bars)) {
        state.SkipWithError("the first click did not do what the row measures");
        return;
    }
    if (row.restore)
        row.restore(road, bars);
    for (auto _ : state) {
        click();
        if (row.restore) {
            state.PauseTiming();
            row.restore(road, bars);
            state.ResumeTiming();
        }
    }
    if (!row.restore && Turn() % 2 != 0)
        click();
    state.counters["notes"] = double(CountNotes(road.Working()));
}

// Registers every row at every phrase length, in microseconds.
template <size_t N> int RegisterRows(const ClickRow (&rows)[N])
{
    for (const ClickRow& row : rows) {
        benchmark::RegisterBenchmark(row.name, RunRow, row)
            ->Apply(bench_phrases::PhraseLengths)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}

// The peer of every row: the plain operation at the same length (a copy of the notes back
// from a snapshot, an edit that raises every pitch, a copy of the definition onto a bounded
// history), with no views, detection or song.
inline void PlainPeer(benchmark::State& state)
{
    bench_phrases::RunPlainOperation(state, bench_phrases::Bars(int32(state.range(0))),
                                     [](PhraseNoteList& notes) {
                                         for (PhraseNoteEvent& note : notes.events)
                                             note.pitch = int16(note.pitch + 1);
                                     });
}

} // namespace click_road

// Registers the peer row "Peer/PlainOperation" of a program at every phrase length.
#define CLICK_ROAD_PEER()                                                                          \
    BENCHMARK(click_road::PlainPeer)                                                               \
        ->Name("Peer/PlainOperation")                                                              \
        ->Apply(bench_phrases::PhraseLengths)                                                      \
        ->Unit(benchmark::kMicrosecond)
