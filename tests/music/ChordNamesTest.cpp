// Tests of chord display names, chord symbols in every style and the simplicity score. The
// chords are built directly, with the short names a chord record would give them.

#include "music/ChordNames.h"

#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>

#include "music/BasicChord.h"
#include "music/MusicPreferences.h"
#include "music/Scale.h"
#include "music/VoicingCodes.h"

namespace {

// These are macros so that adjacent literals join, as in "vii" DIM "7". Keeping the bytes in a
// literal of their own also matters for FLAT "5": inside one literal the hex escape would swallow
// the digit. The lengths tested here count bytes: a sharp, a flat or the DIM sign takes three,
// HALF_DIM two.
#define SHARP "\xE2\x99\xAF"
#define FLAT "\xE2\x99\xAD"
#define DIM "\xE2\x97\xA6"
#define HALF_DIM "\xC3\xB8"

class ChordNamesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The preferences are global state, and some tests change notation or glyph use without
        // restoring it. Resetting here gives each test the defaults, whichever test ran before.
        ResetMusicPreferences();
        fMajor.InitFromName("Major");
        fMinor.InitFromName("Minor");
    }
    // Runs even after a failed ASSERT has ended a test early, so a changed preference does not
    // outlive this fixture.
    void TearDown() override { ResetMusicPreferences(); }

    Scale fMajor;                              // C major
    Scale fMinor;                              // C minor
};

// Root is a pitch class with C as 0, so 7 is G and 10 is B flat. The notes are semitones and may
// be an empty list; at most kMaxNotes of them fit the local array.
BasicChord MakeChord(const char* name, const char* shortName, std::initializer_list<int16> notes,
                     int16 root = 0)
{
    int16 values[BasicChord::kMaxNotes] = {};
    int32 count = 0;
    for (const int16 note : notes)
        values[count++] = note;
    BasicChord chord;
    chord.InitFromNotes(name, count, values, false);
    // Set after InitFromNotes, so the values a test passes stand whatever that call leaves in
    // these fields.
    chord.fShortName = shortName;
    chord.fRoot = root;
    return chord;
}

// For a degree chord fRoot holds a zero-based degree, not a pitch class: 1 is II and 4 is V. The
// alteration moves it by semitones, so degree 1 with -1 is flat II, which in C major sounds as C
// sharp.
BasicChord MakeDegreeChord(const char* name, const char* shortName,
                           std::initializer_list<int16> notes, int16 degree, int8 alteration = 0)
{
    BasicChord chord = MakeChord(name, shortName, notes, degree);
    chord.fIsScaleDegree = true;
    chord.fRootAlteration = alteration;
    return chord;
}

Scale MakeScale(const char* name, std::initializer_list<int16> notes)
{
    Scale scale;
    scale.name = name;
    for (const int16 note : notes)
        scale.notes[scale.noteCount++] = note;
    // The table is derived from the notes, so it has to be rebuilt after they are filled in.
    // Anyone who edits a Scale by hand must do the same.
    scale.UpdateDegreeTable();
    return scale;
}

// Wraps BuildChordSymbol for comparing texts. The chord is taken by value, so whatever the call
// writes into it stays in the copy; a test that reads a field back, such as fScaleFitFlags, has to
// call BuildChordSymbol itself.
PString Symbol(BasicChord chord, int32 flags, const Scale* scale, bool withBass = true,
               bool withOctave = false, bool symbols = false, int32* rootLength = nullptr)
{
    // The text starts filled and both lengths start at -1, so a result that is appended to the old
    // text, or a length that is not written, fails the test.
    PString out("stale");
    int32 root = -1;
    int32 length = -1;
    BuildChordSymbol(chord, out, flags, scale, withBass, withOctave, &root, symbols, &length);
    // Checked on every call, so each symbol test also proves that the reported length is the byte
    // length of the text.
    EXPECT_EQ(length, out.Length());
    if (rootLength != nullptr)
        *rootLength = root;
    return out;
}

}  // namespace

TEST_F(ChordNamesTest, MajorTriadOnC)
{
    // The list of short names starts with a comma, so the first one is empty and the symbol is the
    // bare root letter.
    BasicChord chord = MakeChord("Major", ",M,Maj", {0, 4, 7});
    EXPECT_EQ(GetChordDisplayName(chord, 0, nullptr), "C Major");
    // The name is returned and also stored in the chord's own buffer.
    EXPECT_STREQ(chord.fDisplayName, "C Major");
    PString out;
    int32 rootLength = -1;
    int32 textLength = -1;
    EXPECT_EQ(BuildChordSymbol(chord, out, 0, nullptr, true, true, &rootLength, true,
                               &textLength),
              "C");
    EXPECT_EQ(rootLength, 1);
    EXPECT_EQ(textLength, 1);
    // Both length outputs are optional and may be null.
    BuildChordSymbol(chord, out, 0, nullptr, false, false, nullptr, false, nullptr);
    EXPECT_EQ(out, "C");
}

TEST_F(ChordNamesTest, MembersGiveTheSameTexts)
{
    BasicChord chord = MakeChord("Minor Seventh", "m7,min7", {0, 3, 7, 10});
    chord.fRoot = 9;
    chord.fBass = 7;
    const PString name = chord.GetName(0, &fMajor);
    EXPECT_EQ(name, GetChordDisplayName(chord, 0, &fMajor));
    PString viaMember;
    PString viaFunction;
    int32 memberRoot = -1;
    // The two start values differ, so the comparison below cannot pass if neither call writes a
    // root length.
    int32 functionRoot = -2;
    // The member returns a reference to the string it was given, hence the comparison of
    // addresses.
    EXPECT_EQ(&chord.BuildChordText(viaMember, 15, &fMajor, true, false, &memberRoot, false,
                                    nullptr),
              &viaMember);
    BuildChordSymbol(chord, viaFunction, 15, &fMajor, true, false, &functionRoot, false, nullptr);
    EXPECT_EQ(viaMember, viaFunction);
    EXPECT_EQ(memberRoot, functionRoot);
    EXPECT_EQ(chord.GetSimplicity(), GetChordSimplicity(chord));
}

TEST_F(ChordNamesTest, ChordWithoutNotes)
{
    BasicChord chord;
    chord.fName = "No Chord";
    chord.fShortName = "N.C.,nc";
    EXPECT_EQ(GetChordDisplayName(chord, 0, &fMajor), "No Chord");
    int32 rootLength = -1;
    // With no notes there is no root to write: style, Scale, bass, octave and glyph requests
    // change nothing, and the first short name is the whole symbol, with root length 0.
    EXPECT_EQ(Symbol(chord, 2, &fMajor, true, true, true, &rootLength), "N.C.");
    EXPECT_EQ(rootLength, 0);
}

TEST_F(ChordNamesTest, PlainChordTexts)
{
    BasicChord withBass = MakeChord("Major", "", {0, 4, 7}, 7);
    withBass.fBass = 11;
    BasicChord withOctave = MakeChord("Minor 7th", "m7,min7", {0, 3, 7, 10}, 0);
    withOctave.fOctave = 5;
    withOctave.fBass = 7;
    BasicChord flatRoot = MakeChord("Dominant 7th", "7", {0, 4, 7, 10}, 10);

    EXPECT_EQ(GetChordDisplayName(withBass, 0, nullptr), "G Major/B");
    EXPECT_EQ(Symbol(withBass, 0, nullptr, true), "G/B");
    EXPECT_EQ(Symbol(withBass, 0, nullptr, false), "G");
    // Note names show the stored octave less one, so fOctave 5 reads C4.
    EXPECT_EQ(GetChordDisplayName(withOctave, 0, nullptr), "C4 Minor 7th/G");
    // The progression records: style 15 without a Scale, with and without bass and octave.
    int32 rootLength = 0;
    EXPECT_EQ(Symbol(withOctave, 15, nullptr, false, false), "Cm7");
    EXPECT_EQ(Symbol(withOctave, 15, nullptr, true, true, false, &rootLength), "C4m7/G");
    // The octave digit counts as part of the root: "C4" is 2.
    EXPECT_EQ(rootLength, 2);
    // Without a Scale and notation 0 the plain names spell with flats.
    EXPECT_EQ(GetChordDisplayName(flatRoot, 0, nullptr), "B" FLAT " Dominant 7th");
    EXPECT_EQ(Symbol(flatRoot, 0, nullptr, true, false, true, &rootLength), "B" FLAT "7");
    // One byte for B and three for the flat glyph.
    EXPECT_EQ(rootLength, 4);
    // Without the symbols flag the symbol uses a plain b or #, while the display name above uses
    // the glyph under the same preferences.
    EXPECT_EQ(Symbol(flatRoot, 0, nullptr, true, false, false), "Bb7");
    // Notation 1 spells the same pitch class 10 with a sharp.
    SetChordNotation(1);
    EXPECT_EQ(Symbol(flatRoot, 0, nullptr, true, false, false), "A#7");
}

TEST_F(ChordNamesTest, VoicingNames)
{
    BasicChord named = MakeChord("Major", "", {0, 4, 7});
    named.SetVoicing(PString(kVoicing1stInversion));
    EXPECT_EQ(GetChordDisplayName(named, 0, nullptr), "C Major [1ST INV]");

    BasicChord custom = MakeChord("Major", "", {0, 4, 7});
    // A code that matches no named voicing still shows up in the display name, as [Custom].
    ParseVoicingCode("1;0;0", custom.fVoicingCode);
    EXPECT_EQ(GetChordDisplayName(custom, 0, nullptr), "C Major [Custom]");
    EXPECT_EQ(Symbol(custom, 0, nullptr), "C");   // the symbol carries no voicing
}

TEST_F(ChordNamesTest, ScaleDegreeDisplayNamesByStyle)
{
    // D minor as degree II of C major, with F sharp (degree IV raised) in the bass.
    BasicChord chord = MakeDegreeChord("Minor", "m", {0, 3, 7}, 1);
    chord.fBass = 3;
    chord.fBassAlteration = 1;
    // Style 0 resolves degrees to notes: IV of C major is F, raised to F sharp. Style 1 writes
    // numerals with ASCII accidentals, and 15 does the same for a degree chord. Styles 2 and 3
    // drop the accidental and keep the bass an upper-case numeral. Styles 4, 9 and 14 leave the
    // quality alone, without root or bass.
    const struct {
        int32 flags;
        const char* expected;
    } cases[] = {
        {0, "D Minor/F" SHARP}, {1, "II Minor/#IV"},  {2, "ii Minor/IV"}, {3, "Sp Minor/IV"},
        {4, "Minor"},           {9, "Minor"},         {14, "Minor"},      {15, "II Minor/#IV"},
        // Bit 10 asks for the octave; this chord has none.
        {1 | kChordNameWithOctave, "II Minor/#IV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(GetChordDisplayName(chord, c.flags, &fMajor), c.expected);
    }

    // A bass of -1 means that there is none.
    chord.fBass = -1;
    chord.fOctave = 5;
    // Note names show the octave with or without the bit, less one (5 gives D4). Numerals and
    // function symbols show it only when the bit is set, and then as stored (II5). Style 6 writes
    // no root, so the octave goes too.
    const struct {
        int32 flags;
        const char* expected;
    } withOctave[] = {
        {0, "D4 Minor"},          {0 | kChordNameWithOctave, "D4 Minor"},
        {1, "II Minor"},          {1 | kChordNameWithOctave, "II5 Minor"},
        {2 | kChordNameWithOctave, "ii5 Minor"}, {3 | kChordNameWithOctave, "Sp5 Minor"},
        {15 | kChordNameWithOctave, "II5 Minor"}, {6 | kChordNameWithOctave, "Minor"},
    };
    for (const auto& c : withOctave) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(GetChordDisplayName(chord, c.flags, &fMajor), c.expected);
    }
}

TEST_F(ChordNamesTest, PlainChordsInARomanStyleAreConverted)
{
    BasicChord g = MakeChord("Major", "", {0, 4, 7}, 7);
    BasicChord d = MakeChord("Minor", "m", {0, 3, 7}, 2);
    // A marker value, to show below that the conversion works on a copy and leaves the caller's
    // flags as they were.
    d.fScaleFitFlags = 0x10;
    EXPECT_EQ(GetChordDisplayName(g, 1, &fMajor), "V Major");
    EXPECT_EQ(GetChordDisplayName(g, 5, &fMajor), "V Major");   // the copy is named in style 1
    // The converted copy is named in style 1, so the numeral is upper case here, while a chord
    // stored as a degree reads "ii Minor" in style 2.
    EXPECT_EQ(GetChordDisplayName(d, 2, &fMajor), "II Minor");
    EXPECT_EQ(GetChordDisplayName(g, 15, &fMajor), "G Major"); // style 15 keeps note names
    EXPECT_EQ(GetChordDisplayName(g, 1, nullptr), "G Major");
    // The symbol keeps the requested style: in style 2 the lower case stands for minor and the m
    // is dropped, in style 1 the numeral stays upper case and the m remains.
    EXPECT_EQ(Symbol(d, 2, &fMajor), "ii");
    EXPECT_EQ(Symbol(d, 1, &fMajor), "IIm");
    EXPECT_EQ(Symbol(d, 7, &fMajor), "m");
    EXPECT_EQ(Symbol(d, 15, &fMajor), "Dm");
    // The chord itself stays plain, with its flags.
    EXPECT_FALSE(d.fIsScaleDegree);
    EXPECT_EQ(d.fScaleFitFlags, 0x10);
    EXPECT_EQ(d.fRoot, 2);
}

TEST_F(ChordNamesTest, TriadStyleSymbols)
{
    // Plain chords in C major, style 2: the numeral's case follows the triad and the suffix
    // drops what the case already says.
    const struct {
        int16 root;
        const char* shortName;
        // The array behind a braced list lives as long as the struct it initialises, so the lists
        // are still valid in the loop.
        std::initializer_list<int16> notes;
        const char* expected;
        int32 rootLength;
    } cases[] = {
        {11, "dim", {0, 3, 6}, "vii" DIM, 3},
        {7, "maj7", {0, 4, 7, 11}, "VM7", 1},
        {2, "m", {0, 3, 7}, "ii", 2},
        {2, "m7,min7", {0, 3, 7, 10}, "ii7", 2},
        {2, "madd9", {0, 3, 7, 14}, "iiadd9", 2},
        {2, "majm7", {0, 3, 7, 11}, "iimajm7", 2},
        {11, "dim7", {0, 3, 6, 9}, "vii" DIM "7", 3},
        {11, "m7b5", {0, 3, 6, 10}, "vii" HALF_DIM "7", 3},
        {11, "m9b5", {0, 3, 6, 10, 14}, "vii9b5", 3},
        {11, "dim9", {0, 3, 6, 9, 14}, "viidim9", 3},
        {0, "aug", {0, 4, 8}, "I+", 1},
        {0, "7#5", {0, 4, 8, 10}, "I+7", 1},
        {0, "maj7#5", {0, 4, 8, 11}, "Imaj7#5", 1},
        {0, ",M,Maj", {0, 4, 7}, "I", 1},
        {0, "7", {0, 4, 7, 10}, "I7", 1},
        {0, "sus4", {0, 5, 7}, "isus4", 1},
        {0, "5", {0, 7}, "i5", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        BasicChord chord = MakeChord("Chord", c.shortName, c.notes, c.root);
        int32 rootLength = -1;
        // The diminished signs appear although the symbols flag is off: that flag governs sharps
        // and flats. They belong to the suffix, so the root length of "vii" stays 3.
        EXPECT_EQ(Symbol(chord, 2, &fMajor, true, false, false, &rootLength), c.expected);
        EXPECT_EQ(rootLength, c.rootLength);
    }
}

TEST_F(ChordNamesTest, DegreeAccidentals)
{
    // Degree II lowered: the Neapolitan.
    BasicChord chord = MakeDegreeChord("Major", "", {0, 4, 7}, 1, -1);
    EXPECT_EQ(GetChordDisplayName(chord, 1, &fMajor), "bII Major");
    EXPECT_EQ(GetChordDisplayName(chord, 2, &fMajor), "II Major");   // no accidental
    // D lowered by a semitone is pitch class 1, which C major spells as C sharp.
    EXPECT_EQ(GetChordDisplayName(chord, 0, &fMajor), "C" SHARP " Major");
    int32 rootLength = 0;
    EXPECT_EQ(Symbol(chord, 1, &fMajor, true, false, false, &rootLength), "bII");
    EXPECT_EQ(rootLength, 3);
    EXPECT_EQ(Symbol(chord, 1, &fMajor, true, false, true, &rootLength), FLAT "II");
    // The glyph is three bytes and II two; with the ASCII b above it was 3.
    EXPECT_EQ(rootLength, 5);
    // Unlike the display name, the symbol keeps the root's accidental in style 2.
    EXPECT_EQ(Symbol(chord, 2, &fMajor, true, false, true), FLAT "II");
    EXPECT_EQ(Symbol(chord, 15, nullptr, true, false, true), FLAT "II");
    SetUseUTF8ForSharpFlat(0);
    // The preference overrides the symbols argument, so both must be on for glyphs.
    EXPECT_EQ(Symbol(chord, 1, &fMajor, true, false, true), "bII");

    // Turned on again because the next checks expect glyphs, and the fixture resets preferences
    // only between tests.
    SetUseUTF8ForSharpFlat(1);
    // An alteration of two repeats the sign instead of using a double-sharp or double-flat
    // character.
    chord.fRootAlteration = 2;
    chord.fBass = 4;
    chord.fBassAlteration = -2;
    EXPECT_EQ(Symbol(chord, 1, &fMajor, true, false, true), SHARP SHARP "II/" FLAT FLAT "V");
    EXPECT_EQ(Symbol(chord, 1, &fMajor, true, false, false), "##II/bbV");
    EXPECT_EQ(Symbol(chord, 1, &fMajor, false, false, false), "##II");
    EXPECT_EQ(Symbol(chord, 3, &fMajor, true), "Sp/V");
    // Style 8 writes neither root nor bass, and this chord's short name is empty, so nothing is
    // left.
    EXPECT_EQ(Symbol(chord, 8, &fMajor, true), "");
    EXPECT_EQ(GetChordDisplayName(chord, 1, &fMajor), "##II Major/bbV");
}

TEST_F(ChordNamesTest, FunctionSymbols)
{
    // The two keys differ only at degrees 1, 2 and 5 (Sp or sP, Dp or dP, Tp or tP). From index 7
    // on there is no function, and the text is an exclamation mark with the numeral of index plus
    // one.
    const char* const major[12] = {"T",     "Sp",  "Dp", "S",   "D",   "Tp",
                                   "D/7",   "!VIII", "!IX", "!X", "!XI", "!XII"};
    const char* const minor[12] = {"T",     "sP",  "dP", "S",   "D",   "tP",
                                   "D/7",   "!VIII", "!IX", "!X", "!XI", "!XII"};
    for (int16 degree = 0; degree < 12; degree++) {
        SCOPED_TRACE(degree);
        const BasicChord chord = MakeDegreeChord("Major", "", {0, 4, 7}, degree);
        EXPECT_EQ(Symbol(chord, 3, &fMajor), major[degree]);
        EXPECT_EQ(Symbol(chord, 3, &fMinor), minor[degree]);
        // GetChordDisplayName stores the name in the chord, so it needs a copy that is not const.
        BasicChord named = chord;
        EXPECT_EQ(GetChordDisplayName(named, 3, &fMinor), PString(minor[degree]) + " Major");
    }
    // Degrees wrap at 12; without a Scale the major-key symbols are used.
    EXPECT_EQ(Symbol(MakeDegreeChord("Major", "", {0, 4, 7}, 14), 3, &fMajor), "Dp");
    EXPECT_EQ(Symbol(MakeDegreeChord("Major", "", {0, 4, 7}, 2), 3, nullptr), "Dp");
}

TEST_F(ChordNamesTest, ScaleFitFlags)
{
    const Scale pentatonic = MakeScale("Pentatonic", {0, 2, 4, 7, 9});
    const Scale wholeTone = MakeScale("Whole Tone", {0, 2, 4, 6, 8, 10});
    // Value 1 marks a chord note outside the scale: II major in C holds 2 + 4 = 6, F sharp. Value
    // 4 is set for the five- and six-note scales and cleared for the major one. Value 8 marks a
    // scale without a tonic triad and is touched only in style 3. Styles 2 and 3 recompute their
    // own bits and keep the others; 0 and 1 change nothing.
    const struct {
        const char* what;
        const Scale* scale;
        int16 degree;
        std::initializer_list<int16> notes;
        int32 style;
        int32 before;
        int32 after;
    } cases[] = {
        {"IVmaj7 fits", &fMajor, 3, {0, 4, 7, 11}, 2, 0, 0},
        {"II major has F#", &fMajor, 1, {0, 4, 7}, 2, 0, 1},
        {"other bits kept", &fMajor, 1, {0, 4, 7}, 2, 0x10 | 4, 0x10 | 1},
        {"style 2 keeps bit 3", &fMajor, 0, {0, 4, 7}, 2, 8, 8},
        {"style 3 clears bit 3", &fMajor, 0, {0, 4, 7}, 3, 8 | 1, 0},
        {"five notes", &pentatonic, 0, {0, 4, 7}, 2, 0, 4},
        {"no tonic triad", &wholeTone, 0, {0, 4, 7}, 3, 0, 1 | 4 | 8},
        {"style 1 leaves them", &wholeTone, 0, {0, 4, 7}, 1, 0x20, 0x20},
        {"style 0 leaves them", &wholeTone, 0, {0, 4, 7}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BasicChord chord = MakeDegreeChord("Chord", "", c.notes, c.degree);
        chord.fScaleFitFlags = c.before;
        PString out;
        // Called directly, not through Symbol, because the flags have to be read back from this
        // chord.
        BuildChordSymbol(chord, out, c.style, c.scale, true, false, nullptr, false, nullptr);
        EXPECT_EQ(chord.fScaleFitFlags, c.after);
        // Put back so that the second function starts from the same flags and its result does not
        // depend on the first call.
        chord.fScaleFitFlags = c.before;
        GetChordDisplayName(chord, c.style, c.scale);
        EXPECT_EQ(chord.fScaleFitFlags, c.after);
    }
    // Style 2 of the symbol without a Scale only skips the flags.
    BasicChord chord = MakeDegreeChord("Minor", "m", {0, 3, 7}, 5);
    chord.fScaleFitFlags = 0x40;
    EXPECT_EQ(Symbol(chord, 2, nullptr), "vi");
    EXPECT_EQ(chord.fScaleFitFlags, 0x40);
}

TEST_F(ChordNamesTest, SymbolAccidentalsBecomeGlyphs)
{
    // Plain C chords in style 0 with the symbol flag: only accidentals become glyphs, each
    // adding two bytes; letters of quality words stay.
    const struct {
        const char* shortName;
        const char* expected;
    } cases[] = {
        {"7#9#11", "C7" SHARP "9" SHARP "11"},
        {"m7b5", "Cm7" FLAT "5"},
        {"7b9b13", "C7" FLAT "9" FLAT "13"},
        {"7bb9", "C7" FLAT FLAT "9"},
        {"b5", "C" FLAT "5"},
        {"mb6", "Cm" FLAT "6"},
        {"addb9", "Cadd" FLAT "9"},
        {"7susb9", "C7sus" FLAT "9"},
        {"7(b9/#11)", "C7(" FLAT "9/" SHARP "11)"},
        {"sub4", "Csub4"},
        {"Blues", "CBlues"},
        {"dub", "Cdub"},
        {"b", "Cb"},
        {"7b", "C7b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shortName);
        BasicChord chord = MakeChord("Chord", c.shortName, {0, 4, 7, 10});
        EXPECT_EQ(Symbol(chord, 0, nullptr, true, false, true), c.expected);
        EXPECT_EQ(Symbol(chord, 0, nullptr, true, false, false), PString("C") + c.shortName);
        SetUseUTF8ForSharpFlat(0);
        EXPECT_EQ(Symbol(chord, 0, nullptr, true, false, true), PString("C") + c.shortName);
        // Restored inside the loop, since the next row expects glyphs again.
        SetUseUTF8ForSharpFlat(1);
    }
    // Root, suffix and bass together, as the piano roll's chord rows ask for them.
    BasicChord chord = MakeChord("Chord", "7#9", {0, 4, 7, 10}, 1);
    chord.fBass = 8;
    chord.fOctave = 5;
    const Scale dMajor = [] {
        Scale scale;
        scale.InitFromName("Major");
        scale.root = 2;
        // The root was changed after InitFromName, so the degree table is rebuilt for D.
        scale.UpdateDegreeTable();
        return scale;
    }();
    int32 rootLength = 0;
    // D major spells pitch classes 1 and 8 as C sharp and G sharp. The "47" is octave 4 (stored as
    // 5) followed by the quality 7. The root length is 1 + 3 + 1 = 5: letter, glyph and octave
    // digit.
    EXPECT_EQ(Symbol(chord, 15, &dMajor, true, true, true, &rootLength),
              "C" SHARP "47" SHARP "9/G" SHARP);
    EXPECT_EQ(rootLength, 5);
    // MIDI export: no symbols.
    EXPECT_EQ(Symbol(chord, 15, &dMajor, true, true, false), "C#47#9/G#");
}

TEST_F(ChordNamesTest, ScaleWithoutNotesDoesNotLoop)
{
    // No degree names any pitch class, so a converted copy would stay plain for ever.
    Scale empty;
    empty.InitFromName("Custom");
    // The test means nothing if this preset has notes, so it stops here in that case.
    ASSERT_EQ(empty.noteCount, 0);
    BasicChord chord = MakeChord("Minor", "m", {0, 3, 7}, 9);
    for (const int32 style : {1, 2, 3, 7, 14}) {
        SCOPED_TRACE(style);
        // With no degree to convert to, every style in the list falls back to note names, even 7
        // and 14, which otherwise leave out the root.
        EXPECT_EQ(GetChordDisplayName(chord, style, &empty), "A Minor");
        EXPECT_EQ(Symbol(chord, style, &empty), "Am");
    }
}

TEST_F(ChordNamesTest, LongNamesAreNeverCut)
{
    const std::string longName(300, 'x');
    BasicChord chord = MakeChord(longName.c_str(), "", {0, 4, 7});
    chord.fShortName = PString(std::string(400, 'q').c_str()) + ",alias";
    chord.fBass = 4;
    const PString name = GetChordDisplayName(chord, 0, nullptr);
    // "C " before the name and "/E" after it; the returned string is full length, and only the
    // copy in fDisplayName is cut to its buffer.
    EXPECT_EQ(name.Length(), 2 + 300 + 2);
    EXPECT_TRUE(name.EndsWith("x/E"));
    EXPECT_EQ(std::strlen(chord.fDisplayName), size_t(BasicChord::kDisplayNameSize - 1));
    int32 length = 0;
    PString out;
    BuildChordSymbol(chord, out, 0, nullptr, true, false, nullptr, true, &length);
    // One byte of root, the 400 of the first short name and "/E"; the alias after the comma is not
    // counted.
    EXPECT_EQ(length, 1 + 400 + 2);

    // The buffer's copy is cut before a character, never inside one.
    std::string accented;
    for (int32 i = 0; i < 100; i++)
        accented += "\xC3\xA9";
    BasicChord accentedChord = MakeChord(accented.c_str(), "", {0, 4, 7});
    EXPECT_EQ(GetChordDisplayName(accentedChord, 0, nullptr).Length(), 202);
    const size_t kept = std::strlen(accentedChord.fDisplayName);
    // 2 bytes for "C " plus 62 characters of two bytes. One byte more would be the first half of
    // the next character.
    EXPECT_EQ(kept, 126u);
    EXPECT_EQ(std::memcmp(accentedChord.fDisplayName, ("C " + accented).c_str(), kept), 0);
}

TEST_F(ChordNamesTest, Simplicity)
{
    // The score does not depend on transposition ({52, 56, 59} gives 2 like {0, 4, 7}) but does
    // depend on order: {0, 7} gives 4 and {7, 0} gives 1. One note or none scores 0. Adding a note
    // at 24 takes the triad from 2 to 1002. The last row is written as eleven addends, one fewer
    // than its twelve notes, 4520 in total.
    const struct {
        std::initializer_list<int16> notes;
        int32 expected;
    } cases[] = {
        {{0, 7}, 4},           {{0, 4, 7}, 2},        {{0, 4, 7, 11}, 11}, {{0, 3, 7, 10}, 7},
        {{0, 1}, 80},          {{0, 7, 12}, 1},       {{0, 4, 7, 24}, 1002}, {{0, 4, 7, -3}, 7},
        {{0}, 0},              {{}, 0},               {{52, 56, 59}, 2},   {{7, 0}, 1},
        {{0, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23},
         210 + 200 + 220 + 310 + 300 + 320 + 510 + 500 + 520 + 710 + 720},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const BasicChord chord = MakeChord("Chord", "", c.notes);
        EXPECT_EQ(GetChordSimplicity(chord), c.expected);
    }
    EXPECT_GE(GetChordSimplicity(MakeChord("Chord", "", {0, 30})), 1000);
}

TEST_F(ChordNamesTest, FirstShortName)
{
    // A leading comma means an empty first name, not a skipped one; this is how a major triad gets
    // a symbol without a suffix.
    EXPECT_EQ(FirstShortName(",M,Maj"), "");
    EXPECT_EQ(FirstShortName("m7, min7"), "m7");
    EXPECT_EQ(FirstShortName("7"), "7");
    EXPECT_EQ(FirstShortName(""), "");
}
