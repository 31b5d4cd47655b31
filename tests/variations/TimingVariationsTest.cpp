// Tests of "Quantize", "Humanize", "Swing", "Delay Notes" and "Strumming".
#include <gtest/gtest.h>

#include "phrase/ControllerLane.h"
#include "tests/variations/VariationTestSupport.h"
#include "variations/BuiltInVariationSetups.h"

using namespace variation_test;

namespace {

// Adds the notes in the order given, without sorting, so a case can list positions out of order
// and compare the results index by index. All notes share pitch 60, which matters to variations
// that trim equal pitches.
void FillAt(PhraseInstance& instance, const std::vector<int32>& positions, int32 length = 10)
{
    Fill(instance, {});
    for (int32 position : positions) {
        PhraseNoteEvent note;
        note.position = position;
        note.length = length;
        note.pitch = 60;
        instance.renderedNotes.AddEvent(note);
    }
}

} // namespace

// At full amount a note goes to the nearest grid line; at 50 % it goes half the way, so 60 moves
// to 30 and 70 to 99. Tuplet steps are whole ticks counted from the start of their group: 512 / 3
// gives 170, so 300 goes to 340, while 256 / 3 gives 85, so with eighth-note triplets it goes to
// 256 + 85 = 341. Likewise 1024 / 5 gives 204, and 1200 goes to 1228.
TEST(QuantizeVariationTest, DivisionsAndAmounts)
{
    struct Case {
        const char* name;
        int32 choice;
        float amount;
        // The grid lies on song ticks, not on the instance's own. With the instance at 256, a note
        // at 44 sounds at 300, moves to 340 and is stored as 340 - 256 = 84.
        int32 instancePosition;
        std::vector<int32> positions, expected;
    } const cases[] = {
        {"1/8, half-way goes up", 1, 100, 0, {60, 64, 70}, {0, 128, 128}},
        {"1/8 at 50 %", 1, 50, 0, {60, 70}, {30, 99}},
        {"triplets", 6, 100, 0, {300, 255}, {340, 170}},
        {"triplets on song ticks", 6, 100, 256, {44}, {84}},
        {"eighth-note triplets", 7, 100, 0, {300}, {341}},
        {"quintuplets 5:4", 11, 100, 0, {1100, 1200}, {1024, 1228}},
        {"below 0 stays at 0", 0, 100, 0, {-384}, {0}},
        {"no such division", 20, 100, 0, {60}, {60}},
    };
    auto controller = MakeVariation(InitQuantizeVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetParamValue("selection", float(c.choice));
        controller->SetParamValue("amount", c.amount);
        PhraseInstance instance;
        instance.position = c.instancePosition;
        FillAt(instance, c.positions);
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(PositionsOf(instance), c.expected);
    }
}

// The lane's points sit at the same ticks as the notes, so both should land on the same quarter
// lines: 60 on 0 and 300 on 256.
TEST(QuantizeVariationTest, CurvesMoveWithTheNotesAndComeBack)
{
    auto controller = MakeVariation(InitQuantizeVariation);
    controller->SetParamValue("selection", 0);
    controller->SetParamValue("qccs", 1);
    PhraseInstance instance;
    CCEnvelope* lane = instance.AddLane(7);
    ASSERT_NE(lane, nullptr);
    lane->SetPoint(60, 0.25f);
    lane->SetPoint(300, 0.5f);
    FillAt(instance, {60, 300});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(PositionsOf(instance), (std::vector<int32>{0, 256}));
    ASSERT_EQ(lane->CountPoints(), 2);
    EXPECT_EQ(lane->points[1].tick, 256);
    // Turning the option off and applying again restores the point to 300, not 256, so the ticks
    // from before the move must outlive the first run.
    controller->SetParamValue("qccs", 0);
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(lane->points[1].tick, 300);
}

TEST(HumanizeVariationTest, NothingAtZeroAndTheSameEveryTime)
{
    auto controller = MakeVariation(InitHumanizeVariation);
    PhraseInstance a, b;
    FillAt(a, {0, 256, 512, 768}, 100);
    // With the parameters at their defaults, no start may move.
    controller->Apply(&a, nullptr);
    EXPECT_EQ(PositionsOf(a), (std::vector<int32>{0, 256, 512, 768}));
    for (const char* key : {"amount", "len", "velo"})
        controller->SetParamValue(key, 100);
    // Both instances are filled anew, so the two runs start from equal notes and differ only in
    // being the first and second use of the controller.
    FillAt(a, {0, 256, 512, 768}, 100);
    FillAt(b, {0, 256, 512, 768}, 100);
    controller->Apply(&a, nullptr);
    controller->Apply(&b, nullptr);
    EXPECT_EQ(SpansOf(a), SpansOf(b));
    EXPECT_EQ(VelocitiesOf(a), VelocitiesOf(b));
    EXPECT_NE(SpansOf(a), (Spans{{0, 100}, {256, 100}, {512, 100}, {768, 100}}));
    for (const PhraseNoteEvent& note : a.renderedNotes.events) {
        // Even at full amount a note strays at most 39 ticks from its place.
        EXPECT_LE(std::abs(note.timingOffset), 39);
        // On this road the change goes into the velocity byte, and the factor keeps its neutral 1.
        EXPECT_EQ(note.velocityFactor, 1.0f);
    }
}

// Full swing delays a note by half an interval: 128 / 2 = 64 takes 128 to 192 for eighths, and 256
// / 2 = 128 takes 256 to 384 for quarters. A negative amount pulls the note ahead, so -50 % moves
// 256 to 192. For eighth triplets half of 85 is cut to 42, giving 127.
TEST(SwingVariationTest, DelaysTheSecondAndFourthInterval)
{
    struct Case {
        const char* name;
        int32 division;
        float amount;
        std::vector<int32> positions, expected;
    } const cases[] = {
        {"1/8 at 100 %", 2, 100, {0, 128, 256}, {0, 192, 256}},
        {"1/4 at 100 %", 0, 100, {256, 512, 768}, {384, 512, 896}},
        {"1/4 at -50 %", 0, -50, {256}, {192}},
        {"1/8T", 3, 100, {85}, {127}},
        {"no amount", 2, 0, {128}, {128}},
    };
    auto controller = MakeVariation(InitSwingVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetParamValue("division", float(c.division));
        controller->SetParamValue("swing", c.amount);
        PhraseInstance instance;
        FillAt(instance, c.positions);
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(PositionsOf(instance), c.expected);
    }
    // At 0 the instance road still fixes overlaps of equal notes.
    PhraseInstance instance;
    // The controller still holds the amount 0 from the last case. The first note is cut at 128,
    // where the second one of the same pitch starts.
    Fill(instance, {{0, 256}, {128, 256}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 128}, {128, 256}}));
}

// A full amount is a quarter note, 256 ticks, so 50 % shifts by 128. With truncation, a note that
// ends up wholly outside the phrase is dropped: 900 would start at 1028, and 0 would end at -28.
// An amount of 0.2 % is about half a tick and moves nothing.
TEST(DelayNotesVariationTest, ShiftsAndTruncates)
{
    struct Case {
        float amount;
        bool truncate;
        Spans expected;
    } const cases[] = {
        {50, false, {{128, 100}, {1028, 100}, {328, 100}}},
        {50, true, {{128, 100}, {328, 100}}},
        {-50, true, {{772, 100}, {72, 100}}},
        {0.2f, true, {{0, 100}, {900, 100}, {200, 100}}},
    };
    auto controller = MakeVariation(InitDelayNotesVariation);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.amount);
        controller->SetParamValue("amount", c.amount);
        controller->SetParamValue("truncate", c.truncate ? 1 : 0);
        PhraseInstance instance;
        // The notes are out of order on purpose: the expected spans keep this order, so the
        // variation may not sort them.
        Fill(instance, {{0, 100}, {900, 100}, {200, 100}});
        controller->Apply(&instance, nullptr);
        EXPECT_EQ(SpansOf(instance), c.expected);
    }
}

// A shift of -25 % is -64 ticks. The first note would run from -64 to 36, so only its part from 0
// to 36 remains. Each instance is shifted and cut against its own start, so the second one's note
// goes from 100 to 36.
TEST(DelayNotesVariationTest, WindowRoadMovesEveryInstance)
{
    auto controller = MakeVariation(InitDelayNotesVariation);
    controller->SetParamValue("amount", -25);
    controller->SetParamValue("truncate", 1);
    Window w({0, 1024});
    Fill(w[0], {{0, 100}, {512, 100}});
    Fill(w[1], {{100, 100}});
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(SpansOf(w[0]), (Spans{{0, 36}, {448, 100}}));
    EXPECT_EQ(SpansOf(w[1]), (Spans{{36, 100}}));
}

// At a strumming of 50 each new pitch of a chord comes 32 ticks after the one before, from the
// lowest when strumming down and from the highest when strumming up. Alternating turns round at
// the next chord, so the chord at 512 gives 544 and 512. A note without others at its start is no
// chord and stays, as does everything under an unknown direction.
TEST(StrummingVariationTest, DirectionsTable)
{
    struct Case {
        const char* name;
        int32 direction;
        std::initializer_list<Note> notes;
        std::vector<int32> positions;
    } const cases[] = {
        {"down", 0, {{0, 512, 60}, {0, 512, 64}, {0, 512, 67}}, {0, 32, 64}},
        {"up", 1, {{0, 512, 60}, {0, 512, 64}, {0, 512, 67}}, {64, 32, 0}},
        // Equal pitches move together; the trim then keeps one of them.
        {"equal pitches down", 0, {{0, 512, 60}, {0, 512, 60}, {0, 512, 67}}, {0, 32}},
        {"alternating",
         2,
         {{0, 100, 60}, {0, 100, 64}, {512, 100, 60}, {512, 100, 64}},
         {0, 32, 544, 512}},
        {"up-down",
         3,
         {{0, 100, 60}, {0, 100, 64}, {512, 100, 60}, {512, 100, 64}},
         {32, 0, 512, 544}},
        {"automatic",
         4,
         {{0, 100, 60},
          {0, 100, 64},
          {128, 100, 60},
          {128, 100, 64},
          {1024, 100, 60},
          {1024, 100, 64}},
         {0, 32, 160, 128, 1024, 1056}},
        {"no such direction", 9, {{0, 512, 60}, {0, 512, 64}}, {0, 0}},
        {"single note", 0, {{0, 512, 60}, {256, 512, 64}}, {0, 256}},
    };
    auto controller = MakeVariation(InitStrummingVariation);
    controller->SetParamValue("strumming", 50);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controller->SetParamValue("direction", float(c.direction));
        PhraseInstance instance;
        Fill(instance, c.notes, 2048);
        controller->Apply(&instance, nullptr);
        std::vector<int32> positions;
        for (const PhraseNoteEvent& note : instance.renderedNotes.events) {
            positions.push_back(note.position);
            // The strum moves only the sounding position. A note now at 544 still has its grid
            // start at 512, and all starts in the table are multiples of 128.
            EXPECT_EQ(note.GridStart() % 128, 0) << "the grid start stays";
        }
        EXPECT_EQ(positions, c.positions);
    }
}

// The first note struck gets the first velocity and each later one the change on top: 100, 90, 80.
// The note at 1024 stands alone and takes the velocity for the rest, 64.
TEST(StrummingVariationTest, VelocitiesAndTrimming)
{
    auto controller = MakeVariation(InitStrummingVariation);
    controller->SetParamValue("strumming", 50);
    controller->SetParamValue("firstvelo", 100);
    controller->SetParamValue("deltavelo", -10);
    controller->SetParamValue("restvelo", 64);
    PhraseInstance instance;
    Fill(instance, {{0, 512, 60}, {0, 512, 64}, {0, 512, 67}, {1024, 100, 72}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{100, 90, 80, 64}));
    // Without a first velocity the change ramps from each note's own (accents at guitar levels).
    controller->SetParamValue("firstvelo", 0);
    controller->SetParamValue("restvelo", 0);
    // The change of -10 is still set from above, and it lowers the second note struck but not the
    // first.
    Fill(instance, {{0, 512, 60, 0, 255}, {0, 512, 64, 0, 253}});
    controller->Apply(&instance, nullptr);
    EXPECT_EQ(VelocitiesOf(instance), (std::vector<int32>{120, 70}));
    // No delay: nothing moves, but equal pitches are still trimmed.
    controller->SetParamValue("strumming", 0);
    controller->SetParamValue("deltavelo", 0);
    Fill(instance, {{0, 512, 60}, {256, 512, 60}, {256, 10, 60}});
    controller->Apply(&instance, nullptr);
    // The first note is cut at 256, where the next ones start, and of the two equal notes there
    // only the one of 10 ticks remains.
    EXPECT_EQ(SpansOf(instance), (Spans{{0, 256}, {256, 10}}));
}

TEST(QuantizeVariationTest, WindowRoadReadsTheAmountAtEachNote)
{
    auto controller = MakeVariation(InitQuantizeVariation);
    controller->SetParamValue("selection", 6); // triplets, laid from the song's bar grid
    PhraseControllerParam* amount = controller->FindParam("amount");
    amount->flags &= ~kParamConstant;
    // The curve holds 100 up to tick 1024 and falls to 0 one tick later. The second instance
    // starts at 1024, so reading the amount there would move its note to 340 as well; read at the
    // note's own song tick, 1024 + 300 = 1324, it is 0 and the note stays.
    amount->envelope.SetPoint(0, 100.0f);
    amount->envelope.SetPoint(1024, 100.0f);
    amount->envelope.SetPoint(1025, 0.0f);
    Window w({0, 1024});
    Fill(w[0], {{300, 10}});
    Fill(w[1], {{300, 10}});
    controller->Apply(w.window, nullptr);
    EXPECT_EQ(SpansOf(w[0]), (Spans{{340, 10}}));
    EXPECT_EQ(SpansOf(w[1]), (Spans{{300, 10}}));
}
