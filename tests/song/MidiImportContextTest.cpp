// The MIDI import context: files built byte by byte read into per-channel records, the
// records classified, the file's meter chosen, controller lanes built, and every kind of
// unusable file refused with the context left as it was.
#include "song/MidiImportContext.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/Status.h"
#include "phrase/ControllerLane.h"
#include "platform/os/KnownFolders.h"
#include "song/MidiDropCache.h"
#include "song/Song.h"
#include "tests/song/MidiFileBytes.h"

using namespace songtest;

namespace {

// The tests build MIDI files as byte arrays from TrackBytes chunks, pass them through
// LoadFromMemory and compare the resulting records, meters, markers and controller lanes with
// values worked out by hand. Load is the way in for nearly all of the context tests: it also
// checks that the error text is empty exactly when the status is kOK, and hands back the warnings
// only on request. Two time scales appear in the expectations: notes and markers keep the file's
// ticks, while signature positions, record spans and lane points count 256 to the quarter note.
// The MidiDropCache tests need real files instead, so each makes a temporary folder, rewrites
// files in it and watches whether the cache reads them again.
int32 Load(MidiImportContext& context, const Bytes& file, PString* notes = nullptr)
{
    PString error;
    PString warnings;
    const int32 status = context.LoadFromMemory(file.data(), file.size(), error, warnings);
    if (notes != nullptr)
        notes->SetTo(warnings.String());
    EXPECT_EQ(status == kOK, error.IsEmpty()) << error.String();
    return status;
}

// A conductor chunk, so that the file is of format 1.
TrackBytes Header1()
{
    // 500000 microseconds to the quarter note is 120 beats a minute, the same tempo a context
    // reports when the file sets none, so this chunk changes nothing but the format.
    TrackBytes conductor;
    conductor.Tempo(0, 500000);
    return conductor;
}

// Joins the records as "name/channel " in their stored order, so one string comparison checks
// count, order, names and channels together. Each entry ends in a space, the last one included,
// and an unnamed record shows as "/2 ".
std::string Names(const MidiImportContext& context)
{
    std::string names;
    for (int32 i = 0; i < context.CountTracks(); i++) {
        const MIDITrackInfo* record = context.TrackAt(i);
        names += std::string(record->name.String()) + "/" + std::to_string(record->channel) + " ";
    }
    return names;
}

} // namespace

TEST(MidiImportContextTest, ANoteOffClosesItsNoteInTheRecordThatHoldsIt)
{
    // The chunk's second name moves channel 0 to a record of its own before the note-off: the
    // note still ends, and the note-off makes no record of its own.
    TrackBytes track;
    // Both notes of channel 0 start under the first name. Meta type 0x03 at tick 10 renames the
    // chunk, and channel 1, whose first event comes at tick 20, therefore starts out under "Piano
    // RH".
    track.Name("Piano").On(0, 0, 60).On(0, 0, 64).Meta(10, 0x03, "Piano RH");
    track.On(20, 1, 48).Off(96, 0, 60).Off(96, 1, 48).Off(192, 0, 64);
    MidiImportContext context;
    ASSERT_EQ(kOK, Load(context, File(96, {Header1(), track})));
    EXPECT_EQ("Piano/0 Piano RH/1 ", Names(context));
    const std::vector<MidiNoteRecord>& notes = context.TrackAt(0)->notes;
    ASSERT_EQ(2u, notes.size());
    EXPECT_EQ(96, notes[0].length);
    EXPECT_EQ(192, notes[1].length);
    // 96 - 20 = 76: the note-off at tick 96 is matched within channel 1 and does not touch the
    // notes still open on channel 0.
    EXPECT_EQ(76, context.TrackAt(1)->notes[0].length);
}

TEST(MidiImportContextTest, NotesCloseOldestFirstWithAMinimumLength)
{
    MidiImportContext context;
    TrackBytes track;
    // Two notes of one pitch overlap, so the pairing order shows in the lengths: oldest first
    // gives 100 and 190, newest first would give 200 and 90.
    track.On(0, 0, 60).On(10, 0, 60).Off(100, 0, 60).Off(200, 0, 60);
    track.On(300, 0, 62).Event(340, {0x90, 62, 0}); // velocity 0 closes it
    // A note that ends where it starts would have length 0. It gets a 256th of a quarter note
    // instead, rounded up to whole file ticks.
    track.On(400, 0, 64).Off(400, 0, 64);           // closed at once
    track.Off(500, 0, 65);                          // nothing open: ignored
    ASSERT_EQ(kOK, Load(context, File(96, {track})));
    ASSERT_EQ(1, context.CountTracks());
    const std::vector<MidiNoteRecord>& notes = context.TrackAt(0)->notes;
    ASSERT_EQ(4u, notes.size());
    EXPECT_EQ(0, notes[0].start);
    EXPECT_EQ(100, notes[0].length);
    EXPECT_EQ(10, notes[1].start);
    EXPECT_EQ(190, notes[1].length);
    EXPECT_EQ(40, notes[2].length);
    EXPECT_EQ(1, notes[3].length); // (96 + 255) / 256
    EXPECT_EQ(100, notes[0].velocity);
    EXPECT_EQ(0x90, notes[0].status);

    // At 96 ticks to the quarter the minimum is 1, which a fixed minimum would also give. Division
    // 480 shows that it grows with the division: 480 / 256 = 1.875, rounded up to 2.
    MidiImportContext fine;
    TrackBytes same;
    same.On(0, 0, 60).Off(0, 0, 60);
    ASSERT_EQ(kOK, Load(fine, File(480, {same})));
    EXPECT_EQ(2, fine.TrackAt(0)->notes[0].length); // (480 + 255) / 256
}

TEST(MidiImportContextTest, RecordsByChannelAndName)
{
    TrackBytes conductor;
    // 60,000,000 / 600,000 gives the 100 beats a minute expected below. The meter's last argument
    // is a power of two, so 3 and 2 mean 3/4, and meta type 0x06 is a marker.
    conductor.Tempo(0, 600000).Meter(0, 3, 2).Meta(96, 0x06, "Verse");
    TrackBytes piano1, piano2, bass, unnamed;
    // The two "Piano" chunks share name and channel and become one record with two notes, while
    // the single "Bass" chunk plays on two channels and becomes two records.
    piano1.Name("Piano").Note(0, 10, 0, 60);
    piano2.Name("Piano").Note(20, 10, 0, 62);
    bass.Name("Bass").Note(0, 10, 0, 40).Note(10, 10, 1, 41);
    unnamed.Note(0, 10, 2, 50).Meta(20, 0x04, "Strings"); // the instrument names the record
    MidiImportContext context;
    ASSERT_EQ(kOK, Load(context, File(96, {conductor, piano1, piano2, bass, unnamed})));
    EXPECT_EQ("Piano/0 Bass/0 Bass/1 Strings/2 ", Names(context));
    EXPECT_EQ(2u, context.TrackAt(0)->notes.size());
    EXPECT_FLOAT_EQ(100.0f, context.Tempo());
    EXPECT_EQ(96, context.Division());
    ASSERT_EQ(1u, context.Markers().size());
    EXPECT_STREQ("Verse", context.Markers()[0].text.String());
    // Markers keep the tick of the file. On the scale of 256 to the quarter this one would stand
    // at 256.
    EXPECT_EQ(96, context.Markers()[0].value);

    // Format 0: one record per channel in the order of their first events.
    TrackBytes mixed;
    // Channel 1 sounds first and so comes first in the list. Its later note at tick 20 joins the
    // existing record and does not open a third.
    mixed.On(0, 1, 60).On(5, 0, 61).Off(10, 1, 60).Off(15, 0, 61).Note(20, 10, 1, 62);
    MidiImportContext single;
    ASSERT_EQ(kOK, Load(single, File(96, {mixed})));
    EXPECT_EQ("/1 /0 ", Names(single));
}

TEST(MidiImportContextTest, RecordsTakeTheTrackNameThatFollows)
{
    // Programs and controllers before the chunk's name make its records; they take the name
    // when it comes, and a later chunk of that name and channel joins them, whether its own
    // name comes first or after a program change.
    TrackBytes conductor;
    // The conductor's name must not turn up among the records, since the chunk has no channel
    // events to make one from.
    conductor.Name("Song");
    TrackBytes piano;
    piano.Event(0, {0xC0, 3}).Event(0, {0xB1, 7, 100}).Name("Honky");
    piano.On(0, 0, 60).On(0, 1, 48).Off(96, 0, 60).Off(96, 1, 48);
    TrackBytes more;
    more.Name("Honky").Note(96, 96, 0, 62);
    TrackBytes late;
    // The program and the pan come before the name, so they are first read without knowing that
    // they belong to "Honky". They must still end up in the existing record of channel 0, not in a
    // second one.
    late.Event(0, {0xC0, 3}).Event(0, {0xB0, 10, 64}).Name("Honky").Note(192, 96, 0, 64);
    TrackBytes strings;
    strings.Event(0, {0xC2, 48}).Note(0, 96, 2, 67); // no name at all: stays unnamed
    MidiImportContext context;
    ASSERT_EQ(kOK, Load(context, File(96, {conductor, piano, more, late, strings})));
    EXPECT_EQ("Honky/0 Honky/1 /2 ", Names(context));
    EXPECT_EQ(3u, context.TrackAt(0)->notes.size());
    EXPECT_EQ(3, context.TrackAt(0)->program);
    EXPECT_EQ(1u, context.TrackAt(0)->controllerEvents.size()); // the late chunk's pan

    // Format 0 with a name before each channel's first events, as a file merged from several
    // tracks has them: one record per channel, each named from its own events.
    TrackBytes merged;
    merged.Name("MIDI Ch. 1").Event(0, {0xC0, 0});
    merged.Name("MIDI Ch. 2").Event(0, {0xC1, 33});
    merged.Name("MIDI Ch. 10").Event(0, {0xB9, 7, 100});
    // All notes follow the last name, "MIDI Ch. 10". If the latest name decided, they would all
    // gather under it; each channel has to stay with the name that preceded its first event. A bar
    // is 4 * 96 = 384 ticks.
    for (uint32 bar = 0; bar < 4; bar++)
        merged.On(bar * 384, 9, 36)
            .On(bar * 384, 1, 40)
            .On(bar * 384, 0, 60)
            .Off(bar * 384 + 96, 9, 36)
            .Off(bar * 384 + 380, 0, 60)
            .Off(bar * 384 + 380, 1, 40);
    MidiImportContext single;
    ASSERT_EQ(kOK, Load(single, File(96, {merged})));
    EXPECT_EQ("MIDI Ch. 1/0 MIDI Ch. 2/1 MIDI Ch. 10/9 ", Names(single));
    for (int32 i = 0; i < 3; i++)
        EXPECT_EQ(4u, single.TrackAt(i)->notes.size());
}

TEST(MidiImportContextTest, ControllersProgramsAndLeadingEmptyRecords)
{
    TrackBytes programs;
    programs.Event(0, {0xC3, 5}); // channel 3: a program, no notes
    TrackBytes track;
    // The repeated program 0 is followed by two different ones. The record keeps the first, and
    // the channel is reported once, not once per change.
    track.Event(0, {0xC0, 0}).Event(0, {0xC0, 0}).Event(10, {0xC0, 24}).Event(20, {0xC0, 30});
    // Only 7, 64 and 1 may survive. The others are the fine part of volume (39), parameter
    // selection (100, 101), bank selection (0, 32) and the channel mode messages 120 and 121.
    for (uint8 number : {7, 64, 39, 100, 101, 0, 32, 120, 121, 1})
        track.Event(30, {0xB0, number, 99});
    track.Event(40, {0xE0, 0x00, 0x40});
    track.Note(50, 10, 0, 60);
    TrackBytes later;
    later.Event(0, {0xC5, 9}); // behind a record with notes: stays
    MidiImportContext context;
    PString notes;
    ASSERT_EQ(kOK, Load(context, File(96, {programs, track, later}), &notes));
    // Three channels have events but two records remain: the one of channel 3, without notes and
    // ahead of the first record with notes, is dropped. The equally empty one of channel 5 comes
    // after and is kept.
    ASSERT_EQ(2, context.CountTracks());
    const MIDITrackInfo* record = context.TrackAt(0);
    EXPECT_EQ(0, record->channel);
    EXPECT_EQ(0, record->program);
    EXPECT_STREQ("Multiple program changes in channel #0!\n\n", notes.String());
    std::vector<int32> kept;
    // A pitch bend has no controller number, so it is listed as -1. The comparison covers the
    // order as well: kept events stay in file order.
    for (const MidiControllerRecord& event : record->controllerEvents)
        kept.push_back(event.status == 0xE0 ? -1 : event.data1);
    EXPECT_EQ((std::vector<int32>{7, 64, 1, -1}), kept);
    EXPECT_EQ(5, context.TrackAt(1)->channel);
}

TEST(MidiImportContextTest, AFileWithoutNotesLoadsEmpty)
{
    // Channel events are enough for a file to load, even though the records without notes are then
    // all dropped. A file with nothing but meta events is refused, as the test of unusable files
    // shows.
    TrackBytes track;
    track.Event(0, {0xC0, 5}).Event(10, {0xB1, 7, 100});
    MidiImportContext context;
    ASSERT_EQ(kOK, Load(context, File(96, {track})));
    EXPECT_EQ(0, context.CountTracks());
    context.ClassifyTracks();
    EXPECT_EQ(0, context.LastEnd());
    EXPECT_EQ(0, context.FirstStart());
}

TEST(MidiImportContextTest, Classification)
{
    // The cases pin the limits of the classification at 96 ticks to the quarter. A note may run up
    // to 72 ticks, three quarters of a quarter note, into the next one; of three notes one may
    // exceed that, but two make the record polyphonic. In the flags 1 goes with single-voiced, 2
    // with polyphonic, and 4 is added when no note has a length, hence the 5. Channels count from
    // 0, so 9 is the drum channel 10.
    const struct {
        const char* name;
        uint8 channel;
        std::vector<std::pair<uint32, uint32>> notes; // start, length at 96 per quarter
        const char* className;
        int32 flags;
        int32 harmonic;
    } cases[] = {
        {"melody", 0, {{0, 96}, {96, 96}, {192, 96}}, "Monophonic", 1, 1},
        {"one long overhang", 0, {{0, 169}, {96, 96}, {192, 96}}, "Monophonic", 1, 1},
        {"two of 72 ticks", 0, {{0, 168}, {96, 168}, {192, 96}}, "Monophonic", 1, 1},
        {"two of 73 ticks", 0, {{0, 169}, {96, 169}, {192, 96}}, "Polyphonic", 2, 1},
        {"drums on channel 10", 9, {{0, 96}, {96, 96}}, "Percussion", 1, 0},
        {"no lengths on channel 10", 9, {{0, 0}, {96, 0}}, "Percussion", 5, 0},
        {"no lengths elsewhere", 3, {{0, 0}, {96, 0}}, "Probably percussion", 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MIDITrackInfo record;
        record.channel = c.channel;
        for (const auto& [start, length] : c.notes) {
            MidiNoteRecord note;
            note.start = start;
            note.length = int32(length);
            // Pitches alternate between 60 and 61, which gives two distinct pitches however many
            // notes a case has.
            note.note = uint8(60 + record.notes.size() % 2);
            record.notes.push_back(note);
        }
        MidiImportContext::ClassifyTrack(record, 96);
        EXPECT_STREQ(c.className, record.className.String());
        EXPECT_EQ(c.flags, record.classFlags);
        EXPECT_EQ(c.harmonic, record.harmonic);
        EXPECT_EQ(1, record.import);
        EXPECT_EQ(c.notes.size() > 1 ? 2 : 1, record.pitches);
    }

    MIDITrackInfo record;
    // Start and length of each note. The pitch follows from the start: 120 gives 51, 200 and 205
    // both give 52, and 400 gives 54, which sets the lowest and highest note expected below.
    for (const auto& [start, length] : {std::pair{120, 48}, {200, 10}, {205, 40}, {400, 20}}) {
        MidiNoteRecord note;
        note.start = start;
        note.length = length;
        note.note = uint8(50 + start / 100);
        record.notes.push_back(note);
    }
    MidiImportContext::ClassifyTrack(record, 96);
    EXPECT_EQ(256, record.start); // 120 * 256 / 96 = 320, down to the quarter
    EXPECT_EQ(1280, record.end);  // 420 * 256 / 96 = 1120, up to the quarter
    EXPECT_EQ(51, record.lowestNote);
    EXPECT_EQ(54, record.highestNote);
    // The lengths add up to 48 + 10 + 40 + 20 = 118 ticks; the mean over four notes is expressed
    // in quarter notes, about 0.31.
    EXPECT_FLOAT_EQ(118.0f / (4 * 96), record.averageLength);
    // Starts close together count as one onset, which leaves 120, 200 and 400. They are spread
    // over the time from tick 0 to the last note's end at 420, or 4.375 quarters, giving about
    // 0.69 onsets per quarter.
    EXPECT_FLOAT_EQ(3.0f * 96 / 420, record.onsetDensity); // 205 is within 12 of 200

    // A record without notes is classified too, but is not marked for import, unlike all the cases
    // above.
    MIDITrackInfo empty;
    MidiImportContext::ClassifyTrack(empty, 96);
    EXPECT_STREQ("Empty", empty.className.String());
    EXPECT_EQ(0, empty.import);
}

TEST(MidiImportContextTest, TheLongestMeterAndTheSpanOfTheRecords)
{
    // 3/4 for eight bars, then 4/4 for two.
    TrackBytes conductor;
    conductor.Meter(0, 3, 2).Meter(8 * 3 * 96, 4, 2).Meta(8 * 3 * 96, 0x01, "text");
    TrackBytes notes;
    // The second note ends at 2304 + 768 = 3072, exactly at the close of the two 4/4 bars. That
    // gives 3/4 2304 ticks and 4/4 only 768, so the longer stretch wins over the later one.
    notes.Note(200, 10, 0, 60).Note(8 * 3 * 96 + 2 * 4 * 96 - 10, 10, 0, 62);
    MidiImportContext context;
    ASSERT_EQ(kOK, Load(context, File(96, {conductor, notes})));
    context.ClassifyTracks();
    int32 numerator = 0;
    int32 denominator = 0;
    context.GetTimeSignature(numerator, denominator);
    EXPECT_EQ(3, numerator);
    EXPECT_EQ(4, denominator);
    EXPECT_EQ(8 * 3 * 96 + 2 * 4 * 96, context.LastNoteEnd());
    // 200 * 256 / 96 = 533, taken down to the quarter at 512. LastNoteEnd above is in file ticks,
    // whereas FirstStart and LastEnd use 256 to the quarter.
    EXPECT_EQ(512, context.FirstStart());
    EXPECT_EQ((8 * 3 + 2 * 4) * 256, context.LastEnd());
    ASSERT_EQ(2u, context.TimeSignatures().size());
    EXPECT_EQ(8 * 3 * 256, context.TimeSignatures()[1].position);

    MidiImportContext none;
    // The variables still hold 3 and 4 from the check above, so the 4/4 expected here proves that
    // a context without a file writes its default and does not leave them as they were.
    none.GetTimeSignature(numerator, denominator);
    EXPECT_EQ(4, numerator);
    EXPECT_EQ(4, denominator);
}

TEST(MidiImportContextTest, SignaturePositionsAndUnusableValues)
{
    TrackBytes track;
    // Positions are converted to 256 to the quarter, cut to a whole number and then rounded to the
    // nearest multiple of 64, a sixteenth note. The two 6/8 entries fall on either side of a
    // rounding limit.
    track
        .Meter(31, 6, 3)   // 31 * 256 / 96 = 82.7 -> 82 + 32 = 114 -> 64
        .Meter(36, 6, 3)   // 96 + 32 = 128
        .Meter(40, 2, 200) // no note value
        .Tempo(50, 0)      // an endless tempo: skipped
        .Note(60, 10, 0, 60);
    MidiImportContext context;
    ASSERT_EQ(kOK, Load(context, File(96, {track})));
    ASSERT_EQ(3u, context.TimeSignatures().size());
    EXPECT_EQ(64, context.TimeSignatures()[0].position);
    EXPECT_EQ(128, context.TimeSignatures()[1].position);
    EXPECT_EQ(8, context.TimeSignatures()[1].denominator);
    // An exponent of 200 would mean a denominator of 2 to the 200th, which no integer here can
    // hold. The entry stays in the list with denominator 0, so code that walks the signatures has
    // to check before dividing.
    EXPECT_EQ(0, context.TimeSignatures()[2].denominator);
    // With the zero tempo skipped the file sets none at all, and the default of 120 remains.
    EXPECT_FLOAT_EQ(120.0f, context.Tempo());
}

TEST(MidiImportContextTest, UnusableFilesFailAndLeaveTheContext)
{
    TrackBytes good;
    good.Name("Kept").Note(0, 96, 0, 60);
    const Bytes goodFile = File(96, {good});
    MidiImportContext context;
    ASSERT_EQ(kOK, Load(context, goodFile));

    TrackBytes onlyMeta;
    onlyMeta.Tempo(0, 500000);
    Bytes division0 = goodFile;
    // Bytes 12 and 13 of the header hold the division, high byte first. 96 is 0x00 0x60, so
    // clearing the low byte makes it 0.
    division0[13] = 0;
    Bytes smpte = goodFile;
    // A set top bit in the high byte turns the division into a frame rate: 0xE7 is -25 as a signed
    // byte, meaning 25 frames a second.
    smpte[12] = 0xE7;
    const struct {
        const char* name;
        Bytes file;
        const char* error;
    } cases[] = {
        {"no events", File(96, {onlyMeta}), "Invalid or empty MIDI file."},
        {"not a MIDI file", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "not a MIDI file"},
        {"division 0", division0, "division is 0"},
        {"SMPTE division", smpte, "SMPTE"},
    };
    // Each refused file goes into the context that already holds "Kept", which must come out
    // unchanged. A loader may therefore replace the old records only once the whole file has been
    // accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PString error;
        PString notes;
        EXPECT_EQ(kFailed, context.LoadFromMemory(c.file.data(), c.file.size(), error, notes));
        EXPECT_NE(nullptr, std::strstr(error.String(), c.error)) << error.String();
        EXPECT_EQ("Kept/0 ", Names(context));
    }
    // Tries every shorter piece of the good file, from no bytes to all but the last, so a cut
    // inside the header, a chunk length or an event has to be noticed as well.
    for (size_t size = 0; size < goodFile.size(); size++) {
        SCOPED_TRACE(size);
        PString error;
        PString notes;
        EXPECT_EQ(kFailed, context.LoadFromMemory(goodFile.data(), size, error, notes));
        EXPECT_FALSE(error.IsEmpty());
        EXPECT_EQ("Kept/0 ", Names(context));
        EXPECT_EQ(96, context.TrackAt(0)->notes[0].length);
    }

    PString error;
    PString notes;
    EXPECT_EQ(kFailed, context.LoadFile("/nonexistent/file.mid", error, notes));
    EXPECT_STREQ("The requested MIDI file could not be opened.\n", error.String());
    // A null path is an ordinary failure here, and it too leaves the records alone.
    EXPECT_EQ(kFailed, context.LoadFile(nullptr, error, notes));
    EXPECT_EQ("Kept/0 ", Names(context));
}

TEST(MidiImportContextTest, ControllerLanesPlayTheirPoints)
{
    TrackBytes track;
    track.Event(0, {0xB0, 7, 100}).Event(0, {0xB0, 7, 100}).Event(48, {0xB0, 7, 90});
    // The two 7-bit halves of the bend combine to 127 * 128 + 127 = 16383, the highest value it
    // can take.
    track.Event(96, {0xE0, 0x7F, 0x7F}).Note(100, 10, 0, 60).Event(480, {0xB0, 64, 127});
    MidiImportContext context;
    ASSERT_EQ(kOK, Load(context, File(96, {track})));
    CCEnvelopeList lanes;
    context.BuildControllerLanes(*context.TrackAt(0), 0, lanes);
    ASSERT_EQ(3, lanes.CountLanes());
    const CCEnvelope* volume = lanes.FindLane(7);
    ASSERT_NE(nullptr, volume);
    // Three volume events give two points, because the repeated 100 at tick 0 adds nothing. The 90
    // at file tick 48 lands on 48 * 256 / 96 = 128.
    ASSERT_EQ(2, volume->CountPoints());
    EXPECT_EQ(0, volume->points[0].tick);
    EXPECT_FLOAT_EQ(100.0f / 127, volume->points[0].value);
    EXPECT_EQ(128, volume->points[1].tick);
    EXPECT_FLOAT_EQ(90.0f / 127, volume->points[1].value);
    for (int32 i = 0; i < lanes.CountLanes(); i++) {
        const CCEnvelope* lane = lanes.LaneAt(i);
        EXPECT_EQ(kLaneSwitch, lane->kind);
        EXPECT_EQ(0, lane->flags & kLaneConstant); // points are played, not a constant
        EXPECT_EQ(kLaneFromFile, lane->creationByte);
        for (const CCEnvelopePoint& point : lane->points)
            EXPECT_EQ(kCurveHold, point.curveKind); // each value holds to the next
    }
    const CCEnvelope* bend = lanes.FindLane(kLanePitchBend);
    ASSERT_NE(nullptr, bend);
    EXPECT_EQ(256, bend->points[0].tick);
    // Half a step above 16383 of 16384: the renderer's truncation gives 16383 back.
    EXPECT_FLOAT_EQ(16383.5f / 16384.0f, bend->points[0].value);

    CCEnvelopeList shifted;
    // The second argument is taken off each point's position, as when silence is cut from the
    // front: the bend moves from 256 to 56. The starting value at tick 0 is exempt, or the lane
    // would lose the volume that applies from the beginning.
    context.BuildControllerLanes(*context.TrackAt(0), 200, shifted);
    EXPECT_EQ(0, shifted.FindLane(7)->points[0].tick); // tick 0 stays
    EXPECT_EQ(1, shifted.FindLane(7)->CountPoints());  // 128 - 200 < 0: left out
    EXPECT_EQ(56, shifted.FindLane(kLanePitchBend)->points[0].tick);
}

TEST(MidiImportContextTest, SettingsPersistInTheParent)
{
    Context parent(nullptr, "root");
    // Made with new because its life ends through Release, which is also the moment its settings
    // are stored. The parent is declared first and so outlives both contexts.
    auto* context = new MidiImportContext(&parent);
    EXPECT_EQ(os::DocumentsFolder(), std::string(context->LastFolder().String()));
    EXPECT_STREQ("", MidiImportContext().LastFolder().String()); // stand-alone: no folder
    EXPECT_EQ(0, context->TrimSilence());
    EXPECT_EQ(3, context->UseInstrument());
    context->SetTrimSilence(1);
    context->SetLastFolder("/music/files");
    context->Release(); // writes itself into the parent
    // A second context under the same parent picks up the stored values while it is being
    // constructed, with no call to load them.
    MidiImportContext again(&parent);
    EXPECT_EQ(1, again.TrimSilence());
    EXPECT_STREQ("/music/files", again.LastFolder().String());
    PMessage nested;
    parent.ActiveSettings()->FindMessage("midiimporter", &nested);
    EXPECT_STREQ("/music/files", nested.FindString("midipath"));
}

TEST(MidiDropCacheTest, ReadsAFileOnceAndNeverKeepsAFailure)
{
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/kestrova-drop-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/song.mid";
    const std::string other = std::string(folder) + "/other.mid";
    TrackBytes track;
    track.Note(0, 96, 0, 60);
    ASSERT_TRUE(WriteBytes(path, {'b', 'a', 'd'}));
    ASSERT_TRUE(WriteBytes(other, File(96, {track})));

    MidiDropCache cache;
    PString error;
    EXPECT_EQ(nullptr, cache.GetContext(path.c_str(), &error));
    EXPECT_FALSE(error.IsEmpty());
    // A null path asks for whatever the cache holds at the moment, without naming or reading a
    // file.
    EXPECT_EQ(nullptr, cache.GetContext(nullptr)); // the failure was not kept

    ASSERT_TRUE(WriteBytes(path, File(96, {track}))); // mended: read again, and loads
    MidiImportContext* context = cache.GetContext(path.c_str(), &error);
    ASSERT_NE(nullptr, context) << error.String();
    EXPECT_STREQ(path.c_str(), context->Path().String());
    EXPECT_EQ("MIDI Drop Context", std::string(context->Name().String()));

    // The same file is not read again; saved again under its path, it is.
    EXPECT_EQ(context, cache.GetContext(path.c_str()));
    EXPECT_EQ(context, cache.GetContext(nullptr));
    // The file that loaded before is now three bytes of nonsense. The cache has to return null and
    // not fall back on the context it read earlier.
    ASSERT_TRUE(WriteBytes(path, {'b', 'a', 'd'}));
    EXPECT_EQ(nullptr, cache.GetContext(path.c_str()));
    MidiImportContext* second = cache.GetContext(other.c_str());
    ASSERT_NE(nullptr, second);
    EXPECT_STREQ(other.c_str(), second->Path().String());
    cache.Clear();
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST(MidiDropCacheTest, AFileSavedAgainUnderItsPathIsReadAgain)
{
    char folder[] = "/tmp/kestrova-drop-again-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/take.mid";
    TrackBytes first;
    first.Note(0, 96, 0, 60);
    TrackBytes second;
    // With equal sizes, the modification time is what tells the two versions apart.
    second.Note(0, 96, 0, 67); // the same size, another note
    ASSERT_TRUE(WriteBytes(path, File(96, {first})));
    // utimes takes the access time and then the modification time. Setting both by hand keeps the
    // test independent of the clock and of how finely the file system records time, since two
    // quick writes could otherwise carry the same stamp.
    const timeval earlier[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), earlier));

    MidiDropCache cache;
    MidiImportContext* context = cache.GetContext(path.c_str());
    ASSERT_NE(nullptr, context);
    ASSERT_EQ(1, context->CountTracks());
    EXPECT_EQ(60, context->TrackAt(0)->notes.front().note);

    // Same path, same size, a later modification time: the new notes.
    ASSERT_TRUE(WriteBytes(path, File(96, {second})));
    const timeval later[2] = {{1000000100, 0}, {1000000100, 0}};
    ASSERT_EQ(0, utimes(path.c_str(), later));
    context = cache.GetContext(path.c_str());
    ASSERT_NE(nullptr, context);
    EXPECT_EQ(67, context->TrackAt(0)->notes.front().note);
    EXPECT_EQ(context, cache.GetContext(path.c_str())); // unchanged since: kept
    Song* song = cache.GetSong(path.c_str(), 0);
    ASSERT_NE(nullptr, song);
    Song* used = nullptr;
    cache.UseSong(path.c_str(), 0, [&used](Song* given) { used = given; });
    EXPECT_EQ(song, used);
    // The callback runs even when there is no song, and is given null. As the variable still held
    // the earlier song, finding null in it proves the call was made.
    cache.UseSong((path + ".gone").c_str(), 0, [&used](Song* given) { used = given; });
    EXPECT_EQ(nullptr, used);
    cache.Clear();
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}

TEST(MidiDropCacheTest, WhatIsNoRegularFileIsRefusedAtOnce)
{
    char folder[] = "/tmp/kestrova-drop-kinds-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string pipe = std::string(folder) + "/pipe.mid";
    const std::string named = std::string(folder) + "/folder.mid";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600)); // opening it for reading would wait forever
    ASSERT_EQ(0, mkdir(named.c_str(), 0700));
    const std::string empty = std::string(folder) + "/empty.mid";
    ASSERT_TRUE(WriteBytes(empty, {}));

    MidiDropCache cache;
    // Each path fails for its own reason: a pipe with no writer, a folder, a device whose data
    // never ends, a file of no bytes, a missing file and an empty path. All must give null with an
    // error text, and leave nothing behind in the cache for the next round.
    for (const std::string& path : {pipe, named, std::string("/dev/zero"), empty,
                                    std::string(folder) + "/missing.mid", std::string("")}) {
        SCOPED_TRACE(path);
        PString error;
        EXPECT_EQ(nullptr, cache.GetSong(path.c_str(), 0, &error));
        EXPECT_FALSE(error.IsEmpty());
        EXPECT_EQ(nullptr, cache.GetContext(nullptr));
    }
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}
