// MelodyEditorSettings.h — the whole state of the motive engine: the generated ideas (a note
// list of scale degrees plus the options that made its rhythm and melody), the segment plan
// that lays the ideas out over the phrase, every option that drives generation, and the
// chunks they are stored in ('Melo' with its 'NLst', 'RhyO' and 'MelO' inside).
//
// A "Motive Generator" controller keeps these settings as their stored 'Melo' bytes
// (PhraseController::melodySettings); the generator reads them into a settings object,
// generates or renders, and stores them again.
//
// The variations of a segment are the phrase model's (phrase/MelodySteps.h): a segment holds
// a MelodySegmentVariations and adds through it, and its kinds' parameters f1 and f2 live in
// that record's spare words.
//
// Readers never read past the data and never allocate more than the bytes present can
// describe: a count larger than the bytes left could hold is refused. Threads: editing
// thread or render worker only (the constructor and AddVariation draw from the process-wide
// random state).
#pragma once

#include <memory>

#include "framework/PString.h"
#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"
#include "music/Signature.h"
#include "phrase/MelodySteps.h"
#include "phrase/NoteList.h"

class PBuffer;
class Scale;
struct PhraseStoredChunk;

class MelodyEditorSettings {
public:
    static constexpr int32 kLeapWeights = 11;
    static constexpr int32 kDegreeWeights = 12;
    static constexpr int32 kMaxGeneratedIdeas = 8;

    using MelodyVariation = ::MelodyVariation; // f1 and f2 in unused[0] and unused[1]
    static float VariationF1(const MelodyVariation& v);
    static float VariationF2(const MelodyVariation& v);
    static void SetVariationFloats(MelodyVariation& v, float f1, float f2);
    static MelodyVariation NewVariation(); // kind 100, disabled, the default seed

    // The melody parameters of one idea (chunk 'MelO').
    struct MelodyOptions {
        float stepProbability = 0.5f;
        int32 reserved = 4;
        int32 afterLeapMode = 0;
        float repeatProbability = 0.2f;
        float returnProbability = 0.2f;
        int32 lowDegree = -7;
        int32 highDegree = 7;
        int32 degreesPerOctave = 7;
        int32 startDegreeMask = 0;
        PString contour;
        PString message;
        int32 strongPositionFlags = 5;
        const TArray<int32>* chordTrack = nullptr; // borrowed; not stored
        uint8 followChords = 0;
        Signature signature{0, 0};
        float leapUpWeights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
        float leapDownWeights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
        float degreeWeights[kDegreeWeights] = {1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f,
                                               0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
        rnd_context seed{0x12345678969FEB24ull, 0xABCDEF90001DEC17ull};
        rnd_context work{0, 0};

        void Save(PBuffer& buffer) const;
        int32 Load(PBuffer& buffer);                // 0, or -1 (fields read so far stay)
        static constexpr uint32 kChunkTag = 'MelO'; // bytes "OleM"
        static constexpr int32 kChunkSize = 208;
    };

    // The rhythm parameters of one idea (chunk 'RhyO').
    struct RhythmOptions {
        float density = 0.2f;
        int32 engine = 0;
        float expectedness = 0.5f;
        int32 sixteenths = 1;
        rnd_context seed{0x125678BFCDBA8642ull, 0xDEF90ABC87654321ull};
        rnd_context engineSeed{0, 0};

        void Save(PBuffer& buffer) const;
        int32 Load(PBuffer& buffer);                // 0, or -1 on a wrong tag or version
        static constexpr uint32 kChunkTag = 'RhyO'; // bytes "OyhR"
        static constexpr int32 kChunkSize = 52;
    };

    // One idea.
    struct NoteListWithOptions {
        NoteList notes;
        MelodyOptions melody;
        RhythmOptions rhythm;
        uint8 generated = 0;
    };

    // One stretch of the phrase.
    struct MelodySegment {
        int32 melody = 1; // 1-based idea; 0 plays nothing
        int32 rhythm = 1; // 1-based idea; 0 or == melody: the melody idea unchanged
        int32 length = 1024;
        int32 shift = 0;
        int32 transpose = 0;
        int32 flags = 0; // bit 0 retrograde, bit 1 mirror
        float stretch = 1.0f;
        int32 endingStart = -1;
        int32 endingEnd = -1;
        int32 endingKind = 1;
        MelodySegmentVariations variations;
        int32 lowestDegree = 60;
        int32 highestDegree = 72;
        int32 firstDegree = 0;
        uint8 applied = 1;
        int32 degreesPerOctave = 0;
        int32 maxNoteLength = 0;
        float velocity = 1.0f;
        float velocitySpread = 0.0f;
        rnd_context velocitySeed{0, 0};

        // One variation per kind: the existing one, or a new enabled one with a seed drawn
        // from `seeds` (the process-wide state when null), the list kept sorted by kind.
        MelodyVariation& AddVariation(int32 kind, int32 a, int32 b, int32 c,
                                      rnd_context* seeds = nullptr);
        // Renders `notes` (the segment's copy of its idea): the variations (with `apply`), the
        // connection to `previous` (with `join`), transposition, stretch, retrograde, mirror,
        // the ending and the note lengths and velocities.
        void Apply(NoteList& notes, NoteList* previous, bool apply, bool join);

        static constexpr int32 kRecordSize = 56;
        static constexpr int32 kVariationRecordSize = 44;
    };

    MelodyEditorSettings(); // the defaults; rng drawn from the process-wide state
    // The defaults with `seed` as rng, drawing nothing: for settings about to be loaded,
    // which may happen on a render worker.
    explicit MelodyEditorSettings(const rnd_context& seed);
    MelodyEditorSettings(const MelodyEditorSettings&) = delete;
    MelodyEditorSettings& operator=(const MelodyEditorSettings&) = delete;

    void CopyFrom(const MelodyEditorSettings& other);
    void Reset(const Scale* scale);

    void Save(PBuffer& buffer) const;
    // 0 when the chunk was read (a truncated one reads zeros for what is missing); -1 on a
    // wrong tag or version, or counts the bytes left cannot hold (the object then unchanged).
    int32 Load(PBuffer& buffer);
    // The byte length of a whole 'Melo' chunk at `data`, or -1 when none is there whole.
    static int32 MeasureChunk(const uint8* data, int32 size);

    // The motive engine (MotiveEngine.cpp). Generate draws everything from `rng`, which it
    // advances, and from seeds derived from it: the same rng gives the same ideas and plan.
    void Generate(int32 lengthTicks, int32 melodyIdeas, int32 rhythmIdeas, const Scale* scale);
    int32 RenderToPhrase(class PhraseNoteList& out);

    static constexpr uint32 kChunkTag = 'Melo'; // bytes "oleM"
    static constexpr int32 kChunkVersion = 6;
    static constexpr int32 kHeadSize = 324;

    // Fresh seeds for the settings held in a stored 'Melo' chunk: every variation of every
    // segment, then rng, each two process-wide draws (the reseed of the controller that holds
    // them). A chunk that does not read is left alone. Editing side only.
    static void ReseedChunk(PhraseStoredChunk& chunk);

    // ---- fields ----
    TObjectList<NoteListWithOptions*> ideas;
    TObjectList<MelodySegment*> segments;
    Signature signature{0, 0};
    int32 rhythmFeel = 0;
    float rhythmDensityMin = 0.4f;
    float rhythmDensityMax = 0.7f;
    int32 rhythmEngine = 0;
    float rhythmExpectedness = 0.5f;
    int32 rhythmSixteenths = 1;
    int32 planMode = 0;
    int32 planModeCount = 3;
    int32 octaveOffset = 0;
    float stepProbabilityMin = 0.4f;
    float stepProbabilityMax = 0.6f;
    float repeatProbabilityMin = 0.0f;
    float repeatProbabilityMax = 0.2f;
    float returnProbabilityMin = 0.0f;
    float returnProbabilityMax = 0.2f;
    int32 afterLeapMode = 0;
    int32 startDegreeMask = 21;
    int32 degreesPerOctave = 7;
    float degreeWeights[kDegreeWeights] = {1.0f, 0.5f, 0.9f, 0.5f, 1.0f, 0.6f,
                                           0.3f, 0.5f, 0.5f, 0.5f, 0.5f, 0.0f};
    float leapUpWeights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
    float leapDownWeights[kLeapWeights] = {1.0f, 0.6f, 0.2f};
    uint8 followChords = 0;
    TArray<int32> chordTrack; // not stored
    int32 strongPositionFlags = 13;
    int32 lowPitch = 48;
    int32 highPitch = 72;
    int32 lowDegree = 0;
    int32 highDegree = 0;
    int32 maxNoteLength = 0;
    float velocity = 1.0f;
    float velocitySpread = 0.0f;
    rnd_context velocitySeed{0x123456789ABCDEF0ull, 0x9876543210FEDCBAull};
    int32 melodyIdeaCount = 2;
    int32 rhythmIdeaCount = 2;
    float shiftProbability = 0.0f;
    float transposeProbability = 0.4f;
    float retrogradeProbability = 0.0f;
    float mirrorProbability = 0.2f;
    float stretchProbability = 0.0f;
    float endingCutProbability = 0.0f;
    float endingHoldProbability = 0.0f;
    // Kinds 100, 800, 600, 400, 500, 700.
    float variationProbability[6] = {0.2f, 0.2f, 0.2f, 0.2f, 0.0f, 0.2f};
    int32 reserved[3] = {256, 0, 0};
    rnd_context rng{0, 0};
    TObjectList<NoteList*> renderedSegments; // of the last rendering; neither copied nor stored
};

// Indices into variationProbability.
constexpr int32 kVariationSlot100 = 0;
constexpr int32 kVariationSlot800 = 1;
constexpr int32 kVariationSlot600 = 2;
constexpr int32 kVariationSlot400 = 3;
constexpr int32 kVariationSlot500 = 4;
constexpr int32 kVariationSlot700 = 5;
