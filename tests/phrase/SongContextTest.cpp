// The song context: chords and scales in force over time, the fallbacks, the sources that
// replace the own lists, keyed values and bar snapping.
#include "phrase/SongContext.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The caller receives ownership: either an owning list takes the bare pointer or a unique_ptr
// does. The name goes in first because "tmp" brings root 0, which the next call replaces.
BasicChord* NewChord(int32 root, int32 start)
{
    auto chord = std::make_unique<BasicChord>();
    chord->InitFromName("tmp");
    chord->SetRootNote(int16(root));
    chord->fStart = start;
    return chord.release();
}

Scale* NewScale(const char* name, int32 start)
{
    auto scale = std::make_unique<Scale>();
    scale->InitFromName(name);
    scale->start = start;
    return scale.release();
}

TEST(SongContextTest, DefaultsAndReset)
{
    SongContext context;
    EXPECT_EQ(context.signature, 0x0404);
    EXPECT_EQ(context.length, 256);
    EXPECT_FLOAT_EQ(context.tempo, 120.0f);
    // The list deletes its items, which is why tests can hand it the bare pointers from NewChord
    // and NewScale.
    EXPECT_TRUE(context.chords.IsOwning());

    context.AddTimedValue('Xnot', 60);
    // The low byte holds the numerator and the next one the denominator, so this is 3/8 and the
    // default 0x0404 is 4/4.
    context.signature = 0x0803;
    context.signatureStart = 512;
    context.tempo = 90.0f;
    context.position = 2048;
    // Reset restores the signature and its start, drops the keyed values and puts one chord and
    // one scale in the lists. Tempo and position are left alone.
    context.Reset();
    EXPECT_TRUE(context.values.IsEmpty());
    EXPECT_EQ(context.signature, 0x0404);
    EXPECT_EQ(context.signatureStart, 0);
    EXPECT_FLOAT_EQ(context.tempo, 90.0f); // kept
    EXPECT_EQ(context.position, 2048);
    ASSERT_EQ(context.chords.Count(), 1);
    ASSERT_EQ(context.scales.Count(), 1);
    // The only chord covers 1024 ticks from 0. Ticks before it, on its last tick, just past it and
    // far beyond must all find that same chord.
    for (int32 tick : {-5000, 0, 1023, 1024, 1000000}) {
        SCOPED_TRACE(tick);
        BasicChord* chord = context.GetChordAt(tick);
        EXPECT_EQ(chord, context.chords.ItemAt(0));
        EXPECT_EQ(chord->fRoot, 0); // "tmp": the C major triad
        EXPECT_EQ(chord->fLength, 1024);
        ASSERT_EQ(chord->fVoicedCount, 3);
        EXPECT_EQ(chord->fVoicedNotes[0], 60);
        EXPECT_EQ(chord->fVoicedNotes[2], 67);
        EXPECT_STREQ(context.GetScaleAt(tick)->name.String(), "Major");
    }
    context.Reset(); // a second reset does not pile up
    EXPECT_EQ(context.chords.Count(), 1);
}

TEST(SongContextTest, EmptyListsAnswerWithTheFallbacks)
{
    SongContext context;
    // The pointer leads into the context itself, so it must not be deleted and dies with the
    // context.
    BasicChord* chord = context.GetChordAt(100);
    EXPECT_EQ(chord, &context.fallbackChord);
    EXPECT_EQ(chord->fRoot, 0); // "tmp": the C major triad
    EXPECT_EQ(chord->fVoicedCount, 3);
    Scale* scale = context.GetScaleAt(100);
    EXPECT_EQ(scale, &context.fallbackScale);
    EXPECT_STREQ(scale->name.String(), "tmp"); // twelve tones, not "Major"
    EXPECT_EQ(scale->noteCount, 12);

    // A caller that changed the fallback gets it back fresh.
    chord->fVoicedCount = 0;
    EXPECT_EQ(context.GetChordAt(100)->fVoicedCount, 3);
}

TEST(SongContextTest, ChordAndScaleInForceAtATick)
{
    SongContext context;
    context.chords.AddItem(NewChord(0, 0));
    context.chords.AddItem(NewChord(5, 1024));
    context.chords.AddItem(NewChord(7, 2048));
    context.scales.AddItem(NewScale("Major", 256));
    context.scales.AddItem(NewScale("Minor", 1536));
    // An entry rules from its start, inclusive, until the next one starts: 1023 still has root 0
    // and 1024 has root 5. Chords and scales are looked up separately, so at 1536 the scale
    // changes while the chord from 1024 goes on.
    const struct {
        int32 tick;
        int32 chordRoot;
        const char* scale;
    } cases[] = {
        {-100, 0, "Major"}, // before the first: the first
        {0, 0, "Major"},    {1023, 0, "Major"}, {1024, 5, "Major"},
        {1536, 5, "Minor"}, {2048, 7, "Minor"}, {999999, 7, "Minor"}, // after the last: the last
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tick);
        EXPECT_EQ(context.GetChordAt(c.tick)->fRoot, c.chordRoot);
        EXPECT_STREQ(context.GetScaleAt(c.tick)->name.String(), c.scale);
    }
}

TEST(SongContextTest, SourcesReplaceTheOwnListsEvenWhenEmpty)
{
    SongContext context;
    context.Reset();
    TList<BasicChord*> chordSource;
    TList<Scale*> scaleSource;
    // Reset has filled the own lists, yet a source that is set wins even with no items, and the
    // lookup goes straight to the fallbacks.
    context.chordSource = &chordSource;
    context.scaleSource = &scaleSource;
    EXPECT_EQ(context.GetChordAt(0), &context.fallbackChord);
    EXPECT_STREQ(context.GetScaleAt(0)->name.String(), "tmp");

    // The two unique_ptrs free the chord and the scale, while the sources merely hold bare
    // pointers to them.
    std::unique_ptr<BasicChord> borrowed(NewChord(9, 0));
    std::unique_ptr<Scale> minor(NewScale("Minor", 0));
    chordSource.AddItem(borrowed.get());
    scaleSource.AddItem(minor.get());
    EXPECT_EQ(context.GetChordAt(50), borrowed.get());
    EXPECT_EQ(context.GetScaleAt(50), minor.get());
    // Clearing the source brings back the own list, whose chord was not touched meanwhile.
    context.chordSource = nullptr;
    EXPECT_EQ(context.GetChordAt(50), context.chords.ItemAt(0));
}

TEST(SongContextTest, TimedValues)
{
    SongContext context;
    int32 value = -1;
    // A failed search leaves the output as it was, so a caller can set a default beforehand.
    EXPECT_FALSE(context.FindTimedValue('Xnot', value));
    EXPECT_EQ(value, -1);
    context.AddTimedValue('Xnot', 62);
    context.AddTimedValue('Xflg', 3);
    context.AddTimedValue('Xnot', 70); // the first record wins
    EXPECT_TRUE(context.FindTimedValue('Xnot', value));
    EXPECT_EQ(value, 62);
    EXPECT_EQ(context.values[1].key, int32('Xflg'));
    EXPECT_EQ(context.values[1].reserved1, 0);
    EXPECT_EQ(context.values[1].reserved2, 0);
    static_assert(sizeof(SongContextValue) == 16, "a keyed value is 16 bytes");

    // Growth: 128 at first, then by half the capacity, never less than 128.
    SongContext growing;
    // The 129th value needs more than 128 places: half of 128 is 64, so the minimum of 128 is
    // added, giving 256. The 257th adds 128 again, giving 384.
    for (int32 i = 0; i < 129; i++)
        growing.AddTimedValue('LEnd', i);
    EXPECT_EQ(growing.values.Capacity(), 256);
    for (int32 i = 129; i < 257; i++)
        growing.AddTimedValue('LEnd', i);
    EXPECT_EQ(growing.values.Capacity(), 384);
    EXPECT_EQ(growing.values[256].value, 256);
}

TEST(SongContextTest, SnapToSignatureUnit)
{
    // The unit is one bar, with 256 ticks to a quarter: 7/8 is 7 * 128 = 896, so tick 1100 from
    // origin 100 gives 100 + 896 = 996. Numerators 0 and 17 and denominators 0 and 3 answer with
    // the origin. In the last case the distance is 4294967295, more than 32 signed bits hold, so
    // it must be computed in a wider type.
    const struct {
        int32 numerator;
        int32 denominator;
        int32 tick;
        int32 origin;
        int32 expected;
    } cases[] = {
        {3, 4, 1000, 0, 768},    {7, 8, 1100, 100, 996},
        {4, 4, 1024, 0, 1024},   {4, 4, 1023, 0, 0},
        {4, 4, -100, 0, 0}, // before the origin: toward it
        {4, 4, -1100, 0, -1024}, {16, 16, 70, 0, 64 * 16 * 0},
        {1, 1, 5000, 0, 4096},   {0, 4, 1000, 37, 37},
        {17, 4, 1000, 37, 37},   {4, 3, 1000, 37, 37},
        {4, 0, 1000, 37, 37},    {4, 4, INT32_MAX, INT32_MIN, INT32_MAX - 1023},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator << " at " << c.tick
                                        << " from " << c.origin);
        const int32 signature = c.numerator | (c.denominator << 8);
        EXPECT_EQ(SnapToSignatureUnit(signature, c.tick, c.origin), c.expected);
    }
}

} // namespace
