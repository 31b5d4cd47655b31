// Tests of note names, chord-tone degrees and labels, roman numerals and the two text tests,
// under the spelling preferences.

#include "music/NoteNames.h"

#include <climits>

#include <gtest/gtest.h>

#include "music/MusicPreferences.h"
#include "music/Scale.h"

namespace {

#define SHARP "\xE2\x99\xAF"
#define FLAT "\xE2\x99\xAD"

// Every test starts and ends with the default preferences: they are process-wide.
class NoteNamesTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMusicPreferences(); }
    void TearDown() override { ResetMusicPreferences(); }
};

Scale MajorOn(int16 root)
{
    Scale scale;
    scale.InitFromName("Major");
    scale.root = root;
    scale.UpdateDegreeTable();
    return scale;
}

}  // namespace

TEST_F(NoteNamesTest, PreferenceDefaults)
{
    EXPECT_EQ(GetBaseOctave(), -1);
    EXPECT_EQ(GetChordNotation(), 0);
    EXPECT_EQ(GetUseUTF8ForSharpFlat(), 1);
    EXPECT_TRUE(UseAccidentalGlyphs(true));
    EXPECT_FALSE(UseAccidentalGlyphs(false));
    SetUseUTF8ForSharpFlat(0);
    EXPECT_FALSE(UseAccidentalGlyphs(true));
}

TEST_F(NoteNamesTest, StaticTables)
{
    const TArray<const char*>& sharp = GetNoteNameTableSharp();
    const TArray<const char*>& flat = GetNoteNameTableFlat();
    const TArray<const char*>& both = GetNoteNameTableBoth();
    ASSERT_EQ(sharp.Count(), 12);
    ASSERT_EQ(flat.Count(), 12);
    ASSERT_EQ(both.Count(), 12);
    EXPECT_STREQ(sharp[1], "C\xE2\x99\xAF");
    EXPECT_STREQ(flat[1], "D\xE2\x99\xAD");
    EXPECT_STREQ(both[10], "A" SHARP "/B" FLAT);
    EXPECT_STREQ(both[11], "B");
    EXPECT_EQ(&GetNoteNameTableSharp(), &sharp);   // built once

    const TArray<const char*>& roman = GetRomanNumeralTable();
    ASSERT_EQ(roman.Count(), 24);
    EXPECT_STREQ(roman[0], "I");
    EXPECT_STREQ(roman[17], "XVIII");
    EXPECT_STREQ(roman[23], "XXIV");
}

TEST_F(NoteNamesTest, ScaleSelectorNames)
{
    const struct {
        int32 notation;
        int32 pitchClass;
        const char* expected;
    } cases[] = {
        {0, 1, "C" SHARP "/D" FLAT}, {1, 1, "C" SHARP}, {2, 1, "D" FLAT}, {-1, 3, "E" FLAT},
        {0, -5, "C"},                {0, 40, "B"},      {1, 6, "F" SHARP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.notation << " " << c.pitchClass);
        SetChordNotation(c.notation);
        EXPECT_STREQ(GetScaleSelectorNoteName(c.pitchClass), c.expected);
    }
}

TEST_F(NoteNamesTest, SpellingFollowsTheScale)
{
    const Scale flatScale = MajorOn(5);    // F major
    const Scale sharpScale = MajorOn(2);   // D major
    const struct {
        const Scale* scale;
        int32 useGlyphs;
        bool symbols;
        const char* expected;
    } cases[] = {
        {&flatScale, 1, true, "D" FLAT},   {&flatScale, 1, false, "Db"},
        {&flatScale, 0, true, "Db"},       {&sharpScale, 1, true, "C" SHARP},
        {&sharpScale, 1, false, "C#"},     {&sharpScale, 0, true, "C#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SetUseUTF8ForSharpFlat(c.useGlyphs);
        PString name;
        EXPECT_EQ(GetNoteNameInScale(name, 61, false, c.scale, c.symbols), c.expected);
        EXPECT_EQ(GetNoteName(61, c.scale, c.symbols), c.expected);
        EXPECT_EQ(GetNoteNameWithOctave(61, c.scale, c.symbols), PString(c.expected) + "4");
    }
}

TEST_F(NoteNamesTest, SpellingByNotation)
{
    // Without a Scale notation 0 gives sharps in the in-scale name and flats in the other two;
    // a Scale only decides under notation 0.
    const Scale sharpScale = MajorOn(2);
    const struct {
        int32 notation;
        const Scale* scale;
        const char* inScale;
        const char* plain;
    } cases[] = {
        {0, nullptr, "C#", "Db"},     {1, nullptr, "C#", "C#"},       {2, nullptr, "Db", "Db"},
        {-7, nullptr, "Db", "Db"},    {1, &sharpScale, "C#", "C#"},   {2, &sharpScale, "Db", "Db"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notation);
        SetChordNotation(c.notation);
        PString name;
        EXPECT_EQ(GetNoteNameInScale(name, 61, false, c.scale, false), c.inScale);
        EXPECT_EQ(GetNoteName(61, c.scale, false), c.plain);
        EXPECT_EQ(GetNoteNameWithOctave(61, c.scale, false), PString(c.plain) + "4");
    }
}

TEST_F(NoteNamesTest, OctaveNumbers)
{
    const struct {
        int32 baseOctave;
        int16 pitch;
        const char* expected;
    } cases[] = {
        {-1, 60, "C4"},  {-1, 0, "C-1"}, {-1, 127, "G9"}, {-2, 60, "C3"}, {0, 60, "C5"},
        {-1, 11, "B-1"}, {-1, 12, "C0"}, {-1, -1, "B-1"}, {-1, -13, "B-2"}, {-1, 70, "Bb4"},
        {-1, -200, "E-17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SetBaseOctave(c.baseOctave);
        EXPECT_EQ(GetNoteNameWithOctave(c.pitch, nullptr, false), c.expected);
    }
    PString name;
    SetBaseOctave(-1);
    EXPECT_EQ(GetNoteNameInScale(name, 61, true, nullptr, true), "C" SHARP "4");
    EXPECT_EQ(GetNoteName(60 + 11, nullptr, false), "B");
}

TEST_F(NoteNamesTest, IntervalToDegree)
{
    const struct {
        int32 semitones;
        int32 degree;
        int32 accidental;
    } table[] = {
        {0, 1, 0},   {1, 2, -1},  {2, 2, 0},   {3, 3, -1},  {4, 3, 0},   {5, 4, 0},
        {6, 5, -1},  {7, 5, 0},   {8, 5, 1},   {9, 6, 0},   {10, 7, -1}, {11, 7, 0},
        {12, 8, 0},  {13, 9, -1}, {14, 9, 0},  {15, 9, 1},  {16, 11, -1}, {17, 11, 0},
        {18, 11, 1}, {19, 13, -1}, {20, 13, 0}, {21, 13, 1},
        // Folded into 0..21 first.
        {24, 8, 0},  {22, 7, -1}, {33, 13, 1}, {34, 7, -1}, {-1, 7, 0},  {-12, 1, 0},
        {-25, 7, 0}, {INT_MAX, 13, -1}, {INT_MIN, 3, 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.semitones);
        int8 accidental = 99;
        EXPECT_EQ(IntervalToDegree(c.semitones, accidental), c.degree);
        EXPECT_EQ(accidental, c.accidental);
    }
    int8 accidental = 0;
    IntervalToDegree(10, accidental);
    EXPECT_EQ(uint8(accidental), 255);   // stored as a byte
}

TEST_F(NoteNamesTest, ChordSymbolText)
{
    const struct {
        int32 degree;
        int8 accidental;
        const char* expected;
    } cases[] = {
        {3, -1, FLAT "3"}, {1, 0, "R"},         {11, 1, SHARP "11"}, {5, 1, SHARP "5"},
        {5, -1, FLAT "5"}, {14, 0, ""},         {0, -1, FLAT},       {13, 0, "13"},
        {10, 0, "10"},     {9, 2, "9"},         {-3, 1, SHARP},      {7, int8(255), FLAT "7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degree << " " << int(c.accidental));
        EXPECT_EQ(GetChordSymbolText(c.degree, c.accidental), c.expected);
    }
    // The labels are glyphs whatever the preference says: they are marker graphics.
    SetUseUTF8ForSharpFlat(0);
    EXPECT_EQ(GetChordSymbolText(3, -1), FLAT "3");
}

TEST_F(NoteNamesTest, ParseNoteName)
{
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"C4", true},     {"G9", true},    {"G#9", false}, {"Cb-1", false}, {"X4", false},
        {"c", true},      {"C-1", true},   {"B#-1", true}, {"Gb9", true},   {"A9", false},
        {"H4", true},     {"bb3", true},   {"e 4", true},  {"", false},     {"#4", false},
        {"C-2", false},   {"C99999999999999999999", false}, {"C-99999999999999", false},
        {"F#x", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseNoteName(c.text), c.expected);
    }
    // The fixed numbering, whatever the preference.
    SetBaseOctave(-2);
    EXPECT_FALSE(ParseNoteName("G#9"));
    EXPECT_TRUE(ParseNoteName("C-1"));
    EXPECT_FALSE(ParseNoteName(nullptr));
}

TEST_F(NoteNamesTest, ParseRomanNumeral)
{
    const struct {
        const char* text;
        int32 expected;
    } cases[] = {
        {"iv", 4},      {"XXIV7", 24}, {"IIII", 0}, {"b5", 0},   {"V7/ii", 5}, {"vii", 7},
        {"xIv", 14},    {"I", 1},      {"", 0},     {"M", 0},    {"XXV", 0},   {"VIIm", 7},
        {"IIIIIIIIIIIIIIIIIIIIIIIIIIIIIIII", 0},   // a run of 32
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseRomanNumeral(c.text), c.expected);
    }
    EXPECT_EQ(ParseRomanNumeral(nullptr), 0);
}

TEST_F(NoteNamesTest, AccidentalsAndNumerals)
{
    const struct {
        int32 alteration;
        const char* letters;
        const char* glyphs;
    } cases[] = {
        {-2, "bb", FLAT FLAT}, {-1, "b", FLAT}, {0, "", ""}, {1, "#", SHARP},
        {2, "##", SHARP SHARP}, {3, "", ""}, {-3, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alteration);
        EXPECT_STREQ(GetAccidentalLetters(c.alteration), c.letters);
        EXPECT_STREQ(GetAccidentalGlyphs(c.alteration), c.glyphs);
    }
    EXPECT_STREQ(GetRomanNumeralForDegree(0, false), "I");
    EXPECT_STREQ(GetRomanNumeralForDegree(6, true), "vii");
    EXPECT_STREQ(GetRomanNumeralForDegree(13, false), "II");
    EXPECT_STREQ(GetRomanNumeralForDegree(-1, true), "xii");
}
