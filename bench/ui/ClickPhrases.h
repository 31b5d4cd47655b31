// ClickPhrases.h — what the click benchmarks share beside their road (EditorClickRoad.h): the
// phrases and chords their rows start from, and what a row's check reads back.
#pragma once

#include "bench/ui/EditorClickRoad.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"

namespace click_phrases {

using click_road::Road;

// Whether the working notes still are the installed eighths, place, length and pitch.
inline bool AsInstalled(Road& road, int32 bars)
{
    const PhraseNoteList expected = bench_phrases::Bars(bars);
    int32 i = 0;
    for (const PhraseNoteEvent& event : road.Working().events) {
        if (event.IsFree())
            continue;
        if (i >= expected.events.Count())
            return false;
        const PhraseNoteEvent& want = expected.events[i++];
        if (event.position != want.position || event.length != want.length ||
            event.pitch != want.pitch)
            return false;
    }
    return i == expected.events.Count();
}

inline void Reinstall(Road& road, int32 bars)
{
    road.Install(bench_phrases::Bars(bars));
}

// A command as the window's looper runs it: under the window lock, which owns the document.
inline void Command(Road& road, uint32 command)
{
    if (!road.window->LockWindow())
        return;
    road.document->HandleCommand(command);
    road.window->UnlockWindow();
}

inline void SelectAll(Road& road, int32)
{
    Command(road, 'SAll');
}

inline void Deselect(Road& road, int32)
{
    Command(road, 'dese');
}

// The eighths in a phrase a bar longer, all selected: a move of the selection stops at the
// phrase's ends, and the spare bar leaves it room to move.
inline void SelectAllWithRoom(Road& road, int32 bars)
{
    PhraseNoteList notes = bench_phrases::Bars(bars);
    notes.length += 1024;
    road.Install(notes);
    SelectAll(road, bars);
}

// The eighths with a second note a major third above each.
inline PhraseNoteList TwoNoteChords(int32 bars)
{
    PhraseNoteList notes = bench_phrases::Bars(bars);
    const int32 count = notes.events.Count();
    for (int32 i = 0; i < count; i++) {
        PhraseNoteEvent upper = notes.events[i];
        upper.pitch = int16(upper.pitch + 4);
        upper.noteIndex = int8(upper.pitch);
        notes.AddEvent(upper);
    }
    notes.SortEvents();
    return notes;
}

// The roll's selection, as a toolbar operation takes it into the working notes.
inline int32 CountSelected(Road& road)
{
    if (road.window->LockWindow()) {
        road.screen->TakeEditorSelection();
        road.window->UnlockWindow();
    }
    int32 count = 0;
    for (const PhraseNoteEvent& event : road.Working().events)
        count += !event.IsFree() && event.IsSelected() ? 1 : 0;
    return count;
}

// A C major triad a bar as the document's chords, the header placed by a drawing.
inline void ChordABar(Road& road, int32 bars)
{
    if (road.window->LockWindow()) {
        const int16 triad[] = {0, 4, 7};
        BasicChord chord;
        chord.InitFromNotes("C", 3, triad, false);
        road.document->Chords().Assign(nullptr);
        for (int32 i = 0; i < bars; i++) {
            chord.fLength = 1024;
            road.document->Chords().InsertChord(chord, -1);
        }
        road.screen->RegenerateChordsHeader();
        road.window->UnlockWindow();
    }
    road.LayOut();
    road.Draw();
}

} // namespace click_phrases
