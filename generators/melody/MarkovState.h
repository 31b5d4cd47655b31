// MarkovState.h — the Markov-chain engine's state: the learned notes (chords folded into one
// record each), the learned scale in which pitches are kept as degree pitches, the options
// of next-note choice, the generation's bookkeeping, and the "KRAM" chunk that stores it.
//
// Learning (LearnFromPhrase) replaces the learned material with the notes of a phrase
// definition: it detects a scale, moves the notes onto it, converts their pitches to degree
// pitches and folds notes that start together into chords.
//
// A "MIDI Transformer" controller keeps its state as the stored chunk bytes
// (PhraseController::markov); FromController and StoreInto decode and encode them.
//
// Threads: a state has no lock; it is used on the thread that edits or renders its owner.
// The constructor and a load without a generation block seed from the process-wide random
// state: editing thread or render worker only.
#pragma once

#include <memory>

#include "framework/PString.h"
#include "framework/Random.h"
#include "framework/TArray.h"
#include "framework/Types.h"

class PBuffer;
class PhraseController;
class PhraseDef;
struct MarkovChoiceTables;
struct PhraseStoredChunk;

// One scored candidate of the next-note choice: the learned note that stands in for the last
// generated note, and the parts of its goodness.
struct IndexAndGoodness {
    int32 index = 0;
    float goodness = 0.0f;
    float rhythm = 0.0f;
    int32 depth = 1;
    float rhythmContext = 0.0f;
    int32 melodyContext = 0;
    float melody = 0.0f;
    float sameScaleNote = 0.0f;
    float samePitch = 0.0f;
    float penalty = 0.0f;
    float repetition = 0.0f;
};

class MarkovState {
public:
    // One learned note, or one chord of learned notes (the top note with its members).
    struct MarkovNote {
        MarkovNote() = default;
        MarkovNote(const MarkovNote& other) { *this = other; }
        MarkovNote& operator=(const MarkovNote& other); // the member array deeply
        MarkovNote(MarkovNote&& other) noexcept = default;
        MarkovNote& operator=(MarkovNote&& other) noexcept = default;

        int16 pitch = 0;       // degree pitch; in a member: semitones from the top note
        int8 accidental = 0;   // semitones from the scale tone the degree pitch names
        uint8 velocity = 0;    // in a member: difference to the top note's, modulo 256
        int32 length = 0;
        int32 step = 0;        // to the next onset; in a member: from the chord's onset
        int32 groupLength = 0; // chords: the longest length after the first note
        int32 topOffset = 0;   // chords: from the first onset to the top note's onset
        std::unique_ptr<TArray<MarkovNote>> members; // the chord's other notes, or null
        int16 sourcePitch = 0;
        int32 sourcePosition = 0; // not stored
    };

    // One section of the structure text: letter index, length and denominator.
    struct StructureElement {
        uint8 letter = 0;
        uint8 length = 0;
        uint8 denominator = 0;
    };
    static constexpr int32 kMaxStructureElements = 16;
    static constexpr int32 kSectionCount = 16; // section letters A..P; later ones count as P
    static constexpr int32 kMaxScaleEntries = 12;

    MarkovState(); // the defaults, a seeded random state, then ResetGeneration
    MarkovState(const MarkovState& other) : MarkovState() { *this = other; }
    MarkovState& operator=(const MarkovState& other); // everything, deeply
    ~MarkovState() = default;
    void FreeData(); // the learned notes, history, scale table and both texts

    // A new generation's bookkeeping: history, chain, section state, same-pitch weight.
    void ResetGeneration();

    // Learning.
    void LearnFromPhrase(const PhraseDef& definition);
    void BuildLearnedNotes();
    void FinishLearning();

    // Generation (MarkovGeneration.cpp). Notes are degree pitches as learned.
    using NoteArray = TArray<MarkovNote>;
    static constexpr int32 kMaxGeneratedNotes = 16384; // one generation stops here,
    static constexpr int32 kMaxStandingNotes = 256;    // or after this many without a step
    static constexpr int32 kMaxRenderedEvents = 4096;  // the most events one render writes
    void ScoreCandidate(int32 index, const NoteArray& generated, IndexAndGoodness& out) const;
    // The same with the melodic context of the last generated note given (one per choice).
    void ScoreCandidate(int32 index, const NoteArray& generated, int32 lastContext,
                        IndexAndGoodness& out) const;
    bool FindNextNote(NoteArray& generated, NoteArray& out);
    // FindNextNote with what depends on the learned notes alone worked out beforehand, as a
    // generation does once for all its choices (null: at every choice); the tables also hold
    // the buffers the choices reuse.
    bool FindNextNoteWith(NoteArray& generated, NoteArray& out, MarkovChoiceTables* tables);
    void EmitNote(int32 chosen, NoteArray& out, const NoteArray* context);
    void GenerateUntil(int32 target, NoteArray& generated);
    void PickStartNote(NoteArray& generated);
    // Writes generated notes as events from `first` on, starting at `start`; an end of 0 or
    // less cuts nothing and rounds the length up to a beat. Notes without length are dropped.
    void RenderToPhrase(NoteArray& generated, PhraseDef& definition, int32 end, int32 first,
                        int32 start) const;
    // The duration of a structure element in ticks (denominators 0 and 3 count quarters).
    static int32 ElementDuration(const StructureElement& element);

    // Pitches. The scale table in force is the learned one, or the twelve semitones while
    // none is learned (a damaged chunk), so that no conversion divides by zero.
    int32 GetScaleIndex(int16 pitch) const; // index of its pitch class; -1 when absent
    int16 ToDegreePitch(int16 pitch) const; // a pitch of the scale to its degree pitch
    int16 FromDegreePitch(int32 degreePitch, int32 accidental) const; // back to MIDI
    // FromDegreePitch before the accidental and the hold to int16: the MIDI note of the
    // degree pitch is that plus the accidental, held.
    int32 DegreePitchBase(int32 degreePitch) const;
    int16 PitchToScaleDegree(int16 pitch, int8& accidental) const;
    int32 ScaleSize() const;                // K of the table in force (1..12)
    int16 ScaleEntry(int32 index) const;    // entry of the table in force, index mod K

    // The "KRAM" chunk (layout in MarkovState.cpp). Save cannot fail. Load returns 0, or -1
    // on a wrong tag or a version other than 1 and 2; on -1 the state is untouched and the
    // read position back where it was. Fields cut off by the end read as their defaults.
    void Save(PBuffer& buffer) const;
    int32 Load(PBuffer& buffer);
    // The byte length of a whole "KRAM" chunk at `data`, or -1 for a chunk that is not one
    // or does not end inside `size` (the controller loader then fails).
    static int32 MeasureChunk(const uint8* data, int32 size);

    // The state a controller stores: 0 with `out` filled, -1 without one (or a damaged one).
    static int32 FromController(const PhraseController& controller, MarkovState& out);
    void StoreInto(PhraseController& controller) const;
    // A fresh generation seed for the state held in a stored "KRAM" chunk (the reseed of the
    // controller that holds it); a chunk that does not read is left alone. Editing side only.
    static void ReseedChunk(PhraseStoredChunk& chunk);

    static constexpr uint32 kChunkTag = 0x4D41524B; // bytes "KRAM"
    static constexpr uint8 kChunkVersion = 2;
    static constexpr uint64 kInitialSeed0 = 0x12345678abcdef01ull;
    static constexpr uint64 kInitialSeed1 = 0xbabeface12345678ull;

    // ---- fields, in this order ----
    TArray<MarkovNote> notes;
    rnd_context random;
    int32 longestChain = 4;
    uint8 scaleMode = 2;     // 0 chromatic, 1 seven most used, 2 database scale, 3+ all used
    uint8 chordNoteMode = 1;
    uint8 dropOutOfScale = 0;
    float expectedness = 0.8f;
    int32 chordThreshold = 32;
    int16 lowestNote = 24;
    int16 highestNote = 84;
    int16 biggestLeap = 12;
    int16 allowedRepetitions = 0;
    uint8 velocityEqualization = 1;
    int8 velocityRise = 30;
    int8 velocityFall = 5;
    float samePitchWeight = 0.25f;
    float sameScaleNoteWeight = 0.5f;
    float rhythmWeight = 0.75f;
    float melodyWeight = 0.5f;
    PString structure;
    StructureElement elements[kMaxStructureElements];
    uint8 elementCount = 0;
    int32 sectionLengths[kSectionCount] = {};
    int32 sectionStarts[kSectionCount] = {};
    int32 replayCursor = 0;
    int32 currentElement = 0;
    int32 elementStart = 0;
    rnd_context generationSeed{kInitialSeed0, kInitialSeed1};
    int32 firstChoice = -1;
    PString sourceName;
    int32 learnStatusA = 0;
    int32 learnStatusB = 0;
    int32 chainCount = 0;
    int32 lastVelocity = -1;
    int32 chordEnd = 0;
    int32 position = 0;
    TArray<int32> history;
    TArray<int16> scaleTable;
    int16 baseNote = 60;
};

// The melodic context of note k of a sequence: byte j the degree step from note k - j - 1
// (127 where there is none); and the likeness of two contexts, 0 .. 2.3.
int32 MarkovMelodyContext(const TArray<MarkovState::MarkovNote>& notes, int32 k);
float MelodyContextSimilarity(int32 a, int32 b);
// 1 for equal tick counts, 0 when either is 0 or they differ by a fifth or more.
float RhythmLikeness(int32 x, int32 y);

// Parses a structure text ("A:4/4 A:4/4 B:4/4 A:4/4") into at most 16 elements, followed by
// an empty one when there is room; the number of elements read (also beyond 16).
int32 ParseMarkovStructure(const char* text, MarkovState::StructureElement* elements);
