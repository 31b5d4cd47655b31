// PhraseInstance.h — a phrase placed at a position: on a track of a song, in the document
// context as the phrase being edited, in a composite generator's phrase list or in a preview.
//
// An instance embeds its own PhraseDef and keeps the note lists that rendering fills from it:
// `workingNotes` (shown and edited by the phrase editor, filled by Render), `renderedNotes`
// (played, filled by RenderLinked), two copies track rendering takes for ghost tracks, and
// `extraNotes` for the "Rhythm Mapper". A linked instance repeats the notes of `linked`.
// After rendering, the track computes pitches (TransposeNotePitches), may choose the
// transposition (the magnet modes) and writes MIDI events for windows of song ticks
// (RenderEvents).
//
// Ownership: the definition, the note lists, the controllers and the history are the
// instance's; `linked` and `track` are borrowed.
//
// Threads: rendered and edited on the thread that renders or edits the song; the renders
// take no lock. `history` is guarded by historyLock.
#pragma once

#include <mutex>

#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "phrase/ControllerLane.h"
#include "phrase/NoteEventSink.h"
#include "phrase/NotePitch.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseNoteList.h"

class InstanceTrack;
class PBuffer;
class PhraseController;
class SongContext;
struct ChunkReadContext;
struct PhraseLoadReport;
struct PhraseRenderWindow;

// Magnet modes (automatic transposition).
constexpr int32 kMagnetOff = 0;
constexpr int32 kMagnetMinimizeDifference = 1;
constexpr int32 kMagnetMatchAverage = 2;
constexpr int32 kMagnetHighestPitch = 128;
constexpr int32 kMagnetAveragePitch = 129;
constexpr int32 kMagnetFromEnvelope = 130;

class PhraseInstance {
public:
    // Life cycle.
    explicit PhraseInstance(const PhraseDef* definition = nullptr);
    PhraseInstance(const PhraseInstance& other); // CopyConstruct
    PhraseInstance& operator=(const PhraseInstance&) = delete;
    ~PhraseInstance();
    // The copy rule of composite generators' phrase lists: as the copy constructor but
    // without workingNotes; the history and controllers are refilled with copies.
    void CopyValues(const PhraseInstance& other);

    // Place and lengths.
    void SetPosition(int32 tick); // asks track-following rhythms to be made again
    int32 GetRootLength();        // cachedLength of the first instance not linked
    void SetRootLength(int32 newLength);
    void UpdateRenderedLength();

    // Rendering (the editing or song-rendering thread). Render fills workingNotes, and
    // RenderLinked renderedNotes; both clear kDefRegenerate, so a caller that needs both
    // calls RenderLinked first. A null context is replaced by a local one.
    void Render(SongContext* context);
    void RenderLinked(SongContext* context);
    void ApplyControllers(SongContext* context); // those without kControllerAfterInstance
    void AddVoicingDoublings(const BasicChord& chord);
    // Writes the events whose ticks fall in [from, to) into `events`.
    void RenderEvents(int32 from, int32 to, NoteEventSink& events);
    int32 GetAccentVelocity(int32 velocityByte) const;
    // The velocity factor of every rendered note from its velocity byte, with the accents'
    // default weights: 255 gives 1.0, 254 0.8, 253 0.6, a plain v gives v / 127; a byte of
    // 128 to 252 (read as a negative velocity) gives 0. The track renderer runs it on what it
    // renders, the import roads on what they place; a track's "Expression" may weigh again.
    void ResolveAccentFactors();

    // Pitches (NotePitch.h does the work on the event arrays).
    void TransposeRange(int32 start, int32 length, const BasicChord& chord, const Scale* scale,
                        const BasicChord* referenceChord);
    void MarkAnticipatedNotes();
    CCEnvelope* AddLane(uint8 controller); // the definition's lane list is made when absent

    // Automatic transposition.
    void ApplyMagnet(PhraseInstance* previous, const BasicChord* chord, const Scale* scale);
    void AutoTransposeForMagnet_MinimizeNoteDifference(PhraseInstance& previous,
                                                       const BasicChord* chord, const Scale* scale);
    void MatchAveragePitchOf(PhraseInstance& previous, const BasicChord* chord, const Scale* scale);
    void TransposeToAveragePitch(float target, const BasicChord* chord, const Scale* scale);
    int32 TransposeToHighestPitch(int32 target, int32 mode);
    int32 FindTransposeForHighestPitchInRange(int32 start, int32 length, int32 target);
    void SetPitchesFromEnvelope(const PhraseController& envelopeController);

    // Upkeep.
    PhraseController* AddControllerCopy(const PhraseController& controller);
    void ClearControllers();
    void ClearHistory();
    void CopyRenderedFrom(const PhraseInstance& other);
    void FitToNotes(bool resetOnly);
    // Brings every fixed-pitch note whose transposed note number lies above 127 (the stored
    // MIDI note read as a byte, plus its semitone and octave offsets) down by whole octaves,
    // its octave offset first, then its note, in the definition and the working notes.
    // Returns how many notes it moved.
    int32 FixPitchOverflow();

    // The 'phrs' chunk (layout in PhraseInstanceChunk.cpp). Save cannot fail. Load returns 0,
    // or -1 on a wrong tag or version, a damaged nested chunk or nesting too deep; on -1 the
    // instance is untouched and the read position back where it was. A variation nobody
    // registered is kept as stored and reported.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer, PhraseLoadReport* report = nullptr);
    int32 LoadChunk(PBuffer& buffer, ChunkReadContext& context); // nested readers

    static constexpr uint32 kChunkTag = 'phrs'; // bytes "srhp"
    static constexpr uint8 kChunkVersion = 1;
    static constexpr uint32 kHistoryTag = 'hist'; // bytes "tsih"
    static constexpr uint8 kHistoryVersion = 1;
    static constexpr int32 kMaxHistory = 256;
    // The process-wide value new instances take as their global setting.
    static int32 sGlobalSetting;

    // ---- fields, in this order ----
    int32 extraWord = 0;
    int32 settingA = 3;
    int32 transposeStyle = 0;
    PhraseDef definition;
    PhraseNoteList renderedNotes;
    PhraseNoteList workingNotes;
    PhraseNoteList preCopyNotes;
    PhraseNoteList finalCopyNotes;
    PhraseInstance* linked = nullptr; // borrowed
    int32 linkGenerated = 0;
    int32 id = 0;
    int32 linkedId = 0;
    int32 position = 0;
    int32 cachedLength = 1024;
    int32 renderedLength = 0;
    int32 preRoll = 0;
    int32 transposeAmount = 0;
    int32 transposeMode = 2;
    TObjectList<PhraseController*> controllers; // owns its controllers
    bool marker = false;
    InstanceTrack* track = nullptr; // borrowed
    PitchRange workingRange = {0, 256};
    PitchRange renderedRange = {0, 256};
    int32 articulation = -1;
    int32 articulationSettings[3] = {0, 0, 0};
    int32 magnetMode = kMagnetOff;
    int32 magnetSetting = 0;
    TObjectList<PhraseDef*> history; // owns its definitions; guarded by historyLock
    mutable std::mutex historyLock;
    int32 historyIndex = 0;
    PString text;
    int32 textSettings[2] = {0, 2};
    int32 globalSetting = 0;
    int32 chunkSettings[2] = {0, 0};
    int32 silenced = 0;
    BasicChord chord;
    Scale scale;
    PhraseNoteList extraNotes;
    int32 trailerSettings[2] = {0, 0};

private:
    void CopyPlacement(const PhraseInstance& other); // the fields both copies share
    int32 ComputeRenderedPitches(const BasicChord* chord, const Scale* scale);
    void TakeLoaded(PhraseInstance& loaded);
};

// The apply callback of the "Dummy" generator and the default render on percussion tracks:
// the definition's notes become its rhythm notes as fixed pitches on MIDI note 60.
void DefaultPhraseRender(PhraseController* controller, const struct PhraseApplyTarget& target,
                         SongContext* context, uint32 flags);

// Recomputes the pitches of an instance's renderedNotes (with `secondList`, its workingNotes)
// in [start, start + length) by its transposition; widens that list's pitch range. A null
// chord stands for "tmp"; a null scale does nothing.
void TransposeNotePitches(PhraseInstance& instance, int32 start, int32 length,
                          const BasicChord* chord, const Scale* scale, bool transpose,
                          bool allowWrap, bool secondList);
