/*
 * Checks the mapper that moves an existing phrase onto a new rhythm. SetOriginal stores the phrase
 * in extraNotes, MakeInstance supplies the rhythm, and Generate writes the moved notes to
 * definition.notes. The original is cut into sections, and in direct mapping successive sections
 * go to successive rhythm slots. When the slots run out the rhythm starts again, so the result can
 * grow longer than the instance was.
 */
#include <gtest/gtest.h>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

std::unique_ptr<PhraseController> Mapper(int32 mapping, int32 options)
{
    auto controller = MakeGenerator(InitializeRhythmMapper);
    controller->params[0].value = float(mapping);
    controller->params[1].value = float(options);
    return controller;
}

void SetOriginal(PhraseInstance& instance, int32 length, const std::vector<Beat>& notes)
{
    instance.extraNotes.Clear(length);
    int32 pitch = 60;
    for (const Beat& beat : notes) {
        PhraseNoteEvent note;
        note.position = beat.position;
        note.length = beat.length;
        note.flags = kNoteFixedPitch;
        // Rising pitches from 60 give each original note its own number, so the tests can follow
        // it to its new place. The int8 holds this up to 127, which is room for 68 notes.
        note.noteIndex = int8(pitch++);
        instance.extraNotes.AddEvent(note);
    }
}

} // namespace

TEST(RhythmMapperTest, DirectMappingDoublesTheRhythmAndSetsTheLength)
{
    auto controller = Mapper(0, 0);
    auto instance = MakeInstance(1024, EvenBeats(4, 256));
    SetOriginal(*instance, 1024, EvenBeats(8, 128));
    Generate(*controller, *instance, nullptr);
    const PhraseNoteList& notes = instance->definition.notes;
    // Eight sections meet four slots, so the rhythm runs twice and the second pass is shifted by
    // 1024. The notes keep their own length of 128.
    EXPECT_EQ(Positions(notes), (std::vector<int32>{0, 256, 512, 768, 1024, 1280, 1536, 1792}));
    EXPECT_EQ(Lengths(notes), std::vector<int32>(8, 128));
    EXPECT_EQ(NoteBytes(notes), (std::vector<int32>{60, 61, 62, 63, 64, 65, 66, 67}));
    EXPECT_EQ(notes.length, 2048);
    // The new length has to reach the note list, the definition and the cached value alike, or
    // they would disagree about where the phrase ends.
    EXPECT_EQ(instance->definition.length, 2048);
    EXPECT_EQ(instance->cachedLength, 2048);
}

TEST(RhythmMapperTest, RhythmLengthsAndChordsMoveTogether)
{
    auto controller = Mapper(0, 1);
    auto instance = MakeInstance(1024, {{0, 100}, {512, 300}});
    SetOriginal(*instance, 1024, {{0, 256}, {4, 256}, {256, 512}});
    Generate(*controller, *instance, nullptr);
    const PhraseNoteList& notes = instance->definition.notes;
    // The chord's notes share a section: both go to the first slot, keeping their spacing
    // scaled to the slot (4 of 256 ticks becomes 8 of 512).
    EXPECT_EQ(Positions(notes), (std::vector<int32>{0, 8, 512}));
    // Option 1 takes the lengths from the rhythm, so both notes of the first chord get the 100 of
    // their slot.
    EXPECT_EQ(Lengths(notes), (std::vector<int32>{100, 100, 300}));
}

TEST(RhythmMapperTest, SectionWithoutSpanLandsOnTheSlotStart)
{
    // The second section starts at the original's end: no span to scale by.
    auto controller = Mapper(0, 0);
    // The notes at 512 and 520 form one section, and their distance of 8 is lost because there is
    // nothing to scale it with.
    auto instance = MakeInstance(1024, {{0, 256}, {512, 256}});
    SetOriginal(*instance, 512, {{0, 128}, {512, 64}, {520, 64}});
    Generate(*controller, *instance, nullptr);
    EXPECT_EQ(Positions(instance->definition.notes), (std::vector<int32>{0, 512, 512}));
}

TEST(RhythmMapperTest, PreserveShapeKeepsTheOriginalLength)
{
    auto controller = Mapper(1, 3);
    auto instance = MakeInstance(1024, EvenBeats(8, 128));
    SetOriginal(*instance, 1024, EvenBeats(2, 512));
    Generate(*controller, *instance, nullptr);
    EXPECT_EQ(instance->definition.notes.length, 1024);
    EXPECT_FALSE(instance->definition.notes.events.IsEmpty());
    // The result may repeat or cut the original notes, but it must not hold pitches that were not
    // in the original.
    for (const PhraseNoteEvent& note : instance->definition.notes.events)
        EXPECT_TRUE(note.noteIndex == 60 || note.noteIndex == 61);
}

TEST(RhythmMapperTest, EmptyInputs)
{
    auto controller = Mapper(0, 0);
    // Either input may be empty. The result is then an empty list, and with no original the
    // definition keeps its length of 1024.
    auto noRhythm = MakeInstance(1024, {});
    SetOriginal(*noRhythm, 1024, EvenBeats(4, 256));
    Generate(*controller, *noRhythm, nullptr);
    EXPECT_TRUE(noRhythm->definition.notes.events.IsEmpty());

    auto noOriginal = MakeInstance(1024, EvenBeats(4, 256));
    noOriginal->extraNotes.Clear(1024);
    Generate(*controller, *noOriginal, nullptr);
    EXPECT_TRUE(noOriginal->definition.notes.events.IsEmpty());
    EXPECT_EQ(noOriginal->definition.length, 1024);
}

TEST(RhythmMapperTest, PinnedResult)
{
    auto controller = Mapper(0, 0);
    auto instance = MakeInstance(1024, {{0, 384}, {384, 384}, {768, 256}});
    SetOriginal(*instance, 1024, {{0, 64}, {64, 192}, {256, 256}, {512, 128}, {640, 384}});
    Generate(*controller, *instance, nullptr);
    // Five sections over three slots: the fourth and fifth land in the second pass, at 1024 + 0
    // and 1024 + 384. The length ends where the next slot would begin, at 1024 + 768 = 1792, and
    // not at a whole number of rhythm passes.
    EXPECT_EQ(Positions(instance->definition.notes), (std::vector<int32>{0, 384, 768, 1024, 1408}));
    EXPECT_EQ(instance->definition.notes.length, 1792);
}
