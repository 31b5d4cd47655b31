// Tests of the texts a Scale is shown under: display names (also of "Auto" scales), degree
// numerals and the phrase editor's degree labels.

#include "music/NoteNames.h"

#include <gtest/gtest.h>

#include "music/MusicPreferences.h"
#include "music/Scale.h"

namespace {

#define SHARP "\xE2\x99\xAF"
#define FLAT "\xE2\x99\xAD"

class ScaleDisplayTest : public ::testing::Test {
protected:
    void SetUp() override { ResetMusicPreferences(); }
    void TearDown() override { ResetMusicPreferences(); }
};

Scale Named(const char* name, int16 root)
{
    Scale scale;
    scale.InitFromName(name);
    scale.root = root;
    scale.UpdateDegreeTable();
    return scale;
}

}  // namespace

TEST_F(ScaleDisplayTest, DisplayNames)
{
    const struct {
        const char* name;
        int16 root;
        int32 notation;
        int32 glyphs;
        const char* expected;
    } cases[] = {
        {"Minor", 6, 0, 1, "F" SHARP " Minor"},
        {"Minor", 9, 0, 1, "A Minor"},
        {"Major", 5, 0, 1, "F Major"},
        {"Major", 10, 0, 1, "B" FLAT " Major"},   // the key signature spells it
        {"Major", 10, 1, 1, "A" SHARP " Major"},
        {"Major", 1, 2, 1, "D" FLAT " Major"},
        {"Minor", 6, 0, 0, "F# Minor"},
        {"Dorian", 0, 0, 1, "C Dorian"},
        {"", 3, 0, 1, "D" SHARP " "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        SetChordNotation(c.notation);
        SetUseUTF8ForSharpFlat(c.glyphs);
        const Scale scale = Named(c.name, c.root);
        PString out("stale");
        EXPECT_EQ(&GetScaleDisplayName(scale, out), &out);
        EXPECT_EQ(out, c.expected);
        PString viaMember("stale");
        EXPECT_EQ(&scale.GetDisplayName(viaMember), &viaMember);
        EXPECT_EQ(viaMember, c.expected);
        EXPECT_EQ(scale.GetDegreeNumeral(62), GetScaleDegreeNumeral(scale, 62));
    }
}

TEST_F(ScaleDisplayTest, AutoScaleNamesItsChord)
{
    Scale scale = Named("Auto", 0);
    PString out;
    // A new scale's chord has its valid flag cleared.
    EXPECT_EQ(GetScaleDisplayName(scale, out), "Auto");

    scale.chord.InitFromName("tmp");              // C major
    scale.chord.fRoot = 9;
    scale.chord.fName = "Minor";
    scale.chord.fNotes[1] = 3;
    EXPECT_EQ(GetScaleDisplayName(scale, out), "Auto (A Minor)");
    EXPECT_EQ(scale.chord.fDisplayName[0], '\0');  // the scale's chord is left alone

    scale.chord.fName = "";
    EXPECT_EQ(GetScaleDisplayName(scale, out), "Auto");
    scale.chord.fName = "Minor";
    scale.chord.fIsValid = false;
    EXPECT_EQ(GetScaleDisplayName(scale, out), "Auto");
    scale.chord.fIsValid = true;
    scale.chord.fNoteCount = 0;
    EXPECT_EQ(GetScaleDisplayName(scale, out), "Auto");
}

TEST_F(ScaleDisplayTest, DegreeNumerals)
{
    const Scale scale = Named("Major", 0);
    EXPECT_EQ(GetScaleDegreeNumeral(scale, 62), "II");
    EXPECT_EQ(GetScaleDegreeNumeral(scale, 63), SHARP "II");
    EXPECT_EQ(GetScaleDegreeNumeral(scale, 60), "I");
    EXPECT_EQ(GetScaleDegreeNumeral(scale, 71), "VII");
    EXPECT_EQ(GetScaleDegreeNumeral(scale, -1), "VII");

    Scale edited = scale;
    const struct {
        uint8 degree;
        int8 accidental;
        const char* expected;
    } cases[] = {
        {2, 3, "III"},       {2, -2, FLAT FLAT "III"}, {0, 2, SHARP SHARP "I"},
        {11, 0, "XII"},      {12, 0, ""},              {255, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        edited.degreeTable[4] = {c.degree, c.accidental};
        EXPECT_EQ(GetScaleDegreeNumeral(edited, 64), c.expected);
    }
    // Glyphs whatever the preference says.
    SetUseUTF8ForSharpFlat(0);
    EXPECT_EQ(GetScaleDegreeNumeral(scale, 63), SHARP "II");
    // A scale without notes names nothing.
    EXPECT_EQ(GetScaleDegreeNumeral(Scale(), 60), "");
}

TEST_F(ScaleDisplayTest, FormatScaleDegree)
{
    const struct {
        int32 degree;
        int8 alteration;
        const char* expected;
    } cases[] = {
        {0, 0, "\xE2\x85\xA0"},             {11, 0, "\xE2\x85\xAB"},
        {12, 0, "XIII"},                    {23, 0, "XXIV"},
        {0, -2, FLAT FLAT "\xE2\x85\xA0"},  {30, 1, SHARP "XXIV"},
        {-1, 0, "\xE2\x85\xA0"},            {4, -1, FLAT "\xE2\x85\xA4"},
        {6, 2, SHARP SHARP "\xE2\x85\xA6"}, {1, 5, "\xE2\x85\xA1"},
        {200, 0, "\xE2\x85\xA0"},           // a signed byte: -56
        {256 + 17, 0, "XVIII"},             // a signed byte: 17
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.degree << " " << int(c.alteration));
        EXPECT_EQ(FormatScaleDegree(c.degree, c.alteration), c.expected);
    }
}
