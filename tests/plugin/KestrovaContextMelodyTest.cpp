// The document context's melody and shape operations: contour scaling and flattening, short
// note removal, random pitch offsets, connecting notes, the melody generator over the
// phrase's rhythm and the Markov generator; locked notes never change.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "framework/Random.h"
#include "framework/Status.h"
#include "plugin/DatabaseStartup.h"
#include "tests/plugin/ContextTestNotes.h"
#include "tests/plugin/PhraseOrigins.h"

namespace {

using namespace contexttest;
namespace fs = std::filesystem;

constexpr rnd_context kSeed{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};

// C D E F G, a quarter each, over one bar.
PhraseNoteList RisingLine()
{
    return Notes(1024,
                 {Note(0, 256, 60), Note(256, 256, 62), Note(512, 256, 64), Note(768, 256, 65)});
}

} // namespace

TEST(ContourOperationTest, FactorScalesDegreesAroundTheFirstNote)
{
    const struct {
        float factor;
        std::vector<int32> pitches;
    } cases[] = {
        {1.0f, {60, 62, 64, 65}}, {0.0f, {60, 60, 60, 60}}, {-1.0f, {60, 59, 57, 55}},
        {2.0f, {60, 64, 67, 71}}, {0.5f, {60, 62, 62, 64}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        OperationFixture f;
        f.Install(RisingLine());
        f.context->Options().contour_factor = c.factor;
        f.context->ApplyContour();
        EXPECT_EQ(Pitches(f.Working()), c.pitches);
        EXPECT_EQ(f.context->LastOperation(), KestrovaContext::kContourOperation);
    }
}

TEST(ContourOperationTest, RepeatsFromTheSnapshotAndSparesLockedAndUnselectedNotes)
{
    OperationFixture f;
    PhraseNoteList notes = RisingLine();
    notes.events[1].flags |= kNoteLocked;
    f.Install(notes);
    // Every slider step starts from the notes the first step began with.
    for (const float factor : {3.0f, -2.0f, 0.0f}) {
        f.context->Options().contour_factor = factor;
        f.context->ApplyContour();
    }
    EXPECT_EQ(Pitches(f.Working()), (std::vector<int32>{60, 62, 60, 60}));
    EXPECT_EQ(f.Commits(), 4); // the installation and three steps

    // With a selection only the selected notes move.
    notes = RisingLine();
    notes.events[3].flags |= kNoteSelected;
    f.Install(notes);
    f.context->Options().contour_factor = 0.0f;
    f.context->ApplyContour();
    EXPECT_EQ(Pitches(f.Working()), (std::vector<int32>{60, 62, 64, 60}));
}

TEST(FlattenContourTest, MovesPeaksAndValleysOneStep)
{
    const struct {
        const char* name;
        std::vector<int32> in;
        std::vector<int32> out;
    } cases[] = {
        {"peak", {60, 64, 60}, {60, 62, 60}},
        {"valley", {64, 60, 64}, {64, 62, 64}},
        {"shoulder", {60, 60, 67}, {60, 62, 67}},
        {"zigzag", {60, 67, 60, 67}, {60, 65, 62, 67}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationFixture f;
        PhraseNoteList notes = Notes(1024, {});
        for (size_t i = 0; i < c.in.size(); i++)
            notes.AddEvent(Note(int32(i) * 256, 256, c.in[i]));
        f.Install(notes);
        f.context->FlattenContour();
        EXPECT_EQ(Pitches(f.Working()), c.out);
        EXPECT_EQ(f.Commits(), 2);
        EXPECT_FALSE(f.views.Called("info"));
    }
}

TEST(FlattenContourTest, NothingToFlattenShowsTheBubbleWithoutCommit)
{
    OperationFixture f;
    PhraseNoteList peak =
        Notes(1024, {Note(0, 256, 60), Note(256, 256, 64, kNoteLocked), Note(512, 256, 60)});
    for (const PhraseNoteList& notes : {RisingLine(), Notes(1024, {}), peak}) {
        f.Install(notes);
        const int32 commits = f.Commits();
        f.context->FlattenContour();
        EXPECT_EQ(Pitches(f.Working()), Pitches(notes));
        EXPECT_EQ(f.Commits(), commits);
        EXPECT_TRUE(f.views.Called("info Not possible to flatten the contour..."));
    }
}

TEST(RemoveShortNotesTest, ThresholdInThirtySecondsSparesLockedNotes)
{
    OperationFixture f;
    f.Install(Notes(1024, {Note(0, 31, 60), Note(64, 32, 62), Note(128, 10, 64, kNoteLocked),
                           Note(256, 63, 65), Note(512, 200, 67)}));
    f.context->Options().short_note_min_length = 1;
    f.context->RemoveShortNotes(false);
    EXPECT_EQ(Pitches(f.Working()), (std::vector<int32>{62, 64, 65, 67}));
    // A slider change repeats from the snapshot: the 31-tick note is not lost for good.
    f.context->Options().short_note_min_length = 2;
    f.context->RemoveShortNotes(true);
    EXPECT_EQ(Pitches(f.Working()), (std::vector<int32>{64, 67}));
    f.context->Options().short_note_min_length = 0;
    f.context->RemoveShortNotes(true);
    EXPECT_EQ(Pitches(f.Working()), (std::vector<int32>{60, 62, 64, 65, 67}));
}

TEST(RandomizePitchesTest, RepeatGivesTheSameNotesAndAVariantGoesOn)
{
    OperationFixture f;
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 256, 60 + (i % 4) * 2, i == 5 ? kNoteLocked : 0));
    f.Install(notes);
    f.context->Options().pitch_offset_note_count = 0;
    f.context->Options().pitch_offset_up_mask = 0;
    f.context->Options().pitch_offset_down_mask = 0;
    *ProcessRandomContext() = kSeed;
    f.context->RandomizePitches(false, false);
    EXPECT_EQ(f.context->Options().pitch_offset_up_mask, 3);
    EXPECT_EQ(f.context->Options().pitch_offset_down_mask, 3);
    const std::vector<int32> first = Pitches(f.Working());
    EXPECT_EQ(first[5], 62); // locked
    EXPECT_NE(first, Pitches(notes));
    // The pinned result of this seed: every unlocked note one or two scale steps off (F#
    // moves as F with its sharp).
    EXPECT_EQ(first, (std::vector<int32>{62, 64, 62, 65, 64, 62, 60, 70}));

    f.context->RandomizePitches(true, false);
    EXPECT_EQ(Pitches(f.Working()), first);
    f.context->RandomizePitches(true, true);
    const std::vector<int32> variant = Pitches(f.Working());
    EXPECT_NE(variant, first);
    EXPECT_EQ(variant[5], 62);
}

TEST(RandomizePitchesTest, CountAndSemitones)
{
    OperationFixture f;
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 256, 60));
    f.Install(notes);
    f.context->Options().pitch_offset_note_count = 3;
    f.context->Options().pitch_offset_chromatic = 1;
    f.context->Options().pitch_offset_up_mask = 1; // +1 semitone only
    f.context->Options().pitch_offset_down_mask = 0;
    f.context->RandomizePitches(false, false);
    int32 raised = 0;
    for (const int32 pitch : Pitches(f.Working())) {
        EXPECT_TRUE(pitch == 60 || pitch == 61) << pitch;
        raised += pitch == 61 ? 1 : 0;
    }
    EXPECT_EQ(raised, 3);
}

TEST(AddConnectingNotesTest, FillsGapsReproduciblyAndKeepsLockedNotes)
{
    OperationFixture f;
    f.Install(Notes(2048, {Note(0, 128, 60, kNoteLocked), Note(512, 128, 67), Note(1024, 128, 60),
                           Note(1536, 128, 72)}));
    f.context->Options().connect_note_count = 2;
    f.context->Options().connect_note_position = 0;
    f.context->Options().connect_note_length = 128;
    *ProcessRandomContext() = kSeed;
    EXPECT_TRUE(f.context->AddConnectingNotes(true));
    const std::vector<NoteFacts> first = Facts(f.Working());
    EXPECT_EQ(first.size(), 6u);
    EXPECT_EQ(first[0], (NoteFacts{0, 128, 60, 100}));
    EXPECT_EQ(f.context->LastOperation(), KestrovaContext::kConnectingNotesOperation);
    // A change of the count repeats from the same start with the same draws.
    EXPECT_TRUE(f.context->AddConnectingNotes(false));
    EXPECT_EQ(Facts(f.Working()), first);
}

// The melody generator lives in the phrase database, which the start-up builds.
class GenerateMelodyTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        sFolder = fs::temp_directory_path() / ("kestrova-melody-" + std::to_string(::getpid()));
        fs::create_directories(sFolder);
        ASSERT_EQ(AcquireDatabases(sFolder.c_str(), nullptr), kOK);
    }
    static void TearDownTestSuite()
    {
        ReleaseDatabases();
        fs::remove_all(sFolder);
    }
    static fs::path sFolder;
};

fs::path GenerateMelodyTest::sFolder;

TEST_F(GenerateMelodyTest, ChordsBecomeOneNoteLineOnTheSameRhythm)
{
    OperationFixture f;
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++) {
        for (const int32 pitch : {48, 52, 55})
            notes.AddEvent(Note(i * 256, 256, pitch));
    }
    f.Install(notes);
    f.context->GenerateMelody();
    const std::vector<NoteFacts> line = Facts(f.Working());
    ASSERT_EQ(line.size(), 8u);
    for (int32 i = 0; i < 8; i++) {
        EXPECT_EQ(line[i].position, i * 256);
        EXPECT_GE(line[i].pitch, f.context->melody_range_low);
        EXPECT_LE(line[i].pitch, f.context->melody_range_high);
    }
    EXPECT_EQ(f.context->LastOperation(), KestrovaContext::kMelodyOperation);
    EXPECT_EQ(f.Commits(), 2);
}

TEST_F(GenerateMelodyTest, TheMelodyTabsAllowedMotionReachesTheGeneratorWhole)
{
    // Major seconds up and down and an octave down (bit 21: the set lies above a million),
    // no repetition, over a C major chord whose scale gives every degree: each move of the
    // line is one of the three, and every note is a note of C major in the tab's range.
    OperationFixture f;
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 256, 55));
    f.Install(notes);
    BasicChord major;
    const int16 triad[] = {0, 4, 7};
    major.InitFromNotes("Major", 3, triad, false);
    major.fRoot = 0;
    major.fStart = 0;
    major.fLength = 2048;
    f.context->Chords().Assign(nullptr);
    f.context->Chords().InsertChord(major, -1);
    f.context->melody_allowed_motion = 1 << 2 | 1 << 14 | 1 << 21;
    f.context->melody_repetition = 0.0f;
    f.context->GenerateMelody();
    const std::vector<NoteFacts> line = Facts(f.Working());
    ASSERT_EQ(line.size(), 8u);
    for (size_t i = 0; i < line.size(); i++) {
        SCOPED_TRACE(i);
        const int32 pitch = line[i].pitch;
        EXPECT_GE(pitch, f.context->melody_range_low);
        EXPECT_LE(pitch, f.context->melody_range_high);
        const int32 pitchClass = pitch % 12;
        EXPECT_TRUE(pitchClass != 1 && pitchClass != 3 && pitchClass != 6 && pitchClass != 8 &&
                    pitchClass != 10)
            << pitch;
        if (i > 0) {
            const int32 move = pitch - line[i - 1].pitch;
            EXPECT_TRUE(move == 2 || move == -2 || move == -12)
                << line[i - 1].pitch << " to " << pitch;
        }
    }
}

TEST_F(GenerateMelodyTest, LeadingLockedNotesStayAndAnchorTheLine)
{
    OperationFixture f;
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 200, 60 + i, i < 4 ? kNoteLocked : 0));
    f.Install(notes);
    f.context->GenerateMelody();
    const std::vector<NoteFacts> line = Facts(f.Working());
    ASSERT_EQ(line.size(), 8u);
    for (int32 i = 0; i < 4; i++)
        EXPECT_EQ(line[i], (NoteFacts{i * 256, 200, 60 + i, 100})) << i;
    for (int32 i = 4; i < 8; i++) {
        EXPECT_EQ(line[i].position, i * 256);
        EXPECT_GE(line[i].pitch, f.context->melody_range_low) << i;
        EXPECT_LE(line[i].pitch, f.context->melody_range_high) << i;
    }
}

TEST_F(GenerateMelodyTest, StartsWithoutAGeneratedPitchKeepTheirNotes)
{
    // An anchor far below the melody range leaves the generator without a way on.
    OperationFixture f;
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 200, 30 + i, i < 2 ? kNoteLocked : 0));
    f.Install(notes);
    f.context->melody_range_low = 70;
    f.context->melody_range_high = 84;
    f.context->GenerateMelody();
    const std::vector<NoteFacts> line = Facts(f.Working());
    ASSERT_EQ(line.size(), 8u);
    for (const NoteFacts& note : line)
        EXPECT_TRUE(note.pitch == 30 + note.position / 256 || note.pitch >= 70) << note.pitch;
}

TEST_F(GenerateMelodyTest, FullyLockedOrEmptyPhraseIsLeftAlone)
{
    OperationFixture f;
    const PhraseNoteList locked =
        Notes(1024, {Note(0, 256, 60, kNoteLocked), Note(256, 256, 62, kNoteLocked)});
    for (const PhraseNoteList& notes : {locked, Notes(1024, {})}) {
        f.Install(notes);
        f.context->GenerateMelody();
        EXPECT_EQ(Facts(f.Working()), Facts(notes));
        EXPECT_EQ(f.Commits(), 1);
        EXPECT_EQ(f.context->LastOperation(), KestrovaContext::kMelodyOperation);
    }
}

// A C major triad over the whole of the fixture's phrase.
void UseCMajorChord(OperationFixture& f, int32 length)
{
    f.context->Chords().Assign(nullptr);
    f.context->Chords().InsertChord(phrase_origin::CMajorChord(length), -1);
}

// Sixteen quarter notes of one pitch, 200 ticks long: a rhythm for a melody.
PhraseNoteList SixteenQuarters(int32 pitch)
{
    PhraseNoteList notes = Notes(4096, {});
    for (int32 i = 0; i < 16; i++)
        notes.AddEvent(Note(i * 256, 200, pitch));
    return notes;
}

// A melody changes pitches, not loudness: the accents of the rhythm it is written over (90
// on each bar's first beat, 60 elsewhere) are the accents of the line it makes.
TEST_F(GenerateMelodyTest, TheLineKeepsTheAccentsOfItsRhythm)
{
    OperationFixture f;
    PhraseNoteList notes = SixteenQuarters(60);
    for (int32 i = 0; i < 16; i++)
        notes.events[i].velocity = i % 4 == 0 ? 90 : 60;
    f.Install(notes);
    UseCMajorChord(f, 4096);
    f.context->GenerateMelody();
    const std::vector<NoteFacts> line = Facts(f.Working());
    ASSERT_EQ(line.size(), 16u);
    int32 moved = 0;
    for (size_t i = 0; i < line.size(); i++) {
        EXPECT_EQ(line[i].velocity, i % 4 == 0 ? 90 : 60) << i;
        moved += line[i].pitch != 60;
    }
    EXPECT_GT(moved, 0); // a melody was made
}

// The phrase editor colours a note by its role: a chord tone, another tone of the scale, or
// a note outside the scale. A generated line carries the role of the pitch it was given.
TEST_F(GenerateMelodyTest, EveryGeneratedNoteCarriesItsRoleInTheChordAndScale)
{
    OperationFixture f;
    f.Install(SixteenQuarters(60));
    UseCMajorChord(f, 4096);
    f.context->GenerateMelody();
    int32 inScale = 0;
    for (const PhraseNoteEvent& event : f.Working().events) {
        SCOPED_TRACE(event.pitch);
        ASSERT_TRUE(IsMidiPitch(event.pitch));
        const int32 pitchClass = event.pitch % 12;
        const bool chordTone = pitchClass == 0 || pitchClass == 4 || pitchClass == 7;
        const bool scaleTone = pitchClass != 1 && pitchClass != 3 && pitchClass != 6 &&
                               pitchClass != 8 && pitchClass != 10;
        EXPECT_EQ(event.harmonyClass, chordTone ? 2 : (scaleTone ? 1 : 0));
        inScale += scaleTone;
    }
    EXPECT_GT(inScale, 0);
}

// This fixture's data folder holds none of the shipped chord records. The chord a line gets
// from its scale is still its tonic triad, so a melody is made over it.
TEST_F(GenerateMelodyTest, WithoutTheChordRecordsALineStillGetsItsMelody)
{
    OperationFixture f;
    f.Install(SixteenQuarters(60));
    ASSERT_EQ(f.context->Chords().CountChords(), 1);
    const int32 steps = f.Commits();
    f.context->GenerateMelody();
    int32 moved = 0;
    for (const NoteFacts& note : Facts(f.Working()))
        moved += note.pitch != 60;
    EXPECT_GT(moved, 0);
    EXPECT_EQ(f.Commits(), steps + 1);
}

// Where the generator finds no pitch (a chord of no notes), the click changes nothing and
// leaves no step in the history that undo would find empty.
TEST_F(GenerateMelodyTest, AMelodyThatCannotBeMadeLeavesNoUndoStep)
{
    OperationFixture f;
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 256, 60 + i));
    f.Install(notes);
    BasicChord silent;
    silent.fStart = 0;
    silent.fLength = 2048;
    f.context->Chords().Assign(nullptr);
    f.context->Chords().InsertChord(silent, -1);
    f.context->FinishOperation(); // the phrase as every operation leaves it
    f.context->CommitToHistory();
    const std::vector<NoteFacts> before = Facts(f.Working());
    const int32 steps = f.Commits();
    f.context->Chords().Assign(nullptr);
    f.context->Chords().InsertChord(silent, -1);
    f.context->GenerateMelody();
    EXPECT_EQ(Facts(f.Working()), before);
    EXPECT_EQ(f.Commits(), steps);
}

TEST(GeneratorOperationTest, NothingToGenerateFromChangesNothing)
{
    // Without the databases there is no melody generator; nothing learned, no Markov output.
    const struct {
        const char* name;
        void (KestrovaContext::*operation)();
    } cases[] = {
        {"melody", &KestrovaContext::GenerateMelody},
        {"markov", &KestrovaContext::ApplyMarkovGenerator},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OperationFixture f;
        f.Install(RisingLine());
        (f.context->*c.operation)();
        EXPECT_EQ(Pitches(f.Working()), Pitches(RisingLine()));
        EXPECT_EQ(f.Commits(), 1);
    }
}

TEST(MarkovOperationTest, ContinuesADroppedPhraseAroundLockedNotes)
{
    OperationFixture f;
    PhraseDef dropped;
    dropped.length = 2048;
    dropped.notes.Clear(2048);
    const int32 melody[] = {60, 62, 64, 65, 67, 65, 64, 62};
    for (int32 i = 0; i < 8; i++)
        dropped.notes.AddEvent(Note(i * 256, 256, melody[i]));
    f.context->LoadDroppedPhrase(dropped);
    ASSERT_NE(f.context->MarkovChunk(), nullptr);

    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++) {
        const bool locked = i < 2 || i == 5;
        notes.AddEvent(Note(i * 256, 256, 72 + i, locked ? kNoteLocked : 0));
    }
    f.Install(notes);
    f.context->ApplyMarkovGenerator();
    const PhraseNoteList& working = f.Working();
    ASSERT_FALSE(working.events.IsEmpty());
    int32 kept = 0;
    for (const PhraseNoteEvent& event : working.events) {
        if (event.IsLocked()) {
            const int32 i = event.position / 256;
            EXPECT_EQ(event.pitch, 72 + i);
            EXPECT_EQ(event.length, 256);
            kept++;
            continue;
        }
        // Generated notes leave the locked notes' time alone.
        EXPECT_FALSE(event.position < 5 * 256 + 256 && event.End() > 5 * 256) << event.position;
        EXPECT_GE(event.position, 512);
    }
    EXPECT_EQ(kept, 3);
    EXPECT_EQ(f.Commits(), 2);
    EXPECT_EQ(f.context->LastOperation(), 0); // no snapshot

    // A phrase of locked notes only stays as it is.
    for (PhraseNoteEvent& event : notes.events)
        event.flags |= kNoteLocked;
    f.Install(notes);
    f.context->ApplyMarkovGenerator();
    EXPECT_EQ(Facts(f.Working()), Facts(notes));
    EXPECT_EQ(f.Commits(), 1);
}

TEST(StoredOptionsTest, ExtremeValuesFromABlobRunEveryOperationSafely)
{
    const auto extremes = [](KestrovaOptions& o, int16 small, int32 wide, float real) {
        o.pitch_offset_note_count = small;
        o.pitch_offset_chromatic = small;
        o.pitch_offset_up_mask = small;
        o.pitch_offset_down_mask = small;
        o.contour_factor = real;
        o.connect_note_count = int16(small > 0 ? 50 : small);
        o.connect_note_position = small;
        o.connect_note_length = wide;
        o.short_note_min_length = small;
        o.accent_strong_every = small;
        o.accent_strong_at = small;
        o.accent_strong_percent = small;
        o.accent_weak_percent = small;
        o.accent_random_target = small;
        o.accent_random_amount = real;
    };
    const struct {
        int16 small;
        int32 wide;
        float real;
    } cases[] = {
        {INT16_MAX, INT32_MAX, INFINITY},
        {INT16_MIN, INT32_MIN, -INFINITY},
        {-1, -1, std::nanf("")},
        {0, 0, -0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.small);
        OperationFixture f;
        PhraseNoteList notes = Notes(4096, {});
        for (int32 i = 0; i < 16; i++)
            notes.AddEvent(Note(i * 256, i % 3 == 0 ? 20 : 200, i % 2 == 0 ? 0 : 127,
                                i == 7 ? kNoteLocked : 0));
        f.Install(notes);
        extremes(f.context->Options(), c.small, c.wide, c.real);
        f.context->RandomizePitches(false, true);
        extremes(f.context->Options(), c.small, c.wide, c.real);
        f.context->ApplyContour();
        f.context->FlattenContour();
        f.context->AddConnectingNotes(true);
        f.context->RemoveShortNotes(false);
        f.context->ApplyAccents();
        f.context->RandomizeAccents(false, true);
        f.context->ApplyMarkovGenerator();
        const PhraseNoteEvent* locked = nullptr;
        for (const PhraseNoteEvent& event : f.Working().events)
            locked = event.IsLocked() ? &event : locked;
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(locked->position, 7 * 256);
        EXPECT_EQ(locked->pitch, 127);
        EXPECT_EQ(locked->velocity, 100);
        for (const PhraseNoteEvent& event : f.Working().events)
            EXPECT_LE(event.velocity, 127);
    }
}
