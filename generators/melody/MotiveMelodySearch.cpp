// The movement rules of a motive idea's melody. What is delicate: the weight index, which
// must stay inside the 12 weights whatever degree count and degree a stored chunk carries.

#include "generators/melody/MotiveMelodySearch.h"

#include <algorithm>

#include "framework/Random.h"
#include "framework/TArray.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"

namespace {

constexpr const char* kNoStartMessage = "No allowed start note found. Using I, III, V...\n";

int32 ClampedDegreesPerOctave(int32 value)
{
    return std::clamp(value, 1, MelodyEditorSettings::kDegreeWeights);
}

// Holds the options by reference, so each draw advances their `work` state. Adding, dropping or
// reordering a draw changes the melody that a stored seed gives.
struct Walker {
    MelodyEditorSettings::MelodyOptions& options;
    int32 degree = 0;
    int32 alteration = 0;

    float Draw() { return RandomFloat(&options.work); }

    bool Step(bool up)
    {
        if (up ? alteration < 0 : alteration > 0) {
            alteration = 0;
            return true;
        }
        const int32 target = degree + (up ? 1 : -1);
        // Only the limit on the side of the move is tested, so a start below lowDegree can still
        // climb into the range.
        if (up ? target > options.highDegree : target < options.lowDegree)
            return false;
        if (MotiveDegreeWeight(options, target) <= 0.0f)
            return false;
        degree = target;
        alteration = 0;
        return true;
    }

    // Picks a leap of k + 2 degrees by weight. A false return leaves the degree as it was and
    // takes no draw, so the next candidate starts from the same state.
    bool Leap(bool up, bool small)
    {
        float weights[MelodyEditorSettings::kLeapWeights];
        ComputeLeapWeights(options, degree, options.degreesPerOctave, up, weights);
        TArray<float> list;
        for (int32 k = 0; k < MelodyEditorSettings::kLeapWeights; k++) {
            const int64 target = int64(degree) + (up ? k + 2 : -(k + 2));
            if (up ? target > options.highDegree : target < options.lowDegree)
                weights[k] = 0.0f;
            // A small leap keeps only k 0 and 1, which are leaps of 2 and 3 degrees.
            if (small && k > 1)
                weights[k] = 0.0f;
            // Refused leaps stay in the list as 0, so the picked index is still k.
            list.Add(weights[k]);
        }
        float sum = 0.0f;
        for (float w : list)
            sum += w;
        if (!(sum > 0.0f))
            return false;
        const int32 k = PickWeightedIndex(list, &options.work);
        degree += up ? k + 2 : -(k + 2);
        alteration = 0;
        return true;
    }

    // For 's' and 'S' the case gives the direction, up and down; for the other letters it tells
    // steps from leaps.
    bool Try(char move)
    {
        switch (move) {
        case 'u':
            return Step(true);
        case 'd':
            return Step(false);
        case 'U':
            return Leap(true, false);
        case 'D':
            return Leap(false, false);
        case 's':
            return Leap(true, true);
        case 'S':
            return Leap(false, true);
        default:
            return false;
        }
    }
};

// Returns the moves to try, in order, after a last change of `dd` degrees; the caller takes the
// first that succeeds. Depending on the branch this takes two draws, one or none.
const char* Candidates(Walker& walker, int32 dd)
{
    MelodyEditorSettings::MelodyOptions& o = walker.options;
    if ((dd >= -1 && dd <= 1) || o.afterLeapMode == 4) {
        const float direction = walker.Draw();
        const float order = walker.Draw();
        // With stepProbability 0.7, order 0.8 and direction 0.3 the result is "DUdu": leaps before
        // steps, down before up.
        if (order >= o.stepProbability)
            return direction <= 0.5f ? "DUdu" : "UDud";
        return direction > 0.5f ? "udUD" : "duDU";
    }
    const bool up = dd >= 2;
    // Mode 0 allows only moves against the leap, modes 2 and 3 try those first, and mode 1 draws
    // the direction afresh with steps ahead of leaps.
    switch (o.afterLeapMode) {
    case 0:
        return up ? "dD" : "uU";
    case 1:
        return walker.Draw() >= 0.5f ? "duDU" : "udUD";
    case 2: {
        const bool leapFirst = walker.Draw() >= o.stepProbability;
        if (up)
            return leapFirst ? "SDdu" : "dDu";
        return leapFirst ? "sUud" : "uUd";
    }
    case 3:
        return up ? "DduU" : "UudD";
    default:
        return "";
    }
}

// Works from the change in degrees alone, so a small leap of +2 is recorded as 'U', like a larger
// one.
char LetterOf(int32 dd)
{
    if (dd == 0)
        return 'r';
    if (dd == 1)
        return 'u';
    if (dd == -1)
        return 'd';
    return dd >= 2 ? 'U' : 'D';
}

} // namespace

float MotiveDegreeWeight(const MelodyEditorSettings::MelodyOptions& options, int32 degree)
{
    const int32 perOctave = ClampedDegreesPerOctave(options.degreesPerOctave);
    // The second modulus brings negative degrees into range: with 7 per octave, degree -1 gives
    // -1, then 6, and shares the weight of degree 6.
    const int32 index = int32(((int64(degree) % perOctave) + perOctave) % perOctave);
    return options.degreeWeights[index];
}

void ComputeLeapWeights(const MelodyEditorSettings::MelodyOptions& options, int32 degree,
                        int32 degreesPerOctave, bool up,
                        float (&out)[MelodyEditorSettings::kLeapWeights])
{
    for (int32 k = 0; k < MelodyEditorSettings::kLeapWeights; k++) {
        if (degreesPerOctave <= 0) {
            out[k] = 0.0f;
            continue;
        }
        const int32 target = degree + (up ? k + 2 : -(k + 2));
        out[k] = MotiveDegreeWeight(options, target) *
                 (up ? options.leapUpWeights[k] : options.leapDownWeights[k]);
    }
}

PString GenerateMelodyFromSettings(NoteList& notes, MelodyEditorSettings::MelodyOptions& options,
                                   int32 /*startOffset*/)
{
    options.work = options.seed;
    options.message = "";
    PString moves;
    if (notes.notes.IsEmpty())
        return moves;
    // Degrees are kept well inside the int8 range the notes' consumers expect.
    options.lowDegree = std::clamp(options.lowDegree, -100, 100);
    options.highDegree = std::clamp(options.highDegree, -100, 100);
    TArray<int32> starts;
    for (int32 k = 0; k < 12; k++) {
        // Both the folded and the direct weight must be above 0: with 7 degrees per octave, bit 9
        // folds to degree 2 and needs weights 2 and 9.
        if ((options.startDegreeMask & (1 << k)) != 0 && MotiveDegreeWeight(options, k) > 0.0f &&
            options.degreeWeights[k] > 0.0f)
            starts.Add(k);
    }
    if (starts.IsEmpty()) {
        options.message = kNoStartMessage;
        starts.Add(0);
        starts.Add(2);
        starts.Add(4);
    }
    Walker walker{options};
    const float r = walker.Draw();
    walker.degree = starts[r > 0.999f ? starts.Count() - 1 : PickIndex(starts.Count(), r, 1.0f)];
    int32 dd = 0;
    for (int32 i = 0; i < notes.notes.Count(); i++) {
        // The note takes the current position first and the move to the next note is chosen
        // afterwards, so n notes give n - 1 moves.
        notes.notes[i].pitch = walker.degree;
        notes.notes[i].semitone_offset = walker.alteration;
        if (i + 1 == notes.notes.Count())
            break;
        if (walker.Draw() < options.repeatProbability) {
            moves += 'r';
            dd = 0;
            continue;
        }
        // The first note has nothing to return to and skips this draw. A return counts as a
        // movement: after degrees 0, 4 it goes back to 0 with dd = -4, so the after-leap rule
        // applies to the next move.
        if (i > 0 && walker.Draw() < options.returnProbability) {
            const int32 before = walker.degree;
            walker.degree = notes.notes[i - 1].pitch;
            walker.alteration = notes.notes[i - 1].semitone_offset;
            dd = walker.degree - before;
            moves += 'R';
            continue;
        }
        const int32 before = walker.degree;
        const char* list = Candidates(walker, dd);
        bool moved = false;
        for (const char* move = list; *move != 0 && !moved; move++)
            moved = walker.Try(*move);
        if (!moved) {
            // When no candidate fits, the walk falls back to the previous note's pitch, or repeats
            // the first note, so every note still gets a degree.
            if (i > 0) {
                walker.degree = notes.notes[i - 1].pitch;
                walker.alteration = notes.notes[i - 1].semitone_offset;
                dd = walker.degree - before;
                moves += 'R';
            } else {
                dd = 0;
                moves += 'r';
            }
            continue;
        }
        dd = walker.degree - before;
        moves += LetterOf(dd);
    }
    PString out;
    // Four notes make three moves, of which two are returned. A single note makes none, and the
    // test keeps the length from becoming -1.
    if (moves.Length() > 0)
        out.SetTo(moves.String(), moves.Length() - 1);
    return out;
}
