// A track's rendered notes delivered: as MIDI events for a window of ticks (playback and
// export), as a rhythm list for a tick window (the track-following generators and
// variations), and re-encoded against the song's chords; plus the dirty marks of its lanes.
//
// Event windows are filled on the render pass's thread, never on the audio thread: a window
// can render the track first, which runs generators and the guitar search. Playback fills
// the free one of the track's two lists (Song::RenderEventWindow publishes it once it is
// finished); export passes a list of its own, so it never writes a list playback may read.
#include <algorithm>

#include "phrase/NoteEventSink.h"
#include "phrase/NotePitch.h"
#include "song/Song.h"
#include "song/SongFragment.h"
#include "song/Track.h"

namespace {

constexpr int32 kArticulationLength = 32;
constexpr uint32 kKeepOnReencode = 0x800400; // locked and selected
constexpr uint32 kReencoded = 0x8000;
constexpr int32 kLastStart = 0x7FFFFE;

// Also fills in a missing renderedLength with the root length, so a mere query can write to the
// instance. The sum is formed in 64 bits before ClampTick narrows it.
int32 EndOfRendered(PhraseInstance& instance)
{
    if (instance.renderedLength < 1)
        instance.renderedLength = instance.GetRootLength();
    return ClampTick(int64(instance.position) + instance.renderedLength);
}

bool PassesFilter(const Song* song, const PhraseInstance& instance)
{
    return song == nullptr || song->instanceFilter == 0 || instance.id == song->instanceFilter;
}

// A rendered note as a rhythm note of the reading track.
void AddRhythmNote(const PhraseNoteEvent& event, int32 position, int32 length, PhraseNoteList& out)
{
    PhraseNoteEvent note(event);
    note.position = position;
    note.length = length;
    note.timingOffset = 0;
    // The factor is baked into the velocity and then reset to 1, so that it cannot count twice:
    // 0.5 gives 63, 1.0 gives 127, and 2.5 would give 317 and is held at 255.
    note.velocity = uint8(std::clamp(int32(event.velocityFactor * 127.0f), 0, 255));
    note.velocityFactor = 1.0f;
    note.flags = kNoteImported;
    note.pitch = 60;
    note.enteredPitch = 60;
    note.noteIndex = 60;
    note.scaleSteps = 0;
    note.semitones = 0;
    note.octave = 0;
    note.harmonyClass = 0;
    note.SetStartMessage1Word(0xFFFFFFFF);
    note.SetStartMessage2Word(0xFFFFFFFF);
    out.events.Add(std::move(note));
}

} // namespace

void Track::RenderAndConvert()
{
    // Sampled before RenderIfNeeded, because the guitar conversion depends on the state the track
    // had on entry, not on what the render leaves behind.
    const bool wasDirty = dirty != 0;
    RenderIfNeeded();
    if (kind == kTrackGuitar && wasDirty)
        ConvertPhrasesToGuitar(); // the message is for an editor; a render pass drops it
}

void Track::AddTrackStartEvents(TrackEventList* list, int32 from, int32 to, bool atStart)
{
    // program counts from 1 and the data byte from 0, so 1 sends 0, while 0 or less sends no
    // program change. It goes in first, so later non-note-off events of tick 0 line up behind it.
    if (atStart && program > 0)
        list->InsertEvent(0, 0, kStatusProgram, 0, program - 1, kTrackEventPlainTag, id);
    if (lanes != nullptr) {
        TrackEventListLaneSink<TrackEventList> sink(*list);
        lanes->Render(0, from, to, sink);
    }
    // Four bytes of 255 mean that nothing is set. Otherwise bytes 3 and 2 are the key switch's
    // note and velocity, and bytes 1 and 0 a controller number and its value; either pair is left
    // out when its number is 128 or more.
    const uint32 articulationWord = uint32(articulation[0]) | uint32(articulation[1]) << 8 |
                                    uint32(articulation[2]) << 16 | uint32(articulation[3]) << 24;
    if (!atStart || articulationWord == 0xFFFFFFFF)
        return;
    // The key switch's note on and off and the control change, handed over together.
    TrackEventInput events[3];
    int32 count = 0;
    if (articulation[3] < 128) {
        events[count++] = {0,
                           kArticulationLength,
                           kStatusNoteOn,
                           articulation[2],
                           articulation[3],
                           kTrackEventPlainTag,
                           id};
        events[count++] = {kArticulationLength, 0, kStatusNoteOff, 0, articulation[3],
                           kTrackEventPlainTag, id};
    }
    if (articulation[1] < 128) {
        events[count++] = {
            0, 0, kStatusController, articulation[0], articulation[1], kTrackEventPlainTag, id};
    }
    // The controller comes after the note-off in the array but still sorts to tick 0. In an empty
    // list, note-on 0 and note-off 32 are appended, then the controller is merged in behind the
    // note-on, giving 0, 0, 32. A count of 0 changes nothing.
    list->InsertEvents(events, count);
}

void Track::AddInstanceEvents(PhraseInstance* instance, int32 from, int32 to, TrackEventList* list)
{
    TrackEventListNoteSink<TrackEventList> sink(*list);
    instance->RenderEvents(from, to, sink);
}

int32 Track::RenderEventWindow(int32 from, int32 to, TrackEventList* list, bool filter)
{
    bool render = needsRebuild != 0;
    // Renders only when the dirty range touches the half-open window. For 960..1920, a dirty range
    // 0..960 ends too early and one starting at 1920 is too late, but 0..961 renders. An empty
    // window asks instead whether its single tick is dirty.
    if (!render && dirty != 0) {
        if (from == to)
            render = dirtyFrom <= from && from < dirtyTo;
        else
            render =
                !((dirtyFrom < from || dirtyFrom >= to) && (dirtyTo <= from || dirtyFrom >= to));
    }
    if (render)
        RenderAndConvert();
    // A call without a list still brings the rendering up to date, as the render above has run by
    // now.
    if (list == nullptr)
        return 0;
    list->Clear();
    AddTrackStartEvents(list, from, to, from == 0);
    for (PhraseInstance* instance : instances) {
        if (filter && !PassesFilter(song, *instance))
            continue;
        // A negative preRoll makes the instance start sooner: position 1000 with -100 counts as
        // 900, so a window ending at 950 still takes it in. A positive one is ignored.
        if (ClampTick(int64(instance->position) + std::min(instance->preRoll, 0)) >= to)
            break;
        // An instance ending exactly at from is still asked, since an event on its last tick, such
        // as a note-off, can belong to this window.
        if (EndOfRendered(*instance) >= from)
            AddInstanceEvents(instance, from, to, list);
    }
    return list->Count();
}

void Track::RenderAllEvents(TrackEventList* list)
{
    const bool render =
        needsRebuild != 0 ||
        (dirty != 0 && (dirtyFrom < kWholeSongEnd || (dirtyTo > 0 && dirtyTo < 0x800000)));
    if (render)
        RenderAndConvert();
    if (list == nullptr)
        return;
    list->Clear();
    AddTrackStartEvents(list, 0, kWholeSongEnd, true);
    for (PhraseInstance* instance : instances) {
        if (instance->position > kLastStart)
            break;
        if (instance->marker)
            AddInstanceEvents(instance, 0, kWholeSongEnd, list);
    }
}

bool Track::GetTrackRenderedNotes(int32 trackId, int32 from, int32 length, PhraseNoteList& out)
{
    // A track may not read itself. On false, out is left as it was; on true it has been emptied
    // and refilled, and stays empty if the other track is an audio or excluded one.
    if (song == nullptr || trackId == id)
        return false;
    Track* other = song->FindTrack(trackId);
    if (other == nullptr)
        return false;
    other->GetRenderedNotes(from, length, out);
    return true;
}

int32 Track::SongLength() const
{
    return song != nullptr && song->Root() != nullptr ? song->Root()->length : 0;
}

bool Track::FragmentStartsAt(int32 fragmentKind, int32 tick) const
{
    if (song == nullptr || song->Root() == nullptr)
        return false;
    TList<SongFragment*> fragments;
    song->Root()->CollectByLevel(&fragments, fragmentKind);
    for (const SongFragment* fragment : fragments) {
        if (fragment->kind == fragmentKind && fragment->start == tick)
            return true;
    }
    return false;
}

int32 Track::GetRenderedNotes(int32 from, int32 length, PhraseNoteList& out)
{
    out.RemoveAll();
    out.length = length;
    if (kind == kTrackAudio || kind == kTrackExcluded)
        return kind - kTrackAudio;
    RenderIfNeeded();
    // The end is exclusive and held in 64 bits, so a from near the top of the range cannot
    // overflow. A negative length gives an empty window.
    const int64 end = int64(from) + std::max(length, 0);
    if (kind == kTrackCollector) {
        // Finds the last instance starting at or before from, whose repeats may reach into the
        // window; if there is none, the first instance is used.
        int32 first = 0;
        for (int32 i = 0; i < instances.Count(); i++) {
            if (instances.ItemAt(i)->position <= from)
                first = i;
        }
        for (int32 i = first; i < instances.Count(); i++) {
            PhraseInstance* instance = instances.ItemAt(i);
            if (instance->position >= end)
                break;
            // An instance repeats only until the next one starts, or to the song's end for the
            // last one.
            const int64 next = i + 1 < instances.Count() ? instances.ItemAt(i + 1)->position
                                                         : int64(kWholeSongEnd);
            const int64 limit = std::min(next, end);
            const int64 period = instance->GetRootLength();
            // Without a period the notes play once.
            int64 repeat = instance->position;
            // Skips repeats that lie well before the window but starts one period early, for notes
            // placed beyond the period. With position 0, period 1920 and from 5000 this is (2 - 1)
            // * 1920 = 1920, so a note at 3100 is still found at 5020.
            if (period > 0 && from > repeat)
                repeat += std::max<int64>(0, (from - repeat) / period - 1) * period;
            for (; repeat < limit; repeat += period) {
                for (const PhraseNoteEvent& event : instance->renderedNotes.events) {
                    const int64 start = repeat + event.position;
                    if (event.IsFree() || start < from || start >= end || start >= limit)
                        continue;
                    // A note may not ring past the limit: one starting at 4800 with length 480 and
                    // a limit of 5000 is cut to 200.
                    const int64 cut = std::min<int64>(event.length, limit - start);
                    AddRhythmNote(event, int32(start - from), int32(cut), out);
                }
                // Without this exit a period of 0 would never advance repeat, and the loop would
                // not end.
                if (period <= 0)
                    break;
            }
        }
    } else {
        for (PhraseInstance* instance : instances) {
            if (instance->position >= end)
                break;
            if (EndOfRendered(*instance) <= from)
                continue;
            for (const PhraseNoteEvent& event : instance->renderedNotes.events) {
                const int64 start = int64(instance->position) + event.position;
                // Notes count by their start, so one already sounding at from is left out.
                if (!event.IsFree() && start >= from && start < end)
                    AddRhythmNote(event, int32(start - from), event.length, out);
            }
        }
    }
    out.TrimLengths();
    return 0;
}

void Track::MakeNotesChordRelative(int32 mode, PhraseInstance* instance)
{
    if (instance == nullptr || song == nullptr || (instance->definition.flags & kDefGenerated) != 0)
        return;
    song->UpdateStructure();
    instance->MarkAnticipatedNotes();
    SongFragment* root = song->Root();
    SongFragment* fragment = nullptr;
    const bool guitarShape = voicingSource == 0 && voicingMode == 1;
    for (PhraseNoteEvent& note : instance->definition.notes.events) {
        if (note.IsFree())
            continue;
        // Takes the timing offset back out, so that a shifted note gets the chord of its unshifted
        // place: a note at 1900 with offset -20 looks up tick 1920.
        const int32 tick = ClampTick(int64(instance->position) + note.position - note.timingOffset);
        // The fragment is kept from note to note and searched for again only when the tick leaves
        // its range.
        if (fragment == nullptr || tick < fragment->start || tick >= fragment->End())
            fragment = FindSongFragmentAt(tick, root, -1);
        if (fragment == nullptr)
            continue;
        const BasicChord* inForce = fragment->GetChord();
        if (inForce == nullptr || inForce->fNoteCount == 0)
            return;
        const Scale* scale = fragment->GetScale();
        // The shaping and resolving below work on this local chord, not on the fragment's own
        // object.
        BasicChord chord(*inForce);
        if (guitarShape)
            MakeGuitarShapeChord(chord, scale);
        chord.ResolveNotes(scale);
        // Must run before ApplyEncodedPitch, as it reads the note's old encoding. The instance's
        // transposition goes into the result.
        const int16 pitch = note.ComputePitch(&chord, scale, true, false, instance->transposeMode,
                                              instance->transposeAmount, false);
        note.pitch = pitch;
        note.enteredPitch = pitch;
        // Saved before the new encoding is applied and set again after it, so these bits survive
        // whatever that does to the flags.
        const uint32 kept = note.flags & kKeepOnReencode;
        EncodedPitch encoded;
        EncodeNotePitch(mode, pitch, scale, &chord, encoded);
        ApplyEncodedPitch(encoded, note);
        note.flags |= kept | kReencoded;
    }
    // The transposition is now part of the stored pitches; leaving the amount in place would apply
    // it a second time.
    instance->transposeAmount = 0;
    instance->transposeMode = 2;
    if (instance->track != nullptr)
        instance->track->InvalidateRendering();
}

int32 Track::InvalidateEnvelopeLanes()
{
    if (lanes == nullptr)
        return 0;
    // The result is the number of lane slots, including those where LaneAt gives null and nothing
    // is marked.
    const int32 count = lanes->CountLanes();
    for (int32 i = 0; i < count; i++) {
        if (CCEnvelope* lane = lanes->LaneAt(i))
            lane->flags |= kLaneDirty;
    }
    return count;
}
