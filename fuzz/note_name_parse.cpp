// Feeds arbitrary text to the note-name and roman-numeral tests and to the symbol-suffix
// glyph pass, all of which read chord texts from user records. None may read past the text;
// a numeral found must be the table entry its leading letters spell, and the glyph pass may
// only lengthen the text.

#include <cstdlib>
#include <cstring>
#include <string>

#include "music/ChordNames.h"
#include "music/NoteNames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);   // stops at a NUL
    const char* chars = text.c_str();

    ParseNoteName(chars);

    const int32 degree = ParseRomanNumeral(chars);
    if (degree < 0 || degree > 24)
        std::abort();
    if (degree > 0) {
        const char* numeral = GetRomanNumeralTable()[degree - 1];
        const size_t length = std::strlen(numeral);
        for (size_t i = 0; i < length; i++) {
            const char c = chars[i];
            if ((c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c) != numeral[i])
                std::abort();
        }
    }

    const PString suffix(chars);
    const PString replaced = ReplaceSuffixAccidentals(suffix);
    if (replaced.Length() < suffix.Length())
        std::abort();
    return 0;
}
