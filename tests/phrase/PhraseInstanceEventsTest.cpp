// Instance event rendering (key switches, start messages, notes and lanes), accent
// velocities, voicing doublings and the instance-level pitch operations.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/ControllerLane.h"
#include "phrase/PhraseInstance.h"
#include "tests/phrase/PhraseFakes.h"

using namespace phrase_test;

namespace {

// Each test builds its input by hand, as note lists, lanes or a fake track, so no generator has to
// run first. Event tests pass a tick window to RenderEvents through Render, which uses a fresh
// sink per call, so each returned list describes one window only. Note positions count from the
// instance's start, while windows and recorded ticks include instance.position. The velocity and
// pitch tests mainly call one operation on the instance and then read the note lists it changed.
std::vector<RecordedEvent> Render(PhraseInstance& instance, int32 from, int32 to)
{
    RecordingSink sink;
    instance.RenderEvents(from, to, sink);
    return sink.events;
}

// Compares the whole status byte, channel bits included, so 0x90 counts note-ons of the first MIDI
// channel and a 0x91 would not be counted.
int32 CountStatus(const std::vector<RecordedEvent>& events, uint8 status)
{
    int32 count = 0;
    for (const RecordedEvent& event : events)
        count += event.status == status ? 1 : 0;
    return count;
}

} // namespace

TEST(InstanceEventRenderingTest, NotesInAWindow)
{
    FakeTrack track;
    PhraseInstance instance;
    instance.track = &track;
    instance.position = 1000;
    PhraseNoteEvent note = FixedNote(0, 100, 60);
    note.harmonyClass = 2;
    note.degree = 3;
    instance.renderedNotes.AddEvent(note);
    const std::vector<RecordedEvent> events = Render(instance, 0, 2000);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].tick, 1000);
    EXPECT_EQ(events[0].length, 100);
    EXPECT_EQ(events[0].status, 0x90);
    EXPECT_EQ(events[0].data1, 60);
    EXPECT_EQ(events[0].data2, 127);
    // The tag packs two 16-bit halves: degree 3 in the upper one and harmonyClass 2 in the lower
    // one, which gives 0x00030002.
    EXPECT_EQ(events[0].tag, 0x00030002u);
    EXPECT_EQ(events[0].trackId, 7);
    EXPECT_EQ(events[1].tick, 1100);
    EXPECT_EQ(events[1].status, 0x80);
    EXPECT_EQ(events[1].data2, 127);

    // The end of a window is exclusive, so {0, 1000} misses the note-on at tick 1000. A window of
    // a single tick is a case of its own: {1000, 1001} does contain that tick and still yields no
    // note-on, while {1100, 1101} does yield the note-off.
    const struct {
        int32 from;
        int32 to;
        int32 noteOns;
        int32 noteOffs;
    } windows[] = {
        {1050, 2000, 0, 1}, // started before the window: only its end
        {1000, 1001, 0, 0}, // one tick: no note-ons
        {1100, 1101, 0, 1}, // one tick on the end: the note-off
        {0, 1000, 0, 0},    // the note starts at the window's end
    };
    for (const auto& w : windows) {
        SCOPED_TRACE(w.from);
        const std::vector<RecordedEvent> part = Render(instance, w.from, w.to);
        EXPECT_EQ(CountStatus(part, 0x90), w.noteOns);
        EXPECT_EQ(CountStatus(part, 0x80), w.noteOffs);
    }
    // The same window returned two events above, so the empty result comes from the silenced flag
    // alone. It holds back note-offs as well as note-ons.
    instance.silenced = 1;
    EXPECT_TRUE(Render(instance, 0, 2000).empty());
}

TEST(InstanceEventRenderingTest, NeverSendsBytesOutsideMidi)
{
    PhraseInstance instance;
    // A pitch outside 0..127 drops the note instead of being masked: 191 & 0x7F would sound as 63.
    // Velocity is the factor times 127, capped at 127, and 63.5 goes down to 63. The factor 1e30
    // needs the cap before the conversion to an integer, because converting a float that doesn't
    // fit is undefined in C++.
    const struct {
        int32 pitch;
        float factor;
        int32 sent;     // note-ons
        uint8 velocity; // of the one sent
    } cases[] = {
        {60, 1.0f, 1, 127},     {60, 1.5f, 1, 127},   {60, 0.5f, 1, 63}, {60, 0.0f, 0, 0},
        {60, -1.0f, 0, 0},      {128, 1.0f, 0, 0},    {191, 1.0f, 0, 0}, {-1, 1.0f, 0, 0},
        {kNoPitch, 1.0f, 0, 0}, {127, 1e30f, 1, 127},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pitch);
        SCOPED_TRACE(c.factor);
        instance.renderedNotes.Clear(1024);
        PhraseNoteEvent note = FixedNote(0, 10, c.pitch);
        // Set again directly so that exactly this value, such as 191 or -1, reaches the renderer,
        // whatever the helper makes of an argument outside the MIDI range.
        note.pitch = int16(c.pitch);
        note.velocityFactor = c.factor;
        instance.renderedNotes.AddEvent(note);
        const std::vector<RecordedEvent> events = Render(instance, 0, 100);
        EXPECT_EQ(CountStatus(events, 0x90), c.sent);
        // Note-offs are checked too. MIDI data bytes have seven bits, and a value of 128 or more
        // would be taken for a status byte by the receiver.
        for (const RecordedEvent& event : events) {
            EXPECT_LT(event.data1, 128);
            EXPECT_LT(event.data2, 128);
            if (event.status == 0x90) {
                EXPECT_EQ(event.data2, c.velocity);
            }
        }
    }
}

TEST(InstanceEventRenderingTest, AVelocityComesBackThroughItsFactorUnchanged)
{
    // The factor of a note of velocity v is v / 127; the note-on must carry v again.
    PhraseInstance instance;
    // Starts at 1 because a velocity of 0 sends no note-on and the assertion below expects exactly
    // one. Plain truncation would send v - 1 wherever v / 127 * 127 lands just under v in single
    // precision, yet rounding to nearest would turn the 63.5 of the test above into 64. The
    // conversion has to satisfy both tests.
    for (int32 velocity = 1; velocity <= 127; velocity++) {
        SCOPED_TRACE(velocity);
        instance.renderedNotes.Clear(1024);
        PhraseNoteEvent note = FixedNote(0, 10, 60);
        note.velocityFactor = float(velocity) / 127.0f;
        instance.renderedNotes.AddEvent(note);
        const std::vector<RecordedEvent> events = Render(instance, 0, 100);
        ASSERT_EQ(CountStatus(events, 0x90), 1);
        for (const RecordedEvent& event : events) {
            if (event.status == 0x90) {
                EXPECT_EQ(event.data2, velocity);
            }
        }
    }
}

TEST(InstanceEventRenderingTest, SilentNotesStillRenderTheirLanes)
{
    RegisterControllerLaneHooks();
    PhraseInstance instance;
    PhraseNoteEvent note = FixedNote(0, 100, 60);
    // A zero factor suppresses the note-on and its note-off together, but the note still has to be
    // visited for its lane. Skipping silent notes early in the renderer would lose their
    // controller events.
    note.velocityFactor = 0.0f;
    note.lanes = new CCEnvelopeList();
    note.lanes->AddLane(1)->SetPoint(0, 0.5f);
    instance.renderedNotes.AddEvent(note);
    const std::vector<RecordedEvent> events = Render(instance, 0, 200);
    EXPECT_EQ(CountStatus(events, 0x90), 0);
    EXPECT_EQ(CountStatus(events, 0x80), 0);
    // Only a minimum is checked, so the test doesn't fix how many controller events the renderer
    // makes out of a single point.
    EXPECT_GE(CountStatus(events, 0xB0), 1);
}

TEST(InstanceEventRenderingTest, ArticulationOnlyBeforeTheFirstNote)
{
    PhraseInstance instance;
    // CC value 0x7F on controller 0x40, key switch 0x24 with velocity 0x50.
    instance.articulation = 0x2450407F;
    instance.renderedNotes.AddEvent(FixedNote(0, 100, 60));
    PhraseNoteEvent second = FixedNote(200, 100, 62);
    second.SetStartMessage1Word(0x30FF0000 | 0x6400 | 0xFF00FF); // key switch only
    // The byte order is that of the articulation word above: key 0x30 in the top byte, velocity
    // 0x64 in the next. These are the two values that later[0] must show.
    second.SetStartMessage1Word(0x3064FFFF);                     // note 0x30 velocity 0x64
    instance.renderedNotes.AddEvent(second);

    const std::vector<RecordedEvent> all = Render(instance, 0, 1000);
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(all[0].status, 0x90);
    EXPECT_EQ(all[0].data1, 0x24);
    EXPECT_EQ(all[0].data2, 0x50);
    // A key switch is a short note of its own, 32 ticks long. Its note-off at tick 32 is recorded
    // ahead of the controller event and of the first note, whose position is 0, so the list is not
    // sorted by tick and the indexes below follow the order of sending.
    EXPECT_EQ(all[0].length, 32);
    EXPECT_EQ(all[1].tick, 32);
    EXPECT_EQ(all[1].status, 0x80);
    EXPECT_EQ(all[2].status, 0xB0);
    EXPECT_EQ(all[2].data1, 0x40);
    EXPECT_EQ(all[2].data2, 0x7F);
    EXPECT_EQ(all[3].data1, 60);

    // A window after the first note: its articulation is not sent for the second one.
    const std::vector<RecordedEvent> later = Render(instance, 150, 1000);
    // The window starts at 150, after the first note has ended at 100, so only the note at 200
    // falls inside. Every event is checked, so the articulation's note-off would be noticed as
    // well as its note-on.
    for (const RecordedEvent& event : later)
        EXPECT_NE(event.data1, 0x24);
    EXPECT_EQ(later[0].data1, 0x30); // the second note's own start message
    EXPECT_EQ(later[0].data2, 0x64);
}

TEST(InstanceEventRenderingTest, DefinitionLanesRenderAtTheInstance)
{
    PhraseInstance instance;
    instance.position = 512;
    // The lane belongs to the instance and there are no notes at all, so controller events must
    // not depend on the note loop. Its point at 0 counts from the instance's start and therefore
    // comes out at tick 512.
    instance.AddLane(7)->SetPoint(0, 1.0f);
    const std::vector<RecordedEvent> events = Render(instance, 512, 1024);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events[0].status, 0xB0);
    EXPECT_EQ(events[0].data1, 7);
    EXPECT_EQ(events[0].tick, 512);
}

TEST(AccentVelocityTest, SymbolsWithAndWithoutExpression)
{
    // No track is set yet, so the first table shows the values used without an Expression
    // controller. Bytes up to 127 stand for themselves, 255, 254 and 253 are the three accents,
    // and 200, which is neither, gives 100.
    PhraseInstance instance;
    const struct {
        int32 byte;
        int32 expected;
    } plain[] = {{0, 0}, {90, 90}, {127, 127}, {255, 127}, {254, 100}, {253, 76}, {200, 100}};
    for (const auto& c : plain)
        EXPECT_EQ(instance.GetAccentVelocity(c.byte), c.expected) << c.byte;

    FakeTrack track;
    track.trackControllers.push_back(
        MakeController("Expression", {"Strong Accent", "Medium Accent", "Weak Accent"}));
    PhraseController& expression = *track.trackControllers[0];
    expression.params[0].value = 200.0f;
    expression.params[2].value = 50.0f;
    expression.params[1].flags = 0; // follows its envelope
    expression.params[1].envelope.SetPoint(0, 20.0f);
    expression.params[1].envelope.SetPoint(1000, 80.0f);
    instance.track = &track;
    // The instance starts at 2000, beyond the last envelope point at 1000, so the medium accent
    // reads 80 percent.
    instance.position = 2000;
    // The parameters are percentages of 127 with the fraction dropped: 50 percent is 63.5 and
    // gives 63, 80 percent is 101.6 and gives 101, and 200 percent is capped at 127. Byte 200 is
    // no accent symbol, so the controller doesn't change it.
    EXPECT_EQ(instance.GetAccentVelocity(253), 63);
    EXPECT_EQ(instance.GetAccentVelocity(255), 127);
    EXPECT_EQ(instance.GetAccentVelocity(254), 101); // the envelope's last value
    EXPECT_EQ(instance.GetAccentVelocity(200), 100);
}

TEST(AccentVelocityTest, AccentFactorsComeFromTheVelocityBytes)
{
    // Only 253 to 255 are symbols here. Bytes 128 to 252 follow the plain rule and give factors
    // above 1, for example 252 / 127 = 1.98. Nothing is capped at this stage; the note-on does
    // that when the events are rendered.
    const struct {
        uint8 velocity;
        float factor;
    } cases[] = {
        {255, 1.0f},
        {254, 0.8f},
        {253, 0.6f},
        {0, 0.0f},
        {1, 1.0f / 127.0f},
        {100, 100.0f / 127.0f},
        {127, 1.0f}, // a plain v is v / 127
        {128, 128.0f / 127.0f},
        {200, 200.0f / 127.0f},
        {252, 252.0f / 127.0f}, // so is any other
    };
    PhraseInstance instance;
    for (const auto& c : cases) {
        PhraseNoteEvent note = FixedNote(0, 10, 60);
        note.velocity = c.velocity;
        note.velocityFactor = 0.5f; // whatever an earlier step left
        instance.renderedNotes.AddEvent(note);
    }
    // The free slot is added straight to the array, so it sits behind the ten cases at index 10.
    // Its factor must still be 0.5 afterwards, which shows that ResolveAccentFactors skips free
    // slots.
    PhraseNoteEvent free = FixedNote(0, 10, 60);
    free.flags = kNoteFreeSlot;
    free.velocityFactor = 0.5f;
    instance.renderedNotes.events.Add(free);
    instance.ResolveAccentFactors();
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE(int(cases[i].velocity));
        EXPECT_NEAR(instance.renderedNotes.events[int32(i)].velocityFactor, cases[i].factor, 1e-6);
    }
    EXPECT_EQ(instance.renderedNotes.events[int32(std::size(cases))].velocityFactor, 0.5f);
}

TEST(AccentVelocityTest, EveryPlainVelocityComesOutAsItself)
{
    // A factor of v / 127 gives the note-on velocity v, however single precision reached
    // it: from the byte here, or as the velocity variations write it (v times 0.007874016,
    // then an expression of 100 %).
    for (const bool asVariations : {false, true}) {
        SCOPED_TRACE(asVariations ? "as the variations compute it" : "from the byte");
        PhraseInstance instance;
        for (int32 v = 1; v <= 127; v++) {
            // A spacing of 16 ticks with a length of 8 keeps the notes apart and in order of
            // velocity. The last one starts at 127 * 16 = 2032, well inside the rendered window of
            // 4096.
            PhraseNoteEvent note = FixedNote(v * 16, 8, 60);
            note.velocity = uint8(v);
            instance.renderedNotes.AddEvent(note);
        }
        instance.ResolveAccentFactors();
        // Runs after ResolveAccentFactors because that call writes the same field and would
        // replace these values.
        if (asVariations) {
            for (PhraseNoteEvent& note : instance.renderedNotes.events)
                note.velocityFactor = 100.0f * (float(note.velocity) * 0.007874016f) * 0.01f;
        }
        int32 expected = 1;
        for (const RecordedEvent& event : Render(instance, 0, 4096)) {
            if (event.status == 0x90) {
                EXPECT_EQ(event.data2, expected++);
            }
        }
        // The counter starts at 1 and moves once per note-on, so 128 proves that all 127 notes
        // were sent.
        EXPECT_EQ(expected, 128);
    }
}

TEST(InstancePitchTest, TransposeNotePitchesOnBothLists)
{
    FakeTrack track;
    PhraseInstance instance;
    instance.transposeAmount = 2;
    instance.transposeMode = 1;
    instance.renderedNotes.AddEvent(FixedNote(0, 100, 60));
    instance.workingNotes.AddEvent(FixedNote(0, 100, 64));
    // The last argument decides whether workingNotes moves along. With false only the rendered
    // note goes from 60 to 62, and the 64 in the working list becomes 66 only through the second
    // call. The first call must also refresh renderedRange.
    TransposeNotePitches(instance, 0, 1024, &track.chord, &track.scale, true, false, false);
    EXPECT_EQ(instance.renderedNotes.events[0].pitch, 62);
    EXPECT_EQ(instance.renderedRange.highest, 62);
    EXPECT_EQ(instance.workingNotes.events[0].pitch, 64);
    TransposeNotePitches(instance, 0, 1024, &track.chord, &track.scale, true, false, true);
    EXPECT_EQ(instance.workingNotes.events[0].pitch, 66);
}

TEST(InstancePitchTest, TransposeRangeSnapsByStyle)
{
    FakeTrack track;
    PhraseInstance instance;
    PhraseNoteEvent outside;
    outside.flags = kNoteAbsoluteMode;
    outside.noteIndex = 61; // C#, outside C major
    outside.pitch = 61;
    instance.renderedNotes.AddEvent(outside);
    PhraseNoteEvent chordNote;
    chordNote.flags = kNoteChordMode;
    chordNote.noteIndex = 1;
    chordNote.semitones = 1; // 65: a chord note keeps whatever it computes
    // A starting pitch of 0 shows that a chord note is computed anew from its index and semitones,
    // 64 + 1 = 65, and not shifted from its old pitch.
    chordNote.pitch = 0;
    instance.renderedNotes.AddEvent(chordNote);
    instance.transposeAmount = 0;
    const struct {
        int32 style;
        int16 expected;
    } cases[] = {{0, 61}, {2, 62}, {3, 60}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        instance.transposeStyle = c.style;
        // The previous style has already written its result here, so 61 is restored to give each
        // style the same note outside the scale. With a transposeAmount of 0 any change comes from
        // snapping alone.
        instance.renderedNotes.events[0].pitch = 61;
        instance.TransposeRange(0, 1024, track.chord, &track.scale, nullptr);
        EXPECT_EQ(instance.renderedNotes.events[0].pitch, c.expected);
    }
    EXPECT_EQ(instance.renderedNotes.events[1].pitch, 65);
}

// A piano part moved toward the voicing of the chord before keeps its left hand: the bass
// note stays below every note of the right hand and never lands on one of its keys (which
// the same-pitch cleanup of a track would silence). Over a ii-V-I in B flat the I chord
// moves an octave down toward ii.
TEST(InstancePitchTest, TransposeRangeKeepsTheBassBelowTheMovedVoicing)
{
    Scale scale;
    scale.InitFromName("Major");
    scale.root = 10;
    // The root was changed after the scale was initialised, so the degree table is rebuilt before
    // any chord is resolved against it.
    scale.UpdateDegreeTable();
    const auto chordOf = [&scale](int16 root, std::vector<int16> intervals) {
        BasicChord chord;
        chord.InitFromNotes("test", int32(intervals.size()), intervals.data(), false);
        chord.SetRootNote(root);
        chord.ResolveNotes(&scale);
        return chord;
    };
    const BasicChord two = chordOf(0, {0, 3, 7, 10});
    const BasicChord five = chordOf(5, {0, 4, 7, 10});
    const BasicChord one = chordOf(10, {0, 4, 7, 11});
    const struct {
        const char* what;
        const BasicChord* chord;
        const BasicChord* reference;
    } cases[] = {
        {"I toward ii", &one, &two},
        {"V toward ii", &five, &two},
        {"I alone", &one, nullptr},
        {"I toward itself", &one, &one},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PhraseInstance instance;
        instance.transposeStyle = 1;
        PhraseNoteEvent bass;
        bass.flags = 0x880; // the bass note, as the piano pattern's left hand writes it
        bass.octave = -2;
        instance.renderedNotes.AddEvent(bass);
        for (int8 slot = 0; slot < 4; slot++) {
            PhraseNoteEvent voice;
            voice.flags = 0x901; // the right hand's voicing, one octave down
            voice.noteIndex = slot;
            voice.octave = -1;
            instance.renderedNotes.AddEvent(voice);
        }
        instance.TransposeRange(0, 1024, *c.chord, &scale, c.reference);
        const int16 bassPitch = instance.renderedNotes.events[0].pitch;
        EXPECT_EQ(bassPitch % 12, c.chord->fRoot);
        for (int32 i = 1; i < 5; i++)
            EXPECT_LT(bassPitch, instance.renderedNotes.events[i].pitch) << i;
    }
}

TEST(InstancePitchTest, MarkAnticipatedNotes)
{
    PhraseInstance instance;
    instance.position = 1024;
    // AddEvent keeps the order of insertion, so events[0] is the note at 250. It lies 6 ticks
    // before 256 and counts as an early 256, hence the offset of -6. The note at 200 is 56 ticks
    // short of that line and stays unmarked.
    instance.definition.notes.AddEvent(FixedNote(250, 10, 60));
    instance.definition.notes.AddEvent(FixedNote(200, 10, 60));
    instance.MarkAnticipatedNotes();
    EXPECT_EQ(instance.definition.notes.events[0].timingOffset, -6);
    EXPECT_EQ(instance.definition.notes.events[0].GridStart(), 256);
    EXPECT_EQ(instance.definition.notes.events[1].timingOffset, 0);
}

TEST(InstancePitchTest, VoicingDoublingsAddOctaves)
{
    FakeTrack track;
    BasicChord chord;
    chord.ResetToMajor();
    chord.SetVoicingName("doubled@0,1;0;0");
    chord.ResolveNotes(&track.scale);
    PhraseInstance instance;
    PhraseNoteEvent root;
    root.flags = kNoteChordMode;
    root.noteIndex = 0;
    root.pitch = 60;
    instance.renderedNotes.AddEvent(root);
    PhraseNoteEvent third = root;
    third.noteIndex = 1;
    instance.renderedNotes.AddEvent(third);
    instance.AddVoicingDoublings(chord);
    ASSERT_EQ(instance.renderedNotes.events.Count(), 3);
    int32 doubled = 0;
    for (const PhraseNoteEvent& event : instance.renderedNotes.events) {
        // The two notes added above carry only kNoteChordMode, so this flag singles out the copy
        // made by AddVoicingDoublings. An instance linked to this one leaves out notes with that
        // flag when it copies.
        if ((event.flags & kNoteNotLinked) != 0) {
            doubled++;
            EXPECT_EQ(event.noteIndex, 0);
            EXPECT_EQ(event.octave, 1);
        }
    }
    EXPECT_EQ(doubled, 1);
}
