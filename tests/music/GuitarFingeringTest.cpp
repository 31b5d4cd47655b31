#include "music/GuitarFingering.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "framework/PBuffer.h"
#include "music/BasicChord.h"

namespace {

guitar_fingering MakeFingering()
{
    guitar_fingering fingering;
    std::memset(&fingering, 0, sizeof(fingering));
    fingering.Reset();
    fingering.stringCount = 3;
    fingering.strings[0] = {0, 3, {1, 2}};
    fingering.strings[1] = {1, 2, {3, 4}};
    fingering.strings[2] = {2, -1, {5, 6}};
    fingering.fingers = 2;
    fingering.status = 1;
    return fingering;
}

std::vector<uint8> Saved(const guitar_fingering& fingering)
{
    PBuffer buffer;
    fingering.Save(buffer);
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

int32 Load(const std::vector<uint8>& image, guitar_fingering& fingering, int32* position)
{
    PBuffer buffer;
    buffer.SetView(image.data(), int32(image.size()));
    const int32 result = fingering.Load(buffer);
    *position = buffer.Position();
    return result;
}

bool SameBytes(const guitar_fingering& a, const guitar_fingering& b)
{
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

// A search double: answers from a script of attempts and remembers what it was asked.
struct SearchScript {
    int32 calls = 0;
    int32 succeedOnCall = -1;          // 0-based; -1: never
    guitar_error_t status = 7;
    int8 lastMaxSpread = 0;
    int8 lastToFret = 0;
    guitar_fingering_sorting lastSorting = kFingeringSortDefault;
    int32 lastPitchCount = 0;
};
SearchScript sScript;

guitar_error_t ScriptedSearch(const TArray<int32>& pitches, TArray<guitar_fingering>& results,
    guitar_tuning tuning, int8 fromFret, int8 toFret, int8 maxSpread, int8 maxFingers,
    guitar_fingering_sorting sorting, int8 minNoteCount, int8 minInterval)
{
    const int32 call = sScript.calls++;
    sScript.lastMaxSpread = maxSpread;
    sScript.lastToFret = toFret;
    sScript.lastSorting = sorting;
    sScript.lastPitchCount = pitches.Count();
    if (call != sScript.succeedOnCall)
        return kFingeringSearchFailed;
    results.Add(MakeFingering());
    return sScript.status;
}

class FingeringSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sScript = SearchScript();
        SetFingeringSearch(ScriptedSearch);
    }
    void TearDown() override { SetFingeringSearch(nullptr); }

    static BasicChord CMajor()
    {
        BasicChord chord;
        chord.InitFromNotes("tmp", 0, nullptr, false);
        chord.ResolveNotes(nullptr);
        return chord;
    }
};

}  // namespace

TEST(GuitarFingeringTest, ResetAndTheProcessWideSettings)
{
    guitar_fingering fingering = MakeFingering();
    fingering.strings[7] = {9, 9, {9, 9}};
    fingering.Reset();
    EXPECT_EQ(fingering.stringCount, 0);
    EXPECT_FALSE(fingering.IsPresent());
    for (int32 i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fingering.strings[i].string, 255);
        EXPECT_EQ(fingering.strings[i].fret, -1);
        EXPECT_EQ(fingering.strings[i].extra[1], 255);
    }
    EXPECT_EQ(fingering.strings[7].string, 9);   // only the first six are reset
    EXPECT_EQ(fingering.fingers, 0);
    EXPECT_EQ(fingering.status, 0);

    const guitar_settings& settings = GuitarSettings();
    EXPECT_EQ(settings.tuning.stringCount, 6);
    const int8 standard[] = {40, 45, 50, 55, 59, 64};
    EXPECT_EQ(std::memcmp(settings.tuning.openStrings, standard, sizeof(standard)), 0);
    EXPECT_EQ(settings.tuning.capo, 0);
    EXPECT_EQ(settings.fromFret, 0);
    EXPECT_EQ(settings.toFret, 24);
    EXPECT_EQ(settings.maxSpread, 3);
    EXPECT_EQ(settings.maxFingers, 4);
    EXPECT_EQ(settings.sorting, 1);
    EXPECT_EQ(settings.minNoteCount, 3);
    EXPECT_EQ(settings.minInterval, 2);
    for (const guitar_string_entry& entry : settings.blank.strings) {
        EXPECT_EQ(entry.string, 255);
        EXPECT_EQ(entry.extra[1], 0);
    }
    EXPECT_EQ(uint8(settings.blank.stringCount), 255);
    EXPECT_EQ(settings.blank.fingers, 255);
}

TEST(GuitarFingeringTest, SaveWritesTheChunkBytes)
{
    const std::vector<uint8> expected = {
        'g', 'n', 'f', 'g', 1, 3,
        0, 3, 1, 2, 1, 2, 3, 4, 2, 0xFF, 5, 6,
        2, 0, 0, 0, 0,
    };
    EXPECT_EQ(Saved(MakeFingering()), expected);
    const uint32 tag = kFingeringChunkTag;
    EXPECT_EQ(std::memcmp(&tag, "gnfg", 4), 0);
}

TEST(GuitarFingeringTest, LoadRoundTripKeepsEntriesBeyondTheCountAndTheStatus)
{
    const guitar_fingering source = MakeFingering();
    guitar_fingering target;
    std::memset(&target, 0x11, sizeof(target));
    int32 position = 0;
    const std::vector<uint8> image = Saved(source);
    ASSERT_EQ(Load(image, target, &position), 0);
    EXPECT_EQ(position, int32(image.size()));
    EXPECT_EQ(target.stringCount, 3);
    EXPECT_EQ(std::memcmp(target.strings, source.strings, 3 * 4), 0);
    EXPECT_EQ(target.strings[3].string, 0x11);
    EXPECT_EQ(target.fingers, 2);
    EXPECT_EQ(target.status, 0x11);
}

TEST(GuitarFingeringTest, BadInputFailsAndLeavesTheRecordAlone)
{
    const std::vector<uint8> good = Saved(MakeFingering());
    auto patched = [&good](size_t at, uint8 value) {
        std::vector<uint8> image = good;
        image[at] = value;
        return image;
    };
    const struct {
        const char* what;
        std::vector<uint8> image;
        int32 position;     // where the failure leaves the read position
    } cases[] = {
        {"empty", {}, 0},
        {"foreign tag", patched(0, 'x'), 4},
        {"version 2", patched(4, 2), 5},
        {"13 strings", patched(5, 13), 6},
        {"negative count", patched(5, 0xFE), 6},
        {"count past the end", patched(5, 12), int32(good.size())},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        guitar_fingering fingering = MakeFingering();
        fingering.strings[0].fret = 9;
        const guitar_fingering before = fingering;
        int32 position = -1;
        EXPECT_EQ(Load(c.image, fingering, &position), -1);
        EXPECT_EQ(position, c.position);
        EXPECT_TRUE(SameBytes(fingering, before));
    }
}

TEST(GuitarFingeringTest, EveryTruncationFailsAndLeavesTheRecordAlone)
{
    const std::vector<uint8> image = Saved(MakeFingering());
    for (size_t size = 0; size < image.size(); size++) {
        SCOPED_TRACE(size);
        const std::vector<uint8> cut(image.begin(), image.begin() + long(size));
        guitar_fingering fingering;
        std::memset(&fingering, 0x22, sizeof(fingering));
        const guitar_fingering before = fingering;
        int32 position = -1;
        EXPECT_EQ(Load(cut, fingering, &position), -1);
        EXPECT_LE(position, int32(size));
        EXPECT_TRUE(SameBytes(fingering, before));
    }
}

TEST(GuitarFingeringTest, WithoutARegisteredSearchNothingIsFound)
{
    BasicChord chord;
    chord.InitFromNotes("tmp", 0, nullptr, false);
    const guitar_fingering* fingering = chord.UpdateGuitarShape();
    EXPECT_EQ(fingering, &chord.fGuitarFingering);
    EXPECT_EQ(fingering->stringCount, 0);
    EXPECT_EQ(fingering->status, 255);
    EXPECT_EQ(chord.fResolvedCount, 3);      // resolved without a Scale to search
    EXPECT_EQ(chord.fFingeringKeyCount, 3);
}

TEST_F(FingeringSearchTest, FirstSearchKeepsItsStatus)
{
    sScript.succeedOnCall = 0;
    BasicChord chord = CMajor();
    const guitar_fingering* fingering = chord.UpdateGuitarShape();
    EXPECT_EQ(sScript.calls, 1);
    EXPECT_EQ(sScript.lastPitchCount, 3);
    EXPECT_EQ(sScript.lastMaxSpread, 3);
    EXPECT_EQ(fingering->stringCount, 3);
    EXPECT_EQ(fingering->status, 7);

    // Same resolved notes: no new search. Other notes: the old fingering is dropped.
    chord.UpdateGuitarShape();
    EXPECT_EQ(sScript.calls, 1);
    chord.fRoot = 2;
    chord.ResolveNotes(nullptr);
    sScript.succeedOnCall = -1;
    chord.UpdateGuitarShape();
    EXPECT_EQ(sScript.calls, 4);
    EXPECT_EQ(chord.fGuitarFingering.stringCount, 0);
    EXPECT_EQ(chord.fGuitarFingering.status, 255);
}

TEST_F(FingeringSearchTest, RelaxedRetriesMarkTheirResult)
{
    for (const int32 succeedOn : {1, 2}) {
        SCOPED_TRACE(succeedOn);
        sScript = SearchScript();
        sScript.succeedOnCall = succeedOn;
        BasicChord chord = CMajor();
        const guitar_fingering* fingering = chord.UpdateGuitarShape();
        EXPECT_EQ(sScript.calls, succeedOn + 1);
        EXPECT_EQ(fingering->stringCount, 3);
        EXPECT_EQ(fingering->status, 1);
        EXPECT_EQ(sScript.lastSorting, kFingeringSortRelaxed);
        EXPECT_EQ(sScript.lastMaxSpread, succeedOn == 1 ? 8 : 12);
        EXPECT_EQ(sScript.lastToFret, succeedOn == 1 ? 24 : 23);
    }
}

TEST_F(FingeringSearchTest, AScaleDegreeChordWithoutResolvedNotesSearchesNothing)
{
    BasicChord chord;
    chord.InitFromNotes("tmp", 0, nullptr, false);
    chord.fIsScaleDegree = true;
    chord.UpdateGuitarShape();
    EXPECT_EQ(sScript.calls, 0);
    EXPECT_EQ(chord.fGuitarFingering.stringCount, 0);
}
