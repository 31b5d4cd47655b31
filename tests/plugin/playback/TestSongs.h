// TestSongs.h — songs for the song renderer's tests and benchmarks: tracks of fixed-pitch notes on a grid,
// each track on its own bus and channel, and the note list the tests check the output against.
#pragma once

#include <memory>
#include <vector>

#include "phrase/PhraseNoteList.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/SongHost.h"
#include "song/Track.h"

namespace test_songs {

struct PlacedNote {
    int32 track;
    int32 tick;
    int32 length;
    uint8 pitch;
    uint8 bus;
    uint8 channel;
};

struct TestSong {
    std::unique_ptr<Song> song;
    std::vector<PlacedNote> notes; // in track order, then tick order
    bool complete = true;          // every track and instance was taken
};

// An empty song of `bars` bars (1024 ticks each), its structure laid out.
inline std::unique_ptr<Song> NewSong(int32 bars, bool followHost = false)
{
    auto song = std::make_unique<Song>();
    song->ResetStructure(bars * 1024, nullptr);
    if (followHost)
        song->Root()->tempo = kTempoFromHost;
    song->StructureChanged();
    song->UpdateStructure();
    return song;
}

// A new instance of `total` ticks for a track's PrepareInstance, and a fixed-pitch note in it.
inline PhraseInstance* NewInstance(int32 total)
{
    auto* instance = new PhraseInstance();
    instance->cachedLength = total;
    instance->definition.length = total;
    instance->definition.notes.length = total;
    return instance;
}

inline void AddNote(PhraseInstance& instance, int32 tick, int32 length, uint8 pitch)
{
    PhraseNoteEvent& note = AddDefaultEvent(instance.definition.notes.events);
    note.position = tick;
    note.length = length;
    note.flags = kNoteFixedPitch;
    note.noteIndex = int8(pitch);
}

// `tracks` tracks over `bars` bars, a note every `step` ticks of `length` ticks; track t plays
// on bus t % 16 and MIDI channel (3 t) % 16 with pitches from 40 + t. With `followHost` the
// root follows the host's tempo (SetHostTempo before rendering).
inline TestSong MakeTestSong(int32 tracks, int32 bars, int32 step, int32 length,
                             bool followHost = false)
{
    TestSong result;
    result.song = NewSong(bars, followHost);
    Song& song = *result.song;
    const int32 total = bars * 1024;
    for (int32 t = 0; t < tracks; t++) {
        auto* track = new Track(0, nullptr, &song, false);
        result.complete = song.AddTrack(track) && result.complete;
        const uint8 bus = uint8(t % 16);
        const uint8 channel = uint8((t * 3) % 16);
        track->channel = bus << 4 | channel;
        PhraseInstance* instance = NewInstance(total);
        int32 n = 0;
        for (int32 tick = 0; tick + length <= total; tick += step, n++) {
            const uint8 pitch = uint8(40 + t + (n % 5));
            AddNote(*instance, tick, length, pitch);
            result.notes.push_back({t, tick, length, pitch, bus, channel});
        }
        result.complete = track->PrepareInstance(instance, 0) && result.complete;
    }
    song.RenderPhrases2(false);
    return result;
}

// One note of a song made with MakeSongOf.
struct SongNote {
    int32 tick;
    int32 length;
    uint8 pitch;
};

// A song of `bars` bars with one track on bus 0, MIDI channel 0, that plays `notes`; with
// `followHost` its root follows the host's tempo.
inline std::unique_ptr<Song> MakeSongOf(int32 bars, const std::vector<SongNote>& notes,
                                        bool followHost = false)
{
    std::unique_ptr<Song> song = NewSong(bars, followHost);
    auto* track = new Track(0, nullptr, song.get(), false);
    song->AddTrack(track);
    track->channel = 0;
    PhraseInstance* instance = NewInstance(bars * 1024);
    for (const SongNote& note : notes)
        AddNote(*instance, note.tick, note.length, note.pitch);
    track->PrepareInstance(instance, 0);
    song->RenderPhrases2(false);
    return song;
}

// Gives the song's root a tempo of its own (it no longer follows the host's) and builds its
// tempo map again.
inline void SetOwnTempo(Song& song, float tempo)
{
    song.Root()->tempo = tempo;
    song.HostTempoChanged();
    song.UpdateStructure();
}

} // namespace test_songs
