// Phrase note lists: default content, ordering, insertion with free slots and in monophonic
// form, removal passes, basic-note conversion, section mapping and the "tsln" chunk.
#include "phrase/PhraseNoteList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "phrase/ControllerLane.h"
#include "phrase/NoteList.h"
#include "tests/phrase/ChunkImages.h"

using namespace phrase_test;

namespace {

// The pitch is 60 whatever the index, so the index can serve as a mark that tells events at one
// position apart. The flags stay 0: no mode, and not a free slot.
PhraseNoteEvent MakeEvent(int32 position, int32 length = 100, int8 noteIndex = 0)
{
    PhraseNoteEvent event;
    event.position = position;
    event.length = length;
    event.noteIndex = noteIndex;
    event.pitch = 60;
    return event;
}

// Clear removes the eight notes a new list starts with. AddEvent appends without sorting, so the
// events stand in the order given, and a test can build a list that is out of order.
PhraseNoteList MakeList(std::initializer_list<int32> positions)
{
    PhraseNoteList list;
    list.Clear(1024);
    for (const int32 position : positions)
        list.AddEvent(MakeEvent(position));
    return list;
}

// Free slots show as -1, which keeps their place visible in the comparison. A used event at
// position -1 would look the same, so tests that use free slots avoid that position.
std::vector<int32> Positions(const PhraseNoteList& list)
{
    std::vector<int32> positions;
    for (const PhraseNoteEvent& event : list.events)
        positions.push_back(event.IsFree() ? -1 : event.position);
    return positions;
}

// The fatal count check leaves this helper before the loop could index past the shorter list, but
// the calling test goes on. Lanes are not compared.
void ExpectSameEvents(const PhraseNoteList& a, const PhraseNoteList& b)
{
    ASSERT_EQ(a.events.Count(), b.events.Count());
    for (int32 i = 0; i < a.events.Count(); i++) {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& x = a.events[i];
        const PhraseNoteEvent& y = b.events[i];
        EXPECT_EQ(x.position, y.position);
        EXPECT_EQ(x.timingOffset, y.timingOffset);
        EXPECT_EQ(x.length, y.length);
        EXPECT_EQ(x.velocityFactor, y.velocityFactor);
        EXPECT_EQ(x.flags, y.flags);
        EXPECT_EQ(x.pitch, y.pitch);
        EXPECT_EQ(x.enteredPitch, y.enteredPitch);
        EXPECT_EQ(x.noteIndex, y.noteIndex);
        EXPECT_EQ(x.scaleSteps, y.scaleSteps);
        EXPECT_EQ(x.semitones, y.semitones);
        EXPECT_EQ(x.octave, y.octave);
        EXPECT_EQ(x.velocity, y.velocity);
        EXPECT_EQ(x.StartMessage1Word(), y.StartMessage1Word());
        EXPECT_EQ(x.StartMessage2Word(), y.StartMessage2Word());
        EXPECT_EQ(x.aux1, y.aux1);
        EXPECT_EQ(x.aux2, y.aux2);
        EXPECT_EQ(x.aux3, y.aux3);
        EXPECT_EQ(x.aux4, y.aux4);
    }
}

// A list whose events differ in every saved field.
PhraseNoteList MakeBusyList()
{
    PhraseNoteList list;
    list.Clear(3072);
    // Positions run -10, 290, 590, 890, 1190: already in order, with a negative one among them.
    // The factors go in eighths from 0.5 to 1.0 and are exact in binary, so equality holds after
    // loading.
    for (int32 i = 0; i < 5; i++) {
        PhraseNoteEvent event = MakeEvent(i * 300 - 10, 120 + i, int8(i - 2));
        event.timingOffset = i;
        event.velocityFactor = 0.5f + float(i) / 8.0f;
        event.flags = 0x4010u | (uint32(i) << 10);
        event.pitch = int16(48 + i);
        event.enteredPitch = int16(50 + i);
        event.scaleSteps = int8(i % 3 - 1);
        event.semitones = int8(-i);
        event.octave = int8(i - 1);
        // Gives 250 to 254, all above 127, so a reader that mishandled the sign of the byte would
        // be noticed.
        event.velocity = uint8(250 + i);
        event.SetStartMessage1Word(0x11223344u + uint32(i));
        event.aux1 = i * 7;
        event.aux2 = -i;
        event.aux3 = i << 20;
        event.aux4 = 1000 - i;
        list.AddEvent(event);
    }
    return list;
}

} // namespace

// A new list is not empty: eight notes of 128 fill the length of 1024 exactly. Code that builds a
// list from nothing has to clear it first.
TEST(PhraseNoteListTest, DefaultContentIsEightRhythmNotes)
{
    PhraseNoteList list;
    EXPECT_EQ(list.length, 1024);
    ASSERT_EQ(list.events.Count(), 8);
    for (int32 i = 0; i < 8; i++) {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& event = list.events[i];
        EXPECT_EQ(event.position, i * 128);
        EXPECT_EQ(event.length, 128);
        EXPECT_EQ(event.flags, 0x4010u);
        EXPECT_EQ(event.pitch, 60);
        EXPECT_EQ(event.enteredPitch, 60);
        EXPECT_EQ(event.noteIndex, 60);
        EXPECT_EQ(event.velocity, 255);
        EXPECT_EQ(event.velocityFactor, 1.0f);
        EXPECT_EQ(event.StartMessage1Word(), 0xFFFFFFFFu);
        EXPECT_EQ(event.GuitarPositionWord(), 0x00FFFFFFu);
    }
    // Changing the length neither adds nor removes notes, nor does it move them.
    list.length = 96; // the content is made once
    EXPECT_EQ(list.events.Count(), 8);

    // A negative argument empties the list and keeps its length; a length of 0 or more is given to
    // set it.
    list.Clear(-1);
    EXPECT_EQ(list.length, 96);
    EXPECT_TRUE(list.events.IsEmpty());
    list.AddEvent(MakeEvent(5));
    list.RemoveAll();
    EXPECT_EQ(list.length, 96);
    EXPECT_TRUE(list.events.IsEmpty());
}

// Position decides first, then the signed note index. If either event has scale steps, the steps
// are compared and the semitones ignored; only when neither has any do the semitones count. The
// octave comes last.
TEST(PhraseNoteListTest, EventOrderComparesPositionIndexOffsetsOctave)
{
    const auto make = [](int32 position, int8 index, int8 steps, int8 semis, int8 oct) {
        PhraseNoteEvent event;
        event.position = position;
        event.noteIndex = index;
        event.scaleSteps = steps;
        event.semitones = semis;
        event.octave = oct;
        return event;
    };
    // In "one step and none" the steps 0 and 1 decide, although the semitones are 9 and 0. In
    // "equal steps skip semitones" the steps tie at 1, so the octaves 0 and 1 decide, again in
    // spite of the 9.
    const struct {
        const char* name;
        PhraseNoteEvent a;
        PhraseNoteEvent b;
        bool aFirst;
        bool bFirst;
    } cases[] = {
        {"position", make(-5, 9, 0, 0, 0), make(0, 0, 0, 0, 0), true, false},
        {"signed note index", make(0, -1, 0, 0, 0), make(0, 1, 0, 0, 0), true, false},
        {"semitones when no steps", make(0, 1, 0, -2, 5), make(0, 1, 0, 3, 0), true, false},
        {"steps over semitones", make(0, 1, 1, 9, 0), make(0, 1, 2, 0, 0), true, false},
        {"equal steps skip semitones", make(0, 1, 1, 9, 0), make(0, 1, 1, 0, 1), true, false},
        {"one step and none", make(0, 1, 0, 9, 0), make(0, 1, 1, 0, 0), true, false},
        {"octave last", make(0, 1, 0, 0, -1), make(0, 1, 0, 0, 0), true, false},
        {"equivalent", make(0, 1, 0, 0, 0), make(0, 1, 0, 0, 0), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PhraseNoteList::EventGoesBefore(c.a, c.b), c.aFirst);
        // Asked both ways, because a sort needs a strict order: two equivalent events must give
        // false in each direction.
        EXPECT_EQ(PhraseNoteList::EventGoesBefore(c.b, c.a), c.bFirst);
    }
}

// Positions alone decide whether a sort takes place; once it does, the full event order applies.
// The result tells whether anything was sorted.
TEST(PhraseNoteListTest, SortEventsOnlyWhenPositionsAreOutOfOrder)
{
    PhraseNoteList same;
    same.Clear(1024);
    // Index 64 stands before 60 at one position. The full order would swap them, but the positions
    // are not out of order, so the list stays as entered.
    same.AddEvent(MakeEvent(0, 100, 64));
    same.AddEvent(MakeEvent(0, 100, 60));
    EXPECT_FALSE(same.SortEvents());
    EXPECT_EQ(same.events[0].noteIndex, 64);

    PhraseNoteList mixed = MakeList({512, 0, 256, 0});
    // This event is last in the list and shares position 0 with another. Its lower index must
    // bring it to the front once the sort runs.
    mixed.events[3].noteIndex = -4;
    EXPECT_TRUE(mixed.SortEvents());
    EXPECT_EQ(Positions(mixed), (std::vector<int32>{0, 0, 256, 512}));
    EXPECT_EQ(mixed.events[0].noteIndex, -4);
    EXPECT_FALSE(mixed.SortEvents());

    // A single event has no neighbour to be out of order with.
    PhraseNoteList one = MakeList({7});
    EXPECT_FALSE(one.SortEvents());
}

// The result is the index where the event now stands. It goes behind events at the same position,
// and a free slot is used only if it lies at the place of insertion.
TEST(PhraseNoteListTest, InsertEventKeepsPositionOrderAndReusesFreeRuns)
{
    PhraseNoteList list = MakeList({0, 256, 512});
    // The old event at 256 keeps index 1 and the new one follows it at 2.
    EXPECT_EQ(list.InsertEvent(MakeEvent(256, 10, 9), false), 2);
    EXPECT_EQ(list.events[2].noteIndex, 9);
    EXPECT_EQ(list.InsertEvent(MakeEvent(-10), false), 0);
    EXPECT_EQ(list.InsertEvent(MakeEvent(2000), false), 5);
    EXPECT_EQ(Positions(list), (std::vector<int32>{-10, 0, 256, 256, 512, 2000}));

    PhraseNoteList withFree = MakeList({0, 100, 512});
    withFree.events[1].flags = kNoteFreeSlot;
    // The free slot lies between 0 and 512, just where 256 belongs, so it is filled and the count
    // stays at 3.
    EXPECT_EQ(withFree.InsertEvent(MakeEvent(256), false), 1);
    EXPECT_EQ(Positions(withFree), (std::vector<int32>{0, 256, 512}));
    withFree.events[1].flags = kNoteFreeSlot;
    EXPECT_EQ(withFree.InsertEvent(MakeEvent(600), false), 3); // 512 lies between
    EXPECT_EQ(Positions(withFree), (std::vector<int32>{0, -1, 512, 600}));

    // A free run at the end takes an event that goes last.
    PhraseNoteList tail = MakeList({0, 300, 400});
    // Marks the events at 300 and 400 free. The new event takes the first slot of the run, and the
    // second stays free for a later one.
    tail.MarkRangeFree(300, 1000);
    EXPECT_EQ(tail.InsertEvent(MakeEvent(50), false), 1);
    EXPECT_EQ(Positions(tail), (std::vector<int32>{0, 50, -1}));

    // Even in monophonic form an empty list has no event before the new one to cut, so this is a
    // plain addition at index 0.
    PhraseNoteList empty = MakeList({});
    EXPECT_EQ(empty.InsertEvent(MakeEvent(5), true), 0);
}

// With the second argument true the list keeps a single voice: an event before the new one is cut
// where the new one starts, and an event at the same position is replaced, so the count does not
// grow.
TEST(PhraseNoteListTest, MonophonicInsertCutsOrOverwritesTheVoice)
{
    PhraseNoteList cut = MakeList({});
    cut.AddEvent(MakeEvent(0, 256));
    // The first note lasted until 256 and the new one starts at 100, so its length becomes 100 - 0
    // = 100.
    EXPECT_EQ(cut.InsertEvent(MakeEvent(100, 50), true), 1);
    EXPECT_EQ(cut.events[0].length, 100);

    PhraseNoteList over = MakeList({0, 256, 512});
    // Replaces index 1 instead of going behind it, as the same call would do in polyphonic form.
    EXPECT_EQ(over.InsertEvent(MakeEvent(256, 10, 7), true), 1);
    EXPECT_EQ(over.events.Count(), 3);
    EXPECT_EQ(over.events[1].noteIndex, 7);
    EXPECT_EQ(over.InsertEvent(MakeEvent(512, 10, 8), true), 2); // the last event
    EXPECT_EQ(over.events[2].noteIndex, 8);

    // A short event before is not lengthened.
    PhraseNoteList shortBefore = MakeList({});
    shortBefore.AddEvent(MakeEvent(0, 20));
    shortBefore.AddEvent(MakeEvent(400, 20));
    EXPECT_EQ(shortBefore.InsertEvent(MakeEvent(100), true), 1);
    EXPECT_EQ(shortBefore.events[0].length, 20);

    // Into a free run: the used event before it is cut, or overwritten at its position.
    PhraseNoteList free = MakeList({});
    free.AddEvent(MakeEvent(0, 300));
    free.AddEvent(MakeEvent(50));
    free.AddEvent(MakeEvent(600));
    free.events[1].flags = kNoteFreeSlot;
    // The search for the note to cut has to pass over free slots: the event at 0 with length 300
    // reaches beyond 200 and is shortened to 200.
    EXPECT_EQ(free.InsertEvent(MakeEvent(200), true), 1);
    EXPECT_EQ(free.events[0].length, 200);
    free.events[1].flags = kNoteFreeSlot;
    // The used event at position 0 is overwritten, so the free slot behind it is not needed and
    // stays free.
    EXPECT_EQ(free.InsertEvent(MakeEvent(0, 5, 3), true), 0);
    EXPECT_EQ(free.events[0].noteIndex, 3);
    EXPECT_TRUE(free.events[1].IsFree());

    // Appending cuts the last event.
    PhraseNoteList append = MakeList({});
    append.AddEvent(MakeEvent(0, 1000));
    EXPECT_EQ(append.InsertEvent(MakeEvent(700), true), 1);
    EXPECT_EQ(append.events[0].length, 700);
}

// The argument refers to an element of the array that the insertion shifts and, on growth, moves
// to new storage. InsertEvent must therefore take the event's value before it touches the array,
// or it would store whatever lies at the old address.
TEST(PhraseNoteListTest, InsertingOneOfItsOwnEventsIsSafe)
{
    PhraseNoteList list = MakeList({0, 256, 512});
    for (int32 i = 0; i < 40; i++) // enough to grow the storage
        list.InsertEvent(list.events[1], false);
    // 3 + 40 = 43. Each copy goes behind the events at 256 and before 512, so 512 is pushed to the
    // last index, 42.
    EXPECT_EQ(list.events.Count(), 43);
    EXPECT_EQ(list.events[42].position, 512);
    EXPECT_EQ(list.events[41].position, 256);
}

// Marking and removing are separate steps: events are first flagged or set free in place, with
// indexes unchanged, and a later pass closes the gaps.
TEST(PhraseNoteListTest, RemovalPassesKeepTheSurvivorsInOrder)
{
    PhraseNoteList list = MakeList({0, 100, 200, 300, 400, 500});
    list.events[1].flags |= kNoteToRemove;
    list.events[4].flags |= kNoteToRemove;
    list.RemoveMarked();
    EXPECT_EQ(Positions(list), (std::vector<int32>{0, 200, 300, 500}));

    // The range includes its start and excludes its end: the event at 200 is freed and the one at
    // 500 is kept.
    list.MarkRangeFree(200, 500);
    EXPECT_EQ(Positions(list), (std::vector<int32>{0, -1, -1, 500}));
    list.RemoveFree();
    EXPECT_EQ(Positions(list), (std::vector<int32>{0, 500}));

    // Each position equals the event's index, so the survivors 1 and 2 name the pitches 0 and 127,
    // the two ends of the valid range. Their neighbours -1 and 128 and both markers go.
    PhraseNoteList pitches = MakeList({0, 1, 2, 3, 4, 5});
    const int16 values[] = {-1, 0, 127, 128, kNoPitch, kCutPitch};
    for (int32 i = 0; i < 6; i++)
        pitches.events[i].pitch = values[i];
    pitches.RemoveInvalidPitches();
    EXPECT_EQ(Positions(pitches), (std::vector<int32>{1, 2}));
}

// The basic note's pitch takes the note index, here -3, and not the computed pitch 60; semitones
// and octave travel beside it. source_index records which event a note came from, which
// RetimeFromNoteList relies on.
TEST(PhraseNoteListTest, ToNoteListCarriesThePitchFormBytes)
{
    PhraseNoteList list = MakeList({});
    list.length = 2048;
    PhraseNoteEvent event = MakeEvent(64, 32, -3);
    event.semitones = -2;
    event.octave = 1;
    event.flags = kNoteSelected | kNoteLocked | kNoteChordMode;
    event.velocity = 253;
    list.AddEvent(event);
    event.flags = kNoteFreeSlot; // free slots convert like any event
    event.velocity = 64;
    list.AddEvent(event);

    NoteList notes;
    // The target already has a length and a note, so the test also shows that the conversion
    // replaces old content and does not append to it.
    notes.length = 5;
    AddNewNote(notes.notes).pitch = 99;
    list.ToNoteList(notes);
    EXPECT_EQ(notes.length, 2048);
    ASSERT_EQ(notes.notes.Count(), 2);
    const BasicNote& note = notes.notes[0];
    EXPECT_EQ(note.position, 64);
    EXPECT_EQ(note.length, 32);
    EXPECT_EQ(note.pitch, -3);
    EXPECT_EQ(note.semitone_offset, -2);
    EXPECT_EQ(note.octave, 1);
    EXPECT_EQ(note.source_index, 0);
    EXPECT_EQ(note.flags, kBasicNoteSelected | kBasicNoteLocked);
    // The symbol 253 becomes 76 before it is scaled to the unit range. The factor is the
    // single-precision value near 1/127, repeated here so that the equality can be exact.
    EXPECT_EQ(note.velocity, 76.0f * 0.007874016f);
    EXPECT_EQ(notes.notes[1].source_index, 1);
    // A free slot comes out with both flags set and looks like a used note. Only the event named
    // by source_index can still tell the difference.
    EXPECT_EQ(notes.notes[1].flags, kBasicNoteSelected | kBasicNoteLocked);
}

// An imported note has no chord or scale form, so its pitch 62 goes into pitch, enteredPitch and
// noteIndex alike, and the event is flagged as imported.
TEST(PhraseNoteListTest, FromNoteListBuildsImportedEvents)
{
    NoteList notes;
    notes.length = 768;
    BasicNote& first = AddNewNote(notes.notes);
    first.position = 10;
    first.length = 20;
    first.pitch = 62;
    first.velocity = 0.5f;
    first.flags = kBasicNoteSelected;
    // The first note is filled before this call, because adding another may move the storage and
    // leave the earlier reference dangling.
    BasicNote& second = AddNewNote(notes.notes);
    second.pitch = kPitchlessNote;
    second.velocity = 1.0f;
    second.flags = kBasicNoteLocked;

    PhraseNoteList list;
    list.FromNoteList(notes);
    EXPECT_EQ(list.length, 768);
    ASSERT_EQ(list.events.Count(), 2);
    const PhraseNoteEvent& event = list.events[0];
    EXPECT_EQ(event.position, 10);
    EXPECT_EQ(event.length, 20);
    EXPECT_EQ(event.flags, kNoteImported | kNoteSelected);
    EXPECT_EQ(event.pitch, 62);
    EXPECT_EQ(event.enteredPitch, 62);
    EXPECT_EQ(event.noteIndex, 62);
    // 0.5 x 127 = 63.5, and the fraction is cut off, not rounded.
    EXPECT_EQ(event.velocity, 63);
    EXPECT_EQ(event.StartMessage1Word(), 0xFFFFFFFFu);
    EXPECT_EQ(list.events[1].flags, kNoteImported | kNoteLocked);
    // A pitchless note must get the marker for no pitch, which keeps it out of the range of
    // playable notes.
    EXPECT_EQ(list.events[1].pitch, kNoPitch);
    EXPECT_EQ(list.events[1].velocity, 127);
}

// A rhythm step moves the basic notes and brings them back: every note that names its event
// comes back as that event, whatever its pitch form, with only its place changed (and its
// velocity, when the step changed that); a note that names none comes in as an import.
TEST(PhraseNoteListTest, RetimeFromNoteListKeepsEachEventsPitchForm)
{
    // Covers a chord note, a scale degree and a free slot, so that source_index 0 and 1 name used
    // events and 2 names a slot that must not come back as a note.
    PhraseNoteList list = MakeList({});
    PhraseNoteEvent chordNote = MakeEvent(0, 128, 2); // the third note of the chord
    chordNote.flags = kNoteChordMode | kNoteScaleStepEncoding | kNoteLocked;
    chordNote.pitch = 67;
    chordNote.octave = 1;
    chordNote.scaleSteps = -1;
    chordNote.velocity = 255; // full, a symbol
    list.AddEvent(chordNote);
    PhraseNoteEvent degree = MakeEvent(256, 128, 4);
    degree.flags = kNoteScaleDegreeMode;
    degree.pitch = 67;
    degree.velocity = 90;
    list.AddEvent(degree);
    PhraseNoteEvent free = MakeEvent(512);
    free.flags = kNoteFreeSlot;
    list.AddEvent(free);

    NoteList notes;
    list.ToNoteList(notes);
    // Only place and length change here, so the velocity must return as the symbol 255 and not as
    // the 127 it stands for. The next note gets a new velocity, which does have to be taken over.
    notes.notes[0].position = 300;
    notes.notes[0].length = 50;
    notes.notes[1].position = 0;
    notes.notes[1].velocity = 0.5f;
    BasicNote& imported = AddNewNote(notes.notes);
    imported.position = 700;
    imported.length = 10;
    imported.pitch = 64;
    imported.velocity = 1.0f;
    // A negative index names no event; this note is to be built as FromNoteList would build it.
    imported.source_index = -1;
    notes.length = 2048;

    // Works on a copy, since the expected events are compared with what the list held before.
    PhraseNoteList retimed = list;
    retimed.RetimeFromNoteList(notes);
    EXPECT_EQ(retimed.length, 2048);
    ASSERT_EQ(retimed.events.Count(), 3); // the free slot is no note
    PhraseNoteEvent expected = chordNote;
    expected.position = 300;
    expected.length = 50;
    // Comparing the saved bytes covers all fields of the chunk at once. The event at 300 still
    // stands before the one at 0: retiming follows the order of the notes and does not sort.
    EXPECT_EQ(SaveImage(retimed.events[0]), SaveImage(expected));
    expected = degree;
    expected.position = 0;
    expected.velocity = 63; // the step halved it
    EXPECT_EQ(SaveImage(retimed.events[1]), SaveImage(expected));
    EXPECT_EQ(retimed.events[2].flags, kNoteImported);
    EXPECT_EQ(retimed.events[2].pitch, 64);
    EXPECT_EQ(retimed.events[2].position, 700);
}

TEST(PhraseNoteListTest, VelocityRoundTripThroughBasicNotes)
{
    // The single-precision product loses one on these values, as it always has; everything
    // else comes back, and no factor makes a byte above 127.
    const struct {
        float unit;
        uint8 velocity;
    } outside[] = {
        {1.5f, 127},
        {100.0f, 127},
        {-0.5f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), 127},
    };
    for (int32 v = 1; v <= 127; v++) {
        SCOPED_TRACE(v);
        PhraseNoteList list = MakeList({0});
        list.events[0].velocity = uint8(v);
        NoteList notes;
        list.ToNoteList(notes);
        list.FromNoteList(notes);
        // The lossy values form two chains of doubles, 9, 18, 36, 72 and 13, 26, 52, 104. Doubling
        // a float changes only its exponent, so the product for 18 is exactly twice that for 9: if
        // one falls just short of a whole number and is cut off, so does the other.
        const bool losesOne =
            v == 9 || v == 13 || v == 18 || v == 26 || v == 36 || v == 52 || v == 72 || v == 104;
        EXPECT_EQ(list.events[0].velocity, losesOne ? v - 1 : v);
    }
    for (const auto& c : outside) {
        SCOPED_TRACE(c.unit);
        NoteList notes;
        AddNewNote(notes.notes).velocity = c.unit;
        PhraseNoteList list;
        list.FromNoteList(notes);
        EXPECT_EQ(list.events[0].velocity, c.velocity);
    }
}

// Section n is laid onto the span that starts at target event n. Positions are scaled from the
// section's length to the span's, note lengths are not scaled, and a note that would run past the
// span is cut at its end.
TEST(PhraseNoteListTest, ApplyRhythmSectionsMapsSectionsOntoTargetSpans)
{
    TArray<PhraseNoteEvent> target;
    target.Add(MakeEvent(0, 64));
    target.Add(MakeEvent(512, 32));
    target.Add(MakeEvent(900, 16)); // no section: not mapped

    TArray<PhraseNoteEvent> source;
    source.Add(MakeEvent(0, 200));
    source.Add(MakeEvent(128, 500));
    source.Add(MakeEvent(256, 100));
    source.Add(MakeEvent(1024, 300)); // a section at the list's end

    TArray<PhraseNoteList::note_start> sections;
    // A section holds indexes into the source array, not events, so an index such as 77 has to be
    // checked against the source count of 4.
    PhraseNoteList::note_start first;
    first.start = 0;
    first.length = 256;
    first.events.Add(0);
    first.events.Add(1);
    first.events.Add(77); // out of range: skipped
    PhraseNoteList::note_start second;
    second.start = 256;
    // There is nothing to scale by, and dividing by this length must be avoided. Both notes
    // therefore land on 512, though they start at 256 and 1024 in the source.
    second.length = 0; // no length: its notes go to the span start
    second.events.Add(2);
    second.events.Add(3);
    sections.Add(first);
    sections.Add(second);

    TArray<PhraseNoteEvent> out;
    // The fifth argument selects the lengths: 0 keeps those of the source notes, as far as the
    // span allows.
    PhraseNoteList::ApplyRhythmSections(target, sections, source, 1024, 0, out);
    ASSERT_EQ(out.Count(), 4);
    EXPECT_EQ(out[0].position, 0);
    EXPECT_EQ(out[0].length, 200);
    EXPECT_EQ(out[1].position, 256); // 128 / 256 of the span of 512
    // Start 256 plus the source length 500 would reach 756, past the span's end at 512, so 512 -
    // 256 = 256 remains.
    EXPECT_EQ(out[1].length, 256);   // cut at the span's end
    EXPECT_EQ(out[2].position, 512);
    EXPECT_EQ(out[2].length, 100);
    EXPECT_EQ(out[3].position, 512);
    EXPECT_EQ(out[3].length, 300); // ends at 812, inside the span

    TArray<PhraseNoteEvent> withLengths;
    // With 1, each note takes the length of the target event that its section is laid on: 64 in
    // the first span and 32 in the second.
    PhraseNoteList::ApplyRhythmSections(target, sections, source, 1024, 1, withLengths);
    ASSERT_EQ(withLengths.Count(), 4);
    EXPECT_EQ(withLengths[1].length, 64);
    EXPECT_EQ(withLengths[3].length, 32);
}

TEST(PhraseNoteListTest, TslnRoundTrip)
{
    const PhraseNoteList original = MakeBusyList();
    const std::vector<uint8> image = SaveImage(original);
    // This tag is stored in reading order, unlike the event chunk's, whose bytes appear reversed.
    EXPECT_EQ(std::memcmp(image.data(), "tsln", 4), 0);
    EXPECT_EQ(image[4], 1);
    // Tag, one version byte, two words for length and count, five event chunks without lanes and 2
    // closing bytes: 4 + 1 + 8 + 410 + 2 = 425.
    ASSERT_EQ(image.size(), 4 + 1 + 8 + 5 * 82 + 2u);
    EXPECT_EQ(image[image.size() - 1], 0);

    PhraseNoteList loaded;
    int32 position = 0;
    ASSERT_EQ(LoadImage(image, loaded, &position), kOK);
    EXPECT_EQ(size_t(position), image.size());
    EXPECT_EQ(loaded.length, 3072);
    ExpectSameEvents(loaded, original);

    PhraseNoteList defaults;
    // The target holds five other events, so loading has to replace them and not add the eight to
    // them.
    PhraseNoteList again = MakeBusyList();
    ASSERT_EQ(LoadImage(SaveImage(defaults), again), kOK);
    ExpectSameEvents(again, defaults);

    // An empty list must come back empty; the eight default notes are not put in for a count of 0.
    PhraseNoteList empty = MakeList({});
    empty.length = 7;
    ASSERT_EQ(LoadImage(SaveImage(empty), again), kOK);
    EXPECT_EQ(again.length, 7);
    EXPECT_TRUE(again.events.IsEmpty());
}

// Here the events are bare records of 18 words and 2 further bytes, without the tag and version of
// the event chunk. The fields also stand in another order, so the two forms cannot share one table
// of offsets.
TEST(PhraseNoteListTest, LegacyRecordsLoadAndLeaveWhatFollows)
{
    std::vector<uint8> image = {'t', 's', 'l', 'n', 1};
    AppendInt32(image, 2048);
    AppendInt32(image, 1);
    // Several words have bits set above the field that receives them, to show that only the low
    // part counts: 0x1FF gives the index -1, 0x164 the velocity 0x64, 0x12345 the entered pitch
    // 0x2345 and 0x103 the scale steps 3.
    const int32 fields[] = {
        300,     -4, 96, 0x1FF, int32(0x4011), 0x164, 5, 6, 7, int32(0x24507F01), 0, 0x12345,
        0x10045, -1, 9,  -1,    0x103,         -2,
    };
    for (const int32 field : fields)
        AppendInt32(image, field);
    const float factor = 0.25f;
    // The record starts at 13, behind the list header, and the factor is its eleventh word, at 10
    // x 4 = 40. The table above holds a 0 in that place.
    std::memcpy(image.data() + 13 + 40, &factor, 4);
    image.push_back(0xEE); // the record's two unread bytes
    image.push_back(0xEE);
    image.push_back(0xAA); // what follows the chunk
    image.push_back(0xBB);

    PhraseNoteList list;
    int32 position = 0;
    ASSERT_EQ(LoadImage(image, list, &position), kOK);
    // The reader has to pass over the two 0xEE bytes and stop before 0xAA, or the next chunk would
    // be read from the wrong place.
    EXPECT_EQ(size_t(position), image.size() - 2);
    EXPECT_EQ(list.length, 2048);
    ASSERT_EQ(list.events.Count(), 1);
    const PhraseNoteEvent& event = list.events[0];
    EXPECT_EQ(event.position, 300);
    EXPECT_EQ(event.timingOffset, -4);
    EXPECT_EQ(event.length, 96);
    EXPECT_EQ(event.noteIndex, -1);
    EXPECT_EQ(event.flags, 0x4011u);
    EXPECT_EQ(event.velocity, 0x64);
    EXPECT_EQ(event.aux3, 5);
    EXPECT_EQ(event.aux4, 6);
    EXPECT_EQ(event.aux1, 7);
    EXPECT_EQ(event.StartMessage1Word(), 0x24507F01u);
    EXPECT_EQ(event.velocityFactor, 0.25f);
    EXPECT_EQ(event.enteredPitch, 0x2345);
    EXPECT_EQ(event.pitch, 0x45);
    EXPECT_EQ(event.octave, -1);
    EXPECT_EQ(event.aux2, 9);
    EXPECT_EQ(event.StartMessage2Word(), 0xFFFFFFFFu);
    EXPECT_EQ(event.scaleSteps, 3);
    EXPECT_EQ(event.semitones, -2);
    // The record has no guitar position, so the default remains.
    EXPECT_EQ(event.GuitarPositionWord(), 0x00FFFFFFu);
}

TEST(PhraseNoteListTest, BadTslnChunksFailAndLeaveTheListUntouched)
{
    // Without the hooks the flagged event would give kNoLaneHooks and not the kFailed expected for
    // each case.
    RegisterControllerLaneHooks(); // a damaged lane flag reaches the lane reader
    const std::vector<uint8> good = SaveImage(MakeBusyList());
    const auto patched = [&](size_t offset, std::initializer_list<uint8> bytes) {
        std::vector<uint8> image = good;
        size_t at = offset;
        for (const uint8 byte : bytes)
            image[at++] = byte;
        return image;
    };
    // The offsets follow the header: version at 4, length at 5, count at 9, first event at 13.
    // With the count raised from 5 to 6, the 2 closing bytes cannot pass as a sixth event. The
    // lane flag at 13 + 80 makes the reader take the second event's tag for a lane list.
    const struct {
        const char* name;
        std::vector<uint8> image;
    } cases[] = {
        {"empty", {}},
        {"tag only", {'t', 's', 'l', 'n'}},
        {"wrong tag", patched(0, {'t', 's', 'l', 'm'})},
        {"version 2", patched(4, {2})},
        {"version 0", patched(4, {0})},
        {"negative count", patched(9, {0xFF, 0xFF, 0xFF, 0xFF})},
        {"count beyond the bytes", patched(9, {0x00, 0x00, 0x00, 0x10})},
        {"count one too many", patched(9, {6})},
        {"an event of version 2", patched(13 + 4, {2})},
        {"a damaged lane flag", patched(13 + 80, {1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseNoteList target;
        // Neither the default 1024 nor the 3072 of the image, so both a reset and a partial load
        // would be seen.
        target.length = 4444;
        int32 position = -1;
        EXPECT_EQ(LoadImage(c.image, target, &position), kFailed);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(target.length, 4444);
        EXPECT_EQ(target.events.Count(), 8);
        // The last default note, at 7 x 128 = 896.
        EXPECT_EQ(target.events[7].position, 896);
    }
}

// A list whose event carries lanes loads them with the lane hooks registered, and without
// them fails clearly and leaves the list as it was (the lanes would be lost at the next save).
TEST(PhraseNoteListTest, EventLanesNeedTheLaneHooks)
{
    RegisterControllerLaneHooks();
    PhraseNoteList list = MakeBusyList();
    list.events[2].lanes = new CCEnvelopeList; // owned by the event
    // The list owns the lane; the pointer is borrowed in order to set its points.
    CCEnvelope* volume = list.events[2].lanes->AddLane(7);
    volume->SetPoint(0, 0.25f);
    volume->SetPoint(64, 0.75f);
    const std::vector<uint8> image = SaveImage(list);

    PhraseNoteList loaded;
    ASSERT_EQ(LoadImage(image, loaded), kOK);
    ASSERT_NE(loaded.events[2].lanes, nullptr);
    EXPECT_EQ(loaded.events[2].lanes->LaneAt(0)->CountPoints(), 2);
    // Saving again has to give identical bytes, which also covers the values of the points, where
    // the check above looks only at their number.
    EXPECT_EQ(SaveImage(loaded), image);

    // Both lists above still own lanes at this point, so the hooks must be registered again before
    // the test ends.
    SetPhraseNoteLaneHooks(nullptr);
    PhraseNoteList target;
    target.length = 4444;
    const int32 events = target.events.Count();
    int32 position = -1;
    // The event's own status reaches the caller through the list reader, so a failure that
    // registering the hooks would cure stays distinct from damaged data.
    EXPECT_EQ(LoadImage(image, target, &position), PhraseNoteEvent::kNoLaneHooks);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(target.length, 4444);
    EXPECT_EQ(target.events.Count(), events);
    RegisterControllerLaneHooks(); // the list above is released through these
}

TEST(PhraseNoteListTest, EveryTslnTruncationFails)
{
    const std::vector<uint8> image = SaveImage(MakeBusyList());
    // Runs up to an image that lacks only its last byte: the closing bytes are required even when
    // all events have been read.
    for (size_t size = 0; size < image.size(); size++) {
        SCOPED_TRACE(size);
        const std::vector<uint8> cut(image.begin(), image.begin() + std::ptrdiff_t(size));
        PhraseNoteList target;
        int32 position = -1;
        EXPECT_EQ(LoadImage(cut, target, &position), kFailed);
        EXPECT_EQ(position, 0);
        // The image has the length 3072 and five events, so 1024 and 8 show that nothing from the
        // partial read was kept.
        EXPECT_EQ(target.length, 1024);
        EXPECT_EQ(target.events.Count(), 8);
    }
}

TEST(PhraseNoteListTest, CopiesAreDeepAndIndependent)
{
    PhraseNoteList original = MakeBusyList();
    PhraseNoteList copy(original);
    // Changing the copy and then checking the original would reveal shared event storage.
    copy.events[0].position = 9999;
    copy.length = 1;
    EXPECT_EQ(original.events[0].position, -10);
    EXPECT_EQ(original.length, 3072);
    PhraseNoteList assigned;
    assigned = original;
    ExpectSameEvents(assigned, original);
    // The growth step is no saved field and the comparison above does not see it, so it is checked
    // separately.
    EXPECT_EQ(assigned.events.Growth(), 128);
}
