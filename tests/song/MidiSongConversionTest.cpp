// MIDI import into a song: the structure, tempo and meter of the song, melodic tracks with
// their notes and controller lanes, percussion tracks, silence trimming, variant 1's chord
// segments, and the drop cache's songs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "framework/Status.h"
#include "music/MusicLookup.h"
#include "phrase/ControllerLane.h"
#include "phrase/PhraseInstance.h"
#include "song/MidiDropCache.h"
#include "song/MidiImportContext.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"
#include "tests/music/FakeChordVocabulary.h"
#include "tests/song/MidiFileBytes.h"

using namespace songtest;

namespace {

// Loads the file into the caller's context, so a test can set options on it beforehand and read
// results such as FirstStart from it afterwards. A load that fails is recorded with the reader's
// error text as a test failure but doesn't stop the helper, since ASSERT can't be used in a
// function that returns a value. The caller owns the song.
std::unique_ptr<Song> Convert(MidiImportContext& context, const Bytes& file, int32 variant = 0)
{
    PString error;
    PString notes;
    EXPECT_EQ(kOK, context.LoadFromMemory(file.data(), file.size(), error, notes))
        << error.String();
    return std::unique_ptr<Song>(context.ConvertToSong(variant));
}

// The context lives only inside this call, so the tests that use this overload work on a song that
// has outlived the context it was converted by.
std::unique_ptr<Song> Convert(const Bytes& file, int32 variant = 0)
{
    MidiImportContext context;
    return Convert(context, file, variant);
}

// Gives null for a track number the song doesn't have, which the tests catch with ASSERT_NE before
// they look inside the instance. The pointer belongs to the song and is good only as long as the
// song is.
const PhraseInstance* FirstInstance(const Song& song, int32 track)
{
    const Track* made = song.TrackAt(track);
    return made != nullptr ? made->instances.ItemAt(0) : nullptr;
}

} // namespace

TEST(MidiSongConversionTest, OnePianoTrackBecomesOneTrackOverOneMajorSegment)
{
    // The file has 96 ticks to the quarter and a song has 256, so a file tick counts 8/3 song
    // ticks: file tick 96 is song tick 256, and 384 is 1024.
    TrackBytes piano;
    piano.Name("Piano");
    piano.Note(96, 96, 0, 60);   // 256..512
    piano.On(192, 0, 64);        // never closed: 16 ticks
    piano.Note(288, 0, 0, 67);   // closed at once: the reader's minimum, 1 file tick
    piano.Note(384, 200, 0, 72); // ends at file tick 584: the song runs to quarter 7
    // A note's ends go to the song tick nearest to them: file tick 289 is song tick 770.7, so
    // 771, and file tick 584 is 1557.3, so 1557; the export writes each at its file tick.
    std::unique_ptr<Song> song = Convert(File(96, {piano}));
    ASSERT_NE(nullptr, song);
    EXPECT_TRUE(song->composer.IsEmpty());
    ASSERT_EQ(1, song->CountTracks());
    const Track* track = song->TrackAt(0);
    EXPECT_EQ("Piano", std::string(track->name.String()));
    EXPECT_EQ(0, track->channel);
    const PhraseInstance* instance = FirstInstance(*song, 0);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ(0, instance->position);
    // The last note ends at song tick 1557, a little over 6 quarters in, and the length goes up to
    // the next whole quarter: 7 * 256 = 1792.
    EXPECT_EQ(7 * 256, instance->definition.length);

    // Positions are the file ticks times 8/3: 192 gives 512 and 288 gives 768. Lengths are the
    // distance between the rounded ends, so the third note is 771 - 768 = 3 and the fourth 1557 -
    // 1024 = 533.
    const struct {
        int32 position, length, pitch;
    } expected[] = {
        {256, 256, 60},
        {512, 16, 64},
        {768, 3, 67},
        {1024, 533, 72},
    };
    const PhraseNoteList& notes = instance->renderedNotes;
    ASSERT_EQ(4, notes.events.Count());
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        const PhraseNoteEvent& event = notes.events[i];
        EXPECT_EQ(expected[i].position, event.position);
        EXPECT_EQ(expected[i].length, event.length);
        EXPECT_EQ(expected[i].pitch, event.pitch);
        EXPECT_EQ(expected[i].pitch, event.enteredPitch);
        EXPECT_EQ(expected[i].pitch, event.noteIndex);
        // The flags are compared whole, so an imported note must carry no other flag beside this
        // one.
        EXPECT_EQ(kNoteImported, event.flags);
        EXPECT_EQ(100, event.velocity);
    }
    EXPECT_EQ(notes.events.Count(), instance->definition.notes.events.Count());

    TList<SongFragment*> segments;
    // The list only borrows its fragments, which stay in the song's tree.
    song->Root()->CollectByLevel(&segments, kFragmentChordSegment);
    ASSERT_EQ(1, segments.Count());
    EXPECT_EQ(7 * 256, segments.ItemAt(0)->length);
    EXPECT_EQ("Major", std::string(segments.ItemAt(0)->chord.fName.String()));
    EXPECT_EQ(7 * 256, song->Root()->length);
}

TEST(MidiSongConversionTest, TempoAndMeterOfTheRoot)
{
    // A file gives microseconds per quarter, so the tempo is 60000000 / micros: 6000000 is 10 BPM
    // and 100000 is 600 BPM, both kept, while 5 and 700 BPM fall back to 120. The signature holds
    // the numerator in its low byte and the denominator, 2 to the given power, in its high byte: 6
    // with power 3 is 0x0806. Numerators 17 and 0 give 4/4.
    const struct {
        uint32 micros;
        uint8 numerator, power;
        float tempo;
        int16 signature;
    } cases[] = {
        {500000, 3, 2, 120.0f, 0x0403},  {12000000, 4, 2, 120.0f, 0x0404}, // 5 BPM
        {85714, 6, 3, 120.0f, 0x0806},   {6000000, 2, 1, 10.0f, 0x0202},   // 700 BPM, 10 BPM
        {100000, 17, 2, 600.0f, 0x0404}, {1000000, 0, 2, 60.0f, 0x0404},
        {0, 4, 2, 120.0f, 0x0404}, // a tempo event of 0 is skipped
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.micros);
        TrackBytes track;
        // The note is there because a file without any is refused by the reader.
        track.Tempo(0, c.micros).Meter(0, c.numerator, c.power).Note(0, 96, 0, 60);
        std::unique_ptr<Song> song = Convert(File(96, {track}));
        EXPECT_FLOAT_EQ(c.tempo, song->Root()->tempo);
        EXPECT_EQ(c.signature, song->Root()->signature);
    }
}

TEST(MidiSongConversionTest, ControllerLanesPlayTheirPoints)
{
    TrackBytes track;
    // Three volume events at one tick: the repeated 100 adds no point, while the 90 does although
    // it shares the tick, so the lane ends up with three points once the event at 960 is counted.
    track.Event(0, {0xB0, 7, 100}).Event(0, {0xB0, 7, 100}).Event(0, {0xB0, 7, 90});
    track.Note(0, 960, 0, 60).Event(960, {0xB0, 7, 30}).Event(960, {0xE0, 0, 0x40});
    std::unique_ptr<Song> song = Convert(File(480, {track}));
    const PhraseInstance* instance = FirstInstance(*song, 0);
    ASSERT_NE(nullptr, instance);
    ASSERT_NE(nullptr, instance->definition.lanes);
    const CCEnvelope* volume = instance->definition.lanes->FindLane(7);
    ASSERT_NE(nullptr, volume);
    ASSERT_EQ(3, volume->CountPoints());
    EXPECT_FLOAT_EQ(100.0f / 127.0f, volume->points[0].value);
    EXPECT_FLOAT_EQ(90.0f / 127.0f, volume->points[1].value);
    // This file has 480 ticks to the quarter, so tick 960 is two quarters in: 2 * 256 = 512.
    EXPECT_EQ(512, volume->points[2].tick);
    // Points that play: never the constant lane, which would send its default instead.
    EXPECT_EQ(0, volume->flags & kLaneConstant);
    // The only bend event has the data bytes 0 and 0x40, which is the centre position, and it
    // still gets a lane of its own.
    const CCEnvelope* bend = instance->definition.lanes->FindLane(kLanePitchBend);
    ASSERT_NE(nullptr, bend);
    EXPECT_EQ(0, bend->flags & kLaneConstant);
}

TEST(MidiSongConversionTest, TrimSilenceMovesEverythingByWholeBars)
{
    TrackBytes track;
    // A 4/4 bar is 384 file ticks, so the note starts two bars and a quarter in, at song tick
    // 2304, and the pedal event a quarter later, at 2560.
    track.Note(2 * 384 + 96, 96, 0, 60).Event(2 * 384 + 192, {0xB0, 64, 127});
    MidiImportContext context;
    context.SetTrimSilence(1);
    std::unique_ptr<Song> song = Convert(context, File(96, {track}));
    const PhraseInstance* instance = FirstInstance(*song, 0);
    ASSERT_NE(nullptr, instance);
    ASSERT_EQ(1, instance->renderedNotes.events.Count());
    EXPECT_EQ(256, instance->renderedNotes.events[0].position); // 2048 earlier
    // This is the shift in whole bars, 2 * 1024, not the first note's own start of 2304. Keeping
    // to whole bars leaves the note on the second quarter of its bar.
    EXPECT_EQ(2048, context.FirstStart());
    const CCEnvelope* pedal = instance->definition.lanes->FindLane(64);
    ASSERT_NE(nullptr, pedal);
    // The lanes move by the same 2048 as the notes: 2560 - 2048 = 512.
    EXPECT_EQ(512, pedal->points[0].tick);
}

TEST(MidiSongConversionTest, PercussionTracksStartWithinTheirFirstQuarter)
{
    // The drums come first in the file and the bass second, so the order checked below is the
    // converter's and not the file's.
    TrackBytes drums;
    drums.Name("Drums");
    drums.On(400, 9, 36).Note(496, 10, 9, 38); // the first never ends
    TrackBytes bass;
    bass.Name("Bass");
    bass.Note(0, 384, 1, 40);
    std::unique_ptr<Song> song = Convert(File(96, {drums, bass}));
    ASSERT_EQ(2, song->CountTracks());
    EXPECT_EQ(kTrackMIDI, song->TrackAt(0)->kind); // melodic records first
    EXPECT_EQ("Bass", std::string(song->TrackAt(0)->name.String()));
    const Track* percussion = song->TrackAt(1);
    EXPECT_EQ(kTrackPercussion, percussion->kind);
    EXPECT_EQ(9, percussion->channel);
    const PhraseInstance* instance = FirstInstance(*song, 1);
    ASSERT_NE(nullptr, instance);
    EXPECT_EQ("perc", std::string(instance->definition.name.String()));
    EXPECT_EQ(1024, instance->position); // file tick 400 is song tick 1066.7, in quarter 4
    ASSERT_EQ(2, instance->renderedNotes.events.Count());
    EXPECT_EQ(43, instance->renderedNotes.events[0].position); // 1066.7 up
    // No minimum of its own on drums, but a note lasts a song tick: one of no length would
    // render its note-off before its note-on and sound on.
    EXPECT_EQ(1, instance->renderedNotes.events[0].length);
    // File tick 496 is song tick 1322.7, so 1323, and positions count from the instance's start:
    // 1323 - 1024 = 299.
    EXPECT_EQ(299, instance->renderedNotes.events[1].position);
}

TEST(MidiSongConversionTest, NoRecordsGiveASongWithoutTracks)
{
    MidiImportContext context; // nothing loaded: a file without notes is refused
    std::unique_ptr<Song> song(context.ConvertToSong(0));
    ASSERT_NE(nullptr, song);
    EXPECT_EQ(0, song->CountTracks());
    EXPECT_EQ(0, song->Root()->length);
}

namespace {

// The hook is a plain function with no place for a test's own data, so the count is kept at file
// scope and has to be zeroed before each use.
int32 sReencoded = 0;
void CountReencoding(Track&, int32 mode, PhraseInstance&)
{
    EXPECT_EQ(3, mode);
    sReencoded++;
}

} // namespace

TEST(MidiSongConversionTest, VariantOneLaysTheChordsInAndReencodes)
{
    // Nothing names this object again; it serves by being alive during the conversion, so it has
    // to be made before Convert is called.
    musictest::FakeChordVocabulary vocabulary(
        {{"Major", ",M,Maj", {0, 4, 7}}, {"Minor", "m,min", {0, 3, 7}}});
    TrackBytes conductor;
    // Meta type 0x06 is a marker. The four chord names stand 384 file ticks apart, which is one
    // 4/4 bar or 1024 song ticks.
    conductor.Meta(0, 0x06, "C").Meta(384, 0x06, "Am").Meta(768, 0x06, "F").Meta(1152, 0x06, "G");
    TrackBytes keys;
    keys.On(0, 0, 60).On(0, 0, 64).Off(4 * 384, 0, 60).Off(4 * 384, 0, 64);
    TrackBytes drums;
    drums.Note(0, 10, 9, 36);
    sReencoded = 0;
    SetMidiImportReencoder(CountReencoding);
    std::unique_ptr<Song> song = Convert(File(96, {conductor, keys, drums}), 1);
    // The hook is global, so it is taken out before the first ASSERT that could leave the test and
    // let it reach later ones.
    SetMidiImportReencoder(nullptr);
    ASSERT_NE(nullptr, song);
    EXPECT_EQ(1, sReencoded); // the melodic track's instance, not the drums'

    song->UpdateStructure();
    TList<SongFragment*> segments;
    song->Root()->CollectByLevel(&segments, kFragmentChordSegment);
    ASSERT_EQ(4, segments.Count());
    // Roots are counted in semitones above C: C is 0, A is 9, F is 5 and G is 7.
    const int32 roots[] = {0, 9, 5, 7};
    for (int32 i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i * 1024, segments.ItemAt(i)->start);
        EXPECT_EQ(1024, segments.ItemAt(i)->length);
        EXPECT_EQ(roots[i], segments.ItemAt(i)->chord.fRoot);
    }
}

TEST(MidiDropCacheTest, SongsAreMadeOnceAndGoWithTheirFile)
{
    // An array and not a pointer to a literal, because mkdtemp writes the folder's real name over
    // the X's.
    char folder[] = "/tmp/kestrova-drop-song-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    const std::string path = std::string(folder) + "/Groove.mid";
    const std::string other = std::string(folder) + "/other.mid";
    TrackBytes track;
    track.Name("Lead").Note(0, 96, 0, 60);
    ASSERT_TRUE(WriteBytes(path, File(96, {track})));
    // Just the four letters that open a MIDI header, with nothing after them, so the reader has to
    // fail on this file.
    ASSERT_TRUE(WriteBytes(other, {'M', 'T', 'h', 'd'}));

    MidiDropCache cache;
    EXPECT_EQ(nullptr, cache.GetSong(path.c_str(), 2));
    // The cache owns the songs it returns, so the test never deletes them.
    Song* plain = cache.GetSong(path.c_str(), 0);
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ("Groove.mid", std::string(plain->name.String()));
    EXPECT_EQ("Groove.mid", std::string(plain->Root()->name.String()));
    EXPECT_EQ("Groove.mid", std::string(FirstInstance(*plain, 0)->definition.name.String()));
    EXPECT_EQ(plain, cache.GetSong(path.c_str(), 0));
    // A null path asks for the file loaded last.
    EXPECT_EQ(plain, cache.GetSong(nullptr, 0));
    Song* detected = cache.GetSong(path.c_str(), 1);
    ASSERT_NE(nullptr, detected);
    EXPECT_NE(plain, detected);
    // The context keeps the tracks of the song made last.
    EXPECT_EQ(detected->TrackAt(0), cache.GetContext(nullptr)->TrackAt(0)->songTrack);

    PString error;
    // After this call `plain` and `detected` point at deleted songs and must not be used again.
    EXPECT_EQ(nullptr, cache.GetSong(other.c_str(), 0, &error)); // both songs went with it
    EXPECT_FALSE(error.IsEmpty());
    EXPECT_EQ(nullptr, cache.GetSong(nullptr, 0)); // and the failure was not kept
    ASSERT_TRUE(WriteBytes(other, File(96, {track})));
    // The same path now holds a readable file and gives a song, so the earlier failure doesn't
    // stand in the way of a second try.
    EXPECT_NE(nullptr, cache.GetSong(other.c_str(), 0));
    cache.Clear();
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
}
