// The motive engine: plans ideas and segments, makes each idea's rhythm with one of the
// rhythm engines and its melody with the motive melody search, gives the segments their
// variations and renders the plan into phrase notes; and the "Motive Generator" on top.
//
// What is delicate: counts and lengths come from stored settings and the instance, so the
// plan is bounded (kMaxPlanEntries), and a segment naming an idea the settings do not hold
// renders nothing. Generation draws only from the settings' own rng and from a second stream
// derived from it for the variations' seeds, so the same stored settings make the same
// phrase; the "Motive Generator" renders from its stored rng without advancing it, and only a
// reseed (which gives the stored seeds new values) makes other notes. Threads: editing thread
// or render worker only (allocates, rewrites the controller's stored settings).

#include "generators/melody/MotiveEngine.h"

#include <algorithm>
#include <memory>

#include "framework/PBuffer.h"
#include "framework/Random.h"
#include "framework/TArray.h"
#include "generators/melody/MotiveMelodySearch.h"
#include "generators/rhythm/ModernRandomRhythm.h"
#include "generators/rhythm/ProbabilisticRhythm.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "generators/rhythm/Subdivision.h"
#include "music/Scale.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/PhraseNoteList.h"
#include "phrase/PhraseRegistry.h"

namespace {

using Settings = MelodyEditorSettings;

// A plan longer than this is cut: stored lengths and counts must not make millions of
// segments.
constexpr int32 kMaxPlanEntries = 1024;
constexpr int32 kMaxIdeaCount = 64;
constexpr int32 kMaxVariationRounds = 16;
constexpr int32 kMaxRenderedDegree = 1000;
constexpr uint32 kMotiveFlags = 0x60020000;
// Sixteen beats of 256 ticks. With the generator's 4/4 and two ideas, Generate starts from two
// entries of 4 beats, which leaves 8 beats, and InsertCopies adds two more, so the default phrase
// has four segments of 1024 ticks.
constexpr int32 kMotiveDefaultLength = 4096;
// Mixed into rng to start the stream the variations' seeds come from, so that stream runs
// apart from the plan's own draws.
constexpr rnd_context kVariationSeedMix = {0x6A09E667F3BCC908ull, 0xBB67AE8584CAA73Bull};

// One future segment: which idea gives the notes, which gives the rhythm, and how long it lasts.
// The length counts beats as BeatUnit measures them, not ticks; Generate multiplies by the beat
// when it makes the segments.
struct PlanEntry {
    int32 melody; // 1-based, low four bits
    int32 rhythm;
    int32 units;
};

float Draw(rnd_context& rng)
{
    return RandomFloat(&rng);
}

// Ticks in one beat, taken from the denominator: 4 gives 256, 8 gives 128. An unset or unusual
// signature counts as quarter beats, so the result is never 0 and Generate can divide by it.
int32 BeatUnit(const Signature& signature)
{
    const int32 n = signature.numerator;
    const int32 d = signature.denominator;
    if (n >= 1 && n <= 16 && (d == 1 || d == 2 || d == 4 || d == 8 || d == 16))
        return 1024 / d;
    return 256;
}

// Draws even when low equals high, so a range closed to one value still moves the random stream on
// by the same amount.
float Between(rnd_context& rng, float low, float high)
{
    return Draw(rng) * (high - low) + low;
}

int32 Truncate(float value)
{
    return TruncateToInt(double(value));
}

// The idea of an entry beyond the first ones, chosen by the plan mode among `count`.
int32 LaterIdea(int32 j, int32 count, int32 mode, rnd_context& rng)
{
    switch (mode) {
    case 0:
        // Cycles through the ideas: with two ideas and six entries the order is 1 2 1 2 1 2.
        return (j % count) + 1;
    case 1:
        // Repeats each idea twice before moving on: with two ideas and six entries the order is 1
        // 2 1 1 2 2. It relies on j starting at count, since the callers give the first count
        // entries their own ideas.
        return (((j - count) / 2) % count) + 1;
    default:
        // The clamp covers a draw at the very top of the range, which would otherwise name an idea
        // one past the last.
        return std::clamp(Truncate(Draw(rng) * float(count) + 1.0f), 1, count);
    }
}

// Fills the phrase by inserting copies of randomly chosen first entries at random places until
// less than a bar is left or the plan is full. `first` must hold at least one entry and be a
// separate array, because the plan shifts as it grows. When entries are longer than a bar the last
// copy may overshoot `units`; Generate then cuts the segments at the phrase's end.
void InsertCopies(TArray<PlanEntry>& plan, const TArray<PlanEntry>& first, int32 units, int32 bar,
                  rnd_context& rng)
{
    int64 sum = 0;
    for (const PlanEntry& entry : plan)
        sum += entry.units;
    const int32 n = first.Count();
    while (int64(units) - sum >= bar && plan.Count() < kMaxPlanEntries) {
        const float r1 = Draw(rng);
        const float r2 = Draw(rng);
        const PlanEntry copy = first[std::clamp(Truncate(r1 * float(n)), 0, n - 1)];
        // One more slot than there are entries: with three entries, 0 to 2 insert before an entry
        // and 3 appends.
        const int32 at = Truncate(r2 * float(plan.Count() + 1));
        if (at >= 0 && at < plan.Count())
            plan.InsertAt(copy, at);
        else
            plan.Add(copy);
        sum += copy.units;
    }
}

void LegatoToNextStart(NoteList& notes)
{
    notes.Sort();
    for (int32 i = 0; i < notes.notes.Count(); i++)
        notes.MakeGroupLegato(i);
}

// Gives the idea its notes' positions and lengths; the melody search runs on them afterwards. The
// engine works on a plain grid of 128-tick slots, and the feel is put on its result by moving the
// notes.
void MakeIdeaRhythm(Settings& s, Settings::NoteListWithOptions& idea, int32 length)
{
    NoteList& notes = idea.notes;
    notes.length = length;
    const int32 b = length / 256;
    // Three slots for two beats, plus one for an odd beat: 4 beats give 6 slots, 5 beats give 7.
    // The straight grid has two slots per beat, so 8 for 4 beats.
    const int32 triplets = (b % 2) + (b / 2) * 3;
    const int32 slots = s.rhythmFeel == 1 ? triplets : 2 * b;
    // Rounds to the nearest count: 8 slots at density 0.5 give 4 notes. At least one note is asked
    // for, even when the length is under a beat and there are no slots.
    const int32 count = std::max(1, Truncate(float(slots) * idea.rhythm.density + 0.5f));
    idea.rhythm.seed.s0 = RandomStep(s.rng);
    idea.rhythm.seed.s1 = RandomStep(s.rng);
    idea.rhythm.engineSeed = idea.rhythm.seed;
    // For the engine the phrase is as long as its triplet slots, 768 ticks for 4 beats. The real
    // length must come back before the notes are spread out and made legato.
    if (s.rhythmFeel == 1)
        notes.length = triplets * 128;
    GenerateRhythmWithEngine(notes, count, s.rhythmFeel == 1 ? 3 : 4, idea.rhythm);
    if (s.rhythmFeel == 1) {
        notes.length = length;
        for (BasicNote& note : notes.notes) {
            const int32 k = note.position / 128;
            const int32 o = note.position % 128;
            // Slots land about 170 ticks apart, and 2 ticks are added after each group of three so
            // that rounding does not build up: slot 1 goes to 170, slot 2 to 340 and slot 3 to
            // 512, exactly two beats.
            note.position = 170 * k + 2 * (k / 3) + (2 * o) / 3;
        }
    } else if (s.rhythmFeel == 2) {
        for (BasicNote& note : notes.notes) {
            // Swing: a note on the half beat moves to about two thirds of it, and its end stays
            // put. A note at 384 with length 128 becomes one at 426 with length 86, still ending
            // at 512.
            if (note.position % 256 == 128) {
                note.position += 42;
                note.length -= 42;
            }
        }
    } else if (s.rhythmFeel == 3) {
        // The whole rhythm starts half a beat late. Length -1 marks a note pushed past the end;
        // one landing exactly on the end is not marked here, but RenderToPhrase drops notes at or
        // beyond their segment's end.
        for (BasicNote& note : notes.notes) {
            note.position += 128;
            if (note.position > notes.length)
                note.length = -1;
        }
    }
    // Engine 4 keeps its own note lengths when a maximum length is set; in the other cases notes
    // are stretched to the next start, which must come after the feel has moved them.
    if (!(idea.rhythm.engine == 4 && s.maxNoteLength != -1))
        LegatoToNextStart(notes);
}

// Decides how one segment departs from its ideas. A chance of 0 takes no draw and a hit takes
// further ones, so changing one probability also changes what is drawn for later steps and
// segments. The variations take their seeds from `seeds`, which leaves the main stream alone.
void PlanVariations(Settings& s, Settings::MelodySegment& segment, rnd_context& seeds)
{
    rnd_context& rng = s.rng;
    if (s.shiftProbability > 0.0f && Draw(rng) < s.shiftProbability)
        segment.shift = Draw(rng) < 0.5f ? 256 : 128;
    if (s.retrogradeProbability > 0.0f && Draw(rng) < s.retrogradeProbability)
        segment.flags |= 1;
    // Transposing is left out when the melody follows chords, as is the second flag below. For
    // draws under 1 the amount is 1 or 2, up or down with equal chance.
    if (s.followChords == 0 && s.transposeProbability > 0.0f &&
        Draw(rng) < s.transposeProbability) {
        const float d = Draw(rng);
        const float e = Draw(rng);
        const int32 amount = Truncate(2.0f * e + 1.0f);
        segment.transpose = d < 0.5f ? -amount : amount;
    }
    if (s.stretchProbability > 0.0f && Draw(rng) < s.stretchProbability) {
        const float d = Draw(rng);
        const float e = Draw(rng);
        // The size of the factor stays between 0.5 and 2 and only the sign varies, so intervals
        // are never flattened to nothing: e = 0.5 gives 1.25 or -1.25.
        segment.stretch = d >= 0.5f ? 1.5f * e + 0.5f : -0.5f - 1.5f * e;
    }
    if (s.followChords == 0 && s.mirrorProbability > 0.0f && Draw(rng) < s.mirrorProbability)
        segment.flags |= 2;
    // One draw settles both whether there is an ending and which kind. With a cut chance of 0.2
    // and a hold chance of 0.3, a draw of 0.1 gives kind 1, 0.4 gives kind 2 and 0.6 none. It is
    // taken even when both chances are 0.
    const float d = Draw(rng);
    const float ending = s.endingCutProbability + s.endingHoldProbability;
    // The ending starts up to 512 ticks before the segment's end, so a longer segment is required
    // to keep its start above 0.
    if (segment.length > 512 && ending > 0.0f && d < ending) {
        segment.endingKind = d < s.endingCutProbability ? 1 : 2;
        segment.endingEnd = segment.length;
        segment.endingStart = segment.length - (Draw(rng) < 0.5f ? 256 : 512);
    }
    const auto tried = [&](int32 slot) {
        const float p = s.variationProbability[slot];
        return p > 0.0f && Draw(rng) < p;
    };
    const auto byThree = [](float draw) {
        const int32 lengths[3] = {256, 128, 64};
        return lengths[std::clamp(Truncate(3.0f * draw), 0, 2)];
    };
    if (tried(kVariationSlot100)) {
        // Draws go into named values before the call because C++ leaves the evaluation order of
        // arguments open; drawing inside the call could give another phrase with another compiler.
        // The same holds for the steps below.
        const float d1 = Draw(rng);
        const float d2 = Draw(rng);
        segment.AddVariation(kMelodyDisplacementStep, d2 >= 0.5f ? 1 : 0, d1 >= 0.5f ? 1 : 0, 0,
                             &seeds);
    }
    if (tried(kVariationSlot800)) {
        const float d1 = Draw(rng);
        const float d2 = Draw(rng);
        segment.AddVariation(kMelodyConnectionStep, Truncate(2.0f * d2 + 1.0f), byThree(d1), 0,
                             &seeds);
    }
    if (tried(kVariationSlot600)) {
        const float d1 = Draw(rng);
        segment.AddVariation(kMelodySplitStep, Truncate(3.0f * d1 + 1.0f), 0, 0, &seeds);
    }
    if (tried(kVariationSlot400)) {
        const float d1 = Draw(rng);
        const float d2 = Draw(rng);
        const float d3 = Draw(rng);
        segment.AddVariation(kMelodyPitchStep, Truncate(2.0f * d3 + 1.0f), Truncate(3.0f * d2),
                             Truncate(2.0f * d1 + 1.0f), &seeds);
    }
    if (tried(kVariationSlot500)) {
        const float d1 = Draw(rng);
        segment.AddVariation(kMelodyMergeStep, Truncate(2.0f * d1 + 1.0f), 0, 0, &seeds);
    }
    if (tried(kVariationSlot700)) {
        const float d1 = Draw(rng);
        const float d2 = Draw(rng);
        const float d3 = Draw(rng);
        segment.AddVariation(kMelodyGraceNoteStep, Truncate(3.0f * d3 + 1.0f), Truncate(4.0f * d2),
                             byThree(d1), &seeds);
    }
}

// The plan of step 4: N entries of melody and rhythm ideas.
TArray<PlanEntry> BuildPlan(Settings& s)
{
    // There are as many entries as the larger idea count. The larger kind runs 1, 2, 3 and so on,
    // and the smaller one is reused by the plan mode: four melodies and two rhythms in mode 0 pair
    // as 1-1, 2-2, 3-1, 4-2. A single idea is simply repeated, without a draw.
    const int32 m = s.melodyIdeaCount;
    const int32 r = s.rhythmIdeaCount;
    const int32 n = std::max(m, r);
    TArray<PlanEntry> plan;
    for (int32 j = 0; j < n; j++) {
        PlanEntry entry{j + 1, j + 1, 0};
        if (r < m)
            entry.rhythm = r == 1 ? 1 : (j < r ? j + 1 : LaterIdea(j, r, s.planMode, s.rng));
        else if (m < r)
            entry.melody = m == 1 ? 1 : (j < m ? j + 1 : LaterIdea(j, m, s.planMode, s.rng));
        entry.melody &= 15;
        entry.rhythm &= 15;
        plan.Add(entry);
    }
    return plan;
}

void SetUnits(TArray<PlanEntry>& plan, int32 units)
{
    for (PlanEntry& entry : plan)
        entry.units = units;
}

// Null for 0, which is how a silent segment names its melody, and for a number beyond the ideas
// held. The result is borrowed from the settings.
const Settings::NoteListWithOptions* IdeaAt(const Settings& s, int32 oneBased)
{
    if (oneBased < 1 || oneBased > s.ideas.Count())
        return nullptr;
    return s.ideas.ItemAt(oneBased - 1);
}

// Takes 64 bits so that callers can add before clamping without the sum wrapping first.
int8 SaturateInt8(int64 value)
{
    return int8(std::clamp<int64>(value, -128, 127));
}

} // namespace

// ---- rhythm engines ----

void GenerateRhythmWithEngine(NoteList& notes, int32 count, int32 numerator,
                              const MelodyEditorSettings::RhythmOptions& options)
{
    PhraseController controller;
    // Index of the parameter whose random state the chosen engine is seeded through. It belongs to
    // the parameter order set up by that engine's initializer, so reordering those parameters
    // means changing it here.
    int32 seeded = 0;
    switch (options.engine) {
    case 0:
    case 1:
    case 2:
        InitializeSubdivision(controller);
        controller.SetParamValue("mode", float(options.engine));
        controller.SetParamValue("numsub", float(count - 1));
        seeded = 1;
        break;
    case 3:
        InitializeProbabilisticRhythm(controller);
        seeded = 2;
        break;
    case 4:
        InitializeModernRandomRhythm(controller);
        seeded = 0;
        break;
    default:
        // An engine number not known here leaves an empty rhythm rather than the notes passed in.
        notes.notes.MakeEmpty();
        return;
    }
    if (controller.params.IsEmpty())
        return;
    seeded = std::min(seeded, controller.params.Count() - 1);
    controller.params[seeded].random = options.engineSeed;
    if (options.engine <= 2)
        SubdivisionRhythmToNoteList(&controller, &notes);
    else if (options.engine == 3)
        ProbabilisticRhythmToNoteList(&controller, &notes, numerator, count, options.expectedness);
    else
        ModernRandomRhythmToNoteList(&controller, notes, count, 0.0f, 0, options.sixteenths, 0);
}

// ---- segments ----

void MelodyEditorSettings::MelodySegment::Apply(NoteList& notes, NoteList* previous, bool apply,
                                                bool join)
{
    ::MelodyOptions options;
    options.segmentEnd = length;
    options.positionOffset = shift;
    options.pitchOffset = std::clamp(transpose, -kMaxRenderedDegree, kMaxRenderedDegree);
    options.mirrorFlags = flags;
    // The plan draws factors within -2..2; a stored one is held to a sane range.
    options.intervalFactor = stretch == stretch ? std::clamp(stretch, -16.0f, 16.0f) : 1.0f;
    options.cutStart = endingStart;
    options.cutEnd = endingEnd;
    options.cutMode = endingKind;
    options.variations = variations.variations;
    // The first parameter of every kind but 100 is a count of rounds; the plan draws 1 to 4,
    // and a stored chunk must not ask for billions.
    for (MelodyVariation& variation : options.variations) {
        if (variation.type != kMelodyDisplacementStep)
            variation.a = std::clamp(variation.a, 0, kMaxVariationRounds);
    }
    options.weightModulus = degreesPerOctave;
    options.legato = maxNoteLength;
    options.velocityCentre = velocity;
    options.velocityRange = velocitySpread;
    options.velocitySeed = velocitySeed;
    ApplyMelodyOptions(options, notes, previous, apply, join);
    // The options carry results back as well as settings in. They are copied to the segment only
    // after the call, including the octave size, which the call may have changed.
    lowestDegree = options.lowestPitch;
    highestDegree = options.highestPitch;
    firstDegree = options.firstPitch;
    applied = options.applyFlag;
    degreesPerOctave = options.weightModulus;
}

// ---- generation ----

void MelodyEditorSettings::Generate(int32 lengthTicks, int32 melodyIdeas, int32 rhythmIdeas,
                                    const Scale* scale)
{
    // Old segments and ideas go first, so an early return below leaves empty settings that render
    // to nothing instead of a stale phrase.
    segments.MakeEmpty();
    ideas.MakeEmpty();
    Reset(scale);
    // Derived from rng's state without drawing from it, so this second stream does not disturb the
    // main one. It must be taken before the plan's first draw.
    rnd_context variationSeeds = {rng.s0 ^ kVariationSeedMix.s0, rng.s1 ^ kVariationSeedMix.s1};
    // Zero or a negative argument keeps the stored count, which is what GenerateMotive asks for
    // with -1.
    if (melodyIdeas > 0)
        melodyIdeaCount = melodyIdeas;
    if (rhythmIdeas > 0)
        rhythmIdeaCount = rhythmIdeas;
    if (melodyIdeaCount <= 0 || rhythmIdeaCount <= 0)
        melodyIdeaCount = rhythmIdeaCount = 2;
    melodyIdeaCount = std::min(melodyIdeaCount, kMaxIdeaCount);
    rhythmIdeaCount = std::min(rhythmIdeaCount, kMaxIdeaCount);
    const int32 beat = BeatUnit(signature);
    // Whole beats only: 4100 ticks at 256 per beat make 16 units, and the last 4 ticks are not
    // planned.
    const int32 units = lengthTicks > 0 ? lengthTicks / beat : 0;
    if (units <= 0)
        return;
    const TArray<PlanEntry> first = BuildPlan(*this);
    planMode = planModeCount > 0 ? (planMode + 1) % planModeCount : 0;
    // The beat was measured above, but a zero numerator gave 256 there, which is also the beat of
    // 4/4, so the two still agree.
    if (signature.numerator == 0)
        signature = Signature(4, 4);
    const int32 bar = std::max<int32>(1, signature.numerator);
    const int32 n = first.Count();
    // Units per entry, starting at one bar. It is fitted to the phrase below and also sets the
    // length of the ideas.
    int64 l = bar;
    TArray<PlanEntry> plan = first;
    if (int64(n) * l == units) {
        SetUnits(plan, int32(l));
    } else if (int64(n) * l < units) {
        // Entries grow while one round of them would fill an eighth of the phrase or less. Two
        // entries of 4 in 64 units fill exactly an eighth, so they become 8 long, and copies fill
        // the other 48 units.
        while (double(n) * double(l) / double(units) <= 0.125)
            l *= 2;
        SetUnits(plan, int32(l));
        TArray<PlanEntry> sized = plan;
        InsertCopies(plan, sized, units, bar, rng);
    } else {
        if (bar > 1) {
            // Halving can go below the phrase's length: three entries of 4 in 8 units become 2
            // long and cover 6. The 2 units left are less than a bar, so no copy is added and they
            // become the silence at the end.
            while (int64(n) * l > units && l > 1)
                l /= 2;
        }
        SetUnits(plan, int32(l));
        if (int64(n) * l < units) {
            TArray<PlanEntry> sized = plan;
            InsertCopies(plan, sized, units, bar, rng);
        } else if (int64(n) * l > units) {
            int64 sum = 0;
            for (int32 i = 0; i < plan.Count(); i++) {
                // Reached when even one-unit entries are too many. The entry crossing the end
                // keeps what is left and the rest go: of five entries in 3 units, the fourth gets
                // 0 units and the fifth is removed.
                if (sum + plan[i].units > units) {
                    plan[i].units = int32(units - sum);
                    while (plan.Count() > i + 1)
                        plan.RemoveAt(plan.Count() - 1);
                    break;
                }
                sum += plan[i].units;
            }
        }
    }
    int64 start = 0;
    int64 planned = 0;
    for (const PlanEntry& entry : plan) {
        if (start >= lengthTicks)
            break;
        auto segment = std::make_unique<MelodySegment>();
        segment->melody = entry.melody;
        segment->rhythm = entry.rhythm;
        // Clipped to the ticks left, so the segments together never run past lengthTicks even when
        // a copy overshot the plan.
        const int64 length = std::min<int64>(int64(beat) * entry.units, lengthTicks - start);
        segment->length = int32(length);
        segment->degreesPerOctave = degreesPerOctave;
        start += length;
        planned += entry.units;
        segments.AddItem(segment.release());
    }
    // No plan entry has more than l units, so an idea is at least as long as the segments that
    // play it.
    const int32 ideaLength = int32(std::min<int64>(int64(beat) * l, lengthTicks));
    for (int32 j = 0; j < n; j++) {
        auto idea = std::make_unique<NoteListWithOptions>();
        RhythmOptions& rhythm = idea->rhythm;
        // The order and number of draws in this loop decide the result for a given seed. Adding,
        // dropping or moving one changes this idea and those after it.
        rhythm.density = Between(rng, rhythmDensityMin, rhythmDensityMax);
        rhythm.engine = rhythmEngine;
        rhythm.expectedness = rhythmExpectedness;
        rhythm.sixteenths = rhythmSixteenths;
        rhythm.seed.s0 = RandomStep(rng);
        rhythm.seed.s1 = RandomStep(rng);
        MelodyOptions& melody = idea->melody;
        // Both bounds at 0 count as unset. The default is written into the settings themselves, so
        // it is stored with them.
        if (lowDegree == 0 && highDegree == 0) {
            lowDegree = -7;
            highDegree = 7;
        }
        melody.repeatProbability = Between(rng, repeatProbabilityMin, repeatProbabilityMax);
        melody.returnProbability = Between(rng, returnProbabilityMin, returnProbabilityMax);
        melody.stepProbability = Between(rng, stepProbabilityMin, stepProbabilityMax);
        melody.afterLeapMode = afterLeapMode;
        melody.startDegreeMask = startDegreeMask;
        melody.strongPositionFlags = strongPositionFlags;
        melody.followChords = followChords;
        // A borrowed pointer into these settings, so the ideas must not be used after the settings
        // are gone.
        melody.chordTrack = &chordTrack;
        melody.signature = signature;
        melody.lowDegree = lowDegree;
        melody.highDegree = highDegree;
        melody.degreesPerOctave = degreesPerOctave;
        std::copy(std::begin(leapUpWeights), std::end(leapUpWeights), melody.leapUpWeights);
        std::copy(std::begin(leapDownWeights), std::end(leapDownWeights), melody.leapDownWeights);
        std::copy(std::begin(degreeWeights), std::end(degreeWeights), melody.degreeWeights);
        melody.reserved = 0;
        melody.seed.s0 = RandomStep(rng);
        melody.seed.s1 = RandomStep(rng);
        idea->generated = 1;
        MakeIdeaRhythm(*this, *idea, ideaLength);
        melody.seed.s0 = RandomStep(rng);
        melody.seed.s1 = RandomStep(rng);
        melody.work = melody.seed;
        // Where in the phrase the idea's melody is first heard, passed to the melody search: with
        // segments of 1024 ticks and ideas 1, 2, idea 2 gets 1024. An idea that no segment plays
        // as melody gets the end of the planned segments.
        int32 offset = int32(start);
        int64 at = 0;
        for (const MelodySegment* segment : segments) {
            if (segment->melody == j + 1) {
                offset = int32(at);
                break;
            }
            at += segment->length;
        }
        melody.contour = GenerateMelodyFromSettings(idea->notes, melody, offset);
        // An idea over the limit is still made, so its draws are taken, and is then dropped;
        // segments that name it render nothing.
        if (ideas.Count() < kMaxGeneratedIdeas)
            ideas.AddItem(idea.release());
    }
    // Planned units that no entry covers become one silent segment, since melody 0 finds no idea.
    // It keeps the total length up to the last whole beat.
    if (planned < units && start < lengthTicks) {
        auto silence = std::make_unique<MelodySegment>();
        silence->melody = 0;
        silence->rhythm = 1;
        silence->length =
            int32(std::min<int64>(int64(beat) * (units - planned), lengthTicks - start));
        silence->degreesPerOctave = degreesPerOctave;
        segments.AddItem(silence.release());
    }
    for (MelodySegment* segment : segments)
        PlanVariations(*this, *segment, variationSeeds);
    // The first segment states its idea without transposition or flags. They are cleared after
    // planning rather than skipped, so the draws for the other segments stay as they are.
    if (segments.Count() > 0) {
        segments.ItemAt(0)->flags = 0;
        segments.ItemAt(0)->transpose = 0;
    }
}

// Renders in two passes, segments first and events second, and returns the total length of the
// segments in ticks. `out` is emptied but its length is not set here; the caller does that and
// sorts the events.
int32 MelodyEditorSettings::RenderToPhrase(PhraseNoteList& out)
{
    out.RemoveAll();
    // Numbered before the notes are copied, so that the copies in the segments can be traced back
    // to the idea's notes.
    for (NoteListWithOptions* idea : ideas) {
        for (int32 i = 0; i < idea->notes.notes.Count(); i++)
            idea->notes.notes[i].source_index = i;
    }
    renderedSegments.MakeEmpty();
    for (int32 k = 0; k < segments.Count(); k++) {
        MelodySegment& segment = *segments.ItemAt(k);
        auto rendered = std::make_unique<NoteList>();
        rendered->length = segment.length;
        NoteListWithOptions* melody =
            const_cast<NoteListWithOptions*>(IdeaAt(*this, segment.melody));
        // Rhythm 0, or the melody's own number, means the idea plays in the rhythm it was made
        // with; any other number lays its notes on that idea's rhythm.
        const bool mapped = segment.rhythm != 0 && segment.rhythm != segment.melody;
        NoteListWithOptions* rhythm =
            mapped ? const_cast<NoteListWithOptions*>(IdeaAt(*this, segment.rhythm)) : nullptr;
        // A segment naming an idea the settings do not hold plays nothing.
        if (melody != nullptr && (!mapped || rhythm != nullptr)) {
            NoteList source;
            if (mapped)
                melody->notes.MapGroupsToRhythm(source, &rhythm->notes,
                                                NoteList::PreserveLengthOrShorten);
            else
                source = melody->notes;
            // The steps below work on a copy, because several segments may play the same idea.
            rendered->notes = source.notes;
            // Stored ideas may hold any values; degrees, alterations and octaves end up in
            // signed bytes, so they are held near that range before the steps do arithmetic.
            for (BasicNote& note : rendered->notes) {
                note.pitch = std::clamp(note.pitch, -kMaxRenderedDegree, kMaxRenderedDegree);
                note.semitone_offset = std::clamp(note.semitone_offset, -127, 127);
                note.octave = std::clamp(note.octave, -127, 127);
            }
            rendered->length = segment.length;
            // Runs backwards because removing a note shifts those after it.
            for (int32 i = rendered->notes.Count() - 1; i >= 0; i--) {
                if (rendered->notes[i].position >= segment.length)
                    rendered->notes.RemoveAt(i);
            }
            // The segment before in its finished state, with its own variations already applied,
            // so segments must be rendered in order.
            NoteList* previous = k > 0 ? renderedSegments.ItemAt(k - 1) : nullptr;
            segment.Apply(*rendered, previous, true, k > 0);
            rendered->RemoveInvalid();
        }
        // Added even when empty, so that an index means the same segment in both lists.
        renderedSegments.AddItem(rendered.release());
    }
    // Events are made only now because Apply receives the segment before as writable, so a
    // rendered segment is not final until the next one is done.
    int64 at = 0;
    for (int32 k = 0; k < segments.Count(); k++) {
        const NoteList* rendered = renderedSegments.ItemAt(k);
        for (const BasicNote& note : rendered->notes) {
            PhraseNoteEvent event;
            event.position = ClampTick(at + note.position);
            event.length = note.length;
            event.timingOffset = 0;
            event.velocityFactor = 1.0f;
            event.flags = kNoteScaleDegreeMode;
            event.pitch = 0;
            event.enteredPitch = 0;
            event.noteIndex = SaturateInt8(note.pitch);
            event.scaleSteps = 0;
            event.semitones = SaturateInt8(note.semitone_offset);
            event.octave = SaturateInt8(int64(note.octave) + octaveOffset);
            event.velocity = uint8(std::clamp(Truncate(note.velocity * 127.0f), 0, 127));
            if (rhythmFeel == 2) {
                // Swings the notes that still lie on a half beat of the phrase, such as those a
                // variation put there. Notes swung in MakeIdeaRhythm no longer match, so they are
                // not moved twice as long as they keep their place.
                if (event.position % 256 == 128) {
                    event.position += 42;
                    event.length -= 42;
                }
                // An end on the half beat moves with the swing, to meet a note that starts there:
                // a note at 128 with length 256 first becomes 170 with 214, then gets its 42 ticks
                // back and ends at 426.
                if (event.End() % 256 == 128)
                    event.length += 42;
            }
            out.AddEvent(event);
        }
        at += segments.ItemAt(k)->length;
    }
    return ClampTick(at);
}

// ---- the "Motive Generator" ----

namespace {

constexpr RhythmParamRow kMotiveParams[] = {
    {"complexui", "UI", 1, 57, 30, 1, 100, 1, "", nullptr, nullptr, nullptr, nullptr},
};

// Replaces the controller's whole stored chunk, so settings read from it earlier must be complete
// when they are written back.
void StoreSettings(PhraseController& controller, const MelodyEditorSettings& settings)
{
    PBuffer buffer;
    settings.Save(buffer);
    auto chunk = std::make_unique<PhraseStoredChunk>();
    chunk->tag = MelodyEditorSettings::kChunkTag;
    chunk->bytes.assign(buffer.Data(), buffer.Data() + buffer.Position());
    controller.melodySettings = std::move(chunk);
}

} // namespace

// Null when nothing is stored or the chunk does not load. The buffer only views the controller's
// bytes, so the chunk must stay in place until Load returns.
std::unique_ptr<MelodyEditorSettings> ReadMotiveSettings(const PhraseController& controller)
{
    if (controller.melodySettings == nullptr || controller.melodySettings->bytes.empty())
        return nullptr;
    const std::vector<uint8>& bytes = controller.melodySettings->bytes;
    PBuffer view;
    view.SetView(bytes.data(), int32(bytes.size()));
    auto settings = std::make_unique<MelodyEditorSettings>(rnd_context{}); // Load sets rng
    if (settings->Load(view) != 0)
        return nullptr;
    return settings;
}

void InitializeMotiveGenerator(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Motive Generator", kMotiveFlags, kMotiveParams,
                         GenerateMotive);
    MelodyEditorSettings settings;
    settings.signature = Signature(4, 4);
    Scale scale;
    scale.InitFromName("Major");
    settings.Reset(&scale);
    settings.Generate(kMotiveDefaultLength, 2, 2, &scale);
    StoreSettings(controller, settings);
}

// Reads the stored settings, generates and renders them into the instance's own notes, then stores
// them again with the new ideas and segments. Without usable settings it returns before touching
// the notes.
void GenerateMotive(PhraseController* controller, const PhraseApplyTarget& target,
                    SongContext* /*context*/, uint32 /*flags*/)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    std::unique_ptr<MelodyEditorSettings> settings = ReadMotiveSettings(*controller);
    if (settings == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    // A linked instance is made as long as its root, another one as long as its cached length; the
    // definition's length stands in when that is not positive.
    int32 length = instance.linked != nullptr ? instance.GetRootLength() : instance.cachedLength;
    if (length <= 0)
        length = instance.definition.length;
    // The ideas are made again for every render, here on the editing or render thread, from
    // the stored rng; it is put back afterwards so that the next render makes the same ideas.
    const rnd_context storedSeed = settings->rng;
    settings->Generate(length, -1, -1, nullptr);
    settings->rng = storedSeed;
    PhraseNoteList& notes = instance.definition.notes;
    notes.RemoveAll();
    settings->RenderToPhrase(notes);
    // The list takes the definition's length, not the rendered one, which can differ when the
    // instance is longer or shorter.
    notes.length = instance.definition.length;
    notes.SortEvents();
    StoreSettings(*controller, *settings);
}
