// The piano roll's own clicks and the chords header's drags over the built editor, at 4, 16
// and 64 bars of eighths, the resize and the new note at 256 bars too (microseconds of CPU per
// click, the window not redrawn):
//
//   Roll/DropMidiFile     the phrase's own MIDI file (as the toolbar's drag-out writes it)
//                         dropped on the roll onto an empty phrase
//   Roll/SelectNote       a press on a note, which selects it alone
//   Roll/RubberBand       Ctrl and a drag over empty space across the first bar
//   Roll/SelectAll        the select-all command
//   Roll/MoveSelection    every note selected in a phrase a bar longer than they fill (a move
//                         stops at the phrase's ends), one dragged a quarter right or back
//   Roll/ResizeNote       a note's right edge dragged a sixteenth longer or back
//   Roll/CreateNote       a press on empty space, which makes a note there
//   Roll/DeleteNote       a double-click on a note (two presses), which deletes it
//   Roll/LayoutPass       the window laid out again with nothing changed, and what that
//                         invalidated drawn (nothing, when the layout moved nothing)
//   ChordsHeader/ResizeChord   the edge between the first two chords dragged 60 pixels back
//                              (the chords put back outside the clock)
//   ChordsHeader/JoinChords    Alt and a press on the first chord's right edge, which joins
//                              it with the second
//
// The phrase carries a C major chord a bar. Peer/PlainOperation is the same length's plain
// edit (EditorClickRoad.h); a row's growth is its 64-bar figure over its 4-bar one.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/ui/ClickPhrases.h"
#include "bench/ui/EditorClickRoad.h"
#include "editor/harmony/UIChordsHeaderKV.h"
#include "editor/screen/KestrovaToolbar.h"
#include "framework/PMessage.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "ui/core/UIKeyboard.h"

namespace {

using click_phrases::ChordABar;
using click_phrases::CountSelected;
using click_phrases::Deselect;
using click_phrases::Reinstall;
using click_phrases::SelectAll;
using click_phrases::SelectAllWithRoom;
using click_road::ClickRow;
using click_road::CountNotes;
using click_road::Road;

// The second note of the eighths: ticks 128 to 248, pitch 53.
constexpr int32 kNoteStart = 128;
constexpr int32 kNoteEnd = 248;
constexpr int32 kNotePitch = 53;

PPoint OnTheNote(Road& road)
{
    return road.At((kNoteStart + kNoteEnd) / 2, kNotePitch);
}

const PhraseNoteEvent* SecondNote(Road& road)
{
    int32 i = 0;
    for (const PhraseNoteEvent& event : road.Working().events) {
        if (!event.IsFree() && i++ == 1)
            return &event;
    }
    return nullptr;
}

// A layout of the whole window that changes nothing, then the redraw of what it invalidated.
void LayOutAndRedraw(Road& road, int32)
{
    road.LayOut();
    if (!road.window->LockWindow())
        return;
    road.window->DrawRect(PRect{});
    road.window->UnlockWindow();
}

// The pixels a number of ticks spans in the roll at its zoom.
float Span(Road& road, int32 ticks)
{
    return road.Roll()->TickToX(ticks) - road.Roll()->TickToX(0);
}

PPoint Moved(PPoint from, float dx)
{
    return PPoint{std::floor(from.x + dx), from.y};
}

// A drag from `from` by `dx`, through its middle.
void DragBy(Road& road, PPoint from, float dx)
{
    road.Drag(from, {Moved(from, dx / 2), Moved(from, dx)});
}

PString gDropped;

void WriteDroppedFile(Road& road, int32)
{
    KestrovaToolbar& toolbar = road.screen->Toolbar();
    gDropped = toolbar.DragClicked() ? toolbar.lastDragFile : PString();
    road.Install(PhraseNoteList());
}

void Drop(Road& road, int32)
{
    if (!road.window->LockWindow())
        return;
    PMessage message('_DRP');
    message.AddString("file", gDropped.String());
    road.Roll()->MessageReceived(click_road::Middle(road.Roll()), &message);
    road.window->UnlockWindow();
}

UIChordsHeaderKV* Header(Road& road)
{
    return road.screen->ChordsHeader();
}

int32 FirstChordLength(Road& road)
{
    const auto& chords = road.document->Chords().Chords();
    return chords.Count() > 0 ? chords.ItemAt(0)->fLength : 0;
}

// A point inside the first box, `inset` pixels from its right edge.
PPoint FirstBoxRightEdge(Road& road, float inset)
{
    UIChordsHeaderKV* header = Header(road);
    if (header->CountBoxes() < 2)
        return PPoint{-1, -1};
    const PRect frame = header->BoxAt(0)->Frame();
    return PPoint{std::floor(frame.right - inset), std::floor((frame.top + frame.bottom) / 2)};
}

const ClickRow kRows[] = {
    {"Roll/DropMidiFile", WriteDroppedFile, Drop,
     [](Road& r, int32 bars) { return !gDropped.IsEmpty() && CountNotes(r.Working()) == 8 * bars; },
     nullptr},
    {"Roll/SelectNote", nullptr, [](Road& r, int32) { r.Click(OnTheNote(r)); },
     [](Road& r, int32) { return CountSelected(r) == 1 && SecondNote(r)->IsSelected(); }, Deselect},
    {"Roll/RubberBand", nullptr,
     [](Road& r, int32) {
         const PPoint from = r.At(10, 70);
         r.Drag(from, {r.At(512, 60), r.At(1024, 49)}, kModifierControl);
     },
     [](Road& r, int32) { return CountSelected(r) > 4; }, Deselect, true},
    {"Roll/SelectAll", nullptr, SelectAll,
     [](Road& r, int32 bars) { return CountSelected(r) == 8 * bars; }, Deselect},
    {"Roll/MoveSelection", SelectAllWithRoom,
     [](Road& r, int32) {
         // Right from the note, then back from where it went.
         const float dx = Span(r, 256);
         const bool right = click_road::EvenTurn();
         DragBy(r, right ? OnTheNote(r) : Moved(OnTheNote(r), dx), right ? dx : -dx);
     },
     [](Road& r, int32) { return SecondNote(r)->position != kNoteStart; }, nullptr, true},
    {"Roll/ResizeNote", nullptr,
     [](Road& r, int32) {
         // The note's right edge where the last turn left it: pressed where it was at first,
         // a note a sixteenth longer is pressed inside and moves instead.
         const PhraseNoteEvent* note = SecondNote(r);
         const PPoint edge{std::floor(r.Roll()->TickToX(note->position + note->length)) - 1,
                           r.At(kNoteStart, kNotePitch).y};
         const float dx = Span(r, 64);
         DragBy(r, edge, click_road::EvenTurn() ? dx : -dx);
     },
     [](Road& r, int32) { return SecondNote(r)->length != kNoteEnd - kNoteStart; }, nullptr, true},
    {"Roll/CreateNote", nullptr, [](Road& r, int32) { r.Click(r.At(32, 60)); },
     [](Road& r, int32 bars) { return CountNotes(r.Working()) == 8 * bars + 1; }, Reinstall},
    {"Roll/DeleteNote", nullptr,
     [](Road& r, int32) {
         r.Click(OnTheNote(r));
         r.Click(OnTheNote(r), 1, 2);
     },
     [](Road& r, int32 bars) { return CountNotes(r.Working()) == 8 * bars - 1; }, Reinstall},
    {"Roll/LayoutPass", nullptr, LayOutAndRedraw,
     [](Road& r, int32) { return !r.window->IsDirty(); }, nullptr},
    {"ChordsHeader/ResizeChord", ChordABar,
     [](Road& r, int32) {
         const PPoint edge = FirstBoxRightEdge(r, 3);
         DragBy(r, edge, -60);
     },
     [](Road& r, int32) { return FirstChordLength(r) != 1024; }, ChordABar, true},
    {"ChordsHeader/JoinChords", ChordABar,
     [](Road& r, int32) { r.Click(FirstBoxRightEdge(r, 3), 1, 1, kModifierAlt); },
     [](Road& r, int32 bars) { return r.document->Chords().CountChords() == bars - 1; }, ChordABar},
};

// The rows, at 256 bars too for the edits whose cost must stay in step with a long phrase.
int RegisterRows()
{
    for (const ClickRow& row : kRows) {
        const bool longPhrase =
            strcmp(row.name, "Roll/ResizeNote") == 0 || strcmp(row.name, "Roll/CreateNote") == 0;
        benchmark::RegisterBenchmark(row.name, click_road::RunRow, row)
            ->Apply(longPhrase ? bench_phrases::LongPhraseLengths : bench_phrases::PhraseLengths)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}

const int kRegistered = RegisterRows();

} // namespace

BENCHMARK(click_road::PlainPeer)
    ->Name("Peer/PlainOperation")
    ->Apply(bench_phrases::LongPhraseLengths)
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
