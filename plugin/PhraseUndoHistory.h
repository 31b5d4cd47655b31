// PhraseUndoHistory.h — the document's undo history: copies of the phrase definition, one per
// committed operation, with a current index that undo and redo move.
//
// The history is bounded: a commit beyond the limit drops the oldest copy, and a commit after
// an undo drops the entries that redo would have reached. Every entry is a full copy of the
// definition (notes, controllers, lanes), so the limit bounds the memory too.
//
// Threads: the editing thread only; no lock.
#pragma once

#include <memory>
#include <vector>

#include "framework/Types.h"

class PhraseDef;

class PhraseUndoHistory {
public:
    static constexpr int32 kDefaultLimit = 32;

    explicit PhraseUndoHistory(int32 limit = kDefaultLimit); // a limit below 1 is taken as 1
    ~PhraseUndoHistory();
    PhraseUndoHistory(const PhraseUndoHistory&) = delete;
    PhraseUndoHistory& operator=(const PhraseUndoHistory&) = delete;

    // Appends a copy of `definition` after the current entry, dropping the redo entries and
    // then the oldest entries beyond the limit; the new entry becomes the current one.
    void Commit(const PhraseDef& definition);
    // Moves the current index one entry back (Undo) or forward (Redo) and returns that entry,
    // or null (index unchanged) when there is none that way.
    const PhraseDef* Undo();
    const PhraseDef* Redo();
    void Clear(); // no entries, index -1

    bool CanUndo() const { return fIndex > 0; }
    bool CanRedo() const { return fIndex >= 0 && fIndex < Count() - 1; }
    int32 Count() const { return int32(fEntries.size()); }
    int32 Index() const { return fIndex; } // -1 while empty
    int32 Limit() const { return fLimit; }
    const PhraseDef* EntryAt(int32 index) const; // null outside 0 .. Count() - 1

private:
    std::vector<std::unique_ptr<PhraseDef>> fEntries; // oldest first
    int32 fIndex = -1;
    int32 fLimit;
};
