// Tests of the note selection engine and the selection-driven variations.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteEvent.h"
#include "variations/BuiltInVariationSetups.h"
#include "variations/NoteSelection.h"
#include "variations/VariationDB.h"

namespace {

struct Spec {
    int32 position;
    int32 length;
    int32 timingOffset = 0;
};

// Replaces the notes and keeps them in the order given, sorted or not. The expected indices in the
// selection tests count in that order.
void Fill(PhraseInstance& instance, std::initializer_list<Spec> specs)
{
    instance.renderedNotes.events.MakeEmpty();
    for (const Spec& spec : specs) {
        PhraseNoteEvent note;
        note.position = spec.position;
        note.length = spec.length;
        note.timingOffset = spec.timingOffset;
        instance.renderedNotes.AddEvent(note);
    }
}

// The random state is built anew with the same seed on each call, so two calls with equal
// arguments must give equal results. The indices are copied into a vector to compare them with a
// literal list.
std::vector<int32> Select(const PhraseInstance& instance, int32 mode, int32 parameter,
                          bool songPositions = false)
{
    TArray<int32> indices;
    rnd_context random{0x1234, 0x5678};
    SelectNotesForVariation(instance, mode, parameter, indices, songPositions, &random);
    return std::vector<int32>(indices.begin(), indices.end());
}

// A function here, although the other variation tests use the same name for a type from their
// shared support header. That header is not included in this file, which has its own Fill as well.
std::vector<std::pair<int32, int32>> Spans(const PhraseInstance& instance)
{
    std::vector<std::pair<int32, int32>> out;
    for (const PhraseNoteEvent& note : instance.renderedNotes.events)
        out.emplace_back(note.position, note.length);
    return out;
}

} // namespace

// Notes with the same start form one event, so event 0 is the first three notes. Negative
// parameters count from the end and numbers past the end select nothing. Times are in beats of 256
// ticks and exclude the limit itself: after 2 leaves out the note at 512. Shorter than 64 likewise
// leaves out the notes of 64. Ties go to the first note, as with the two notes of 32 ticks, unless
// the mode asks for all of them. An unknown mode such as 99 selects nothing.
TEST(SelectNotesForVariationTest, ModesOnOneList)
{
    PhraseInstance instance;
    Fill(instance, {{0, 64}, {0, 128}, {0, 64}, {256, 32}, {512, 256}, {768, 300}, {1024, 32}});
    struct Case {
        int32 mode, parameter;
        std::vector<int32> expected;
    };
    const Case cases[] = {
        {kSelectAll, 0, {0, 1, 2, 3, 4, 5, 6}},
        {kSelectNthNote, 0, {0}},
        {kSelectNthNote, 7, {}},
        {kSelectNthNote, -1, {6}},
        {kSelectNthEvent, 0, {0, 1, 2}},
        {kSelectNthEvent, 1, {3}},
        {kSelectNthEvent, -1, {6}},
        {kSelectNthEvent, 9, {}},
        {kSelectBeforeTime, 1, {0, 1, 2}},
        {kSelectAfterTime, 2, {5, 6}},
        {kSelectEvenBeats, 0, {0, 1, 2, 4, 6}},
        {kSelectOddBeats, 0, {3, 5}},
        {kSelectShortestNote, 0, {3}},
        {kSelectLongestNote, 0, {5}},
        {kSelectAllShortest, 0, {3, 6}},
        {kSelectAllLongest, 0, {5}},
        {kSelectOnBeats, 0, {0, 1, 2, 3, 4, 5, 6}},
        {kSelectShorterThan, 64, {3, 6}},
        {kSelectShorterThan, 0, {}},
        {kSelectShortestAtPosition, 0, {0}},
        {99, 0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Select(instance, c.mode, c.parameter), c.expected) << "mode " << c.mode;
}

TEST(SelectNotesForVariationTest, BeatsWithSongPositionsAndGridStarts)
{
    PhraseInstance instance;
    // Ignored unless song positions are asked for. Then the note at 256 lands on 512, an even
    // beat, while the notes at 0 and 512 move to the odd beats 256 and 768.
    instance.position = 256;
    Fill(instance, {{0, 10}, {256, 10}, {512, 10}, {128, 10}});
    EXPECT_EQ(Select(instance, kSelectEvenBeats, 0), (std::vector<int32>{0, 2}));
    EXPECT_EQ(Select(instance, kSelectEvenBeats, 0, true), (std::vector<int32>{1}));
    // A humanised note: odd beats judge the grid start, even beats the position.
    Fill(instance, {{260, 10, 4}, {516, 10, 4}});
    EXPECT_EQ(Select(instance, kSelectOddBeats, 0), (std::vector<int32>{0}));
    EXPECT_EQ(Select(instance, kSelectEvenBeats, 0), (std::vector<int32>{}));
    EXPECT_EQ(Select(instance, kSelectBetweenBeats, 0), (std::vector<int32>{}));
}

TEST(SelectNotesForVariationTest, RandomModesAreBoundedAndReproducible)
{
    PhraseInstance instance;
    Fill(instance, {{0, 10}, {128, 10}, {256, 10}, {384, 10}, {384, 20}});
    EXPECT_EQ(Select(instance, kSelectRandomNotes, 0).size(), 0u);
    EXPECT_EQ(Select(instance, kSelectRandomNotes, 1).size(), 1u);
    // Asking for 50 of five notes gives the five, each once.
    std::vector<int32> all = Select(instance, kSelectRandomNotes, 50);
    EXPECT_EQ(all.size(), 5u);
    // Compared before the sort below, so the order of the draw has to repeat as well and not just
    // the set of notes.
    EXPECT_EQ(all, Select(instance, kSelectRandomNotes, 50));
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<int32>{0, 1, 2, 3, 4}));
    EXPECT_EQ(Select(instance, kSelectRandomEvents, 9).size(), 5u); // 4 events, one of two notes
    EXPECT_EQ(Select(instance, kSelectRandomEvents, 0).size(), 0u);
    PhraseInstance empty;
    Fill(empty, {});
    // An empty list must give an empty result in each of these modes, including those that look
    // for a shortest, longest or last note.
    for (int32 mode = 0; mode <= 16; ++mode)
        EXPECT_TRUE(Select(empty, mode, 1).empty()) << mode;
}

// The literals pin the stored numbers themselves, so a change to a constant's value shows up here.
// Wrapping the texts in std::string compares their characters and not the pointers.
TEST(SelectionVariationsTest, SetupsFillTheDescriptors)
{
    PhraseController remove;
    InitRemoveNoteVariation(remove);
    EXPECT_EQ(std::string(remove.name.String()), "Remove Note");
    EXPECT_EQ(remove.flags, 0x20001u);
    // The parameters are indexed right after this, so a wrong count has to end the test here.
    ASSERT_EQ(remove.params.Count(), 2);
    EXPECT_EQ(std::string(remove.params[0].key.String()), "selection");
    EXPECT_EQ(remove.params[0].flags, 0x1000081);
    EXPECT_EQ(remove.params[0].kind, 3);
    EXPECT_EQ(remove.params[0].value, 1.0f);
    EXPECT_EQ(remove.params[1].maximum, 99.0f);
    PhraseController shortNotes;
    InitRemoveShortNotesVariation(shortNotes);
    EXPECT_EQ(std::string(shortNotes.params[0].midText.String()), "1/16");
    EXPECT_EQ(shortNotes.params[1].kind, 2);
}

TEST(SelectionVariationsTest, DoubleNoteSplitsSelectedNotes)
{
    PhraseController controller;
    InitDoubleNoteVariation(controller);
    controller.SetParamValue("selection", kSelectAll);
    PhraseInstance instance;
    // The second note is one tick long, and half of it rounds down to 0. It still becomes two
    // notes, both at 512 with length 0.
    Fill(instance, {{0, 128}, {512, 1}});
    controller.Apply(&instance, nullptr);
    EXPECT_EQ(Spans(instance),
              (std::vector<std::pair<int32, int32>>{{0, 64}, {64, 64}, {512, 0}, {512, 0}}));
    // Random note with the default parameter 0 doubles nothing; with 1 exactly one note.
    controller.SetParamValue("selection", kSelectRandomNotes);
    Fill(instance, {{0, 128}, {256, 128}});
    controller.Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 2);
    controller.SetParamValue("parameter", 1);
    // The call before left the two notes as they were, so doubling one of them gives three.
    controller.Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 3);
}

TEST(SelectionVariationsTest, RemoveNoteRandomIsTheSameEachTime)
{
    PhraseController controller;
    InitRemoveNoteVariation(controller);
    // A fixed seed makes the choice repeatable. The two Apply calls below must pick the same
    // notes, so the first must not advance the state the second one starts from.
    controller.params[0].random = {0x9E3779B97F4A7C15ull, 0x1234567ull};
    controller.SetParamValue("selection", kSelectRandomNotes);
    controller.SetParamValue("parameter", 3);
    PhraseInstance first, second;
    // Starts and lengths are all different, so equal spans mean that the very same notes were
    // removed.
    Fill(first, {{0, 10}, {128, 20}, {256, 30}, {384, 40}, {512, 50}, {640, 60}});
    Fill(second, {{0, 10}, {128, 20}, {256, 30}, {384, 40}, {512, 50}, {640, 60}});
    controller.Apply(&first, nullptr);
    controller.Apply(&second, nullptr);
    EXPECT_EQ(first.renderedNotes.events.Count(), 3);
    EXPECT_EQ(Spans(first), Spans(second));
    // More than the three notes left: the count is limited to what is there and the list ends up
    // empty.
    controller.SetParamValue("parameter", 50);
    controller.Apply(&first, nullptr);
    EXPECT_EQ(first.renderedNotes.events.Count(), 0);
    // A skipped controller leaves the notes alone: the second instance keeps its three although
    // the parameter still asks for 50.
    controller.flags |= kControllerSkipped;
    controller.Apply(&second, nullptr);
    EXPECT_EQ(second.renderedNotes.events.Count(), 3);
}

// With the defaults nothing is removed. Switching removesh on leaves the longest note at a start:
// 64 goes in favour of 128, and of two equal notes one stays. The note at 512 has no rival and is
// kept, however short it is.
TEST(SelectionVariationsTest, RemoveShortNotes)
{
    PhraseController controller;
    InitRemoveShortNotesVariation(controller);
    PhraseInstance instance;
    Fill(instance, {{0, 64}, {0, 128}, {256, 50}, {256, 50}, {512, 10}});
    controller.Apply(&instance, nullptr);
    EXPECT_EQ(instance.renderedNotes.events.Count(), 5);
    controller.SetParamValue("removesh", 1);
    controller.Apply(&instance, nullptr);
    EXPECT_EQ(Spans(instance),
              (std::vector<std::pair<int32, int32>>{{0, 128}, {256, 50}, {512, 10}}));
    // Now the length counts too, and the notes of 50 and 10 ticks fall below 60.
    controller.SetParamValue("length", 60);
    controller.Apply(&instance, nullptr);
    EXPECT_EQ(Spans(instance), (std::vector<std::pair<int32, int32>>{{0, 128}}));
}

// Beats are counted from the start of the song here. The notes lie at 0 and 256 in the first
// instance and at 256 and 512 in the second, so the even beats are 0 and 512. Counted inside its
// instance, the second one would have lost its first note instead.
TEST(SelectionVariationsTest, TrackWindowUsesSongPositions)
{
    PhraseController controller;
    InitRemoveNoteVariation(controller);
    controller.SetParamValue("selection", kSelectEvenBeats);
    PhraseInstance a, b;
    a.position = 0;
    b.position = 256;
    a.renderedLength = b.renderedLength = 1024;
    Fill(a, {{0, 10}, {256, 10}});
    Fill(b, {{0, 10}, {256, 10}});
    // The list holds plain pointers to the two local instances, which therefore have to outlive
    // the window.
    TList<PhraseInstance*> list;
    list.AddItem(&a);
    list.AddItem(&b);
    PhraseRenderWindow window;
    window.instances = &list;
    window.start = 0;
    window.end = 4096;
    controller.Apply(window, nullptr);
    EXPECT_EQ(Spans(a), (std::vector<std::pair<int32, int32>>{{256, 10}}));
    EXPECT_EQ(Spans(b), (std::vector<std::pair<int32, int32>>{{0, 10}}));
}

TEST(SelectionVariationsTest, RegistryPrototypesCarryTheSetups)
{
    VariationDB db;
    db.RegisterVariations();
    for (const char* name : {"Remove Note", "Double Note", "Remove Short Notes"}) {
        const PhraseController* prototype = nullptr;
        // FindVariation returns 0 when the name is found and hands the prototype out through the
        // pointer. Without the assertion a missing name would lead to a null pointer being
        // followed below.
        ASSERT_EQ(db.FindVariation(name, &prototype), 0) << name;
        EXPECT_EQ(prototype->params.Count(), 2) << name;
        EXPECT_NE(prototype->apply, nullptr) << name;
        EXPECT_EQ(prototype->flags, 0x20001u) << name;
    }
}
