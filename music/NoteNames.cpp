// Note names, chord-tone labels, roman numerals and the two text tests.
//
// Two spelling rules differ on purpose: without a Scale and with notation 0, the in-scale name
// spells with sharps while the plain and octave names spell with flats. Each has callers that
// show it, so both stay. The tables are function statics: built once, thread-safe, on first
// use, and never changed afterwards.

#include "music/NoteNames.h"

#include <cstring>

#include "music/MusicPreferences.h"
#include "music/Scale.h"

namespace {

// UTF-8 of U+266F and U+266D.
#define SHARP "\xE2\x99\xAF"
#define FLAT "\xE2\x99\xAD"

constexpr const char* kSharpGlyphNames[12] = {
    "C", "C" SHARP, "D", "D" SHARP, "E", "F", "F" SHARP, "G", "G" SHARP, "A", "A" SHARP, "B",
};
constexpr const char* kFlatGlyphNames[12] = {
    "C", "D" FLAT, "D", "E" FLAT, "E", "F", "G" FLAT, "G", "A" FLAT, "A", "B" FLAT, "B",
};
constexpr const char* kBothGlyphNames[12] = {
    "C", "C" SHARP "/D" FLAT, "D", "D" SHARP "/E" FLAT, "E", "F", "F" SHARP "/G" FLAT,
    "G", "G" SHARP "/A" FLAT, "A", "A" SHARP "/B" FLAT, "B",
};
constexpr const char* kSharpPlainNames[12] = {
    "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B",
};
constexpr const char* kFlatPlainNames[12] = {
    "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B",
};

constexpr int32 kRomanCount = 24;
constexpr const char* kRomanNumerals[kRomanCount] = {
    "I",    "II",   "III",   "IV",   "V",   "VI",   "VII",   "VIII",
    "IX",   "X",    "XI",    "XII",  "XIII", "XIV", "XV",    "XVI",
    "XVII", "XVIII", "XIX",  "XX",   "XXI",  "XXII", "XXIII", "XXIV",
};
constexpr const char* kLowerRomanNumerals[12] = {
    "i", "ii", "iii", "iv", "v", "vi", "vii", "viii", "ix", "x", "xi", "xii",
};

TArray<const char*> MakeTable(const char* const* names, int32 count)
{
    TArray<const char*> table;
    for (int32 i = 0; i < count; i++)
        table.Add(names[i]);
    return table;
}

int32 PitchClass(int32 pitch)
{
    const int32 remainder = pitch % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

// Which 12-entry table a note-name function reads. `withoutScaleSharpFor0` is the one rule
// in which the in-scale name and the other two differ.
const char* const* ChooseNames(const Scale* scale, bool symbols, bool withoutScaleSharpFor0)
{
    const bool glyphs = UseAccidentalGlyphs(symbols);
    const int32 notation = GetChordNotation();
    bool flats;
    if (scale != nullptr && notation == kChordNotationByScale)
        flats = scale->UsesFlats() == 1;
    else if (notation == kChordNotationSharps)
        flats = false;
    else if (notation == kChordNotationByScale)
        flats = !withoutScaleSharpFor0;
    else
        flats = true;
    if (glyphs)
        return flats ? kFlatGlyphNames : kSharpGlyphNames;
    return flats ? kFlatPlainNames : kSharpPlainNames;
}

// Truncating division, as the octave numbers have always counted (pitch -1 is in octave 0).
int32 OctaveNumber(int32 pitch)
{
    return pitch / 12 + GetBaseOctave();
}

int32 NoteLetterValue(char letter)
{
    switch (letter) {
    case 'C': case 'c': return 0;
    case 'D': case 'd': return 2;
    case 'E': case 'e': return 4;
    case 'F': case 'f': return 5;
    case 'G': case 'g': return 7;
    case 'A': case 'a': return 9;
    case 'B': case 'b': case 'H': case 'h': return 11;
    default: return -1;
    }
}

bool IsRomanLetter(char c)
{
    return c == 'I' || c == 'V' || c == 'X' || c == 'i' || c == 'v' || c == 'x';
}

// The decimal number at `text` as atoi reads it (blanks, a sign, digits), but saturating far
// outside any octave instead of overflowing.
int32 ReadDecimal(const char* text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        text++;
    bool negative = false;
    if (*text == '-' || *text == '+')
        negative = *text++ == '-';
    int32 value = 0;
    for (; *text >= '0' && *text <= '9'; text++) {
        if (value < 100000)
            value = value * 10 + (*text - '0');
    }
    return negative ? -value : value;
}

}  // namespace

const TArray<const char*>& GetNoteNameTableSharp()
{
    static const TArray<const char*> sTable = MakeTable(kSharpGlyphNames, 12);
    return sTable;
}

const TArray<const char*>& GetNoteNameTableFlat()
{
    static const TArray<const char*> sTable = MakeTable(kFlatGlyphNames, 12);
    return sTable;
}

const TArray<const char*>& GetNoteNameTableBoth()
{
    static const TArray<const char*> sTable = MakeTable(kBothGlyphNames, 12);
    return sTable;
}

const TArray<const char*>& GetRomanNumeralTable()
{
    static const TArray<const char*> sTable = MakeTable(kRomanNumerals, kRomanCount);
    return sTable;
}

const char* GetScaleSelectorNoteName(int32 pitchClass)
{
    const int32 index = pitchClass < 0 ? 0 : (pitchClass > 11 ? 11 : pitchClass);
    const int32 notation = GetChordNotation();
    if (notation == kChordNotationSharps)
        return GetNoteNameTableSharp()[index];
    if (notation != kChordNotationByScale)
        return GetNoteNameTableFlat()[index];
    return GetNoteNameTableBoth()[index];
}

PString& GetNoteNameInScale(PString& out, int16 pitch, bool withOctave, const Scale* scale,
                            bool symbols)
{
    const char* name = ChooseNames(scale, symbols, true)[PitchClass(pitch)];
    if (withOctave)
        out = PString::Format("%s%d", name, OctaveNumber(pitch));
    else
        out = name;
    return out;
}

PString GetNoteNameWithOctave(int16 pitch, const Scale* scale, bool symbols)
{
    const char* name = ChooseNames(scale, symbols, false)[PitchClass(pitch)];
    return PString::Format("%s%d", name, OctaveNumber(pitch));
}

PString GetNoteName(int16 pitch, const Scale* scale, bool symbols)
{
    PString out;
    out = ChooseNames(scale, symbols, false)[PitchClass(pitch)];
    return out;
}

int32 IntervalToDegree(int32 semitones, int8& accidental)
{
    static constexpr int8 kDegrees[22] = {
        1, 2, 2, 3, 3, 4, 5, 5, 5, 6, 7, 7, 8, 9, 9, 9, 11, 11, 11, 13, 13, 13,
    };
    static constexpr int8 kAccidentals[22] = {
        0, -1, 0, -1, 0, 0, -1, 0, 1, 0, -1, 0, 0, -1, 0, 1, -1, 0, 1, -1, 0, 1,
    };
    // Whole octaves added below 0 and taken away above 21, in one step each way.
    int32 s = semitones;
    if (s < 0) {
        s %= 12;
        if (s < 0)
            s += 12;
    } else if (s > 21) {
        s -= 12 * ((s - 21 + 11) / 12);
    }
    accidental = kAccidentals[s];
    return kDegrees[s];
}

PString GetChordSymbolText(int32 degree, int8 accidental)
{
    PString text;
    if (accidental == -1)
        text = FLAT;
    else if (accidental == 1)
        text = SHARP;
    if (degree == 1)
        text += "R";
    else if (degree >= 2 && degree <= 13)
        text += PString::Format("%d", int(degree));
    return text;
}

const char* GetAccidentalLetters(int32 alteration)
{
    switch (alteration) {
    case -2: return "bb";
    case -1: return "b";
    case 1: return "#";
    case 2: return "##";
    default: return "";
    }
}

const char* GetAccidentalGlyphs(int32 alteration)
{
    switch (alteration) {
    case -2: return FLAT FLAT;
    case -1: return FLAT;
    case 1: return SHARP;
    case 2: return SHARP SHARP;
    default: return "";
    }
}

const char* GetRomanNumeralForDegree(int32 degree, bool lowerCase)
{
    const int32 index = PitchClass(degree);
    return lowerCase ? kLowerRomanNumerals[index] : kRomanNumerals[index];
}

bool ParseNoteName(const char* text)
{
    if (text == nullptr)
        return false;
    const int32 letter = NoteLetterValue(text[0]);
    if (letter < 0)
        return false;
    const char* rest = text + 1;
    int32 accidental = 0;
    if (*rest == '#') {
        accidental = 1;
        rest++;
    } else if (*rest == 'b') {
        accidental = -1;
        rest++;
    }
    const int32 octave = ReadDecimal(rest);
    const int32 pitch = letter + accidental + (octave + 1) * 12;
    return pitch >= 0 && pitch <= 127;
}

int32 ParseRomanNumeral(const char* text)
{
    static constexpr int32 kLongestRun = 31;
    if (text == nullptr || !IsRomanLetter(text[0]))
        return 0;
    char run[kLongestRun + 1];
    int32 length = 0;
    while (IsRomanLetter(text[length])) {
        if (length == kLongestRun)
            return 0;
        const char c = text[length];
        run[length++] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    run[length] = '\0';
    const TArray<const char*>& table = GetRomanNumeralTable();
    for (int32 i = 0; i < table.Count(); i++) {
        if (std::strcmp(table[i], run) == 0)
            return i + 1;
    }
    return 0;
}
