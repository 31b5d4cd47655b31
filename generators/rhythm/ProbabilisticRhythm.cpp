// "Probabilistic Rhythm", "Euclidean Rhythm" and "Smooth Rhythm". What is delicate: the
// metric weight patterns are copied exactly (their trailing zeros included) and the
// density products are single precision; the Euclidean cycle is the level construction with
// its remainders, whose result does not start on step 0 (8 steps with 3 notes give
// .x..x..x); and Smooth Rhythm makes one draw after every note, also after the last.

#include "generators/rhythm/ProbabilisticRhythm.h"

#include <algorithm>
#include <cmath>

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/ClaveRhythm.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

// clang-format off
constexpr RhythmParamRow kProbabilisticParams[] = {
    {"division", "Division|1/16|1/8|1/4|2/4|3/4|4/4|6/4|8/4", 1, 57, 15, 0, 7, 1, "", nullptr,
     nullptr, nullptr, "Division for placing note events."},
    {"density", "Density", 1, 1, 0, 0.0f, 1.0f, 0.65f, "%0F %%", "0", nullptr, "100%",
     "Density is the number of notes per division.\nThe division is specified above."},
    {"randomness", "Randomness", 0x4000001, 1, 0, 1.0f, 0.0f, 0.65f, "%0R %%", "Expected",
     nullptr, "Random", "Distribution of notes from random to expected."},
    {"stresslevels", "Musical Stress|Strong|Strong+Medium|Strong+Medium+Weak|Medium+Weak", 1, 57,
     15, 0, 3, 1, "", nullptr, nullptr, nullptr, nullptr},
};

constexpr RhythmParamRow kEuclideanParams[] = {
    {"steps", "Steps", 1, 1, 0, 1, 32, 16, "%.0f", "1", nullptr, "32",
     "The length of the rhythm sequence."},
    {"density", "Note Count", 1, 1, 0, 1, 32, 10, "%.0f", "1", nullptr, "32",
     "The number of notes spread evenly in the number of steps."},
    {"offset", "Offset", 1, 1, 0, 0, 32, 0, "%.0f", "0", nullptr, "32",
     "The offset of the rhythm sequence."},
    {"mirror", "Mirror|Off|On", 1, 57, 15, 0, 1, 0, "", nullptr, nullptr, nullptr,
     "When checked the pattern will be mirrored"},
    {"division", "Division|1/4|1/8|1/16|1/4T|1/8T|1/16T", 1, 57, 15, 0, 5, 1, "", nullptr,
     nullptr, nullptr, "Division for placing note events."},
};

constexpr RhythmParamRow kSmoothParams[] = {
    {"smallestdur", "Shortest Note Length|1/32|1/16|1/8|1/4|2/4|4/4", 1, 57, 15, 0, 5, 2, "",
     nullptr, nullptr, nullptr,
     "Specify shortest allowed note length in the pattern.\nThis length should be smaller than "
     "'longest note length'."},
    {"longestdur", "Longest Note Length|1/16|1/8|1/4|2/4|4/4|8/4", 1, 57, 15, 0, 5, 3, "",
     nullptr, nullptr, nullptr,
     "Specify longest allowed note length in the pattern.\nThis length should be bigger than "
     "'shortest note length'."},
    {"allow121", "Allow 1:2:1 Division", 1, 57, 2, 0, 1, 0, "", nullptr, nullptr, nullptr,
     "When enabled, 4 quarter notes can be divided into 1/4+1/2+1/4.\nThis is valid to other "
     "durations, e.g. dividing 2/4 into 1/8+1/4+1/8, etc."},
};
// clang-format on

constexpr int32 kDivisionTicks[8] = {64, 128, 256, 512, 768, 1024, 1536, 2048};
constexpr int32 kEuclideanTicks[6] = {256, 128, 64, 170, 85, 42};
constexpr int32 kLadder[7] = {32, 64, 128, 256, 512, 1024, 2048};
constexpr int32 kMaxCycle = 128;

constexpr float kThreeSixteenths[] = {0.8f, 0.5f, 0.4f};
constexpr float kThreeEighths[] = {0.8f, 0.3f, 0.5f, 0.3f, 0.4f, 0.3f};
constexpr float kThreeQuarters[] = {0.8f, 0.2f, 0.3f, 0.2f, 0.5f, 0.2f,
                                    0.3f, 0.2f, 0.4f, 0.2f, 0.3f, 0.2f};
constexpr float kFourSixteenths[] = {0.8f, 0.5f, 0.6f, 0.5f};
constexpr float kFourEighths[] = {0.8f, 0.4f, 0.5f, 0.4f, 0.6f, 0.4f, 0.5f, 0.0f};
constexpr float kFourQuarters[] = {0.8f, 0.3f, 0.4f, 0.3f, 0.5f, 0.3f, 0.4f, 0.3f,
                                   0.6f, 0.3f, 0.4f, 0.3f, 0.5f, 0.3f, 0.0f, 0.0f};

struct WeightPattern {
    const float* weights;
    int32 count;
};

WeightPattern PatternFor(int32 numerator, int32 division)
{
    if (numerator == 3 && division == 0)
        return {kThreeSixteenths, 3};
    if (numerator == 3 && division == 1)
        return {kThreeEighths, 6};
    if (numerator == 3 && division == 2)
        return {kThreeQuarters, 12};
    if (numerator == 4 && division == 0)
        return {kFourSixteenths, 4};
    if (numerator == 4 && division == 1)
        return {kFourEighths, 8};
    if (numerator == 4 && division == 2)
        return {kFourQuarters, 16};
    return {nullptr, 0};
}

float PatternWeight(const WeightPattern& pattern, int32 slot)
{
    return pattern.count > 0 ? pattern.weights[slot % pattern.count] : 0.8f;
}

uint8 ProbabilisticAccent(int32 stress, float w)
{
    const int32 band = w > 0.6f ? 0 : (w > 0.4f ? 1 : 2);
    switch (stress) {
    case 0:
        return 255;
    case 1:
        return band == 0 ? 255 : 254;
    case 3:
        return band == 0 ? 254 : 253;
    default:
        return band == 0 ? 255 : (band == 1 ? 254 : 253);
    }
}

// Steps 3 to 5 of the probabilistic engine: pattern weights mixed with draws, slot 0 first.
std::vector<float> MixedWeights(int32 slots, const WeightPattern& pattern, float expectedness,
                                rnd_context& state)
{
    const float m = expectedness > 0.96f ? 0.96f : expectedness;
    std::vector<float> weights(static_cast<size_t>(slots));
    for (int32 i = 0; i < slots; i++) {
        const float r = RandomFloat(&state);
        weights[size_t(i)] = r * (1.0f - m) + m * PatternWeight(pattern, i);
    }
    weights[0] = 2.0f;
    return weights;
}

// The slots whose weight is above `floor`, by falling weight and the earliest first among
// equals: the order in which repeated "earliest largest" picks take them.
std::vector<int32> SlotsByWeight(const std::vector<float>& weights, float floor)
{
    std::vector<int32> order;
    for (int32 i = 0; i < int32(weights.size()); i++) {
        if (weights[size_t(i)] > floor) // NaN never is
            order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&weights](int32 a, int32 b) {
        return weights[size_t(a)] > weights[size_t(b)];
    });
    return order;
}

// The level construction: appends rests (false) and notes (true) for `level`.
struct EuclideanWork {
    int32 counts[kMaxCycle + 2] = {};
    int32 remainders[kMaxCycle + 2] = {};
    std::vector<bool> cycle;
};

void EuclideanBuild(EuclideanWork& work, int32 level)
{
    if (level == -1) {
        work.cycle.push_back(false);
        return;
    }
    if (level == -2) {
        work.cycle.push_back(true);
        return;
    }
    if (work.cycle.size() > size_t(kMaxCycle))
        return;
    for (int32 i = 0; i < work.counts[level]; i++)
        EuclideanBuild(work, level - 1);
    if (work.remainders[level] != 0)
        EuclideanBuild(work, level - 2);
}

// The largest rung allowed to start at `p`.
constexpr int32 LargestRungAt(int64 p, bool allow121)
{
    if (p % 256 == 0) {
        switch ((p / 256) % 4) {
        case 0:
            return 5;
        case 2:
            return allow121 ? 5 : 4;
        case 1:
            return allow121 ? 4 : 3;
        default:
            return 3;
        }
    }
    if (p % 128 == 0)
        return (p / 128) % 4 == 1 && allow121 ? 3 : 2;
    if (p % 64 == 0)
        return (p / 64) % 4 == 1 && allow121 ? 2 : 1;
    if (p % 32 == 0)
        return (p / 32) % 4 == 1 && allow121 ? 1 : 0;
    return 0;
}

// LargestRungAt for the positions a smooth walk reaches, multiples of 32 from 0, by
// (position / 32) % 32: the rule repeats every 1024 ticks.
struct LargestRungTable {
    int8 rungs[2][32] = {};
    constexpr LargestRungTable()
    {
        for (int32 allow = 0; allow < 2; allow++) {
            for (int32 k = 0; k < 32; k++)
                rungs[allow][k] = int8(LargestRungAt(int64(k) * 32, allow != 0));
        }
    }
};
constexpr LargestRungTable kLargestRungs;

} // namespace

int32 FindFirstMaximum(int32 count, const float* values)
{
    int32 best = -1;
    for (int32 i = 0; i < count; i++) {
        if (values[i] > -1.0f && (best < 0 || values[i] > values[best]))
            best = i;
    }
    return best;
}

std::vector<bool> BuildEuclideanCycle(int32 steps, int32 notes)
{
    const int32 n = std::min(std::max(steps, 1), kMaxCycle);
    const int32 k = std::min(std::max(notes, 1), n);
    EuclideanWork work;
    work.remainders[0] = k;
    int32 divisor = n - k;
    int32 level = 0;
    do {
        work.counts[level] = divisor / work.remainders[level];
        work.remainders[level + 1] = divisor % work.remainders[level];
        divisor = work.remainders[level];
        level++;
    } while (work.remainders[level] > 1 && level < kMaxCycle);
    work.counts[level] = divisor;
    work.cycle.reserve(size_t(n));
    EuclideanBuild(work, level);
    work.cycle.resize(size_t(n), false);
    return work.cycle;
}

void InitializeProbabilisticRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Probabilistic Rhythm", 0x20000, kProbabilisticParams,
                         GenerateProbabilisticRhythm);
}

void InitializeEuclideanRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Euclidean Rhythm", 0, kEuclideanParams,
                         GenerateEuclideanRhythm);
}

void InitializeSmoothRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Smooth Rhythm", 0x20000, kSmoothParams, GenerateSmoothRhythm);
}

void GenerateProbabilisticRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                                 SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    const int32 division = std::clamp(ReadParamInt(*controller, 0, at), 0, 7);
    const float density = ReadParam(*controller, 1, at);
    const float expectedness = ReadParam(*controller, 2, at);
    const int32 stress = ReadParamInt(*controller, 3, at);
    const int32 slot = kDivisionTicks[division];
    int32 slots = length / slot;
    const float wish = std::floor((density + 0.02f) * float(slots));
    int32 notes = std::max(1, TruncateToInt(wish));
    slots = std::max(1, slots);
    notes = std::min(notes, slots);
    const int32 numerator = context != nullptr ? (context->signature & 0xFF) : 4;
    const WeightPattern pattern = PatternFor(numerator, division);
    const int32 stateIndex = std::min(controller->params.Count() - 1, 2);
    rnd_context state = TakeSeededState(*controller, std::max(stateIndex, 0));
    const std::vector<float> weights = MixedWeights(slots, pattern, expectedness, state);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    // The notes take the slots by falling weight; written in position order.
    std::vector<int32> picked = SlotsByWeight(weights, -1.0f);
    picked.resize(std::min(picked.size(), size_t(notes)));
    std::sort(picked.begin(), picked.end());
    for (const int32 k : picked) {
        rhythm.AddEvent(MakeRhythmEvent(ClampTick(int64(k) * slot), 0,
                                        ProbabilisticAccent(stress, weights[size_t(k)]), 0));
    }
    rhythm.MakeLegato();
}

void ProbabilisticRhythmToNoteList(PhraseController* controller, NoteList* out, int32 numerator,
                                   int32 noteCount, float expectedness)
{
    if (controller == nullptr || out == nullptr || out->length == 0)
        return;
    const int32 slots = std::max(1, out->length / 128);
    const WeightPattern pattern = PatternFor(numerator, 1);
    const int32 stateIndex = std::min(controller->params.Count() - 1, 2);
    rnd_context state = TakeSeededState(*controller, std::max(stateIndex, 0));
    const std::vector<float> weights = MixedWeights(slots, pattern, expectedness, state);
    out->notes.SetCount(0);
    const std::vector<int32> picked = SlotsByWeight(weights, 0.0f);
    const int32 wanted = std::max(1, noteCount);
    for (int32 i = 0; i < wanted && i < int32(picked.size()); i++) {
        const int32 k = picked[size_t(i)];
        BasicNote note;
        note.position = ClampTick(int64(k) * 128);
        note.velocity = weights[size_t(k)] > 0.6f ? -1.0f : -2.0f;
        note.source_index = i + 1;
        out->notes.Add(note);
    }
    out->Sort();
    // Each note lasts to the next different start; the last start's notes to the end.
    const int32 count = out->notes.Count();
    for (int32 i = 0; i < count; i++) {
        int32 next = out->length;
        for (int32 j = i + 1; j < count; j++) {
            if (out->notes[j].position != out->notes[i].position) {
                next = out->notes[j].position;
                break;
            }
        }
        out->notes[i].length = next - out->notes[i].position;
    }
}

void GenerateEuclideanRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                             SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    const int32 steps = ReadParamInt(*controller, 0, at);
    const float densityValue = ReadParam(*controller, 1, at);
    const int32 offset = ReadParamInt(*controller, 2, at);
    const int32 mirror = ReadParamInt(*controller, 3, at);
    const int32 division = std::clamp(ReadParamInt(*controller, 4, at), 0, 5);
    int32 count = densityValue >= 1.0f ? TruncateToInt(densityValue)
                                       : std::max(1, TruncateToInt(double(steps) * densityValue));
    count = std::min(count, steps);
    std::vector<bool> cycle = BuildEuclideanCycle(steps, count);
    const int32 n = int32(cycle.size());
    if (mirror != 0)
        std::reverse(cycle.begin(), cycle.end());
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    if (length <= 0)
        return;
    const int32 step = kEuclideanTicks[division];
    int64 position = 0;
    int32 index = offset >= 0 && offset < n ? offset : 0;
    while (position < length) {
        if (cycle[size_t(index)]) {
            InsertRhythmEvent(
                rhythm, MakeRhythmEvent(int32(position), step, 255, kNoteGeneratedRhythm, 60));
        }
        position = AdvanceAlignedPulse(position, step, division == 5, division == 3);
        if (++index >= n)
            index = 0;
    }
}

SmoothRhythmShape ReadSmoothRhythmShape(const PhraseController& controller, int32 at)
{
    // Rungs held to the ladder: a stored choice beyond it would index past the table.
    SmoothRhythmShape shape;
    shape.lowest = std::clamp(ReadParamInt(controller, 0, at), 0, 6);
    shape.highest = std::clamp(ReadParamInt(controller, 1, at), -1, 5) + 1;
    shape.allow121 = ReadParamInt(controller, 2, at) != 0;
    return shape;
}

namespace {

// One walk of "Smooth Rhythm" in progress: WalkSmoothRhythm takes it to the end, the rhythm
// maker's batches take several side by side, a step of each in turn, so that the processor
// overlaps their otherwise serial chains of draws and look-ups.
class SmoothWalk {
public:
    SmoothWalk() = default;
    SmoothWalk(const SmoothRhythmShape& shape, rnd_context state, int32 length, int32 low,
               int32 limit)
        : fState(state), fLength(length), fLow(low), fLimit(limit), fLowest(shape.lowest),
          fHighest(shape.highest), fLargest(kLargestRungs.rungs[shape.allow121 ? 1 : 0])
    {
        const int32 s = fLowest;
        const int32 c = fHighest;
        const float h = RandomFloat(fState);
        fRung = h > 0.99f ? s + (c - s) : s + TruncateToInt(float(c - s + 1) * h);
        fRung = std::clamp(fRung, 0, 6);
        // Bounds on the notes still to come. None is longer than the longer of the two
        // rungs. None is shorter than 32 ticks; and with a shortest rung of at most 1024
        // ticks below the longest, the walk starts on or above it and never leaves it: every
        // position is then a multiple of its length, where LargestRungAt allows at least that
        // rung, so the shorter-rung step never has to go below it.
        fLongest = kLadder[std::clamp(std::max(s, c), 0, 6)];
        fShortest = s <= c && s <= 5 ? kLadder[s] : kLadder[0];
        fBounded = low > 0 || limit != INT32_MAX;
        fDone = length <= 0;
    }

    // True once the walk is over, with the result set.
    bool Finished()
    {
        if (fDone)
            return true;
        if (fPosition >= fLength) {
            fDone = true;
        } else if (fBounded) {
            // made + ceil(rest / longest) >= limit, or made + ceil(rest / shortest) < low,
            // without the divisions.
            const int64 rest = fLength - fPosition;
            if (rest > int64(fLimit - fMade - 1) * fLongest) {
                fMade = fLimit;
                fDone = true;
            } else if (fMade < fLow && rest <= int64(fLow - fMade - 1) * fShortest) {
                fDone = true;
            }
        }
        return fDone;
    }

    // One note, written to `rhythm` when given, and the draw that chooses the next rung.
    void Step(PhraseNoteList* rhythm)
    {
        if (rhythm != nullptr) {
            InsertRhythmEvent(*rhythm, MakeRhythmEvent(int32(fPosition), kLadder[fRung], 255,
                                                       kNoteGeneratedRhythm, 60));
        }
        fMade++;
        fPosition += kLadder[fRung];
        const int32 rung = fRung;
        const int32 u = fLargest[(fPosition >> 5) & 31];
        // The shorter, the same and the longer rung, where allowed, in that order; kept
        // without branches, since the walk is random and every branch here would be too.
        int32 candidates[3];
        int32 n = 0;
        candidates[n] = rung - 1;
        n += int32(rung - 1 >= fLowest) & int32(u >= rung - 1);
        candidates[n] = rung;
        n += int32(u >= rung);
        candidates[n] = rung + 1;
        n += int32(rung + 1 <= fHighest) & int32(u >= rung + 1);
        const float q = RandomFloat(fState);
        if (n > 0)
            fRung = candidates[PickIndex(n, q, 0.99f)];
        else
            fRung = std::min(rung, u); // only a shortest length set above the longest gets here
        fRung = std::clamp(fRung, 0, 6);
    }

    int32 Made() const { return fMade; }

private:
    rnd_context fState;
    int64 fPosition = 0;
    int64 fLongest = 0;
    int64 fShortest = 0;
    int32 fLength = 0;
    int32 fLow = 0;
    int32 fLimit = INT32_MAX;
    int32 fLowest = 0;
    int32 fHighest = 0;
    int32 fRung = 0;
    int32 fMade = 0;
    const int8* fLargest = nullptr;
    bool fBounded = false;
    bool fDone = true;
};

} // namespace

int32 WalkSmoothRhythm(const SmoothRhythmShape& shape, rnd_context state, int32 length, int32 low,
                       int32 limit, PhraseNoteList* rhythm, int64* walked)
{
    SmoothWalk walk(shape, state, length, low, limit);
    while (!walk.Finished()) {
        walk.Step(rhythm);
        if (walked != nullptr)
            ++*walked;
    }
    return walk.Made();
}

void WalkSmoothRhythms(const SmoothRhythmShape& shape, const rnd_context* states, int32 count,
                       int32 length, int32 low, int32 limit, int32* results, int64* walked)
{
    constexpr int32 kLanes = 4;
    for (int32 first = 0; first < count; first += kLanes) {
        const int32 lanes = std::min(kLanes, count - first);
        SmoothWalk walks[kLanes];
        for (int32 k = 0; k < lanes; k++)
            walks[k] = SmoothWalk(shape, states[first + k], length, low, limit);
        for (bool going = true; going;) {
            going = false;
            for (int32 k = 0; k < lanes; k++) {
                if (walks[k].Finished())
                    continue;
                walks[k].Step(nullptr);
                going = true;
                if (walked != nullptr)
                    ++*walked;
            }
        }
        for (int32 k = 0; k < lanes; k++)
            results[first + k] = walks[k].Made();
    }
}

void GenerateSmoothRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    const SmoothRhythmShape shape = ReadSmoothRhythmShape(*controller, begun.at);
    const rnd_context state = TakeSeededState(*controller, 0);
    PhraseNoteList& rhythm = StartRhythm(*begun.instance, begun.length);
    WalkSmoothRhythm(shape, state, begun.length, 0, INT32_MAX, &rhythm, nullptr);
}
