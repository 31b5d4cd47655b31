// Small note lists for the phrase tests: fixed-pitch notes from (position, length) pairs.
#pragma once

#include <initializer_list>
#include <vector>

#include "phrase/PhraseNoteList.h"

namespace phrase_test {

struct Note {
    int32 position;
    int32 length;
    int16 pitch = 60;
    uint32 flags = kNoteFixedPitch;
};

inline PhraseNoteEvent MakeNote(const Note& note)
{
    PhraseNoteEvent event;
    event.position = note.position;
    event.length = note.length;
    event.pitch = note.pitch;
    event.noteIndex = int8(note.pitch);
    event.flags = note.flags;
    return event;
}

inline PhraseNoteList MakeNotes(std::initializer_list<Note> notes, int32 length = 1024)
{
    PhraseNoteList list;
    list.Clear(length);
    for (const Note& note : notes)
        list.AddEvent(MakeNote(note));
    return list;
}

// Position and length of every event, in array order.
inline std::vector<std::pair<int32, int32>> Spans(const PhraseNoteList& list)
{
    std::vector<std::pair<int32, int32>> out;
    for (const PhraseNoteEvent& event : list.events)
        out.emplace_back(event.position, event.length);
    return out;
}

using SpanList = std::vector<std::pair<int32, int32>>;

// The pitch of every event, in array order.
inline std::vector<int16> Pitches(const PhraseNoteList& list)
{
    std::vector<int16> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.pitch);
    return out;
}

} // namespace phrase_test
