// The Markov state: construction and copying, learning (scale detection, snapping, chord
// folding), the degree pitch, the structure text and the "KRAM" chunk.
//
// "KRAM" version 2, little-endian, offsets from the chunk start:
//   0   uint32  tag 0x4D41524B ("KRAM")        4   uint8   version (1 or 2)
//   5   int32   longest chain                  9   uint8   scale mode
//   10  uint8   chord-note mode                11  uint8   drop out-of-scale notes
//   12  float   expectedness                   16  int32   chord threshold
//   20  int32   lowest note                    24  int32   highest note
//   28  uint8   velocity equalization          29  int8    velocity rise
//   30  int8    velocity fall                  31  float   same-pitch weight
//   35  float   same-scale-note weight         39  float   rhythm weight
//   43  float   melody weight                  47  int16   biggest leap (version 2)
//   49  int16   allowed repetitions (v2)       51  uint8   1: structure text follows
//   ... text\0; uint8 1: generation block: int32 first choice, uint64 x2 seed, name\0,
//       int32 x2 learn statuses; int32 N; N note records; int16 base note; int32 K; K int16
//   note record (30 bytes): int32 pitch, int8 accidental, uint8 velocity, int32 length,
//       int32 step, int32 source pitch, int32 group length, int32 top offset, int32 M, then
//       M member records (18 bytes: the first six fields).
//
// What is delicate: the reader takes what a damaged chunk holds without trusting a count.
// Note and member counts only ever read the records whose bytes are present, the scale
// table keeps at most twelve entries, and everything is read into a local state that is
// committed only at the end. The measure, which the controller loader uses to find where
// the chunk ends, refuses a chunk that does not end inside the bytes it is given.

#include "generators/melody/MarkovState.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "generators/StoredChunkEdit.h"
#include "music/BasicChord.h"
#include "music/Scale.h"
#include "music/ScaleMatching.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseRegistry.h"

namespace {

// Four int32 and two single-byte fields make 18 bytes, and the group length, top offset and member
// count add 12 more. SaveNoteFields, ReadNoteFields, Load and MeasureChunk all depend on these
// sizes, so a new stored field must change them together.
constexpr int32 kNoteRecordSize = 30;
constexpr int32 kMemberRecordSize = 18;
constexpr int32 kFixedSize = 52; // through the structure presence byte
// Stands in for the scale table while that is empty, so the pitch conversions still work on twelve
// semitones.
constexpr int16 kChromatic[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// The second modulo brings negative pitches into 0..11 too: -1 becomes 11, where a plain % would
// leave -1 and index outside the weight tables.
int32 PitchClass(int32 pitch)
{
    return (pitch % 12 + 12) % 12;
}

int16 SaturateInt16(int32 value)
{
    return int16(std::clamp(value, int32(INT16_MIN), int32(INT16_MAX)));
}

// Writes the 18 bytes shared by note and member records, in the exact order ReadNoteFields takes
// them. The source position is not written and reads back as 0.
void SaveNoteFields(PBuffer& buffer, const MarkovState::MarkovNote& note)
{
    buffer.AddInt32(note.pitch);
    buffer.AddInt8(note.accidental);
    buffer.AddUInt8(note.velocity);
    buffer.AddInt32(note.length);
    buffer.AddInt32(note.step);
    buffer.AddInt32(note.sourcePitch);
}

// Pitches take four bytes in the chunk but are held in 16 bits, so a value outside that range
// lands on the nearest limit instead of wrapping to an unrelated pitch.
void ReadNoteFields(PBuffer& buffer, MarkovState::MarkovNote& note)
{
    note.pitch = SaturateInt16(buffer.ReadInt32());
    note.accidental = buffer.ReadInt8();
    note.velocity = buffer.ReadUInt8();
    note.length = buffer.ReadInt32();
    note.step = buffer.ReadInt32();
    note.sourcePitch = SaturateInt16(buffer.ReadInt32());
    note.sourcePosition = 0;
}

// A byte cursor for the measure: every step checks what is left.
struct Cursor {
    const uint8* data;
    int64 size;
    int64 at = 0;

    bool Skip(int64 bytes)
    {
        // Comparing with the bytes left, rather than adding to the position first, keeps a huge
        // count from overflowing the sum. A refused skip leaves the position where it was.
        if (bytes < 0 || bytes > size - at)
            return false;
        at += bytes;
        return true;
    }
    bool Byte(uint8& out)
    {
        if (at >= size)
            return false;
        out = data[at++];
        return true;
    }
    bool Int32(int32& out)
    {
        if (size - at < 4)
            return false;
        out = int32(uint32(data[at]) | uint32(data[at + 1]) << 8 | uint32(data[at + 2]) << 16 |
                    uint32(data[at + 3]) << 24);
        at += 4;
        return true;
    }
    // Succeeds only when a terminating zero lies inside the data, and leaves the cursor just after
    // it.
    bool String()
    {
        while (at < size) {
            if (data[at++] == 0)
                return true;
        }
        return false;
    }
};

} // namespace

// ---- notes ----

MarkovState::MarkovNote& MarkovState::MarkovNote::operator=(const MarkovNote& other)
{
    if (this == &other)
        return *this;
    pitch = other.pitch;
    accidental = other.accidental;
    velocity = other.velocity;
    length = other.length;
    step = other.step;
    groupLength = other.groupLength;
    topOffset = other.topOffset;
    // The member array is owned by its note, so a copy gets its own array. FinishLearning relies
    // on this when it copies a chord's head and members out of the list before removing them.
    members = other.members != nullptr ? std::make_unique<TArray<MarkovNote>>(*other.members)
                                        : nullptr;
    sourcePitch = other.sourcePitch;
    sourcePosition = other.sourcePosition;
    return *this;
}

// ---- construction ----

MarkovState::MarkovState()
{
    notes.SetGrowth(128);
    history.SetGrowth(128);
    scaleTable.SetGrowth(128);
    // The fixed start values are set before the seeding call, so that call works on a defined
    // state.
    random = rnd_context{kInitialSeed0, kInitialSeed1};
    SeedRandomContext(&random);
    ResetGeneration();
}

// Load commits its result through this operator, so a new field that is not added here would be
// read from a chunk and then lost.
MarkovState& MarkovState::operator=(const MarkovState& other)
{
    if (this == &other)
        return *this;
    notes = other.notes;
    random = other.random;
    longestChain = other.longestChain;
    scaleMode = other.scaleMode;
    chordNoteMode = other.chordNoteMode;
    dropOutOfScale = other.dropOutOfScale;
    expectedness = other.expectedness;
    chordThreshold = other.chordThreshold;
    lowestNote = other.lowestNote;
    highestNote = other.highestNote;
    biggestLeap = other.biggestLeap;
    allowedRepetitions = other.allowedRepetitions;
    velocityEqualization = other.velocityEqualization;
    velocityRise = other.velocityRise;
    velocityFall = other.velocityFall;
    samePitchWeight = other.samePitchWeight;
    sameScaleNoteWeight = other.sameScaleNoteWeight;
    rhythmWeight = other.rhythmWeight;
    melodyWeight = other.melodyWeight;
    structure = other.structure;
    std::copy(std::begin(other.elements), std::end(other.elements), elements);
    elementCount = other.elementCount;
    std::copy(std::begin(other.sectionLengths), std::end(other.sectionLengths), sectionLengths);
    std::copy(std::begin(other.sectionStarts), std::end(other.sectionStarts), sectionStarts);
    replayCursor = other.replayCursor;
    currentElement = other.currentElement;
    elementStart = other.elementStart;
    generationSeed = other.generationSeed;
    firstChoice = other.firstChoice;
    sourceName = other.sourceName;
    learnStatusA = other.learnStatusA;
    learnStatusB = other.learnStatusB;
    chainCount = other.chainCount;
    lastVelocity = other.lastVelocity;
    chordEnd = other.chordEnd;
    position = other.position;
    history = other.history;
    scaleTable = other.scaleTable;
    baseNote = other.baseNote;
    return *this;
}

// Releases only the arrays and texts. Options, counters and the parsed structure elements keep
// their values.
void MarkovState::FreeData()
{
    notes.DeleteArray();
    history.DeleteArray();
    scaleTable.DeleteArray();
    structure = "";
    sourceName = "";
}

// Puts the running state back to the start of a phrase and parses the structure text again.
// Learned notes, scale and generation seed stay as they are, so it can run before learning as well
// as in the constructor.
void MarkovState::ResetGeneration()
{
    lastVelocity = -1;
    history.MakeEmpty();
    chainCount = 0;
    chordEnd = 0;
    position = 0;
    firstChoice = -1;
    const int32 count = ParseMarkovStructure(structure.String(), elements);
    // The parser counts elements beyond the table as well, so the count is cut to the entries that
    // were really stored.
    elementCount = uint8(std::min(count, kMaxStructureElements));
    for (int32& length : sectionLengths)
        length = -1;
    currentElement = 0;
    elementStart = 0;
    // Derived from the scale-note weight: up to 0.5 it gives 0, then it rises twice as fast, so
    // 0.75 gives 0.5 and 1.0 gives 1.0.
    samePitchWeight = sameScaleNoteWeight >= 0.5f ? 2.0f * sameScaleNoteWeight - 1.0f : 0.0f;
}

// ---- the structure text ----

int32 ParseMarkovStructure(const char* text, MarkovState::StructureElement* elements)
{
    using Element = MarkovState::StructureElement;
    // A null text parses like an empty one: no elements, with a cleared entry in the first place.
    if (text == nullptr)
        text = "";
    int32 count = 0;
    const char* at = text;
    // Each pass takes one element and then one separator of whatever character. "A:4/4 B:8/4 A"
    // gives A with 4/4, B with 8/4 and A again with 4/4. A character that is no letter counts as
    // letter 0, so the cursor moves on whatever the text holds.
    while (*at != '\0') {
        int32 letter = 0;
        if (*at >= 'A' && *at <= 'Z')
            letter = *at - 'A';
        else if (*at >= 'a' && *at <= 'z')
            letter = *at - 'a';
        at++;
        // The section tables hold 16 letters: later letters share the last one.
        letter = std::min(letter, MarkovState::kSectionCount - 1);
        if (*at == ':')
            at++;
        int32 length = 0;
        int32 denominator = 4;
        if (*at != ' ') {
            while (*at >= '0' && *at <= '9') {
                // The cap keeps a long row of digits from overflowing: the largest intermediate
                // value is 1000000 * 10 + 9, which fits 32 bits.
                length = std::min(length * 10 + (*at - '0'), 1000000);
                at++;
            }
            if (*at == '/') {
                at++;
                denominator = 0;
                while (*at >= '0' && *at <= '9') {
                    denominator = std::min(denominator * 10 + (*at - '0'), 1000000);
                    at++;
                }
            }
        }
        // A missing length and a written 0 both become 4.
        if (length == 0)
            length = 4;
        Element element{uint8(letter), uint8(length & 0xFF), uint8(denominator & 0xFF)};
        // A repeated letter takes the length and denominator of its first appearance, whatever is
        // written at the repeat: in "A:4 B:2 A:8" the second A is 4 long. The bound covers stored
        // elements only, since the count can run past the table.
        for (int32 i = 0; i < count && i < MarkovState::kMaxStructureElements; i++) {
            if (elements[i].letter == element.letter) {
                element.length = elements[i].length;
                element.denominator = elements[i].denominator;
                break;
            }
        }
        if (count < MarkovState::kMaxStructureElements)
            elements[count] = element;
        // Counts elements that no longer fit too, so the return value can exceed the table size
        // and callers must clamp it.
        count++;
        if (*at != '\0')
            at++; // the separator
    }
    // A cleared element marks the end when there is room. A full table has no such mark, so
    // readers need the count.
    if (count < MarkovState::kMaxStructureElements)
        elements[count] = Element{};
    return count;
}

// ---- pitches ----

int32 MarkovState::ScaleSize() const
{
    // The limit holds even if the table has grown longer, and an empty table counts as the twelve
    // semitones of kChromatic.
    const int32 count = std::min(scaleTable.Count(), kMaxScaleEntries);
    return count > 0 ? count : 12;
}

int16 MarkovState::ScaleEntry(int32 index) const
{
    const int32 k = ScaleSize();
    // Wraps an index of either sign into the table: with seven entries, -1 reads entry 6 and 7
    // reads entry 0.
    const int32 i = ((index % k) + k) % k;
    return scaleTable.Count() > 0 ? scaleTable[i] : kChromatic[i];
}

int32 MarkovState::GetScaleIndex(int16 pitch) const
{
    // Table entries are semitones above the base note, so the base note's pitch class is taken off
    // first. With base note 50, pitch 62 becomes 60, class 0, and matches the first entry.
    const int32 pc = PitchClass(pitch - PitchClass(baseNote));
    for (int32 i = 0; i < ScaleSize(); i++) {
        if (ScaleEntry(i) == pc)
            return i;
    }
    return -1;
}

// Numbers scale notes consecutively, with 0 at the base note. With a major table and base 48,
// pitch 64 is step 2 one octave up, 7 * 1 + 2 = 9, and pitch 47 is step 6 one octave down, -7 + 6
// = -1. The pitch must be in the scale, because the -1 for a missing step would go into the sum;
// DegreePitchBase is the inverse.
int16 MarkovState::ToDegreePitch(int16 pitch) const
{
    const int32 step = GetScaleIndex(pitch);
    int32 p = pitch;
    int32 octave = 0;
    while (p < baseNote) {
        p += 12;
        octave--;
    }
    while (p > baseNote + 11) {
        p -= 12;
        octave++;
    }
    return SaturateInt16(ScaleSize() * octave + step);
}

int32 MarkovState::DegreePitchBase(int32 degreePitch) const
{
    const int32 k = ScaleSize();
    // Floor division, for any degree pitch (not only those above -50 K).
    int32 octave = degreePitch / k;
    int32 step = degreePitch % k;
    // C++ division rounds towards zero, so a negative remainder is moved up one scale and the
    // octave down one. Degree -1 with seven entries becomes step 6 of octave -1, which in major
    // with base 48 is 48 - 12 + 11 = 47.
    if (step < 0) {
        step += k;
        octave--;
    }
    // ScaleEntry(step) for a step already inside 0 .. K - 1.
    const int16 entry = scaleTable.Count() > 0 ? scaleTable[step] : kChromatic[step];
    return baseNote + 12 * octave + entry;
}

// The accidental is added in semitones after the degree has become a pitch, so it undoes the
// snapping done by PitchToScaleDegree and BuildLearnedNotes.
int16 MarkovState::FromDegreePitch(int32 degreePitch, int32 accidental) const
{
    return SaturateInt16(DegreePitchBase(degreePitch) + accidental);
}

// Returns the degree of the pitch or of a scale note near it, with the accidental holding the
// semitones from that note back to the pitch.
int16 MarkovState::PitchToScaleDegree(int16 pitch, int8& accidental) const
{
    if (GetScaleIndex(pitch) >= 0) {
        accidental = 0;
        return ToDegreePitch(pitch);
    }
    // The scale note above is tried before the one below: 61 in C major becomes 62 with accidental
    // -1. BuildLearnedNotes tries them in the opposite order, so the two can describe one pitch
    // differently.
    if (GetScaleIndex(int16(pitch + 1)) >= 0) {
        accidental = -1;
        return ToDegreePitch(int16(pitch + 1));
    }
    if (GetScaleIndex(int16(pitch - 1)) >= 0) {
        accidental = 1;
        return ToDegreePitch(int16(pitch - 1));
    }
    // Reached only when neither neighbour is in the scale, which needs a gap of at least four
    // semitones. With entries 0, 4, 7 and base 48, pitch 50 finds 48 and 52.
    int32 lower = -1;
    int32 upper = -1;
    for (int32 k = 1; k <= 11 && pitch - k >= 1 && lower < 0; k++) {
        if (GetScaleIndex(int16(pitch - k)) >= 0)
            lower = pitch - k;
    }
    for (int32 k = 1; k <= 11 && pitch + k < 128 && upper < 0; k++) {
        if (GetScaleIndex(int16(pitch + k)) >= 0)
            upper = pitch + k;
    }
    int32 chosen = -1;
    // The lower note wins only when strictly nearer, so the tie of 48 and 52 around 50 goes to 52
    // with accidental -2.
    if (lower >= 0 && (upper < 0 || pitch - lower < upper - pitch))
        chosen = lower;
    else if (upper >= 0)
        chosen = upper;
    // With no scale note in reach the result is degree 0, the base note, with no accidental.
    if (chosen < 0) {
        accidental = 0;
        return 0;
    }
    accidental = int8(pitch - chosen);
    return ToDegreePitch(int16(chosen));
}

// ---- learning ----

void MarkovState::LearnFromPhrase(const PhraseDef& definition)
{
    // Comes first so that no history or position from an earlier generation refers to the notes
    // about to be replaced.
    ResetGeneration();
    notes.MakeEmpty();
    sourceName = definition.name;
    learnStatusA = -1;
    learnStatusB = 0;

    // Works on an instance of its own, so the transposition changes these notes and not the phrase
    // definition. The fixed major chord and root 0 make the learned pitches independent of any
    // song's harmony.
    PhraseInstance instance;
    instance.renderedNotes = definition.notes;
    BasicChord chord;
    chord.ResetToMajor();
    Scale major;
    major.InitFromName("Major");
    major.root = 0;
    chord.ResolveNotes(&major);
    TransposeNotePitches(instance, 0, definition.length, &chord, &major, false, false, false);

    const TArray<PhraseNoteEvent>& events = instance.renderedNotes.events;
    for (int32 i = 0; i < events.Count(); i++) {
        const PhraseNoteEvent& event = events[i];
        if (event.pitch < 0)
            continue;
        MarkovNote note;
        note.pitch = event.pitch;
        note.sourcePitch = event.pitch;
        note.velocity = event.velocity;
        note.length = event.length;
        note.sourcePosition = event.position;
        // The step is the time to the next onset, and the last event runs to the end of the
        // phrase: onsets 0 and 240 in a phrase of 960 give steps 240 and 720. Notes of a chord on
        // one onset get step 0, which FinishLearning uses to group them.
        const int32 next = i + 1 < events.Count() ? events[i + 1].position : definition.length;
        note.step = ClampTick(int64(next) - event.position);
        notes.Add(std::move(note));
    }
    // Nothing usable was found: the old notes are already gone, while the scale table and base
    // note keep their former values.
    if (notes.Count() == 0) {
        learnStatusB = -1;
        return;
    }
    // The order matters: the scale step saves each source pitch and turns pitches into degrees,
    // and the chord grouping then compares degrees and measures chord offsets from the source
    // pitches.
    BuildLearnedNotes();
    FinishLearning();
}

void MarkovState::BuildLearnedNotes()
{
    // Saved before snapping and degree conversion overwrite the pitch, since chord members are
    // later stored as semitone distances between source pitches.
    for (MarkovNote& note : notes)
        note.sourcePitch = note.pitch;
    scaleTable.MakeEmpty();
    int32 weights[12] = {};
    // Mode 0 keeps all twelve classes, so no note is snapped or dropped and a degree is simply the
    // pitch minus 48.
    if (scaleMode == 0) {
        std::fill(std::begin(weights), std::end(weights), 1000);
    } else {
        // A class weighs as much as its notes last in total, so long notes shape the scale more
        // than short passing ones. Negative lengths count as 0.
        for (const MarkovNote& note : notes)
            weights[PitchClass(note.pitch)] =
                ClampTick(int64(weights[PitchClass(note.pitch)]) + std::max(note.length, 0));
        const int32 used = int32(std::count_if(std::begin(weights), std::end(weights),
                                               [](int32 w) { return w != 0; }));
        // Fewer than seven used classes do not fill a seven-note scale, so the database completes
        // them even in mode 1.
        if (scaleMode == 2 || used < 7) {
            int64 wide[12];
            std::copy(std::begin(weights), std::end(weights), wide);
            Scale chosen;
            ChooseScaleFromDB(wide, &chosen, 15);
            const int32 count = std::clamp(chosen.noteCount, 0, Scale::kMaxNotes);
            if (count > 0) {
                std::fill(std::begin(weights), std::end(weights), 0);
                // Scale notes are relative to the root, so adding it and taking the pitch class
                // gives absolute classes: note 11 on root 2 marks class 1.
                for (int32 i = 0; i < count; i++)
                    weights[PitchClass(chosen.notes[i] + chosen.root)] = 1000;
            }
            // Without a database scale the used pitch classes stay the scale.
        } else if (scaleMode == 1) {
            int32 remaining = used;
            // Drops the least used class until seven are left: nine used classes lose two. On
            // equal weights the lower class goes first.
            while (remaining > 7) {
                int32 smallest = -1;
                for (int32 c = 0; c < 12; c++) {
                    if (weights[c] != 0 && (smallest < 0 || weights[c] < weights[smallest]))
                        smallest = c;
                }
                weights[smallest] = 0;
                remaining--;
            }
        }
        // Any weight left keeps the table from being empty.
        if (std::all_of(std::begin(weights), std::end(weights), [](int32 w) { return w == 0; }))
            std::fill(std::begin(weights), std::end(weights), 1000);
        auto inScale = [&weights](int32 p) { return weights[PitchClass(p)] != 0; };
        // Dropping can empty the note list; the code that follows, here and in FinishLearning,
        // accepts that.
        if (dropOutOfScale != 0) {
            TArray<MarkovNote> kept;
            kept.SetGrowth(128);
            for (MarkovNote& note : notes) {
                if (inScale(note.pitch))
                    kept.Add(std::move(note));
            }
            notes = std::move(kept);
        } else {
            for (MarkovNote& note : notes) {
                const int32 p = note.pitch;
                // The note below is preferred, so 61 in C major becomes 60 with accidental 1. In
                // each snapped case pitch plus accidental still equals the played pitch.
                if (inScale(p)) {
                    note.accidental = 0;
                } else if (inScale(p - 1)) {
                    note.pitch = int16(p - 1);
                    note.accidental = 1;
                } else if (inScale(p + 1)) {
                    note.pitch = int16(p + 1);
                    note.accidental = -1;
                } else {
                    int32 lower = -1;
                    int32 upper = -1;
                    // Starts at 2 because both direct neighbours have just been ruled out.
                    for (int32 k = 2; k <= 11 && p - k >= 0 && lower < 0; k++) {
                        if (inScale(p - k))
                            lower = p - k;
                    }
                    for (int32 k = 2; k <= 11 && p + k <= 127 && upper < 0; k++) {
                        if (inScale(p + k))
                            upper = p + k;
                    }
                    int32 chosen = p;
                    // At equal distance the upper note wins, the same tie rule as in
                    // PitchToScaleDegree.
                    if (upper >= 0 && (lower < 0 || upper - p <= p - lower))
                        chosen = upper;
                    else if (lower >= 0)
                        chosen = lower;
                    note.pitch = int16(chosen);
                    note.accidental = int8(p - chosen);
                }
            }
        }
    }
    for (int32 c = 0; c < 12; c++) {
        if (weights[c] != 0)
            scaleTable.Add(int16(c));
    }
    // The table has at least one entry here, because an all-zero weight set was refilled above.
    // Entries are made relative to the lowest class, not to a tonic: D major has classes 1, 2, 4,
    // 6, 7, 9, 11, which become 0, 1, 3, 5, 6, 8, 10 with base note 49.
    const int16 lowest = scaleTable[0];
    for (int16& entry : scaleTable)
        entry = int16(entry - lowest);
    baseNote = int16(lowest + 48);
    // Must follow the table and base note, since ToDegreePitch reads both.
    for (MarkovNote& note : notes)
        note.pitch = ToDegreePitch(note.pitch);
}

// Folds each chord into one note: the highest stays in the list as head and owns the others as
// members. Notes belong together while the step from one to the next is below the chord threshold.
void MarkovState::FinishLearning()
{
    if (notes.Count() == 0)
        return;
    const int32 threshold = chordThreshold;
    MarkovNote& last = notes[notes.Count() - 1];
    // A step of 0 would make the last note look like part of a chord, so its own length is used.
    if (last.step == 0)
        last.step = last.length;
    // A very long closing note is removed if more than three notes exist, together with the notes
    // just before it whose short steps tie them to it. The list may end up empty, which the later
    // check covers.
    if (notes[notes.Count() - 1].length > 2048 && notes.Count() > 3) {
        notes.RemoveAt(notes.Count() - 1);
        while (notes.Count() > 0 && notes[notes.Count() - 1].step < threshold)
            notes.RemoveAt(notes.Count() - 1);
    }
    for (int32 i = 0; i < notes.Count(); i++) {
        if (notes[i].step >= threshold)
            continue;
        int32 end = i;
        // The group includes the first note whose step reaches the threshold, as it still sounds
        // with the chord: with threshold 60, steps 0, 0, 480 form one group of three.
        while (end < notes.Count() - 1 && notes[end].step < threshold)
            end++;
        int32 top = i;
        int64 span = 0;
        int64 onset = 0;
        int32 groupLength = 0;
        int32 topOffset = 0;
        for (int32 j = i; j <= end; j++) {
            // Strictly higher, so the earliest of equal notes becomes the head. Its offset is its
            // onset from the start of the group.
            if (notes[j].pitch > notes[top].pitch) {
                top = j;
                topOffset = ClampTick(onset);
            }
            if (j > i)
                groupLength = std::max(groupLength, notes[j].length);
            onset += notes[j].step;
            span += notes[j].step;
        }
        MarkovNote head = notes[top];
        auto members = std::make_unique<TArray<MarkovNote>>();
        onset = 0;
        for (int32 j = i; j <= end; j++) {
            if (j != top) {
                MarkovNote member = notes[j];
                // Members are stored relative to the head: for 60, 64, 67 the head is 67 and the
                // members are -7 and -3.
                member.pitch = SaturateInt16(int32(member.sourcePitch) - head.sourcePitch);
                // The difference wraps in 8 bits: 80 under a head of 100 is stored as 236, and
                // adding 100 in 8 bits gives 80 again.
                member.velocity = uint8(member.velocity - head.velocity);
                // In a member the step means its onset inside the group, not the time to the next
                // note.
                member.step = ClampTick(onset);
                member.members.reset();
                members->Add(std::move(member));
            }
            onset += notes[j].step;
        }
        // The head takes over the time of the whole group, so the onset of whatever follows does
        // not move.
        head.step = ClampTick(span);
        head.groupLength = groupLength;
        head.topOffset = topOffset;
        head.members = std::move(members);
        // Removing from the back keeps the remaining indexes valid, and the head then takes the
        // group's first place.
        for (int32 j = end; j > i; j--)
            notes.RemoveAt(j);
        notes[i] = std::move(head);
    }
    if (notes.Count() == 0)
        return;
    MarkovNote& final = notes[notes.Count() - 1];
    // The closing step is stretched to cover the note and its chord, so the learned material does
    // not end before its last sound.
    final.step = std::max({final.step, final.length, final.groupLength});
}

// ---- the chunk ----

void MarkovState::Save(PBuffer& buffer) const
{
    buffer.AddUInt32(kChunkTag);
    buffer.AddUInt8(kChunkVersion);
    buffer.AddInt32(longestChain);
    buffer.AddUInt8(scaleMode);
    buffer.AddUInt8(chordNoteMode);
    buffer.AddUInt8(dropOutOfScale);
    buffer.AddFloat(expectedness);
    buffer.AddInt32(chordThreshold);
    buffer.AddInt32(lowestNote);
    buffer.AddInt32(highestNote);
    buffer.AddUInt8(velocityEqualization);
    buffer.AddInt8(velocityRise);
    buffer.AddInt8(velocityFall);
    buffer.AddFloat(samePitchWeight);
    buffer.AddFloat(sameScaleNoteWeight);
    buffer.AddFloat(rhythmWeight);
    buffer.AddFloat(melodyWeight);
    buffer.AddInt16(biggestLeap);
    buffer.AddInt16(allowedRepetitions);
    buffer.AddUInt8(1);
    buffer.AddString(structure);
    buffer.AddUInt8(1);
    buffer.AddInt32(firstChoice);
    buffer.AddUInt64(generationSeed.s0);
    buffer.AddUInt64(generationSeed.s1);
    buffer.AddString(sourceName);
    buffer.AddInt32(learnStatusA);
    buffer.AddInt32(learnStatusB);
    buffer.AddInt32(notes.Count());
    for (const MarkovNote& note : notes) {
        SaveNoteFields(buffer, note);
        buffer.AddInt32(note.groupLength);
        buffer.AddInt32(note.topOffset);
        const int32 members = note.members != nullptr ? note.members->Count() : 0;
        buffer.AddInt32(members);
        for (int32 m = 0; m < members; m++)
            SaveNoteFields(buffer, (*note.members)[m]);
    }
    buffer.AddInt16(baseNote);
    const int32 entries = std::min(scaleTable.Count(), kMaxScaleEntries);
    buffer.AddInt32(entries);
    for (int32 i = 0; i < entries; i++)
        buffer.AddInt16(scaleTable[i]);
}

// A wrong tag or version puts the buffer back where it was and leaves this state unchanged.
int32 MarkovState::Load(PBuffer& buffer)
{
    const int32 start = buffer.Position();
    if (buffer.BytesLeft() < 5 || buffer.ReadUInt32() != kChunkTag) {
        buffer.SetPosition(start);
        return kFailed;
    }
    const uint8 version = buffer.ReadUInt8();
    if (version != 1 && version != 2) {
        buffer.SetPosition(start);
        return kFailed;
    }
    // Starts from a copy of the current state, so whatever the chunk does not hold, such as an
    // absent structure text, keeps its present value.
    MarkovState loaded(*this);
    loaded.longestChain = buffer.ReadInt32();
    loaded.scaleMode = buffer.ReadUInt8();
    loaded.chordNoteMode = buffer.ReadUInt8();
    loaded.dropOutOfScale = buffer.ReadUInt8();
    loaded.expectedness = buffer.ReadFloat();
    loaded.chordThreshold = buffer.ReadInt32();
    loaded.lowestNote = SaturateInt16(buffer.ReadInt32());
    loaded.highestNote = SaturateInt16(buffer.ReadInt32());
    loaded.velocityEqualization = buffer.ReadUInt8();
    loaded.velocityRise = buffer.ReadInt8();
    loaded.velocityFall = buffer.ReadInt8();
    loaded.samePitchWeight = buffer.ReadFloat();
    loaded.sameScaleNoteWeight = buffer.ReadFloat();
    loaded.rhythmWeight = buffer.ReadFloat();
    loaded.melodyWeight = buffer.ReadFloat();
    if (version >= 2) {
        loaded.biggestLeap = buffer.ReadInt16();
        loaded.allowedRepetitions = buffer.ReadInt16();
    } else {
        // Version 1 has neither field, so they get fixed values rather than those of the state
        // being overwritten.
        loaded.biggestLeap = 12;
        loaded.allowedRepetitions = 0;
    }
    if (buffer.ReadUInt8() != 0) {
        buffer.ReadString(loaded.structure);
        const int32 count = ParseMarkovStructure(loaded.structure.String(), loaded.elements);
        loaded.elementCount = uint8(std::min(count, kMaxStructureElements));
    }
    if (buffer.ReadUInt8() != 0) {
        loaded.firstChoice = buffer.ReadInt32();
        loaded.generationSeed.s0 = buffer.ReadUInt64();
        loaded.generationSeed.s1 = buffer.ReadUInt64();
        buffer.ReadString(loaded.sourceName);
        loaded.learnStatusA = buffer.ReadInt32();
        loaded.learnStatusB = buffer.ReadInt32();
    } else {
        loaded.firstChoice = -1;
        // A chunk without a generation block has no seed to repeat, so it is given one at load.
        SeedRandomContext(&loaded.generationSeed);
        loaded.sourceName = "";
        loaded.learnStatusA = 0;
        loaded.learnStatusB = 0;
    }
    // Counts are taken only as far as whole records are present.
    const int32 count = buffer.ReadInt32();
    loaded.notes.MakeEmpty();
    for (int32 i = 0; i < count && buffer.BytesLeft() >= kNoteRecordSize; i++) {
        MarkovNote note;
        ReadNoteFields(buffer, note);
        note.groupLength = buffer.ReadInt32();
        note.topOffset = buffer.ReadInt32();
        const int32 members = buffer.ReadInt32();
        if (members > 0) {
            note.members = std::make_unique<TArray<MarkovNote>>();
            for (int32 m = 0; m < members && buffer.BytesLeft() >= kMemberRecordSize; m++) {
                MarkovNote member;
                ReadNoteFields(buffer, member);
                note.members->Add(std::move(member));
            }
        }
        loaded.notes.Add(std::move(note));
    }
    loaded.baseNote = buffer.ReadInt16();
    const int32 entries = buffer.ReadInt32();
    loaded.scaleTable.MakeEmpty();
    // Entries past the limit are still read, so the buffer ends up after them, but they are not
    // kept.
    for (int32 i = 0; i < entries && buffer.BytesLeft() >= 2; i++) {
        const int16 entry = buffer.ReadInt16();
        if (i < kMaxScaleEntries)
            loaded.scaleTable.Add(entry);
    }
    *this = loaded;
    return kOK;
}

// Returns the chunk's length in bytes, or -1. It walks the same layout as Load without building
// anything.
int32 MarkovState::MeasureChunk(const uint8* data, int32 size)
{
    if (data == nullptr || size < 5)
        return -1;
    Cursor cursor{data, size};
    int32 tag = 0;
    uint8 version = 0;
    if (!cursor.Int32(tag) || uint32(tag) != kChunkTag || !cursor.Byte(version) ||
        (version != 1 && version != 2))
        return -1;
    uint8 present = 0;
    // Skips the fixed options between the version and the structure byte: 52 - 1 - 5 = 46 bytes,
    // or 42 in version 1, which lacks the two 16-bit fields.
    if (!cursor.Skip(version == 2 ? kFixedSize - 1 - 5 : kFixedSize - 1 - 5 - 4) ||
        !cursor.Byte(present) || (present != 0 && !cursor.String()))
        return -1;
    if (!cursor.Byte(present))
        return -1;
    if (present != 0 && (!cursor.Skip(4 + 16) || !cursor.String() || !cursor.Skip(8)))
        return -1;
    int32 count = 0;
    if (!cursor.Int32(count))
        return -1;
    // A false count cannot keep the loop running, because each pass uses at least 30 bytes or
    // fails.
    for (int32 i = 0; i < count; i++) {
        int32 members = 0;
        if (!cursor.Skip(kNoteRecordSize - 4) || !cursor.Int32(members))
            return -1;
        // The product is taken in 64 bits: 200000000 members would need 3600000000 bytes, more
        // than an int32 holds.
        if (members > 0 && !cursor.Skip(int64(members) * kMemberRecordSize))
            return -1;
    }
    int32 entries = 0;
    if (!cursor.Skip(2) || !cursor.Int32(entries) ||
        (entries > 0 && !cursor.Skip(int64(entries) * 2)))
        return -1;
    return int32(cursor.at);
}

// On failure, whether from a missing chunk or one Load refuses, the output state keeps its former
// content.
int32 MarkovState::FromController(const PhraseController& controller, MarkovState& out)
{
    if (controller.markov == nullptr || controller.markov->bytes.empty())
        return kFailed;
    PBuffer buffer;
    buffer.SetView(controller.markov->bytes.data(), int32(controller.markov->bytes.size()));
    return out.Load(buffer);
}

// The seed lies behind the structure text, whose length varies, so the chunk is edited through a
// parsed state and not at a fixed byte offset.
void MarkovState::ReseedChunk(PhraseStoredChunk& chunk)
{
    MarkovState state;
    EditStoredChunk(chunk, state,
                    [](MarkovState& read) { SeedRandomContext(&read.generationSeed); });
}

void MarkovState::StoreInto(PhraseController& controller) const
{
    PBuffer buffer;
    Save(buffer);
    auto chunk = std::make_unique<PhraseStoredChunk>();
    chunk->tag = kChunkTag;
    // After saving, the buffer's position is the number of bytes written, so exactly those go into
    // the chunk. The controller's former chunk is released only once the new one is complete.
    chunk->bytes.assign(buffer.Data(), buffer.Data() + buffer.Position());
    controller.markov = std::move(chunk);
}
