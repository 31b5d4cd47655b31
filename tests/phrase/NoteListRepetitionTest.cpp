// Length fitting and repetition: stretching, cutting, repeating, varied repetition by a
// pattern, rotation and shifted pasting.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Random.h"
#include "phrase/PhraseNoteList.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNotes;
using phrase_test::Pitches;
using phrase_test::SpanList;
using phrase_test::Spans;

} // namespace

TEST(NoteListRepetitionTest, RepeatToLengthCutsOrRepeats)
{
    // A repeat that would start at or past the target is left out and one that crosses it is cut:
    // for 700, the copy at 512 keeps 188 ticks and the one at 768 is gone. A target below the
    // source length shortens the original notes the same way, so 300 leaves 44 ticks of the second
    // note.
    const struct {
        int32 target;
        SpanList expected;
    } cases[] = {
        {1024, {{0, 256}, {256, 256}, {512, 256}, {768, 256}}},
        {700, {{0, 256}, {256, 256}, {512, 188}}},
        {300, {{0, 256}, {256, 44}}},
        {512, {{0, 256}, {256, 256}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        PhraseNoteList list = MakeNotes({{0, 256}, {256, 256}});
        list.RepeatToLength(512, c.target);
        EXPECT_EQ(Spans(list), c.expected);
    }
    PhraseNoteList list = MakeNotes({{0, 100}, {300, 50}});
    list.ScaleTime(512, 1024);
    EXPECT_EQ(Spans(list), (SpanList{{0, 200}, {600, 100}}));
    // A source length of zero gives no ratio to scale by, so the call must leave the notes as they
    // were.
    list.ScaleTime(0, 100);
    EXPECT_EQ(Spans(list), (SpanList{{0, 200}, {600, 100}}));
}

TEST(NoteListRepetitionTest, ClipToLengthMovesEarlyGridStartsAndCutsTheEnd)
{
    PhraseNoteList list = MakeNotes({{10, 100}, {900, 200}, {1100, 10}, {500, -1}});
    // The grid start is position minus offset, 10 - 30 = -20. Moving it to 0 puts the note at 30,
    // and its end stays at 110, which leaves 80 ticks.
    list.events[0].timingOffset = 30;
    EXPECT_TRUE(list.ClipToLength(1024));
    EXPECT_EQ(Spans(list), (SpanList{{30, 80}, {900, 124}, {500, -1}}));
    EXPECT_FALSE(list.ClipToLength(0));

    PhraseNoteList gone = MakeNotes({{0, 10}});
    // Here the corrected start of 20 lies past the end at 10, so nothing remains of the note. The
    // call still returns true, unlike the call with length 0.
    gone.events[0].timingOffset = 20;
    EXPECT_TRUE(gone.ClipToLength(1024));
    EXPECT_TRUE(gone.events.IsEmpty());
}

TEST(NoteListRepetitionTest, PatternDigitsChooseTheSegments)
{
    // With no variant steps, S2 and S1 differ only by the cut at the next start; mark the
    // sources apart by a variant that removes a note (only S2 and S4 lose one).
    const struct {
        // Digits are read from the lowest up and a zero ends the pattern: 0x21 alternates S1 and
        // S2, while 0x201 stops after its 1, so its 2 is not reached.
        uint32 pattern;
        std::vector<int32> counts;
    } cases[] = {
        {0x21, {2, 1, 2, 1}},
        {0x201, {2, 2, 2, 2}},
        {0x0, {2, 2, 2, 2}},
        {0x91, {2, 2, 2, 2}}, // an unknown digit plays S1 and restarts at the first digit
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern);
        PhraseNoteList list = MakeNotes({{0, 100}, {128, 100}}, 256);
        const rnd_context seed = {11, 12};
        list.RepeatWithVariations(256, 1024, 0x10, c.pattern, &seed);
        std::vector<int32> counts(4, 0);
        for (const PhraseNoteEvent& event : list.events)
            counts[event.position / 256]++;
        EXPECT_EQ(counts, c.counts);
    }
}

TEST(NoteListRepetitionTest, RepeatWithVariationsRepeatsAndNeverWritesTheSeed)
{
    const rnd_context empty = {0, 0};
    PhraseNoteList first = MakeNotes({{0, 100}, {128, 100}, {256, 100}, {384, 100}}, 512);
    PhraseNoteList second = first;
    first.RepeatWithVariations(512, 2048, 0x04030201, 0x5432, &empty);
    second.RepeatWithVariations(512, 2048, 0x04030201, 0x5432, &empty);
    EXPECT_EQ(Spans(first), Spans(second));
    EXPECT_EQ(empty, (rnd_context{0, 0}));
    for (const PhraseNoteEvent& event : first.events)
        EXPECT_LT(event.position, 2048);

    rnd_context seed = {0, 0};
    // Only a seed with both halves zero is replaced; the second call must keep what the first one
    // made.
    PhraseNoteList::EnsureVariationSeed(&seed);
    EXPECT_FALSE(seed.s0 == 0 && seed.s1 == 0);
    const rnd_context kept = seed;
    PhraseNoteList::EnsureVariationSeed(&seed);
    EXPECT_EQ(seed, kept);
}

TEST(NoteListRepetitionTest, CutAtNextStartRotateAndPaste)
{
    // The first note shares its start with the second and shrinks to zero length but stays in the
    // list. The last one has no successor and is cut at the list length, 1024 - 256 = 768.
    PhraseNoteList list = MakeNotes({{0, 300}, {0, 300, 64}, {256, 900}});
    list.CutAtNextStart();
    EXPECT_EQ(Spans(list), (SpanList{{0, 0}, {0, 256}, {256, 768}}));

    PhraseNoteList rotate = MakeNotes({{0, 100}, {896, 100}});
    // 896 + 256 = 1152 wraps to 128, and the result comes back in position order.
    rotate.Rotate(256, 1024, 256);
    EXPECT_EQ(Spans(rotate), (SpanList{{128, 100}, {256, 100}}));
    rotate.Rotate(700, 1024, 256); // snaps to 768: 1024 wraps to 0
    EXPECT_EQ(Spans(rotate), (SpanList{{0, 100}, {896, 100}}));
    rotate.Rotate(100, 1024, 256); // snaps to 0
    EXPECT_EQ(Spans(rotate), (SpanList{{0, 100}, {896, 100}}));

    PhraseNoteList target = MakeNotes({{0, 10, 60, kNoteFixedPitch | kNoteSelected}}, 512);
    const PhraseNoteList clip = MakeNotes({{0, 50, 62}, {400, 50, 64}});
    // The clip's second note would land at 400 + 200 = 600, past the target length of 512, and is
    // dropped. The selection moves from the old note to the pasted one.
    target.PasteShifted(clip, 200);
    EXPECT_EQ(Pitches(target), (std::vector<int16>{60, 62}));
    EXPECT_FALSE(target.events[0].IsSelected());
    EXPECT_TRUE(target.events[1].IsSelected());
}
