// The "Bass Generator": a bass line on the rhythm, walking the allowed bass notes in one of
// five movement shapes, then alternated and transposed by whole octaves.
//
// Spreading k notes over e elements is the heart of it: with more notes than elements the
// light neighbours are grouped so that short notes repeat a pitch and long ones keep their
// own (GroupNotesByWeight); with fewer, elements are skipped at random (KeepRandomSubset).
// Both work on tables sized to the run, so a rhythm of any length is spread whole; the
// grouping is quadratic in the run's length.

#include "generators/accompaniment/AccompanimentGenerators.h"

#include <algorithm>
#include <vector>

#include "generators/accompaniment/AccompanimentPrivate.h"
#include "phrase/SongContext.h"

using namespace accompaniment;

namespace {

// clang-format off
const ParamRow kBassParams[] = {
    {"notesel", "Allowed Notes:", 57, 32, 0, 15, 0, 1, "B,B+IV,B+VI,B+1oct", "", "",
     "Set which notes the phrase generator uses as bass notes."},
    {"gmove", "Global Movement|Up|Down|Up-Down|Down-Up|Random", 57, 15, 0, 5, 0, 1, "", "", "",
     "Select global note movement that\nis valid for the whole phrase"},
    {"lmove", "Note Movement|None|Alternating", 57, 15, 0, 2, 0, 1, "", "", "",
     "Specify how the successive notes relate to each other"},
    {"transpose", "Transpose (Octaves)|None| -1 | -2 | -3 | -4 | -5 ", 57, 15, 0, 5, 2, 1, "",
     "", "", "Specify the number of octaves to transpose the notes."},
};
// clang-format on

// Per group of `groups` (groups 0..last in note order): total weight and first note.
struct GroupTotals {
    std::vector<int64> weight;
    std::vector<int32> first;
};

GroupTotals SumGroups(int32 n, const int32* weights, const int32* groups)
{
    GroupTotals totals;
    const int32 count = n > 0 ? groups[n - 1] + 1 : 0;
    totals.weight.assign(size_t(std::max(count, 0)), 0);
    totals.first.assign(size_t(std::max(count, 0)), -1);
    for (int32 i = 0; i < n; i++) {
        const int32 g = groups[i];
        if (g < 0 || g >= count)
            continue;
        totals.weight[size_t(g)] += weights[i];
        if (totals.first[size_t(g)] < 0)
            totals.first[size_t(g)] = i;
    }
    return totals;
}

// The start of the lightest neighbouring pair of groups whose start is not excluded, the
// earliest on equal weights; -1 when there is none.
int32 LightestPair(const GroupTotals& totals, int32 excludedCount, const int32* excluded)
{
    int32 best = -1;
    int64 bestWeight = 0;
    for (size_t v = 0; v + 1 < totals.weight.size(); v++) {
        const int32 start = totals.first[v];
        if (start < 0)
            continue;
        bool skip = false;
        for (int32 i = 0; i < excludedCount && !skip; i++)
            skip = excluded[i] == start;
        if (skip)
            continue;
        const int64 weight = totals.weight[v] + totals.weight[v + 1];
        if (best < 0 || weight < bestWeight) {
            best = start;
            bestWeight = weight;
        }
    }
    return best;
}

// Spreads k notes (weights from `lengths`) over e elements ascending: x[i] in 0..e-1.
void Spread(int32 k, int32 e, const int32* lengths, rnd_context* state, std::vector<int32>& x)
{
    x.assign(size_t(std::max(k, 0)), 0);
    if (k <= 0 || e <= 0)
        return;
    if (k == e) {
        for (int32 i = 0; i < k; i++)
            x[size_t(i)] = i;
    } else if (k > e) {
        GroupNotesByWeight(k, lengths, e, x.data());
    } else {
        KeepRandomSubset(k, e, x.data(), state);
    }
}

} // namespace

int32 FindLightestGroupPair(int32 n, const int32* weights, const int32* groups, int32 excludedCount,
                            const int32* excluded)
{
    return LightestPair(SumGroups(n, weights, groups), excludedCount, excluded);
}

void GroupNotesByWeight(int32 n, const int32* weights, int32 k, int32* groups)
{
    for (int32 i = 0; i < n; i++)
        groups[i] = i;
    if (k < 1)
        k = 1;
    for (int32 merge = 0; merge < n - k; merge++) {
        const bool last = merge == n - k - 1;
        const GroupTotals totals = SumGroups(n, weights, groups); // one pass per merge
        const int32 a = LightestPair(totals, 0, nullptr);
        if (a < 0)
            break;
        int32 c = a;
        if (!last) {
            const int32 excludeA[1] = {a};
            const int32 b = LightestPair(totals, 1, excludeA);
            const int32 excludeAB[2] = {a, b};
            const int32 third = b >= 0 ? LightestPair(totals, 2, excludeAB) : -1;
            const int32 lastGroup = groups[n - 1];
            bool consecutive = false;
            if (b >= 0 && third >= 0) {
                const int32 ga = groups[a];
                const int32 gb = groups[b];
                const int32 gc = groups[third];
                const int32 low = std::min({ga, gb, gc});
                const int32 high = std::max({ga, gb, gc});
                consecutive = high - low == 2 && ga != gb && gb != gc && ga != gc;
                if (consecutive)
                    c = ga == low + 1 ? b : a;
            }
            if (consecutive) {
                // decided above
            } else if (b < 0) {
                c = a;
            } else if (a - b == 1 || b - a == 1) {
                const int32 lo = std::min(a, b);
                const int32 hi = std::max(a, b);
                if (lastGroup <= groups[hi] + 1) {
                    c = b;
                } else if (lo == 0) {
                    c = a;
                } else {
                    const int32 groupLo = groups[lo];
                    int64 s1 = 0;
                    for (int32 i = lo; i < n && groups[i] <= groupLo + 3; i++)
                        s1 += weights[i];
                    int32 from = lo;
                    while (from > 0 && groups[from - 1] >= groupLo - 1)
                        from--;
                    int64 s2 = 0;
                    for (int32 i = from; i < n && groups[i] <= groupLo + 2; i++)
                        s2 += weights[i];
                    c = s2 < s1 ? b : a;
                }
            }
        }
        const int32 groupC = groups[c];
        const bool lastOne = groupC == groups[n - 1];
        for (int32 i = c; i < n; i++) {
            if (lastOne || groups[i] > groupC)
                groups[i]--;
        }
    }
}

void KeepRandomSubset(int32 k, int32 n, int32* indexes, rnd_context* state)
{
    std::vector<int32> list(static_cast<size_t>(std::max(n, 0)));
    for (int32 i = 0; i < n; i++)
        list[size_t(i)] = i;
    while (int32(list.size()) > k && list.size() > 1) {
        const int32 j = DrawIndex(int32(list.size()) - 1, RandomDraw(state));
        list.erase(list.begin() + j + 1);
    }
    for (int32 i = 0; i < k && i < int32(list.size()); i++)
        indexes[i] = list[size_t(i)];
}

void InitializeBassGenerator(PhraseController& controller)
{
    controller.name = "Bass Generator";
    controller.flags = 0x20000;
    AddParams(controller, kBassParams, 4);
    controller.apply = GenerateBass;
}

void GenerateBass(PhraseController* controller, const PhraseApplyTarget& target,
                  SongContext* context, uint32)
{
    if (controller == nullptr || target.instance == nullptr)
        return;
    PhraseInstance& instance = *target.instance;
    const int32 length = InstanceLength(instance);

    int32 chordSize = 3;
    if (context != nullptr) {
        if (const BasicChord* chord = context->GetChordAt(instance.position)) {
            chordSize = chord->fResolvedCount > 0 ? chord->fResolvedCount : chord->fNoteCount;
            if (chordSize <= 0)
                chordSize = 3;
        }
    }

    TArray<PhraseNoteEvent> parsed;
    ParseSelection(*controller, 0, parsed);
    std::vector<const PhraseNoteEvent*> elements;
    for (const PhraseNoteEvent& element : parsed) {
        const bool chordNote = (element.flags & kNoteChordMode) != 0;
        const int32 index = element.noteIndex;
        if (chordNote && (index >= chordSize || index < -chordSize))
            continue; // the chord at the start lacks it
        elements.push_back(&element);
    }

    const int32 gmove = ParamInt(*controller, 1, instance.position);
    const int32 lmove = ParamInt(*controller, 2, instance.position);
    const int32 transpose = ParamInt(*controller, 3, instance.position);
    rnd_context random = LocalRandom(*controller, 0);

    const PhraseNoteList& rhythm = instance.definition.rhythmNotes;
    PhraseNoteList& notes = instance.definition.notes;
    notes = rhythm;
    notes.ConvertToRhythm();
    TArray<PhraseNoteEvent>& events = notes.events;
    const int32 n = events.Count();
    const int32 d = int32(elements.size());
    if (d == 0 || n == 0)
        return;

    auto assign = [&](int32 note, int32 element) {
        note = std::clamp(note, 0, n - 1);
        element = std::clamp(element, 0, d - 1);
        TakePitchForm(events[note], *elements[size_t(element)], 0);
    };

    if (d == 1 || rhythm.events.Count() <= 1) {
        for (int32 i = 0; i < n; i++)
            assign(i, 0);
    } else {
        // The middle note: nearest to half the length, the earliest on a tie.
        const int64 half = int64(length) / 2;
        int32 middle = 0;
        int64 nearest = -1;
        for (int32 i = 0; i < n; i++) {
            const int64 distance = std::llabs(int64(events[i].position) - half);
            if (nearest < 0 || distance < nearest) {
                nearest = distance;
                middle = i;
            }
        }
        std::vector<int32> lengths(static_cast<size_t>(n));
        for (int32 i = 0; i < n; i++)
            lengths[size_t(i)] = events[i].length;
        std::vector<int32> x;
        switch (gmove) {
        case 0:
        case 1:
            Spread(n, d, lengths.data(), &random, x);
            for (int32 i = 0; i < n; i++)
                assign(i, gmove == 0 ? x[size_t(i)] : d - 1 - x[size_t(i)]);
            break;
        case 2:
        case 3: {
            const int32 j = middle + 1;
            const int32 rest = n - 1 - middle;
            Spread(j, d, lengths.data(), &random, x);
            for (int32 i = 0; i < j; i++)
                assign(i, gmove == 2 ? x[size_t(i)] : d - 1 - x[size_t(i)]);
            int32 turn = gmove == 2 ? x[size_t(j - 1)] : d - 1 - x[size_t(j - 1)];
            if (j == d)
                turn = gmove == 2 ? d - 1 : 0;
            // Elements left after the turn: below it going up-down, above it going down-up.
            // When the middle note took the end element there are none to spread over: the
            // notes after it stay on the turning element.
            const int32 left = gmove == 2 ? turn : d - 1 - turn;
            if (rest <= 0)
                break;
            if (left <= 0) {
                for (int32 i = 0; i < rest; i++)
                    assign(j + i, turn);
                break;
            }
            Spread(rest, left, lengths.data() + j, &random, x);
            for (int32 i = 0; i < rest; i++)
                assign(j + i, gmove == 2 ? turn - 1 - x[size_t(i)] : turn + 1 + x[size_t(i)]);
            break;
        }
        case 4: {
            assign(0, 0);
            int32 previous = 0;
            for (int32 i = 1; i < n; i++) {
                int32 t = DrawIndex(d, RandomFloat(&random));
                // d > 1 here, so a different element comes up; the bound only guards a
                // random state that is stuck (all zero).
                for (int32 tries = 0; lmove == 1 && t == previous && tries < 1024; tries++)
                    t = DrawIndex(d, RandomFloat(&random));
                if (lmove == 1 && t == previous)
                    t = (previous + 1) % d;
                assign(i, t);
                previous = t;
            }
            break;
        }
        default:
            return; // no shape: the plain rhythm pitch
        }
        if (lmove == 1 && gmove != 4) {
            auto nextDifferent = [&](int32 from) {
                int32 i = from + 1;
                while (i < n && events[i].HasSamePitch(events[from]))
                    i++;
                return i;
            };
            int32 o = nextDifferent(0);
            while (o < n - 1) {
                const int32 j = nextDifferent(o);
                if (j >= n)
                    break;
                const int32 i = nextDifferent(j);
                const PhraseNoteEvent first = events[o];
                const PhraseNoteEvent second = events[j];
                for (int32 m = o; m < j; m++)
                    TakePitchForm(events[m], second, 0);
                for (int32 m = j; m < i; m++)
                    TakePitchForm(events[m], first, 0);
                o = i;
            }
        }
    }
    if (transpose > 0) {
        for (PhraseNoteEvent& event : events)
            event.octave =
                SaturateInt8(int32(std::max<int64>(int64(event.octave) - transpose, -128)));
    }
}
