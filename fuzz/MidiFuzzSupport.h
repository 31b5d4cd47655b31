// What the MIDI import fuzz targets share: the export round trip of a song an import made.
//
// The song is written as a MIDI file, read back by the same import road, built again and
// written again until two saves agree. A save may differ from the one before for a few trips:
// song ticks are 256 per quarter note and the file's 96, so a file tick that is not a
// multiple of 3 moves back by one on each trip until it is (at most twice), for note-ons
// first and then for the note lengths that start from them; a note that ends exactly at
// the end of the song is closed one song tick earlier, and then drifts again; notes a trip
// pairs or cuts come out as separate notes. A file that has not settled by then, or an
// export the file kit cannot read, aborts.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "framework/Status.h"
#include "platform/smf/SmfSequence.h"
#include "song/MidiFileExport.h"
#include "song/Song.h"

namespace midifuzz {

// Trips after which a save must repeat the one before: the drifts and the closing above take
// seven at the most that the fuzzer has found; twelve leave room.
constexpr int32 kTripsToSettle = 12;

// The song exported with the export's own choices of tracks, tempo and meter.
inline std::vector<uint8> ExportSong(Song& song)
{
    SongExportPlan plan;
    if (!song.PrepareExport(plan))
        std::abort(); // nobody else holds a fresh song's lock
    std::vector<uint8> file;
    if (WriteMidiFileToMemory(file, song.CountTracks(), plan.tempo, &song, song.name.String(),
                              plan.numerator, plan.denominator, plan.selectedCount,
                              plan.selection.Data()) != kOK)
        std::abort();
    SmfSequence sequence;
    if (ReadSmfSequence(file.data(), file.size(), sequence) != kOK ||
        sequence.tracks.size() != size_t(plan.selectedCount) + 1)
        std::abort();
    return file;
}

inline bool HasNoteOn(const std::vector<uint8>& file)
{
    SmfSequence sequence;
    if (ReadSmfSequence(file.data(), file.size(), sequence) != kOK)
        std::abort();
    for (const SmfSequenceTrack& track : sequence.tracks) {
        for (const SmfSequenceEvent& event : track.events) {
            if (event.kind == SmfSequenceEvent::kChannel && (event.status & 0xF0) == 0x90)
                return true;
        }
    }
    return false;
}

// `import` turns a file's bytes into a new song, or null when the road refuses the file.
template <typename Import> void CheckExportRoundTrip(Song& song, Import import)
{
    std::vector<uint8> last = ExportSong(song);
    for (int32 trip = 0; trip < kTripsToSettle; trip++) {
        std::unique_ptr<Song> again(import(last));
        if (again == nullptr) {
            if (HasNoteOn(last)) // only a file without notes may be refused
                std::abort();
            return;
        }
        std::vector<uint8> next = ExportSong(*again);
        if (next == last)
            return;
        last = std::move(next);
    }
    std::abort();
}

} // namespace midifuzz
