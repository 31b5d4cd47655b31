/*
 * Checks a piano accompaniment made of a right-hand part, played as block chords or as an
 * arpeggio, and a left-hand bass. The first tests build a controller with Piano, change parameters
 * by key through Set, and run Generate on an instance. The PianoPatternBassTest cases call
 * GeneratePianoPatternBass directly on note lists. Bass settings come in two kinds: a positive
 * number counts rhythm notes, and the negative ones from -10 down used here choose a fixed figure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

std::unique_ptr<PhraseController> Piano()
{
    return MakeGenerator(InitializePianoChordPatternGenerator);
}

void Set(PhraseController& controller, const char* key, float value)
{
    controller.SetParamValue(key, value);
}

// (flags, note byte, octave) of every note, in list order.
std::vector<std::tuple<uint32, int32, int32>> Forms(const PhraseNoteList& list)
{
    std::vector<std::tuple<uint32, int32, int32>> out;
    for (const PhraseNoteEvent& note : list.events)
        out.emplace_back(note.flags, note.noteIndex, note.octave);
    return out;
}

} // namespace

TEST(PianoChordPatternTest, DefaultsArpeggiateAndStoreBothParts)
{
    auto controller = Piano();
    Set(*controller, "bass", 0); // the right hand alone
    auto instance = MakeInstance(1024, EvenBeats(4, 256));
    Generate(*controller, *instance, nullptr);
    EXPECT_EQ(controller->params[0].value, 384.0f);
    // Pattern 0 2 1 2 one octave down; the 7th joins each third, the 9th each root.
    EXPECT_EQ(Forms(instance->definition.notes),
              (std::vector<std::tuple<uint32, int32, int32>>{{0x901, 0, -1},
                                                             {0x901, 4, -1},
                                                             {0x901, 2, -1},
                                                             {0x901, 1, -1},
                                                             {0x901, 3, -1},
                                                             {0x901, 2, -1}}));
}

TEST(PianoChordPatternTest, BlockChords)
{
    // Going rootless removes byte 0 and leaves the six notes above it.
    const struct {
        float rootless;
        std::vector<int32> bytes;
    } cases[] = {
        {0, {0, 1, 2, 3, 4, 5, 6}},
        {1, {1, 2, 3, 4, 5, 6}},
    };
    auto triad = MakeContext();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rootless);
        auto controller = Piano();
        Set(*controller, "mode", 0);
        Set(*controller, "bass", 0);
        Set(*controller, "rootless", c.rootless);
        auto instance = MakeInstance(256, {{0, 256}});
        Generate(*controller, *instance, triad.get());
        std::vector<int32> bytes = NoteBytes(instance->definition.notes);
        // The notes share one start, so their order in the list is left open and the bytes are
        // sorted first.
        std::sort(bytes.begin(), bytes.end());
        EXPECT_EQ(bytes, c.bytes);
        // All seven notes are stored even over a triad, but just three of them resolve to a pitch;
        // the others give kNoPitch.
        if (c.rootless == 0) {
            std::vector<int32> pitches = Pitches(*instance, *triad);
            EXPECT_EQ(std::count_if(pitches.begin(), pitches.end(),
                                    [](int32 p) { return p != kNoPitch; }),
                      3);
        }
    }
}

TEST(PianoChordPatternTest, PlacementEveryNthAndModesAboveThePatterns)
{
    auto controller = Piano();
    Set(*controller, "bass", 0);
    Set(*controller, "mode", 1);
    // A value of 3 adds the 7th on every third rhythm note. With beats 256 apart those are notes
    // 0, 3 and 6, at 0, 768 and 1536. The other added notes are switched off so that byte 3 stands
    // out.
    Set(*controller, "7th", 3);
    Set(*controller, "9th", 0);
    Set(*controller, "11th", 0);
    Set(*controller, "13th", 0);
    auto instance = MakeInstance(2048, EvenBeats(7, 256));
    Generate(*controller, *instance, nullptr);
    std::vector<int32> sevenths;
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        if (note.noteIndex == 3)
            sevenths.push_back(note.position);
    }
    EXPECT_EQ(sevenths, (std::vector<int32>{0, 768, 1536}));
    const std::vector<int32> modeOne = NoteBytes(instance->definition.notes);
    // A mode number past the last pattern must give the same notes as mode 1.
    Set(*controller, "mode", 30);
    Generate(*controller, *instance, nullptr);
    EXPECT_EQ(NoteBytes(instance->definition.notes), modeOne);
}

TEST(PianoChordPatternTest, BassOnlyStillFollowsTheRemovedChordNotes)
{
    auto controller = Piano();
    // The chord notes are left out of the result, yet they still decide where the bass falls. The
    // pattern reaches its root on notes 0 and 3, and at 128 ticks per note that is 0 and 384.
    Set(*controller, "pianopattern", 128);
    Set(*controller, "bass", -1);
    Set(*controller, "mode", 1); // 0 1 2: a root on every third note
    auto instance = MakeInstance(1024, EvenBeats(6, 128));
    Generate(*controller, *instance, nullptr);
    EXPECT_EQ(Positions(instance->definition.notes), (std::vector<int32>{0, 384}));
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        EXPECT_EQ(note.flags, 0x880u);
        EXPECT_EQ(note.octave, -2);
        EXPECT_EQ(note.velocity, 90);
    }
}

TEST(PianoChordPatternTest, PinnedResult)
{
    auto context = MakeContext({0, 4, 7, 10});
    auto controller = Piano();
    Set(*controller, "mode", 14);
    Set(*controller, "position", 1);
    Set(*controller, "bass", -16);
    auto instance = MakeInstance(2048, EvenBeats(8, 256));
    Generate(*controller, *instance, context.get());
    // The eight beats fill two bars, and the same eleven pitches come twice, so both the pattern
    // and the bass figure start afresh at 1024.
    EXPECT_EQ(Pitches(*instance, *context),
              (std::vector<int32>{36, 52, 58, 48, 55, 48, 58, 48, 60, kNoPitch, 48,
                                  36, 52, 58, 48, 55, 48, 58, 48, 60, kNoPitch, 48}));
}

TEST(PianoPatternBassTest, Figures)
{
    // Figures are laid out bar by bar and cut at the end. For -10 in 4/4 a length of 2560 holds
    // two whole bars of 1024 and a last note of 512.
    const struct {
        int32 bass;
        int32 signature;
        int32 length;
        std::vector<std::pair<int32, int32>> spans; // position, length
    } cases[] = {
        {-10, 0x0404, 2560, {{0, 1024}, {1024, 1024}, {2048, 512}}},
        {-13, 0x0806, 768, {{0, 256}, {256, 256}, {512, 256}}},
        {-16, 0x0403, 768, {{0, 768}, {128, 256}, {384, 256}, {640, 256}, {896, 128}}},
        {-19, 0x0402, 512, {{0, 256}, {256, 256}}}, // 2/4: the later steps have no length
        {-7, 0x0404, 1024, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bass);
        PhraseNoteList generated;
        generated.Clear(c.length);
        // The rhythm stays empty on purpose, so the expected spans come from the figure and the
        // signature alone. The setting -7 gives no notes under these conditions.
        PhraseNoteList rhythm;
        rhythm.Clear(c.length);
        GeneratePianoPatternBass(generated, rhythm, c.length, c.signature, c.bass, -2, 90);
        std::vector<std::pair<int32, int32>> spans;
        for (const PhraseNoteEvent& note : generated.events) {
            spans.emplace_back(note.position, note.length);
            EXPECT_GT(note.length, 0);
        }
        EXPECT_EQ(spans, c.spans);
    }
}

TEST(PianoPatternBassTest, EveryNthRhythmNoteAndSofterFigureNotes)
{
    PhraseNoteList generated;
    generated.Clear(1024);
    auto instance = MakeInstance(1024, EvenBeats(5, 128));
    // A bass value of 2 takes every second rhythm note: of the five at 0, 128, 256, 384 and 512,
    // the first, third and fifth remain.
    GeneratePianoPatternBass(generated, instance->definition.rhythmNotes, 1024, 0x0404, 2, -1, 80);
    EXPECT_EQ(Positions(generated), (std::vector<int32>{0, 256, 512}));

    PhraseNoteList figure;
    figure.Clear(1024);
    GeneratePianoPatternBass(figure, instance->definition.rhythmNotes, 1024, 0x0404, -26, -2, 90);
    std::vector<int32> velocities;
    for (const PhraseNoteEvent& note : figure.events)
        velocities.push_back(note.velocity);
    // The softer notes have three quarters of the given velocity, cut to a whole number: 90 * 3 /
    // 4 = 67.5 becomes 67.
    EXPECT_EQ(velocities, (std::vector<int32>{90, 90, 90, 90, 90, 67, 90, 67}));
}
