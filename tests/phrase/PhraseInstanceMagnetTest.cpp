// Automatic transposition of instances: the magnet modes against a fake track in a song.
#include <gtest/gtest.h>

#include <vector>

#include "phrase/PhraseInstance.h"
#include "tests/phrase/PhraseFakes.h"

using namespace phrase_test;

namespace {

// Fixed pitches follow the instance transposition one semitone per step, which keeps the
// searches readable.
void AddFixed(PhraseInstance& instance, int32 position, int32 length,
              std::initializer_list<int32> pitches)
{
    for (int32 pitch : pitches)
        instance.renderedNotes.AddEvent(FixedNote(position, length, pitch));
}

struct MagnetFixture {
    MagnetFixture()
    {
        previous.cachedLength = 1024;
        previous.track = &track;
        AddFixed(previous, 512, 512, {60, 64, 67});
        instance.position = 1024;
        instance.cachedLength = 1024;
        instance.track = &track;
    }
    FakeTrack track;
    PhraseInstance previous;
    PhraseInstance instance;
};

std::vector<int32> Pitches(const PhraseInstance& instance)
{
    std::vector<int32> result;
    for (const PhraseNoteEvent& event : instance.renderedNotes.events)
        result.push_back(event.pitch);
    return result;
}

} // namespace

TEST(MagnetTest, MinimizeNoteDifference)
{
    MagnetFixture f;
    AddFixed(f.instance, 0, 256, {62, 65, 69});
    f.instance.magnetMode = kMagnetMinimizeDifference;
    f.instance.ApplyMagnet(&f.previous, &f.track.chord, &f.track.scale);
    // 0: D 5, A 5; +1 is worse at once; -1: D 2; -2: D -1, A 1; -3: A 4 ends the search.
    EXPECT_EQ(f.instance.transposeAmount, -2);
    EXPECT_EQ(Pitches(f.instance), std::vector<int32>({60, 63, 67}));

    // Outside a song the amount is reset and nothing is searched.
    f.track.inSong = false;
    f.instance.transposeAmount = 5;
    f.instance.ApplyMagnet(&f.previous, &f.track.chord, &f.track.scale);
    EXPECT_EQ(f.instance.transposeAmount, 0);
}

TEST(MagnetTest, MinimizeNoteDifferenceDropsTheLowestOfTheLongerList)
{
    MagnetFixture f;
    f.previous.renderedNotes.Clear(1024);
    AddFixed(f.previous, 512, 512, {64, 67});
    AddFixed(f.instance, 0, 256, {40, 64, 67});
    f.instance.AutoTransposeForMagnet_MinimizeNoteDifference(f.previous, &f.track.chord,
                                                             &f.track.scale);
    EXPECT_EQ(f.instance.transposeAmount, 0); // 40 is left out: 64 and 67 already match
}

TEST(MagnetTest, MatchAveragePitch)
{
    MagnetFixture f;
    AddFixed(f.instance, 0, 256, {70, 74, 77}); // average 73.67 against 63.67
    f.instance.MatchAveragePitchOf(f.previous, &f.track.chord, &f.track.scale);
    EXPECT_EQ(f.instance.transposeAmount, -10);

    MagnetFixture none;
    none.previous.renderedNotes.Clear(1024);
    AddFixed(none.instance, 0, 256, {70});
    none.instance.transposeAmount = 3;
    none.instance.MatchAveragePitchOf(none.previous, &none.track.chord, &none.track.scale);
    EXPECT_EQ(none.instance.transposeAmount, 3); // nothing to match: untouched
}

TEST(MagnetTest, HighestPitchTargets)
{
    const struct {
        int32 target;
        int32 expected;
    } cases[] = {
        {72, 0},   // already there
        {75, 3},   // reached exactly
        {60, -12}, // down to it
        {10, -60}, // the search runs out: -60 (highest 12) is nearer than 0 with highest 0
        {1, 0},    // ...and here amount 0 is
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        MagnetFixture f;
        AddFixed(f.instance, 0, 256, {60, 64, 72});
        EXPECT_EQ(f.instance.TransposeToHighestPitch(c.target, 2), c.expected);
        EXPECT_EQ(f.instance.transposeAmount, c.expected);
        EXPECT_EQ(f.instance.transposeMode, 2);
        EXPECT_GT(f.track.invalidations, 0);
    }
    MagnetFixture empty;
    EXPECT_EQ(empty.instance.TransposeToHighestPitch(80, -1), 0);
}

TEST(MagnetTest, HighestPitchInARange)
{
    MagnetFixture f;
    AddFixed(f.instance, 0, 256, {60});
    AddFixed(f.instance, 512, 256, {80});
    EXPECT_EQ(f.instance.FindTransposeForHighestPitchInRange(0, 256, 65), 5);
    EXPECT_EQ(f.instance.FindTransposeForHighestPitchInRange(512, 256, 70), -10);
}

TEST(MagnetTest, PitchesFromTheEnvelope)
{
    MagnetFixture f;
    f.track.envelope = MakeController("Track Phrase Envelope", {"Envelope Segments"});
    f.track.envelope->params[0].value = 61.7f;
    AddFixed(f.instance, 0, 256, {40, 44});
    AddFixed(f.instance, 10, 256, {47}); // within 16 ticks: the same start
    AddFixed(f.instance, 512, 256, {50});
    f.instance.transposeAmount = 4;
    f.instance.magnetMode = kMagnetFromEnvelope;
    f.instance.ApplyMagnet(nullptr, nullptr, nullptr);
    ASSERT_EQ(f.instance.renderedNotes.events.Count(), 2);
    for (const PhraseNoteEvent& event : f.instance.renderedNotes.events) {
        EXPECT_TRUE(event.pitch == 60 || event.pitch == 62) << event.pitch;
        EXPECT_EQ(event.noteIndex, event.pitch);
        EXPECT_EQ(event.flags, 0x4800u);
    }
    EXPECT_EQ(f.instance.transposeAmount, 0);
}
