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
//   note on    since another tick    a note off, then the note on
//   note off   no                    nothing
//   note off   yes                   the note off; the note is released
//   other      -                     as it is
//
// Notes still held at the end of the range are closed there, and what lies on the range's
// last tick is written there, but for a note-on (a note cannot begin as the song ends). The
// chunk's end of track stands at the end of the range, so a song read back from the file is
// as long as the song written, silence after its last note included. A note that would
// begin on the range's last file tick (less than half a tick before the end) is left out:
// its note-off would lie past the end. Every note-off carries the velocity
// of the note-on it ends, whichever event it came from: a file's reader keeps no note-off
// velocity, so a note read back ends as it began.
//
// A file tick is 8/3 song ticks, so several song ticks share one, and the file must still
// hold what it would hold of any song tick in it:
//   - a note lasts at least one file tick: a note-off that would land on its own note-on's
//     tick stands at the next tick, whenever the next event of its pitch comes;
//   - a note-on of a note whose file note began at that very tick continues that note (two
//     notes of one pitch cannot both start at one tick of the file);
//   - a controller that a reader keeps as a lane is not sent again with the value it holds
//     (the reader takes a repeat for no change, so it would come back lost);
//   - within a tick, note-offs come first, then the other messages in the list's order,
//     then the note-ons, each kind of note by pitch.
// The order within a tick then follows from the file's own events alone, so a song read
// back from the file writes the same bytes again. For the same reason a track without a name
// of its own writes an empty name, not the one it shows.
#include <algorithm>
#include <vector>

#include "framework/Status.h"
#include "music/MidiControllers.h"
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

// A controller a file's reader turns into the points of a lane, or the fine half that a lane
// of one sends beside it. The reader takes a message that repeats the value its controller
// holds for no change, so sending it would give a file that reads back without it. Parameter
// numbers and their Data Entry, bank selects and channel-mode messages are written as they
// come.
bool HoldsValue(uint8 controller)
{
    if (IsMidiLaneController(controller))
        return true;
    const int32 coarse = int32(controller) - 32;
    return coarse > 0 && IsMidiLaneController(coarse) &&
           MidiControllerPairOffsets[size_t(coarse)] == 32;
}

// Kinds of message in the order they take within one file tick.
constexpr uint8 kRankNoteOff = 0;
constexpr uint8 kRankOther = 1;
constexpr uint8 kRankNoteOn = 2;

// One message of the chunk, before the chunk's order is settled.
struct ExportedEvent {
    uint32 tick = 0; // file ticks
    uint8 rank = kRankOther;
    uint8 status = 0; // without the channel
    uint8 data1 = 0;
    uint8 data2 = 0;
};

// A note as the file holds it.
struct FileNote {
    bool held = false;    // a note-on was written and its note-off is still to come
    bool closing = false; // released, its note-off waiting for the tick after the on
    int32 since = 0;      // song tick of the note-on that opened or continued it
    uint32 onTick = 0;    // file tick of the written note-on
    uint8 velocity = 0;   // of the written note-on, which its note-off repeats
};

// The file's messages of the events in [start, end) and of the note-offs at `end`, notes
// paired as the table atop this file says, each with its file tick; their order within a
// tick is still the list's.
void PairExportedNotes(const TrackEventList& events, int64 start, int64 end,
                       std::vector<ExportedEvent>& out)
{
    FileNote notes[128];
    int16 controllerValues[128]; // the value each controller was last written with
    std::fill(std::begin(controllerValues), std::end(controllerValues), int16(-1));
    const auto add = [&out](uint32 tick, uint8 rank, uint8 status, uint8 data1, uint8 data2) {
        out.push_back({tick, rank, status, data1, data2});
    };
    // The note-off of `note` at `tick`, or at the tick after its note-on when that is later,
    // with the velocity of that note-on.
    const auto noteOff = [&](uint8 note, uint32 tick) {
        FileNote& held = notes[note];
        const uint32 earliest = uint32(std::min<int64>(int64(held.onTick) + 1, kMidiExportMaxTick));
        add(std::max(tick, earliest), kRankNoteOff, kStatusNoteOff, note, held.velocity);
        held.held = false;
        held.closing = false;
    };
    const uint32 last = uint32(std::max<int64>(MidiExportTick(end, start), 0));
    for (int32 i = 0; i < events.Count(); i++) {
        const TrackEvent& event = events.EventAt(i);
        const uint8 status = ExportStatus(event.status);
        if (status < 0x80 || status >= 0xF0)
            continue; // not a channel message: nothing a chunk of channel events can hold
        // What ends with the range, or is sent as it ends, is written at its end.
        if (event.tick < start || event.tick > end ||
            (event.tick == end && status == kStatusNoteOn))
            continue;
        const uint32 tick = uint32(MidiExportTick(event.tick, start));
        const uint8 note = event.data1 & 0x7F; // or the controller number
        FileNote& file = notes[note];
        if (status == kStatusNoteOn && tick >= last)
            continue; // it would begin on the file's last tick, as the song ends
        if (status == kStatusNoteOn) {
            if (file.closing && file.onTick != tick)
                noteOff(note, file.onTick); // it ended in the tick after its note-on
            if (file.held && file.since == event.tick)
                continue;
            if ((file.held || file.closing) && file.onTick == tick) {
                file.held = true; // the file note begun at this tick goes on
                file.closing = false;
                file.since = event.tick;
                continue;
            }
            if (file.held)
                noteOff(note, tick);
            file.held = true;
            file.since = event.tick;
            file.onTick = tick;
            file.velocity = event.data2 & 0x7F;
            add(tick, kRankNoteOn, kStatusNoteOn, note, event.data2);
        } else if (status == kStatusNoteOff) {
            if (!file.held)
                continue;
            if (tick > file.onTick) {
                noteOff(note, tick);
            } else {
                file.held = false;
                file.closing = true;
            }
        } else {
            if (status == kStatusController && HoldsValue(note)) {
                if (controllerValues[note] == (event.data2 & 0x7F))
                    continue;
                controllerValues[note] = int16(event.data2 & 0x7F);
            }
            add(tick, kRankOther, status, event.data1, event.data2);
        }
    }

    for (int32 note = 0; note < 128; note++) {
        if (notes[note].closing)
            noteOff(uint8(note), notes[note].onTick);
        else if (notes[note].held)
            noteOff(uint8(note), last);
    }
}

} // namespace

bool IsMidiLaneController(int32 controller)
{
    return controller > 0 && controller < 120 && controller != 6 && controller != 96 &&
           controller != 97 && MidiControllerPairOffsets[size_t(controller)] >= 0;
}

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
        result = WriteMidiFile(path, CountTracks(), plan.tempo, this, name.String(), plan.numerator,
                               plan.denominator, plan.selectedCount,
                               plan.selection.Count() > 0 ? &plan.selection[0] : nullptr);
    }
    Unlock();
    return result;
}

int32 Song::WriteMidiTrack(int32 trackIndex, Song* song, SmfTrackWriter& chunk)
{
    if (song == nullptr)
        return kOK;
    chunk.SetEndTick(
        uint32(std::max<int64>(MidiExportTick(song->exportEnd, song->exportStart), 0)));
    Track* track = ChooseExportTrack(*song, trackIndex);
    if (track == nullptr)
        return kOK; // the chunk holds only its end of track

    TrackEventList exported; // the export's own: playback never reads it
    if (const MidiExportRenderer render = GetMidiExportRenderer(); render != nullptr)
        render(*song, *track, exported);
    else if (!song->RenderTrackForExport(track, exported))
        RenderInstancesForExport(*song, *track, exported); // the song's lock was refused

    if (!song->exportName.IsEmpty()) {
        const PString name = song->exportName;
        song->exportName.SetTo(""); // only the first written track takes it
        if (chunk.TrackName(0, name.String()) != kOK)
            return kFailed;
    } else if (track->name == Track::kUnnamedName) {
        // A track without a name of its own (an import's record that had none) is written
        // without one: the "Channel N" it shows would come back as its name.
        if (chunk.TrackName(0, "") != kOK)
            return kFailed;
    } else if (chunk.TrackName(0, track->GetInstrumentName().String()) != kOK) {
        return kFailed;
    }

    // The channel is bus x 16 + MIDI channel; a file has one bus, so a track on a later
    // bus is written on its MIDI channel there.
    const uint8 channel = uint8(track->channel & 0x0F);
    std::vector<ExportedEvent> written;
    PairExportedNotes(exported, song->exportStart, song->exportEnd, written);
    std::stable_sort(written.begin(), written.end(),
                     [](const ExportedEvent& a, const ExportedEvent& b) {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         if (a.rank != b.rank)
                             return a.rank < b.rank;
                         return a.rank != kRankOther && a.data1 < b.data1;
                     });
    for (const ExportedEvent& event : written) {
        if (chunk.ChannelEvent(event.tick, uint8(event.status | channel), event.data1,
                               event.data2) != kOK)
            return kFailed;
    }
    return kOK;
}
