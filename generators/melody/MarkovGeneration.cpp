// The Markov state's next-note choice and generation: scoring every learned note as a
// stand-in for the last generated note, ranking, the expectedness draw, the structure
// replay, and rendering the generated notes into a phrase.
//
// What is delicate: the draws (one per choice unless expectedness is 1.0) must come in a
// fixed order so that a fixed random state gives a fixed melody; indexes from a loaded chunk
// or a replayed history are held to the learned range; positions saturate and a generation
// stops after kMaxGeneratedNotes notes, or after kMaxStandingNotes in a row that do not move
// on, so steps of 0 or negative steps from a damaged chunk cannot make it run for long; a
// phrase holds at most kMaxRenderedEvents events; and notes without length are dropped.
//
// Every choice scores every learned note. A generation works out first what depends on the
// learned notes alone (MarkovChoiceTables): which notes score alike at any choice, so that a
// choice scores one of each class, and the values its scoring looks up; the ranking then
// walks the classes that can still reach the best ten rather than every note, so a choice
// costs about as much as the melody has classes. The scores are the same floats in the same
// order as when each note is scored on its own, and so is the ranking of the best ten, ties
// included.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "generators/melody/MarkovState.h"
#include "phrase/PhraseDef.h"
#include "phrase/PhraseNoteList.h"

namespace {

int32 AddTicks(int32 a, int64 b)
{
    return ClampTick(int64(a) + b);
}

bool InRange(int32 note, int32 lowest, int32 highest)
{
    if (lowest == highest)
        return note == lowest;
    return note >= lowest && note < highest;
}

// The last note of `notes` from the end (0: the last), or null.
const MarkovState::MarkovNote* FromEnd(const TArray<MarkovState::MarkovNote>& notes, int32 back)
{
    const int32 index = notes.Count() - 1 - back;
    return index >= 0 ? &notes[index] : nullptr;
}

constexpr uint32 kRenderedNote = 0xc000;

} // namespace

float RhythmLikeness(int32 x, int32 y)
{
    if (x == y)
        return 1.0f;
    if (x <= 0 || y <= 0)
        return 0.0f;
    // Most pairs of a melody differ by far more than a fifth: a quarter more, 1.25 times, is
    // beyond it even with the operands rounded to floats, so those need no division.
    if (int64(4) * std::max(x, y) >= int64(5) * std::min(x, y))
        return 0.0f;
    const float larger = float(std::max(x, y));
    const float smaller = float(std::min(x, y));
    const float r = larger / smaller - 1.0f;
    return r < 0.2f ? 1.0f - r : 0.0f;
}

int32 MarkovMelodyContext(const TArray<MarkovState::MarkovNote>& notes, int32 k)
{
    uint32 packed = 0;
    for (int32 j = 0; j < 4; j++) {
        const int32 earlier = k - j - 1;
        const uint8 byte = earlier >= 0 && k < notes.Count()
                               ? uint8(notes[k].pitch - notes[earlier].pitch)
                               : uint8(127);
        packed |= uint32(byte) << (8 * j);
    }
    return int32(packed);
}

// 1.8 to the power -d for the byte differences 0 .. 255.
struct DecayTable {
    float values[256];
    DecayTable()
    {
        for (int32 d = 0; d < 256; d++)
            values[d] = std::pow(1.8f, -float(d));
    }
};

float Decay(int32 difference)
{
    static const DecayTable table; // built on first use
    return table.values[std::min(std::abs(difference), 255)];
}

float MelodyContextSimilarity(int32 a, int32 b)
{
    auto byteOf = [](int32 packed, int32 j) { return int8(uint32(packed) >> (8 * j)); };
    auto conflict = [](int8 x, int8 y) { return (x < 0 && y > 0) || (x > 0 && y < 0); };
    const int8 a0 = byteOf(a, 0);
    const int8 b0 = byteOf(b, 0);
    if (a0 == 127 || b0 == 127 || conflict(a0, b0))
        return 0.0f;
    float result = 0.8f * Decay(a0 - b0);
    const float factors[3] = {0.6f, 0.5f, 0.4f};
    for (int32 j = 1; j < 4; j++) {
        const int8 x = byteOf(a, j);
        const int8 y = byteOf(b, j);
        if (x == 127 || y == 127 || conflict(x, y))
            break;
        result += factors[j - 1] * Decay(x - y);
    }
    return result;
}

int32 MarkovState::ElementDuration(const StructureElement& element)
{
    const int32 n = element.length;
    switch (element.denominator) {
    case 0:
    case 3: // no quarter to divide by: counted in quarters
    case 4:
        return n * 256;
    case 1:
        return n * 1024;
    case 2:
        return n * 512;
    default:
        return (n * 256) / (element.denominator / 4);
    }
}

namespace {

// What scoring a candidate takes beside the notes: its own melodic context (which depends on
// the learned notes alone), that context's likeness to the last generated note's, and the
// MIDI note its next learned note would give after the last generated one.
struct CandidateInputs {
    int32 melodyContext = 0;
    float melody = 0.0f;
    int32 target = 0;
    // RhythmLikeness of the candidate's length and step to the last generated note's (0),
    // and of the lengths and steps of the learned notes 1 to 3 before it to the generated
    // notes as far back (where both exist).
    float lengthLike[4] = {};
    float stepLike[4] = {};
    bool sameScaleNote = false; // its degree pitch on the last generated note's scale step
};

CandidateInputs InputsFor(const MarkovState& state, int32 index,
                          const MarkovState::NoteArray& generated, int32 lastContext)
{
    const TArray<MarkovState::MarkovNote>& notes = state.notes;
    const MarkovState::MarkovNote& learned = notes[index];
    const MarkovState::MarkovNote& next = notes[std::min(index + 1, notes.Count() - 1)];
    const MarkovState::MarkovNote& last = generated[generated.Count() - 1];
    CandidateInputs in;
    in.melodyContext = MarkovMelodyContext(notes, index);
    in.melody = MelodyContextSimilarity(lastContext, in.melodyContext);
    in.target =
        state.FromDegreePitch(int32(last.pitch) + next.pitch - learned.pitch, next.accidental);
    const int32 k = state.ScaleSize();
    in.sameScaleNote = learned.pitch % k == last.pitch % k;
    in.lengthLike[0] = RhythmLikeness(learned.length, last.length);
    in.stepLike[0] = RhythmLikeness(learned.step, last.step);
    for (int32 back = 1; back <= 3; back++) {
        const MarkovState::MarkovNote* mine = FromEnd(generated, back);
        if (index - back < 0 || mine == nullptr)
            break;
        in.stepLike[back] = RhythmLikeness(notes[index - back].step, mine->step);
        in.lengthLike[back] = RhythmLikeness(notes[index - back].length, mine->length);
    }
    return in;
}

// ScoreCandidate from its inputs and the last generated note's sounding pitch. Inline: it
// runs for every learned note at every choice of a generation.
inline __attribute__((always_inline)) void ScoreWith(const MarkovState& state, int32 index,
                                                     const MarkovState::NoteArray& generated,
                                                     int32 previous, const CandidateInputs& in,
                                                     IndexAndGoodness& out)
{
    using MarkovNote = MarkovState::MarkovNote;
    const TArray<MarkovNote>& notes = state.notes;
    out = IndexAndGoodness{};
    out.index = index;
    const MarkovNote& learned = notes[index];
    const MarkovNote& next = notes[std::min(index + 1, notes.Count() - 1)];
    const MarkovNote& last = generated[generated.Count() - 1];
    out.rhythm = (in.lengthLike[0] + in.stepLike[0]) / 2.0f;
    out.samePitch = learned.pitch == last.pitch ? 1.0f : 0.0f;
    out.sameScaleNote = in.sameScaleNote ? 1.0f : 0.0f;
    out.melodyContext = in.melodyContext;
    out.melody = in.melody;

    const int32 target = in.target;
    const int32 lowest = state.lowestNote;
    const int32 highest = state.highestNote;
    if (!InRange(target, lowest, highest)) {
        const bool falling = next.pitch < learned.pitch;
        out.penalty =
            (target < lowest && falling) || (target > highest && !falling) ? -6.0f : -1.0f;
    }
    if (std::abs(target - previous) > state.biggestLeap)
        out.penalty -= 100.0f;
    if (next.members != nullptr) {
        for (const MarkovNote& member : *next.members) {
            if (!InRange(target + member.pitch, lowest, highest))
                out.penalty -= 1.0f;
        }
    }

    float steps = 0.0f;
    float lengths = 0.0f;
    const float weights[3] = {0.9f, 0.7f, 0.5f};
    for (int32 back = 1; back <= 3; back++) {
        const MarkovNote* mine = FromEnd(generated, back);
        if (index - back < 0 || mine == nullptr)
            break;
        steps += weights[back - 1] * in.stepLike[back];
        lengths += weights[back - 1] * in.lengthLike[back];
        out.depth = back + 1;
    }
    out.rhythmContext = (steps + lengths) * 0.5f;
}

// The longest span of degree pitches a choice tabulates; a damaged chunk's wider steps are
// worked out candidate by candidate.
constexpr int32 kMaxTabulatedSpan = 1024;

} // namespace

// What a generation works out once for all its choices: every learned note's melodic
// context, as an index into the distinct ones (a melody repeats its turns, so there are few),
// and the span of the steps from one learned note's degree pitch to the next's.
struct MarkovChoiceTables {
    std::vector<int32> contexts;  // MarkovMelodyContext of each learned note
    std::vector<int32> distinct;  // the distinct contexts, ascending
    std::vector<int32> contextOf; // each learned note's index into `distinct`
    int32 lowestStep = 0;         // notes[i + 1].pitch - notes[i].pitch over the candidates
    int32 highestStep = 0;
    // The distinct lengths and steps (in ticks) of the learned notes, and each note's index
    // into them: a choice compares each distinct one with the last generated notes' once.
    std::vector<int32> lengths;
    std::vector<int32> lengthOf;
    std::vector<int32> steps;
    std::vector<int32> stepOf;
    std::vector<int32> scaleSteps; // each learned degree pitch % the scale's size
    // Candidates that score alike at every choice: learned notes with the same length and
    // step, and the same ones as far back as a choice looks (three notes), the same melodic
    // context, degree pitch and step to the next note and the same accidental of the next.
    // A melody repeats its turns, so there are few. classOf[i] is candidate i's class,
    // first[c] the first candidate of class c; one whose next note is a chord is alone.
    std::vector<int32> classOf;
    std::vector<int32> first;
    // The candidates of each class in ascending order: those of class c are
    // members[classStart[c]] up to members[classStart[c + 1]].
    std::vector<int32> members;
    std::vector<int32> classStart;
    // What scoring a class's first candidate reads of the learned notes, class by class in
    // arrays of their own: a choice scores every class, and the notes lie far apart.
    struct ClassInputs {
        int32 length = 0;         // index into `lengths` of the candidate's length
        int32 step = 0;           // index into `steps`
        int32 backLength[4] = {}; // the same for the learned notes 1 to 3 before it
        int32 backStep[4] = {};
        int32 learnedBack = 0; // how many learned notes lie before it, at most 3
        int32 scaleStep = 0;
        int32 context = 0; // index into `distinct`
        int32 pitch = 0;   // its degree pitch
        int32 delta = 0;   // to the next learned note's degree pitch
        int32 nextAccidental = 0;
        bool falling = false; // the next learned note lies lower
        const TArray<MarkovState::MarkovNote>* nextMembers = nullptr; // the next one's chord
    };
    std::vector<ClassInputs> classInputs;
    // The groups of classes with the same rhythm terms and those with the same penalty:
    // each class's group, and a class that stands for each group.
    std::vector<int32> rhythmOf;
    std::vector<int32> rhythmClasses;
    std::vector<int32> leapOf;
    std::vector<int32> leapClasses;
    // What a class's score is added up from, together for the loop over the classes.
    struct ClassParts {
        int32 rhythm;  // its group of rhythm terms
        int32 context; // index into `distinct`
        int32 leap;    // its group of penalties
        int32 pitch;   // its degree pitch
        int32 scaleStep;
    };
    std::vector<ClassParts> parts;

    // Only the goodness and the index of a candidate matter once it is scored; ranked in
    // that small form, the partial sort makes the same comparisons and so the same order.
    struct Ranked {
        float goodness;
        int32 index;
    };
    // One class (or one forbidden candidate) in the merge of the ranking: its next member.
    struct Stream {
        int32 index;  // the candidate it offers next
        int32 stream; // its class, or -1 - the forbidden candidate's place in `overrides`
        int32 at;     // the candidate's position in its class's run
    };
    // What a choice works out for itself, kept from one choice to the next so that a
    // generation's choices allocate nothing once the first has sized them.
    struct ChoiceBuffers {
        std::vector<Ranked> candidates;
        std::vector<float> likeness;
        std::vector<int32> bases;
        std::vector<float> lengthLike[4];
        std::vector<float> stepLike[4];
        std::vector<float> classGoodness;
        std::vector<float> rhythmParts; // per group of rhythm terms
        std::vector<float> leapParts;   // per group of penalties
        std::vector<float> melodyParts; // per distinct context
        std::vector<Ranked> overrides;
        std::vector<Stream> merge;
    };
    ChoiceBuffers buffers;

    // The distinct values of `field` over the notes into `values`, each note's into `of`.
    template <typename Field>
    static void Distinct(const TArray<MarkovState::MarkovNote>& notes, Field field,
                         std::vector<int32>& values, std::vector<int32>& of)
    {
        values.clear();
        for (const MarkovState::MarkovNote& note : notes)
            values.push_back(field(note));
        std::sort(values.begin(), values.end());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        of.resize(size_t(notes.Count()));
        for (int32 i = 0; i < notes.Count(); i++) {
            of[size_t(i)] = int32(std::lower_bound(values.begin(), values.end(), field(notes[i])) -
                                  values.begin());
        }
    }

    explicit MarkovChoiceTables(const MarkovState& state)
    {
        const TArray<MarkovState::MarkovNote>& notes = state.notes;
        const int32 count = notes.Count();
        Distinct(
            notes, [](const MarkovState::MarkovNote& n) { return n.length; }, lengths, lengthOf);
        Distinct(
            notes, [](const MarkovState::MarkovNote& n) { return n.step; }, steps, stepOf);
        const int32 k = state.ScaleSize();
        scaleSteps.resize(size_t(count));
        for (int32 i = 0; i < count; i++)
            scaleSteps[size_t(i)] = notes[i].pitch % k;
        contexts.resize(size_t(count));
        for (int32 i = 0; i < count; i++)
            contexts[size_t(i)] = MarkovMelodyContext(notes, i);
        distinct = contexts;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        contextOf.resize(size_t(count));
        for (int32 i = 0; i < count; i++) {
            contextOf[size_t(i)] =
                int32(std::lower_bound(distinct.begin(), distinct.end(), contexts[size_t(i)]) -
                      distinct.begin());
        }
        for (int32 i = 0; i + 1 < count; i++) {
            const int32 step = int32(notes[i + 1].pitch) - notes[i].pitch;
            lowestStep = i == 0 ? step : std::min(lowestStep, step);
            highestStep = i == 0 ? step : std::max(highestStep, step);
        }
        BuildClasses(notes);
        classInputs.resize(first.size());
        for (size_t c = 0; c < first.size(); c++) {
            const int32 i = first[c];
            ClassInputs& in = classInputs[c];
            in.length = lengthOf[size_t(i)];
            in.step = stepOf[size_t(i)];
            in.learnedBack = std::min(i, 3);
            for (int32 back = 1; back <= in.learnedBack; back++) {
                in.backLength[back] = lengthOf[size_t(i - back)];
                in.backStep[back] = stepOf[size_t(i - back)];
            }
            in.scaleStep = scaleSteps[size_t(i)];
            in.context = contextOf[size_t(i)];
            in.pitch = notes[i].pitch;
            in.delta = int32(notes[i + 1].pitch) - notes[i].pitch;
            in.nextAccidental = notes[i + 1].accidental;
            in.falling = notes[i + 1].pitch < notes[i].pitch;
            in.nextMembers = notes[i + 1].members.get();
        }
        GroupClassParts();
    }

    // Each class's rhythm terms depend on its lengths and steps alone, and its penalty on the
    // step to the next note, the next one's accidental, direction and chord: classes share
    // them (a melody repeats its rhythms and its intervals), so a choice works each out once
    // per group, and a class adds up the parts of its groups.
    void GroupClassParts()
    {
        using RhythmKey = std::array<int32, 9>;
        using LeapKey = std::array<intptr_t, 4>;
        auto rhythmKey = [](const ClassInputs& in) {
            return RhythmKey{in.learnedBack,   in.length,        in.step,
                             in.backLength[1], in.backLength[2], in.backLength[3],
                             in.backStep[1],   in.backStep[2],   in.backStep[3]};
        };
        auto leapKey = [](const ClassInputs& in) {
            return LeapKey{in.delta, in.nextAccidental, in.falling ? 1 : 0,
                           reinterpret_cast<intptr_t>(in.nextMembers)};
        };
        auto group = [&](auto key, std::vector<int32>& of, std::vector<int32>& representative) {
            std::vector<int32> order(classInputs.size());
            for (size_t c = 0; c < order.size(); c++)
                order[c] = int32(c);
            std::sort(order.begin(), order.end(), [&](int32 a, int32 b) {
                return key(classInputs[size_t(a)]) < key(classInputs[size_t(b)]);
            });
            of.resize(classInputs.size());
            representative.clear();
            for (size_t k = 0; k < order.size(); k++) {
                const ClassInputs& in = classInputs[size_t(order[k])];
                if (k == 0 || key(in) != key(classInputs[size_t(order[k - 1])]))
                    representative.push_back(order[k]);
                of[size_t(order[k])] = int32(representative.size()) - 1;
            }
        };
        group(rhythmKey, rhythmOf, rhythmClasses);
        group(leapKey, leapOf, leapClasses);
        parts.resize(classInputs.size());
        for (size_t c = 0; c < classInputs.size(); c++) {
            parts[c] = {rhythmOf[c], classInputs[c].context, leapOf[c], classInputs[c].pitch,
                        classInputs[c].scaleStep};
        }
    }

    void BuildClasses(const TArray<MarkovState::MarkovNote>& notes)
    {
        const int32 candidates = std::max(notes.Count() - 1, 0);
        using Key = std::array<int32, 14>;
        std::vector<Key> keys(static_cast<size_t>(candidates));
        for (int32 i = 0; i < candidates; i++) {
            const int32 back = std::min(i, 3);
            Key& key = keys[size_t(i)];
            key.fill(-1);
            key[0] = back;
            key[1] = contextOf[size_t(i)];
            key[2] = notes[i].pitch;
            key[3] = int32(notes[i + 1].pitch) - notes[i].pitch;
            key[4] = notes[i + 1].accidental;
            key[5] = notes[i + 1].members != nullptr ? i : -1;
            for (int32 b = 0; b <= back; b++) {
                key[size_t(6 + 2 * b)] = lengthOf[size_t(i - b)];
                key[size_t(7 + 2 * b)] = stepOf[size_t(i - b)];
            }
        }
        std::vector<int32> order(static_cast<size_t>(candidates));
        for (int32 i = 0; i < candidates; i++)
            order[size_t(i)] = i;
        std::sort(order.begin(), order.end(), [&](int32 a, int32 b) {
            const auto compared = keys[size_t(a)] <=> keys[size_t(b)]; // one pass over the keys
            return compared != 0 ? compared < 0 : a < b;
        });
        classOf.assign(size_t(candidates), 0);
        first.clear();
        classStart.clear();
        for (size_t k = 0; k < order.size(); k++) {
            if (k == 0 || keys[size_t(order[k])] != keys[size_t(order[k - 1])]) {
                first.push_back(order[k]);
                classStart.push_back(int32(k));
            }
            classOf[size_t(order[k])] = int32(first.size()) - 1;
        }
        classStart.push_back(int32(order.size()));
        members = std::move(order); // by key, then by index: each class's run ascends
    }
};

void MarkovState::ScoreCandidate(int32 index, const NoteArray& generated,
                                 IndexAndGoodness& out) const
{
    ScoreCandidate(index, generated, MarkovMelodyContext(generated, generated.Count() - 1), out);
}

void MarkovState::ScoreCandidate(int32 index, const NoteArray& generated, int32 lastContext,
                                 IndexAndGoodness& out) const
{
    const MarkovNote& last = generated[generated.Count() - 1];
    ScoreWith(*this, index, generated, FromDegreePitch(last.pitch, last.accidental),
              InputsFor(*this, index, generated, lastContext), out);
}

bool MarkovState::FindNextNote(NoteArray& generated, NoteArray& out)
{
    return FindNextNoteWith(generated, out, nullptr);
}

bool MarkovState::FindNextNoteWith(NoteArray& generated, NoteArray& out, MarkovChoiceTables* tables)
{
    out.MakeEmpty();
    if (history.IsEmpty())
        generationSeed = random;

    // Sections: a letter's later occurrences replay the choices of its first.
    if (elementCount >= 1 && elements[0].length != 0 && elements[0].denominator != 0) {
        const int32 count = std::min<int32>(elementCount, kMaxStructureElements);
        currentElement = std::clamp(currentElement, 0, count - 1);
        int32 letter = std::min<int32>(elements[currentElement].letter, kSectionCount - 1);
        const int32 duration = ElementDuration(elements[currentElement]);
        if (position >= AddTicks(elementStart, duration)) {
            if (sectionLengths[letter] == 0)
                sectionLengths[letter] = AddTicks(position, -int64(elementStart));
            currentElement = (currentElement + 1) % count;
            elementStart = position;
            letter = std::min<int32>(elements[currentElement].letter, kSectionCount - 1);
            if (sectionLengths[letter] < 0) {
                sectionLengths[letter] = 0;
                sectionStarts[letter] = replayCursor = history.Count();
            } else {
                replayCursor = sectionStarts[letter];
            }
        }
        if (sectionLengths[letter] == -1) {
            sectionLengths[letter] = 0;
            sectionStarts[letter] = replayCursor = history.Count();
        } else if (sectionLengths[letter] >= 1 && !history.IsEmpty()) {
            const int32 chosen = history[std::clamp(replayCursor, 0, history.Count() - 1)];
            replayCursor++;
            history.Add(chosen);
            EmitNote(chosen, out, &generated);
            return true;
        }
    }

    if (generated.IsEmpty() || notes.Count() < 2)
        return false;
    using Ranked = MarkovChoiceTables::Ranked;
    using Stream = MarkovChoiceTables::Stream;
    MarkovChoiceTables::ChoiceBuffers ownBuffers; // without tables: this choice's alone
    MarkovChoiceTables::ChoiceBuffers& buffers = tables != nullptr ? tables->buffers : ownBuffers;
    std::vector<Ranked>& candidates = buffers.candidates;
    const int32 h = history.Count();
    auto past = [this, h](int32 back) { return history[h - back]; };
    const int32 lastContext = MarkovMelodyContext(generated, generated.Count() - 1);
    const MarkovNote& lastNote = generated[generated.Count() - 1];
    const int32 previous = FromDegreePitch(lastNote.pitch, lastNote.accidental);
    const int32 lastScaleStep = lastNote.pitch % ScaleSize();
    // With the tables: the likeness of each distinct context to the last one, and the MIDI
    // notes (before the accidental) of the degree pitches the candidates can lead to.
    std::vector<float>& likeness = buffers.likeness;
    std::vector<int32>& bases = buffers.bases;
    bases.clear(); // none: worked out candidate by candidate
    int32 firstDegree = 0;
    if (tables != nullptr) {
        likeness.resize(tables->distinct.size());
        for (size_t d = 0; d < likeness.size(); d++)
            likeness[d] = MelodyContextSimilarity(lastContext, tables->distinct[d]);
        const int64 span = int64(tables->highestStep) - tables->lowestStep + 1;
        if (span <= kMaxTabulatedSpan) {
            firstDegree = int32(lastNote.pitch) + tables->lowestStep;
            bases.resize(size_t(span));
            for (int32 d = 0; d < int32(span); d++)
                bases[size_t(d)] = DegreePitchBase(firstDegree + d);
        }
    }
    // With the tables, RhythmLikeness of every distinct learned length and step to the
    // lengths and steps of the last generated note and the three before it.
    std::vector<float>(&lengthLike)[4] = buffers.lengthLike;
    std::vector<float>(&stepLike)[4] = buffers.stepLike;
    auto fillLikeness = [&]() {
        for (int32 back = 0; back <= 3; back++) {
            const MarkovNote* mine = FromEnd(generated, back);
            lengthLike[back].assign(tables->lengths.size(), 0.0f);
            stepLike[back].assign(tables->steps.size(), 0.0f);
            if (mine == nullptr)
                continue;
            for (size_t d = 0; d < tables->lengths.size(); d++)
                lengthLike[back][d] = RhythmLikeness(tables->lengths[d], mine->length);
            for (size_t d = 0; d < tables->steps.size(); d++)
                stepLike[back][d] = RhythmLikeness(tables->steps[d], mine->step);
        }
    };
    // Built in place: filled field by field and then copied whole, the record would stall
    // on every read of it.
    auto inputs = [&](int32 i, CandidateInputs& in) {
        if (tables == nullptr) {
            in = InputsFor(*this, i, generated, lastContext);
            return;
        }
        in.sameScaleNote = tables->scaleSteps[size_t(i)] == lastScaleStep;
        in.lengthLike[0] = lengthLike[0][size_t(tables->lengthOf[size_t(i)])];
        in.stepLike[0] = stepLike[0][size_t(tables->stepOf[size_t(i)])];
        for (int32 back = 1; back <= 3 && i - back >= 0; back++) {
            in.lengthLike[back] = lengthLike[back][size_t(tables->lengthOf[size_t(i - back)])];
            in.stepLike[back] = stepLike[back][size_t(tables->stepOf[size_t(i - back)])];
        }
        in.melodyContext = tables->contexts[size_t(i)];
        in.melody = likeness[size_t(tables->contextOf[size_t(i)])];
        const int32 degree = int32(lastNote.pitch) + notes[i + 1].pitch - notes[i].pitch;
        if (bases.empty()) {
            in.target = FromDegreePitch(degree, notes[i + 1].accidental);
        } else {
            in.target = std::clamp(bases[size_t(degree - firstDegree)] + notes[i + 1].accidental,
                                   int32(INT16_MIN), int32(INT16_MAX));
        }
    };
    auto forbidden = [&](int32 i) {
        return ((allowedRepetitions & 1) == 0 && h >= 1 && i == past(1)) ||
               ((allowedRepetitions & 2) == 0 && h >= 2 && i == past(1) && i == past(2)) ||
               ((allowedRepetitions & 4) == 0 && h >= 3 && i == past(2) && past(1) == past(3)) ||
               ((allowedRepetitions & 8) == 0 && h >= 5 && i == past(3) && past(1) == past(4) &&
                past(2) == past(5));
    };
    auto goodness = [&](int32 i, bool withRepetitions) {
        CandidateInputs in;
        inputs(i, in);
        IndexAndGoodness candidate;
        ScoreWith(*this, i, generated, previous, in, candidate);
        if (withRepetitions)
            candidate.repetition = forbidden(i) ? -100.0f : 0.0f;
        candidate.goodness =
            candidate.rhythm + rhythmWeight * candidate.rhythmContext +
            melodyWeight * candidate.melody + sameScaleNoteWeight * candidate.sameScaleNote +
            samePitchWeight * candidate.samePitch + candidate.penalty + candidate.repetition;
        // Weights from a damaged chunk may be NaN: such a candidate ranks last, and the
        // ranking stays a strict order.
        if (!(candidate.goodness == candidate.goodness))
            candidate.goodness = -1e30f;
        return candidate.goodness;
    };
    std::vector<float>& classGoodness = buffers.classGoodness;
    const int32 generatedBack = std::min(generated.Count() - 1, 3);
    // goodness(first candidate of the class, false) is a sum of terms added in a fixed order:
    // rhythm + rhythm weight x rhythm context, then the melody, scale-step and same-pitch
    // terms, then the penalty and the (here absent) repetition. The first and the penalty
    // are worked out per group of classes that share them, the melody term per distinct
    // context; each class then adds up the same floats in the same order, so the same sum.
    auto rhythmPart = [&](const MarkovChoiceTables::ClassInputs& in) {
        const float rhythm =
            (lengthLike[0][size_t(in.length)] + stepLike[0][size_t(in.step)]) / 2.0f;
        float steps = 0.0f;
        float lengths = 0.0f;
        const float weights[3] = {0.9f, 0.7f, 0.5f};
        const int32 depth = std::min(in.learnedBack, generatedBack);
        for (int32 back = 1; back <= depth; back++) {
            steps += weights[back - 1] * stepLike[back][size_t(in.backStep[back])];
            lengths += weights[back - 1] * lengthLike[back][size_t(in.backLength[back])];
        }
        const float rhythmContext = (steps + lengths) * 0.5f;
        return rhythm + rhythmWeight * rhythmContext;
    };
    auto leapPart = [&](const MarkovChoiceTables::ClassInputs& in) {
        const int32 degree = int32(lastNote.pitch) + in.delta;
        const int32 target =
            bases.empty() ? FromDegreePitch(degree, in.nextAccidental)
                          : std::clamp(bases[size_t(degree - firstDegree)] + in.nextAccidental,
                                       int32(INT16_MIN), int32(INT16_MAX));
        const int32 lowest = lowestNote;
        const int32 highest = highestNote;
        float penalty = 0.0f;
        if (!InRange(target, lowest, highest)) {
            penalty = (target < lowest && in.falling) || (target > highest && !in.falling) ? -6.0f
                                                                                           : -1.0f;
        }
        if (std::abs(target - previous) > biggestLeap)
            penalty -= 100.0f;
        if (in.nextMembers != nullptr) {
            for (const MarkovNote& member : *in.nextMembers) {
                if (!InRange(target + member.pitch, lowest, highest))
                    penalty -= 1.0f;
            }
        }
        return penalty;
    };
    auto classScores = [&]() {
        std::vector<float>& rhythmParts = buffers.rhythmParts;
        std::vector<float>& leapParts = buffers.leapParts;
        std::vector<float>& melodyParts = buffers.melodyParts;
        rhythmParts.resize(tables->rhythmClasses.size());
        for (size_t r = 0; r < rhythmParts.size(); r++)
            rhythmParts[r] = rhythmPart(tables->classInputs[size_t(tables->rhythmClasses[r])]);
        leapParts.resize(tables->leapClasses.size());
        for (size_t l = 0; l < leapParts.size(); l++)
            leapParts[l] = leapPart(tables->classInputs[size_t(tables->leapClasses[l])]);
        melodyParts.resize(likeness.size());
        for (size_t d = 0; d < likeness.size(); d++)
            melodyParts[d] = melodyWeight * likeness[d];
        const float sameScaleNoteParts[2] = {sameScaleNoteWeight * 0.0f,
                                             sameScaleNoteWeight * 1.0f};
        const float samePitchParts[2] = {samePitchWeight * 0.0f, samePitchWeight * 1.0f};
        const float repetition = 0.0f;
        classGoodness.resize(tables->parts.size());
        for (size_t c = 0; c < classGoodness.size(); c++) {
            const MarkovChoiceTables::ClassParts& in = tables->parts[c];
            float total = rhythmParts[size_t(in.rhythm)] + melodyParts[size_t(in.context)] +
                          sameScaleNoteParts[in.scaleStep == lastScaleStep ? 1 : 0] +
                          samePitchParts[in.pitch == lastNote.pitch ? 1 : 0] +
                          leapParts[size_t(in.leap)] + repetition;
            if (!(total == total))
                total = -1e30f;
            classGoodness[c] = total;
        }
    };
    // The partial sort below keeps the best ten of the candidates in a heap: the first ten
    // make it, and a later candidate enters only when it scores strictly above the worst it
    // holds, which never falls. A candidate that does not enter leaves the heap as it was, so
    // sorting only the first ten and those that enter, in their order, gives the same ten in
    // the same order, ties included; the sort then sees a few dozen instead of every learned
    // note. Those that enter are picked out in two stages. First a pass over the candidates'
    // class scores against the worst of the ten so far, over a stretch as long as the number of
    // classes: by its end most classes score below the worst of the ten. Then only the
    // classes still above it are walked, their later members merged in ascending order (a
    // heap of each one's next member); a class leaves the merge once the worst of the ten
    // reaches its score. Both stages end once the ten are as good as the best class. So a
    // melody that repeats its turns costs its classes and the few members that enter per
    // choice, not every learned note, which made a long phrase's generation grow with its
    // square.
    constexpr size_t kRanked = 10;
    std::vector<Ranked>& overrides = buffers.overrides; // forbidden ones, own scores, by index
    std::vector<Stream>& merge = buffers.merge;
    auto rankEntering = [&](int32 count) {
        candidates.clear();
        const int32* classOf = tables->classOf.data();
        const int32* members = tables->members.data();
        const int32* classStart = tables->classStart.data();
        const float* scores = classGoodness.data();
        const int32 classes = int32(classGoodness.size());
        std::array<float, kRanked> held{}; // the scores the heap holds, ascending
        size_t override = 0;
        auto scoreAt = [&](int32 i) {
            while (override < overrides.size() && overrides[override].index < i)
                override++;
            return override < overrides.size() && overrides[override].index == i
                       ? overrides[override].goodness
                       : scores[classOf[i]];
        };
        for (int32 i = 0; i < int32(kRanked); i++) {
            candidates.push_back({scoreAt(i), i});
            held[size_t(i)] = candidates.back().goodness;
        }
        std::sort(held.begin(), held.end());
        // Once the worst of the ten is as good as any score at all, no later candidate enters.
        float best = held[kRanked - 1];
        for (int32 c = 0; c < classes; c++)
            best = std::max(best, scores[c]);
        for (const Ranked& o : overrides)
            best = std::max(best, o.goodness);
        bool full = !(held[0] < best);
        auto enter = [&](float entering, int32 i) {
            candidates.push_back({entering, i});
            held[0] = entering; // the worst leaves; the new one takes its sorted place
            for (size_t k = 1; k < kRanked && held[k] < held[k - 1]; k++)
                std::swap(held[k], held[k - 1]);
            full = !(held[0] < best);
        };

        // The pass: between the forbidden candidates the class scores stand alone. The same
        // choice forbidden twice (a note repeated) is still one candidate.
        const int32 passEnd = int32(std::min<int64>(count, int64(kRanked) + classes));
        int32 i = int32(kRanked);
        while (i < passEnd && !full) {
            while (override < overrides.size() && overrides[override].index < i)
                override++;
            const int32 stop = override < overrides.size()
                                   ? std::min(overrides[override].index, passEnd)
                                   : passEnd;
            for (; i < stop && !full; i++) {
                const float entering = scores[classOf[i]];
                if (held[0] < entering)
                    enter(entering, i);
            }
            if (!full && i < passEnd && override < overrides.size() &&
                overrides[override].index == i) {
                if (held[0] < overrides[override].goodness)
                    enter(overrides[override].goodness, i);
                i++;
            }
        }
        if (full || i >= count)
            return;

        // The merge, from candidate i on.
        auto isOverride = [&](int32 candidate) {
            for (const Ranked& o : overrides) {
                if (o.index == candidate)
                    return true;
            }
            return false;
        };
        // The first member of class c from position `at` of its run on that is not forbidden;
        // the run's end when there is none.
        auto nextMember = [&](int32 c, int32 at) {
            const int32 end = classStart[c + 1];
            while (at < end && isOverride(members[at]))
                at++;
            return at;
        };
        auto later = [](const Stream& a, const Stream& b) { return a.index > b.index; };
        merge.clear();
        for (int32 c = 0; c < classes; c++) {
            if (!(held[0] < scores[c]))
                continue;
            const int32* run = members + classStart[c];
            const int32 from =
                int32(std::lower_bound(run, members + classStart[c + 1], i) - members);
            const int32 at = nextMember(c, from);
            if (at < classStart[c + 1])
                merge.push_back({members[at], c, at});
        }
        for (size_t o = 0; o < overrides.size(); o++) {
            const bool repeated = o > 0 && overrides[o].index == overrides[o - 1].index;
            if (!repeated && overrides[o].index >= i && held[0] < overrides[o].goodness)
                merge.push_back({overrides[o].index, -1 - int32(o), 0});
        }
        std::make_heap(merge.begin(), merge.end(), later);
        while (!merge.empty() && !full) {
            std::pop_heap(merge.begin(), merge.end(), later);
            const Stream next = merge.back();
            merge.pop_back();
            const float entering = next.stream >= 0 ? scores[next.stream]
                                                    : overrides[size_t(-1 - next.stream)].goodness;
            if (!(held[0] < entering))
                continue; // nothing more of it can enter
            enter(entering, next.index);
            if (next.stream < 0 || !(held[0] < entering))
                continue;
            const int32 at = nextMember(next.stream, next.at + 1);
            if (at < classStart[next.stream + 1]) {
                merge.push_back({members[at], next.stream, at});
                std::push_heap(merge.begin(), merge.end(), later);
            }
        }
    };
    auto score = [&](bool withRepetitions) {
        candidates.clear();
        candidates.reserve(size_t(notes.Count()));
        if (tables == nullptr) {
            for (int32 i = 0; i + 1 < notes.Count(); i++)
                candidates.push_back({goodness(i, withRepetitions), i});
        } else {
            // The last generated note's step may have changed since the last call. Every
            // candidate of a class scores as its first one, but for the repetition penalty,
            // which only the few candidates it forbids get.
            fillLikeness();
            classScores();
            const int32 count = notes.Count() - 1;
            // Only the last three choices can be forbidden.
            overrides.clear();
            for (int32 back = 1; withRepetitions && back <= 3 && back <= h; back++) {
                const int32 i = past(back);
                if (i >= 0 && i < count && forbidden(i))
                    overrides.push_back({goodness(i, true), i});
            }
            if (count <= int32(kRanked)) {
                candidates.resize(size_t(std::max(count, 0)));
                for (int32 i = 0; i < count; i++)
                    candidates[size_t(i)] = {classGoodness[size_t(tables->classOf[size_t(i)])], i};
                for (const Ranked& o : overrides)
                    candidates[size_t(o.index)] = o;
            } else {
                std::sort(overrides.begin(), overrides.end(),
                          [](const Ranked& a, const Ranked& b) { return a.index < b.index; });
                rankEntering(count);
            }
        }
        // Only the best ten are ever taken: those come first, in order.
        const size_t best = std::min<size_t>(candidates.size(), kRanked);
        std::partial_sort(candidates.begin(), candidates.begin() + ptrdiff_t(best),
                          candidates.end(),
                          [](const Ranked& a, const Ranked& b) { return b.goodness < a.goodness; });
    };
    if (position >= chordEnd)
        chordEnd = 0;
    score(true);
    if (chordEnd > 0 && (candidates.empty() || candidates[0].goodness == 0.0f)) {
        // The pending chord ends first: the last note waits for it.
        MarkovNote& last = generated[generated.Count() - 1];
        last.step = AddTicks(last.step, int64(chordEnd) - position);
        position = chordEnd;
        chordEnd = 0;
        score(false);
    }
    if (candidates.empty())
        return false;
    const int32 kept = int32(std::min<size_t>(candidates.size(), 10));
    const float expected = !(expectedness >= 0.0f) ? 0.0f : std::min(expectedness, 1.0f);
    const int32 e = int32(expected * 10.0f);
    int32 f = 0;
    if (e != 10) {
        const float r = RandomFloat(&random);
        f = int32(r * float(std::min(10 - e, kept)));
    }
    int32 chosen = candidates[std::clamp(f, 0, kept - 1)].index;
    if (!history.IsEmpty() && chosen == past(1) + 1) {
        chainCount++;
        if (chainCount >= longestChain) {
            if (kept > 1)
                chosen = candidates[std::clamp(f + 1, 0, kept - 1)].index;
            chainCount = 0;
        }
    } else {
        chainCount = 0;
    }
    if (history.IsEmpty())
        firstChoice = chosen;
    history.Add(chosen);
    EmitNote(chosen, out, &generated);
    return true;
}

void MarkovState::EmitNote(int32 chosen, NoteArray& out, const NoteArray* context)
{
    out.MakeEmpty();
    if (notes.IsEmpty())
        return;
    const int32 next = std::clamp(chosen + 1, 0, notes.Count() - 1);
    const int32 base = std::clamp(chosen, 0, notes.Count() - 1);
    MarkovNote note = notes[next];
    if (context != nullptr && !context->IsEmpty()) {
        const int32 shift = int32((*context)[context->Count() - 1].pitch) - notes[base].pitch;
        note.pitch =
            int16(std::clamp(int32(note.pitch) + shift, int32(INT16_MIN), int32(INT16_MAX)));
    }
    int32 v = int8(note.velocity);
    if (velocityEqualization != 0 && lastVelocity >= 0) {
        const int32 lo = lastVelocity - velocityFall;
        const int32 hi = lastVelocity + velocityRise;
        if (lo < hi) {
            v = std::clamp(v, lo, hi);
        } else {
            if (v < hi)
                v = hi;
            if (v > lo)
                v = lo;
        }
        note.velocity = uint8(v);
    }
    if (notes[next].members != nullptr && chordEnd == 0)
        chordEnd = AddTicks(position, notes[next].groupLength);
    lastVelocity = int8(uint8(v));
    position = AddTicks(position, note.step);
    out.Add(std::move(note));
}

void MarkovState::GenerateUntil(int32 target, NoteArray& generated)
{
    ResetGeneration();
    MarkovChoiceTables tables(*this);
    NoteArray next;
    int32 standing = 0; // notes in a row that did not take the position further
    int32 furthest = position;
    for (int32 made = 0; position < target && made < kMaxGeneratedNotes; made++) {
        if (!FindNextNoteWith(generated, next, &tables))
            break;
        if (position < target && !next.IsEmpty())
            generated.Add(next[0]);
        standing = position > furthest ? 0 : standing + 1;
        furthest = std::max(furthest, position);
        if (standing >= kMaxStandingNotes)
            break;
    }
}

void MarkovState::PickStartNote(NoteArray& generated)
{
    const int32 count = notes.Count();
    int32 m = int32((int64(3) * count) / 4);
    if (m < 0 || m > count)
        m = count;
    int32 e = int32(RandomFloat(&random) * float(m));
    TArray<int32> beats;
    for (int32 j = 0; j < m; j++) {
        if (notes[j].sourcePosition % 256 == 0)
            beats.Add(j);
    }
    if (!beats.IsEmpty()) {
        const float r = RandomFloat(&random);
        const int32 pick = int32(r * float(beats.Count() - 1));
        e = beats[std::clamp(pick, 0, beats.Count() - 1)];
    }
    EmitNote(e - 1, generated, nullptr);
}

void MarkovState::RenderToPhrase(NoteArray& generated, PhraseDef& definition, int32 end,
                                 int32 first, int32 start) const
{
    PhraseNoteList& list = definition.notes;
    if (first <= 0)
        list.RemoveAll();
    while (list.events.Count() > std::max(first, 0))
        list.events.RemoveAt(list.events.Count() - 1);

    bool inScale[12] = {};
    for (int32 i = 0; i < ScaleSize(); i++)
        inScale[((ScaleEntry(i) + baseNote) % 12 + 12) % 12] = true;

    // The length of a note starting at `at`, cut at the end; 0 or less: not written.
    auto cutLength = [end](int32 at, int32 length) {
        if (end > 0 && int64(at) + length > end)
            return ClampTick(int64(end) - at);
        return length;
    };
    auto makeEvent = [](int32 at, int32 length, int32 pitch, uint8 velocity) {
        PhraseNoteEvent event;
        event.position = at;
        event.timingOffset = 0;
        event.length = length;
        event.velocityFactor = 1.0f;
        event.flags = kRenderedNote;
        event.pitch = int16(pitch);
        event.enteredPitch = int16(pitch);
        event.noteIndex = int8(std::clamp(pitch, -128, 127));
        event.velocity = velocity;
        return event;
    };

    int32 at = start;
    for (int32 k = std::max(first, 0);
         k < generated.Count() && list.events.Count() < kMaxRenderedEvents; k++) {
        MarkovNote& note = generated[k];
        const int32 t = FromDegreePitch(note.pitch, note.accidental);
        note.pitch = int16(t);
        if (t <= 0)
            continue;
        bool sounding[12] = {};
        sounding[t % 12] = true;
        const int32 length = cutLength(at, note.length);
        if (length > 0)
            list.AddEvent(makeEvent(at, length, t, note.velocity));
        struct Tie {
            int32 event;
            int32 shift;
        };
        Tie ties[64];
        int32 tieCount = 0;
        if (note.members != nullptr) {
            for (const MarkovNote& member : *note.members) {
                if (list.events.Count() >= kMaxRenderedEvents)
                    break;
                int32 pitch = t + member.pitch;
                bool tied = false;
                int32 shift = 0;
                const int32 pc = (pitch % 12 + 12) % 12;
                if (chordNoteMode == 1 && !inScale[pc]) {
                    int32 best = 99;
                    for (int32 c = 0; c < 12; c++) {
                        if (!inScale[c])
                            continue;
                        const int32 distance = std::abs(c - pc);
                        if (distance < best) {
                            best = distance;
                            shift = c - pc;
                            tied = false;
                        } else if (distance == best) {
                            tied = true;
                        }
                    }
                    if (best < 99)
                        pitch += shift;
                    else
                        tied = false;
                }
                sounding[(pitch % 12 + 12) % 12] = true;
                const int32 memberAt = AddTicks(at, member.step);
                const int32 memberLength = cutLength(memberAt, member.length);
                if (memberLength <= 0)
                    continue;
                if (tied && tieCount < 64)
                    ties[tieCount++] = {list.events.Count(), shift};
                list.AddEvent(makeEvent(memberAt, memberLength, pitch,
                                        uint8(member.velocity + note.velocity)));
            }
        }
        for (int32 i = 0; i < tieCount; i++) {
            PhraseNoteEvent& event = list.events[ties[i].event];
            const int32 d = event.pitch;
            const int32 neighbour = ((d + (ties[i].shift >= 0 ? 1 : -1)) % 12 + 12) % 12;
            if (sounding[neighbour]) {
                event.pitch = int16(d - 2 * ties[i].shift);
                event.enteredPitch = event.pitch;
                event.noteIndex = int8(std::clamp(int32(event.pitch), -128, 127));
            }
        }
        at = AddTicks(at, note.step);
    }
    list.SortEvents();
    if (end <= 0)
        end = ClampTick((int64(at) + 255) / 256 * 256);
    list.length = end;
    definition.length = end;
    list.TrimLengths();
}
