// One song track written as a track chunk of a MIDI file export: its name, then its
// rendered channel events in the export range, in file ticks of 96 per quarter note.
//
// What is delicate is note pairing. The rendered list may hold a note-on for a note that
// already sounds, or a note-off for one that never started; a file with those makes
// players hang or cut notes. A table of the 128 held notes keeps every written note-on
// paired with exactly one note-off:
//
//   event      note held?            written
//   note on    no                    the note on; the note is held from its song tick
//   note on    since the same tick   nothing (a doubled note)
//   note on    since another tick    a note off (with the new velocity), then the note on
//   note off   no                    nothing
//   note off   yes                   the note off; the note is released
//   other      -                     as it is
//
// Notes still held at the end of the range are closed one song tick before its end.
#include <algorithm>

#include "framework/Status.h"
#include "phrase/NoteEventSink.h"
#include "phrase/PhraseInstance.h"
#include "platform/smf/SmfWriter.h"
#include "song/MidiFileExport.h"
#include "song/Song.h"
#include "song/Track.h"
#include "song/TrackEventList.h"

namespace {

// The track a chunk writes, or null for an empty chunk.
Track* ChooseExportTrack(Song& song, int32 trackIndex)
{
    if (song.exportTrackId >= 0) {
        // One track asked for by id: every chunk holds it, mute and solo aside.
        for (int32 i = 0; i < song.CountTracks(); i++) {
            Track* track = song.TrackAt(i);
            if (track != nullptr && track->id == song.exportTrackId)
                return track;
        }
        return nullptr;
    }
    Track* track = song.TrackAt(trackIndex);
    if (track == nullptr || track->id == Song::kUnsoloedTrackId)
        return nullptr;
    if (track->solo != 0)
        return track;
    if (track->mute != 0)
        return nullptr;
    if (track->kind != kTrackExcluded) {
        for (int32 i = 0; i < song.CountTracks(); i++) {
            const Track* other = song.TrackAt(i);
            if (other != nullptr && other->solo != 0)
                return nullptr;
        }
    }
    return track;
}

uint8 ExportStatus(uint8 type)
{
    if (type == 0)
        return kStatusNoteOn;
    if (type == 1)
        return kStatusNoteOff;
    return uint8(type & 0xF0);
}

} // namespace

void RenderInstancesForExport(Song& song, Track& track, TrackEventList& out)
{
    TrackEventListNoteSink<TrackEventList> sink(out);
    for (PhraseInstance* instance : track.instances) {
        if (instance != nullptr)
            instance->RenderEvents(0, Song::kSongEnd, sink);
    }
}

int32 Song::ExportMidiFile(const char* path)
{
    if (!Lock())
        return 0;
    SongExportPlan plan;
    int32 result = 0;
    if (PrepareExport(plan)) {
        result = WriteMidiFile(path, CountTracks(), plan.tempo, this, name.String(),
                               plan.numerator, plan.denominator, plan.selectedCount,
                               plan.selection.Count() > 0 ? &plan.selection[0] : nullptr);
    }
    Unlock();
    return result;
}

int32 Song::WriteMidiTrack(int32 trackIndex, Song* song, SmfTrackWriter& chunk)
{
    if (song == nullptr)
        return kOK;
    Track* track = ChooseExportTrack(*song, trackIndex);
    if (track == nullptr)
        return kOK; // the chunk holds only its end of track

    TrackEventList exported; // the export's own: playback never reads it
    if (const MidiExportRenderer render = GetMidiExportRenderer(); render != nullptr)
        render(*song, *track, exported);
    else if (!song->RenderTrackForExport(track, exported))
        RenderInstancesForExport(*song, *track, exported); // the song's lock was refused
    const TrackEventList* events = &exported;

    if (!song->exportName.IsEmpty()) {
        const PString name = song->exportName;
        song->exportName.SetTo(""); // only the first written track takes it
        if (chunk.TrackName(0, name.String()) != kOK)
            return kFailed;
    } else if (chunk.TrackName(0, track->GetInstrumentName().String()) != kOK) {
        return kFailed;
    }

    // The channel is bus x 16 + MIDI channel; a file has one bus, so a track on a later
    // bus is written on its MIDI channel there.
    const uint8 channel = uint8(track->channel & 0x0F);
    const int64 start = song->exportStart;
    const int64 end = song->exportEnd;
    bool held[128] = {};
    int32 heldSince[128] = {};
    for (int32 i = 0; i < events->Count(); i++) {
        const TrackEvent& event = events->EventAt(i);
        if (event.tick < start || event.tick >= end)
            continue;
        const uint8 status = ExportStatus(event.status);
        if (status < 0x80 || status >= 0xF0)
            continue; // not a channel message: nothing a chunk of channel events can hold
        const uint32 tick = uint32(MidiExportTick(event.tick, start));
        const uint8 note = event.data1 & 0x7F;
        int32 written = kOK;
        if (status == kStatusNoteOn) {
            if (held[note] && heldSince[note] == event.tick)
                continue;
            if (held[note])
                written = chunk.ChannelEvent(tick, kStatusNoteOff | channel, note, event.data2);
            else
                heldSince[note] = event.tick;
            held[note] = true;
        } else if (status == kStatusNoteOff) {
            if (!held[note])
                continue;
            held[note] = false;
        }
        if (written != kOK ||
            chunk.ChannelEvent(tick, uint8(status | channel), event.data1, event.data2) != kOK)
            return kFailed;
    }

    const uint32 closing = uint32(std::max<int64>(MidiExportTick(end - 1, start), 0));
    for (int32 note = 0; note < 128; note++) {
        if (!held[note])
            continue;
        if (chunk.ChannelEvent(std::max(closing, chunk.LastTick()), kStatusNoteOff | channel,
                               uint8(note), 0) != kOK)
            return kFailed;
    }
    return kOK;
}
