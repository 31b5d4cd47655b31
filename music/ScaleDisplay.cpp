// The texts a Scale is shown under: its display name, the numeral of a pitch's degree and the
// degree labels of the phrase editor. They read the scale and never change it; the display
// name of an "Auto" scale names its chord through a copy, since naming may touch the chord's
// flags and buffer.

#include "music/ChordNames.h"
#include "music/NoteNames.h"
#include "music/Scale.h"

namespace {

constexpr int32 kDegreeLabelCount = 24;
// U+2160 .. U+216B, then plain letters: Unicode has no single numerals past twelve.
constexpr const char* kDegreeLabels[kDegreeLabelCount] = {
    "\xE2\x85\xA0", "\xE2\x85\xA1", "\xE2\x85\xA2", "\xE2\x85\xA3", "\xE2\x85\xA4",
    "\xE2\x85\xA5", "\xE2\x85\xA6", "\xE2\x85\xA7", "\xE2\x85\xA8", "\xE2\x85\xA9",
    "\xE2\x85\xAA", "\xE2\x85\xAB", "XIII",         "XIV",          "XV",
    "XVI",          "XVII",         "XVIII",        "XIX",          "XX",
    "XXI",          "XXII",         "XXIII",        "XXIV",
};

int32 PitchClass(int32 pitch)
{
    const int32 remainder = pitch % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

}  // namespace

PString& GetScaleDisplayName(const Scale& scale, PString& out)
{
    if (scale.name == "Auto") {
        out = "Auto";
        if (scale.chord.IsSet()) {
            BasicChord chord(scale.chord);
            out += " (";
            out += GetChordDisplayName(chord, kChordStyleNoteNames, &scale);
            out += ")";
        }
        return out;
    }
    PString text;
    GetNoteNameInScale(text, scale.root, false, &scale, true);
    text += " ";
    text += scale.name;
    out = text;
    return out;
}

PString GetScaleDegreeNumeral(const Scale& scale, int16 pitch)
{
    const ScaleDegreeEntry& entry = scale.degreeTable[PitchClass(pitch)];
    PString text;
    if (entry.degree > 11)
        return text;
    const TArray<const char*>& numerals = GetRomanNumeralTable();
    const int32 index = entry.degree < numerals.Count() ? entry.degree : numerals.Count() - 1;
    text = GetAccidentalGlyphs(entry.accidental);
    text += numerals[index];
    return text;
}

PString FormatScaleDegree(int32 degree, int8 alteration)
{
    int32 index = int8(degree);
    if (index < 0)
        index = 0;
    if (index >= kDegreeLabelCount)
        index = kDegreeLabelCount - 1;
    PString text;
    text = GetAccidentalGlyphs(alteration);
    text += kDegreeLabels[index];
    return text;
}

PString& Scale::GetDisplayName(PString& out) const
{
    return GetScaleDisplayName(*this, out);
}

PString Scale::GetDegreeNumeral(int16 pitch) const
{
    return GetScaleDegreeNumeral(*this, pitch);
}
