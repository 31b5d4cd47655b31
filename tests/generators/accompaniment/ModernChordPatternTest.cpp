/*
 * Checks a generator that splits a rhythm between single bass notes and chords. Modern gives a
 * controller with its defaults, the tests change parameters by key, and Generate fills the
 * instance's note list. Bass and chord notes are told apart by their flags, 0x801 for bass and
 * 0x901 for chords. Several parameters are bit masks, and a repeated run has to give the same
 * random choices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "tests/generators/accompaniment/AccompanimentTestSupport.h"

using namespace accompaniment_test;

namespace {

std::unique_ptr<PhraseController> Modern()
{
    return MakeGenerator(InitializeModernChordPatternGenerator);
}

} // namespace

TEST(ModernChordPatternTest, DefaultsOverQuarters)
{
    auto controller = Modern();
    auto instance = MakeInstance(1024, EvenBeats(4, 256));
    Generate(*controller, *instance, nullptr);
    const TArray<PhraseNoteEvent>& notes = instance->definition.notes.events;
    // One bass note and three chords of three notes make ten. The chords start at index 1, so (i -
    // 1) % 3 walks through each chord from its lowest note byte.
    ASSERT_EQ(notes.Count(), 10);
    EXPECT_EQ(notes[0].flags, 0x801u);
    EXPECT_EQ(notes[0].octave, -1);
    EXPECT_EQ(notes[0].length, 64);
    // The bass may take any of the first three chord notes, so a range is checked and not a fixed
    // value.
    EXPECT_LE(notes[0].noteIndex, 2);
    for (int32 i = 1; i < 10; i++) {
        EXPECT_EQ(notes[i].flags, 0x901u);
        EXPECT_EQ(notes[i].noteIndex, (i - 1) % 3);
        // Indices 1 to 6 are the first two chords, shortened from 256 to 192.
        EXPECT_EQ(notes[i].length, i < 7 ? 192 : 256) << i; // the last chord keeps its length
    }
}

TEST(ModernChordPatternTest, QuartersGetChordsSixteenthsBass)
{
    auto controller = Modern();
    auto instance = MakeInstance(1024, {{0, 64}, {64, 64}, {128, 256}, {384, 64}, {448, 576}});
    Generate(*controller, *instance, nullptr);
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        // These are the starts of the notes 64 ticks long; the two longer notes, at 128 and 448,
        // must carry chords.
        const bool sixteenth = note.position == 0 || note.position == 64 || note.position == 384;
        EXPECT_EQ(note.flags, sixteenth ? 0x801u : 0x901u) << note.position;
    }
}

TEST(ModernChordPatternTest, PlacementAllAndBassOctaves)
{
    auto controller = Modern();
    // A placement of 2 puts a part on both rhythm notes. The mask 7 asks for bass one, two and
    // three octaves down, so two starts give 2 * 3 bass notes and 2 * 3 chord notes, twelve in
    // all.
    controller->SetParamValue("chordplacement", 2);
    controller->SetParamValue("bassplacement", 2);
    controller->SetParamValue("bassoctave", 7);
    controller->SetParamValue("bassnote", 1);
    controller->SetParamValue("chordnotelen", 0);
    auto instance = MakeInstance(1024, EvenBeats(2, 512));
    Generate(*controller, *instance, nullptr);
    int32 bass = 0;
    std::vector<int32> octaves;
    for (const PhraseNoteEvent& note : instance->definition.notes.events) {
        if (note.flags == 0x801u) {
            bass++;
            if (note.position == 0)
                octaves.push_back(note.octave);
        }
    }
    EXPECT_EQ(bass, 6);
    // Sorting leaves the order of the octaves within one start open; the test fixes just which
    // octaves are there.
    std::sort(octaves.begin(), octaves.end());
    EXPECT_EQ(octaves, (std::vector<int32>{-3, -2, -1}));
    EXPECT_EQ(instance->definition.notes.events.Count(), 12);
}

TEST(ModernChordPatternTest, OneNoteAtATimeDrawsFromTheChosenNotes)
{
    auto controller = Modern();
    // The mask 6 has bits 1 and 2 set, which are the note bytes accepted below.
    controller->SetParamValue("chordnote", 6); // 3rd and 5th
    controller->SetParamValue("chordpolyphony", 1);
    controller->SetParamValue("chordplacement", 2);
    // With the bass switched off, 16 beats at one chord note per beat give exactly 16 notes. It is
    // also why an empty chord mask later leaves the list empty.
    controller->SetParamValue("bassplacement", 0);
    auto instance = MakeInstance(4096, EvenBeats(16, 256));
    Generate(*controller, *instance, nullptr);
    ASSERT_EQ(instance->definition.notes.events.Count(), 16);
    for (const PhraseNoteEvent& note : instance->definition.notes.events)
        EXPECT_TRUE(note.noteIndex == 1 || note.noteIndex == 2);
    const std::vector<int32> first = NoteBytes(instance->definition.notes);
    Generate(*controller, *instance, nullptr);
    EXPECT_EQ(NoteBytes(instance->definition.notes), first);
    controller->SetParamValue("chordnote", 0);
    Generate(*controller, *instance, nullptr);
    EXPECT_TRUE(instance->definition.notes.events.IsEmpty());
}

TEST(ModernChordPatternTest, PinnedResult)
{
    auto controller = Modern();
    // Ten mask bits are open to the draw while the polyphony of 1 takes one note per chord, so the
    // seven rhythm notes give seven rows.
    controller->SetParamValue("chordnote", 0x3FF);
    controller->SetParamValue("chordpolyphony", 1);
    controller->SetParamValue("bassnotelen", 1);
    auto instance = MakeInstance(
        2048, {{0, 128}, {128, 64}, {192, 320}, {512, 512}, {1024, 64}, {1088, 64}, {1152, 896}});
    Generate(*controller, *instance, nullptr);
    std::vector<std::tuple<int32, int32, int32, int32>> out;
    for (const PhraseNoteEvent& note : instance->definition.notes.events)
        out.emplace_back(note.position, note.length, note.noteIndex, note.octave);
    // Each row is position, length, note byte and octave. Comparing the lengths as well catches
    // changes to how far a note is held: the note at 128 lasts 64 ticks in the rhythm but 896
    // here, up to 1024.
    EXPECT_EQ(out,
              (std::vector<std::tuple<int32, int32, int32, int32>>{{0, 128, 1, 0},
                                                                   {128, 896, 0, -1},
                                                                   {192, 256, 0, -1},
                                                                   {512, 576, 4, 0},
                                                                   {1024, 64, 0, -1},
                                                                   {1088, 960, 0, -1},
                                                                   {1152, 896, 2, 0}}));
}
