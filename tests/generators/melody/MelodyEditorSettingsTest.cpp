/*
 * Checks that melody editor settings survive being written to bytes and read back. A filled object
 * is saved, loaded through a view over the same buffer and saved again, so that the two byte
 * strings can be compared. Other chunks are written by hand or damaged after saving, to reach old
 * versions, odd weight counts and broken input; the handwritten ones follow the order in which the
 * loader reads, so a change of layout has to be followed there too. Copying is tested as well,
 * because a copy leaves out some of the state.
 */
#include "generators/melody/MelodyEditorSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"

namespace {

std::vector<uint8> Bytes(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

// Settings with two ideas and two segments, one with variations.
void Fill(MelodyEditorSettings& s)
{
    for (int32 i = 0; i < 2; i++) {
        auto* idea = new MelodyEditorSettings::NoteListWithOptions();
        idea->notes.length = 1024;
        BasicNote note;
        note.position = 256 * i;
        note.length = 256;
        note.pitch = i + 2;
        note.velocity = 0.5f;
        idea->notes.notes.Add(note);
        idea->rhythm.density = 0.3f + float(i);
        idea->melody.contour = "ud";
        idea->melody.leapUpWeights[10] = 0.25f;
        s.ideas.AddItem(idea);
    }
    for (int32 i = 0; i < 2; i++) {
        auto* segment = new MelodyEditorSettings::MelodySegment();
        // The segments differ in each of these fields: melody 1, rhythm 2, transpose 0 for the
        // first and 2, 1, -1 for the second, so swapped items or fields change the bytes.
        segment->melody = i + 1;
        segment->rhythm = 2 - i;
        segment->transpose = -i;
        segment->stretch = 1.5f;
        s.segments.AddItem(segment);
    }
    // The split step goes in first, yet the round-trip test finds the displacement step at index 0
    // after loading: a variation's index does not follow the order of these calls.
    s.segments.ItemAt(1)->AddVariation(kMelodySplitStep, 2, 0, 0);
    s.segments.ItemAt(1)->AddVariation(kMelodyDisplacementStep, 1, 1, 0);
    MelodyEditorSettings::SetVariationFloats(s.segments.ItemAt(1)->variations.variations[0], 0.5f,
                                             -2.0f);
    s.signature = Signature(3, 4);
    s.velocitySpread = 0.125f;
    s.variationProbability[kVariationSlot400] = 0.7f;
}

TEST(MelodyEditorSettingsTest, SaveReadSaveGivesTheSameBytes)
{
    MelodyEditorSettings settings;
    Fill(settings);
    PBuffer first;
    settings.Save(first);
    EXPECT_EQ(MelodyEditorSettings::MeasureChunk(first.Data(), first.Position()), first.Position());
    PBuffer in;
    in.SetView(first.Data(), first.Position());
    MelodyEditorSettings loaded;
    ASSERT_EQ(loaded.Load(in), 0);
    EXPECT_EQ(in.Position(), first.Position());
    ASSERT_EQ(loaded.ideas.Count(), 2);
    ASSERT_EQ(loaded.segments.Count(), 2);
    EXPECT_EQ(loaded.segments.ItemAt(1)->variations.variations.Count(), 2);
    EXPECT_EQ(loaded.segments.ItemAt(1)->variations.variations[0].type, kMelodyDisplacementStep);
    EXPECT_EQ(loaded.signature.numerator, 3);
    EXPECT_EQ(loaded.rng.s0, settings.rng.s0);
    PBuffer second;
    loaded.Save(second);
    // Compares whatever Save writes, including fields without a check of their own above. A field
    // that Save leaves out would go unnoticed here.
    EXPECT_EQ(Bytes(first), Bytes(second));
}

TEST(MelodyEditorSettingsTest, DefaultChunkSizes)
{
    MelodyEditorSettings settings;
    PBuffer out;
    settings.Save(out);
    // An empty object still writes both list counts, 4 bytes each, right after the head, and then
    // 22 bytes of tail.
    EXPECT_EQ(out.Position(), MelodyEditorSettings::kHeadSize + 4 + 4 + 22);
    PBuffer options;
    MelodyEditorSettings::MelodyOptions().Save(options);
    EXPECT_EQ(options.Position(), MelodyEditorSettings::MelodyOptions::kChunkSize);
    PBuffer rhythm;
    MelodyEditorSettings::RhythmOptions().Save(rhythm);
    EXPECT_EQ(rhythm.Position(), MelodyEditorSettings::RhythmOptions::kChunkSize);
}

TEST(MelodyEditorSettingsTest, OldVersionsKeepNewerFieldsAndCombineSeeds)
{
    // Version 3: 32-bit seed words, no kind-400 probability, no tail.
    PBuffer chunk;
    chunk.AddUInt32(MelodyEditorSettings::kChunkTag);
    chunk.AddInt32(3);
    for (int32 i = 0; i < 23; i++)
        chunk.AddInt32(0);
    // The high half comes first: words 1 and 2 join to 0x0000000100000002, and s0 and s1 both get
    // that value.
    chunk.AddInt32(1); // rng words
    chunk.AddInt32(2);
    chunk.AddInt32(0x01000404); // 4/4
    chunk.AddInt32(2);
    chunk.AddInt32(2);
    chunk.AddInt32(7);
    chunk.AddInt32(1);
    // One value for all the floats tells read from unread: a probability found in the chunk
    // becomes 0.1, while the slot that version 3 lacks keeps the 0.2 of a fresh object.
    for (int32 i = 0; i < 34 + 12; i++)
        chunk.AddFloat(0.1f);
    chunk.AddInt32(0); // ideas
    chunk.AddInt32(0); // segments
    PBuffer in;
    in.SetView(chunk.Data(), chunk.Position());
    MelodyEditorSettings settings;
    ASSERT_EQ(settings.Load(in), 0);
    EXPECT_EQ(settings.rng.s0, 0x0000000100000002ull);
    EXPECT_EQ(settings.rng.s1, 0x0000000100000002ull);
    EXPECT_EQ(settings.signature.numerator, 4);
    EXPECT_FLOAT_EQ(settings.variationProbability[kVariationSlot400], 0.2f);
    EXPECT_FLOAT_EQ(settings.variationProbability[kVariationSlot700], 0.1f);
    EXPECT_EQ(MelodyEditorSettings::MeasureChunk(chunk.Data(), chunk.Position()), chunk.Position());
}

TEST(MelodyEditorSettingsTest, DamagedChunksFailAndLeaveTheObject)
{
    MelodyEditorSettings settings;
    Fill(settings);
    PBuffer good;
    settings.Save(good);
    const std::vector<uint8> bytes = Bytes(good);
    struct Case {
        const char* what;
        int32 offset; // where a huge count is written; -1: the tag is broken
    };
    const Case cases[] = {{"tag", -1}, {"idea count", MelodyEditorSettings::kHeadSize}};
    for (const Case& c : cases) {
        std::vector<uint8> damaged = bytes;
        const int32 huge = 0x7FFFFFFF;
        if (c.offset < 0)
            damaged[0] ^= 0xFF;
        else
            std::memcpy(damaged.data() + c.offset, &huge, 4);
        MelodyEditorSettings target;
        // If Load stored the head before finding the bad count, this 5 would be overwritten.
        target.octaveOffset = 5;
        PBuffer in;
        in.SetView(damaged.data(), int32(damaged.size()));
        EXPECT_EQ(target.Load(in), -1) << c.what;
        EXPECT_EQ(target.octaveOffset, 5) << c.what;
        EXPECT_TRUE(target.ideas.IsEmpty()) << c.what;
    }
    // Cut short: the measure refuses every prefix.
    for (int32 cut = 0; cut < int32(bytes.size()); cut += 7)
        EXPECT_EQ(MelodyEditorSettings::MeasureChunk(bytes.data(), cut), -1) << cut;
}

TEST(MelodyOptionsChunkTest, WeightCountsAndStrongPositions)
{
    struct Case {
        int32 count;
        int32 result;
        float lastUp;   // leapUpWeights[10] after the read
        float firstDeg; // degreeWeights[0]
    };
    // Count 0 fails and leaves the degree weights at 1. Count 3 is short, so index 10 keeps its
    // cleared 0. Count 11 reaches index 10, and with 20 the 9 surplus entries of each array are
    // passed over.
    const Case cases[] = {
        {0, -1, 0.0f, 1.0f}, {3, 0, 0.0f, 9.0f}, {11, 0, 2.0f, 9.0f}, {20, 0, 2.0f, 9.0f}};
    for (const Case& c : cases) {
        PBuffer chunk;
        chunk.AddUInt32(MelodyEditorSettings::MelodyOptions::kChunkTag);
        chunk.AddInt32(2);
        for (int32 i = 0; i < 5; i++)
            chunk.AddInt32(0);
        chunk.AddUInt64(1);
        chunk.AddUInt64(2);
        chunk.AddInt32(7);
        chunk.AddInt32(1);
        chunk.AddInt32(0); // strong positions: 0 reads as 5
        for (int32 i = 0; i < 3; i++)
            chunk.AddInt32(0);
        chunk.AddInt32(c.count);
        for (int32 array = 0; array < 2; array++) {
            for (int32 i = 0; i < c.count; i++)
                chunk.AddFloat(i == 10 ? 2.0f : 0.0f);
        }
        for (int32 i = 0; i < 12; i++)
            chunk.AddFloat(9.0f);
        chunk.AddUInt32(0xABCDEF01u); // whatever follows
        PBuffer in;
        in.SetView(chunk.Data(), chunk.Position());
        MelodyEditorSettings::MelodyOptions options;
        for (float& w : options.leapUpWeights)
            w = 0.0f;
        EXPECT_EQ(options.Load(in), c.result) << c.count;
        // Checked for count 0 as well: these fields stand before the count, so they are already
        // taken over when Load fails. Unlike the settings object, the options do not stay
        // untouched on failure.
        EXPECT_EQ(options.strongPositionFlags, 5);
        EXPECT_EQ(options.seed.s1, 2u);
        EXPECT_FLOAT_EQ(options.leapUpWeights[10], c.lastUp) << c.count;
        EXPECT_FLOAT_EQ(options.degreeWeights[0], c.firstDeg) << c.count;
        if (c.result == 0) {
            // The 4 bytes are the trailing word, which must stay unread even when the weight
            // arrays are longer than the object's own.
            EXPECT_EQ(in.Position(), chunk.Position() - 4) << c.count;
        }
    }
}

TEST(RhythmOptionsChunkTest, VersionOneSeedAndRoundTrip)
{
    PBuffer chunk;
    chunk.AddUInt32(MelodyEditorSettings::RhythmOptions::kChunkTag);
    chunk.AddInt32(1);
    chunk.AddFloat(0.75f);
    chunk.AddInt32(3);
    chunk.AddFloat(0.25f);
    // Version 1 stores the seed as 32-bit words too, high half first.
    chunk.AddInt32(1);
    chunk.AddInt32(2);
    chunk.AddInt32(0);
    PBuffer in;
    in.SetView(chunk.Data(), chunk.Position());
    MelodyEditorSettings::RhythmOptions options;
    ASSERT_EQ(options.Load(in), 0);
    EXPECT_EQ(options.engine, 3);
    EXPECT_EQ(options.seed.s0, 0x0000000100000002ull);
    EXPECT_EQ(options.sixteenths, 0);
    PBuffer first;
    options.Save(first);
    PBuffer view;
    view.SetView(first.Data(), first.Position());
    MelodyEditorSettings::RhythmOptions again;
    ASSERT_EQ(again.Load(view), 0);
    PBuffer second;
    again.Save(second);
    EXPECT_EQ(Bytes(first), Bytes(second));
}

TEST(MelodyEditorSettingsTest, CopyFromDropsChordFollowingAndGeneratedMarks)
{
    MelodyEditorSettings settings;
    Fill(settings);
    // Set to 1 in the source, so zeros in the copy show that CopyFrom did not carry them over.
    settings.followChords = 1;
    settings.ideas.ItemAt(0)->generated = 1;
    MelodyEditorSettings copy;
    copy.CopyFrom(settings);
    EXPECT_EQ(copy.followChords, 0);
    EXPECT_EQ(copy.ideas.ItemAt(0)->generated, 0);
    EXPECT_EQ(copy.segments.ItemAt(1)->variations.variations.Count(), 2);
    EXPECT_FLOAT_EQ(
        MelodyEditorSettings::VariationF2(copy.segments.ItemAt(1)->variations.variations[0]),
        -2.0f);
    EXPECT_EQ(copy.rng.s1, settings.rng.s1);
}

} // namespace
