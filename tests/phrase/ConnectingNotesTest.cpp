// Connecting notes: gaps, notes inserted before target runs, and the connection to the next
// phrase.
#include <gtest/gtest.h>

#include <vector>

#include "framework/Random.h"
#include "music/Scale.h"
#include "phrase/PhraseNoteList.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::MakeNotes;
using phrase_test::SpanList;
using phrase_test::Spans;

} // namespace

// Builds short phrases, asks for notes to be placed in front of a target, and compares the
// resulting spans, scale steps and pitches. A gap runs from one group of pitched notes starting
// together to the next such group, or to the end of the phrase. Inserted notes end where their
// target starts, and the note sounding before them is shortened to make room.
TEST(ConnectingNotesTest, GapsAreCountedAndFoundAlike)
{
    PhraseNoteList list =
        MakeNotes({{0, 100}, {0, 100, 64}, {256, 100}, {300, 10, kNoPitch}, {512, 100}}, 1024);
    EXPECT_EQ(list.CountGaps(100), 2); // 0 -> 256; 256 -> 300 is short; 512 -> 1024
    EXPECT_EQ(list.CountGaps(44), 3);  // a pitchless run opens no gap of its own
    TArray<PhraseNoteEvent*> run;
    int32 start = -1;
    // Returns where the gap ends and puts its beginning in start; run receives the two notes that
    // begin together at 0.
    EXPECT_EQ(list.FindGap(0, 100, &run, &start), 256);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(run.Count(), 2);
    EXPECT_EQ(list.FindGap(1, 100, nullptr, &start), 512);
    EXPECT_EQ(start, 512);
    // Asking past the last gap returns 0 and also sets start to 0.
    EXPECT_EQ(list.FindGap(7, 100, nullptr, &start), 0);
    EXPECT_EQ(start, 0);
}

TEST(ConnectingNotesTest, InsertConnectingNotesBeforeTheTargetRun)
{
    PhraseNoteList chord = MakeNotes({{0, 256}, {0, 256, 64}});
    chord.InsertConnectingNotes(3, 2, 32, nullptr);
    EXPECT_EQ(chord.events.Count(), 2); // one run: fewer than two gaps

    rnd_context state = {1, 2};
    PhraseNoteList top = MakeNotes({{0, 256}, {256, 256, 64}});
    top.InsertConnectingNotes(1, 2, 32, &state);
    // One note of 32 ticks must end at 256, so it starts at 224 and the first note is cut to 224.
    EXPECT_EQ(Spans(top), (SpanList{{0, 224}, {224, 32}, {256, 256}}));
    EXPECT_EQ(top.events[1].scaleSteps, 1);
    EXPECT_EQ(top.events[1].pitch, 64);

    PhraseNoteList two = MakeNotes({{0, 256, 60}, {256, 256, 64}});
    two.InsertConnectingNotes(1, 4, 32, &state); // approach from below the higher target
    EXPECT_EQ(Spans(two), (SpanList{{0, 192}, {192, 32}, {224, 32}, {256, 256}}));
    EXPECT_EQ(two.events[1].scaleSteps, -1);
    EXPECT_EQ(two.events[2].scaleSteps, 1);
}

TEST(ConnectingNotesTest, ConnectionToTheNextPhrase)
{
    Scale major;
    major.InitFromName("Major");
    PhraseNoteList same = MakeNotes({{0, 1024, 62}});
    // The phrase already ends on the next phrase's pitch, so nothing is inserted.
    EXPECT_FALSE(same.InsertConnectionToNextPhrase(1, 0, 64, nullptr, 62, major));
    EXPECT_EQ(same.events.Count(), 1);

    PhraseNoteList one = MakeNotes({{0, 1024, 60}});
    one.InsertConnectionToNextPhrase(1, 0, 64, nullptr, 64, major);
    ASSERT_EQ(one.events.Count(), 2);
    EXPECT_EQ(Spans(one), (SpanList{{0, 960}, {960, 64}}));
    const PhraseNoteEvent& note = one.events[1];
    EXPECT_EQ(note.flags, kNoteScaleDegreeMode);
    EXPECT_EQ(note.noteIndex, 2); // E in C major
    EXPECT_EQ(note.scaleSteps, -1);
    EXPECT_EQ(note.velocity, 254);

    PhraseNoteList twoNotes = MakeNotes({{0, 1024, 67}});
    twoNotes.InsertConnectionToNextPhrase(2, 0, 64, nullptr, 60, major);
    ASSERT_EQ(twoNotes.events.Count(), 3);
    // Two notes of 64 ticks fill the end of the phrase: 1024 - 128 = 896. Coming down from 67 to
    // 60, they sit two steps and then one step above the target.
    EXPECT_EQ(twoNotes.events[1].position, 896);
    EXPECT_EQ(twoNotes.events[1].scaleSteps, 2);
    EXPECT_EQ(twoNotes.events[2].scaleSteps, 1);
}
