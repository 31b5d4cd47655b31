// The document context's chord operations: voicing by sections with its bounded search,
// extending a voicing down, new chords where chords repeat, interval notes at the outer
// notes, removing outer notes and the random progression.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include <unistd.h>

#include "database/ChordProgressionDB.h"
#include "database/StarterRecords.h"
#include "framework/Status.h"
#include "plugin/DatabaseStartup.h"
#include "tests/plugin/ContextOperationFixture.h"

namespace {

using namespace operation_test;

using KestrovaContextChordsTest = OperationTest;

const BasicChord kCMajorBar = Chord({0, 4, 7}, 0, 0, 1024);

std::vector<int32> Sorted(std::vector<int32> values)
{
    std::sort(values.begin(), values.end());
    return values;
}

TEST_F(KestrovaContextChordsTest, SectionsHoldTheNotesInsideTheirChord)
{
    // The note at 900 runs past the first chord and belongs to neither section.
    Install(
        Notes(2048, {Note(0, 512, 60), Note(0, 512, 64), Note(900, 300, 67), Note(1024, 512, 67)}),
        {Chord({0, 4, 7}, 0, 0, 1024), Chord({0, 4, 7}, 7, 1024, 1024)});
    context->Options().voicing_lowest_note = 60;
    context->Options().voicing_highest_note = 72;
    TObjectList<KestrovaContext::note_section*> sections;
    context->CollectNoteSections(sections);
    ASSERT_EQ(sections.Count(), 2);
    const KestrovaContext::note_section& first = *sections.ItemAt(0);
    EXPECT_EQ(first.noteIndexes.Count(), 2);
    EXPECT_EQ(sections.ItemAt(1)->noteIndexes.Count(), 1);
    ASSERT_EQ(first.tonesInRange.Count(), 4); // C4 E4 G4 C5
    EXPECT_EQ(first.tonesInRange[0].pitch, 60);
    EXPECT_EQ(first.tonesInRange[3].pitch, 72);
    EXPECT_EQ(first.tonesInRange[1].toneIndex, 1);
    EXPECT_TRUE(first.tonesInRange[1].Sounds());
    EXPECT_FALSE(first.tonesInRange[2].Sounds()); // the G at 900 is outside
    EXPECT_EQ(first.allTones.Count(), 33);        // 11 Cs, 11 Es, 11 Gs

    // FindSoundingTone: the tone itself, else the tones below it, else the ones above.
    const struct {
        int32 tone;
        int32 pitch; // -1: none
    } cases[] = {{0, 60}, {1, 64}, {2, 64}, {6, 64}, {7, 64}, {8, 64}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tone);
        const KestrovaContext::section_tone* found = first.FindSoundingTone(c.tone);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->pitch, c.pitch);
    }
    const KestrovaContext::note_section& second = *sections.ItemAt(1);
    ASSERT_NE(second.FindSoundingTone(2), nullptr); // G major: only its root G sounds
    EXPECT_EQ(second.FindSoundingTone(2)->pitch, 67);
}

TEST_F(KestrovaContextChordsTest, VoicingFollowsTheRules)
{
    const struct {
        const char* name;
        float density;
        float range;
        int16 low, high, minDistance, allowRepeat;
        size_t voices;
    } cases[] = {
        {"density 0 wants three", 0.0f, 1.0f, 48, 72, 3, 0, 3},
        {"half of seven tones", 0.5f, 1.0f, 48, 72, 3, 0, 4},
        {"range 0 is the top three", 1.0f, 0.0f, 48, 72, 3, 0, 3},
        {"repeats allowed", 0.5f, 1.0f, 48, 84, 2, 1, 5},
    };
    for (const auto& c : cases) {
        for (int32 mode = 0; mode <= 1; mode++) {
            SCOPED_TRACE(std::string(c.name) + (mode == 0 ? " randomize" : " widen"));
            Install(Notes(1024, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67)}),
                    {kCMajorBar});
            KestrovaOptions& o = context->Options();
            o.voicing_density = c.density;
            o.voicing_note_range = c.range;
            o.voicing_lowest_note = c.low;
            o.voicing_highest_note = c.high;
            o.voicing_min_distance = c.minDistance;
            o.voicing_allow_repeat = c.allowRepeat;
            context->ApplyVoicing(mode);
            const std::vector<int32> pitches = Sorted(Pitches(Working()));
            ASSERT_EQ(pitches.size(), c.voices);
            EXPECT_EQ(pitches.back(), c.high - c.high % 12 + (c.high % 12 >= 7 ? 7 : 0));
            for (size_t i = 0; i < pitches.size(); i++) {
                EXPECT_GE(pitches[i], c.low);
                EXPECT_TRUE(pitches[i] % 12 == 0 || pitches[i] % 12 == 4 || pitches[i] % 12 == 7);
                if (i > 0) {
                    EXPECT_GE(pitches[i] - pitches[i - 1], c.minDistance);
                    if (c.allowRepeat == 0) {
                        EXPECT_NE(pitches[i] - pitches[i - 1], 12);
                    }
                }
            }
            EXPECT_EQ(context->LastOperation(), 10);
            EXPECT_FALSE(views.Called("bubble"));
        }
    }
}

TEST_F(KestrovaContextChordsTest, WindowOfAsManyTonesAsVoicesIsTakenWhole)
{
    // E4 and G4 are 3 apart, below the minimum distance, yet the window is taken whole.
    Install(Notes(1024, {Note(0, 1024, 60)}), {kCMajorBar});
    KestrovaOptions& o = context->Options();
    o.voicing_lowest_note = 60;
    o.voicing_highest_note = 67;
    o.voicing_min_distance = 5;
    o.voicing_density = 0.0f;
    context->ApplyVoicing(0);
    EXPECT_EQ(Sorted(Pitches(Working())), (std::vector<int32>{60, 64, 67}));
}

TEST_F(KestrovaContextChordsTest, SectionsWithoutAVoicingAreReportedAndKept)
{
    // Four voices more than an octave apart do not fit into two octaves.
    Install(Notes(2048, {Note(1024, 1024, 60), Note(1024, 1024, 64), Note(1024, 1024, 67)}),
            {Chord({0, 4, 7}, 0, 0, 1024), Chord({0, 4, 7}, 0, 1024, 1024)});
    KestrovaOptions& o = context->Options();
    o.voicing_lowest_note = 48;
    o.voicing_highest_note = 72;
    o.voicing_min_distance = 12;
    o.voicing_density = 0.5f;
    o.voicing_note_range = 1.0f;
    context->ApplyVoicing(1);
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{60, 64, 67}));
    EXPECT_EQ(views.Count("bubble "), 1);
    EXPECT_TRUE(views.Called("bubble Notes unchanged from 4/4, length: 4/4 (no voicing found "
                             "based on the rules)\n"));
}

TEST_F(KestrovaContextChordsTest, LockedTonesKeepTheirNotes)
{
    Install(Notes(1024, {Note(0, 1024, 60, kNoteLocked), Note(0, 1024, 64), Note(0, 1024, 67)}),
            {kCMajorBar});
    context->Options().voicing_lowest_note = 48;
    context->Options().voicing_highest_note = 84;
    context->ApplyVoicing(0);
    // The locked C4 stays as it was; new voices copied from it carry its flags.
    int32 kept = 0;
    for (const PhraseNoteEvent& event : Working().events) {
        if (event.IsLocked() && event.pitch == 60) {
            kept++;
            EXPECT_EQ(event.position, 0);
            EXPECT_EQ(event.length, 1024);
        }
    }
    EXPECT_EQ(kept, 1);
}

TEST_F(KestrovaContextChordsTest, WideRangeOverManyTonesAnswersAtOnce)
{
    // All seven scale tones from 0 to 127: 75 tones, far more combinations than can be
    // visited; the window keeps the top 64 and the search stops at its bound.
    const BasicChord all = Chord({0, 2, 4, 5, 7, 9, 11}, 0, 0, 1024);
    for (int32 allow = 0; allow <= 1; allow++) {
        SCOPED_TRACE(allow);
        Install(Notes(1024, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67)}), {all});
        KestrovaOptions& o = context->Options();
        o.voicing_lowest_note = 0;
        o.voicing_highest_note = 127;
        o.voicing_density = 0.5f;
        o.voicing_note_range = 1.0f;
        o.voicing_min_distance = 1;
        o.voicing_allow_repeat = int16(allow);
        context->ApplyVoicing(allow);
        const size_t count = Pitches(Working()).size();
        EXPECT_GE(count, 3u);
        EXPECT_LE(count, size_t(KestrovaContext::kMaxVoicingSlots));
    }
}

// Options come from stored documents too; whatever they hold, the operations stay sound.
TEST_F(KestrovaContextChordsTest, StoredExtremesAreHeldInside)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        int16 low, high, minDistance, allowRepeat, newChords;
        float density, range;
    } cases[] = {
        {127, 0, 3, 0, 1, 0.5f, 0.5f},     // an empty range
        {-300, 3000, -5, 7, -3, nan, nan}, // everything outside
        {0, 127, 32767, 0, 32767, 1e30f, -1e30f},
        {60, 60, 0, 1, 0, -1.0f, 2.0f}, // one tone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.low) + ".." + std::to_string(c.high));
        Install(Notes(1024, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67)}),
                {kCMajorBar});
        KestrovaOptions& o = context->Options();
        o.voicing_lowest_note = c.low;
        o.voicing_highest_note = c.high;
        o.voicing_min_distance = c.minDistance;
        o.voicing_allow_repeat = c.allowRepeat;
        o.voicing_density = c.density;
        o.voicing_note_range = c.range;
        o.new_chords_count = c.newChords;
        context->ApplyVoicing(0);
        context->ApplyVoicing(1);
        context->ExtendVoicingDown();
        context->FormNewChords(false, true);
        for (const int32 pitch : Pitches(Working())) {
            EXPECT_GE(pitch, 0);
            EXPECT_LE(pitch, 127);
        }
    }
}

// A chord that comes back is voiced by the same rules from its own notes: the widest voicing
// of C major in every bar, each bar's voices copies of that bar's notes; a bar whose tone is
// locked keeps it and is voiced around it.
TEST_F(KestrovaContextChordsTest, RepeatedChordsAreVoicedAlikeFromTheirOwnNotes)
{
    PhraseNoteList notes = Notes(4096, {});
    for (int32 bar = 0; bar < 4; bar++) {
        for (const int32 pitch : {60, 64, 67}) {
            PhraseNoteEvent note =
                Note(bar * 1024, 1024, pitch, bar == 3 && pitch == 64 ? kNoteLocked : 0);
            note.velocity = uint8(40 + 20 * bar);
            notes.AddEvent(note);
        }
    }
    Install(notes, {Chord({0, 4, 7}, 0, 0, 1024), Chord({0, 4, 7}, 0, 1024, 1024),
                    Chord({0, 4, 7}, 0, 2048, 1024), Chord({0, 4, 7}, 0, 3072, 1024)});
    context->Options().voicing_density = 0.5f;
    context->ApplyVoicing(1);
    std::vector<int32> bars[4];
    for (const PhraseNoteEvent& event : Working().events) {
        const int32 bar = event.position / 1024;
        ASSERT_TRUE(bar >= 0 && bar < 4);
        EXPECT_EQ(event.velocity, 40 + 20 * bar);
        bars[bar].push_back(event.pitch);
    }
    for (std::vector<int32>& pitches : bars)
        std::sort(pitches.begin(), pitches.end());
    EXPECT_GT(bars[0].size(), 3u);
    EXPECT_EQ(bars[1], bars[0]);
    EXPECT_EQ(bars[2], bars[0]);
    EXPECT_NE(std::find(bars[3].begin(), bars[3].end(), 64), bars[3].end());
    EXPECT_FALSE(views.Called("bubble"));
}

TEST_F(KestrovaContextChordsTest, FixedSeedPinsTheRandomVoicing)
{
    auto run = [this] {
        ResetProcessRandomContext();
        Install(Notes(1024, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67)}),
                {kCMajorBar});
        context->Options().voicing_density = 0.5f;
        context->ApplyVoicing(0);
        return Sorted(Pitches(Working()));
    };
    const std::vector<int32> first = run();
    EXPECT_EQ(run(), first);
    EXPECT_EQ(first, (std::vector<int32>{48, 55, 60, 64, 67})); // 43..67 of 31..67
}

TEST_F(KestrovaContextChordsTest, ExtendVoicingDown)
{
    const struct {
        const char* name;
        uint32 lowestFlags;
        int16 minDistance, allowRepeat;
        int32 added; // -1: none
    } cases[] = {
        {"the next other tone", 0, 3, 0, 55},
        {"an octave when repeats are allowed", 0, 12, 1, 48},
        {"nothing far enough", 0, 13, 0, -1},
        {"a locked lowest note", kNoteLocked, 3, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(
            Notes(1024, {Note(0, 1024, 60, c.lowestFlags), Note(0, 1024, 64), Note(0, 1024, 67)}),
            {kCMajorBar});
        KestrovaOptions& o = context->Options();
        o.voicing_lowest_note = 48;
        o.voicing_highest_note = 72;
        o.voicing_min_distance = c.minDistance;
        o.voicing_allow_repeat = c.allowRepeat;
        context->ExtendVoicingDown();
        std::vector<int32> expected = {60, 64, 67};
        if (c.added >= 0)
            expected.insert(expected.begin(), c.added);
        EXPECT_EQ(Sorted(Pitches(Working())), expected);
        EXPECT_EQ(context->LastOperation(), 12);
    }
}

TEST_F(KestrovaContextChordsTest, IntervalNotesPreferScaleTones)
{
    const struct {
        int32 pitch;
        int32 interval;
        int32 added; // -1: none
    } cases[] = {
        {64, 3, 67}, // E4 + 3rd: G# is not in C major, so G
        {60, 3, 64},  {60, 5, 67},  {60, 7, 71}, {60, -3, 57}, // A3: G# is not in the scale
        {60, -5, 53}, {60, -7, 50}, {71, 5, 77},               // B4 + 5th: F#5 is not in, F5 is
        {125, 5, -1}, {3, -5, -1},                             // beyond the MIDI range
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pitch) + " " + std::to_string(c.interval));
        Install(Notes(1024, {Note(0, 512, c.pitch)}));
        const size_t history = size_t(context->History().Count());
        context->AddChordIntervalNotes(c.interval);
        std::vector<int32> expected = {c.pitch};
        if (c.added >= 0)
            expected.push_back(c.added);
        EXPECT_EQ(Sorted(Pitches(Working())), Sorted(expected));
        // An undo step where a note came; none where nothing changed.
        EXPECT_EQ(size_t(context->History().Count()), history + (c.added >= 0 ? 1 : 0));
        EXPECT_EQ(context->LastOperation(), 0); // no snapshot
    }
}

TEST_F(KestrovaContextChordsTest, IntervalNotesGoOnTheOuterNoteOfEachWindow)
{
    // Two chords of two windows each: the thirds go above the highest, below the lowest.
    Install(
        Notes(512, {Note(0, 128, 60), Note(0, 128, 67), Note(256, 128, 62), Note(256, 128, 65)}));
    context->AddChordIntervalNotes(3);
    EXPECT_EQ(Sorted(Pitches(Working())), (std::vector<int32>{60, 62, 65, 67, 69, 71}));
    TArray<int32> lowest;
    context->CollectLowestNotes(lowest);
    ASSERT_EQ(lowest.Count(), 2);
    EXPECT_EQ(Working().events[lowest[0]].pitch, 60);
    EXPECT_EQ(Working().events[lowest[1]].pitch, 62);
}

TEST_F(KestrovaContextChordsTest, RemoveOuterNotes)
{
    const struct {
        const char* name;
        int32 side;
        uint32 lowestFlags;
        std::vector<int32> left;
    } cases[] = {
        {"lowest", -1, 0, {64, 67}},
        {"highest", 1, 0, {60, 64}},
        {"a locked lowest stays", -1, kNoteLocked, {60, 64, 67}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Notes(1024, {Note(0, 512, 60, c.lowestFlags), Note(0, 512, 64), Note(0, 512, 67)}));
        context->RemoveOuterNotes(c.side);
        EXPECT_EQ(Sorted(Pitches(Working())), c.left);
    }
    // A melody line: every note sounds alone, nothing goes, and no undo step is left that
    // would change nothing.
    Install(Notes(1024, {Note(0, 256, 60), Note(256, 256, 64), Note(512, 256, 67)}));
    const int32 history = context->History().Count();
    context->RemoveOuterNotes(1);
    EXPECT_EQ(Pitches(Working()).size(), 3u);
    EXPECT_EQ(context->History().Count(), history);
}

TEST_F(KestrovaContextChordsTest, FormNewChordsMovesRepeatedChordsOnly)
{
    // Four equal chords; the locked last one never moves.
    PhraseNoteList notes;
    notes.Clear(1024);
    for (int32 i = 0; i < 4; i++) {
        for (const int32 pitch : {60, 64, 67})
            notes.AddEvent(Note(i * 256, 256, pitch, i == 3 ? kNoteLocked : 0));
    }
    auto run = [&](int16 count) {
        ResetProcessRandomContext();
        Install(notes);
        context->Options().new_chords_count = count;
        context->FormNewChords(false, true);
        return Pitches(Working());
    };
    const std::vector<int32> one = run(1);
    EXPECT_EQ(run(1), one); // a fixed seed gives the same chords
    ASSERT_EQ(one.size(), 12u);
    EXPECT_NE(one, Pitches(notes));
    for (const PhraseNoteEvent& event : Working().events) {
        if (event.IsLocked()) {
            EXPECT_TRUE(event.pitch == 60 || event.pitch == 64 || event.pitch == 67);
        }
    }
    EXPECT_EQ(context->LastOperation(), 13);

    // A repeat start goes back to the same notes and the same draws.
    context->Options().new_chords_count = 2;
    context->FormNewChords(true, false);
    const std::vector<int32> repeated = Pitches(Working());
    context->FormNewChords(true, false);
    EXPECT_EQ(Pitches(Working()), repeated);

    // Without a repeated chord nothing changes, but it commits.
    Install(Notes(1024, {Note(0, 256, 60), Note(256, 256, 62)}));
    const int32 history = context->History().Count();
    context->FormNewChords(false, true);
    EXPECT_EQ(Pitches(Working()), (std::vector<int32>{60, 62}));
    EXPECT_EQ(context->History().Count(), history + 1);
}

TEST_F(KestrovaContextChordsTest, NoProgressionKeepsTheChordTrack)
{
    Install(Notes(4096, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67)}),
            {Chord({0, 4, 7}, 0, 0, 2048), Chord({0, 4, 7}, 7, 2048, 2048)});
    const int32 history = context->History().Count();
    context->RandomizeProgression();
    EXPECT_TRUE(views.Called("bubble No progression found."));
    ASSERT_EQ(context->Chords().CountChords(), 2);
    EXPECT_EQ(context->Chords().ChordAt(1)->fRoot, 7);
    EXPECT_EQ(Sorted(Pitches(Working())), (std::vector<int32>{60, 64, 67}));
    EXPECT_EQ(context->History().Count(), history + 1);
}

// A context over databases read from a data folder of its own, which Fill stocks first.
class DataFolderTest : public OperationTest {
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        fFolder =
            fs::temp_directory_path() / ("kestrova-progressions-" + std::to_string(::getpid()));
        fs::remove_all(fFolder);
        fs::create_directories(fFolder / "DB");
        Fill(fFolder / "DB");
        if (HasFatalFailure())
            return;
        ASSERT_EQ(AcquireDatabases(fFolder.c_str(), nullptr), 0);
        OperationTest::SetUp(); // the context collects the formulas when it is built
    }
    void TearDown() override
    {
        OperationTest::TearDown();
        ReleaseDatabases();
        std::filesystem::remove_all(fFolder);
    }
    virtual void Fill(const std::filesystem::path& db) = 0;

    static std::filesystem::path Shipped()
    {
        return std::filesystem::path(KESTROVA_TEST_DATA) / "../../data/DB";
    }

    std::filesystem::path fFolder;
};

// A data folder whose progression database holds a few scale formulas of each mode.
class KestrovaContextProgressionTest : public DataFolderTest {
protected:
    void Fill(const std::filesystem::path& db) override
    {
        namespace fs = std::filesystem;
        fs::copy(Shipped() / "Chords", db / "Chords", fs::copy_options::recursive);
        fs::create_directories(db / "Progressions");
        std::ofstream(db / "Progressions" / "Formulas.qvCHPR")
            << "# test\r\n"
               "name=\"M3\"; chords=\"C\",\"F\",\"G\"; group2=\"Major Scale Formulas\"; \r\n"
               "name=\"M4\"; chords=\"C\",\"Am\",\"F\",\"G\"; group2=\"Major Scale Formulas\"; \r\n"
               "name=\"M6\"; chords=\"C\",\"Am\",\"Dm\",\"G\",\"F\",\"G\"; "
               "group2=\"Major Scale Formulas\"; \r\n"
               "name=\"m3\"; chords=\"Am\",\"Dm\",\"E\"; group2=\"Minor Scale Formulas\"; \r\n";
    }
};

TEST_F(KestrovaContextProgressionTest, PicksByModeAndCount)
{
    ASSERT_EQ(context->ScaleFormulaProgressions().size(), 4u);
    const struct {
        bool major;
        int32 count, limit;
        int32 chords; // 0: none
    } cases[] = {
        {true, 3, 0x7fff, 3},  {true, 4, 5, 4},       {true, 5, 5, 6}, // "5+": five or more
        {true, 5, 0x7fff, 6},                                          // none of 5: more
        {false, 3, 0x7fff, 3}, {false, 4, 0x7fff, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + (c.major ? " major" : " minor"));
        const ChordProgression* picked = context->PickRandomProgression(c.major, c.count, c.limit);
        if (c.chords == 0) {
            EXPECT_EQ(picked, nullptr);
        } else {
            ASSERT_NE(picked, nullptr);
            EXPECT_EQ(picked->CountChords(), c.chords);
        }
    }
}

TEST_F(KestrovaContextProgressionTest, NewProgressionFillsThePhrase)
{
    Install(Notes(4096, {Note(0, 1024, 60), Note(0, 1024, 64), Note(0, 1024, 67)}));
    context->Options().progression_chord_count = 4;
    const int32 history = context->History().Count();
    context->RandomizeProgression();
    EXPECT_FALSE(views.Called("bubble"));
    const ChordProgression& chords = context->Chords();
    ASSERT_EQ(chords.CountChords(), 4);
    int64 end = 0;
    for (const BasicChord* chord : chords.Chords()) {
        EXPECT_EQ(chord->fStart, end);
        end += chord->fLength;
    }
    EXPECT_EQ(end, 4096);
    EXPECT_EQ(Pitches(Working()).size(), 3u);
    EXPECT_EQ(context->History().Count(), history + 1);
    EXPECT_TRUE(views.Called("header"));
}

// A data folder set up as a new one is: the shipped records installed into its DB folder.
class ShippedProgressionTest : public DataFolderTest {
protected:
    void Fill(const std::filesystem::path& db) override
    {
        ASSERT_EQ(InstallStarterRecords(Shipped().c_str(), db.c_str()), kOK);
    }
};

TEST_F(ShippedProgressionTest, ANewDataFolderGivesARandomProgressionInEitherMode)
{
    // Every choice of the chord count: "Same" (the chord track's two chords), 1 to 4, "5+".
    const struct {
        const char* scale;
        int32 count;
        int32 atLeast, atMost; // chords of the new progression
    } cases[] = {
        {"Major", 0, 2, 2},  {"Major", 2, 2, 2},  {"Major", 3, 3, 3}, {"Major", 4, 4, 4},
        {"Major", 5, 5, 64}, {"Minor", 0, 2, 2},  {"Minor", 2, 2, 2}, {"Minor", 3, 3, 3},
        {"Minor", 4, 4, 4},  {"Minor", 5, 5, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scale) + " " + std::to_string(c.count));
        views.selector.InitFromName(c.scale);
        Install(Notes(4096, {Note(0, 1024, 60), Note(1024, 1024, 64)}),
                {Chord({0, 4, 7}, 0, 0, 2048), Chord({0, 4, 7}, 7, 2048, 2048)});
        context->Options().progression_chord_count = c.count;
        context->RandomizeProgression();
        EXPECT_FALSE(views.Called("bubble No progression found."));
        EXPECT_GE(context->Chords().CountChords(), c.atLeast);
        EXPECT_LE(context->Chords().CountChords(), c.atMost);
    }
}

} // namespace
