// "Melody Generator v2": the degree filter, the first- and last-note rules, the stored pitch
// forms, reproducibility, the values outside the choice lists, and the scale of a note: the
// chord's own unless the master track scale is asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "generators/melody/MelodyGenerator.h"
#include "music/Scale.h"
#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

using namespace melodytest;

constexpr rnd_context kSeed{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};

class MelodyGeneratorV2Test : public testing::Test {
protected:
    void SetUp() override
    {
        MakeCMajorContext(fContext, 4);
        fController = MakeGenerator(InitializeMelodyGeneratorV2, kSeed);
    }

    PhraseNoteList Generate(int32 count = 8, int32 step = 128)
    {
        return melodytest::Run(*fController, MakeRhythm(count, step, count * step), &fContext);
    }

    void Set(const char* key, float value) { fController->SetParamValue(key, value); }

    ScaleDatabaseScope fDatabase;
    SongContext fContext;
    std::unique_ptr<PhraseController> fController;
};

} // namespace

TEST_F(MelodyGeneratorV2Test, SetupHasTheNineParametersInOrder)
{
    const char* keys[] = {"scaleprob", "allowedmotion", "firstnote", "lastnote", "afterleap",
                          "stepleapprop", "repetition", "noterange", "expectedmovemnt"};
    ASSERT_EQ(fController->params.Count(), 9);
    for (int32 i = 0; i < 9; i++)
        EXPECT_EQ(fController->params.ItemAt(i).key, keys[i]);
    EXPECT_EQ(fController->name, "Melody Generator v2");
    EXPECT_EQ(fController->flags, 0xa00c0u);
    EXPECT_EQ(fController->params.ItemAt(1).value, 2089470.0f);
    EXPECT_EQ(fController->params.ItemAt(7).value, 43.0f);
    EXPECT_EQ(fController->params.ItemAt(7).value2, 65.0f);
}

TEST_F(MelodyGeneratorV2Test, DefaultsUseDegreesOneThreeFourFiveInChordForm)
{
    const PhraseNoteList notes = Generate();
    ASSERT_EQ(notes.events.Count(), 8);
    for (int32 i = 0; i < 8; i++) {
        const PhraseNoteEvent& event = notes.events.ItemAt(i);
        ASSERT_NE(event.flags, 0u) << i;
        EXPECT_EQ(event.flags & kNoteChordMode, kNoteChordMode) << i;
        EXPECT_GE(event.pitch, 43);
        EXPECT_LE(event.pitch, 65);
        const int32 pc = event.pitch % 12;
        EXPECT_TRUE(pc == 0 || pc == 4 || pc == 5 || pc == 7) << event.pitch;
    }
    EXPECT_EQ(notes.events.ItemAt(0).pitch, 60); // lowest voiced note of C, in range
    EXPECT_EQ(notes.events.ItemAt(7).pitch, 60); // the last chord's root
    // The chord form gives the same pitches back against the chord, and follows a new chord.
    Scale major;
    major.InitFromName("Major");
    BasicChord c = *fContext.GetChordAt(0);
    BasicChord d = c;
    d.fRoot = 2;
    d.ResolveNotes(&major);
    for (const PhraseNoteEvent& source : notes.events) {
        PhraseNoteEvent event = source;
        EXPECT_EQ(event.ComputePitch(&c, &major, false, false, 0, 0, false), source.pitch);
        EXPECT_EQ(event.ComputePitch(&d, &major, false, false, 0, 0, false), source.pitch + 2);
    }
    // The pinned line for this seed.
    EXPECT_EQ(Pitches(notes), (std::vector<int32>{60, 55, 60, 60, 60, 64, 60, 60}));
}

TEST_F(MelodyGeneratorV2Test, SameStateSameMelodyAndAZeroStateIsSeededOnce)
{
    EXPECT_EQ(Pitches(Generate()), Pitches(Generate()));
    fController->params.ItemAt(1).random = rnd_context{};
    const std::vector<int32> first = Pitches(Generate());
    EXPECT_NE(fController->params.ItemAt(1).random.s0, 0u);
    EXPECT_EQ(Pitches(Generate()), first);
}

TEST_F(MelodyGeneratorV2Test, MasterScaleStoresScaleDegrees)
{
    Set("scaleprob", float(29 | 256));
    const PhraseNoteList notes = Generate();
    Scale major;
    major.InitFromName("Major");
    for (const PhraseNoteEvent& event : notes.events) {
        ASSERT_EQ(event.flags, 0x12u);
        int8 offset = 0;
        int8 octave = 0;
        EXPECT_EQ(event.noteIndex, major.FindNearestDegree(event.pitch, offset, octave));
        EXPECT_EQ(event.semitones, offset);
        EXPECT_EQ(event.octave, octave);
    }
}

TEST_F(MelodyGeneratorV2Test, FirstAndLastNoteRules)
{
    struct Case {
        float first;
        float last;
        int32 firstPitch; // -2: not checked
        int32 lastPitch;
    };
    // 162: the note 62 whatever the chord; 50 and 9 lie outside the lists and take the scale
    // note nearest the middle of 43..65 (54 -> 55); "lastnote" 6 is that note too.
    const Case cases[] = {
        {162.0f, 3.0f, 62, 60},
        {50.0f, 9.0f, 55, 55},
        {3.0f, 6.0f, 55, 55},
    };
    for (const Case& c : cases) {
        Set("firstnote", c.first);
        Set("lastnote", c.last);
        const PhraseNoteList notes = Generate();
        ASSERT_EQ(notes.events.Count(), 8);
        EXPECT_EQ(notes.events.ItemAt(0).pitch, c.firstPitch) << c.first;
        EXPECT_EQ(notes.events.ItemAt(7).pitch, c.lastPitch) << c.last;
    }
}

TEST_F(MelodyGeneratorV2Test, LastNoteAnyNoteIsAFreeScaleTone)
{
    Set("lastnote", 7.0f);
    Set("scaleprob", 1.0f + 16.0f); // I and V only
    const PhraseNoteList notes = Generate();
    for (const PhraseNoteEvent& event : notes.events)
        EXPECT_TRUE(event.pitch % 12 == 0 || event.pitch % 12 == 7) << event.pitch;
}

TEST_F(MelodyGeneratorV2Test, NoEnabledDegreeLeavesTheNearMiss)
{
    Set("scaleprob", 0.0f);
    const PhraseNoteList notes = Generate();
    ASSERT_EQ(notes.events.Count(), 8);
    // Every free position dead-ends: at most the first note sounds, the rest are cleared.
    for (int32 i = 1; i < 8; i++) {
        EXPECT_EQ(notes.events.ItemAt(i).flags, 0u) << i;
        EXPECT_EQ(notes.events.ItemAt(i).noteIndex, int8(-1)) << i;
    }
}

TEST_F(MelodyGeneratorV2Test, EmptyRhythmWritesNothing)
{
    const PhraseNoteList notes = melodytest::Run(*fController, MakeRhythm(0, 128, 1024), &fContext);
    EXPECT_EQ(notes.events.Count(), 0);
}

TEST_F(MelodyGeneratorV2Test, RepetitionOnlyRepeatsChordTones)
{
    Set("repetition", 100.0f);
    Set("firstnote", 162.0f); // D, not a tone of the C chord
    Set("lastnote", 7.0f);
    Set("scaleprob", 127.0f);
    const PhraseNoteList notes = Generate(4, 256);
    EXPECT_NE(notes.events.ItemAt(1).pitch, 62);
}

TEST_F(MelodyGeneratorV2Test, EveryAllowedMotionBitIsHonoured)
{
    // Only major seconds, and an octave down: a set above a million, whose high bits count.
    constexpr uint32 kSecondUp = 1u << 2, kSecondDown = 1u << 14, kOctaveDown = 1u << 21;
    const struct {
        const char* name;
        uint32 motion;
        std::vector<int32> allowed; // intervals between neighbouring notes
    } cases[] = {
        {"seconds", kSecondUp | kSecondDown, {2, -2}},
        {"seconds and an octave down", kSecondUp | kSecondDown | kOctaveDown, {2, -2, -12}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Set("allowedmotion", float(c.motion));
        Set("scaleprob", 127.0f); // every degree: a second up or down is always in the scale
        Set("repetition", 0.0f);
        Set("lastnote", 7.0f);
        Set("afterleap", 4.0f);
        const std::vector<int32> pitches = Pitches(Generate(16, 128));
        ASSERT_EQ(pitches.size(), 16u);
        for (size_t i = 1; i < pitches.size(); i++) {
            const int32 interval = pitches[i] - pitches[i - 1];
            EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), interval), c.allowed.end())
                << pitches[i - 1] << " to " << pitches[i];
        }
    }
}

TEST_F(MelodyGeneratorV2Test, WithoutTheMasterScaleTheNotesComeFromTheChordsScale)
{
    // "Generate melody" hands "scaleprob" the Melody tab's chord-note bits (127 at most),
    // never the master track scale's bit: every note is a tone of the scale the chord at it
    // gives, so over a D minor chord in a C major song B flat, D minor's sixth degree, is one
    // of them. With the master track scale the song's C major holds every note.
    BasicChord& chord = *fContext.chords.ItemAt(0);
    const int32 length = chord.fLength;
    const int16 minorTriad[] = {0, 3, 7};
    chord.InitFromNotes("Minor", 3, minorTriad, false);
    chord.SetRootNote(2);
    chord.fLength = length;
    const auto classesOver = [&](int32 scaleprob) {
        Set("scaleprob", float(scaleprob));
        std::vector<int32> classes;
        for (uint64 seed = 1; seed <= 8; seed++) {
            fController->params.ItemAt(1).random = rnd_context{seed * 0x9E3779B97F4A7C15ull, seed};
            for (const int32 pitch : Pitches(Generate(32, 64)))
                classes.push_back(pitch % 12);
        }
        return classes;
    };
    const std::vector<int32> dMinor = {2, 4, 5, 7, 9, 10, 0};
    const std::vector<int32> cMajor = {0, 2, 4, 5, 7, 9, 11};
    const auto within = [](const std::vector<int32>& classes, const std::vector<int32>& scale) {
        return std::all_of(classes.begin(), classes.end(), [&](int32 c) {
            return std::find(scale.begin(), scale.end(), c) != scale.end();
        });
    };
    const std::vector<int32> chords = classesOver(127);
    EXPECT_TRUE(within(chords, dMinor));
    EXPECT_NE(std::find(chords.begin(), chords.end(), 10), chords.end()); // B flat
    const std::vector<int32> song = classesOver(127 | 256);
    EXPECT_TRUE(within(song, cMajor));
    EXPECT_EQ(std::find(song.begin(), song.end(), 10), song.end());
}
