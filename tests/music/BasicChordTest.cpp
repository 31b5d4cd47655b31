#include "music/BasicChord.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "music/MusicLookup.h"
#include "music/Scale.h"
#include "music/VoicingCodes.h"

namespace {

std::vector<int16> Notes(const BasicChord& chord)
{
    return std::vector<int16>(chord.fNotes, chord.fNotes + chord.fNoteCount);
}

BasicChord MakeChord(std::initializer_list<int16> notes, int16 root = 0)
{
    BasicChord chord;
    const std::vector<int16> list(notes);
    chord.InitFromNotes("Test", int32(list.size()), list.data(), false);
    chord.fRoot = root;
    return chord;
}

Scale CMajor()
{
    Scale scale;
    scale.InitFromName("Major");
    return scale;
}

}  // namespace

TEST(BasicChordTest, NewChordIsAtDefaultsAndNotSet)
{
    const BasicChord chord;
    EXPECT_EQ(chord.fRoot, 0);
    EXPECT_EQ(chord.fBass, -1);
    EXPECT_EQ(chord.fOctave, -1);
    EXPECT_EQ(chord.fSavedOctave, -10);
    EXPECT_TRUE(chord.fIsValid);
    EXPECT_EQ(chord.fNoteCount, 0);
    EXPECT_EQ(chord.fVoicingCode[0], 0);
    EXPECT_EQ(chord.fVoicingAlternatives[0], 127);
    EXPECT_EQ(chord.fGuitarFingering.stringCount, 0);
    EXPECT_EQ(chord.GetLowestNote(nullptr), 60);
    EXPECT_FALSE(chord.IsSet());
}

TEST(BasicChordTest, TmpGivesTheMajorTriadFromEitherConstructor)
{
    BasicChord fromNotes;
    const int16 ignored[] = {0, 3};
    fromNotes.InitFromNotes("tmp", 2, ignored, false);
    BasicChord fromName;
    EXPECT_TRUE(fromName.InitFromName("tmp"));
    for (const BasicChord* chord : {&fromNotes, &fromName}) {
        EXPECT_EQ(chord->fName, "Major");
        EXPECT_EQ(chord->fShortName, ",M,Maj");
        EXPECT_EQ(Notes(*chord), (std::vector<int16>{0, 4, 7}));
        EXPECT_EQ(chord->fBass, -1);
        EXPECT_EQ(chord->fKind, BasicChord::kKeyboardChord);
        EXPECT_FLOAT_EQ(chord->fHarmony, 0.65f);
        EXPECT_TRUE(chord->IsSet());
    }
}

TEST(BasicChordTest, InitFromNameGoesThroughTheRegisteredParser)
{
    BasicChord chord;
    chord.fRoot = 5;
    EXPECT_FALSE(chord.InitFromName("Cm7"));   // no chord vocabulary registered
    EXPECT_EQ(chord.fName, "Major");
    EXPECT_EQ(Notes(chord), (std::vector<int16>{0, 4, 7}));
    EXPECT_EQ(chord.fRoot, 0);

    MusicLookup lookup;
    lookup.ParseChordName = [](BasicChord& target, const char* text) {
        const int16 minor[] = {0, 3, 7};
        target.InitFromNotes(text, 3, minor, false);
    };
    SetMusicLookup(lookup);
    EXPECT_TRUE(chord.InitFromName("Cm"));
    EXPECT_EQ(chord.fName, "Cm");
    EXPECT_EQ(Notes(chord), (std::vector<int16>{0, 3, 7}));
    EXPECT_TRUE(chord.InitFromName("tmp"));   // handled before the parser
    EXPECT_EQ(chord.fName, "Major");
    SetMusicLookup(MusicLookup());
}

TEST(BasicChordTest, AbsoluteNotesGiveOctaveRootAndIntervals)
{
    const struct {
        std::vector<int16> notes;
        int32 octave;
        int16 root;
        std::vector<int16> intervals;
    } cases[] = {
        {{62}, 5, 2, {0}},
        {{62, 66, 69}, 5, 2, {0, 4, 7}},
        {{40, 47, 52}, 3, 4, {0, 7, 12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes[0]);
        BasicChord chord;
        chord.InitFromNotes(nullptr, int32(c.notes.size()), c.notes.data(), true);
        EXPECT_EQ(chord.fOctave, c.octave);
        EXPECT_EQ(chord.fRoot, c.root);
        EXPECT_EQ(Notes(chord), c.intervals);
    }
}

TEST(BasicChordTest, InitFromNotesKeepsAtMostThirtyTwoNotes)
{
    std::vector<int16> many(40);
    for (int32 i = 0; i < 40; i++)
        many[i] = int16(i);
    BasicChord chord;
    chord.InitFromNotes("Cluster", 40, many.data(), false);
    EXPECT_EQ(chord.fNoteCount, BasicChord::kMaxNotes);
}

TEST(BasicChordTest, SetRootNoteReducesAndTakesTheOctaveFrom24)
{
    const struct {
        int16 note;
        int16 root;
        int32 octave;
    } cases[] = {{7, 7, 3}, {14, 2, 3}, {26, 2, 2}, {60, 0, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        BasicChord chord;
        chord.fOctave = 3;
        chord.SetRootNote(c.note);
        EXPECT_EQ(chord.fRoot, c.root);
        EXPECT_EQ(chord.fOctave, c.octave);
    }
}

TEST(BasicChordTest, HarmonyIsTheMeanPairConsonanceAndZeroWithoutPairs)
{
    const struct {
        std::vector<int16> notes;
        float harmony;
    } cases[] = {
        {{0, 4, 7}, 0.65f},
        {{0, 3, 7}, 0.65f},
        {{0, 3, 6}, 0.4f},
        {{0, 12}, 1.0f},
        {{0}, 0.0f},
        {{}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes.size());
        BasicChord chord;
        chord.InitFromNotes("x", int32(c.notes.size()), c.notes.data(), false);
        EXPECT_FALSE(std::isnan(chord.fHarmony));
        EXPECT_FLOAT_EQ(chord.fHarmony, c.harmony);
    }
}

TEST(BasicChordTest, TriadKindLooksAtTheFirstThreeNotes)
{
    const struct {
        std::vector<int16> notes;
        uint8 kind;
    } cases[] = {
        {{0, 4, 7}, 0}, {{0, 3, 7}, 1}, {{0, 3, 6}, 2}, {{0, 4, 8}, 3},
        {{0, 4, 7, 10}, 0}, {{0, 7}, 255}, {{0, 5, 7}, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes.size());
        BasicChord chord;
        chord.InitFromNotes("x", int32(c.notes.size()), c.notes.data(), false);
        EXPECT_EQ(chord.GetTriadKind(), c.kind);
    }
}

TEST(BasicChordTest, SnapToChordTonePrefersUpwardAtEqualDistance)
{
    const BasicChord major = MakeChord({0, 4, 7});
    const struct {
        int16 pitch;
        int16 snapped;
    } cases[] = {{61, 60}, {65, 64}, {62, 64}, {64, 64}, {70, 72}, {-1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        EXPECT_EQ(major.SnapToChordTone(c.pitch, nullptr), c.snapped);
    }
    EXPECT_EQ(BasicChord().SnapToChordTone(60, nullptr), -1);
}

TEST(BasicChordTest, PitchTestsOnAScaleDegreeChordUseItsPlainForm)
{
    const Scale scale = CMajor();
    BasicChord dominant = MakeChord({0, 4, 7}, 4);   // V in C: G B D
    dominant.fIsScaleDegree = true;
    int32 index = -1;
    EXPECT_TRUE(dominant.ContainsNote(71, &scale, &index));
    EXPECT_EQ(index, 1);
    EXPECT_TRUE(dominant.ContainsNote(62, &scale, nullptr));
    EXPECT_FALSE(dominant.ContainsNote(60, &scale, nullptr));
    EXPECT_EQ(dominant.SnapToChordTone(60, &scale), 59);
    EXPECT_EQ(dominant.GetLowestNote(&scale), 67);
    // The chord itself stays a scale-degree chord.
    EXPECT_TRUE(dominant.fIsScaleDegree);
    EXPECT_EQ(dominant.fRoot, 4);

    dominant.fBass = 6;                             // over the 7th degree, flattened: Bb
    dominant.fBassAlteration = -1;
    EXPECT_EQ(dominant.GetLowestNote(&scale), 70);
    EXPECT_FALSE(BasicChord().ContainsNote(60, nullptr));
}

TEST(BasicChordTest, CopyConstructionResetsTheValidFlagAssignmentKeepsIt)
{
    BasicChord original = MakeChord({0, 4, 7}, 2);
    original.fIsValid = false;
    original.fStart = 480;
    original.fVoiceRecords[0] = 1234;
    original.fSavedVoicingText = "saved";
    original.fHarmony = 9.0f;

    const BasicChord copied(original);
    EXPECT_TRUE(copied.fIsValid);
    EXPECT_EQ(copied.fRoot, 2);
    EXPECT_EQ(copied.fStart, 480);
    EXPECT_EQ(copied.fVoiceRecords[0], 0);
    EXPECT_TRUE(copied.fSavedVoicingText.IsEmpty());
    EXPECT_FLOAT_EQ(copied.fHarmony, 0.65f);   // recomputed

    BasicChord assigned;
    assigned = original;
    EXPECT_FALSE(assigned.fIsValid);
    EXPECT_EQ(assigned.fVoiceRecords[0], 1234);
    EXPECT_EQ(assigned.fSavedVoicingText, "saved");
    EXPECT_FLOAT_EQ(assigned.fHarmony, 9.0f);

    const BasicChord& self = assigned; // a plain `x = x` is a compiler warning
    assigned = self;
    EXPECT_EQ(assigned.fSavedVoicingText, "saved");
}

// Every member of a chord filled with values no default has: a copy takes over each of them
// but the valid flag, the voice records, the saved voicing text, the display-name buffer and
// the fingering key, which stand as in a new chord, and the harmony, which follows the notes.
TEST(BasicChordTest, CopyConstructionTakesOverEveryMemberButTheListedOnes)
{
    BasicChord source;
    source.fName = "a name longer than a short string holds";
    source.fShortName = ",x,X";
    source.fRoot = 7;
    source.fBass = 4;
    source.fRootAlteration = -1;
    source.fBassAlteration = 1;
    source.fIsScaleDegree = true;
    source.fIsValid = false;
    source.fKind = BasicChord::kGuitarChord;
    source.fOctave = 5;
    source.fStart = 512;
    source.fLength = 768;
    source.fHarmony = 7.5f;
    std::memset(source.fVoicingCode, 0x21, sizeof(source.fVoicingCode));
    std::memset(source.fVoicingAlternatives, 0x22, sizeof(source.fVoicingAlternatives));
    std::memset(source.fVoiceRecords, 0x23, sizeof(source.fVoiceRecords));
    source.fVoicingText = "name@1$2";
    source.fSavedVoicingText = "saved@3";
    source.fSavedOctave = 3;
    std::memset(source.fSpareVoicingCode, 0x24, sizeof(source.fSpareVoicingCode));
    source.fNoteCount = 4;
    for (int32 i = 0; i < BasicChord::kMaxNotes; i++) {
        source.fNotes[i] = int16(3 * i);
        source.fResolvedNotes[i] = int16(40 + i);
        source.fFingeringKey[i] = int16(50 + i);
    }
    source.fResolvedCount = 5;
    for (int32 i = 0; i < BasicChord::kMaxVoicedNotes; i++)
        source.fVoicedNotes[i] = int16(30 + i);
    source.fVoicedCount = 6;
    source.fScaleFitFlags = 0x55;
    std::memset(source.fDisplayName, 'd', sizeof(source.fDisplayName) - 1);
    std::memset(&source.fGuitarFingering, 0x26, sizeof(source.fGuitarFingering));
    source.fFingeringKeyCount = 7;
    source.fVoiceRecordCount = 8;

    const BasicChord fresh;
    BasicChord expected = fresh;
    const auto same = [](const auto& a, const auto& b) {
        return std::memcmp(&a, &b, sizeof(a)) == 0;
    };
    // A target that held another chord and one made new: both end alike.
    BasicChord reused = MakeChord({0, 3, 7, 10}, 2);
    reused.fSavedVoicingText = "old";
    reused.fVoiceRecords[3] = 99;
    reused.CopyConstruct(source);
    const BasicChord made(source);
    for (const BasicChord* copy : {&made, static_cast<const BasicChord*>(&reused)}) {
        EXPECT_EQ(copy->fName, source.fName);
        EXPECT_EQ(copy->fShortName, source.fShortName);
        EXPECT_EQ(copy->fRoot, 7);
        EXPECT_EQ(copy->fBass, 4);
        EXPECT_EQ(copy->fRootAlteration, -1);
        EXPECT_EQ(copy->fBassAlteration, 1);
        EXPECT_TRUE(copy->fIsScaleDegree);
        EXPECT_EQ(copy->fKind, BasicChord::kGuitarChord);
        EXPECT_EQ(copy->fOctave, 5);
        EXPECT_EQ(copy->fStart, 512);
        EXPECT_EQ(copy->fLength, 768);
        EXPECT_TRUE(same(copy->fVoicingCode, source.fVoicingCode));
        EXPECT_TRUE(same(copy->fVoicingAlternatives, source.fVoicingAlternatives));
        EXPECT_EQ(copy->fVoicingText, source.fVoicingText);
        EXPECT_EQ(copy->fSavedOctave, 3);
        EXPECT_TRUE(same(copy->fSpareVoicingCode, source.fSpareVoicingCode));
        EXPECT_EQ(copy->fNoteCount, 4);
        EXPECT_TRUE(same(copy->fNotes, source.fNotes));
        EXPECT_EQ(copy->fResolvedCount, 5);
        EXPECT_TRUE(same(copy->fResolvedNotes, source.fResolvedNotes));
        EXPECT_EQ(copy->fVoicedCount, 6);
        EXPECT_TRUE(same(copy->fVoicedNotes, source.fVoicedNotes));
        EXPECT_EQ(copy->fScaleFitFlags, 0x55);
        EXPECT_TRUE(same(copy->fGuitarFingering, source.fGuitarFingering));
        // What a copy leaves at a new chord's values.
        EXPECT_EQ(copy->fIsValid, fresh.fIsValid);
        EXPECT_TRUE(same(copy->fVoiceRecords, fresh.fVoiceRecords));
        EXPECT_EQ(copy->fVoiceRecordCount, fresh.fVoiceRecordCount);
        EXPECT_EQ(copy->fSavedVoicingText, fresh.fSavedVoicingText);
        EXPECT_TRUE(same(copy->fDisplayName, fresh.fDisplayName));
        EXPECT_EQ(copy->fFingeringKeyCount, fresh.fFingeringKeyCount);
        EXPECT_TRUE(same(copy->fFingeringKey, fresh.fFingeringKey));
        // The harmony of the notes 0 3 6 9, as the notes alone give it.
        expected.InitFromNotes("x", 4, source.fNotes, false);
        EXPECT_FLOAT_EQ(copy->fHarmony, expected.fHarmony);
    }
}

TEST(BasicChordTest, CopyDefinitionKeepsThePlaceAndRebuildsTheVoicing)
{
    BasicChord source = MakeChord({0, 4, 7}, 9);
    source.SetVoicing(kVoicing1stInversion);
    source.fStart = 100;
    BasicChord codeOnly = source;
    codeOnly.fVoicingText = "";                   // a code without text is not carried

    BasicChord target = MakeChord({0, 3, 7});
    target.fStart = 960;
    target.fLength = 480;
    target.fSavedOctave = 4;
    target.CopyDefinition(source);
    EXPECT_EQ(target.fRoot, 9);
    EXPECT_EQ(target.fStart, 960);
    EXPECT_EQ(target.fLength, 480);
    EXPECT_EQ(target.fSavedOctave, -10);
    EXPECT_EQ(target.fVoicingText, source.fVoicingText);
    EXPECT_EQ(std::memcmp(target.fVoicingCode, source.fVoicingCode, 7), 0);

    target.CopyDefinition(codeOnly);
    EXPECT_EQ(target.fVoicingCode[0], 0);
    target.CopyDefinition(target);
    EXPECT_EQ(target.fRoot, 9);
}

TEST(BasicChordTest, ClearAndResetToMajor)
{
    BasicChord chord = MakeChord({0, 3, 7, 10}, 5);
    chord.SetVoicing(kVoicing1stInversion);
    chord.fOctave = 3;
    chord.fStart = 10;
    chord.fIsValid = false;
    chord.Clear();
    EXPECT_FALSE(chord.IsSet());
    EXPECT_EQ(chord.fNoteCount, 0);
    EXPECT_EQ(chord.fRoot, 0);
    EXPECT_EQ(chord.fOctave, -1);
    EXPECT_EQ(chord.fStart, 0);
    EXPECT_TRUE(chord.fIsValid);
    EXPECT_TRUE(chord.fVoicingText.IsEmpty());
    EXPECT_EQ(chord.fVoicingCode[0], 0);
    chord.ResetToMajor();
    EXPECT_EQ(chord.fName, "Major");
    EXPECT_EQ(Notes(chord), (std::vector<int16>{0, 4, 7}));
    EXPECT_TRUE(chord.IsSet());
}

TEST(BasicChordTest, HasSameNotesAndIncludes)
{
    const Scale scale = CMajor();
    const BasicChord cMajor = MakeChord({0, 4, 7});
    const BasicChord cMajor7 = MakeChord({0, 4, 7, 11});
    const BasicChord dMinor = MakeChord({0, 3, 7}, 2);
    BasicChord tonic = MakeChord({0, 4, 7}, 0);
    tonic.fIsScaleDegree = true;

    EXPECT_FALSE(cMajor.HasSameNotes(nullptr, nullptr));
    EXPECT_TRUE(cMajor.HasSameNotes(&tonic, &scale));
    EXPECT_FALSE(cMajor.HasSameNotes(&dMinor, nullptr));
    EXPECT_TRUE(cMajor7.Includes(&cMajor, nullptr));
    EXPECT_FALSE(cMajor.Includes(&cMajor7, nullptr));
    EXPECT_FALSE(cMajor7.Includes(&dMinor, nullptr));
    EXPECT_TRUE(cMajor7.Includes(&tonic, &scale));
    EXPECT_FALSE(cMajor.Includes(nullptr, nullptr));
}

TEST(BasicChordTest, IsSameAsIgnoresNamesAndOctaveAndReadsCodesAsText)
{
    BasicChord a = MakeChord({0, 4, 7});
    BasicChord b = MakeChord({0, 4, 7});
    b.fName = "Other";
    b.fOctave = 3;
    EXPECT_TRUE(a.IsSameAs(&b));
    EXPECT_FALSE(a.IsSameAs(nullptr));

    ParseVoicingCode("1;0;0", a.fVoicingCode);
    b.fVoicingText = "Custom@1;0;0";
    EXPECT_TRUE(a.IsSameAs(&b));
    EXPECT_EQ(a.fVoicingText, "Custom@1;0;0");   // the comparison names the code

    b.fBass = 4;
    EXPECT_FALSE(a.IsSameAs(&b));
    BasicChord empty;
    BasicChord alsoEmpty;
    alsoEmpty.fName = "named but without notes";
    EXPECT_TRUE(empty.IsSameAs(&alsoEmpty));
    EXPECT_FALSE(empty.IsSameAs(&a));
    EXPECT_FALSE(a.IsSameAs(&empty));
}

TEST(BasicChordTest, ApplyGuitarShapeBuildsAGuitarChordFromTheFingering)
{
    BasicChord chord = MakeChord({0, 4, 7});
    guitar_fingering& fingering = chord.fGuitarFingering;
    fingering.stringCount = 3;
    fingering.strings[0] = {0, 3, {0, 0}};
    fingering.strings[1] = {1, 2, {0, 0}};
    fingering.strings[2] = {2, -1, {0, 0}};

    BasicChord target;
    chord.ApplyGuitarShape(&target);
    EXPECT_EQ(target.fKind, BasicChord::kGuitarChord);
    EXPECT_EQ(Notes(target), (std::vector<int16>{43, 47}));

    chord.ApplyGuitarShape(nullptr);
    EXPECT_EQ(Notes(chord), (std::vector<int16>{43, 47}));

    // Without a fingering (nothing is registered to find one) the target becomes a copy.
    BasicChord plain = MakeChord({0, 3, 7}, 2);
    plain.ApplyGuitarShape(&target);
    EXPECT_EQ(target.fKind, BasicChord::kKeyboardChord);
    EXPECT_EQ(Notes(target), (std::vector<int16>{0, 3, 7}));
    EXPECT_EQ(target.fRoot, 2);
}

TEST(BasicChordTest, ComparatorsOrderSignedValuesAndLowUnsignedBits)
{
    const int16 a = -5;
    const int16 b = 3;
    EXPECT_LT(CompareInt16(&a, &b), 0);
    EXPECT_GT(CompareInt16(&b, &a), 0);
    EXPECT_EQ(CompareInt16(&a, &a), 0);
    const int32 left = -1;             // low bits 0xFFFF sort last
    const int32 record = (1 << 24) | (0 << 16) | 72;
    EXPECT_GT(CompareLowUInt16(&left, &record), 0);
}
