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
#include <vector>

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
struct guitar_decision_tree_node;
class Track;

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

// Phrase-definition bits of the instance that collects a source track's forwarded notes.
constexpr uint32 kDefForwarded = 0x1000000;
// A rendered note some rule already forwarded.
constexpr uint32 kNoteForwarded = 0x1000000;

// Rule kinds of the note routing (song/TrackRules.cpp holds the whole table).
constexpr uint8 kRuleFoldUp = 1;
constexpr uint8 kRuleFoldDown = 2;

// One note routing rule: kinds 1 and 2 fold the track's own notes into a range, every other
// kind copies the notes matching its condition to the target track.
struct TrackNoteRule {
    uint8 kind = 0;
    uint8 disabled = 0; // non-zero: the rule does nothing
    int32 value1 = 0;
    int32 value2 = 0;
    int32 targetId = 0;
    Track* target = nullptr; // borrowed cache; checked against the song's tracks before use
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
    // The name of a track that has none of its own, which shows as its channel.
    static constexpr const char* kUnnamedName = "{preset}";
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

    // Rendering the instances into rendered notes (TrackRender.cpp). The render pass's
    // thread (the editing thread or the event-window worker), never the audio thread; both
    // passes take the song's lock and skip their work when it is refused.
    void RenderIfNeeded();
    void RenderAndConvert(); // RenderIfNeeded; a guitar track that was dirty converts too
    void RenderPhrases(bool skipControllers);
    // Loads `context` for one instance at `fragment` (null: the root); null without a song.
    SongContext* RenderInstance(SongFragment* fragment, PhraseInstance* instance);
    // The chord (voiced and resolved) and scale an instance renders against at `fragment`.
    // `scale` is borrowed from the fragment, the instance or this track.
    void GetChordAndScale(BasicChord& chord, const Scale*& scale, SongFragment* fragment,
                          PhraseInstance* instance);
    void RetransposeAll();
    // The instance the magnet modes 1 and 2 of the instance at `index` follow: among the
    // eight before it that end where it starts, the one whose highest pitch is nearest.
    PhraseInstance* FindMagnetNeighbour(int32 index);

    // Note routing rules (TrackRules.cpp), inside the render pass.
    void ApplyRule(TrackNoteRule& rule);
    void ApplyRules(); // the pass's step: clears the marks, empties the targets, applies all
    Track* ResolveRuleTarget(TrackNoteRule& rule) const;      // null when no track has the id
    PhraseInstance* GetForwardedInstance(Track* sourceTrack); // called on the target
    void RemoveForwardedInstances();                          // called on the source
    // Whether an absolute tick lies on a strong beat of the song's meter there.
    bool IsOnStrongBeat(int32 tick) const;

    // Events and rendered notes (TrackEvents.cpp). RenderEventWindow fills `list` with the
    // events of [from, to), rendering first when the dirty range meets the window; the
    // number of events in the list afterwards. Export renders into a list of its own
    // (RenderAllEvents or RenderEventWindow with that list), never into `events`.
    int32 RenderEventWindow(int32 from, int32 to, TrackEventList* list, bool filter);
    void RenderAllEvents(TrackEventList* list);
    int32 GetRenderedNotes(int32 from, int32 length, PhraseNoteList& out);
    void MakeNotesChordRelative(int32 mode, PhraseInstance* instance);
    int32 InvalidateEnvelopeLanes();

    // Guitar conversion (GuitarConversion.cpp): a string and fret for every rendered note;
    // the message for the user, empty when all went well. Inside the render pass.
    PString ConvertPhrasesToGuitar();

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
    int32 SongLength() const override; // the song's root length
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
    // A fragment of `kind` (2 a line, 3 a chord) of the song starting exactly at `tick`.
    bool FragmentStartsAt(int32 kind, int32 tick) const override;
    // The notes track `trackId` of the song plays in [from, from + length), relative to
    // `from` (GetRenderedNotes of that track); false for no such track or this one.
    bool GetTrackRenderedNotes(int32 trackId, int32 from, int32 length,
                               PhraseNoteList& out) override;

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
    // One fragment an instance spans while it renders: its notes' grid starts, relative to the
    // instance, lie in [start, end); `first` and `count` place them in the sorted indices.
    struct RenderWindow {
        SongFragment* fragment = nullptr;
        int64 start = 0;
        int64 end = 0;
        int32 first = 0;
        int32 count = 0;
    };
    std::vector<RenderWindow> scratchWindows;
    std::vector<int32> scratchSorted;   // note indices, window by window, each in list order
    std::vector<int32> scratchWindowOf; // each note's window, -1 for a free slot
    PhraseController phraseEnvelope;    // "Track Phrase Envelope"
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
    Scale derivedScale; // the scale derived from a chord for this track's instances

    // The process-wide default of voicingNameOnly for new tracks.
    static int32 sDefaultVoicingNameOnly;

private:
    struct RenderRange;
    void WriteChannelGains();
    bool IsBeforeOrLinkedRoot(int32 index) const;
    void RenderOneInstance(PhraseInstance* instance, uint32 passFlags, bool mirrored,
                           RenderRange* range);
    void AdjustToNeighbour(PhraseInstance* instance, int32 index, const BasicChord& chord,
                           const Scale* scale);
    void MorphInstance(PhraseInstance* instance, SongFragment* fragment);
    void PushConnection(PhraseInstance* next);
    // A chord of the notes of `chord`'s guitar shape, the open strings taken from the
    // song's guitar tuning; unchanged when the shape has no entries.
    void MakeGuitarShapeChord(BasicChord& chord, const Scale* scale);
    bool ApplyTrackControllers(int32 from, int32 to, bool& rangesChanged);
    void RecomputePitchRanges(int32 from, int32 to);
    void WidenPitchRange(const PitchRange& range);
    void AddInstanceEvents(PhraseInstance* instance, int32 from, int32 to, TrackEventList* list);
    // The program change, lane events and articulation that open a window (the program and
    // articulation only when it starts the song).
    void AddTrackStartEvents(TrackEventList* list, int32 from, int32 to, bool atStart);
};

// The process-wide placeholder table of track names: setting a key replaces its value or
// appends it. Safe from any thread; the expansion reads the table under the same lock.
void SetTrackPlaceholder(const char* key, const char* value);
PString ExpandTrackPlaceholders(const char* text);

// Forwarded instances: the one collecting `sourceId`'s notes holds kDefForwarded, the source
// id and a second word 0 in its chunk settings. Clearing empties its notes and lengths, as
// when its source no longer sends anything.
bool IsForwardedFrom(const PhraseInstance& instance, int32 sourceId);
void ClearForwardedNotes(PhraseInstance& instance);

// The fragment of `song` at `tick` clamped into the root (the track's lookups use it); null
// without a song or a root length.
SongFragment* FindFragmentClamped(Song* song, int32 tick);
