// Track.h — one lane of a Song: the phrase instances placed on it, the instrument that plays
// them, the output channel, the rendered notes and the two event lists playback reads.
//
// Songs create tracks (preview songs, MIDI import, the generator run of the Melody tab),
// add them with Song::AddTrack and render them. The real-time renderer reads a track's kind,
// mute and solo flags, channel, instrument kind and event lists, and keeps `activeNotes`
// under `activeNoteLock`. Instance placement, removal, ordering and ghosts live in
// TrackInstances.cpp; drum-map conversion in song/DrumMapConversion.h.
//
// A track is the InstanceTrack of its instances: the phrase model reaches the song through
// it. Ownership: a track owns its instances, controllers, lanes, event lists and collector
// instance; `song` and `source` are borrowed. Threads: names, channels and instruments
// change on the editing thread; structural changes to the instances take the song's lock
// where stated.
#pragma once

#include <memory>
#include <mutex>

#include "database/InstrumentDB.h"
#include "database/InstrumentManager.h"
#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/GuitarFingering.h"
#include "phrase/ControllerLane.h"
#include "phrase/InstanceTrack.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"
#include "phrase/SongContext.h"
#include "song/TrackEventList.h"

class Song;
class SongFragment;

// Track kinds.
constexpr int32 kTrackMIDI = 0;
constexpr int32 kTrackPercussion = 1;
constexpr int32 kTrackChordVoicing = 2;
constexpr int32 kTrackAudio = 3;
constexpr int32 kTrackExcluded = 4;
constexpr int32 kTrackCollector = 5;
constexpr int32 kTrackGuitar = 7;

// Phrase-definition bits the instance list tests.
constexpr uint32 kDefConnector = 0x8000;

// One note routing rule (the rules themselves are the routing code's).
struct TrackNoteRule {
    int32 kind = 0;
    int32 targetId = 0;
    int32 values[4] = {0, 0, 0, 0};
};

class Track : public InstanceTrack {
public:
    static constexpr int32 kWholeSongEnd = 0x7FFFFF;
    static constexpr int16 kPitchUnknown = 255;

    // Life cycle. Without a shared instrument the track assigns its own copy and picks its
    // channel; with one it keeps the record as given.
    Track(int32 id, InstrumentDef* instrument, Song* song, bool sharedInstrument);
    ~Track() override;
    Track(const Track&) = delete;
    Track& operator=(const Track&) = delete;

    // Instrument, channel and name.
    void AssignInstrument(InstrumentDef* instrument);
    void SetChannel(int32 newChannel);
    void SetName(const char* text);
    // The name shown: placeholders {key} expanded from the process-wide table (with "ch" and
    // "preset" for this track's channel), "['ghst'] " before a ghost's.
    PString GetInstrumentName();
    void ClearActiveNotes();
    int32 GetTransposition() const; // the first "Transpose" controller's semitones
    void ApplyDrumMap(const drummap* newMap);
    void WarpLanes(const TickPair* pairs, int32 count);
    void CollectDependencies(TList<Track*>& out) const;
    void RemoveInstance(PhraseInstance* instance); // out of the list, not deleted
    PhraseInstance* FindNearestInstance(int32 tick) const;

    // Rendering state.
    void InvalidateRendering() override;
    void SetNeedsRender(bool resetLinks);

    // The instance list (TrackInstances.cpp).
    // Places an instance; true when it is in the list afterwards. `taken` (may be null)
    // tells whether the track took it over: then the track owns it for good, even when the
    // normalisation removed (deleted) it again; otherwise the caller keeps it.
    bool PrepareInstance(PhraseInstance* instance, int32 position, bool* taken = nullptr);
    int32 DeleteInstance(PhraseInstance* instance, bool rebuild);
    void RebuildOrder(bool full);
    void NormaliseInstances();
    void SyncGhost(Track* sourceTrack);
    static bool InstanceGoesBefore(const PhraseInstance* a, const PhraseInstance* b);

    // InstanceTrack.
    int32 TrackId() const override { return id; }
    int32 TrackKind() const override { return kind; }
    bool IsInSong() const override { return song != nullptr; }
    SongContext* RenderInstance(PhraseInstance& instance, int32 tick) override;
    bool IsRenderedInPass() const override { return rendered != 0; }
    void AddWaitingInstance(PhraseInstance* instance) override;
    bool KeepsChordVoicing() const override { return kind == kTrackChordVoicing; }
    bool GhostTakesFinal() const override { return ghostTakesFinal != 0; }
    BasicChord* ChordAt(int32 tick) override;
    Scale* ScaleAt(int32 tick) override;
    PhraseController* TrackControllerAt(int32 index) const override;
    const PhraseController* PhraseEnvelope() const override;
    int32 FindTrackToFollow() const override;

    // ---- fields ----
    std::mutex activeNoteLock;
    uint8 activeNotes[128] = {}; // guarded by activeNoteLock
    SongContext context;
    TrackEventList events[2];
    float volume = 1.0f;
    int32 channel = 0; // 0-255: bus channel / 16, MIDI channel channel % 16
    uint8 autoChannel = 0;
    guitar_tuning tuning;
    uint8 fretLimits[4] = {0, 24, 3, 4};
    int32 id = 0;
    Song* song = nullptr; // borrowed
    InstrumentDef instrument;
    int32 kind = kTrackMIDI;
    uint8 sharedInstrument = 0;
    PString name;
    PString displayName;
    int32 rowHeight = 0;
    float hue = 0.0f;
    float saturation = 0.2f;
    float value = 0.8f;
    float alpha = 1.0f;
    uint8 mute = 0;
    uint8 solo = 0;
    uint8 needsRebuild = 0;
    uint8 dirty = 0;
    int32 dirtyFrom = 0;
    int32 dirtyTo = 0;
    int16 lowestPitch = kPitchUnknown;
    int16 highestPitch = kPitchUnknown;
    TObjectList<PhraseController*> controllers; // owns; "Expression" or "Audio Gain"
    TObjectList<PhraseInstance*> instances;     // owns; ordered by RebuildOrder
    TList<PhraseInstance*> deferred;            // borrowed
    uint8 articulation[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    int32 linkedValue = -1;
    PhraseNoteList scratchNotes;
    PhraseController phraseEnvelope; // "Track Phrase Envelope"
    uint8 useTrackEnvelope = 0;
    uint8 rendered = 0;
    TList<PhraseInstance*> waiting; // borrowed
    TList<Track*> dependants;       // borrowed
    PhraseInstance collector;
    int32 program = 0; // 1-128 sent at tick 0; 0 none
    drummap drumMap;
    int32 voicingMode = 0;
    int32 voicingSource = 1;
    PString voicingText;
    int32 voicingNameOnly = 0;
    std::unique_ptr<CCEnvelopeList> lanes; // null when none
    Track* source = nullptr;               // borrowed: the track a ghost mirrors
    uint8 ghostTakesFinal = 0;
    TArray<TrackNoteRule> rules;
    float renderOrder = 0.0f;
    PString statusText;

    // The process-wide default of voicingNameOnly for new tracks.
    static int32 sDefaultVoicingNameOnly;

private:
    void WriteChannelGains();
    bool IsBeforeOrLinkedRoot(int32 index) const;
};

// The process-wide placeholder table of track names: setting a key replaces its value or
// appends it. Safe from any thread; the expansion reads the table under the same lock.
void SetTrackPlaceholder(const char* key, const char* value);
PString ExpandTrackPlaceholders(const char* text);

// The fragment of `song` at `tick` clamped into the root (the track's lookups use it); null
// without a song or a root length.
SongFragment* FindFragmentClamped(Song* song, int32 tick);
