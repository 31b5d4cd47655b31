// PhraseDef.h — the stored form of a phrase: name, length and kind, the notes it plays and,
// for a generated phrase, the generator controller that makes them and the rhythm that the
// generator works over; optionally an audio clip.
//
// Every registered generator is a definition, and so are the user's phrases, the document's
// phrase, the phrase lists of composite generators and the definition inside every instance.
// A definition owns both controllers, its lanes, the clip arrays and its two note lists.
//
// Loading a generated definition copies the registered generator of its name first and then
// reads the stored state into it. A generator nobody registered is no reason to lose the
// phrase: its controller keeps its stored chunk (PhraseController::LoadStored), the name is
// reported, and the definition loads with its notes.
//
// Threads: the editing or rendering thread; no lock of its own.
#pragma once

#include <memory>

#include "framework/PString.h"
#include "framework/Types.h"
#include "phrase/PhraseNoteList.h"
#include "phrase/TimingTransform.h"

class CCEnvelope;
class CCEnvelopeList;
class PBuffer;
class PhraseController;
struct ChunkReadContext;
struct PhraseLoadReport;

// Bits of PhraseDef::flags.
constexpr uint32 kDefScalesFromChords = 0x2;
constexpr uint32 kDefStoredRhythm = 0x40; // rhythm from rhythmController or rhythmNotes
constexpr uint32 kDefGenerated = 0x100;   // the generator makes the notes
constexpr uint32 kDefRegenerate = 0x200;  // notes must be made again
constexpr uint32 kDefAlwaysGenerate = 0x1000;
constexpr uint32 kDefConnectsNext = 0x2000;
constexpr uint32 kDefRendersLast = 0x4000;
constexpr uint32 kDefAudioClip = 0x20000;
constexpr uint32 kDefRenderedOnce = 0x200000; // cleared with kDefRegenerate by RenderLinked
constexpr uint32 kDefDependsOnTrack = 0x1000000;
constexpr uint32 kDefCollector = 0x2000000;
constexpr uint32 kDefKindMask = 0x3FFFF; // the audio-clip test looks at these bits only

// One entry of a timing change's map, for PhraseDef::WarpLanes.
struct TimeMapEntry {
    int32 oldPosition = 0;
    int32 newPosition = 0;
    int32 length = 0;
};

class PhraseDef {
public:
    // Life cycle.
    PhraseDef(); // both note lists empty with length 0
    PhraseDef(const PhraseDef& other) : PhraseDef() { CopyFrom(other, true); }
    PhraseDef& operator=(const PhraseDef& other); // CopyFrom with controllers
    ~PhraseDef();
    void Destroy(); // controllers, lanes, lane and clip arrays released; lists emptied

    // Copies everything but `properties`, `tempo` and `lane`. Its own controllers always go;
    // with `withControllers` it takes copies of the other's. Lanes are copied deeply only
    // when one holds a point.
    void CopyFrom(const PhraseDef& other, bool withControllers);

    // Sets kDefRegenerate and reseeds the generator (and, with `withRhythm` and a stored
    // rhythm, the rhythm controller).
    void Reseed(bool withRhythm);
    // Moves the lane points after a timing change (`map` in order of old positions).
    void WarpLanes(const TimeMapEntry* map, int32 count);

    // Audio clip.
    void SetTempo(float newTempo); // without an audioFile also releases samples and peaks
    // Adds frames [first, first + count) of the clip into interleaved stereo `output`
    // (count frames) with a gain going from startGain to endGain; the peaks of gain times
    // sample go to outPeaks[0] (left) and outPeaks[1].
    void MixAudio(int32 first, int32 count, float* output, float startGain, float endGain,
                  float* outPeaks) const;

    bool HasLanePoints() const;

    // The 'PDef' chunk (layout in PhraseDefChunk.cpp). Save cannot fail. Load returns 0, or
    // -1 on a wrong tag or version or a damaged chunk; on -1 the definition is untouched and
    // the read position back where it was. `report` (may be null) learns what was kept
    // without being understood.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer, PhraseLoadReport* report = nullptr);
    int32 LoadChunk(PBuffer& buffer, ChunkReadContext& context); // nested readers

    static constexpr uint32 kChunkTag = 'PDef'; // bytes "feDP"
    static constexpr uint8 kChunkVersion = 2;

    // ---- fields, in this order ----
    int32 length = 0;
    PString name;
    PString category;
    PString properties; // the database record text of the entry holding this definition
    uint32 flags = 0;
    std::unique_ptr<PhraseController> rhythmController;
    PhraseNoteList rhythmNotes{PhraseNoteList::Empty{}};
    std::unique_ptr<PhraseController> generator;
    PhraseNoteList notes{PhraseNoteList::Empty{}};
    std::unique_ptr<CCEnvelopeList> lanes;
    std::unique_ptr<CCEnvelope> lane; // scratch; never copied or stored
    PString audioFile;
    std::unique_ptr<float[]> samples; // channels * frames, interleaved
    std::unique_ptr<uint32[]> peaks;  // peakCount + 2 values
    int32 channels = 0;
    int32 frames = 0;
    int32 peakCount = 0;
    float tempo = 120.0f;
    TimingTransform timing; // applied to the rendered rhythm

private:
    friend class PhraseInstance;
    void TakeLoaded(PhraseDef& loaded); // all but the clip arrays
};

// Copies a note list's length and events into another.
void CopyNoteList(const PhraseNoteList& from, PhraseNoteList& to);
