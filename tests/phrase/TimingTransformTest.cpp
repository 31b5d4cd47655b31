// The timing transform: each group step on small phrases, accents, swing, the whole Apply,
// repeatability under its seeds, and the "yhr!" chunk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/NoteGroups.h"
#include "phrase/TimingTransform.h"
#include "tests/phrase/ChunkImages.h"
#include "tests/phrase/PhraseTestNotes.h"

namespace {

using phrase_test::LoadImage;
using phrase_test::MakeNotes;
using phrase_test::SaveImage;
using phrase_test::SpanList;
using phrase_test::Spans;

// Each note fills half of its 256 ticks, so there is a rest of 128 for offsets and lengths to work
// in.
PhraseNoteList FourQuarters()
{
    return MakeNotes({{0, 128}, {256, 128}, {512, 128}, {768, 128}}, 1024);
}

// The array order is kept without sorting, so a step that reorders events would show up as well.
std::vector<int32> Positions(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.position);
    return out;
}

} // namespace

TEST(TimingTransformTest, NeutralSettingsOnlyResolveVelocities)
{
    PhraseNoteList list = MakeNotes({{0, 100}, {130, 50, 64}, {300, 90, 67}});
    list.events[0].velocity = kVelocityFull;
    list.events[1].velocity = kVelocityWeak;
    // 200 is above the top velocity of 127 and becomes usable through its factor: 200 * 0.5 = 100.
    // The two named values resolve to 127 and 76 instead.
    list.events[2].velocity = 200;
    list.events[2].velocityFactor = 0.5f;
    const TimingTransform neutral;
    // With neutral settings Apply returns 0 and not the number of events, although it still
    // rewrites the velocities.
    EXPECT_EQ(neutral.Apply(list), 0);
    EXPECT_EQ(Spans(list), (SpanList{{0, 100}, {130, 50}, {300, 90}}));
    const uint8 velocities[] = {127, 76, 100};
    for (int32 i = 0; i < 3; i++) {
        EXPECT_EQ(list.events[i].velocity, velocities[i]);
        // The factor goes back to 1 once it is worked into the velocity; otherwise a second Apply
        // would scale the note again.
        EXPECT_EQ(list.events[i].velocityFactor, 1.0f);
    }
}

TEST(TimingTransformTest, OffsetNotesMovesPickedGroupsByTheDrawnAmount)
{
    // Share 1.0 takes every group but the first, which stays at 0. A maximum of 1 leaves one tick
    // as the offset. A maximum of 16 is less than the snap of 64, yet the group still moves by a
    // whole step: 256 becomes 320 to the right or 192 to the left.
    const struct {
        const char* name;
        uint8 direction;
        int32 offsetMax, offsetSnap;
        std::vector<int32> positions;
    } cases[] = {
        {"one tick right", 1, 1, 0, {0, 257, 513, 769}},
        {"one tick left", 0, 1, 0, {0, 255, 511, 767}},
        {"snapped back: a whole step", 1, 16, 64, {0, 320, 576, 832}},
        {"snapped back to the left", 0, 16, 64, {0, 192, 448, 704}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimingTransform timing;
        timing.offsetAmount = 1.0f;
        timing.offsetDirection = c.direction;
        timing.offsetMax = c.offsetMax;
        timing.offsetSnap = c.offsetSnap;
        PhraseNoteList list = FourQuarters();
        timing.OffsetNotes(list);
        EXPECT_EQ(Positions(list), c.positions);
        // The whole note moves, so its end shifts along with its start and the length stays 128.
        for (const PhraseNoteEvent& event : list.events)
            EXPECT_EQ(event.length, 128);
    }
}

TEST(TimingTransformTest, LockedGroupsStayButAreRebuilt)
{
    PhraseNoteList list = MakeNotes({{0, 128, 60, kNoteFixedPitch | kNoteLocked},
                                     {256, 128},
                                     {512, 128, 62, kNoteFixedPitch | kNoteLocked}});
    TimingTransform timing;
    timing.offsetAmount = 1.0f;
    // With the first group open to changes, the lock alone is what holds the note at 0.
    timing.applyToFirstNote = 1;
    timing.offsetMax = 1;
    timing.offsetSnap = 0;
    timing.offsetDirection = 1;
    timing.lengthAmount = 1.0f;
    timing.lengthSnap = 0;
    // The rests may change here, so shortening the free note does not pull the locked one at 512
    // earlier.
    timing.keepRests = 0;
    timing.breakAmount = 1.0f;
    timing.breakMode = 1;
    timing.Apply(list);
    // Two locked notes and the two pieces of the free one.
    ASSERT_EQ(list.events.Count(), 4);
    EXPECT_EQ(list.events[0].position, 0);
    EXPECT_EQ(list.events[0].length, 128);
    // Splitting adds an event, so the last locked note is no longer at index 2 and is found from
    // the end.
    const PhraseNoteEvent& lastEvent = list.events[list.events.Count() - 1];
    EXPECT_EQ(lastEvent.position, 512);
    EXPECT_EQ(lastEvent.length, 128);
    // The free one moved a tick, was set to 64 ticks and split on the grid of 64.
    EXPECT_EQ(Spans(list)[1], std::make_pair(257, 63));
    EXPECT_EQ(Spans(list)[2], std::make_pair(320, 1));
}

TEST(TimingTransformTest, LengthStepsSetOrChangeTheSoundingLength)
{
    // Keeping the rests moves the second note: 64 ticks plus the old rest of 128 gives 192.
    // Changing by -100 would leave 28, but 32 comes out. Changing by 40 with a snap of 32 gives
    // 160, not 168. Legato ignores the offset and stretches each note to the next start, the last
    // one to the list's end: 1024 - 256 = 768.
    const struct {
        const char* name;
        uint8 mode, keepRests;
        int32 offset, snap;
        SpanList expected;
    } cases[] = {
        {"set, keep rests", 0, 1, 64, 0, {{0, 64}, {192, 64}}},
        {"set, notes stay", 0, 0, 64, 0, {{0, 64}, {256, 64}}},
        {"change", 2, 0, -100, 0, {{0, 32}, {256, 32}}},
        {"change snapped", 2, 0, 40, 32, {{0, 160}, {256, 160}}},
        {"legato", 1, 0, 64, 0, {{0, 256}, {256, 768}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimingTransform timing;
        timing.lengthAmount = 1.0f;
        timing.lengthMode = c.mode;
        timing.keepRests = c.keepRests;
        timing.lengthOffset = c.offset;
        timing.lengthSnap = c.snap;
        PhraseNoteList list = MakeNotes({{0, 128}, {256, 128}}, 1024);
        timing.AdjustLengths(list);
        EXPECT_EQ(Spans(list), c.expected);
    }
}

TEST(TimingTransformTest, RestStepsSetTheSilenceAfterEachGroup)
{
    // Both notes have 100 ticks. If the following notes move, a rest of 32 puts the second at 100
    // + 32 = 132. If they stay, the notes grow until 32 ticks of silence remain: 256 - 32 = 224,
    // and for the last 1024 - 256 - 32 = 736. In SetRests, possibleRests 1 gives 32, while 0 falls
    // back to 64.
    const struct {
        const char* name;
        bool setRests;
        uint8 adjustFollowing;
        int32 possibleRests;
        SpanList expected;
    } cases[] = {
        {"adjust, following notes move", false, 1, 0, {{0, 100}, {132, 100}}},
        {"adjust, notes lengthen", false, 0, 0, {{0, 224}, {256, 736}}},
        {"set rests of 64 when no rest is allowed", true, 1, 0, {{0, 100}, {164, 100}}},
        {"set rests of 32", true, 1, 1, {{0, 100}, {132, 100}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TimingTransform timing;
        timing.adjustFollowingNotes = c.adjustFollowing;
        // The two methods read separate shares, so each case sets just the fields of the one it
        // calls.
        if (c.setRests) {
            timing.setRestAmount = 1.0f;
            timing.possibleRests = c.possibleRests;
        } else {
            timing.restAmount = 1.0f;
            timing.restOffset = 32;
            timing.restSnap = 0;
        }
        PhraseNoteList list = MakeNotes({{0, 100}, {256, 100}}, 1024);
        if (c.setRests)
            timing.SetRests(list);
        else
            timing.AdjustRests(list);
        EXPECT_EQ(Spans(list), c.expected);
    }
}

TEST(TimingTransformTest, BreakAndJoinSplitAndMergeGroups)
{
    TimingTransform breaking;
    breaking.breakAmount = 1.0f;
    // A note of 256 ticks on a grid of 64 falls into four equal pieces without gaps.
    breaking.breakDivision = 64;
    PhraseNoteList list = MakeNotes({{0, 256}}, 256);
    breaking.BreakNotes(list);
    EXPECT_EQ(Spans(list), (SpanList{{0, 64}, {64, 64}, {128, 64}, {192, 64}}));

    TimingTransform joining;
    joining.joinAmount = 1.0f;
    // The two notes touch at 128 and differ in pitch. Joining leaves one event that covers both, 0
    // to 256.
    PhraseNoteList pair = MakeNotes({{0, 128}, {128, 128, 64}}, 256);
    joining.JoinNotes(pair);
    EXPECT_EQ(Spans(pair), (SpanList{{0, 256}}));

    // A locked group is never joined.
    PhraseNoteList locked = MakeNotes({{0, 128, 60, kNoteFixedPitch | kNoteLocked}, {128, 128}});
    joining.JoinNotes(locked);
    EXPECT_EQ(locked.events.Count(), 2);
}

TEST(TimingTransformTest, AccentsScaleByThePlaceInTheBeat)
{
    PhraseNoteList list = MakeNotes({{0, 10}, {32, 10}, {64, 10}, {128, 10}, {250, 10}});
    for (PhraseNoteEvent& event : list.events)
        event.velocity = 100;
    // 250 lies 6 ticks before the next quarter and counts as being on it. The full velocity
    // resolves to 127 without the factor of 0.3, and 127 * 0.5 = 63.5 is cut to 63.
    list.events[4].velocity = kVelocityFull;
    list.events[4].velocityFactor = 0.3f;
    TimingTransform timing;
    timing.accentQuarter = 0.5f;
    timing.accentEighth = 0.25f;
    timing.accentSixteenth = 2.0f;
    timing.accentOther = 0.1f;
    timing.ApplyAccents(list);
    // From a velocity of 100: 0 is a quarter and gives 50, 32 is none of the three places and
    // gives 10, 64 is a sixteenth and would give 200 but is capped at 127, and 128 is an eighth
    // and gives 25.
    const uint8 expected[] = {50, 10, 127, 25, 63};
    for (int32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list.events[i].velocity, expected[i]);
        EXPECT_EQ(list.events[i].velocityFactor, 1.0f);
    }
    // All three at exactly 0 leave the list alone.
    TimingTransform off;
    off.accentQuarter = off.accentEighth = off.accentSixteenth = 0.0f;
    PhraseNoteList untouched = MakeNotes({{0, 10}});
    // A named velocity shows that the step is really skipped: if it ran, the value would be
    // resolved to a plain number.
    untouched.events[0].velocity = kVelocityWeak;
    off.ApplyAccents(untouched);
    EXPECT_EQ(untouched.events[0].velocity, kVelocityWeak);
}

TEST(TimingTransformTest, SwingMovesTheMiddleOfEachPeriod)
{
    // The period is twice the division, and its middle moves to amount * division: 128 goes to 1.5
    // * 128 = 192 or 0.5 * 128 = 64. The notes between follow a curve, not a straight line: 64 is
    // a quarter of 256 and goes to 1 - 0.75 * 0.75 = 0.4375 of it, which is 112. Period starts
    // stay, so 256 is unmoved with a division of 128 but goes to 384 with 256, where it is the
    // middle.
    const struct {
        float amount;
        int32 division;
        std::vector<int32> positions;
    } cases[] = {
        {1.5f, 128, {0, 112, 192, 256}},
        {0.5f, 128, {0, 16, 64, 256}},
        {1.5f, 256, {0, 120, 224, 384}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.amount * 1000 + c.division);
        PhraseNoteList list = MakeNotes({{0, 32}, {64, 32}, {128, 32}, {256, 32}});
        TimingTransform timing;
        timing.swingAmount = c.amount;
        timing.swingDivision = c.division;
        timing.ApplySwing(list);
        EXPECT_EQ(Positions(list), c.positions);
    }
    // The grid start, not the sounding position, gives the phase.
    PhraseNoteList shifted = MakeNotes({{138, 32}});
    shifted.events[0].timingOffset = 10;
    TimingTransform timing;
    timing.swingAmount = 1.5f;
    timing.swingDivision = 128;
    timing.ApplySwing(shifted);
    EXPECT_EQ(shifted.events[0].position, 202);
    EXPECT_EQ(shifted.events[0].timingOffset, 10);
}

TEST(TimingTransformTest, SwingOutsideItsRangeNeverMakesNaNPositions)
{
    // At 0 and 2 the middle would land on the very start or end of the period, and beyond them
    // outside it. Infinity and NaN have no usable place at all.
    const float amounts[] = {0.0f,
                             -1.0f,
                             2.0f,
                             5.0f,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (const float amount : amounts) {
        SCOPED_TRACE(amount);
        PhraseNoteList list = MakeNotes({{0, 32}, {64, 32}, {128, 32}, {200, 32}});
        TimingTransform timing;
        timing.swingAmount = amount;
        timing.swingDivision = 128;
        timing.Apply(list);
        // The positions are integers, so a NaN cannot be seen in them; converting one to an
        // integer is undefined. The check is therefore that all notes stay within their period of
        // 256 ticks.
        for (const PhraseNoteEvent& event : list.events) {
            EXPECT_GE(event.position, 0);
            EXPECT_LE(event.position, 256);
        }
    }
    // A division of 0 gives a period of length 0, in which no phase exists, so the note must stay
    // where it is.
    PhraseNoteList list = MakeNotes({{64, 32}});
    TimingTransform noPeriod;
    noPeriod.swingAmount = 1.5f;
    noPeriod.swingDivision = 0;
    noPeriod.ApplySwing(list);
    EXPECT_EQ(list.events[0].position, 64);
}

TEST(TimingTransformTest, EqualSettingsGiveEqualResults)
{
    // Nearly every step is switched on with a share below 1, so the results depend on the random
    // draws.
    TimingTransform timing;
    timing.offsetAmount = 0.5f;
    timing.offsetDirection = 2;
    timing.durationOffsetAmount = 0.3f;
    timing.lengthAmount = 0.5f;
    timing.lengthMode = 3;
    timing.restAmount = 0.4f;
    timing.restMode = 2;
    timing.setRestAmount = 0.2f;
    timing.breakAmount = 0.3f;
    timing.breakMode = 1;
    timing.joinAmount = 0.2f;
    timing.joinMode = 1;
    timing.swingAmount = 1.25f;
    timing.humanizeTiming = 0.5f;
    timing.humanizeVelocity = 0.5f;
    PhraseNoteList first = MakeNotes({}, 4096);
    for (int32 i = 0; i < 32; i++)
        first.AddEvent(phrase_test::MakeNote({i * 128, 100, int16(60 + i % 5)}));
    // The copy has to be made before the first Apply, because Apply changes the list in place.
    PhraseNoteList second = first;
    // One transform is applied to both lists. The results can only agree if Apply leaves the
    // stored seeds as they are instead of drawing them onward.
    const int32 count = timing.Apply(first);
    EXPECT_EQ(timing.Apply(second), count);
    EXPECT_EQ(count, first.events.Count());
    EXPECT_EQ(Spans(first), Spans(second));
    for (int32 i = 0; i < first.events.Count(); i++)
        EXPECT_EQ(first.events[i].velocity, second.events[i].velocity);
}

TEST(TimingTransformTest, DrawRandomPicksInDrawOrder)
{
    TArray<int32> source = {10, 11, 12, 13};
    TArray<int32> out;
    rnd_context state = {1, 2};
    // Asking for none must not touch the state, or later draws would depend on steps that picked
    // nothing.
    DrawRandom(source, 0, out, &state);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(state, (rnd_context{1, 2}));
    // Asking for all copies the source in its own order and leaves it full.
    DrawRandom(source, 4, out, &state);
    EXPECT_EQ(std::vector<int32>(out.begin(), out.end()), (std::vector<int32>{10, 11, 12, 13}));
    EXPECT_EQ(source.Count(), 4);
    // Emptied so that the count below covers this call's picks alone.
    out.MakeEmpty();
    // A partial pick takes the chosen entries out of the source, which leaves 2 and rules out
    // picking one entry twice.
    DrawRandom(source, 2, out, &state);
    EXPECT_EQ(out.Count(), 2);
    EXPECT_EQ(source.Count(), 2);
    EXPECT_NE(out[0], out[1]);
}

TEST(TimingTransformTest, ChunkIsTwoHundredFiftyOneBytesAndRoundTrips)
{
    const TimingTransform defaults;
    const std::vector<uint8> image = SaveImage(defaults);
    ASSERT_EQ(int32(image.size()), TimingTransform::kChunkSize);
    EXPECT_EQ(std::vector<uint8>(image.begin(), image.begin() + 12),
              (std::vector<uint8>{'y', 'h', 'r', '!', 0, 0, 0, 0, 0, 0, 0, 1}));
    uint64 firstSeedWord = 0;
    // The seed word starts at byte 16. Copying the bytes avoids reading a 64-bit value through a
    // byte pointer.
    std::memcpy(&firstSeedWord, image.data() + 16, 8);
    EXPECT_EQ(firstSeedWord, 0x12345678ABCDEF01ull);
    EXPECT_EQ(image[249], 0);
    EXPECT_EQ(image[250], 0);

    TimingTransform changed;
    changed.mode = 2;
    changed.offsetSeed = {3, 4};
    changed.offsetDirection = 2;
    changed.restMode = 1;
    changed.breakMode = 7;
    changed.joinMode = 1;
    changed.swingAmount = 0.75f;
    changed.accentSixteenth = 0.5f;
    changed.humanizeSeed = {5, 6};
    changed.humanizeVelocity = 0.25f;
    TimingTransform loaded;
    // Set before loading to show that Load keeps a field the chunk does not hold, rather than
    // setting it back to its default.
    loaded.accentOther = 0.3f;
    int32 position = 0;
    const std::vector<uint8> changedImage = SaveImage(changed);
    ASSERT_EQ(LoadImage(changedImage, loaded, &position), kOK);
    EXPECT_EQ(position, TimingTransform::kChunkSize);
    // Saving the loaded record again and comparing the bytes covers all stored fields in one
    // check, including those not named here.
    EXPECT_EQ(SaveImage(loaded), changedImage);
    EXPECT_EQ(loaded.accentOther, 0.3f); // not stored: kept
    EXPECT_EQ(loaded.humanizeSeed, (rnd_context{5, 6}));
}

TEST(TimingTransformTest, ChunkRefusesWrongTagsAndEveryCut)
{
    // A chunk that does not read whole is damage: its missing settings are not taken as 0
    // nor its seeds as two zero words. The record and the read position stay as they were.
    TimingTransform settings;
    settings.offsetAmount = 0.89f;
    settings.lengthAmount = 0.89f;
    std::vector<uint8> image = SaveImage(settings);
    std::vector<uint8> wrongTag = image;
    wrongTag[3] = '?';
    std::vector<uint8> wrongVersion = image;
    wrongVersion[4] = 1;
    std::vector<const std::vector<uint8>*> bad = {&wrongTag, &wrongVersion};
    std::vector<std::vector<uint8>> cuts;
    // Cuts of every size from 0 bytes up to one byte short of the whole chunk.
    for (size_t size = 0; size < image.size(); size++)
        cuts.emplace_back(image.begin(), image.begin() + long(size));
    // The pointers are taken only once all the cuts exist. A vector that is still growing may move
    // its elements and leave earlier pointers dangling.
    for (const std::vector<uint8>& cut : cuts)
        bad.push_back(&cut);
    for (const std::vector<uint8>* image : bad) {
        SCOPED_TRACE(image->size());
        TimingTransform target;
        // 9 and 0.5 differ from what the image holds, so a load that wrote some fields before
        // failing would be noticed.
        target.mode = 9;
        target.offsetAmount = 0.5f;
        // Starting from -1 shows that LoadImage really reports a position, and 0 that a failed
        // load gives back what it has read.
        int32 position = -1;
        EXPECT_EQ(LoadImage(*image, target, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target.mode, 9);
        EXPECT_EQ(target.offsetAmount, 0.5f);
    }
    // Outside the loop the name means the uncut image again. It must load, or the failures above
    // would prove nothing about the cuts.
    TimingTransform whole;
    ASSERT_EQ(LoadImage(image, whole), kOK);
    EXPECT_EQ(whole.offsetAmount, 0.89f);
    EXPECT_EQ(whole.lengthAmount, 0.89f);
}

TEST(TimingTransformTest, ASeedStoredAsTwoZeroWordsReadsAsOneThatDraws)
{
    // Two zero words are the one xoroshiro128+ state that draws 0 for ever; a whole chunk
    // that holds them (written by nothing of ours) gets a state that moves.
    TimingTransform zero;
    zero.offsetSeed = {0, 0};
    zero.humanizeSeed = {0, 0};
    zero.lengthSeed = {0, 7}; // one zero word is a state like any other
    TimingTransform loaded;
    ASSERT_EQ(LoadImage(SaveImage(zero), loaded), kOK);
    // The loop variable is a copy, so the draws below do not advance the seeds in the loaded
    // record.
    for (rnd_context seed : {loaded.offsetSeed, loaded.humanizeSeed}) {
        EXPECT_FALSE(seed.s0 == 0 && seed.s1 == 0);
        // A single draw may be 0 even for a working state, so two are combined. The order of the
        // two calls does not matter to the result.
        EXPECT_NE(RandomStep(seed) | RandomStep(seed), 0u);
    }
    EXPECT_EQ(loaded.lengthSeed, (rnd_context{0, 7}));
}

// The default seed's first draws are 0.6012, 0.4673, 0.3523, ...; with the default masks the
// offsets are -64, +64, -192, +192. Share 1.0 takes groups 1 to 3 in order without a draw:
// draw 0.6012 gives -192 (group 1 to 64, cutting group 0 to 64 ticks), 0.4673 gives +64
// (group 2 to 576), 0.3523 gives +64 (group 3 to 832). Share 0.5 draws one group first:
// 0.6012 picks group 2, then 0.4673 gives +64, and mode 1 carries group 3 along.
TEST(TimingTransformTest, OffsetsByDurationsReplayTheDefaultSeed)
{
    TimingTransform timing;
    timing.durationOffsetAmount = 1.0f;
    PhraseNoteList list = FourQuarters();
    timing.OffsetNotesByDurations(list);
    EXPECT_EQ(Spans(list), (SpanList{{0, 64}, {64, 128}, {576, 128}, {832, 128}}));

    // The same transform is used again and still begins with the draw 0.6012, so the method leaves
    // the stored seed alone.
    timing.durationOffsetAmount = 0.5f;
    timing.mode = 1;
    PhraseNoteList half = FourQuarters();
    timing.OffsetNotesByDurations(half);
    EXPECT_EQ(Spans(half), (SpanList{{0, 128}, {256, 128}, {576, 128}, {832, 128}}));
}
