// Laying a chord progression over a part of the song: one child per chord, with the part's
// beats shared out so that the chords fill it in its meter.
//
// Chord lengths are powers-of-two multiples of a bar-related unit. Extra beats go to the most
// consonant chords and cuts to the least consonant ones; the weights start at each chord's
// harmony value and a chord leaves the race once picked. Ties are broken by draws from the
// process-wide random context, which has no lock: this runs on the editing thread only, one
// call at a time, and the results depend on (and are replayable from) that context's state.

#include <cstdint>
#include <vector>

#include "framework/MessageReporter.h"
#include "framework/PString.h"
#include "framework/Random.h"
#include "music/BasicChord.h"
#include "music/ChordProgression.h"
#include "music/SongFragment.h"

namespace {

constexpr int32 kMaxCuttingPicks = 10000;
constexpr float kPickedBest = -1000.0f;
constexpr float kPickedWorst = 1000.0f;

// 15 bits of one step of the process-wide context: bits 32 to 46 of its result.
int32 DrawShort()
{
    return int32((RandomStep(nullptr) >> 32) & 0x7fff);
}

// Chooses one of the chords whose weight is the extreme (largest with `best`, smallest
// otherwise), at random among equal ones, and takes it out of the race. When every chord has
// been picked already the result is chord 0 and nothing is drawn.
int32 Pick(std::vector<float>& weights, bool best)
{
    float extreme = best ? -100.0f : 100.0f;
    std::vector<int32> ties;
    for (int32 i = 0; i < int32(weights.size()); i++) {
        const float weight = weights[size_t(i)];
        if (best ? weight > extreme : weight < extreme) {
            extreme = weight;
            ties.clear();
            ties.push_back(i);
        } else if (!ties.empty() && weight == extreme) {
            ties.push_back(i);
        }
    }
    if (ties.empty())
        return 0;
    const int32 count = int32(ties.size());
    const float scaled = float(DrawShort()) * (1.0f / 32767.0f) * float(count);
    int32 tie = int32(scaled);
    if (tie >= count)
        tie = count - 1;
    const int32 chosen = ties[size_t(tie)];
    weights[size_t(chosen)] = best ? kPickedBest : kPickedWorst;
    return chosen;
}

// The largest power of two h with n * h <= beats (at least 1).
int32 LargestPowerOfTwoFitting(int32 n, int32 beats)
{
    int64 h = 1;
    while (int64(n) * h * 2 <= beats)
        h *= 2;
    return int32(h);
}

// One share-out of `beats` beats among the chords; `lengths` holds every chord's beats.
class BeatShareOut {
public:
    BeatShareOut(const TObjectList<BasicChord*>& chords, int32 beats, int32 numerator)
        : fChordCount(chords.Count()), fBeats(beats), fNumerator(numerator),
          fLengths(size_t(chords.Count()), 1)
    {
        fWeights.reserve(size_t(fChordCount));
        for (const BasicChord* chord : chords)
            fWeights.push_back(chord->fHarmony);
    }

    // The excess still to cut (0 when the share-out worked).
    int32 Run()
    {
        if (fChordCount >= fBeats)
            return 0;                          // every chord keeps one beat
        return fNumerator == 4 ? ShareInFours() : ShareInBars();
    }

    const std::vector<int32>& Lengths() const { return fLengths; }

private:
    void GiveEveryChord(int32 beats)
    {
        for (int32& length : fLengths)
            length = beats;
    }

    // The beats left over after every chord got `unit` go to the best chords, `unit` each.
    void AddRemainder(int32 unit)
    {
        GiveEveryChord(unit);
        int64 remainder = int64(fBeats) - int64(fChordCount) * unit;
        while (remainder > 0) {
            fLengths[size_t(Pick(fWeights, true))] += unit;
            remainder -= unit;
        }
    }

    int32 ShareInFours()
    {
        const int32 n = fChordCount;
        const int32 h = LargestPowerOfTwoFitting(n, fBeats);
        if (int64(n) * h - fBeats / 2 >= fBeats / 4) {
            AddRemainder(h);
            return 0;
        }
        const int32 unit = 2 * h;
        GiveEveryChord(unit);
        int64 excess = int64(n) * unit - fBeats;
        for (int32 pick = 0; pick < kMaxCuttingPicks && excess > 0; pick++) {
            const int32 chord = Pick(fWeights, false);
            const int32 neighbour = chord == 0 ? 1 : chord - 1;
            if (fLengths[size_t(chord)] != unit || fLengths[size_t(neighbour)] != unit)
                continue;
            if (unit == 2) {
                fLengths[size_t(chord)] = 1;
                fLengths[size_t(neighbour)] = 1;
            } else if (float(DrawShort()) * (1.0f / 32767.0f) >= 0.5f) {
                fLengths[size_t(chord)] = unit / 2;
                fLengths[size_t(neighbour)] = unit / 2;
            } else {
                fLengths[size_t(chord)] = 1;
                fLengths[size_t(neighbour)] = unit - 1;
            }
            excess -= unit;
        }
        return excess > 0 ? int32(excess) : 0;
    }

    int32 ShareInBars()
    {
        const int32 n = fChordCount;
        const int32 bar = fNumerator;
        int32 unit = bar;
        if (int64(n) * bar <= fBeats) {
            int64 m = bar;
            while (int64(n) * m * 2 <= fBeats)
                m *= 2;
            const int64 under = (fBeats - n * m) / m;
            const int64 over = (2 * n * m - fBeats) / m;
            if (under <= over) {
                AddRemainder(int32(m));
                return 0;
            }
            unit = int32(2 * m);
        }
        return Cut(unit);
    }

    int32 Cut(int32 unit)
    {
        const int32 n = fChordCount;
        GiveEveryChord(unit);
        int64 excess = int64(n) * unit - fBeats;
        if (const int64 rest = excess % fNumerator; rest > 0) {
            fLengths[size_t(n - 1)] -= int32(rest);
            excess -= rest;
        }
        for (int32 pick = 0; pick < kMaxCuttingPicks && excess > 0; pick++) {
            const int32 chord = Pick(fWeights, false);
            if (fLengths[size_t(chord)] < unit)
                continue;
            const int32 neighbour = chord == 0 ? 1 : chord - 1;
            if (fLengths[size_t(neighbour)] >= unit) {
                if (fNumerator == 3 && unit == 3) {
                    fLengths[size_t(chord < neighbour ? chord : neighbour)] = 2;
                    fLengths[size_t(chord < neighbour ? neighbour : chord)] = 1;
                } else {
                    fLengths[size_t(chord)] = unit - unit / 2;
                    fLengths[size_t(neighbour)] = unit / 2;
                }
            } else {
                const int32 taken = (unit % 2 != 0) ? 1 : unit / 2;
                fLengths[size_t(chord)] = taken;
                const int32 donor = FindDonor(chord, neighbour, taken);
                if (donor < 0)
                    return 0;                  // nothing left to take from: stop, no error
                fLengths[size_t(donor)] -= taken;
            }
            excess -= unit;
        }
        return excess > 0 ? int32(excess) : 0;
    }

    // The first chord with more than `beats`: from the neighbour down to chord 0, then from
    // chord 0 up (from chord 1 up when the picked chord is chord 0). -1 when there is none.
    int32 FindDonor(int32 chord, int32 neighbour, int32 beats) const
    {
        if (chord != 0) {
            for (int32 i = neighbour; i >= 0; i--) {
                if (fLengths[size_t(i)] > beats)
                    return i;
            }
        }
        for (int32 i = chord == 0 ? 1 : 0; i < fChordCount; i++) {
            if (fLengths[size_t(i)] > beats)
                return i;
        }
        return -1;
    }

    const int32 fChordCount;
    const int32 fBeats;
    const int32 fNumerator;
    std::vector<int32> fLengths;               // beats per chord
    std::vector<float> fWeights;               // harmony, then the picked marks
};

// Gives each child the definition of a chord; with more children than chords the chords
// take runs of consecutive children, the longest-weighing chord taking each further child.
void SpreadOverChildren(const TObjectList<BasicChord*>& chords, SongFragmentAccess& part)
{
    if (!part.HasChildList() || chords.IsEmpty())
        return;
    const int32 children = part.CountChildren();
    const int32 n = chords.Count();
    if (children <= n) {
        for (int32 i = 0; i < children; i++) {
            if (BasicChord* target = part.GetChildChord(i); target != nullptr)
                target->CopyDefinition(*chords.ItemAt(i));
        }
        return;
    }

    std::vector<int32> runs(size_t(n), 1);
    std::vector<int64> weights(size_t(n), 0);
    auto weigh = [&]() {
        int32 child = 0;
        for (int32 c = 0; c < n; c++) {
            int64 ticks = 0;
            for (int32 i = 0; i < runs[size_t(c)]; i++)
                ticks += part.GetChildLength(child++);
            weights[size_t(c)] = ticks >> 8;
        }
    };
    weigh();
    for (int32 added = n; added < children; added++) {
        int32 heaviest = 0;
        for (int32 c = 1; c < n; c++) {
            if (weights[size_t(c)] > weights[size_t(heaviest)])
                heaviest = c;
        }
        runs[size_t(heaviest)]++;
        weigh();
    }

    int32 child = 0;
    for (int32 c = 0; c < n; c++) {
        for (int32 i = 0; i < runs[size_t(c)]; i++) {
            if (BasicChord* target = part.GetChildChord(child++); target != nullptr)
                target->CopyDefinition(*chords.ItemAt(c));
        }
    }
}

}  // namespace

void ChordProgression::AssignToSong(SongFragmentAccess* part, int32 length, bool ignoreLengths)
{
    if (part == nullptr)
        return;
    if (length < 0) {
        SpreadOverChildren(fChords, *part);
        return;
    }

    const int32 n = fChords.Count();
    if (!ignoreLengths && n > 0 && fChords.ItemAt(0)->fLength > 0) {
        int64 position = 0;
        for (BasicChord* chord : fChords) {
            chord->fStart = int32(position);
            position += chord->fLength;
        }
        part->InsertChordLines(part->GetStartPosition(), fChords);
        return;
    }

    Signature meter = part->GetTimeSignature();
    if (!meter.IsValid())
        meter = Signature(4, 4);
    const int32 numerator = meter.numerator;
    const int32 beatTicks = meter.BeatTicks();
    const int32 beats = (length != 0 ? length : part->GetLength()) / beatTicks;

    if (n == 0)
        return;
    part->DeleteChildren();

    if (n == 1) {
        if (BasicChord* target = part->AddChild(PString("M0"), part->GetLength()))
            target->CopyDefinition(*fChords.ItemAt(0));
        return;
    }
    if (beats <= 0)
        return;

    BeatShareOut shareOut(fChords, beats, numerator);
    if (const int32 remained = shareOut.Run(); remained > 0) {
        const PString text = PString::Format(
            "Progression '%s' could not be assigned!\nSignature:%d  Chords:%d  Beats:%d  "
            "LFI:%d  Remained:%d",
            fName.String(), numerator, n, beats, length, remained);
        ShowMessageBox("Progression Error", text.String(), MessageBoxIcon::kWarning);
    }

    const std::vector<int32>& lengths = shareOut.Lengths();
    int64 used = 0;
    for (int32 j = 0; j < n && used < beats; j++) {
        const int64 chordBeats = j == n - 1 ? beats - used : lengths[size_t(j)];
        BasicChord* target =
            part->AddChild(PString::Format("M%d", j), int32(int64(beatTicks) * chordBeats));
        if (target != nullptr)
            target->CopyDefinition(*fChords.ItemAt(j));
        used += chordBeats;
    }
}
