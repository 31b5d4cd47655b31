// What the MIDI import fuzz targets share: the export round trip of a song an import made.
//
// The song is written as a MIDI file, read back by the same import road, built again and
// written again: the second save must equal the first, byte for byte. An export the file kit
// cannot read, or a written file the road refuses although it holds notes, aborts.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "framework/Status.h"
#include "platform/smf/SmfSequence.h"
#include "song/MidiFileExport.h"
#include "song/Song.h"
#include "tests/song/MidiTripTracks.h"

namespace midifuzz {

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

// `import` turns a file's bytes into a new song, or null when the road refuses the file. What
// a file cannot carry is taken out of the song first (tests/song/MidiTripTracks.h).
template <typename Import> void CheckExportRoundTrip(Song& song, Import import)
{
    songtest::SeparateMergingTracks(song);
    std::vector<uint8> first = ExportSong(song);
    if (songtest::MuteSilentTracks(song, first))
        first = ExportSong(song);
    std::unique_ptr<Song> again(import(first));
    if (again == nullptr) {
        if (HasNoteOn(first)) // only a file without notes may be refused
            std::abort();
        return;
    }
    if (ExportSong(*again) != first)
        std::abort();
}

} // namespace midifuzz
