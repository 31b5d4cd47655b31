// PhraseUndoHistory.h — the document's undo history: one copy of the whole document an edit
// can change (the phrase definition, its chord progression with every chord's box, the scale
// the notes are read against, the meter; the length is the definition's), one per committed
// step, with a current index that undo and redo move.
//
// The history is bounded: a commit beyond the limit drops the oldest copy, and a commit after
// an undo drops the entries that redo would have reached. Every entry is a full copy of the
// document (notes, controllers, lanes, chords), so the limit bounds the memory too. The
// history lives in memory only: no state or file holds it.
//
// Threads: the editing thread only; no lock.
#pragma once

#include <memory>
#include <vector>

#include "framework/Types.h"
#include "music/ChordProgression.h"
#include "music/Scale.h"
#include "music/Signature.h"
#include "phrase/PhraseDef.h"

class PBuffer;

// One step of the document as the history holds it.
struct DocumentStep {
    PhraseDef definition; // the notes, the length, controllers and lanes
    ChordProgression chords;
    Scale scale;
    Signature signature{4, 4};

    DocumentStep() = default;
    DocumentStep(const DocumentStep& other);
    DocumentStep& operator=(const DocumentStep& other);

    // The step's bytes, for telling two steps apart (never stored, never read back): the
    // definition's chunk, the "cprg" chunk, the 'scal' chunk and the meter's two bytes. A
    // progression beyond its chunk's limit writes the chords' count and places instead.
    void Save(PBuffer& buffer) const;
    // True when both save alike but for which notes are selected (a selection is no undo
    // step). Two definitions whose notes differ in a field a quick look compares (places,
    // pitches, flags, velocities) are told apart without a save: at 512 notes the two saves
    // cost an eighth of a chord edge's drag.
    bool SavesAlike(const DocumentStep& other) const;
};

class PhraseUndoHistory {
public:
    static constexpr int32 kDefaultLimit = 32;

    explicit PhraseUndoHistory(int32 limit = kDefaultLimit); // a limit below 1 is taken as 1
    ~PhraseUndoHistory();
    PhraseUndoHistory(const PhraseUndoHistory&) = delete;
    PhraseUndoHistory& operator=(const PhraseUndoHistory&) = delete;

    // Appends a copy of `step` after the current entry, dropping the redo entries and then
    // the oldest entries beyond the limit; the new entry becomes the current one.
    void Commit(const DocumentStep& step);
    // Puts `step` in place of the current entry (a burst of steps on one control goes on);
    // nothing while the history is empty.
    void ReplaceCurrent(const DocumentStep& step);
    // Drops the current entry when it is the last one and another lies before it (a burst
    // that came back to where it began); false when it does not.
    bool DropCurrent();
    // Moves the current index one entry back (Undo) or forward (Redo) and returns that entry,
    // or null (index unchanged) when there is none that way.
    const DocumentStep* Undo();
    const DocumentStep* Redo();
    void Clear(); // no entries, index -1

    bool CanUndo() const { return fIndex > 0; }
    bool CanRedo() const { return fIndex >= 0 && fIndex < Count() - 1; }
    int32 Count() const { return int32(fEntries.size()); }
    int32 Index() const { return fIndex; } // -1 while empty
    int32 Limit() const { return fLimit; }
    const DocumentStep* EntryAt(int32 index) const; // null outside 0 .. Count() - 1
    const DocumentStep* Current() const { return EntryAt(fIndex); }

private:
    std::vector<std::unique_ptr<DocumentStep>> fEntries; // oldest first
    int32 fIndex = -1;
    int32 fLimit;
};
