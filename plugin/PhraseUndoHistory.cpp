// The undo history of the document: a bounded list of phrase definition copies. The order of
// a commit matters: the redo entries go first, then the new copy is appended, and only then
// is the front trimmed to the limit, so a full history after an undo still keeps the limit's
// number of entries with the new one last.
#include "plugin/PhraseUndoHistory.h"

#include "phrase/PhraseDef.h"

PhraseUndoHistory::PhraseUndoHistory(int32 limit) : fLimit(limit < 1 ? 1 : limit) {}

PhraseUndoHistory::~PhraseUndoHistory() = default;

void PhraseUndoHistory::Commit(const PhraseDef& definition)
{
    auto copy = std::make_unique<PhraseDef>(definition);
    if (fIndex < 0) {
        fEntries.clear();
    } else if (fIndex + 1 < Count()) {
        fEntries.erase(fEntries.begin() + (fIndex + 1), fEntries.end());
    }
    fEntries.push_back(std::move(copy));
    if (Count() > fLimit)
        fEntries.erase(fEntries.begin(), fEntries.begin() + (Count() - fLimit));
    fIndex = Count() - 1;
}

const PhraseDef* PhraseUndoHistory::Undo()
{
    if (fIndex <= 0 || fIndex >= Count())
        return nullptr;
    fIndex--;
    return fEntries[size_t(fIndex)].get();
}

const PhraseDef* PhraseUndoHistory::Redo()
{
    if (fIndex < 0 || fIndex >= Count() - 1)
        return nullptr;
    fIndex++;
    return fEntries[size_t(fIndex)].get();
}

void PhraseUndoHistory::Clear()
{
    fEntries.clear();
    fIndex = -1;
}

const PhraseDef* PhraseUndoHistory::EntryAt(int32 index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return fEntries[size_t(index)].get();
}
