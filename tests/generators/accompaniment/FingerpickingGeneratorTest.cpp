/*
 * Checks a generator that shares rhythm notes out between a bass part at the bar starts and a
 * picking part on the remaining strings. Fingerpicking sets up the controller, Generate fills the
 * instance's note list, and the note bytes tell which string was picked. A typed pattern takes the
 * place of this split; ParseFingerpickingPattern turns it into one bit mask per step, and that
 * parser is also tested alone.
 */
#include <gtest/gtest.h>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

std::unique_ptr<PhraseController> Fingerpicking(const char* selection, int32 bass, int32 retrigger,
                                                int32 sustain, const char* pattern = "")
{
    auto controller = MakeGenerator(InitializeFingerpickingGenerator);
    controller->params[0].format = selection;
    controller->params[1].value = float(bass);
    // The retrigger is counted in quarters of 256 ticks, so 8 restarts the picking after 2048
    // ticks.
    controller->params[2].value = float(retrigger);
    controller->params[3].value = float(sustain);
    controller->params[4].format = pattern;
    return controller;
}

// The note bytes at each start, in list order.
std::vector<std::vector<int32>> BytesByStart(const PhraseNoteList& list)
{
    std::vector<std::vector<int32>> out;
    int32 previous = -1;
    for (const PhraseNoteEvent& note : list.events) {
        // Notes are grouped by comparing neighbours, so equal starts must be adjacent in the list.
        // The empty check opens the first group whatever position the first note has.
        if (out.empty() || note.position != previous)
            out.emplace_back();
        previous = note.position;
        out.back().push_back(note.noteIndex);
    }
    return out;
}

} // namespace

TEST(FingerpickingGeneratorTest, TypedPatterns)
{
    // Digit d sets bit 6 - d: 6 gives 1, 5 gives 2, 3 gives 8 and 1 gives 32. Digits written
    // together form one step, so 53 becomes 2 | 8, and a run of spaces separates steps without
    // adding any. A step with no usable digit, or a text with no step at all, falls back to string
    // 6, which is bit 0.
    const struct {
        const char* text;
        std::vector<uint8> steps;
    } cases[] = {
        {"6 53 4 21", {1, 2 | 8, 4, 16 | 32}},
        {"   ", {1}},
        {"x  1", {1, 32}},
        {"6", {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        TArray<uint8> steps;
        ParseFingerpickingPattern(c.text, steps);
        EXPECT_EQ(std::vector<uint8>(steps.begin(), steps.end()), c.steps);
    }
}

TEST(FingerpickingGeneratorTest, CustomPatternPicksSixStringsAndIgnoresTheBass)
{
    auto controller = Fingerpicking("#1,#2,#3,#4,#5", 1, 0, 0, "6 53 4 21");
    auto instance = MakeInstance(1024, EvenBeats(4, 128));
    auto context = MakeContext();
    Generate(*controller, *instance, context.get());
    // The note byte equals the bit number, so 53 picks bytes 1 and 3 in one step. Byte 5 has no
    // counterpart among the five selected elements, which shows that a typed pattern does not draw
    // its strings from the selection.
    EXPECT_EQ(BytesByStart(instance->definition.notes),
              (std::vector<std::vector<int32>>{{0}, {1, 3}, {2}, {4, 5}}));
}

TEST(FingerpickingGeneratorTest, BassFallsOnEveryBarOfTheSignature)
{
    // The low byte of the signature is the number of beats and the high byte the beat unit, so
    // 0x0403 is 3/4 with a bar of 3 * 256 = 768 ticks.
    const struct {
        int32 signature;
        std::vector<int32> bassStarts;
    } cases[] = {
        {0x0404, {0, 1024, 2048}},
        {0x0403, {0, 768, 1536, 2304}},
        {0x0300, {0, 256, 512, 768}}, // no meter: every 256 ticks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signature);
        auto controller = Fingerpicking("#1,#2,#3,#4", 1, 0, 0);
        auto instance = MakeInstance(3072, EvenBeats(24, 128));
        auto context = MakeContext();
        context->signature = c.signature;
        Generate(*controller, *instance, context.get());
        std::vector<int32> bassStarts;
        for (const PhraseNoteEvent& note : instance->definition.notes.events) {
            // The comparison covers the first 1024 ticks, so both lists are cut there; for 3/4
            // that leaves the starts 0 and 768.
            if (note.noteIndex == 0 && note.position < 1024)
                bassStarts.push_back(note.position);
        }
        std::vector<int32> expected;
        for (const int32 start : c.bassStarts) {
            if (start < 1024)
                expected.push_back(start);
        }
        EXPECT_EQ(bassStarts, expected);
    }
}

TEST(FingerpickingGeneratorTest, BassModeElementIsPickedOver)
{
    // "B" has no chord-note bit, so the picking pass takes the bar's first note as well.
    auto controller = Fingerpicking("B,#2,#3,#4", 1, 0, 0);
    auto instance = MakeInstance(2048, EvenBeats(16, 128));
    auto context = MakeContext();
    Generate(*controller, *instance, context.get());
    // Bit 0x80 has to be absent at the bar starts too, where a bass note would otherwise stand.
    for (const PhraseNoteEvent& note : instance->definition.notes.events)
        EXPECT_EQ(note.flags & 0x80, 0u) << note.position;
}

TEST(FingerpickingGeneratorTest, TwoBassStringsAlternateAndRestart)
{
    auto controller = Fingerpicking("#1,#2,#3,#4,#5", 2, 8, 0);
    auto instance = MakeInstance(4096, EvenBeats(16, 256));
    auto context = MakeContext();
    Generate(*controller, *instance, context.get());
    std::vector<int32> bass;
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        // One bar is 1024 ticks, so with quarter notes this keeps one note in four.
        if (note.position % 1024 == 0)
            bass.push_back(note.noteIndex);
    }
    // Bars 0 and 1, then the restart at 8 quarters starts again with the first element.
    EXPECT_EQ(bass, (std::vector<int32>{0, 1, 0, 1}));
}

TEST(FingerpickingGeneratorTest, DefaultsPickTheFourUpperStrings)
{
    auto controller = Fingerpicking("#1,#2,#3,#4,#5", 1, 8, 1);
    auto instance = MakeInstance(2048, EvenBeats(16, 128));
    auto context = MakeContext();
    Generate(*controller, *instance, context.get());
    const TArray<PhraseNoteEvent>& notes = instance->definition.notes.events;
    for (const PhraseNoteEvent& note : notes) {
        EXPECT_NE(note.flags & 0x800, 0u);
        if (note.position % 1024 == 0)
            EXPECT_EQ(note.noteIndex, 0);
        else
            EXPECT_GE(note.noteIndex, 1);
    }
    // Sustain: each note lasts until its string is picked again, the last to the end.
    for (int32 i = 0; i < notes.Count(); i++) {
        int32 next = 2048;
        for (int32 j = i + 1; j < notes.Count(); j++) {
            // Notes that share a start are passed over, since a string cannot be cut off by its
            // own attack. Byte 0 occurs just at the bar starts here, so the bass note at 0 has to
            // end at 1024 and the one at 1024 has to end at 2048.
            if (notes[j].position > notes[i].position && notes[j].noteIndex == notes[i].noteIndex) {
                next = notes[j].position;
                break;
            }
        }
        EXPECT_EQ(notes[i].End(), next) << i;
    }
}

TEST(FingerpickingGeneratorTest, NoPickingStringsLeavesNotesOnTheBass)
{
    // Both elements serve as bass strings, so nothing is left to pick with. The notes between bar
    // starts are kept on the bar's bass string instead of being dropped.
    auto controller = Fingerpicking("#1,#2", 2, 0, 0);
    auto instance = MakeInstance(1024, EvenBeats(8, 128));
    auto context = MakeContext();
    Generate(*controller, *instance, context.get());
    ASSERT_EQ(instance->definition.notes.events.Count(), 8);
    for (const PhraseNoteEvent& note : instance->definition.notes.events)
        EXPECT_EQ(note.noteIndex, 0);
}

TEST(FingerpickingGeneratorTest, PinnedResult)
{
    auto controller = Fingerpicking("#1,#2,#3,#4,#5,#6", 1, 8, 0);
    auto instance = MakeInstance(2048, EvenBeats(16, 128));
    auto context = MakeContext();
    Generate(*controller, *instance, context.get());
    // The bass byte 0 stands at indices 0 and 8, the bar starts at 0 and 1024, and the picks
    // between them stay within 1 to 5. Any change to the picking order shows up here.
    EXPECT_EQ(NoteBytes(instance->definition.notes),
              (std::vector<int32>{0, 1, 5, 3, 1, 4, 2, 1, 0, 5, 3, 1, 4, 2, 1, 5}));
}
