// Chord text parsing against a small registered vocabulary: roots by note name, numeral and
// degree number, qualities by short name, slash basses, octave digits, voicings and the
// shortening retries.
#include "music/BasicChord.h"

#include <gtest/gtest.h>

#include <string>

#include "music/MusicLookup.h"
#include "music/MusicPreferences.h"
#include "tests/music/FakeChordVocabulary.h"

using musictest::FakeChordVocabulary;

namespace {

FakeChordVocabulary* NewVocabulary()
{
    return new FakeChordVocabulary({
        {"Major", ",M,Maj", {0, 4, 7}},
        {"Minor", "m, min", {0, 3, 7}},
        {"Dominant 7th", "7", {0, 4, 7, 10}},
        {"Major 6/9", "69,6/9", {0, 4, 7, 9, 14}},
        {"5th", "5", {0, 7}},
    });
}

class ChordParsingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetMusicPreferences();
        fVocabulary.reset(NewVocabulary());
    }
    void TearDown() override { fVocabulary.reset(); }

    std::unique_ptr<FakeChordVocabulary> fVocabulary;
};

struct Parsed {
    const char* text;
    const char* name;
    int16 root;
    int16 bass;
    bool scaleDegree;
    int8 rootAlteration;
    int8 bassAlteration;
    int32 octave;
};

}  // namespace

TEST_F(ChordParsingTest, TextsGiveNameRootBassAndOctave)
{
    const Parsed cases[] = {
        {"", "Major", 0, -1, false, 0, 0, -1},
        {"C", "Major", 0, -1, false, 0, 0, -1},
        {"c", "Major", 0, -1, false, 0, 0, -1},
        {"Bb", "Major", 10, -1, false, 0, 0, -1},
        {"H", "Major", 11, -1, false, 0, 0, -1},
        {"CMAJ", "Major", 0, -1, false, 0, 0, -1},
        {"F#m", "Minor", 6, -1, false, 0, 0, -1},
        {"F\xE2\x99\xAFm", "Minor", 6, -1, false, 0, 0, -1},
        {"( F# m )", "Minor", 6, -1, false, 0, 0, -1},
        {"Gmin", "Minor", 7, -1, false, 0, 0, -1},
        // A root below C is B, and a bass below C is B too.
        {"Cb", "Major", 11, -1, false, 0, 0, -1},
        {"C/Cb", "Major", 0, 11, false, 0, 0, -1},
        {"B#", "Major", 0, -1, false, 0, 0, -1},
        {"G7/B", "Dominant 7th", 7, 11, false, 0, 0, -1},
        {"C6/9", "Major 6/9", 0, -1, false, 0, 0, -1},
        {"C3", "Major", 0, -1, false, 0, 0, 4},
        {"C5", "5th", 0, -1, false, 0, 0, -1},
        {"V7", "Dominant 7th", 4, -1, true, 0, 0, -1},
        {"ii", "Minor", 1, -1, true, 0, 0, -1},
        {"ii7", "Dominant 7th", 1, -1, true, 0, 0, -1},
        {"bVII", "Major", 6, -1, true, -1, 0, -1},
        {"##IV", "Major", 3, -1, true, 2, 0, -1},
        {"IV/vi", "Major", 3, 5, true, 0, 0, -1},
        {"I/bIII", "Major", 0, 2, true, 0, -1, -1},
        {"I/bZ", "Major", 0, -1, true, 0, -1, -1},
        {"5sus4", "Major", 4, -1, true, 0, 0, -1},
        {"1/12", "Major", 0, 11, true, 0, 0, -1},
        {"C7 foo", "Dominant 7th", 0, -1, false, 0, 0, -1},
        {"Xyz", "Major", 9, -1, true, 0, 0, -1},
        {"Qq", "Major", 0, -1, false, 0, 0, -1},
    };
    for (const Parsed& c : cases) {
        SCOPED_TRACE(c.text);
        BasicChord chord;
        chord.ParseName(c.text);
        EXPECT_EQ(chord.fName, c.name);
        EXPECT_EQ(chord.fRoot, c.root);
        EXPECT_EQ(chord.fBass, c.bass);
        EXPECT_EQ(chord.fIsScaleDegree, c.scaleDegree);
        EXPECT_EQ(chord.fRootAlteration, c.rootAlteration);
        EXPECT_EQ(chord.fBassAlteration, c.bassAlteration);
        EXPECT_EQ(chord.fOctave, c.octave);
        EXPECT_TRUE(chord.IsSet());
        EXPECT_EQ(chord.fKind, BasicChord::kKeyboardChord);
    }
}

TEST_F(ChordParsingTest, NullTextAndNoVocabularyGiveTheMajorTriadOnC)
{
    BasicChord chord;
    chord.fRoot = 5;
    chord.ParseName(nullptr);
    EXPECT_EQ(chord.fName, "Major");
    EXPECT_EQ(chord.fRoot, 0);

    fVocabulary.reset();
    chord.ParseName("F#m7");
    EXPECT_EQ(chord.fName, "Major");
    EXPECT_EQ(chord.fRoot, 0);
    EXPECT_EQ(chord.fNoteCount, 3);
}

TEST_F(ChordParsingTest, OctaveDigitFollowsTheBaseOctave)
{
    SetBaseOctave(0);
    BasicChord chord;
    chord.ParseName("D4m");
    EXPECT_EQ(chord.fName, "Minor");
    EXPECT_EQ(chord.fRoot, 2);
    EXPECT_EQ(chord.fOctave, 4);
    ResetMusicPreferences();
}

TEST_F(ChordParsingTest, BracketsSetTheVoicingWithItsBlanks)
{
    const struct {
        const char* text;
        const char* voicing;
    } cases[] = {
        {"Am[1;0;0]", "1;0;0"},
        {"Am[1ST INV@1;0;0]", "1ST INV@1;0;0"},
        {"V7[0;0;1;0", "0;0;1;0"},
        {"C/E[0;1;0]", "0;1;0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BasicChord chord;
        chord.ParseName(c.text);
        EXPECT_EQ(chord.fVoicingText, c.voicing);
        EXPECT_NE(chord.fVoicingCode[0], 0);
    }
}

// The lead-sheet readings only fill in where the text as written names nothing: a vocabulary
// that lists "^7", "j7", "add6" or "7/b9" as qualities of its own keeps them.
TEST(ChordParsingLeadSheetTest, TheVocabularyAsWrittenComesFirst)
{
    ResetMusicPreferences();
    FakeChordVocabulary vocabulary({
        {"Major", ",M,Maj", {0, 4, 7}},
        {"Minor", "m", {0, 3, 7}},
        {"Major 7th", "maj7,\xCE\x94", {0, 4, 7, 11}},
        {"Major 6th", "6", {0, 4, 7, 9}},
        {"Dominant 7th b9", "7b9", {0, 4, 7, 10, 13}},
        {"Caret", "^7", {0, 1}},
        {"Jay", "j7", {0, 2}},
        {"Added", "add6", {0, 3}},
        {"Slashed", "7/b9", {0, 5}},
    });
    const struct {
        const char* text;
        const char* name;
        int16 bass;
    } cases[] = {
        {"C^7", "Caret", -1},     {"Cj7", "Jay", -1},      {"Cadd6", "Added", -1},
        {"C7/b9", "Slashed", -1}, {"C^", "Major 7th", -1}, {"Cmadd6", "Minor", -1},
        {"Cm/B", "Minor", 11}, // a bass note stays a bass note
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        BasicChord chord;
        chord.ParseName(c.text);
        EXPECT_EQ(chord.fName, c.name);
        EXPECT_EQ(chord.fBass, c.bass);
    }
}

TEST_F(ChordParsingTest, AChordWithoutALetterKeepsItsRoot)
{
    BasicChord chord;
    chord.ParseName("E");
    chord.ParseName("m");
    EXPECT_EQ(chord.fName, "Minor");
    EXPECT_EQ(chord.fRoot, 4);
}

TEST_F(ChordParsingTest, LongAndHostileTextsEndInAChord)
{
    const std::string cases[] = {
        std::string(100000, 'z'),
        std::string(5000, ' ') + "G7",
        "C" + std::string(3000, '/'),
        std::string(2000, '[') + "]",
        std::string("\x01\x80\xFF") + "Am",
        "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
        "##########",
        "0/",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 20));
        BasicChord chord;
        chord.ParseName(text.c_str());
        EXPECT_TRUE(chord.IsSet());
    }
}

TEST(ChordShortNameTest, MatchesFoldsEveryLetterButM)
{
    BasicChord major;
    major.fShortName = ",M,Maj";
    BasicChord minor;
    minor.fShortName = "m, min,  -";
    const struct {
        const BasicChord* chord;
        const char* text;
        bool matches;
    } cases[] = {
        {&major, "", true},       {&major, "M", true},    {&major, "MAJ", true},
        {&major, "maj", false},   {&major, "m", false},   {&minor, "m", true},
        {&minor, "M", false},     {&minor, "MIN", false}, {&minor, "mIN", true},  {&minor, "-", true},
        {&minor, " min", false},  {&minor, "", false},    {&major, nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(c.chord->MatchesShortName(c.text), c.matches);
    }
}
