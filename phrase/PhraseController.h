// PhraseController.h — a named, parameterised step that writes or rewrites the notes of a
// phrase instance: every generator and every variation is one.
//
// A setup function of the generator or variation subsystems gives a controller its name,
// help, flags, parameters and apply callback; rendering calls Apply with the instance and
// the song context in force. A controller may carry data of its own: a note list (the rhythm
// of "Manual Editing"), the phrase lists of a composite generator, percussion tracks, an
// embedded definition, and the chunks of the melody settings, Markov state and Rhythm Lab
// pattern, which this folder keeps as stored bytes (PhraseStoredChunk) for the generator
// subsystems that read them.
//
// Loading fills a controller its setup already made and never changes its name, apply or
// parameter set. A controller whose name nobody registered (PhraseRegistry.h) is read by
// LoadStored instead: it keeps its whole stored "lrtc" chunk, writes exactly those bytes on
// Save and applies nothing, so the user's phrase survives until its generator exists.
//
// Threads: edited, copied and applied on the thread that edits or renders the phrase; no
// lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "framework/PString.h"
#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/TList.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "phrase/PhraseControllerParams.h"
#include "phrase/PhraseNoteList.h"

class InstanceTrack;
class PBuffer;
class PhraseController;
class PhraseDef;
class PhraseInstance;
class SongContext;
struct ChunkReadContext;
struct PhraseLoadReport;

// Bits of PhraseController::flags.
constexpr uint32 kControllerApplyMode = 0x3; // 2: once per instance of a window
constexpr uint32 kControllerWindowMode = 0x2;
constexpr uint32 kControllerSkipped = 0x400;          // Apply does nothing
constexpr uint32 kControllerConnectsNext = 0x4000;    // connects to the next phrase
constexpr uint32 kControllerFollowsTrack = 0x8000;    // first parameter's intValue: the track
constexpr uint32 kControllerStoresLists = 0x10000;    // phrase lists and random2 are stored
constexpr uint32 kControllerRemakeRhythm = 0x40000;   // rhythm made again at the next render
constexpr uint32 kControllerAfterInstance = 0x200000; // applied by the track afterwards
constexpr uint32 kControllerPercussionNote = 0x800000;
constexpr uint32 kControllerOwnPercussion = 0x1000000; // own apply on percussion tracks
constexpr uint32 kControllerRepitch = 0x80000000;
constexpr uint32 kControllerStoredFlags = 0x801C00; // the bits the chunk keeps

// A render window of track rendering: the instances of a track in list order and the span
// [start, end) of song ticks being rendered. Borrowed for the duration of one Apply.
struct PhraseRenderWindow {
    const TList<PhraseInstance*>* instances = nullptr;
    InstanceTrack* track = nullptr;
    int32 start = 0;
    int32 end = 0;
};

// What an apply callback works on: one instance, or (apply mode other than 2 given a window)
// the window itself. Either pointer may be null.
struct PhraseApplyTarget {
    PhraseInstance* instance = nullptr;
    const PhraseRenderWindow* window = nullptr;
};

using PhraseApplyFunction = void (*)(PhraseController* controller, const PhraseApplyTarget& target,
                                     SongContext* context, uint32 flags);

// A chunk of the generator subsystems held as its stored bytes.
struct PhraseStoredChunk {
    uint32 tag = 0;
    std::vector<uint8> bytes; // the whole chunk, tag first
};

class PhraseController {
public:
    // One track of the "Percussion Generator".
    struct PercussionTrackInfo {
        PercussionTrackInfo();
        ~PercussionTrackInfo();
        uint8 switches[3] = {0, 0, 0}; // read by the percussion generator; stored as 0 or 1
        int16 note = 60;
        int32 value = 0;
        std::unique_ptr<PhraseController> controller; // the track's rhythm generator
    };

    // Life cycle. Deleting a controller deletes everything it points to.
    PhraseController(); // the defaults; both random states seeded from the time
    PhraseController(const PhraseController& other);
    PhraseController& operator=(const PhraseController& other) = delete; // CopyFrom
    ~PhraseController();
    void Destroy(); // frees the lists, sub-objects, texts and parameters

    // Parameters.
    PhraseControllerParam* AddParam();                // valid until the next AddParam
    void SetParamValue(const char* key, float value); // first parameter with the key
    PhraseControllerParam* FindParam(const char* key);
    void FreeParams();
    void ClearParamEnvelope(int32 index); // negative: 0; beyond the count: nothing

    // Applying. Nothing when `apply` is null or kControllerSkipped is set. Apply mode 2
    // clears its own bit and visits each instance of the window that overlaps it.
    void Apply(PhraseInstance* instance, SongContext* context);
    void Apply(const PhraseRenderWindow& window, SongContext* context);

    // Reseeding and copying (CopyFrom keeps `group`, and `phraseDef` when the other has
    // none).
    void Reseed();
    void CopyFrom(const PhraseController& other);

    // Setups this folder owns.
    void InitDummy(); // "Dummy": no parameters, no notes, the default render
    void InitManualEditing();

    // The "lrtc" chunk (layout in PhraseControllerChunk.cpp). Save cannot fail. Load returns
    // 0, or -1 on a wrong tag or version, a chunk its bytes cannot hold, a damaged nested
    // chunk, nesting deeper than kMaxChunkNesting or a generator chunk nobody can measure;
    // on -1 the controller is untouched and the read position back where it was.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer, PhraseLoadReport* report = nullptr);
    // Reads a chunk whose controller nobody registered: the name comes from the chunk, the
    // stored bytes are kept whole and Save writes them back. Same results as Load.
    int32 LoadStored(PBuffer& buffer, PhraseLoadReport* report = nullptr);
    bool IsStoredOnly() const { return !storedImage.empty(); }
    // The name inside an "lrtc" chunk at the read position (the position is left alone);
    // empty when there is no chunk there.
    static PString PeekChunkName(const PBuffer& buffer);

    // The reader behind both, for the folder's nested chunk readers (PhraseChunkPrivate.h):
    // `context` carries the nesting depth and the report.
    int32 LoadChunk(PBuffer& buffer, ChunkReadContext& context, bool keepStored);

    static constexpr uint32 kChunkTag = 0x6374726C;       // bytes "lrtc"
    static constexpr uint32 kLegacyChunkTag = 0x63747270; // bytes "prtc"
    static constexpr uint8 kChunkVersion = 3;
    static constexpr uint32 kPercussionChunkTag = 0x50726347; // bytes "GcrP"
    static constexpr int32 kMaxPercussionTracks = 127;
    static constexpr uint64 kVersion1Seed0 = 0x1234567812345678ull;
    static constexpr uint64 kVersion1Seed1 = 0xA123456781234567ull;
    static constexpr int32 kDefaultRepeatOrder = 33;

    // ---- fields, in this order ----
    TArray<PhraseControllerParam> params;  // in setup order; growth 16
    std::unique_ptr<PhraseNoteList> notes; // the controller's own notes
    uint32 flags = 0;
    uint32 colour = 0xFFDDDDDD;
    int32 note = 0;  // percussion note of a generator with kControllerPercussionNote
    int32 group = 0; // menu group of a variation; never copied
    int32 defaultLength = 0;
    int32 length = 0; // of the rhythm last made
    rnd_context random;
    uint8 stretchToLength = 0;
    int32 repeatVariations = 0;
    int32 repeatOrder = kDefaultRepeatOrder;
    PString name;
    PString help;
    PhraseApplyFunction apply = nullptr;
    std::unique_ptr<TObjectList<PhraseDef*>> phraseDefs;           // owns its definitions
    std::unique_ptr<TObjectList<PhraseInstance*>> phraseInstances; // owns its instances
    rnd_context random2;
    int32 listValues[4] = {-1, -1, -1, -1};
    std::unique_ptr<TObjectList<PercussionTrackInfo*>> percussionTracks; // owns its tracks
    std::unique_ptr<PhraseDef> phraseDef;
    std::unique_ptr<PhraseStoredChunk> melodySettings; // 'Melo'
    std::unique_ptr<PhraseStoredChunk> markov;         // "KRAM"
    std::unique_ptr<PhraseStoredChunk> rhythmPattern;  // "RpuS"
    std::vector<uint8> storedImage; // the whole "lrtc" chunk of a controller nobody registered

private:
    void SaveChunk(PBuffer& buffer) const;
    void TakeLoaded(PhraseController& loaded);
};
