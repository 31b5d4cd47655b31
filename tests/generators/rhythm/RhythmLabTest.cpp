/*
 * Checks the pattern behind the Rhythm Lab generator, from its lanes to the finished notes. A
 * pattern is filled from a named preset, turned into weighted candidates, and rendered by picking
 * a number of them with its stored seed. The same pattern can be saved as a binary chunk and kept
 * inside a controller, which is how the generator finds it again on the next apply. The tests
 * follow that path: selection, length changes, combining lanes, the chunk format with damaged
 * input, and finally the generator with its seed handling.
 */
#include "generators/rhythm/RhythmLab.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmGenerators.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"

namespace {

std::vector<int32> Positions(const PhraseNoteList& list)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : list.events)
        out.push_back(event.position);
    return out;
}

// Builds a 1024-tick pattern with a fixed seed, so that a test can name exact positions. A count
// of 0 means no limit: every candidate is rendered.
RhythmLabPattern SeededPattern(const char* preset, int32 count, float emphasis)
{
    RhythmLabPattern pattern;
    pattern.seed = {0x1234, 0x5678};
    pattern.SetLength(1024);
    pattern.SetPreset(preset);
    pattern.noteCount = count;
    pattern.emphasis = emphasis;
    return pattern;
}

TEST(RhythmLabPatternTest, FullEmphasisKeepsTheFourQuarters)
{
    // The preset gives eight candidates 128 ticks apart. Full emphasis leaves the quarters at 1.0
    // and pushes the eighths down to 0.01, so a count of 4 selects exactly the four quarters.
    RhythmLabPattern pattern = SeededPattern("1/4 and 1/8 accented in 4/4", 4, 1.0f);
    PhraseNoteList candidates;
    pattern.BuildCandidates(candidates);
    ASSERT_EQ(candidates.events.Count(), 8);
    EXPECT_FLOAT_EQ(candidates.events[2].velocityFactor, 1.0f);
    EXPECT_FLOAT_EQ(candidates.events[1].velocityFactor, 0.01f);
    PhraseNoteList out;
    pattern.Render(out);
    EXPECT_EQ(Positions(out), (std::vector<int32>{0, 256, 512, 768}));
    // Each note lasts until the next onset, 256 ticks on, and the last one until the end of the
    // pattern: 768 + 256 = 1024.
    for (const PhraseNoteEvent& event : out.events)
        EXPECT_EQ(event.length, 256);
}

TEST(RhythmLabPatternTest, EighthsWithoutEmphasisRenderEveryCandidate)
{
    RhythmLabPattern pattern = SeededPattern("1/4 and 1/8", 0, 0.5f);
    PhraseNoteList candidates;
    pattern.BuildCandidates(candidates);
    // At the middle emphasis the first note stands alone at 1.0, the other quarters are at 0.8 and
    // the eighths at 0.5.
    const float expected[] = {1.0f, 0.5f, 0.8f, 0.5f, 0.8f, 0.5f, 0.8f, 0.5f};
    ASSERT_EQ(candidates.events.Count(), 8);
    for (int32 i = 0; i < 8; i++)
        EXPECT_FLOAT_EQ(candidates.events[i].velocityFactor, expected[i]) << i;
    PhraseNoteList out;
    pattern.Render(out);
    EXPECT_EQ(Positions(out), (std::vector<int32>{0, 128, 256, 384, 512, 640, 768, 896}));
    pattern.noteCount = 50; // more than the candidates: every candidate
    PhraseNoteList again;
    pattern.Render(again);
    EXPECT_EQ(Positions(again), Positions(out));
}

TEST(RhythmLabPatternTest, ShorteningCutsAndLengtheningAppendsOnly)
{
    RhythmLabPattern pattern = SeededPattern("1/4 and 1/8", 0, 0.5f);
    // At 512 the events at 512 and later are dropped. Going back to 1024 appends 512 to 896 again
    // from the preset, while the first four stay where they were.
    pattern.SetLength(512);
    EXPECT_EQ(Positions(pattern.lanes[0]), (std::vector<int32>{0, 128, 256, 384}));
    pattern.SetLength(1024);
    EXPECT_EQ(Positions(pattern.lanes[0]),
              (std::vector<int32>{0, 128, 256, 384, 512, 640, 768, 896}));
    EXPECT_EQ(pattern.lanes[0].events[7].length, 128);
}

TEST(RhythmLabPatternTest, SameSeedSameRhythmAndUnknownPresetIsQuarters)
{
    // The unknown name falls back to plain quarters, which gives four candidates in 1024 ticks.
    // The seed decides which two of them are kept.
    RhythmLabPattern pattern = SeededPattern("no such preset", 2, 0.5f);
    EXPECT_EQ(Positions(pattern.lanes[0]), (std::vector<int32>{0, 256, 512, 768}));
    PhraseNoteList first;
    PhraseNoteList second;
    pattern.Render(first);
    pattern.Render(second);
    EXPECT_EQ(Positions(first), Positions(second));
    EXPECT_EQ(first.events.Count(), 2);
    EXPECT_EQ(pattern.seed.s0, 0x1234u); // the stored seed does not advance
}

TEST(RhythmLabPatternTest, LaneOperations)
{
    PhraseNoteList base;
    base.Clear(1024);
    PhraseNoteList lane;
    lane.Clear(1024);
    // The lanes share only position 256, with velocity 100 in the base and 60 in the lane.
    // Position 640 exists in the lane alone, so each operation shows how it treats shared and
    // unshared notes.
    for (int32 position : {0, 256, 512}) {
        PhraseNoteEvent event;
        event.position = position;
        event.length = 128;
        event.velocity = 100;
        base.AddEvent(event);
    }
    for (int32 position : {256, 640}) {
        PhraseNoteEvent event;
        event.position = position;
        event.length = 128;
        event.velocity = 60;
        lane.AddEvent(event);
    }
    struct Case {
        uint8 operation;
        uint8 mode;
        std::vector<int32> positions;
        int32 velocityAt256;
    };
    // Operation 1 merges both lanes, and the mode settles the shared note: 0 keeps the base
    // velocity 100, 1 takes the average (100 + 60) / 2 = 80, 2 takes the lane's 60. Operation 3
    // keeps only shared positions. Operations 2 and 4 agree on this data: both remove 256 and do
    // not add 640. An unknown operation such as 9 leaves the base as it was.
    const Case cases[] = {{1, 0, {0, 256, 512, 640}, 100},
                          {1, 1, {0, 256, 512, 640}, 80},
                          {1, 2, {0, 256, 512, 640}, 60},
                          {2, 0, {0, 512}, -1},
                          {3, 0, {256}, 100},
                          {4, 0, {0, 512}, -1},
                          {9, 0, {0, 256, 512}, 100}};
    for (const Case& c : cases) {
        // CombineLane changes its first argument in place, so each case needs a fresh copy of the
        // base.
        PhraseNoteList out = base;
        RhythmLabPattern::CombineLane(out, lane, c.operation, c.mode);
        EXPECT_EQ(Positions(out), c.positions) << int(c.operation);
        for (const PhraseNoteEvent& event : out.events) {
            // The velocity is compared only if a note at 256 survived. Its absence, marked by -1
            // in the table, is covered by the position check above.
            if (event.position == 256) {
                EXPECT_EQ(event.velocity, c.velocityAt256) << int(c.operation);
            }
        }
    }
}

TEST(RhythmLabChunkTest, SaveLoadSaveIsStable)
{
    RhythmLabPattern pattern = SeededPattern("1/4 and 1/8 and 1/16", 6, 0.6f);
    pattern.laneOperations[0] = 1;
    pattern.laneModes[1] = 2;
    // Lane 2 gets a hand-made list instead of a preset, so the chunk must carry the events
    // themselves. After loading, that lane has no preset name.
    PhraseNoteList custom;
    custom.Clear(512);
    PhraseNoteEvent event;
    event.position = 64;
    event.velocityFactor = 0.7f;
    custom.AddEvent(event);
    pattern.SetLaneList(2, custom, 0);
    PBuffer first;
    pattern.Save(first);
    // The measured size must equal the number of bytes written, so a reader can find the end of a
    // chunk without loading it.
    EXPECT_EQ(RhythmLabPattern::MeasureChunk(first.Data(), first.Position()), first.Position());
    // Loading reads from the current position, which Save left at the end of the data.
    first.SetPosition(0);
    RhythmLabPattern loaded;
    ASSERT_EQ(loaded.Load(first), kOK);
    EXPECT_EQ(loaded.lanePresets[2], nullptr);
    EXPECT_EQ(loaded.noteCount, 6);
    PBuffer second;
    loaded.Save(second);
    // After the load, the first buffer's position is where reading stopped. Equal positions
    // therefore also show that Load consumed exactly as many bytes as Save writes.
    ASSERT_EQ(second.Position(), first.Position());
    EXPECT_EQ(0, std::memcmp(first.Data(), second.Data(), size_t(second.Position())));
}

TEST(RhythmLabChunkTest, BadLaneCountsAndTruncationFailAndLeaveThePattern)
{
    RhythmLabPattern pattern = SeededPattern("1/4", 3, 0.5f);
    PBuffer image;
    pattern.Save(image);
    const int32 size = image.Position();
    for (int8 count : {int8(0), int8(4), int8(-1), int8(127)}) {
        std::vector<uint8> bytes(image.Data(), image.Data() + size);
        // Byte 33 of the chunk holds the number of lanes. The values tried are zero, one above the
        // limit, and both a negative and a large signed byte.
        bytes[33] = uint8(count);
        PBuffer view;
        view.SetView(bytes.data(), size);
        // The target differs from the saved pattern, with 9 notes against 3, so a load that
        // changed it before failing would show up below. The view must also be back at its start.
        RhythmLabPattern target = SeededPattern("1/8 and 1/16", 9, 0.5f);
        EXPECT_EQ(target.Load(view), kFailed) << int(count);
        EXPECT_EQ(view.Position(), 0);
        EXPECT_EQ(target.noteCount, 9);
        EXPECT_EQ(RhythmLabPattern::MeasureChunk(bytes.data(), size), -1);
    }
    // A cut at 33 ends just before the lane count and one at 40 just after it. The others stop in
    // the first bytes or in the middle of the data.
    for (int32 cut : {0, 5, 33, 40, size / 2}) {
        PBuffer view;
        view.SetView(image.Data(), cut);
        RhythmLabPattern target;
        EXPECT_EQ(target.Load(view), kFailed) << cut;
    }
}

TEST(RhythmLabGeneratorTest, ApplyWritesTheRhythmAndStoresTheSeed)
{
    ResetGeneratorRegistry();
    RegisterRhythmGenerators();
    PhraseController controller;
    controller.name = "Rhythm Lab";
    // The registry was just reset and filled, so index 0 is the first rhythm generator, Rhythm
    // Lab.
    GetGeneratorSetup(0)(controller);
    ConfigureRhythmLab(controller, "1/4 and 1/8 accented in 4/4", 4, 1.0f);
    // A negative default length counts bars: -4 becomes 4 × 1024 = 4096 ticks, here with no song
    // context given. The note count of 4 applies to the whole length and not to each bar.
    controller.defaultLength = -4;
    PhraseInstance instance;
    PhraseApplyTarget target;
    target.instance = &instance;
    GenerateRhythmLab(&controller, target, nullptr, 0);
    EXPECT_EQ(instance.definition.rhythmNotes.length, 4096);
    EXPECT_EQ(instance.definition.rhythmNotes.events.Count(), 4);
    RhythmLabPattern stored;
    ASSERT_EQ(RhythmLabPattern::FromController(controller, stored), kOK);
    EXPECT_EQ(stored.length, 4096);
    // Only one of the two seed words has to be nonzero. The seed must have been written back to
    // the controller, or the second apply below could give another rhythm.
    EXPECT_NE(stored.seed.s0 | stored.seed.s1, 0u);
    PhraseInstance again;
    target.instance = &again;
    GenerateRhythmLab(&controller, target, nullptr, 0);
    EXPECT_EQ(Positions(again.definition.rhythmNotes), Positions(instance.definition.rhythmNotes));
    ResetGeneratorRegistry();
}

// A reseed of the phrase reaches the seed the pattern keeps in its own stored bytes, so the
// rhythm changes; the pattern itself (length, preset, counts) stays as it was.
TEST(RhythmLabGeneratorTest, ReseedingThePhraseReseedsThePattern)
{
    // This is a copy of the process-wide registry, taken because the lookups registered below
    // change it. It is put back at the end.
    const PhraseRegistry kept = GetPhraseRegistry();
    ResetGeneratorRegistry();
    RegisterRhythmGenerators();
    RegisterGeneratorLookups();
    PhraseDef definition;
    definition.flags = kDefStoredRhythm;
    definition.rhythmController = std::make_unique<PhraseController>();
    PhraseController& controller = *definition.rhythmController;
    controller.name = "Rhythm Lab";
    GetGeneratorSetup(0)(controller);
    ConfigureRhythmLab(controller, "1/4 and 1/8 and 1/16", 6, 0.6f);
    controller.defaultLength = -4;
    RhythmLabPattern pattern;
    ASSERT_EQ(RhythmLabPattern::FromController(controller, pattern), kOK);
    pattern.seed = {0x1234, 0x5678};
    // The pattern is a separate copy of the controller's bytes, so the fixed seed has no effect
    // until it is stored back.
    pattern.StoreInto(controller);

    const auto render = [&controller] {
        PhraseInstance instance;
        PhraseApplyTarget target;
        target.instance = &instance;
        GenerateRhythmLab(&controller, target, nullptr, 0);
        return Positions(instance.definition.rhythmNotes);
    };
    const std::vector<int32> before = render();
    // Rendering stores the length it worked out, so the pattern is read again here to give the
    // right length to compare with after a reseed.
    ASSERT_EQ(RhythmLabPattern::FromController(controller, pattern), kOK); // as rendered
    bool changed = false;
    // A new seed can by chance pick the same six notes. Up to eight reseeds are tried, and the
    // first different rhythm ends the loop.
    for (int32 round = 0; round < 8 && !changed; round++) {
        definition.Reseed(true);
        RhythmLabPattern reseeded;
        ASSERT_EQ(RhythmLabPattern::FromController(controller, reseeded), kOK);
        EXPECT_NE(reseeded.seed, (rnd_context{0x1234, 0x5678}));
        EXPECT_EQ(reseeded.noteCount, 6);
        EXPECT_EQ(reseeded.length, pattern.length);
        changed = render() != before;
    }
    EXPECT_TRUE(changed);
    ResetGeneratorRegistry();
    SetPhraseRegistry(kept);
}

} // namespace
