// What a MIDI file cannot carry of a song's tracks, taken out before a song is written and
// read back to see that the file comes back: the MIDI fuzz targets and the song tests share
// it.
//   - A track whose chunk holds no channel message (no notes, or notes only past the song's
//     end) comes back as no track at all: a file's reader makes its records of channel
//     messages. Such tracks are muted, so the export leaves them out.
//   - Chunks of one channel and one name are read back as one record, on purpose. A track
//     that repeats an earlier one's channel and written name is renamed.
#pragma once

#include <vector>

#include "framework/PString.h"
#include "framework/Status.h"
#include "platform/smf/SmfSequence.h"
#include "song/Song.h"
#include "song/Track.h"

namespace songtest {

// Mutes the tracks whose chunk in `file` (the song's own export) holds no channel message.
// True when it muted any; false too when `file` does not read or does not match the song.
inline bool MuteSilentTracks(Song& song, const std::vector<uint8>& file)
{
    SmfSequence sequence;
    SongExportPlan plan;
    if (ReadSmfSequence(file.data(), file.size(), sequence) != kOK || !song.PrepareExport(plan) ||
        sequence.tracks.size() != size_t(plan.selectedCount) + 1)
        return false;
    bool muted = false;
    size_t chunk = 1;
    for (int32 i = 0; i < song.CountTracks(); i++) {
        if (plan.selection[i] == 0)
            continue;
        bool heard = false;
        for (const SmfSequenceEvent& event : sequence.tracks[chunk].events)
            heard = heard || event.kind == SmfSequenceEvent::kChannel;
        chunk++;
        if (!heard) {
            song.TrackAt(i)->mute = 1;
            muted = true;
        }
    }
    return muted;
}

// Renames every track whose channel and written name repeat an earlier track's.
inline void SeparateMergingTracks(Song& song)
{
    for (int32 i = 0; i < song.CountTracks(); i++) {
        Track* track = song.TrackAt(i);
        const PString name = track->GetInstrumentName();
        for (int32 j = 0; j < i; j++) {
            Track* earlier = song.TrackAt(j);
            if ((earlier->channel & 0x0F) == (track->channel & 0x0F) &&
                earlier->GetInstrumentName() == name) {
                track->SetName(PString::Format("%s %d", name.String(), i).String());
                break;
            }
        }
    }
}

} // namespace songtest
