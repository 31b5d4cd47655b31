// Tests of "Join Notes", "Staccato-Legato" and "Make Monophonic".
#include <gtest/gtest.h>

#include "music/BasicChord.h"
#include "phrase/SongContext.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"

using namespace variation_test;

namespace {

// Expected holds starts and lengths without pitches. The notes member does not own its elements:
// their arrays live as long as the table built from them, so a row must not be kept beyond it.
struct JoinCase {
    const char* name;
    float tolerance;
    std::initializer_list<Note> notes;
    Spans expected;
};

} // namespace

// Tolerance is a percentage of 256 ticks, so 4 % bridges a gap of 8. A joined note takes over the
// end of the one it absorbs, and that new end is what the next note is measured against: in the
// chain, 0 to 128 then touches the note at 128. Pitch has to match whatever the tolerance. On this
// road a note lying inside a longer one stays, because its start is 384 ticks from the other's
// end.
TEST(JoinNotesVariationTest, InstanceRoadTolerance)
{
    const JoinCase cases[] = {
        {"touching", 0, {{0, 128}, {128, 128}}, {{0, 256}}},
        {"gap of 8 at 0 %", 0, {{0, 120}, {128, 128}}, {{0, 120}, {128, 128}}},
        {"gap of 8 at 4 % (10 ticks)", 4, {{0, 120}, {128, 128}}, {{0, 256}}},
        {"other pitch", 100, {{0, 128}, {128, 128, 62}}, {{0, 128}, {128, 128}}},
        {"inside, grid end far from its start", 4, {{0, 512}, {128, 64}}, {{0, 512}, {128, 64}}},
        {"chain of three", 0, {{0, 64}, {64, 64}, {128, 64}}, {{0, 192}}},
    };
    auto controller = MakeVariation(InitJoinNotesVariation);
    for (const JoinCase& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetParamValue("tolerance", c.tolerance);
        PhraseInstance instance;
        Fill(instance, c.notes);
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(SpansOf(instance), c.expected);
    }
}

TEST(JoinNotesVariationTest, ChordBoundariesKeepNotesApart)
{
    SongContext context;
    // Chord changes at 0 and 128 put a boundary between the first two notes but none at 256.
    for (int32 start : {0, 128}) {
        BasicChord* chord = new BasicChord();
        chord->fStart = start;
        context.chords.AddItem(chord);
    }
    auto controller = MakeVariation(InitJoinNotesVariation);
    controller->SetParamValue("inhchrd", 1);
    PhraseInstance instance;
    Fill(instance, {{0, 128}, {128, 128}, {256, 128}});
    controller->Apply(&instance, &context);
    // The notes at 128 and 256 touch with no chord change between them and become one of 256
    // ticks. The note at 0 also touches its neighbour but is kept apart by the chord starting at
    // 128.
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 128}, {128, 256}}));
    // A note without a pitch absorbs nothing when chord changes count.
    Fill(instance,
         {{0, 128, kNoPitch}, {300, 10, kNoPitch}, {512, 128, kNoPitch}, {640, 128, kNoPitch}});
    controller->Apply(&instance, &context);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 4);
}

// In contrast to the instance road, the note at 128 lying inside the first one is absorbed. The
// note at 768 ends at 1024, exactly where the next instance begins, and takes in the 128 ticks of
// the note there: 256 + 128 = 384. The absorbed note disappears from the second instance.
TEST(JoinNotesVariationTest, WindowRoadJoinsInsideAndAcrossInstances)
{
    auto controller = MakeVariation(InitJoinNotesVariation);
    Window w({0, 1024});
    Fill(w[0], {{0, 512}, {128, 64}, {768, 256}});
    Fill(w[1], {{0, 128}, {0, 64, 62}, {512, 64}});
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(SpansOf(w[0]), (Spans{{0, 512}, {768, 384}}));
    EXPECT_EQ(SpansOf(w[1]), (Spans{{0, 64}, {512, 64}}));
    // Spans alone do not tell which of the two notes at 0 was taken; the remaining 62 shows that
    // it was the 60.
    EXPECT_EQ(PitchesOf(w[1]), (std::vector<int32>{62, 60}));
}

// Negative values move the length towards 64 ticks: at -50, 256 goes half the way to 160, and at
// -100 a note of 32 grows to 64. Positive values move it towards the next later start or the end
// at 1024: at 50, 100 goes half the way to 512, which is 306. Notes with the same start do not
// limit each other. At 110 both notes gain just 64 ticks, 100 to 164 and 10 to 74.
TEST(StaccatoLegatoVariationTest, InstanceRoadTable)
{
    struct Case {
        float value;
        std::initializer_list<Note> notes;
        Spans expected;
    } const cases[] = {
        {-100, {{0, 256}, {256, 32}}, {{0, 64}, {256, 64}}},
        {-50, {{0, 256}}, {{0, 160}}},
        {0, {{0, 100}}, {{0, 100}}},
        {100,
         {{0, 100}, {0, 50}, {256, 10}, {512, 1000}},
         {{0, 256}, {0, 256}, {256, 256}, {512, 512}}},
        {50, {{0, 100}, {512, 100}}, {{0, 306}, {512, 306}}},
        {110, {{0, 100}, {128, 10}}, {{0, 164}, {128, 74}}},
    };
    auto controller = MakeVariation(InitStaccatoLegatoVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        controller->SetParamValue("staccatolegato", c.value);
        PhraseInstance instance;
        Fill(instance, c.notes);
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(SpansOf(instance), c.expected);
    }
}

TEST(StaccatoLegatoVariationTest, WindowRoadReachesIntoTheNextInstance)
{
    auto controller = MakeVariation(InitStaccatoLegatoVariation);
    controller->SetParamValue("staccatolegato", 110); // no 64-tick cap on this road
    Window w({0, 1024}, 1024);
    Fill(w[0], {{0, 100}, {768, 100}});
    Fill(w[1], {{128, 100}});
    controller->Apply(w.window, nullptr);
    // The distance to the next start is scaled by 1.1 and the fraction dropped: 100 + 668 * 1.1 =
    // 834. The second note measures to 1152, in the next instance: 100 + 284 * 1.1 = 412.
    EXPECT_EQ(SpansOf(w[0]), (Spans{{0, 834}, {768, 412}}));
    EXPECT_EQ(SpansOf(w[1]), (Spans{{128, 975}})); // up to the instance's song end
}

// Of the three notes at 0 choice 0 keeps the 60 and choice 1 the 67. The survivor is then cut from
// 512 to 128 ticks, where the 72 starts, so no two notes overlap.
TEST(MakeMonophonicVariationTest, KeepsOneNotePerStart)
{
    struct Case {
        int32 choice;
        std::vector<int32> pitches;
    } const cases[] = {{0, {60, 72}}, {1, {67, 72}}};
    auto controller = MakeVariation(InitMakeMonophonicVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice);
        controller->SetParamValue("sametime", float(c.choice));
        PhraseInstance instance;
        Fill(instance, {{0, 512, 60}, {0, 512, 64}, {0, 512, 67}, {128, 128, 72}});
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(PitchesOf(instance), c.pitches);
        EXPECT_EQ(SpansOf(instance), (Spans{{0, 128}, {128, 128}}));
    }
}

TEST(MakeMonophonicVariationTest, RandomChoiceRepeatsAndWindowCutsAtTheNextInstance)
{
    auto controller = MakeVariation(InitMakeMonophonicVariation);
    controller->SetParamValue("sametime", 2);
    std::vector<int32> first;
    // The same controller runs three times on equal input, so a random state carried over from one
    // Apply to the next could change the pick. The test compares with the first round and does not
    // fix which note wins.
    for (int32 round = 0; round < 3; ++round) {
        PhraseInstance instance;
        Fill(instance,
             {{0, 64, 60}, {0, 64, 64}, {0, 64, 67}, {0, 64, 70}, {256, 64, 50}, {256, 64, 52}});
        controller->Apply(&instance, nullptr);
        if (round == 0)
            first = PitchesOf(instance);
        EXPECT_EQ(PitchesOf(instance), first);
    }
    // The second instance gets no notes from the test, yet its start at 512 counts as a limit: the
    // note at 256 is cut to end there, and the one at 600, which begins later, is removed.
    Window w({0, 512});
    Fill(w[0], {{0, 1024, 60}, {256, 1024, 62}, {600, 100, 64}});
    controller->SetParamValue("sametime", 0);
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(SpansOf(w[0]), (Spans{{0, 256}, {256, 256}}));
}
