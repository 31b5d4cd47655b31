#include <vector>

#include <gtest/gtest.h>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "music/VoicingCodes.h"

namespace {

BasicChord MakeChord(std::initializer_list<int16> notes, int16 root = 0)
{
    BasicChord chord;
    const std::vector<int16> list(notes);
    chord.InitFromNotes("Test", int32(list.size()), list.data(), false);
    chord.fRoot = root;
    return chord;
}

std::vector<int16> Resolved(const BasicChord& chord)
{
    return std::vector<int16>(chord.fResolvedNotes, chord.fResolvedNotes + chord.fResolvedCount);
}

std::vector<int16> Voiced(const BasicChord& chord)
{
    return std::vector<int16>(chord.fVoicedNotes, chord.fVoicedNotes + chord.fVoicedCount);
}

Scale MakeScale(const char* name, std::initializer_list<int16> notes, int16 root = 0)
{
    Scale scale;
    scale.name = name;
    scale.root = root;
    scale.noteCount = int32(notes.size());
    int32 i = 0;
    for (const int16 note : notes)
        scale.notes[i++] = note;
    scale.UpdateDegreeTable();
    return scale;
}

Scale CMajor()
{
    Scale scale;
    scale.InitFromName("Major");
    return scale;
}

}  // namespace

TEST(ChordResolutionTest, PlainTriadResolvesAndInverts)
{
    BasicChord chord = MakeChord({0, 4, 7});
    chord.ResolveNotes(nullptr);
    EXPECT_EQ(Resolved(chord), (std::vector<int16>{60, 64, 67}));
    EXPECT_EQ(Voiced(chord), (std::vector<int16>{60, 64, 67}));

    chord.SetVoicing(kVoicing1stInversion);
    chord.ResolveNotes(nullptr);
    EXPECT_EQ(Resolved(chord), (std::vector<int16>{60, 64, 67}));
    EXPECT_EQ(Voiced(chord), (std::vector<int16>{64, 67, 72}));

    chord.fOctave = 4;
    chord.fRoot = 2;
    chord.SetVoicing(kVoicingDrop3rd);
    chord.ResolveNotes(nullptr);
    EXPECT_EQ(Voiced(chord), (std::vector<int16>{42, 50, 57}));
}

TEST(ChordResolutionTest, AddedSeventhComesFromTheScale)
{
    const Scale scale = CMajor();
    const struct {
        int16 root;
        int16 seventh;
    } cases[] = {{0, 71}, {7, 77}, {2, 72}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        BasicChord chord = MakeChord({0, 4, 7}, c.root);
        chord.SetVoicing("0;0;0;+7:0");
        chord.ResolveNotes(&scale);
        EXPECT_EQ(chord.fResolvedCount, 3);
        EXPECT_EQ(chord.fVoicedCount, 4);
        EXPECT_EQ(chord.fVoicedNotes[3], c.seventh);
    }
}

TEST(ChordResolutionTest, ExtraTonesWithoutACandidateDoNotDrift)
{
    // No 10 or 11 above C: the 7th slot takes its usual major seventh, every time.
    const Scale noSevenths = MakeScale("Hexatonic", {0, 2, 4, 5, 7, 9});
    BasicChord chord = MakeChord({0, 4, 7});
    for (int32 pass = 0; pass < 3; pass++) {
        SCOPED_TRACE(pass);
        chord.ResolveNotes(&noSevenths);
        EXPECT_EQ(chord.fResolvedNotes[3], 71);
        EXPECT_EQ(chord.fResolvedNotes[4], 74);
        EXPECT_EQ(chord.fResolvedNotes[5], 77);
        EXPECT_EQ(chord.fResolvedNotes[6], 79);
    }
    // Without a Scale: 11, 14, 17 and 21 above the root.
    BasicChord plain = MakeChord({0, 3, 7}, 2);
    plain.ResolveNotes(nullptr);
    EXPECT_EQ(std::vector<int16>(plain.fResolvedNotes + 3, plain.fResolvedNotes + 7),
        (std::vector<int16>{73, 76, 79, 83}));
    // A four-note chord keeps its own 4th tone in slot 3.
    BasicChord seventh = MakeChord({0, 4, 7, 10});
    seventh.ResolveNotes(nullptr);
    EXPECT_EQ(seventh.fResolvedNotes[3], 70);
    EXPECT_EQ(seventh.fResolvedNotes[4], 74);
}

TEST(ChordResolutionTest, ScaleDegreeChords)
{
    const Scale scale = CMajor();
    BasicChord dominant = MakeChord({0, 4, 7}, 4);
    dominant.fIsScaleDegree = true;
    dominant.ResolveNotes(&scale);
    EXPECT_EQ(Resolved(dominant), (std::vector<int16>{67, 71, 74}));

    BasicChord flatSeven = MakeChord({0, 4, 7}, 6);   // bVII: Bb
    flatSeven.fIsScaleDegree = true;
    flatSeven.fRootAlteration = -1;
    flatSeven.ResolveNotes(&scale);
    EXPECT_EQ(Resolved(flatSeven), (std::vector<int16>{70, 74, 77}));

    BasicChord beyond = MakeChord({0, 3, 7}, 9);      // past the seven degrees
    beyond.fIsScaleDegree = true;
    beyond.ResolveNotes(&scale);
    EXPECT_EQ(beyond.fRoot, 6);
    EXPECT_EQ(Resolved(beyond), (std::vector<int16>{71, 74, 78}));

    BasicChord lost = MakeChord({0, 4, 7}, 1);
    lost.fIsScaleDegree = true;
    lost.ResolveNotes(nullptr);
    EXPECT_EQ(lost.fResolvedCount, 0);
}

TEST(ChordResolutionTest, DecodeVoicingDoublesDropsAndRecordsTones)
{
    BasicChord chord = MakeChord({0, 4, 7});
    chord.SetVoicingName("0,1;;-1");
    chord.ResolveNotes(nullptr);
    EXPECT_EQ(Voiced(chord), (std::vector<int16>{55, 60, 72}));
    ASSERT_EQ(chord.fVoiceRecordCount, 3);
    // Sorted by pitch, the left-out tone (-1, low bits 0xFFFF) last.
    const int32 lowG = int32((0xFFu << 24) | (2u << 16) | 55u);
    const int32 root = int32((0u << 24) | (0u << 16) | 60u);
    EXPECT_EQ(chord.fVoiceRecords[0], lowG);
    EXPECT_EQ(chord.fVoiceRecords[1], root);
    EXPECT_EQ(chord.fVoiceRecords[2], -1);

    // A jump to the 13th skips the 7th to 11th slots, which do not sound.
    chord.SetVoicingName("0;0;0;+13:-1");
    chord.ResolveNotes(nullptr);
    EXPECT_EQ(Voiced(chord), (std::vector<int16>{60, 64, 67, 69}));
    EXPECT_EQ(chord.fVoiceRecordCount, 7);

    // Fields beyond the chord's tones and the extra slots sound nothing.
    ParseExtensionCode("0;0;0;0;0;0;0;0;0", chord.fVoicingCode);
    chord.ResolveNotes(nullptr);
    EXPECT_EQ(chord.fVoicedCount, 7);
}

TEST(ChordResolutionTest, DecodeVoicingKeepsTheLowestThirtyTwo)
{
    BasicChord chord = MakeChord({0, 4, 7});
    // Three groups of 20 shifts each: 60 voiced notes before the cut.
    uint8* code = chord.fVoicingCode;
    int32 at = 0;
    for (int32 group = 0; group < 3; group++) {
        code[at++] = 20;
        for (int32 k = 0; k < 20; k++)
            code[at++] = uint8(int8(k - 10));
    }
    code[at] = 0;
    chord.ResolveNotes(nullptr);
    EXPECT_EQ(chord.fVoicedCount, 32);
    for (int32 i = 1; i < chord.fVoicedCount; i++)
        EXPECT_LE(chord.fVoicedNotes[i - 1], chord.fVoicedNotes[i]);
    EXPECT_EQ(chord.fVoicedNotes[0], 60 - 120);
}

TEST(ChordResolutionTest, NoteSetDistance)
{
    const struct {
        std::vector<int16> a;
        std::vector<int16> b;
        int32 distance;
    } cases[] = {
        {{60, 64, 67}, {60, 64, 67}, 0},
        {{60, 64, 67}, {62, 65, 69}, 5},
        {{}, {}, 0},
        {{60, 64, 67}, {60, 64, 67, 70}, 0},
        {{60, 64, 67, 70}, {62, 65, 69}, 4},
        {{60}, {}, 0},
        // 48 60 (total 13, net -13) gives way to 48 72 (total 13, net -1); 60 72 is nearer
        // (total 11) but less balanced (net 11), so it never replaces the kept choice.
        {{48, 60, 72}, {55, 66}, 13},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        TArray<int16> a;
        TArray<int16> b;
        for (const int16 n : c.a)
            a.Add(n);
        for (const int16 n : c.b)
            b.Add(n);
        EXPECT_EQ(GetNoteSetDistance(a, b), c.distance);
        EXPECT_EQ(GetNoteSetDistance(b, a), c.distance);
    }
}

TEST(ChordResolutionTest, NoteSetDistanceOfHugeListsStaysBounded)
{
    std::vector<int16> longer(64);
    std::vector<int16> shorter(31);
    for (int32 i = 0; i < 64; i++)
        longer[i] = int16(i);
    for (int32 i = 0; i < 31; i++)
        shorter[i] = int16(2 * i);
    EXPECT_EQ(GetNoteSetDistance(longer.data(), 64, shorter.data(), 31), 0);
}

TEST(ChordResolutionTest, AutoVoiceLeadChoosesTheNearestAndRestores)
{
    BasicChord reference = MakeChord({0, 4, 7});   // C at 60 64 67
    reference.ResolveNotes(nullptr);

    BasicChord chord = MakeChord({0, 4, 7}, 5);    // F: nearest is 60 65 69 (2ND INV, oct 4)
    chord.fOctave = 2;
    chord.SetVoicing("Own@0;0;-1");
    chord.AutoVoiceLead(true, reference, nullptr);
    EXPECT_EQ(chord.fSavedOctave, 2);
    EXPECT_EQ(chord.fSavedVoicingText, "Own@0;0;-1");
    chord.ResolveNotes(nullptr);
    EXPECT_EQ(Voiced(chord), (std::vector<int16>{60, 65, 69}));
    EXPECT_EQ(chord.fVoicingText, kVoicing2ndInversion);

    // A second choice while one is kept changes nothing.
    const int32 octave = chord.fOctave;
    chord.AutoVoiceLead(true, reference, nullptr);
    EXPECT_EQ(chord.fOctave, octave);
    EXPECT_EQ(chord.fSavedOctave, 2);

    chord.AutoVoiceLead(false, reference, nullptr);
    EXPECT_EQ(chord.fOctave, 2);
    EXPECT_EQ(chord.fSavedOctave, -10);
    EXPECT_EQ(chord.fVoicingText, "Own@0;0;-1");
}

TEST(ChordResolutionTest, UpdateBassFromVoicing)
{
    const Scale scale = CMajor();
    BasicChord chord = MakeChord({0, 4, 7});
    chord.SetVoicing(kVoicing1stInversion);
    chord.UpdateBassFromVoicing(&scale);
    EXPECT_EQ(chord.fBass, 4);
    chord.SetVoicing("");
    chord.UpdateBassFromVoicing(&scale);
    EXPECT_EQ(chord.fBass, -1);

    BasicChord degree = MakeChord({0, 4, 7}, 4);   // V over its third: bass degree 6 (B)
    degree.fIsScaleDegree = true;
    degree.SetVoicing(kVoicing1stInversion);
    degree.UpdateBassFromVoicing(&scale);
    EXPECT_EQ(degree.fBass, 6);
    EXPECT_EQ(degree.fBassAlteration, 0);
}

TEST(ChordResolutionTest, ResolveScaleDegreesCarriesTheOctave)
{
    const Scale scale = CMajor();
    const struct {
        int16 root;
        int8 alteration;
        int32 octave;
        bool carry;
        int16 plainRoot;
        int32 plainOctave;
    } cases[] = {
        {4, 0, -1, false, 7, -1},
        {6, 1, -1, true, 0, 6},     // B# carries into the next octave
        {6, 1, -1, false, 0, -1},
        {6, 1, 4, false, 0, -1},    // 4 + 1 = 5 is the default octave
        {6, 1, 2, false, 0, 3},
        {0, -1, -1, false, 11, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root * 100 + c.octave);
        BasicChord chord = MakeChord({0, 4, 7}, c.root);
        chord.fIsScaleDegree = true;
        chord.fRootAlteration = c.alteration;
        chord.fOctave = c.octave;
        chord.ResolveScaleDegrees(&scale, c.carry);
        EXPECT_FALSE(chord.fIsScaleDegree);
        EXPECT_EQ(chord.fRoot, c.plainRoot);
        EXPECT_EQ(chord.fOctave, c.plainOctave);
        EXPECT_EQ(chord.fRootAlteration, 0);
    }
    BasicChord withBass = MakeChord({0, 4, 7}, 0);
    withBass.fIsScaleDegree = true;
    withBass.fBass = 9;                             // clamped to the last degree, B
    withBass.ResolveScaleDegrees(&scale, false);
    EXPECT_EQ(withBass.fBass, 11);
}

TEST(ChordResolutionTest, ConvertToScaleDegrees)
{
    const Scale scale = CMajor();
    BasicChord g = MakeChord({0, 4, 7}, 7);
    g.fBass = 11;
    EXPECT_TRUE(g.ConvertToScaleDegrees(&scale));
    EXPECT_TRUE(g.fIsScaleDegree);
    EXPECT_EQ(g.fRoot, 4);
    EXPECT_EQ(g.fBass, 6);
    EXPECT_EQ(g.fScaleFitFlags, 0);

    BasicChord d = MakeChord({0, 4, 7}, 2);         // D major: F# is outside C major
    EXPECT_FALSE(d.ConvertToScaleDegrees(&scale));
    EXPECT_TRUE(d.fIsScaleDegree);                   // stays converted
    EXPECT_EQ(d.fScaleFitFlags, 1);

    BasicChord untouched = MakeChord({0, 4, 7}, 2);
    EXPECT_FALSE(untouched.ConvertToScaleDegrees(nullptr));
    EXPECT_FALSE(untouched.fIsScaleDegree);
}

TEST(ChordResolutionTest, FindNearestNote)
{
    BasicChord chord = MakeChord({0, 4, 7});
    chord.ResolveNotes(nullptr);                     // 60 64 67
    const struct {
        int32 pitch;
        int32 index;
        int8 distance;
        int8 shift;
    } cases[] = {
        {64, 1, 0, 0},
        {76, 1, 0, 1},
        {62, 0, 2, 0},      // 2 above C and 2 below E: the earlier note wins
        {73, 0, 1, 1},
        {59, 0, -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        int8 distance = 99;
        int8 shift = 99;
        EXPECT_EQ(chord.FindNearestNote(c.pitch, &distance, &shift), c.index);
        EXPECT_EQ(distance, c.distance);
        EXPECT_EQ(shift, c.shift);
    }
    // Six semitones from the only tone: the copy above counts, at -6.
    BasicChord single = MakeChord({0});
    single.ResolveNotes(nullptr);
    int8 distance = 5;
    int8 shift = 5;
    EXPECT_EQ(single.FindNearestNote(66, &distance, &shift), 0);
    EXPECT_EQ(distance, -6);
    EXPECT_EQ(shift, 1);
    EXPECT_EQ(BasicChord().FindNearestNote(60, &distance, &shift), -1);
}

// An octave read from a stored chunk can be anything; resolution holds it at the top octave
// rather than overflowing the pitch arithmetic.
TEST(ChordResolutionTest, OctaveBeyondTheMidiRangeIsHeldAtTheTop)
{
    const struct { int32 octave; int16 expectedRoot; } cases[] = {
        {10, 120}, {11, 120}, {1 << 28, 120}, {INT32_MAX, 120},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.octave);
        BasicChord chord = MakeChord({0, 4, 7});
        chord.fOctave = c.octave;
        chord.ResolveNotes(nullptr);
        ASSERT_GT(chord.fResolvedCount, 0);
        EXPECT_EQ(chord.fResolvedNotes[0], c.expectedRoot);
    }
}
