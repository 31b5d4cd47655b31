// Rhythm regeneration on the document context: the generators, the notes-and-rests
// rearrangement and the rhythm of a dropped MIDI file, with locked events kept as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/Context.h"
#include "framework/Random.h"
#include "generators/GeneratorRegistry.h"
#include "generators/PhraseDB.h"
#include "generators/rhythm/RhythmGenerators.h"
#include "phrase/PhraseInstance.h"
#include "plugin/KestrovaContext.h"
#include "plugin/playback/RTSongRendererHandler.h"
#include "tests/plugin/ContextTestViews.h"
#include "tests/plugin/PhraseOrigins.h"

namespace {

// `count` notes every `step` ticks over `length`, rising from 48.
PhraseNoteList Line(int32 length, int32 count, int32 step, int32 noteLength)
{
    PhraseNoteList notes;
    notes.Clear(length);
    for (int32 i = 0; i < count; i++)
        notes.AddEvent(FixedPitchNote(i * step, noteLength, 48 + i));
    return notes;
}

struct NoteView {
    int32 position;
    int32 length;
    int32 pitch;
    friend bool operator==(const NoteView&, const NoteView&) = default;
};

std::ostream& operator<<(std::ostream& out, const NoteView& n)
{
    return out << "{" << n.position << ", " << n.length << ", " << n.pitch << "}";
}

std::vector<NoteView> View(const PhraseNoteList& notes)
{
    std::vector<NoteView> out;
    for (const PhraseNoteEvent& event : notes.events) {
        if (!event.IsFree())
            out.push_back({event.position, event.length, event.pitch});
    }
    return out;
}

std::vector<int32> Pitches(const PhraseNoteList& notes)
{
    std::vector<int32> out;
    for (const PhraseNoteEvent& event : notes.events)
        out.push_back(event.pitch);
    return out;
}

class KestrovaContextRhythmTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGeneratorRegistry();
        RegisterRhythmGenerators();
        database = std::make_unique<PhraseDB>(nullptr);
        ResetProcessRandomContext();
        context = new KestrovaContext(&root, &holder, &factory);
        context->SetViews(&views);
    }
    void TearDown() override
    {
        context->Release();
        database.reset();
        ResetGeneratorRegistry();
    }
    PhraseNoteList& Working() { return context->Phrase()->workingNotes; }
    int32 Steps() const { return context->History().Count(); }
    // Installs `notes` and starts the process's random sequence from the beginning.
    void Install(const PhraseNoteList& notes)
    {
        context->SetPhrase(notes);
        ResetProcessRandomContext();
        views.calls.clear();
    }

    std::unique_ptr<PhraseDB> database;
    Context root{nullptr, "plugin"};
    RTSongRendererHandler holder{RTSongRendererHandler::Options{false, false}};
    FakeRendererFactory factory;
    RecordingViews views;
    KestrovaContext* context = nullptr;
};

TEST_F(KestrovaContextRhythmTest, RepeatBeforeAnyAlgorithmDoesNothing)
{
    Install(Line(4096, 16, 256, 256));
    const std::vector<NoteView> before = View(Working());
    const int32 steps = Steps();
    context->RegenerateRhythm(-1);
    EXPECT_EQ(View(Working()), before);
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(context->LastOperation(), 0);
    EXPECT_EQ(context->LastRhythmAlgorithm(), 0);
}

TEST_F(KestrovaContextRhythmTest, EveryGeneratorKeepsPitchesLengthAndLockedEvent)
{
    PhraseNoteList line = Line(4096, 16, 256, 200);
    line.events[7].flags |= kNoteLocked; // the event at 1792
    int32 changed = 0;
    for (int32 algorithm = 1; algorithm <= 6; algorithm++) {
        SCOPED_TRACE(algorithm);
        Install(line);
        const int32 steps = Steps();
        context->RegenerateRhythm(algorithm);
        EXPECT_EQ(context->LastOperation(), KestrovaContext::kRhythmOperation);
        EXPECT_EQ(context->LastRhythmAlgorithm(), algorithm);
        EXPECT_EQ(Steps(), steps + 1);
        EXPECT_EQ(Working().length, 4096);
        // The pitches come in their old order, one event each, every one of them.
        const std::vector<int32> pitches = Pitches(Working());
        ASSERT_EQ(pitches.size(), 16u);
        for (size_t i = 0; i < pitches.size(); i++)
            EXPECT_EQ(pitches[i], 48 + int32(i));
        // The locked note is where it was, as long and as high.
        int32 locked = 0;
        for (const PhraseNoteEvent& event : Working().events) {
            if (!event.IsLocked())
                continue;
            locked++;
            EXPECT_EQ(event.position, 1792);
            EXPECT_EQ(event.length, 200);
            EXPECT_EQ(event.pitch, 55);
        }
        EXPECT_EQ(locked, 1);
        if (View(Working()) != View(line))
            changed++;

        // Nothing runs into the locked note or past the phrase.
        for (const PhraseNoteEvent& event : Working().events) {
            if (event.position < 1792) {
                EXPECT_LE(event.End(), 1792) << event.position;
            }
            EXPECT_LE(event.position, 4096);
        }
    }
    // The generators give rhythms of their own (an even one may come back as it was).
    EXPECT_GE(changed, 4);
}

// Notes entered with the pencil are stored relative to the chord under them, notes of a MIDI
// file as MIDI notes. Every rhythm operation moves notes in time only: each note keeps its
// pitch form and its sounding pitch, in the order the notes came (the note-ons of a drawn
// D4 E4 D4 F#4 never become the chord indexes 0 1 0 2).
TEST_F(KestrovaContextRhythmTest, EveryPitchFormSurvivesEveryRhythmOperation)
{
    using namespace phrase_origin;
    const Scale major = CMajor();
    const BasicChord chord = CMajorChord(4096);
    const int32 line[] = {62, 64, 62, 66, 67, 60, 71, 65, 62, 64, 62, 66, 67, 60, 71, 65};
    PhraseNoteList drawn = NoteListOf(4096, {});
    PhraseNoteList imported = NoteListOf(4096, {});
    for (int32 i = 0; i < 16; i++) {
        drawn.AddEvent(DrawnNote(i * 256, 200, line[i], major, chord));
        imported.AddEvent(ImportedNote(i * 256, 200, line[i], 100));
    }
    ASSERT_NE(drawn.events[0].flags & kNoteFixedPitch, kNoteFixedPitch);
    const struct {
        const char* name;
        std::function<void(KestrovaContext&)> click;
    } operations[] = {
        {"Algo #1", [](KestrovaContext& c) { c.RegenerateRhythm(1); }},
        {"Algo #2", [](KestrovaContext& c) { c.RegenerateRhythm(2); }},
        {"Algo #4", [](KestrovaContext& c) { c.RegenerateRhythm(4); }},
        {"Modern", [](KestrovaContext& c) { c.RegenerateRhythm(6); }},
        {"Displacement", [](KestrovaContext& c) { c.ApplyRhythmDisplacement(false, false); }},
    };
    for (const PhraseNoteList* phrase : {&drawn, &imported}) {
        for (const auto& operation : operations) {
            SCOPED_TRACE(std::string(operation.name) + (phrase == &drawn ? " drawn" : " imported"));
            // The notes were drawn in C major under its tonic: they sound there.
            views.selector = major;
            views.hasSelector = true;
            Install(*phrase);
            context->Chords().Assign(nullptr);
            context->Chords().InsertChord(chord, -1);
            operation.click(*context);
            EXPECT_EQ(PitchForms(Working()), PitchForms(*phrase));
            std::vector<int32> sounding;
            for (const PhraseNoteEvent& event : Working().events)
                sounding.push_back(event.pitch);
            EXPECT_EQ(sounding, std::vector<int32>(std::begin(line), std::end(line)));
        }
    }
}

TEST_F(KestrovaContextRhythmTest, RepeatStartGivesTheSameRhythmAgain)
{
    for (const int32 algorithm : {1, 2, 3, 6, 7}) {
        SCOPED_TRACE(algorithm);
        Install(Line(4096, 16, 256, 256));
        context->Options().notes_rests_order_change = 2;
        context->Options().notes_rests_change_count = 3;
        context->RegenerateRhythm(algorithm);
        const std::vector<NoteView> first = View(Working());
        // Some other draws in between: the repeat puts the state back.
        RandomStep(nullptr);
        RandomStep(nullptr);
        context->RegenerateRhythm(-1);
        EXPECT_EQ(View(Working()), first);
    }
}

TEST_F(KestrovaContextRhythmTest, ModernRhythmAlwaysTakesTheRhythmsLengths)
{
    std::vector<NoteView> results[3];
    for (int16 mode = 0; mode < 3; mode++) {
        Install(Line(4096, 16, 256, 64));
        context->Options().rhythm_event_length_mode = mode;
        context->RegenerateRhythm(6);
        results[mode] = View(Working());
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(results[0], results[2]);
}

TEST_F(KestrovaContextRhythmTest, EveryEventLockedChangesNothing)
{
    PhraseNoteList line = Line(1024, 4, 256, 256);
    for (PhraseNoteEvent& event : line.events)
        event.flags |= kNoteLocked;
    for (const int32 algorithm : {1, 7}) {
        SCOPED_TRACE(algorithm);
        Install(line);
        const int32 steps = Steps();
        context->RegenerateRhythm(algorithm);
        EXPECT_EQ(View(Working()), View(line));
        EXPECT_EQ(Steps(), steps);
    }
}

TEST_F(KestrovaContextRhythmTest, NotesAndRestsSwapsAndRefuses)
{
    // Two groups of one bar with rests after them: 0..192 + rest, 512..640 + rest.
    PhraseNoteList notes;
    notes.Clear(1024);
    notes.AddEvent(FixedPitchNote(0, 192, 60));
    notes.AddEvent(FixedPitchNote(512, 128, 67));
    const struct {
        const char* name;
        int16 order;
        int16 count;
        bool lockFirst;
        bool commits;
        std::vector<NoteView> result;
    } cases[] = {
        // Both rests go back to their groups (one receiver each, two draws each).
        {"preserve", 0, 1, false, true, {}},
        {"one swap", 1, 1, false, true, {}},
        {"locked pair", 1, 1, true, false, {{0, 192, 60}, {512, 128, 67}}},
        {"nothing asked", 1, 0, true, true, {}},
        {"coarse, one free group", 2, 1, true, false, {{0, 192, 60}, {512, 128, 67}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList start = notes;
        if (c.lockFirst)
            start.events[0].flags |= kNoteLocked;
        Install(start);
        context->Options().notes_rests_order_change = c.order;
        context->Options().notes_rests_change_count = c.count;
        const int32 steps = Steps();
        context->RegenerateRhythm(7);
        EXPECT_EQ(Steps(), steps + (c.commits ? 1 : 0));
        EXPECT_EQ(views.Called("info Rearranging notes is not possible due to conditions."),
                  !c.commits);
        if (!c.result.empty()) {
            EXPECT_EQ(View(Working()), c.result);
        }
        EXPECT_EQ(Working().length, 1024);
        if (std::string(c.name) == "one swap") {
            // The second group now comes first.
            ASSERT_EQ(Working().events.Count(), 2);
            EXPECT_EQ(Working().events[0].position, 0);
            EXPECT_EQ(Working().events[0].pitch, 67);
            EXPECT_EQ(Working().events[1].pitch, 60);
        }
        if (c.lockFirst && c.commits) {
            EXPECT_EQ(Working().events[0].position, 0);
            EXPECT_EQ(Working().events[0].length, 192);
            EXPECT_TRUE(Working().events[0].IsLocked());
        }
    }
}

// From the process's starting random state the same clicks give these notes; a change here
// changes what every saved repeat and variant gives back.
TEST_F(KestrovaContextRhythmTest, ResultsPinnedWithTheStartingSeed)
{
    const struct {
        int32 algorithm;
        std::vector<NoteView> notes;
    } cases[] = {
        {1,
         {{0, 64, 48},
          {128, 192, 49},
          {512, 64, 50},
          {640, 256, 51},
          {1152, 64, 52},
          {1280, 128, 53},
          {1536, 128, 54},
          {1792, 128, 55}}},
        {7,
         {{0, 128, 48},
          {256, 128, 49},
          {512, 128, 50},
          {768, 128, 55},
          {1024, 128, 52},
          {1280, 128, 54},
          {1536, 128, 53},
          {1792, 128, 51}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.algorithm);
        for (int32 run = 0; run < 2; run++) {
            Install(Line(2048, 8, 256, 128));
            context->Options().notes_rests_order_change = 2;
            context->Options().notes_rests_change_count = 2;
            context->RegenerateRhythm(c.algorithm);
            EXPECT_EQ(View(Working()), c.notes);
        }
    }
}

TEST_F(KestrovaContextRhythmTest, RhythmFromMIDINeedsADroppedFile)
{
    Install(Line(1024, 4, 256, 256));
    const int32 steps = Steps();
    context->ApplyRhythmFromMIDI(false);
    EXPECT_TRUE(views.Called("bubble Drop a MIDI file first"));
    EXPECT_EQ(Steps(), steps);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kMidiRhythmOperation);
}

TEST_F(KestrovaContextRhythmTest, RhythmFromMIDIMapsTheDroppedRhythm)
{
    PhraseNoteList dropped;
    dropped.Clear(1024);
    for (const int32 at : {100, 228, 484, 612})
        dropped.AddEvent(FixedPitchNote(at, 64, 36));
    const struct {
        const char* name;
        int16 skip;
        int16 bars;
        std::vector<int32> positions;
        int32 length;
    } cases[] = {
        // No skip, no repetition: the dropped starts, repeated a period later.
        {"as dropped", 0, 0, {100, 228, 484, 612, 868, 996}, 1280},
        // One skipped and moved to 0: 0, 256, 384, then again after 512.
        {"skip one", 1, 0, {0, 256, 384, 512, 768, 896}, 1024},
        // More skipped than dropped: the last note alone, repeated every 256 ticks.
        {"skip all", 300, 0, {0, 256, 512, 768, 1024, 1280}, 1536},
        // A bar of 4/4 as the period: the notes in it, repeated each bar.
        {"one bar", 0, 1, {100, 228, 484, 612, 1124, 1252}, 1536},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install(Line(1536, 6, 256, 128));
        context->MidiRhythmNotes() = dropped;
        context->Options().midi_rhythm_skip_events = c.skip;
        context->Options().rhythm_repetition_bars = c.bars;
        const int32 steps = Steps();
        context->ApplyRhythmFromMIDI(false);
        EXPECT_EQ(Steps(), steps + 1);
        std::vector<int32> positions;
        for (const PhraseNoteEvent& event : Working().events)
            positions.push_back(event.position);
        EXPECT_EQ(positions, c.positions);
        EXPECT_EQ(Pitches(Working()), (std::vector<int32>{48, 49, 50, 51, 52, 53}));
        EXPECT_EQ(Working().length, c.length);
        // The repeat from the same start gives the same again.
        const std::vector<NoteView> once = View(Working());
        context->ApplyRhythmFromMIDI(true);
        EXPECT_EQ(View(Working()), once);
    }
}

} // namespace

namespace {

TEST_F(KestrovaContextRhythmTest, RepeatAfterAnotherOperationStartsFromTheCurrentNotes)
{
    Install(Line(2048, 8, 256, 128));
    context->RegenerateRhythm(6);
    context->HandleCommand('InvH'); // another operation in between
    const std::vector<NoteView> reversed = View(Working());
    context->RegenerateRhythm(-1);
    EXPECT_EQ(context->LastOperation(), KestrovaContext::kRhythmOperation);
    EXPECT_EQ(context->LastRhythmAlgorithm(), 6);
    // The pitches are those of the reversed line, in its order.
    std::vector<int32> expected;
    for (const NoteView& note : reversed)
        expected.push_back(note.pitch);
    EXPECT_EQ(Pitches(Working()), expected);
    const std::vector<NoteView> once = View(Working());
    context->RegenerateRhythm(-1);
    EXPECT_EQ(View(Working()), once);
}

TEST_F(KestrovaContextRhythmTest, RhythmFromMIDIKeepsLockedNotes)
{
    PhraseNoteList line = Line(1024, 4, 256, 200);
    line.events[1].flags |= kNoteLocked;
    Install(line);
    PhraseNoteList dropped;
    dropped.Clear(512);
    dropped.AddEvent(FixedPitchNote(0, 64, 36));
    dropped.AddEvent(FixedPitchNote(96, 64, 36));
    context->MidiRhythmNotes() = dropped;
    context->Options().rhythm_repetition_bars = 0;
    context->ApplyRhythmFromMIDI(false);
    bool found = false;
    for (const PhraseNoteEvent& event : Working().events) {
        if (!event.IsLocked())
            continue;
        found = true;
        EXPECT_EQ(event.position, 256);
        EXPECT_EQ(event.length, 200);
        EXPECT_EQ(event.pitch, 49);
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(Working().events.Count(), 4);
}

} // namespace

namespace {

TEST_F(KestrovaContextRhythmTest, NotesAndRestsNeverMoveALockedGroup)
{
    for (const int16 order : {1, 2}) {
        SCOPED_TRACE(order);
        PhraseNoteList line = Line(2048, 8, 256, 128);
        line.events[3].flags |= kNoteLocked;
        Install(line);
        context->Options().notes_rests_order_change = order;
        context->Options().notes_rests_change_count = 4;
        context->RegenerateRhythm(7);
        std::vector<int32> pitches = Pitches(Working());
        std::sort(pitches.begin(), pitches.end());
        EXPECT_EQ(pitches, (std::vector<int32>{48, 49, 50, 51, 52, 53, 54, 55}));
        EXPECT_EQ(Working().length, 2048);
        for (const PhraseNoteEvent& event : Working().events) {
            if (event.pitch == 51) {
                EXPECT_TRUE(event.IsLocked());
                EXPECT_EQ(event.position, 768);
                EXPECT_EQ(event.length, 128);
            } else if (event.position > 768) {
                EXPECT_GE(event.position, 896); // after the locked note, never inside it
            }
        }
    }
}

} // namespace
