// The document context's accent and timing operations: strong and weak velocities on the
// beat and event grids, random velocities for notes and for events, and the beat-position
// edit; locked notes never change.
#include <gtest/gtest.h>

#include <cmath>

#include "framework/Random.h"
#include "tests/plugin/ContextTestNotes.h"

namespace {

using namespace contexttest;

// A fixed generator state. The random tests write it into the process-wide generator just before a
// run, which is what lets them pin exact velocities.
constexpr rnd_context kSeed{0x0123456789ABCDEFull, 0x0FEDCBA987654321ull};

// Only stores the four options, unchecked, so tests can pass values such as 0, -3 or 300; nothing
// reaches the notes until ApplyAccents runs. An `at` of 0 places strong accents by beats, 1 by
// counted events.
void SetAccents(KestrovaContext& context, int16 every, int16 at, int16 strong, int16 weak)
{
    KestrovaOptions& options = context.Options();
    options.accent_strong_every = every;
    options.accent_strong_at = at;
    options.accent_strong_percent = strong;
    options.accent_weak_percent = weak;
}

std::vector<int32> Velocities(const PhraseNoteList& list)
{
    std::vector<int32> velocities;
    for (const NoteFacts& fact : Facts(list))
        velocities.push_back(fact.velocity);
    return velocities;
}

} // namespace

// With 256 ticks a beat, strong points lie 1024 ticks apart, and the tolerance reaches both ways
// and includes its limit: 1032 and 2040 are 8 ticks off and strong, 1033 is 9 off and weak. The
// timing offset is subtracted before judging, so 1020 with -30 counts as 1050, 26 ticks late, and
// is weak.
TEST(ApplyAccentsTest, BeatGridJudgesEachStartAgainstThePeriodWithTolerance)
{
    // 4/4, every 4th beat strong, a tolerance of 8 ticks.
    const struct {
        int32 position;
        int32 timingOffset;
        int32 velocity;
    } cases[] = {
        {0, 0, 100},     {1028, 0, 100}, {1032, 0, 100}, {1033, 0, 60},
        {1040, 0, 60},   {2040, 0, 100}, {512, 0, 60},   {1040, 20, 100}, // judged at 1020
        {1020, -30, 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.position << " " << c.timingOffset);
        OperationFixture f;
        PhraseNoteEvent note = Note(c.position, 4, 60);
        note.timingOffset = c.timingOffset;
        f.Install(Notes(4096, {note}));
        f.context->SetNoteOnTolerance(8);
        SetAccents(*f.context, 4, 0, 100, 60);
        f.context->ApplyAccents();
        const PhraseNoteEvent& event = f.Working().events[0];
        EXPECT_EQ(event.velocity, c.velocity);
        // The factor is the velocity over 127, so 100 gives about 0.787. An accent has to set both
        // fields, or the two would disagree.
        EXPECT_FLOAT_EQ(event.velocityFactor, float(c.velocity) * 0.007874016f);
    }
}

// Periods of 0 and -3 must both act as 1. On the beat grid 0, 256 and 512 then turn strong and
// only 128 stays weak; on the event grid each note is an event of its own, so none is weak.
TEST(ApplyAccentsTest, StoredPeriodBelowOneCountsAsOne)
{
    for (const int16 every : {int16(0), int16(-3)}) {
        SCOPED_TRACE(every);
        for (const int16 at : {int16(0), int16(1)}) {
            OperationFixture f;
            f.Install(Notes(1024, {Note(0, 128, 60), Note(128, 128, 62), Note(256, 128, 64),
                                   Note(512, 128, 65)}));
            SetAccents(*f.context, every, at, 90, 40);
            f.context->ApplyAccents();
            // Every beat (every event) is strong; 128 lies between beats.
            if (at == 0)
                EXPECT_EQ(Velocities(f.Working()), (std::vector<int32>{90, 40, 90, 90}));
            else
                EXPECT_EQ(Velocities(f.Working()), (std::vector<int32>{90, 90, 90, 90}));
        }
    }
}

// The notes at 0 and 3 are close enough to form one event. The locked note at 512 holds back its
// whole event, so the unlocked note beside it also keeps its velocity, yet the event takes up a
// number: without it 768 would become event 2 and turn strong.
TEST(ApplyAccentsTest, EventGridCountsChordsOnceAndLockedEventsStillCount)
{
    OperationFixture f;
    f.Install(Notes(2048, {Note(0, 256, 48), Note(3, 256, 52), Note(256, 256, 55),
                           Note(512, 256, 48, kNoteLocked), Note(512, 256, 52), Note(768, 256, 55),
                           Note(1024, 256, 60)}));
    // 7 is neither the strong nor the weak value, so a note the operation left alone shows up in
    // the result.
    for (PhraseNoteEvent& event : f.Working().events)
        event.velocity = 7;
    SetAccents(*f.context, 2, 1, 120, 50);
    f.context->ApplyAccents();
    // Events 0 (the chord), 1, 2 (locked, kept), 3, 4: strong on 0, 2, 4.
    EXPECT_EQ(Velocities(f.Working()), (std::vector<int32>{120, 120, 50, 7, 7, 50, 120}));
}

// The percent options are used as velocities directly, limited to 0 to 127: 300 becomes 127 and -5
// becomes 0.
TEST(ApplyAccentsTest, PercentagesAreHeldToPlainVelocities)
{
    OperationFixture f;
    f.Install(Notes(1024, {Note(0, 128, 60), Note(512, 128, 62)}));
    SetAccents(*f.context, 4, 0, 300, -5);
    f.context->ApplyAccents();
    EXPECT_EQ(Velocities(f.Working()), (std::vector<int32>{127, 0}));
}

// Target 0 draws one change per event, so both chords move as a block. The event at 512 contains a
// locked note and stays at 100 as a whole, its unlocked note included.
TEST(RandomizeAccentsTest, EventsMoveTogetherAndLockedNotesStay)
{
    OperationFixture f;
    f.Install(Notes(2048, {Note(0, 256, 48), Note(0, 256, 52), Note(0, 256, 55),
                           Note(512, 256, 48, kNoteLocked), Note(512, 256, 60), Note(1024, 256, 50),
                           Note(1024, 256, 53)}));
    f.context->Options().accent_random_target = 0;
    f.context->Options().accent_random_amount = 1.0f;
    *ProcessRandomContext() = kSeed;
    f.context->RandomizeAccents(false, false);
    const std::vector<int32> v = Velocities(f.Working());
    EXPECT_EQ(v[0], v[1]);
    EXPECT_EQ(v[1], v[2]);
    EXPECT_EQ(v[5], v[6]);
    EXPECT_EQ(v[3], 100);
    EXPECT_EQ(v[4], 100);
    EXPECT_EQ(v, (std::vector<int32>{53, 53, 53, 100, 100, 101, 101})); // this seed
    for (const PhraseNoteEvent& event : f.Working().events) {
        // Position 512 is left out because its unlocked note was not changed either. The others
        // may differ from velocity / 127 by one velocity step.
        if (!event.IsLocked() && event.position != 512) {
            EXPECT_NEAR(event.velocityFactor, event.velocity / 127.0f, 1.0f / 127.0f);
        }
    }
    // Repeat and variant.
    f.context->RandomizeAccents(true, false);
    // A repeat does not add a second change to the first: 53 stays 53. Only the variant flag below
    // brings new draws.
    EXPECT_EQ(Velocities(f.Working()), v);
    f.context->RandomizeAccents(true, true);
    EXPECT_NE(Velocities(f.Working()), v);
}

TEST(RandomizeAccentsTest, NotesTargetAndZeroAmount)
{
    OperationFixture f;
    PhraseNoteList notes = Notes(2048, {});
    for (int32 i = 0; i < 8; i++)
        notes.AddEvent(Note(i * 256, 256, 60, i == 2 ? kNoteLocked : 0));
    notes.events[0].velocity = 255; // a strong accent reads as 127
    f.Install(notes);
    f.context->Options().accent_random_target = 1;
    f.context->Options().accent_random_amount = 0.0f;
    f.context->RandomizeAccents(false, false);
    EXPECT_EQ(Velocities(f.Working()), Velocities(notes));
    EXPECT_EQ(f.Commits(), 1); // unchanged: no undo step

    f.context->Options().accent_random_amount = 0.5f;
    *ProcessRandomContext() = kSeed;
    f.context->RandomizeAccents(false, false);
    const std::vector<int32> v = Velocities(f.Working());
    EXPECT_EQ(v[2], 100);
    for (size_t i = 0; i < v.size(); i++) {
        const int32 centre = i == 0 ? 127 : 100;
        // The limit of 32 belongs to an amount of 0.5; the full amount in the test above moved 100
        // to 53, which is 47 away.
        EXPECT_LE(std::abs(v[i] - centre), 32) << i;
    }
    EXPECT_EQ(v, (std::vector<int32>{103, 100, 100, 113, 93, 110, 77, 114})); // this seed
    // An amount that is not a number must leave the velocities as the last run set them.
    f.context->Options().accent_random_amount = std::nanf("");
    f.context->RandomizeAccents(false, false);
    EXPECT_EQ(Velocities(f.Working()), v);
}

// Moving beat two from 256 to 320 stretches the first note to 320, while the second starts there
// and shrinks to 192, so it still ends at 512.
TEST(ApplyTimingTest, DragStepsEndWhereOneStepWouldAndLockedNotesStay)
{
    OperationFixture f;
    f.Install(Notes(2048, {Note(0, 256, 60), Note(256, 256, 62), Note(512, 128, 64, kNoteLocked),
                           Note(768, 256, 65), Note(1280, 256, 67)}));
    BeatTiming groove = f.context->GetBeatTiming();
    groove.positions[1] = 320; // the second beat later
    BeatTiming halfway = f.context->GetBeatTiming();
    halfway.positions[1] = 290;

    f.context->BeginTimingEdit();
    // Read after BeginTimingEdit, so the comparison below covers the two ApplyTiming steps alone.
    const int32 commits = f.Commits();
    f.context->ApplyTiming(halfway);
    f.context->ApplyTiming(groove);
    const std::vector<NoteFacts> dragged = Facts(f.Working());

    // The same notes taken to the final timing in one step. Equal results show that the stop at
    // 290 leaves no trace in the dragged notes.
    OperationFixture g;
    g.Install(Notes(2048, {Note(0, 256, 60), Note(256, 256, 62), Note(512, 128, 64, kNoteLocked),
                           Note(768, 256, 65), Note(1280, 256, 67)}));
    g.context->BeginTimingEdit();
    g.context->ApplyTiming(groove);
    EXPECT_EQ(Facts(g.Working()), dragged);

    EXPECT_EQ(dragged[0], (NoteFacts{0, 320, 60, 100}));
    EXPECT_EQ(dragged[1], (NoteFacts{320, 192, 62, 100}));
    EXPECT_EQ(dragged[2], (NoteFacts{512, 128, 64, 100}));  // locked
    EXPECT_EQ(dragged[4], (NoteFacts{1344, 192, 67, 100})); // the next bar alike
    EXPECT_EQ(f.Commits(), commits);                        // no commit
    EXPECT_EQ(f.context->GetBeatTiming().positions[1], 320);
    EXPECT_TRUE(f.views.Called("invalidate"));
    EXPECT_FALSE(f.views.Called("signature"));
}

// A timing in another meter reaches the views as a signature, but the context stays in 4/4. The
// drag above kept its meter, so there no signature was sent.
TEST(ApplyTimingTest, AnotherMeterIsShownButNotTaken)
{
    OperationFixture f;
    f.Install(Notes(1024, {Note(0, 256, 60)}));
    f.context->BeginTimingEdit();
    BeatTiming waltz;
    waltz.signature = Signature(3, 4);
    waltz.Reset();
    f.context->ApplyTiming(waltz);
    EXPECT_TRUE(f.views.Called("signature 3/4"));
    EXPECT_EQ(f.context->GetSignature(), Signature(4, 4));
}
