/*
 * Checks the generic rhythm and the note generator that builds on it. The rhythm tests set up a
 * seeded controller, render a length in ticks and look at the resulting events. The generator
 * tests call the separate steps on arrays of note groups with a random state of their own, and the
 * last one runs the whole apply step on a hand-made rhythm. A beat is 256 ticks, so 1024 ticks
 * hold four. Where draws decide the outcome, the tests check counts, grids and ranges or compare
 * two runs.
 */
#include "generators/rhythm/GenericRhythm.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/generators/rhythm/RhythmTestSupport.h"

namespace {

using namespace rhythmtest;
using Ticks = std::vector<int32>;

// The initializer has to run before the seed and the settings are written, since it sets up the
// parameters they change.
std::unique_ptr<PhraseController> MakeGenericRhythm(float density, int32 placement, int32 stress)
{
    auto controller = Make(InitializeGenericRhythm);
    Seed(*controller);
    Set(*controller, "density", density);
    Set(*controller, "phints", float(placement));
    Set(*controller, "stresslevels", float(stress));
    return controller;
}

TEST(GenericRhythmTest, DensityAndPlacementChooseTheGrid)
{
    struct Case {
        float density;
        int32 placement;
        int32 notes;
        int32 grid;
    };
    // Density counts notes per beat, and the grid caps it. 4.0 over four beats asks for 16 notes,
    // which fit the 32-tick grid of placement 3, but placement 1 has only 1024 / 128 = 8 slots.
    // Zero density still leaves one note.
    const Case cases[] = {
        {1.0f, 1, 4, 128}, {0.5f, 0, 2, 256}, {4.0f, 3, 16, 32},
        {4.0f, 1, 8, 128}, {2.0f, 2, 8, 64},  {0.0f, 1, 1, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.density << " " << c.placement);
        auto controller = MakeGenericRhythm(c.density, c.placement, 0);
        const PhraseNoteList rhythm = Render(*controller, 1024);
        // A wrong count ends the test here, because the lines below index the first and the last
        // event.
        ASSERT_EQ(rhythm.events.Count(), c.notes);
        EXPECT_EQ(rhythm.events[0].position, 0);
        for (const PhraseNoteEvent& event : rhythm.events) {
            EXPECT_EQ(event.position % c.grid, 0);
            EXPECT_EQ(event.velocity, 255);
            EXPECT_EQ(event.flags, 0u);
        }
        EXPECT_EQ(rhythm.events[rhythm.events.Count() - 1].End(), 1024); // legato
    }
}

TEST(GenericRhythmTest, StrongMediumWeakAccentsFollowThePosition)
{
    auto controller = MakeGenericRhythm(4.0f, 3, 2);
    for (const PhraseNoteEvent& event : Render(*controller, 1024).events) {
        // Beat starts get 255, half beats 254 and the rest 253; position 320 gives p = 64 and so
        // 253.
        const int32 p = event.position % 256;
        EXPECT_EQ(event.velocity, p == 0 ? 255 : (p == 128 ? 254 : 253)) << event.position;
    }
}

TEST(GenericRhythmTest, NoWholeBeatGivesOneNoteAtZero)
{
    auto controller = MakeGenericRhythm(1.0f, 1, 0);
    // 200 ticks are less than one beat of 256, so the single note takes the whole length.
    const PhraseNoteList rhythm = Render(*controller, 200);
    ASSERT_EQ(rhythm.events.Count(), 1);
    EXPECT_EQ(rhythm.events[0].position, 0);
    EXPECT_EQ(rhythm.events[0].length, 200);
}

TEST(GenericRhythmTest, SameSeedSameRhythmReseedChangesIt)
{
    auto controller = MakeGenericRhythm(2.0f, 3, 0);
    const Ticks first = Positions(Render(*controller, 4096));
    // Rendering must leave the stored seed as it was, or the second call would give another
    // rhythm.
    EXPECT_EQ(Positions(Render(*controller, 4096)), first);
    bool changed = false;
    // Another seed may give the same positions by chance, so up to 19 are tried, stopping at the
    // first difference.
    for (uint64 seed = 1; seed < 20 && !changed; seed++) {
        Seed(*controller, seed * 7919, seed * 104729);
        changed = Positions(Render(*controller, 4096)) != first;
    }
    EXPECT_TRUE(changed);
}

// Starts lie 128 ticks apart, with accent -1 on the beats and -2 between them. Roles begin at -2,
// which the share test adds to none of its totals, so a group left without a role would make them
// fall short.
GenericGroupArray EightGroups()
{
    GenericGroupArray groups(8);
    for (int32 i = 0; i < 8; i++) {
        groups[size_t(i)].position = i * 128;
        groups[size_t(i)].accent = i % 2 == 0 ? -1 : -2;
        groups[size_t(i)].role = -2;
    }
    return groups;
}

TEST(GenericGeneratorTest, DefaultSharesOverEightStarts)
{
    for (uint64 seed = 1; seed <= 5; seed++) {
        SCOPED_TRACE(seed);
        rnd_context state{seed * 0x9E3779B97F4A7C15ull, seed};
        GenericGroupArray groups = EightGroups();
        MarkNoteRepetitions(&state, groups, 0.0f, 0.2f);
        // Repeats are marked first, so that roles are counted over the groups left. The shares are
        // 0.88 * 0.7 = 0.616 and 0.12; of seven groups that is 4.3 and 0.84, which fits the
        // expected 4 and 1 and leaves 2 pairs.
        AssignNoteRoles(&state, groups, 0.88f * (1.0f - 0.3f), 1.0f - 0.88f, 2, 3);
        int32 repeats = 0;
        int32 full = 0;
        int32 other = 0;
        int32 pairs = 0;
        for (const GenericNoteGroup& group : groups) {
            if (group.repeatLink != 0) {
                EXPECT_EQ(group.repeatLink, -2);
                repeats++;
                continue;
            }
            full += group.role == 100 ? 1 : 0;
            other += group.role == 0 ? 1 : 0;
            pairs += group.role == 2 ? 1 : 0;
        }
        // The first group has no earlier one to repeat. One repeat and 4 + 1 + 2 roles account for
        // the eight groups.
        EXPECT_EQ(groups[0].repeatLink, 0);
        EXPECT_EQ(repeats, 1);
        EXPECT_EQ(full, 4);
        EXPECT_EQ(other, 1);
        EXPECT_EQ(pairs, 2);
    }
}

TEST(GenericGeneratorTest, PartialGroupsSkipOptionalNotesBeyondTheChord)
{
    const GenericNoteSpecs chord = ParseGroupNoteSpecs("#1,#2,#3,(#4),(#5),(#6),(#7)");
    ASSERT_EQ(chord.size(), 7u);
    GenericGroupArray groups(20);
    for (GenericNoteGroup& group : groups)
        group.role = 3;
    groups[0].role = 100;
    rnd_context state{0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
    ChooseGroupNotes(&state, groups, chord, ParseGroupNoteSpecs("I,II"), 3);
    EXPECT_EQ(groups[0].noteCount, 7); // a full chord copies the optional notes too
    // The chord has three required notes and four optional ones in parentheses, so a three-note
    // group has to be filled from the first three, numbered 0 to 2 in the first byte.
    for (size_t i = 1; i < groups.size(); i++) {
        EXPECT_EQ(groups[i].noteCount, 3);
        for (int32 k = 0; k < groups[i].noteCount; k++) {
            EXPECT_LT(groups[i].notes[k].bytes[0], 3);
            EXPECT_NE(groups[i].notes[k].flags & 0x800u, 0u);
        }
    }
}

TEST(GenericGeneratorTest, SelectionTextsAreCappedAtTheGroupCapacity)
{
    std::string text = "#1";
    for (int32 i = 0; i < 300; i++)
        text += ",#2";
    EXPECT_EQ(ParseGroupNoteSpecs(text.c_str()).size(), size_t(GenericNoteGroup::kMaxNotes));
    GenericGroupArray groups(1);
    groups[0].role = 100;
    rnd_context state{0x9E3779B97F4A7C15ull, 0xBF58476D1CE4E5B9ull};
    ChooseGroupNotes(&state, groups, ParseGroupNoteSpecs(text.c_str()), {}, 3);
    EXPECT_EQ(groups[0].noteCount, GenericNoteGroup::kMaxNotes);
}

TEST(GenericGeneratorTest, ApplyWritesGroupsFromTheRhythm)
{
    auto controller = Make(InitializeGenericGenerator);
    Seed(*controller);
    PhraseInstance instance;
    instance.cachedLength = 1024;
    PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    rhythm.Clear(1024);
    // Tick 0 comes twice, as two notes of a chord would, and has to be read as one start. The
    // off-beat ticks 640 and 896 get the weaker velocity 254.
    for (const int32 tick : {0, 0, 256, 512, 640, 768, 896}) {
        PhraseNoteEvent event;
        event.position = tick;
        event.length = tick == 0 ? 256 : 128;
        event.velocity = tick % 256 == 0 ? 255 : 254;
        rhythm.AddEvent(event);
    }
    SongContext context;
    context.Reset();
    PhraseApplyTarget target;
    target.instance = &instance;
    controller->apply(controller.get(), target, &context, 0);
    const PhraseNoteList& notes = instance.definition.notes;
    EXPECT_EQ(notes.length, 1024);
    ASSERT_FALSE(notes.events.IsEmpty());
    Ticks starts;
    for (const PhraseNoteEvent& event : notes.events) {
        EXPECT_NE(event.flags & 0x800u, 0u);
        // Notes with the same start are neighbours in the list, so comparing with the last entry
        // is enough to drop repeats.
        if (starts.empty() || starts.back() != event.position)
            starts.push_back(event.position);
    }
    EXPECT_EQ(starts.front(), 0);
    EXPECT_EQ(notes.events[0].length, 256); // the first event of a shared start
    // This has to be a copy: notes refers to the list that the next apply rewrites, and would
    // otherwise be compared with itself.
    const PhraseNoteList first = notes;
    controller->apply(controller.get(), target, &context, 0);
    EXPECT_EQ(Positions(instance.definition.notes), Positions(first));

    // With no rhythm left, apply must clear the notes of the earlier runs instead of keeping them.
    rhythm.Clear(1024);
    controller->apply(controller.get(), target, &context, 0);
    EXPECT_TRUE(instance.definition.notes.events.IsEmpty());
}

} // namespace
