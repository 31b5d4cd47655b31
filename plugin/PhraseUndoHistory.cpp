// The undo history of the document: a bounded list of document copies. The order of a commit
// matters: the redo entries go first, then the new copy is appended, and only then is the
// front trimmed to the limit, so a full history after an undo still keeps the limit's number
// of entries with the new one last.
#include "plugin/PhraseUndoHistory.h"

#include <algorithm>
#include <cstring>

#include "framework/PBuffer.h"

DocumentStep::DocumentStep(const DocumentStep& other)
    : definition(other.definition), scale(other.scale), signature(other.signature)
{
    chords.Assign(&other.chords);
}

DocumentStep& DocumentStep::operator=(const DocumentStep& other)
{
    if (this == &other)
        return *this;
    definition = other.definition;
    chords.Assign(&other.chords);
    scale = other.scale;
    signature = other.signature;
    return *this;
}

void DocumentStep::Save(PBuffer& buffer) const
{
    definition.Save(buffer);
    if (chords.Write(buffer) != kOK) {
        buffer.AddInt32(chords.CountChords());
        for (const BasicChord* chord : chords.Chords()) {
            buffer.AddInt32(chord->fStart);
            buffer.AddInt32(chord->fLength);
        }
    }
    scale.Write(buffer);
    buffer.AddUInt8(uint8(signature.numerator));
    buffer.AddUInt8(uint8(signature.denominator));
}

namespace {

// False where two note lists cannot save alike but for the selection: their lengths, their
// counts of events or a field that an event saves as it stands differ. Lists that pass may
// still differ elsewhere.
bool MaySaveAlike(const PhraseNoteList& a, const PhraseNoteList& b)
{
    if (a.length != b.length || a.events.Count() != b.events.Count())
        return false;
    for (int32 i = 0; i < a.events.Count(); i++) {
        const PhraseNoteEvent& x = a.events[i];
        const PhraseNoteEvent& y = b.events[i];
        if (x.position != y.position || x.length != y.length || x.pitch != y.pitch ||
            ((x.flags ^ y.flags) & ~kNoteSelected) != 0 || x.velocity != y.velocity)
            return false;
    }
    return true;
}

// The step's bytes without the selection: which notes are selected is no part of what an
// undo step changes (a click that selects is none), so two steps unlike in it alone save
// alike.
void SaveUnselected(const DocumentStep& step, PBuffer& buffer)
{
    const auto selected = [](const PhraseNoteEvent& event) {
        return (event.flags & kNoteSelected) != 0;
    };
    const TArray<PhraseNoteEvent>& events = step.definition.notes.events;
    if (std::none_of(events.begin(), events.end(), selected)) {
        step.Save(buffer);
        return;
    }
    DocumentStep unselected(step);
    for (PhraseNoteEvent& event : unselected.definition.notes.events)
        event.flags &= ~kNoteSelected;
    unselected.Save(buffer);
}

} // namespace

bool DocumentStep::SavesAlike(const DocumentStep& other) const
{
    if (!MaySaveAlike(definition.notes, other.definition.notes) ||
        chords.CountChords() != other.chords.CountChords() || signature != other.signature)
        return false;
    PBuffer mine;
    PBuffer theirs;
    SaveUnselected(*this, mine);
    SaveUnselected(other, theirs);
    return mine.Position() == theirs.Position() &&
           std::memcmp(mine.Data(), theirs.Data(), size_t(mine.Position())) == 0;
}

PhraseUndoHistory::PhraseUndoHistory(int32 limit) : fLimit(limit < 1 ? 1 : limit) {}

PhraseUndoHistory::~PhraseUndoHistory() = default;

void PhraseUndoHistory::Commit(const DocumentStep& step)
{
    auto copy = std::make_unique<DocumentStep>(step);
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

void PhraseUndoHistory::ReplaceCurrent(const DocumentStep& step)
{
    if (fIndex < 0 || fIndex >= Count())
        return;
    *fEntries[size_t(fIndex)] = step;
}

bool PhraseUndoHistory::DropCurrent()
{
    if (fIndex < 1 || fIndex != Count() - 1)
        return false;
    fEntries.pop_back();
    fIndex--;
    return true;
}

const DocumentStep* PhraseUndoHistory::Undo()
{
    if (fIndex <= 0 || fIndex >= Count())
        return nullptr;
    fIndex--;
    return fEntries[size_t(fIndex)].get();
}

const DocumentStep* PhraseUndoHistory::Redo()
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

const DocumentStep* PhraseUndoHistory::EntryAt(int32 index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return fEntries[size_t(index)].get();
}
