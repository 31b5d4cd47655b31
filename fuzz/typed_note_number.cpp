// Feeds arbitrary text, as typed into the chord-range note selectors, to the reader of note
// names and numbers, under the notation the first byte picks. The reader must not read past
// the text and gives a note 0..127 or -1; a note it finds reads back from its own name in
// the notation in force and from its decimal number.

#include <cstdlib>
#include <string>

#include "editor/options/OptionTabs.h"
#include "music/MusicPreferences.h"
#include "music/NoteNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    SetChordNotation(data[0] % 3);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1); // stops at a NUL
    const int16 note = NoteNumberFromText(text.c_str());
    if (note < -1 || note > 127)
        std::abort();
    if (note >= 0) {
        PString name;
        GetNoteNameInScale(name, note, true, nullptr, data[0] >= 128);
        if (NoteNumberFromText(name.String()) != note)
            std::abort();
        if (NoteNumberFromText(std::to_string(note).c_str()) != note)
            std::abort();
    }
    ResetMusicPreferences();
    return 0;
}
