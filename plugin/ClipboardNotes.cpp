#include "plugin/ClipboardNotes.h"

#include <algorithm>
#include <vector>

namespace {

// Whether the events are free of free slots and in position order.
bool OrderedWithoutFreeSlots(const TArray<PhraseNoteEvent>& events)
{
    for (int32 i = 0; i < events.Count(); i++) {
        if (events[i].IsFree() || (i > 0 && events[i - 1].position > events[i].position))
            return false;
    }
    return true;
}

} // namespace

void MergeCopiedNotes(PhraseNoteList& list, const TArray<PhraseNoteEvent>& source, int32 offset)
{
    // A free event among the copies would become a free slot the later copies fill.
    const bool anyFree = std::any_of(source.begin(), source.end(),
                                     [](const PhraseNoteEvent& event) { return event.IsFree(); });
    if (anyFree || !OrderedWithoutFreeSlots(list.events)) {
        MergePhraseNoteEvents(list, source, offset, -1);
        return;
    }
    // Inserted one by one, a copy goes after the copies before it at its position: the
    // copies in position order, ties kept in their order.
    std::vector<PhraseNoteEvent> copies(source.begin(), source.end());
    for (PhraseNoteEvent& copy : copies)
        copy.position = ClampTick(int64(copy.position) + offset);
    std::stable_sort(
        copies.begin(), copies.end(),
        [](const PhraseNoteEvent& a, const PhraseNoteEvent& b) { return a.position < b.position; });
    // Merged from the back into the list's own array: on a tie the list's event stays first.
    TArray<PhraseNoteEvent>& events = list.events;
    int32 from = events.Count() - 1;
    int32 to = events.Count() + int32(copies.size()) - 1;
    if (events.Capacity() < to + 1)
        events.Reserve(to + 1);
    events.SetCount(to + 1);
    for (int32 next = int32(copies.size()) - 1; next >= 0; to--) {
        if (from >= 0 && events[from].position > copies[size_t(next)].position)
            events[to] = std::move(events[from--]);
        else
            events[to] = std::move(copies[size_t(next--)]);
    }
}
