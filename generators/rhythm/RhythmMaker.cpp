// The rhythm maker. What is delicate: every trial applies a fresh copy of the registered
// generator (default values, then the trial's own) to a trial instance of the wanted
// length in a reset 4/4 context; the winner is the smallest excess over the wanted count,
// the earliest among equals, and every trial counts even after an exact hit (the Smooth
// Rhythm search skips only trials that can no longer win, and still draws their seeds); and
// only a search that some trial won writes into the caller's controller.

#include "generators/rhythm/RhythmMaker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/PTime.h"
#include "framework/Random.h"
#include "framework/Status.h"
#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/ProbabilisticRhythm.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "generators/rhythm/RhythmLab.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "phrase/SongContext.h"

namespace {

constexpr int32 kSimpleDivisionLengths[19] = {1024, 768, 680, 512, 384, 340, 256, 192, 170, 128,
                                              96,   85,  64,  48,  42,  32,  24,  21,  16};
constexpr int32 kPolyrhythmRows[19][3] = {{3, 2, 1}, {4, 3, 1}, {5, 2, 1}, {5, 3, 1}, {5, 4, 1},
                                          {5, 4, 3}, {6, 4, 1}, {6, 4, 5}, {8, 3, 1}, {8, 5, 1},
                                          {8, 6, 1}, {1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1},
                                          {5, 1, 1}, {6, 1, 1}, {7, 1, 1}, {8, 1, 1}};
constexpr int32 kPolyrhythmBeats[16] = {4, 3, 2, 1, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr int32 kSmoothPairs[11][2] = {{0, 0}, {1, 1}, {1, 2}, {2, 2}, {2, 3}, {3, 3},
                                       {3, 4}, {4, 4}, {4, 5}, {5, 5}, {0, 1}};
constexpr int32 kSmoothSeedsPerPair = 1000;
// The most steps the "Smooth Rhythm" trials of one search may walk (a trial's own cost counts
// as one): at some 7 ns a step, about half a millisecond. The search for an exact hit may
// take the first kSmoothExactSteps of them; a search that needs more than all of them keeps
// the best trial the full pass reached.
constexpr int64 kSmoothSearchSteps = 64000;
constexpr int64 kSmoothExactSteps = 44000;

// Parameter `index` of `controller`, the last one for an index beyond it; null without any.
PhraseControllerParam* ParamAt(PhraseController& controller, int32 index)
{
    const int32 count = controller.params.Count();
    if (count == 0)
        return nullptr;
    return &controller.params[std::min(index, count - 1)];
}

void SetParam(PhraseController& controller, int32 index, float value)
{
    if (PhraseControllerParam* param = ParamAt(controller, index))
        param->value = value;
}

// The 72 rows of Schillinger values (duration1, phase1, duration2, phase2, duration3,
// phase3), in trial order.
std::vector<std::array<int32, 6>> SchillingerRows()
{
    std::vector<std::array<int32, 6>> rows;
    auto pairs = [&rows](int32 d1, int32 d2, int32 phases1, int32 phases2) {
        for (int32 a = 0; a < phases1; a++) {
            for (int32 b = 0; b < phases2; b++)
                rows.push_back({d1, a, d2, b, 0, 0});
        }
    };
    pairs(3, 2, 3, 2);
    pairs(4, 3, 4, 3);
    for (int32 a = 0; a < 4; a++) {
        for (int32 b = 0; b < 3; b++) {
            for (int32 c = 0; c < 2; c++)
                rows.push_back({4, a, 3, b, 2, c});
        }
    }
    pairs(5, 2, 5, 2);
    pairs(5, 3, 5, 3);
    rows.push_back({5, 0, 3, 0, 2, 0});
    rows.push_back({5, 0, 4, 0, 0, 0});
    rows.push_back({5, 0, 4, 0, 2, 0});
    rows.push_back({5, 0, 4, 0, 3, 0});
    rows.push_back({7, 0, 2, 0, 0, 0});
    return rows;
}

// Keeps the trial with the smallest excess over `wanted`, the earliest among equals.
struct TrialWinner {
    int32 wanted = 1;
    int32 best = -1; // trial number of the winner, -1 while none reached the count
    int64 excess = 0;

    bool Offer(int32 trial, int32 count)
    {
        if (count < wanted)
            return false;
        const int64 over = int64(count) - wanted;
        if (best >= 0 && over >= excess)
            return false;
        best = trial;
        excess = over;
        return true;
    }
};

// The trial instance of one search, of the wanted length and without a definition of its
// own, and its context reset to 4/4 over one chord. Rhythm generators change neither
// between trials (each apply rewrites the rhythm list), so one search builds them once.
class RhythmTrial {
public:
    explicit RhythmTrial(int32 length)
    {
        fInstance.definition.length = length;
        fInstance.cachedLength = length;
        fContext.Reset();
    }
    int32 Count(PhraseController& controller)
    {
        controller.Apply(&fInstance, &fContext);
        return fInstance.definition.rhythmNotes.events.Count();
    }
    // The length an apply of `controller` generates on the trial instance.
    int32 GenerateLength(const PhraseController& controller)
    {
        return GetGenerateLength(controller, fInstance, &fContext);
    }

private:
    PhraseInstance fInstance;
    SongContext fContext;
};

// A fresh copy of the registered generator of `name` for the trials.
std::unique_ptr<PhraseController> TrialCopy(const PhraseController& controller)
{
    return std::unique_ptr<PhraseController>(
        CreateRhythmControllerByName(controller.name.String()));
}

void FitSimpleDivisions(PhraseController& controller, int32 length, int32 wanted)
{
    TrialWinner winner{wanted};
    for (int32 index = 0; index < 19; index++) {
        if (index % 3 == 2)
            continue; // the triplet divisions
        winner.Offer(index, length / kSimpleDivisionLengths[index]);
    }
    // No division gives the count: nothing changes, as in every search without a winner.
    if (winner.best >= 0)
        SetParam(controller, 0, float(winner.best));
}

void FitGenericRhythm(PhraseController& controller, float density)
{
    SetParam(controller, 0, density);
    const int32 placement = density < 0.5f ? 0 : (density < 1.5f ? 1 : (density < 2.5f ? 2 : 3));
    SetParam(controller, 1, float(placement));
}

void FitProbabilistic(PhraseController& controller, float d)
{
    int32 division = 0;
    float density = 1.0f;
    if (2 * d > 0.25f && d < 0.25f) {
        division = 3;
        density = 2 * d;
    } else if (2 * d <= 0.25f && 4 * d > 0.25f) {
        division = 5;
        density = 4 * d;
    } else if (4 * d <= 0.25f) {
        division = 7;
        density = 8 * d;
    } else if (d < 0.75f) {
        division = 2;
        density = d;
    } else if (d / 2 < 0.75f) {
        division = 1;
        density = d / 2;
    } else if (d / 4 < 0.75f) {
        division = 0;
        density = d / 4;
    }
    SetParam(controller, 0, float(division));
    SetParam(controller, 1, density);
}

void FitToggle(PhraseController& controller, int32 length, int32 wanted)
{
    std::unique_ptr<PhraseController> trial = TrialCopy(controller);
    RhythmTrial runner(length);
    TrialWinner winner{wanted};
    for (int32 value = 1; value <= 255; value++) {
        SetParam(*trial, 0, float(value));
        winner.Offer(value, runner.Count(*trial));
    }
    if (winner.best >= 0)
        SetParam(controller, 0, float(winner.best));
}

void FitSchillinger(PhraseController& controller, int32 length, int32 wanted)
{
    std::unique_ptr<PhraseController> trial = TrialCopy(controller);
    RhythmTrial runner(length);
    const std::vector<std::array<int32, 6>> rows = SchillingerRows();
    TrialWinner winner{wanted};
    int32 number = 0;
    for (const auto& row : rows) {
        for (int32 width = 0; width <= 4; width++, number++) {
            for (int32 k = 0; k < 6; k++)
                SetParam(*trial, k, float(row[size_t(k)]));
            SetParam(*trial, 6, float(width));
            winner.Offer(number, runner.Count(*trial));
        }
    }
    if (winner.best < 0)
        return;
    const auto& row = rows[size_t(winner.best / 5)];
    for (int32 k = 0; k < 6; k++)
        SetParam(controller, k, float(row[size_t(k)]));
    SetParam(controller, 6, float(winner.best % 5));
}

void FitPolyrhythm(PhraseController& controller, int32 length, int32 wanted)
{
    std::unique_ptr<PhraseController> trial = TrialCopy(controller);
    RhythmTrial runner(length);
    TrialWinner winner{wanted};
    for (int32 row = 0; row < 19; row++) {
        for (int32 b = 0; b < 16; b++) {
            for (int32 k = 0; k < 3; k++)
                SetParam(*trial, k, float(kPolyrhythmRows[row][k]));
            SetParam(*trial, 3, float(kPolyrhythmBeats[b]));
            winner.Offer(row * 16 + b, runner.Count(*trial));
        }
    }
    if (winner.best < 0)
        return;
    for (int32 k = 0; k < 3; k++)
        SetParam(controller, k, float(kPolyrhythmRows[winner.best / 16][k]));
    SetParam(controller, 3, float(kPolyrhythmBeats[winner.best % 16]));
}

void FitEuclidean(PhraseController& controller, int32 length, int32 wanted)
{
    std::unique_ptr<PhraseController> trial = TrialCopy(controller);
    RhythmTrial runner(length);
    auto set = [](PhraseController& target, int32 division, int32 steps, int32 notes) {
        SetParam(target, 4, float(division));
        SetParam(target, 0, float(steps));
        SetParam(target, 1, float(notes));
    };
    const int64 q = length >> 8;
    int32 division = -1;
    int64 steps = 0;
    if (q > wanted) {
        division = 0;
        steps = q;
    } else if (2 * q > wanted) {
        division = 1;
        steps = 2 * q;
    } else if (4 * q > wanted) {
        division = 2;
        steps = 4 * q;
    }
    if (division >= 0) {
        set(*trial, division, int32(std::min<int64>(steps, INT32_MAX)), wanted);
        if (runner.Count(*trial) == wanted) {
            set(controller, division, int32(std::min<int64>(steps, INT32_MAX)), wanted);
            return;
        }
    }
    TrialWinner winner{wanted};
    int32 best[3] = {0, 0, 0};
    int32 number = 0;
    for (int32 d = 0; d <= 2; d++) {
        for (int32 s = 2; s <= 31; s++) {
            for (int32 n = 1; n <= s - 1; n++, number++) {
                set(*trial, d, s, n);
                if (winner.Offer(number, runner.Count(*trial))) {
                    best[0] = d;
                    best[1] = s;
                    best[2] = n;
                }
            }
        }
    }
    if (winner.best >= 0)
        set(controller, best[0], best[1], best[2]);
}

// The "Smooth Rhythm" search. Its 20,000 trials differ only in their pair, switch and seed,
// so each is the generator's walk alone (WalkSmoothRhythm), stopped as soon as its count can
// no longer win. The winner is the earliest trial of the smallest excess, which is the
// earliest exact hit whenever there is one; so a first pass looks for that alone, cutting
// every trial at one note over the count, and only a search in which it found none (within
// its share of the steps) takes the second, full pass. Both passes draw the same seeds in
// the same order from a copy of the process-wide state, which ends where the 40,000 draws of
// a whole search would have left it.
class SmoothSearch {
public:
    SmoothSearch(PhraseController& trial, RhythmTrial& runner, int32 wanted)
        : fTrial(trial), fRunner(runner), fWanted(wanted)
    {
        // Every seed word adds the clock's low 48 bits: the trials of one search run within
        // a fraction of a millisecond, so the clock is read once for all of them.
        fNow = uint64(PSystemTime()) & 0xFFFFFFFFFFFFull;
        fStart = *ProcessRandomContext();
        fEnd = fStart;
        winner.wanted = wanted;
        for (int32 allow = 0; allow <= 1; allow++) {
            for (int32 pair = 1; pair <= 10; pair++) {
                SetParam(fTrial, 0, float(kSmoothPairs[pair][0]));
                SetParam(fTrial, 1, float(kSmoothPairs[pair][1]));
                SetParam(fTrial, 2, float(allow));
                fShapes[allow][pair] = ReadSmoothRhythmShape(fTrial, 0);
                fLengths[allow][pair] = fRunner.GenerateLength(fTrial);
            }
        }
    }
    ~SmoothSearch()
    {
        for (; fEndDraws < 2 * kSmoothTrials; fEndDraws++)
            RandomStep(fEnd);
        *ProcessRandomContext() = fEnd;
    }

    // One pass over the trials in order, until the steps left fall to `reserve`.
    // `exactOnly`: until the first exact hit.
    void Pass(bool exactOnly, int64 reserve)
    {
        rnd_context stream = fStart;
        int32 number = 0;
        for (int32 allow = 0; allow <= 1; allow++) {
            for (int32 pair = 1; pair <= 10; pair++) {
                for (int32 i = 0; i < kSmoothSeedsPerPair; i += kBatch, number += kBatch) {
                    // After an exact hit (the earliest one wins) or past the bound nothing
                    // more is tried.
                    if ((winner.best >= 0 && winner.excess == 0) || fStepsLeft <= reserve) {
                        KeepFurthest(stream, 2 * number);
                        return;
                    }
                    rnd_context seeds[kBatch];
                    for (rnd_context& seed : seeds) {
                        seed.s0 = RandomStep(stream) + fNow;
                        seed.s1 = RandomStep(stream) + fNow;
                    }
                    TryBatch(allow, pair, number, seeds, exactOnly);
                }
            }
        }
        KeepFurthest(stream, 2 * number);
    }

    TrialWinner winner;
    int32 bestPair = 0;
    int32 bestSwitch = 0;
    rnd_context bestSeed;

private:
    // The stream of a pass that drew further than any before, for the end state.
    void KeepFurthest(const rnd_context& stream, int32 draws)
    {
        if (draws > fEndDraws) {
            fEnd = stream;
            fEndDraws = draws;
        }
    }
    // Trials number .. number + kBatch - 1, their walks side by side. Each walk stops where
    // it could no longer win against the winner before the batch, which is never earlier
    // than where it would stop against the trials before it in the batch, so every trial is
    // judged as it would be alone.
    void TryBatch(int32 allow, int32 pair, int32 number, const rnd_context* seeds, bool exactOnly)
    {
        // A count below the wanted one, or reaching the best one's (in the first pass: one
        // over the wanted count), cannot win: the walk stops once it is sure of either.
        int64 limit = exactOnly ? int64(fWanted) + 1 : INT32_MAX;
        if (!exactOnly && winner.best >= 0)
            limit = int64(fWanted) + winner.excess;
        limit = std::min<int64>(limit, INT32_MAX);
        int32 counts[kBatch];
        int64 walked = kBatch; // each trial's own cost, counted as a step
        WalkSmoothRhythms(fShapes[allow][pair], seeds, kBatch, fLengths[allow][pair], fWanted,
                          int32(limit), counts, &walked);
        for (int32 k = 0; k < kBatch; k++) {
            if (seeds[k].s0 == 0) {
                // A first word of 0 is seeded afresh by the apply step: the full trial.
                SetParam(fTrial, 0, float(kSmoothPairs[pair][0]));
                SetParam(fTrial, 1, float(kSmoothPairs[pair][1]));
                SetParam(fTrial, 2, float(allow));
                fTrial.params[0].random = seeds[k];
                counts[k] = fRunner.Count(fTrial);
                walked += counts[k];
            }
        }
        fStepsLeft -= walked;
        for (int32 k = 0; k < kBatch; k++) {
            if (exactOnly && counts[k] != fWanted)
                continue;
            if (winner.Offer(number + k, counts[k])) {
                bestPair = pair;
                bestSwitch = allow;
                bestSeed = seeds[k];
            }
        }
    }

    static constexpr int32 kSmoothTrials = 20 * kSmoothSeedsPerPair;
    static constexpr int32 kBatch = 8; // trials walked side by side; divides 1000
    PhraseController& fTrial;
    RhythmTrial& fRunner;
    int32 fWanted;
    uint64 fNow = 0;
    rnd_context fStart;
    rnd_context fEnd; // the furthest a pass drew, fEndDraws draws from fStart
    int32 fEndDraws = 0;
    int64 fStepsLeft = kSmoothSearchSteps;
    SmoothRhythmShape fShapes[2][11];
    int32 fLengths[2][11] = {};
};

void FitSmooth(PhraseController& controller, int32 length, int32 wanted)
{
    std::unique_ptr<PhraseController> trial = TrialCopy(controller);
    RhythmTrial runner(length);
    if (trial->params.IsEmpty())
        return;
    SmoothSearch search(*trial, runner, wanted);
    search.Pass(true, kSmoothSearchSteps - kSmoothExactSteps);
    if (search.winner.best < 0)
        search.Pass(false, 0);
    if (search.winner.best < 0)
        return;
    SetParam(controller, 0, float(kSmoothPairs[search.bestPair][0]));
    SetParam(controller, 1, float(kSmoothPairs[search.bestPair][1]));
    SetParam(controller, 2, float(search.bestSwitch));
    if (!controller.params.IsEmpty())
        controller.params[0].random = search.bestSeed;
}

void FitRhythmLab(PhraseController& controller, int32 length, int32 wanted)
{
    RhythmLabPattern pattern;
    if (RhythmLabPattern::FromController(controller, pattern) != kOK) {
        pattern = RhythmLabPattern();
        pattern.SetLength(length);
    }
    pattern.noteCount = wanted;
    pattern.StoreInto(controller);
}

} // namespace

int32 CountRhythmTrial(PhraseController& controller, int32 length)
{
    RhythmTrial trial(length);
    return trial.Count(controller);
}

void GenerateRhythmWithCount(PhraseController* controller, int32 length, int32 count,
                             int32 repeatLength)
{
    if (controller == nullptr)
        return;
    length = std::max(length, 256);
    if (repeatLength <= 0 || repeatLength > length) {
        FitRhythmToCount(controller, length, count);
        return;
    }
    const float scaled = std::ceil(float(repeatLength) / float(length) * float(count));
    int32 repeatCount = TruncateToInt(scaled);
    if (repeatCount == 0)
        repeatCount = 1;
    FitRhythmToCount(controller, repeatLength, repeatCount);
    controller->defaultLength = repeatLength;
}

void FitRhythmToCount(PhraseController* controller, int32 length, int32 count)
{
    if (controller == nullptr)
        return;
    const int32 wanted = std::max(count, 1);
    const float density = 256.0f / float(std::max(length, 1)) * float(wanted);
    const PString& name = controller->name;
    if (name == "Subdivision")
        SetParam(*controller, 1, float(wanted - 1));
    else if (name == "Simple Divisions")
        FitSimpleDivisions(*controller, length, wanted);
    else if (name == "Toggle Divisions")
        FitToggle(*controller, length, wanted);
    else if (name == "Schillinger's Interference")
        FitSchillinger(*controller, length, wanted);
    else if (name == "Polyrhythm")
        FitPolyrhythm(*controller, length, wanted);
    else if (name == "Generic Rhythm")
        FitGenericRhythm(*controller, density);
    else if (name == "Probabilistic Rhythm")
        FitProbabilistic(*controller, density);
    else if (name == "Euclidean Rhythm")
        FitEuclidean(*controller, length, wanted);
    else if (name == "Smooth Rhythm")
        FitSmooth(*controller, length, wanted);
    else if (name == "Rhythm Lab")
        FitRhythmLab(*controller, length, wanted);
    // "Manual Editing" and every other generator: nothing changes.
}
