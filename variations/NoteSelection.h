// NoteSelection.h — which notes of an instance a selection-driven variation acts on, and the
// helpers every variation apply shares: parameter values at a tick and the track-window walk.
//
// An event here is a run of consecutive notes sharing one grid start (position minus timing
// offset), numbered from 0 in list order. Threads: called by apply callbacks on the thread
// that renders the song; the random state passed in is the caller's own copy.
#pragma once

#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"

class PhraseController;
class PhraseInstance;
struct PhraseApplyTarget;

// Selection modes; the menu index of the "selection" parameters.
enum NoteSelectionMode : int32 {
    kSelectAll = 0,
    kSelectNthNote = 1,
    kSelectNthEvent = 2,
    kSelectBeforeTime = 3,
    kSelectAfterTime = 4,
    kSelectEvenBeats = 5,
    kSelectOddBeats = 6,
    kSelectRandomNotes = 7,
    kSelectRandomEvents = 8,
    kSelectShortestNote = 9,
    kSelectLongestNote = 10,
    kSelectAllShortest = 11,
    kSelectAllLongest = 12,
    kSelectOnBeats = 13,
    kSelectBetweenBeats = 14,
    kSelectShorterThan = 15,
    kSelectShortestAtPosition = 16,
};

// Appends to `indices` the indices of the rendered notes of `instance` that `mode` with
// `parameter` selects, and returns how many it appended. `songPositions` adds the instance's
// position where a mode judges beats. `random` is advanced (random modes only). Unknown modes
// and an empty list select nothing.
int32 SelectNotesForVariation(const PhraseInstance& instance, int32 mode, int32 parameter,
                              TArray<int32>& indices, bool songPositions, rnd_context* random);

// The value of parameter `index` at song tick `tick`: 0 when there is no such parameter.
float VariationParamAt(const PhraseController& controller, int32 index, int32 tick);

// Calls `visit(instance)` for the target instance, or for every instance of the target
// window that the window overlaps (in list order, stopping at the first that starts at or
// after its end). Returns true when the target is a window.
template <typename Visit>
bool ForEachVariationTarget(const PhraseApplyTarget& target, Visit&& visit);

// Marks the notes at `indices` with kNoteToRemove (after clearing it on every note), removes
// them and sorts the list. Nothing when `indices` is empty.
void RemoveSelectedNotes(PhraseInstance& instance, const TArray<int32>& indices);

#include "variations/NoteSelectionWalk.h"
