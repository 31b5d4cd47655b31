// Feeds arbitrary text to the note-selection pattern reader, as a generator setting loaded
// from a file or typed by the user would reach it. Every parse must end, give at least one
// and at most one event per character (plus the default "#1"), and keep fixed pitches within
// MIDI's 0..127.
#include <cstdlib>
#include <string>

#include "phrase/NoteSelectionPattern.h"
#include "phrase/PhraseNoteEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    // The first byte picks the octave numbering, the rest is the text (cut at a zero byte).
    const int32 baseOctave = size > 0 ? int32(int8(data[0])) : -1;
    const std::string text(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                           size > 0 ? size - 1 : 0);

    TArray<PhraseNoteEvent> events;
    ParseNoteSelectionPattern(events, text.c_str(), baseOctave);
    if (events.Count() < 1 || size_t(events.Count()) > text.size() + 1)
        std::abort();
    for (const PhraseNoteEvent& event : events) {
        if ((event.flags & kNoteFixedPitch) != 0 && !IsMidiPitch(event.noteIndex))
            std::abort();
    }
    return 0;
}
