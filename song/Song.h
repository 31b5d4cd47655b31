// Song.h — what the system renders and exports: a tree of song fragments (parts, lines,
// chord segments), the tracks that hold placed phrase instances, and the tempo map.
//
// The document context builds songs from the phrase being edited (song/PreviewSongs.h), the
// MIDI import builds them from files, the real-time renderer asks them for events and
// converts positions through the tempo map, the export writes them to MIDI files.
//
// Editing the fragment tree only sets the structure flags (StructureChanged);
// UpdateStructure, which every reader runs first, lays the tree out again and rebuilds the
// tempo map. The chord and scale lists that renderers read are refreshed lazily after each
// layout; every chord in the chord list is the song's own copy carrying its leaf's span, so
// a chord that several leaves inherit stands once per leaf with each leaf's place.
//
// Threads: the editing thread builds, edits and renders a song; the song's lock (recursive,
// with a teardown gate) serialises rendering, export, track addition, fragment insertion and
// tempo-map rebuilding, and a thread it refuses skips its work. The tempo-map lookups are
// the audio thread's: they read a published snapshot and never block or allocate.
#pragma once

#include <atomic>
#include <unordered_map>

#include "framework/PLooperLock.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/GuitarFingering.h"
#include "phrase/PhraseController.h"
#include "song/TempoMap.h"

class BasicChord;
class ChildNameIndex;
class ChordProgression;
class Scale;
class SmfTrackWriter;
class SongFragment;
class Track;
class TrackEventList;
namespace os {
class WakeEvent;
}

// Which tracks an export writes, with its tempo and signature.
struct SongExportPlan {
    TArray<uint8> selection; // one byte per track, in track order
    int32 selectedCount = 0;
    float tempo = 120.0f; // beats per minute, at least 1
    int32 numerator = 4;
    int32 denominator = 4;
    int32 start = 0;
    int32 end = 0;
};

class Song {
public:
    static constexpr int32 kSongEnd = 0x7FFFFF;
    static constexpr int32 kUnsoloedTrackId = -100; // solo never silences it; never exported
    static constexpr int32 kMaxLiveChordNotes = 32;

    // Life cycle. A new song has a root named "Composition" and all structure flags set.
    Song();
    ~Song(); // claims the lock, then deletes the fragment tree and the tracks
    Song(const Song&) = delete;
    Song& operator=(const Song&) = delete;

    // Locking: the song's PLooperLock. Lock returns false (holding nothing) once another
    // thread has begun tearing the song down.
    bool Lock() { return fLock.TryLock(); }
    void Unlock() { fLock.Unlock(); }
    PLooperLock& GetLock() { return fLock; }

    // Tracks. AddTrack takes the track over (a track with id 0 gets the next id); false
    // when the lock was refused: the caller keeps it.
    bool AddTrack(Track* track);
    int32 CountTracks() const { return fTracks.Count(); }
    Track* TrackAt(int32 index) const { return fTracks.ItemAt(index); }
    Track* FindTrack(int32 id) const;
    // The lowest channel 0..15 that no other track of the instrument's group uses; 15 when
    // all are used or for a kind without a group.
    int32 FindFreeChannel(int32 instrumentKind, int32 instrumentWord, const Track* except) const;
    void InvalidateAllTracks();
    void RerenderAllTracks();
    void InvalidateGhostsOf(Track* source);
    int32 NextTrackId() const { return fNextTrackId; }
    int32 TakeTrackId() { return fNextTrackId++; }
    int32 TakeInstanceSerial() { return fNextInstanceSerial++; }

    // The fragment tree.
    SongFragment* Root() const { return fRoot; }
    SongFragment* GetFragmentAt(int32 tick); // updates the structure first; null outside
    SongFragment* CachedFragment() const { return fCachedFragment; }

    // Live chord input: while a held-note table (128 bytes, borrowed) is set, GetLiveChord
    // names the chord of the held pitches (at most the lowest 32).
    void SetLiveChordInput(const uint8* heldNotes) { fHeldNotes = heldNotes; }
    bool HasLiveChordInput() const { return fHeldNotes != nullptr; }
    void GetLiveChord(BasicChord* out) const;

    // Rendering (SongRender.cpp), on a render pass's thread (the editing thread or the
    // event-window worker), never the audio thread. RenderPhrases2 brings every dirty track
    // up to date, each after the tracks it depends on; true when a track needed rendering,
    // false when none did or the lock was refused. The argument has no effect.
    bool RenderPhrases2(bool unused);
    // Fills the free one of every selected track's two event lists with the events of
    // [from, to) and publishes it for the audio thread. kindMask 0 selects every track, else
    // bit 1 instrument kind 0, bit 2 kind 1, bit 4 kind 2, bit 8 kind 3. 0 when the lock was
    // refused or the audio thread still reads the free buffer (nothing changed; ask again),
    // 1 when the window is already in a buffer and nothing re-rendered, otherwise the number
    // of events now in the rendered lists. The last argument has no effect.
    int32 RenderEventWindow(int32 from, int32 to, int32 kindMask, int32 unused);
    int32 BusyWindowCount() const { return fBusyWindows; } // windows refused as busy
    // The event-window worker's wake-up: a track edit (Track::InvalidateRendering) raises the
    // attached event so the worker renders the window again. Attach and detach on the editing
    // thread; detaching leaves an event attached by another worker since. TrackEdited runs on
    // whichever thread edits.
    void AttachEditSignal(os::WakeEvent* signal);
    void DetachEditSignal(os::WakeEvent* signal);
    void TrackEdited();
    // The export's rendering of one track: rendered afresh (a guitar track converted), then
    // its events of the whole song written into `list`, which belongs to the exporter; the
    // track's playback lists are never touched, so export and playback never share a list.
    // By exportRenderMode: 0 every instance over [0, 0x7FFFFF), else the selected ones.
    // Under the lock; false when it was refused.
    bool RenderTrackForExport(Track* track, TrackEventList& list);

    // The audio thread's side of the event windows: it reads only finished windows, through
    // these two calls, which never block or allocate. Acquire names the window published
    // last (the buffer index selects each track's `events` list) and keeps the preparing
    // side off that buffer until Release; false when none is published yet. One window is
    // held at a time. The track list itself must not change meanwhile (the plug-in changes
    // it under its render-pass lock).
    struct EventWindow {
        int32 buffer = -1;
        int32 start = 0;
        int32 end = 0;
    };
    bool AcquireEventWindow(EventWindow& out) const;
    void ReleaseEventWindow(const EventWindow& window) const;

    // Export selection, tempo and signature (the file itself is the MIDI writer's). Runs
    // UpdateStructure; false when the lock was refused.
    bool PrepareExport(SongExportPlan& plan);
    // The song as a MIDI file at `path`: PrepareExport, then every selected track rendered
    // into the export's own list and written (WriteMidiFile). Its result, or 0 when the lock
    // was refused. Editing thread.
    int32 ExportMidiFile(const char* path);
    // One track's chunk of a MIDI file export (SongMidiExport.cpp); song lock held.
    static int32 WriteMidiTrack(int32 trackIndex, Song* song, SmfTrackWriter& chunk);

    // Structure upkeep (SongStructure.cpp). No lock unless stated.
    void StructureChanged(); // the tree was edited: merge, prune and lay out again
    void HostTempoChanged() { fTempoMapStale = true; }
    void UpdateStructure();
    void LayOut(); // the layout pass alone; the structure flags stay as they are
    // Places a new chord segment into the line at `tick`, under the lock. True when the
    // song took the fragment over; false (the caller keeps it) when the lock was refused
    // or no line or chord segment holds the tick. Sets no structure flag.
    bool InsertFragment(int32 tick, SongFragment* fragment);
    // The child names of the lines a run of inserts touches (see ChildNameIndex).
    using LineNames = std::unordered_map<SongFragment*, ChildNameIndex>;
    // Lays chords in as chord segments from `tick`; the tick after the last one, or 0.
    int32 InsertProgression(int32 tick, const ChordProgression* progression);
    int32 InsertChords(int32 tick, const TList<BasicChord*>& chords);
    SongFragment* ResetStructure(int32 length, const Scale* scale); // returns the new line
    void AddLine(SongFragment* line, int32 length);
    void CollectLeaves(TList<SongFragment*>* out, SongFragment* from);
    void CollectSongLeaves(TList<SongFragment*>* out); // the root's children, or the root
    // Appends copies (owned by `out`) of the chord in force at every leaf, each with its
    // leaf's start and length.
    void CollectChords(TObjectList<BasicChord*>* out);
    void CollectScales(TObjectList<Scale*>* out);
    void CollectChordsIntoProgression(ChordProgression* out);
    void MarkChanges();
    // The lists renderers read, refreshed when a layout made them stale. Borrowed.
    const TObjectList<BasicChord*>& Chords();
    const TObjectList<Scale*>& Scales();
    static bool ScalesEqual(const Scale* a, const Scale* b);

    // Tempo map (the lookups: any thread, real-time safe).
    void RebuildTempoMap();                 // under the lock; editing side: it allocates
    void UpdateTempoMapSamples(int32 rate); // a new snapshot for `rate`; editing side
    int64 TickToSample(int32 tick) const;
    int32 SampleToTick(int64 sample);
    int64 PpqPositionToSample(double quarters) const;
    float GetTempoAt(int32 tick) const;
    int16* GetSignatureAt(int16* out, int32 tick) const;
    int32 GetSignatureStart(int32 tick) const;
    const TempoMapPublisher& TempoMaps() const { return fTempoMaps; }

    // ---- members ----
    PString name{"Composition"};
    PString composer{"Composer Name"};
    uint64 identifier = 0;
    PhraseController globalEnvelope; // "Global Phrase Envelope"
    int32 instanceFilter = 0;
    // Export settings read by the track writer.
    int32 exportTrackId = -1;
    int32 exportStart = 0;
    int32 exportEnd = 0;
    PString exportName;
    uint8 exportRenderMode = 0;
    // Event window cache of the song's event rendering.
    int32 eventBuffer = 0;
    int32 eventWindowStart[2] = {0, 0};
    int32 eventWindowEnd[2] = {0, 0};
    // The tuning the last guitar conversion in this song installed (standard until then);
    // the guitar-shape chords of its tracks take their open strings from it. Render pass.
    guitar_tuning guitarTuning;

private:
    friend class SongStructureTest;
    void MergePass(SongFragment* fragment);
    int32 PrunePass(SongFragment* fragment);
    void LayoutPass(SongFragment* fragment, int32 index = -1); // index: among its siblings
    // `names` (null: each name is read from the line's children) keeps the lines' child names
    // through a run of inserts.
    void InsertFragmentLocked(int32 tick, SongFragment* fragment, bool& taken,
                              LineNames* names = nullptr);
    void OrderTracksForRendering(TList<Track*>& order);
    void InvalidateDependants(const TList<Track*>& order);
    void RenderTrackInPass(Track* track);
    void PublishEventBuffer(int32 buffer);
    SongFragment* MakeChordSegment(int32 length) const;

    TObjectList<BasicChord*> fChords; // owns its copies
    bool fChordsStale = true;
    TObjectList<Scale*> fScales; // owns its copies
    bool fScalesStale = true;
    TList<Track*> fTracks; // owns its tracks
    PLooperLock fLock;
    SongFragment* fRoot = nullptr; // owned
    SongFragment* fCachedFragment = nullptr;
    const uint8* fHeldNotes = nullptr; // borrowed
    int32 fNextTrackId = 1;
    int32 fNextInstanceSerial = 0;
    bool fFragmentsChanged = true;
    std::atomic<os::WakeEvent*> fEditSignal{nullptr}; // borrowed; the worker's
    bool fLayoutNeeded = true;
    bool fTempoMapStale = true;
    TempoMapPublisher fTempoMaps;
    std::atomic<int32> fSampleToTickCursor{-1};
    // The published event window: bit 0 its buffer, bit 1 set once one is published, bits
    // 2 and 3 the audio thread holds buffer 0 or 1. The preparing side writes a buffer only
    // while it is neither published nor held.
    mutable std::atomic<uint32> fWindowState{0};
    bool fWindowFilled[2] = {false, false}; // the preparing side's: a window was rendered
    int32 fBusyWindows = 0;
};
