// Small basic note lists for the phrase tests.
#pragma once

#include <initializer_list>
#include <utility>
#include <vector>

#include "phrase/NoteList.h"

namespace phrase_test {

// Turns brace-written note specs into a NoteList, and flattens such a list back into plain vectors
// that a test can compare with literals.
struct Basic {
    int32 position;
    int32 length;
    int32 pitch = 60;
    int32 flags = 0;
};

inline NoteList MakeBasicNotes(std::initializer_list<Basic> notes, int32 length = 1024)
{
    NoteList list;
    // The list's length is set on its own and is not derived from the notes, so a note may end
    // before or after it.
    list.length = length;
    int32 index = 0;
    for (const Basic& spec : notes) {
        BasicNote& note = AddNewNote(list.notes);
        note.position = spec.position;
        note.length = spec.length;
        note.pitch = spec.pitch;
        note.flags = spec.flags;
        note.velocity = 1.0f;
        // Numbers the notes from 0 in the order written, whatever their positions.
        note.source_index = index++;
    }
    return list;
}

inline std::vector<std::pair<int32, int32>> BasicSpans(const NoteList& list)
{
    std::vector<std::pair<int32, int32>> out;
    for (const BasicNote& note : list.notes)
        out.emplace_back(note.position, note.length);
    return out;
}

inline std::vector<int32> BasicPitches(const NoteList& list)
{
    std::vector<int32> out;
    for (const BasicNote& note : list.notes)
        out.push_back(note.pitch);
    return out;
}

} // namespace phrase_test
