// Length and velocity edits of note lists, and the group velocity steps.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Random.h"
#include "framework/TObjectList.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseNoteList.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNotes;

std::vector<int32> Lengths(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.length);
    return out;
}

// The velocity is widened from uint8, which gtest would print as a character. Symbols appear as
// their raw values, such as 255.
std::vector<int32> Velocities(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.velocity);
    return out;
}

} // namespace

// Legato stretches a note to the next event in the list, even one at the same start, so the first
// note of the chord gets 0. The last one runs to the list's end, 256 + 768 = 1024.
TEST(NoteListLengthEditsTest, LengthsFromGaps)
{
    PhraseNoteList legato = MakeNotes({{0, 10}, {0, 10, 64}, {256, 10}});
    legato.MakeLegato();
    EXPECT_EQ(Lengths(legato), (std::vector<int32>{0, 256, 768}));

    PhraseNoteList gaps = MakeNotes({{0, 10}, {256, 10}}, 640);
    // The argument is an upper limit: the gaps of 256 and 640 - 256 = 384 are both below 512, so
    // they win.
    gaps.SetLengthsWithinGaps(512);
    EXPECT_EQ(Lengths(gaps), (std::vector<int32>{256, 384}));

    PhraseNoteList set = MakeNotes({{0, 10, 60, kNoteFixedPitch | kNoteSelected},
                                    {300, 10},
                                    {600, 10, 60, kNoteFixedPitch | kNoteLocked}});
    // Of the three only the first is selected; its 400 ticks are cut to 300, where the next note
    // starts.
    set.SetLengths(400, true);
    EXPECT_EQ(Lengths(set), (std::vector<int32>{300, 10, 10}));
    // Lengths do not fall below 32 here: 10 - 100 becomes 32. The locked note keeps its 10,
    // although that is less.
    set.AddToLengths(-100, false);
    EXPECT_EQ(Lengths(set), (std::vector<int32>{200, 32, 10}));
}

TEST(NoteListLengthEditsTest, RandomLengthsStayOnTheGrid)
{
    for (uint64 seed = 1; seed < 30; seed++) {
        rnd_context state = {seed, seed << 7};
        PhraseNoteList list = MakeNotes({{0, 10}, {100, 10}, {612, 10}}, 1024);
        list.RandomLengthsOnGrid(64, &state);
        // Just one step of 64 fits into a gap of 100, so the result is the same for every seed.
        EXPECT_EQ(list.events[0].length, 64); // a gap of 100
        EXPECT_EQ(list.events[1].length % 64, 0);
        EXPECT_GE(list.events[1].length, 64);
        EXPECT_LE(list.events[1].length, 448); // one step less than the gap of 512
    }
    PhraseNoteList list = MakeNotes({{0, 10}});
    // A grid of 0 must leave the lengths alone, and it needs no generator.
    list.RandomLengthsOnGrid(0, nullptr);
    EXPECT_EQ(list.events[0].length, 10);
}

// Symbols are resolved before the sum: 253 stands for 76, so adding 10 gives 86, and 254 for 100.
// Adding stops at 8 and 127, while setting stops at 0 and 127.
TEST(NoteListLengthEditsTest, VelocityEdits)
{
    auto make = []() {
        PhraseNoteList list = MakeNotes(
            {{0, 10}, {10, 10}, {20, 10}, {30, 10}, {40, 10, 60, kNoteFixedPitch | kNoteLocked}});
        const uint8 velocities[] = {253, 254, 50, 255, 40};
        for (int32 i = 0; i < 5; i++) {
            list.events[i].velocity = velocities[i];
            list.events[i].velocityFactor = 0.5f;
        }
        return list;
    };
    PhraseNoteList add = make();
    add.AddToVelocities(10, false);
    EXPECT_EQ(Velocities(add), (std::vector<int32>{86, 110, 60, 127, 40}));
    // An edited note has its factor reset to 1; the locked one keeps both its velocity and its
    // factor.
    EXPECT_EQ(add.events[0].velocityFactor, 1.0f);
    EXPECT_EQ(add.events[4].velocityFactor, 0.5f);
    PhraseNoteList down = make();
    down.AddToVelocities(-200, false);
    EXPECT_EQ(Velocities(down), (std::vector<int32>{8, 8, 8, 8, 40}));

    PhraseNoteList set = make();
    set.SetVelocities(300, false);
    EXPECT_EQ(Velocities(set), (std::vector<int32>{127, 127, 127, 127, 40}));
    set.SetVelocities(-5, false);
    EXPECT_EQ(Velocities(set), (std::vector<int32>{0, 0, 0, 0, 40}));

    PhraseNoteList scaled = make();
    // Scaling differs from the other edits: it also changes the locked note (40 to 60) and leaves
    // the factor at 0.5. The symbol 253 gives 76 * 1.5 = 114.
    scaled.ScaleVelocities(1.5f);
    EXPECT_EQ(Velocities(scaled), (std::vector<int32>{114, 127, 75, 127, 60}));
    EXPECT_EQ(scaled.events[0].velocityFactor, 0.5f);
}

TEST(NoteListLengthEditsTest, RandomizeVelocitiesStaysWithinTheSpread)
{
    rnd_context state = {3, 4};
    PhraseNoteList list = MakeNotes({{0, 10}, {10, 10}, {20, 10}});
    for (PhraseNoteEvent& event : list.events)
        event.velocity = 64;
    list.RandomizeVelocities({false, 0.2f, &state});
    for (const PhraseNoteEvent& event : list.events) {
        EXPECT_GE(event.velocity, 64 - 13);
        EXPECT_LE(event.velocity, 64 + 13);
        // The factor holds the new velocity on a scale of 0 to 1. The tolerance allows for the
        // velocity being a whole number.
        EXPECT_NEAR(event.velocityFactor * 127.0f, float(event.velocity), 1.0f);
    }
    PhraseNoteList same = MakeNotes({{0, 10}, {10, 10}, {20, 10}});
    for (PhraseNoteEvent& event : same.events)
        event.velocity = 64;
    rnd_context again = {3, 4};
    same.RandomizeVelocities({false, 0.2f, &again});
    EXPECT_EQ(Velocities(same), Velocities(list));
}

// The nine notes lie 128 ticks apart and form one group each, so group and event indices agree.
// With a step of 4, groups 0, 4 and 8 get the accent of 120 and the others 70, except the locked
// event 5, which keeps its 255.
TEST(NoteListLengthEditsTest, GroupStepsAccentAndRandomize)
{
    PhraseNoteList list = MakeNotes({});
    for (int32 i = 0; i < 9; i++)
        list.AddEvent(phrase_test::MakeNote({i * 128, 100}));
    list.events[5].flags |= kNoteLocked;
    NoteList notes;
    list.ToNoteList(notes);
    TObjectList<NoteList::event_info*> groups;
    notes.CollectEventInfo(groups, 8, 0, true);
    ASSERT_EQ(groups.Count(), 9);
    const GroupAccents accents = {&list, 4, 120, 70, false};
    for (int32 i = 0; i < groups.Count(); i++)
        AccentGroups(accents, *groups.ItemAt(i), i);
    EXPECT_EQ(Velocities(list), (std::vector<int32>{120, 70, 70, 70, 120, 255, 70, 70, 120}));
    EXPECT_FLOAT_EQ(list.events[0].velocityFactor, 120 * 0.007874016f);

    rnd_context state = {11, 12};
    const GroupVelocitySpread spread = {&list, 0.0f, &state, false};
    // A spread of 0 sets the group's average exactly. That average was taken when the groups were
    // collected, so the result is 127 and not the 70 written by the accents since then.
    RandomizeGroupVelocity(spread, *groups.ItemAt(1));
    EXPECT_EQ(list.events[1].velocity, 127); // the group's average was full velocity
    RandomizeGroupVelocity(spread, *groups.ItemAt(5));
    EXPECT_EQ(list.events[5].velocity, 255); // locked
}
