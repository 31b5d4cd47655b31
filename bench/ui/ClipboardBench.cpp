// Copy, cut and paste over the built editor, as its shortcuts and the roll's menu send them to
// the document, at 4, 16 and 64 bars of eighths (microseconds of CPU per command, the window
// not redrawn):
//
//   Clipboard/Copy    every note selected, copied
//   Clipboard/Cut     every note selected, cut (the phrase put back outside the clock)
//   Clipboard/Paste   a copy of every note pasted into a phrase of the same length without
//                     notes (emptied again outside the clock)
//
// Peer/CopyNotes is a plain copy of the same notes into a list of its own, what a copy
// needs at least; Peer/PlainOperation the same length's plain edit (EditorClickRoad.h).
#include <benchmark/benchmark.h>

#include "bench/ui/EditorClickRoad.h"

namespace {

using click_road::ClickRow;
using click_road::CountNotes;
using click_road::Road;

void Command(Road& road, uint32 command)
{
    road.document->HandleCommand(command);
}

void SelectAll(Road& road, int32)
{
    Command(road, 'SAll');
}

void ReinstallSelected(Road& road, int32 bars)
{
    road.Install(bench_phrases::Bars(bars));
    SelectAll(road, bars);
}

// A phrase of the same length without notes, which the copies are pasted into.
void EmptyPhrase(Road& road, int32 bars)
{
    PhraseNoteList empty;
    empty.Clear(1024 * bars);
    road.Install(empty);
}

const ClickRow kRows[] = {
    {"Clipboard/Copy", SelectAll, [](Road& r, int32) { Command(r, 'copy'); },
     [](Road& r, int32 bars) {
         return !r.document->Clipboard().empty() &&
                CountNotes(r.document->Clipboard().front()) == 8 * bars;
     },
     nullptr},
    {"Clipboard/Cut", SelectAll, [](Road& r, int32) { Command(r, 'cut '); },
     [](Road& r, int32) { return CountNotes(r.Working()) == 0; }, ReinstallSelected},
    {"Clipboard/Paste",
     [](Road& r, int32 bars) {
         Command(r, 'SAll');
         Command(r, 'copy');
         EmptyPhrase(r, bars);
     },
     [](Road& r, int32) { Command(r, 'past'); },
     [](Road& r, int32 bars) { return CountNotes(r.Working()) == 8 * bars; }, EmptyPhrase},
};

const int kRegistered = click_road::RegisterRows(kRows);

void CopyNotes(benchmark::State& state)
{
    const PhraseNoteList notes = bench_phrases::Bars(int32(state.range(0)));
    std::vector<PhraseNoteList> clipboard(1);
    for (auto _ : state) {
        CopyNoteList(notes, clipboard.front());
        benchmark::DoNotOptimize(clipboard.front().events.Count());
    }
}
BENCHMARK(CopyNotes)
    ->Name("Peer/CopyNotes")
    ->Apply(bench_phrases::PhraseLengths)
    ->Unit(benchmark::kMicrosecond);

} // namespace

CLICK_ROAD_PEER();

BENCHMARK_MAIN();
