// "Rest", "Random Note Generator" and "Ostinato Generator".

#include "generators/melody/OstinatoGenerator.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/generators/melody/MelodyTestSupport.h"

namespace {

using namespace melodytest;

// Runs the generator's setup on a fresh controller and then overwrites the random state of the
// parameter at seedParam with a fixed one, so two controllers made alike draw the same values.
std::unique_ptr<PhraseController> Make(void (*setup)(PhraseController&), int32 seedParam)
{
    auto controller = std::make_unique<PhraseController>();
    setup(*controller);
    // Rest ends its setup with no parameters, so index 0 exists only for the other generators.
    if (controller->params.Count() > seedParam)
        controller->params.ItemAt(seedParam).random = rnd_context{0xABCDEF, 0x123457};
    return controller;
}

// The events that are not the added low roots.
std::vector<const PhraseNoteEvent*> MainNotes(const PhraseNoteList& notes)
{
    std::vector<const PhraseNoteEvent*> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (event.octave == 0)
            out.push_back(&event);
    }
    return out;
}

// Calls the controller's apply directly on a local instance. The rhythm goes in through
// rhythmNotes and the root length through cachedLength; the result is read back from
// definition.notes.
PhraseNoteList RunWithRoot(PhraseController& controller, const PhraseNoteList& rhythm,
                           int32 root, SongContext* context)
{
    PhraseInstance instance;
    instance.definition.rhythmNotes = rhythm;
    instance.cachedLength = root;
    // Three leftover events over 300 ticks match no expected result below, so a generator that
    // failed to replace the list would be noticed.
    instance.definition.notes = MakeRhythm(3, 100, 300); // whatever it held before
    PhraseApplyTarget target;
    target.instance = &instance;
    controller.apply(&controller, target, context, 0);
    return instance.definition.notes;
}

} // namespace

// The rhythm passed in has four events over 1024 ticks. Neither may reach the result, whose length
// has to come from the 3072 of the root.
TEST(RestGeneratorTest, EmptiesTheNotesToTheRootLength)
{
    auto rest = Make(InitializeRest, 0);
    EXPECT_EQ(rest->params.Count(), 0);
    const PhraseNoteList notes = RunWithRoot(*rest, MakeRhythm(4, 256, 1024), 3072, nullptr);
    EXPECT_EQ(notes.events.Count(), 0);
    EXPECT_EQ(notes.length, 3072);
}

TEST(RandomNoteGeneratorTest, FixedRangesGiveOneNoteOverTheRootLength)
{
    auto generator = Make(InitializeRandomNoteGenerator, 0);
    // Setting the low and high ends of a range to the same number leaves the draw one outcome:
    // parameter 0 then fixes the note index at 60 and parameter 1 the velocity at 100.
    for (int32 i = 0; i < 2; i++) {
        generator->params.ItemAt(i).value = i == 0 ? 60.0f : 100.0f;
        generator->params.ItemAt(i).value2 = i == 0 ? 60.0f : 100.0f;
    }
    const PhraseNoteList notes = RunWithRoot(*generator, PhraseNoteList(), 2048, nullptr);
    ASSERT_EQ(notes.events.Count(), 1);
    const PhraseNoteEvent& note = notes.events.ItemAt(0);
    EXPECT_EQ(note.noteIndex, 60);
    EXPECT_EQ(note.velocity, 100);
    EXPECT_EQ(note.length, 2048);
    EXPECT_EQ(note.flags, kNoteFixedPitch);
}

TEST(RandomNoteGeneratorTest, EqualStatesGiveEqualNotesAndAZeroStateIsSeeded)
{
    auto a = Make(InitializeRandomNoteGenerator, 0);
    auto b = Make(InitializeRandomNoteGenerator, 0);
    const PhraseNoteList first = RunWithRoot(*a, PhraseNoteList(), 1024, nullptr);
    const PhraseNoteList second = RunWithRoot(*b, PhraseNoteList(), 1024, nullptr);
    EXPECT_EQ(first.events.ItemAt(0).noteIndex, second.events.ItemAt(0).noteIndex);
    EXPECT_EQ(first.events.ItemAt(0).velocity, second.events.ItemAt(0).velocity);
    // A default state is all zero. The apply has to replace it, which shows as a nonzero s0 in the
    // controller's own parameter afterwards.
    a->params.ItemAt(0).random = rnd_context{};
    RunWithRoot(*a, PhraseNoteList(), 1024, nullptr);
    EXPECT_NE(a->params.ItemAt(0).random.s0, 0u);
}

class OstinatoGeneratorTest : public testing::Test {
protected:
    void SetUp() override
    {
        fContext.Reset();
        fController = Make(InitializeOstinatoGenerator, 1);
    }

    // The rhythm is fixed at 16 events, 64 ticks apart, over 1024 ticks; only the root length
    // varies. Settings made with Set stay on the controller for later calls in the same test.
    PhraseNoteList Generate(int32 root = 1024)
    {
        return RunWithRoot(*fController, MakeRhythm(16, 64, 1024), root, &fContext);
    }

    void Set(const char* key, float value) { fController->SetParamValue(key, value); }

    SongContext fContext;
    std::unique_ptr<PhraseController> fController;
};

TEST_F(OstinatoGeneratorTest, DefaultsRunThePatternWithRootsAndFourChanges)
{
    const PhraseNoteList notes = Generate();
    EXPECT_EQ(notes.length, 1024);
    const std::vector<const PhraseNoteEvent*> main = MainNotes(notes);
    ASSERT_EQ(main.size(), 16u);
    int32 changed = 0;
    // An untouched note has scaleSteps 0, so the nonzero ones count the changes. The first three
    // main notes must stay as they are, and a changed note moves at most four steps down or three
    // up. The pattern index itself is unaffected by a change.
    for (size_t i = 0; i < main.size(); i++) {
        const int8 pattern[4] = {0, 1, 2, 1};
        EXPECT_EQ(main[i]->noteIndex, pattern[i % 4]) << i;
        EXPECT_EQ(main[i]->flags, 0x841u);
        EXPECT_EQ(main[i]->velocity, 255);
        EXPECT_EQ(main[i]->position, int32(i) * 64);
        if (main[i]->scaleSteps != 0) {
            changed++;
            EXPECT_GE(i, 3u);
            const int8 step = main[i]->scaleSteps;
            EXPECT_TRUE(step >= -4 && step <= 3) << int32(step);
        }
    }
    EXPECT_EQ(changed, 4);
    // Low roots with events 0 and 8.
    std::vector<int32> roots;
    // The added roots are told apart by octave -1. Event 8 starts at 8 * 64 = 512, hence the
    // second position.
    for (const PhraseNoteEvent& event : notes.events) {
        if (event.octave == -1) {
            EXPECT_EQ(event.noteIndex, 0);
            roots.push_back(event.position);
        }
    }
    EXPECT_EQ(roots, (std::vector<int32>{0, 512}));
}

TEST_F(OstinatoGeneratorTest, RepeatDoublesEveryPatternPosition)
{
    // With each entry held for two events, the pattern 0, 1, 2, 1 fills eight events and runs
    // twice in 16. Switching off the changes and the low roots leaves the plain pattern as the
    // whole list.
    Set("repeat", 2.0f);
    Set("numvaria", 0.0f);
    Set("chdbase", 0.0f);
    const PhraseNoteList notes = Generate();
    std::vector<int32> indexes;
    for (const PhraseNoteEvent& event : notes.events)
        indexes.push_back(event.noteIndex);
    EXPECT_EQ(indexes, (std::vector<int32>{0, 0, 1, 1, 2, 2, 1, 1, 0, 0, 1, 1, 2, 2, 1, 1}));
    for (const PhraseNoteEvent& event : notes.events)
        EXPECT_EQ(event.scaleSteps, 0);
}

TEST_F(OstinatoGeneratorTest, RetriggerRestartsTheRhythmAndThePattern)
{
    Set("retrigger", 2.0f);
    Set("chdbase", 0.0f);
    Set("numvaria", 0.0f);
    const PhraseNoteList notes = Generate(2048);
    ASSERT_EQ(notes.events.Count(), 32);
    // A restart every 512 ticks splits 2048 ticks into four blocks, each taking the first eight
    // rhythm events. Event 11 is number 3 of block 1: position 512 + 3 * 64 = 704, pattern entry
    // 1.
    for (int32 i = 0; i < 32; i++) {
        EXPECT_EQ(notes.events.ItemAt(i).position, (i / 8) * 512 + (i % 8) * 64) << i;
        const int8 pattern[4] = {0, 1, 2, 1};
        EXPECT_EQ(notes.events.ItemAt(i).noteIndex, pattern[(i % 8) % 4]) << i;
    }
}

TEST_F(OstinatoGeneratorTest, NoMotionBitsMoveChangedNotesOneStepUp)
{
    // With no motion allowed the number of changes stays at four; only their size falls back to a
    // single step up.
    Set("allowedmotion", 0.0f);
    const PhraseNoteList notes = Generate();
    int32 changed = 0;
    for (const PhraseNoteEvent* event : MainNotes(notes)) {
        if (event->scaleSteps != 0) {
            EXPECT_EQ(event->scaleSteps, 1);
            changed++;
        }
    }
    EXPECT_EQ(changed, 4);
}

// Without rhythm events the result takes the rhythm's 768 ticks and not the root's 1024.
TEST_F(OstinatoGeneratorTest, EmptyRhythmGivesAnEmptyListOfItsLength)
{
    PhraseNoteList rhythm;
    rhythm.Clear(768);
    const PhraseNoteList notes = RunWithRoot(*fController, rhythm, 1024, &fContext);
    EXPECT_EQ(notes.events.Count(), 0);
    EXPECT_EQ(notes.length, 768);
}

TEST_F(OstinatoGeneratorTest, AHugeRootLengthStopsAtTheNoteLimit)
{
    Set("retrigger", 1.0f);
    // Low roots are events of the same list, so they are switched off to let the count show the
    // limit alone.
    Set("chdbase", 0.0f);
    const PhraseNoteList notes = Generate(INT32_MAX);
    EXPECT_EQ(notes.events.Count(), 65536);
}
