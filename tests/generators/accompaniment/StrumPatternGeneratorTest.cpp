/*
 * Drives the strum pattern generator and checks both the notes it writes and the pattern it keeps.
 * A pattern lives in params[0].envelope.points, whose fields are reused: tick holds the strings
 * word, curveKind the stroke byte, spare the spread and curveParameter the place in strum order.
 * Each rhythm note of the instance takes one strum; Generate keeps the entries it finds and adds
 * more when the rhythm is longer. Tests let Generate make a pattern or plant one with SetPattern
 * first, then read the outcome through Points and StringNotes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

std::unique_ptr<PhraseController> Strum()
{
    return MakeGenerator(InitializeStrumPatternGenerator);
}

// One pattern entry: strings word, stroke byte, spread.
void SetPattern(PhraseController& controller,
                std::initializer_list<std::tuple<uint32, uint8, uint8>> entries)
{
    // A strings word gives each of six strings five bits, string 0 lowest: three for the stroke
    // class, then two for a velocity spread. So 0x63 is class 3 on strings 0 and 1 (3 + 3 * 32 =
    // 99), and 0x6318C63 is class 3 on all six. The stroke byte holds the stroke in its low bits
    // and a velocity spread of its own from bit 3.
    TArray<CCEnvelopePoint>& points = controller.params[0].envelope.points;
    points.MakeEmpty();
    for (const auto& [strings, stroke, spread] : entries) {
        CCEnvelopePoint point;
        point.tick = int32(strings);
        point.value = 0.0f;
        // Entries planted here share place 0; RingingAndStoppedStrings counts on such ties being
        // played in list order.
        point.curveParameter = 0.0f;
        point.curveKind = stroke;
        point.spare = spread;
        points.Add(point);
    }
}

// The pattern's entries in strum order: by the places the generator stored.
std::vector<CCEnvelopePoint> Points(const PhraseController& controller)
{
    const TArray<CCEnvelopePoint>& points = controller.params[0].envelope.points;
    // Sorts a copy, because the controller keeps its entries in an order of its own that must stay
    // as it is.
    std::vector<CCEnvelopePoint> out(points.begin(), points.end());
    std::stable_sort(out.begin(), out.end(),
                     [](const CCEnvelopePoint& a, const CCEnvelopePoint& b) {
                         return a.curveParameter < b.curveParameter;
                     });
    return out;
}

// The string-note events (flags 0xA01) in list order.
std::vector<const PhraseNoteEvent*> StringNotes(const PhraseNoteList& list)
{
    // The pointers lead into the list's own events, so they hold only until the next Generate and
    // must be fetched again after it.
    std::vector<const PhraseNoteEvent*> out;
    for (const PhraseNoteEvent& note : list.events) {
        if (note.flags == 0xA01u)
            out.push_back(&note);
    }
    return out;
}

} // namespace

TEST(StrumPatternGeneratorTest, FreshPatternStartsInAStartStateAtNormalVelocity)
{
    auto controller = Strum();
    auto instance = MakeInstance(1024, EvenBeats(4, 256));
    Generate(*controller, *instance, nullptr);
    const std::vector<CCEnvelopePoint> points = Points(*controller);
    ASSERT_EQ(points.size(), 4u);
    // The stored order follows tick, here the strings word, so it does not tell when a strum is
    // played; that is why each entry carries its place.
    const TArray<CCEnvelopePoint>& held = controller->params[0].envelope.points;
    for (int32 i = 1; i < held.Count(); i++)
        EXPECT_LE(held[i - 1].tick, held[i].tick); // the envelope's own order
    const uint32 first = uint32(points[0].tick);
    EXPECT_TRUE(first == 0x63 || first == 0xC63 || first == 0x6318C63) << std::hex << first;
    for (const CCEnvelopePoint& point : points)
        EXPECT_EQ(StrumEntrySpread(point), 3);
    for (const PhraseNoteEvent* note : StringNotes(instance->definition.notes))
        EXPECT_EQ(note->velocity, 100);
    EXPECT_EQ(controller->params[5].value, 4.0f); // the strums used
}

TEST(StrumPatternGeneratorTest, StrokesSpreadTheStringsInTheirDirection)
{
    const struct {
        uint8 stroke;
        std::vector<int32> noteBytes;
    } cases[] = {
        {1, {-6, -5, -4, -3, -2, -1}},
        {2, {-1, -2, -3, -4, -5, -6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stroke);
        auto controller = Strum();
        SetPattern(*controller, {{0x6318C63, c.stroke, 3}});
        auto instance = MakeInstance(1024, {{100, 256}});
        Generate(*controller, *instance, nullptr);
        const std::vector<const PhraseNoteEvent*> notes = StringNotes(instance->definition.notes);
        ASSERT_EQ(notes.size(), 6u);
        for (int32 i = 0; i < 6; i++) {
            // With spread 3 the strings start at 100, 103 and so on up to 115. String s has note
            // byte s - 6, so the order of the bytes is what tells the two strokes apart.
            EXPECT_EQ(notes[size_t(i)]->position, 100 + 3 * i);
            EXPECT_EQ(notes[size_t(i)]->noteIndex, c.noteBytes[size_t(i)]);
        }
    }
}

TEST(StrumPatternGeneratorTest, RingingAndStoppedStrings)
{
    auto controller = Strum();
    // String 0: struck, left ringing (class 0), then stopped (class 1).
    SetPattern(*controller, {{0x3, 1, 0}, {0x0 | (3u << 5), 1, 0}, {0x1, 1, 0}});
    auto instance = MakeInstance(1024, {{0, 128}, {256, 128}, {512, 128}});
    Generate(*controller, *instance, nullptr);
    const PhraseNoteList& notes = instance->definition.notes;
    // Classes 0 and 1 strike nothing, so three strums give two notes: string 0 at tick 0 and, from
    // the second word, string 1 at 256.
    ASSERT_EQ(notes.events.Count(), 2);
    EXPECT_EQ(notes.events[0].noteIndex, -6);
    EXPECT_EQ(notes.events[0].length, 512); // rang until stopped at 512
    EXPECT_EQ(notes.events[1].noteIndex, -5);
    EXPECT_EQ(notes.events[1].length, 640 - 256); // to the end of the last rhythm note
}

TEST(StrumPatternGeneratorTest, AutoMuteAndKeyswitches)
{
    auto controller = Strum();
    SetPattern(*controller, {{0x3, 1, 0}});
    controller->params[9].value = 1; // auto-mute below 64 ticks
    controller->params[7].value = 1; // keyswitch for unmuted strums
    auto instance = MakeInstance(1024, {{0, 32}, {256, 256}, {512, 256}, {768, 32}, {896, 128}});
    Generate(*controller, *instance, nullptr);
    std::vector<std::pair<int32, int32>> keyswitches;
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        if (note.flags == 0x8C800u) {
            keyswitches.emplace_back(note.position, note.noteIndex);
            EXPECT_EQ(note.enteredPitch, note.noteIndex);
            EXPECT_EQ(note.length, 64);
        }
    }
    // A keyswitch is written only where the kind of strum changes: the 32-tick strums at 0 and 768
    // ask for 26, the longer ones at 256 and 896 for 27, and 512 needs none because 27 still
    // holds.
    EXPECT_EQ(keyswitches,
              (std::vector<std::pair<int32, int32>>{{0, 26}, {256, 27}, {768, 26}, {896, 27}}));

    controller->params[6].value = 1; // soft strum instead of the mute keyswitch
    Generate(*controller, *instance, nullptr);
    const std::vector<const PhraseNoteEvent*> notes = StringNotes(instance->definition.notes);
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes[0]->velocity, 80);
    // String notes use bytes -6 to -1, so a 26 could only be the mute keyswitch.
    for (const PhraseNoteEvent& note : instance->definition.notes.events)
        EXPECT_NE(note.noteIndex, 26);
}

TEST(StrumPatternGeneratorTest, VelocitySpreadStaysInRange)
{
    auto controller = Strum();
    SetPattern(*controller, {{0x6318C63 | (3u << 3), 1 | (3 << 3), 0}});
    auto instance = MakeInstance(8192, EvenBeats(64, 128));
    Generate(*controller, *instance, nullptr);
    // The stroke's spread of 50 % takes the normal velocity 100 into 50..150, held at 127;
    // string 0 has a spread of 50 % of its own on top of that: 25..127.
    bool varied = false;
    for (const PhraseNoteEvent* note : StringNotes(instance->definition.notes)) {
        const int32 string = note->noteIndex + 6;
        SCOPED_TRACE(string);
        EXPECT_GE(note->velocity, string == 0 ? 25 : 50);
        EXPECT_LE(note->velocity, 127);
        varied = varied || note->velocity != 100;
    }
    // The ranges alone would also accept a constant 100; this shows that the spread is applied.
    EXPECT_TRUE(varied);
}

TEST(StrumPatternGeneratorTest, ClassesAboveHardPlayAsNormal)
{
    auto controller = Strum();
    // Classes 5, 6 and 7 on strings 0, 1 and 2, up to the largest value that three bits can hold.
    SetPattern(*controller, {{5u | (6u << 5) | (7u << 10), 1, 0}});
    auto instance = MakeInstance(1024, {{0, 256}});
    Generate(*controller, *instance, nullptr);
    const std::vector<const PhraseNoteEvent*> notes = StringNotes(instance->definition.notes);
    ASSERT_EQ(notes.size(), 3u);
    for (const PhraseNoteEvent* note : notes)
        EXPECT_EQ(note->velocity, 100);
}

TEST(StrumPatternGeneratorTest, LongerRhythmExtendsShorterKeepsThePattern)
{
    auto controller = Strum();
    auto instance = MakeInstance(1024, EvenBeats(3, 256));
    Generate(*controller, *instance, nullptr);
    // Copied before the longer rhythm extends the pattern inside the controller.
    const std::vector<CCEnvelopePoint> three = Points(*controller);
    auto longer = MakeInstance(2048, EvenBeats(6, 256));
    Generate(*controller, *longer, nullptr);
    const std::vector<CCEnvelopePoint> six = Points(*controller);
    ASSERT_EQ(six.size(), 6u);
    for (size_t i = 0; i < 3; i++)
        EXPECT_EQ(six[i].tick, three[i].tick) << i;
    auto shorter = MakeInstance(512, EvenBeats(2, 256));
    Generate(*controller, *shorter, nullptr);
    // Two rhythm notes need two entries, yet the other four stay, ready for a rhythm that grows
    // again.
    EXPECT_EQ(Points(*controller).size(), 6u);
}

TEST(StrumPatternGeneratorTest, PatternSurvivesSaveAndLoad)
{
    auto controller = Strum();
    auto instance = MakeInstance(4096, EvenBeats(16, 256));
    Generate(*controller, *instance, nullptr);
    const PhraseNoteList before = instance->definition.notes;

    PBuffer first;
    controller->Save(first);
    auto loaded = Strum();
    // Save leaves the position behind the last byte written and Load reads from the current
    // position, so it has to go back to the start.
    first.SetPosition(0);
    ASSERT_EQ(loaded->Load(first), kOK);
    Generate(*loaded, *instance, nullptr);
    ASSERT_EQ(instance->definition.notes.events.Count(), before.events.Count());
    for (int32 i = 0; i < before.events.Count(); i++) {
        EXPECT_EQ(instance->definition.notes.events[i].position, before.events[i].position) << i;
        EXPECT_EQ(instance->definition.notes.events[i].noteIndex, before.events[i].noteIndex);
    }
    // Saving after a Load and a Generate must give the same bytes, so neither may alter what is
    // stored. Load has moved the position of the first buffer, so equal positions also mean that
    // it read as many bytes as a save writes.
    PBuffer second;
    loaded->Save(second);
    // What each save wrote: a buffer being written holds more than that (its size is what it
    // allocated), and the bytes past the position are whatever the allocator left there.
    ASSERT_EQ(first.Position(), second.Position());
    EXPECT_EQ(std::memcmp(first.Data(), second.Data(), size_t(first.Position())), 0);
}

TEST(StrumPatternGeneratorTest, PatternsSavedWithoutSpreadStrikeTogether)
{
    auto controller = Strum();
    SetPattern(*controller, {{0x6318C63, 1, 0}, {0x63, 1, 0}});
    auto instance = MakeInstance(1024, {{0, 256}, {256, 256}});
    Generate(*controller, *instance, nullptr);
    // Even a delay of one tick would show in the remainder; with a spread of 3, string 5 would
    // land 15 ticks late.
    for (const PhraseNoteEvent* note : StringNotes(instance->definition.notes))
        EXPECT_EQ(note->position % 256, 0);
}

TEST(StrumPatternGeneratorTest, PatternWalksTheStrumShapesAndRepeatsForTheSameSeed)
{
    // The strum shapes: strings word, stroke byte and the shapes that may follow each one.
    struct Shape {
        uint32 word;
        uint8 stroke;
        std::vector<int32> next;
    };
    // The words differ in the strings they strike: 0x6018C60 strikes 1, 2, 3 and 5. No shape lists
    // itself as a follower, so the same shape twice in a row fails the walk.
    const std::map<int32, Shape> shapes = {
        {1, {0x63, 1, {4, 6}}},         {2, {0xC63, 1, {3, 4}}},
        {3, {0x18C63, 1, {5, 4, 6}}},   {4, {0x6318C60, 1, {5, 3, 7, 8}}},
        {5, {0x6318C00, 2, {3, 1, 7}}}, {6, {0x6318C63, 3, {1, 2, 8}}},
        {7, {0x6018C60, 1, {5, 6}}},    {8, {0x6018000, 1, {5}}},
    };
    // Each word occurs once in the table, so it identifies its shape; 0 is no key there and stands
    // for an unknown word.
    const auto shapeOf = [&](uint32 word) {
        for (const auto& [state, shape] : shapes) {
            if (shape.word == word)
                return state;
        }
        return 0;
    };
    // Controller and instance are new on each call, so the seed is the only thing that can differ
    // between two patterns.
    const auto pattern = [](rnd_context seed) {
        auto controller = MakeGenerator(InitializeStrumPatternGenerator, seed);
        auto instance = MakeInstance(8192, EvenBeats(64, 128));
        Generate(*controller, *instance, nullptr);
        return Points(*controller);
    };

    const std::vector<CCEnvelopePoint> points = pattern({0x1234567, 0x89ABCDEF});
    ASSERT_EQ(points.size(), 64u);
    int32 previous = 0; // the start: shapes 1, 2 and 6 may open the pattern
    std::set<int32> used;
    for (size_t i = 0; i < points.size(); i++) {
        SCOPED_TRACE(i);
        const int32 state = shapeOf(uint32(points[i].tick));
        // Has to stop the test, since shapes.at(0) below would throw for a word outside the table.
        ASSERT_NE(state, 0) << std::hex << points[i].tick;
        const std::vector<int32> allowed =
            previous == 0 ? std::vector<int32>{1, 2, 6} : shapes.at(previous).next;
        EXPECT_NE(std::find(allowed.begin(), allowed.end(), state), allowed.end());
        EXPECT_EQ(points[i].curveKind, shapes.at(state).stroke);
        EXPECT_EQ(StrumEntrySpread(points[i]), 3);
        used.insert(state);
        previous = state;
    }
    EXPECT_GT(used.size(), 3u); // a walk, not one shape over and over

    // The stored random state is only read: the same seed gives the same pattern, from a
    // fresh controller as from this one generating again.
    const std::vector<CCEnvelopePoint> again = pattern({0x1234567, 0x89ABCDEF});
    ASSERT_EQ(again.size(), points.size());
    for (size_t i = 0; i < points.size(); i++) {
        EXPECT_EQ(again[i].tick, points[i].tick) << i;
        EXPECT_EQ(again[i].curveKind, points[i].curveKind) << i;
    }
}
