// The constrained melody search: a depth-first walk over the rhythm positions with
// backtracking, and the candidate lists it prepares for each next position.
//
// What is delicate: the order of the random draws (a fixed seed must give the same melody),
// and the three ways the walk could run away. The moves of a position can send each other
// round in a circle when every untried candidate equals the previous note, so a circle that
// picks nothing fails the position; the fixed arrays are written only through bounded
// appends; and the whole search has a budget of picks, after which every open visit fails
// and the recorded near miss is written, so one generation never hangs. What is built at
// every pick, the next position's candidates for the note picked, is built once per position
// and note and then copied (MoveCache), since backtracking comes back to the same ones.

#include "generators/melody/MelodySearch.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "music/Scale.h"

namespace {

int32 FloorMod12(int32 value)
{
    const int32 r = value % 12;
    return r < 0 ? r + 12 : r;
}

bool IsUntried(int16 candidate)
{
    return candidate != allowed_notes_info::kTried;
}

void PushPick(allowed_notes_info& record, int16 note)
{
    if (record.pickCount < allowed_notes_info::kMaxPicks)
        record.picks[record.pickCount++] = note;
}

// Takes the working candidate at `slot`: pushes it as a pick and marks it tried.
void TakeWorking(allowed_notes_info& record, int16* slot)
{
    PushPick(record, *slot);
    *slot = allowed_notes_info::kTried;
    record.untriedCount--;
}

// The untried working candidates with lower <= c <= upper.
int32 CountInWindow(const allowed_notes_info& record, int32 lower, int32 upper)
{
    int32 count = 0;
    for (int32 i = 0; i < record.workingCount; i++) {
        const int16 c = record.working[i];
        if (IsUntried(c) && c >= lower && c <= upper)
            count++;
    }
    return count;
}

// The untried working candidates other than `note` within `reach` semitones of it.
int32 CountNear(const allowed_notes_info& record, int32 note, int32 reach)
{
    int32 count = 0;
    for (int32 i = 0; i < record.workingCount; i++) {
        const int16 c = record.working[i];
        if (IsUntried(c) && c != note && c >= note - reach && c <= note + reach)
            count++;
    }
    return count;
}

int16* NthInWindow(allowed_notes_info& record, int32 lower, int32 upper, int32 n)
{
    for (int32 i = 0; i < record.workingCount; i++) {
        const int16 c = record.working[i];
        if (IsUntried(c) && c >= lower && c <= upper && n-- == 0)
            return &record.working[i];
    }
    return nullptr;
}

// A random untried candidate of the window, or null (no draw) when it is empty.
int16* RandomInWindow(allowed_notes_info& record, int32 lower, int32 upper, rnd_context* random)
{
    const int32 count = CountInWindow(record, lower, upper);
    if (count == 0)
        return nullptr;
    return NthInWindow(record, lower, upper, MelodyRandomIndex(count, random));
}

int16* LowestAbove(allowed_notes_info& record, int32 note)
{
    int16* best = nullptr;
    for (int32 i = 0; i < record.workingCount; i++) {
        int16& c = record.working[i];
        if (IsUntried(c) && c > note && (best == nullptr || c < *best))
            best = &c;
    }
    return best;
}

int16* HighestBelow(allowed_notes_info& record, int32 note)
{
    int16* best = nullptr;
    for (int32 i = 0; i < record.workingCount; i++) {
        int16& c = record.working[i];
        if (IsUntried(c) && c < note && (best == nullptr || c > *best))
            best = &c;
    }
    return best;
}

int16* FirstUntried(allowed_notes_info& record)
{
    for (int32 i = 0; i < record.workingCount; i++) {
        if (IsUntried(record.working[i]))
            return &record.working[i];
    }
    return nullptr;
}

int16* FindUntried(allowed_notes_info& record, int32 note)
{
    for (int32 i = 0; i < record.workingCount; i++) {
        if (IsUntried(record.working[i]) && record.working[i] == note)
            return &record.working[i];
    }
    return nullptr;
}

// Marks every untried candidate at or below `note` tried (the target approach from afar).
void MarkNotAbove(allowed_notes_info& record, int32 note)
{
    for (int32 i = 0; i < record.workingCount; i++) {
        int16& c = record.working[i];
        if (IsUntried(c) && c <= note) {
            c = allowed_notes_info::kTried;
            record.untriedCount--;
        }
    }
}

// A target far off: the highest (or lowest) untried candidate is picked and every untried
// candidate not above it is used up. False when none is left.
bool TakeExtremeForTarget(allowed_notes_info& record, bool highest)
{
    const int16* slot = highest ? HighestBelow(record, 32767) : LowestAbove(record, -32768);
    if (slot == nullptr)
        return false;
    const int16 note = *slot;
    MarkNotAbove(record, note);
    PushPick(record, note);
    return true;
}

// The degree of a note when it lies in the scale, else -1.
int32 DegreeInScale(const Scale& scale, int32 note)
{
    int8 offset = 0;
    int8 octave = 0;
    const int32 degree = scale.FindNearestDegree(int16(note), offset, octave);
    return degree >= 0 && offset == 0 ? degree : -1;
}

// The nearest note from `from` going by `direction` (at most 23 semitones, `from` itself
// included when `inclusive`) whose degree is `degree`; `from` when there is none.
int32 NearestWithDegree(const Scale& scale, int32 from, int32 direction, bool inclusive,
                        int32 degree)
{
    for (int32 k = inclusive ? 0 : 1; k <= 23; k++) {
        const int32 note = from + direction * k;
        if (DegreeInScale(scale, note) == degree)
            return note;
    }
    return from;
}

// The goal of the expected-movement rule for a previous note on degree d, or the previous
// note itself when the rule sets none. Draws in the rule's own order.
int32 ExpectedGoal(const Scale& scale, int32 previous, int32 d, rnd_context* random)
{
    switch (d) {
    case 1:
        return scale.TransposeByDegrees(int16(previous), RandomDraw(random) < 0.5f ? -1 : 1);
    case 2:
        if (RandomDraw(random) < 0.8f)
            return NearestWithDegree(scale, previous, -1, true, d - 1);
        return previous;
    case 3:
        return NearestWithDegree(scale, previous, -1, false, d - 1);
    case 4:
        if (RandomDraw(random) < 0.6f)
            return scale.TransposeByDegrees(int16(previous), RandomDraw(random) < 0.5f ? -4 : 3);
        return previous;
    case 5:
        if (RandomDraw(random) < 0.8f)
            return scale.TransposeByDegrees(int16(previous), RandomDraw(random) < 0.5f ? -1 : 2);
        return previous;
    case 6: {
        const int32 count = scale.noteCount > 0 ? scale.noteCount : 1;
        return NearestWithDegree(scale, previous, 1, true, (d + 1) % count);
    }
    default:
        return previous;
    }
}

enum class Move { kNone, kStepUp, kStepDown, kLeapUp, kLeapDown };

// The moves of a position: the chain from `move` until a pick, or null when the chain goes
// round without one (every untried candidate equals the previous note).
int16* RunMoves(allowed_notes_info& record, int32 previous, Move move, bool& upPreference,
                rnd_context* random)
{
    bool stepUpTried = false;
    bool stepDownTried = false;
    // Four moves, each entered at most twice, is more than any chain that can still pick.
    for (int32 hops = 0; hops < 8 && move != Move::kNone; hops++) {
        int16* slot = nullptr;
        switch (move) {
        case Move::kStepUp:
            stepUpTried = true;
            slot = LowestAbove(record, previous);
            if (slot == nullptr)
                move = Move::kStepDown;
            break;
        case Move::kStepDown:
            slot = HighestBelow(record, previous);
            if (slot == nullptr) {
                stepDownTried = true;
                move = upPreference ? Move::kLeapUp : Move::kLeapDown;
            }
            break;
        case Move::kLeapDown:
            slot = RandomInWindow(record, -32768, previous - 5, random);
            if (slot == nullptr)
                move = !stepDownTried ? Move::kStepDown
                                      : (!stepUpTried ? Move::kStepUp : Move::kLeapUp);
            break;
        case Move::kLeapUp:
            slot = RandomInWindow(record, previous + 5, 32767, random);
            if (slot == nullptr)
                move = !stepUpTried ? Move::kStepUp
                                    : (stepDownTried ? Move::kLeapDown : Move::kStepDown);
            break;
        case Move::kNone:
            break;
        }
        if (slot != nullptr)
            return slot;
    }
    return nullptr;
}

// The after-leap rule's pick, or null when it finds nothing.
int16* AfterLeapPick(allowed_notes_info& record, int32 rule, int32 previous, int32 earlier,
                     rnd_context* random)
{
    const bool leapDown = previous < earlier;
    switch (rule) {
    case 0: {
        int16* slot = leapDown ? LowestAbove(record, previous) : HighestBelow(record, previous);
        if (slot != nullptr && std::abs(*slot - previous) <= 3)
            return slot;
        return nullptr;
    }
    case 1: {
        for (int32 reach = 2; reach <= 3; reach++) {
            const int32 count = CountNear(record, previous, reach);
            if (count > 0)
                return record.FindNthNear(int16(previous), -reach, reach,
                                          MelodyRandomIndex(count, random));
        }
        return nullptr;
    }
    case 2:
        return leapDown ? RandomInWindow(record, previous + 1, earlier, random)
                        : RandomInWindow(record, earlier, previous - 1, random);
    case 3:
        return leapDown ? RandomInWindow(record, previous + 5, 32767, random)
                        : RandomInWindow(record, -32768, previous - 5, random);
    default:
        return nullptr;
    }
}

} // namespace

// ---- the record ----

bool allowed_notes_info::AddCandidate(int16 note)
{
    if (candidateCount < 0 || candidateCount >= kMaxCandidates)
        return false;
    candidates[candidateCount++] = note;
    return true;
}

bool allowed_notes_info::AddChordTone(int16 pitchClass)
{
    if (chordToneCount < 0 || chordToneCount >= kMaxChordTones)
        return false;
    chordTones[chordToneCount++] = pitchClass;
    return true;
}

bool allowed_notes_info::AddWorking(int16 note)
{
    if (workingCount < 0 || workingCount >= kMaxWorking)
        return false;
    working[workingCount++] = note;
    return true;
}

bool allowed_notes_info::HasChordTone(int32 pitchClass) const
{
    for (int32 i = 0; i < chordToneCount && i < kMaxChordTones; i++) {
        if (chordTones[i] == pitchClass)
            return true;
    }
    return false;
}

int16 allowed_notes_info::LowestCandidate() const
{
    const int32 count = std::clamp(candidateCount, 0, kMaxCandidates);
    if (count == 0)
        return 0;
    return *std::min_element(candidates, candidates + count);
}

int16* allowed_notes_info::FindNthNear(int16 note, int32 lower, int32 upper, int32 n)
{
    for (int32 i = 0; i < workingCount && i < kMaxWorking; i++) {
        const int16 c = working[i];
        if (IsUntried(c) && c != note && c >= note + lower && c <= note + upper && n-- == 0)
            return &working[i];
    }
    return nullptr;
}

// ---- helpers ----

MelodyIntervals BuildMelodyIntervals(uint32 allowedMotion)
{
    static constexpr int16 kSizes[9] = {1, 2, 3, 4, 5, 7, 8, 9, 12};
    MelodyIntervals out;
    for (int32 i = 0; i < 9; i++) {
        if ((allowedMotion >> (1 + i)) & 1)
            out.up[out.upCount++] = kSizes[i];
        if ((allowedMotion >> (13 + i)) & 1)
            out.down[out.downCount++] = int16(-kSizes[i]);
    }
    return out;
}

int32 CompareAbsInterval(int16 a, int16 b)
{
    return std::abs(int32(a)) - std::abs(int32(b));
}

int32 MelodyRandomIndex(int32 n, rnd_context* random)
{
    if (n <= 0)
        return 0;
    const float r = RandomDraw(random);
    if (!(r >= 0.0f))
        return 0;
    if (r > 0.99f)
        return n - 1;
    return std::min(n - 1, int32(float(n) * r));
}

void BuildMoveCandidates(allowed_notes_info& next, int16 note, int16 bound,
                         const MelodyIntervals& intervals, int16 low, int16 high)
{
    next.workingCount = 0;
    int16 kept[18] = {};
    int32 keptCount = 0;
    const int32 candidateCount = std::clamp(next.candidateCount, 0,
                                            allowed_notes_info::kMaxCandidates);
    // The values the candidates hold, as bits for 0 .. 127 (pitch classes and notes alike):
    // the search asks this for up to 18 intervals at every pick.
    uint64 held[2] = {0, 0};
    bool heldOutside = false;
    for (int32 c = 0; c < candidateCount; c++) {
        const int32 candidate = next.candidates[c];
        if (candidate >= 0 && candidate < 128)
            held[candidate >> 6] |= uint64(1) << (candidate & 63);
        else
            heldOutside = true;
    }
    auto holds = [&](int32 value) {
        if (value >= 0 && value < 128)
            return ((held[value >> 6] >> (value & 63)) & 1) != 0;
        for (int32 c = 0; heldOutside && c < candidateCount; c++) {
            if (next.candidates[c] == value)
                return true;
        }
        return false;
    };
    auto consider = [&](int16 d) {
        const int32 target = note + d;
        if (bound != 0 && target >= bound)
            return;
        // A candidate equal to the note or to its pitch class.
        if ((holds(target) || holds(FloorMod12(target))) && target >= low && target <= high &&
            keptCount < 18)
            kept[keptCount++] = d;
    };
    for (int32 i = 0; i < intervals.upCount && i < 9; i++)
        consider(intervals.up[i]);
    for (int32 i = 0; i < intervals.downCount && i < 9; i++)
        consider(intervals.down[i]);
    // Nearest first; of an upward and a downward interval of one size the upward one first.
    // A stable insertion sort: at most 18 entries, and no buffer to allocate at every pick.
    for (int32 i = 1; i < keptCount; i++) {
        const int16 entry = kept[i];
        int32 j = i;
        for (; j > 0 && CompareAbsInterval(entry, kept[j - 1]) < 0; j--)
            kept[j] = kept[j - 1];
        kept[j] = entry;
    }
    for (int32 i = 0; i < keptCount; i++)
        next.AddWorking(int16(note + kept[i]));
    if (next.workingCount > 0)
        return;

    auto fallback = [&](int32 candidate) {
        if (candidate >= low && candidate <= high && candidate >= note - 11 &&
            candidate <= note + 11)
            next.AddWorking(int16(candidate));
    };
    const int32 base = 12 * (note / 12);
    for (int32 c = 0; c < candidateCount; c++) {
        const int32 p = next.candidates[c];
        if (next.absolute != 0) {
            fallback(p);
        } else {
            fallback(p + base - 12);
            fallback(p + base);
            fallback(p + base + 12);
        }
    }
}

// ---- the search ----

// The working candidates BuildMoveCandidates gives a position for each note of the one
// before it. Within one search they depend on nothing else (the position's candidates, the
// bound for its pair of positions, the intervals and the range never change), and the
// backtracking builds the same ones again and again, so each is built once.
struct MoveCache {
    struct Entry {
        int32 count = 0;
        int16 working[allowed_notes_info::kMaxWorking] = {};
    };
    static constexpr int32 kNotes = 128; // notes outside 0 .. 127 are built every time

    explicit MoveCache(int32 positions) : slots(size_t(positions) * kNotes, -1) {}

    // Fills `next` (position `index`) for `note` as BuildMoveCandidates would.
    void Build(int32 index, allowed_notes_info& next, int16 note, int16 bound,
               const MelodyIntervals& intervals, int16 low, int16 high)
    {
        if (note < 0 || note >= kNotes) {
            BuildMoveCandidates(next, note, bound, intervals, low, high);
            return;
        }
        int32& slot = slots[size_t(index) * kNotes + size_t(note)];
        if (slot < 0) {
            BuildMoveCandidates(next, note, bound, intervals, low, high);
            Entry entry;
            entry.count = std::clamp(next.workingCount, 0, allowed_notes_info::kMaxWorking);
            std::copy(next.working, next.working + entry.count, entry.working);
            slot = int32(entries.size());
            entries.push_back(entry);
            return;
        }
        const Entry& entry = entries[size_t(slot)];
        next.workingCount = entry.count;
        std::copy(entry.working, entry.working + entry.count, next.working);
    }

    std::vector<int32> slots; // per position and note: index into entries, or -1
    std::vector<Entry> entries;
};

bool SearchMelodyStep(MelodySearchState& state, int32 index, MelodyPositionList& positions,
                      const MelodyIntervals& intervals, bool chordToneRepeats)
{
    allowed_notes_info& record = *positions.ItemAt(index);
    const allowed_notes_info* previousRecord = index >= 1 ? positions.ItemAt(index - 1) : nullptr;
    const allowed_notes_info* earlierRecord = index >= 2 ? positions.ItemAt(index - 2) : nullptr;
    const int32 previous = previousRecord != nullptr ? previousRecord->CurrentNote() : 0;
    const int32 earlier = earlierRecord != nullptr ? earlierRecord->CurrentNote() : 0;
    const int32 count = state.positionCount;

    record.untriedCount = record.workingCount;
    record.pickCount = 0;
    bool upPreference = true;

    for (;;) {
        if (record.pickCount > 11 || state.workLeft <= 0)
            return false;
        state.workLeft--;

        int16* slot = nullptr;
        bool picked = false;
        if (earlierRecord != nullptr && state.afterLeapRule != 4 &&
            std::abs(previous - earlier) >= 5) {
            slot = AfterLeapPick(record, state.afterLeapRule, previous, earlier, state.random);
            if (slot == nullptr)
                return false;
        } else if (record.untriedCount <= 0) {
            return false;
        } else if (record.untriedCount == 1) {
            slot = FirstUntried(record);
            if (slot == nullptr)
                return false;
        } else {
            Move move = Move::kNone;
            if (previousRecord != nullptr && state.target != 0) {
                const int32 remaining = count - index - 1 > 0 ? count - index - 1 : 1;
                const float a = float(std::abs(state.target - previous)) / float(remaining);
                if (state.target > previous) {
                    if (a >= 12.0f) {
                        picked = TakeExtremeForTarget(record, true);
                        move = picked ? Move::kNone : Move::kLeapUp;
                    } else if (a > 6.0f) {
                        move = Move::kLeapUp;
                    } else if (a > 2.5f) {
                        move = Move::kStepUp;
                    }
                } else {
                    if (a >= 12.0f) {
                        picked = TakeExtremeForTarget(record, false);
                        move = picked ? Move::kNone : Move::kLeapDown;
                    } else if (a > 6.0f) {
                        move = Move::kLeapDown;
                    } else if (a > 2.0f) {
                        move = Move::kStepDown;
                    }
                }
            }
            if (!picked && move == Move::kNone) {
                // Free choice.
                const float r1 = RandomDraw(state.random);
                const float r2 = RandomDraw(state.random);
                const float r3 = RandomDraw(state.random);
                upPreference = r3 < 0.5f;
                if (previousRecord != nullptr && r2 < state.repetition &&
                    (!chordToneRepeats || record.HasChordTone(FloorMod12(previous)))) {
                    PushPick(record, int16(previous));
                    picked = true;
                }
                if (!picked && previousRecord != nullptr && state.expectedness > 0.0f &&
                    state.scale != nullptr) {
                    const int32 degree = DegreeInScale(*state.scale, previous);
                    if (degree >= 0 && RandomDraw(state.random) <= state.expectedness &&
                        degree != 0) {
                        const int32 goal = ExpectedGoal(*state.scale, previous, degree,
                                                        state.random);
                        if (state.scale->ContainsNote(int16(goal)))
                            slot = FindUntried(record, goal);
                    }
                }
                if (!picked && slot == nullptr && previousRecord != nullptr) {
                    const bool step = r1 < state.stepProportion;
                    move = step ? (upPreference ? Move::kStepUp : Move::kStepDown)
                                : (upPreference ? Move::kLeapUp : Move::kLeapDown);
                }
            }
            if (!picked && slot == nullptr) {
                slot = RunMoves(record, previous, move, upPreference, state.random);
                if (slot == nullptr)
                    return false; // no move applies: the position has failed
            }
        }
        if (!picked)
            TakeWorking(record, slot);

        // Check the pick.
        const int32 note = record.CurrentNote();
        if (note < state.low || note > state.high)
            continue;
        if (index == count - 1)
            return true;
        allowed_notes_info& next = *positions.ItemAt(index + 1);
        if (record.absolute != 0 && next.absolute != 0) {
            next.workingCount = 0;
            for (int32 c = 0; c < next.candidateCount && c < allowed_notes_info::kMaxCandidates;
                 c++)
                next.AddWorking(next.candidates[c]);
        } else {
            const int16 bound = record.absolute == 0 && next.absolute != 0 ? int16(0)
                                                                           : state.bound;
            if (state.moves != nullptr) {
                state.moves->Build(index + 1, next, int16(note), bound, intervals, int16(state.low),
                                   int16(state.high));
            } else {
                BuildMoveCandidates(next, int16(note), bound, intervals, int16(state.low),
                                    int16(state.high));
            }
        }
        if (next.workingCount == 0 && index > state.bestDepth) {
            const int16 lowest = next.LowestCandidate();
            const int32 distance = std::abs(note - lowest);
            if (distance < state.bestDistance) {
                state.bestDepth = index;
                state.bestDistance = int16(distance);
                for (int32 p = 0; p + 1 < count; p++)
                    state.bestPath[p] = positions.ItemAt(p)->CurrentNote();
                state.bestPath[count - 1] = lowest;
                state.bestPathLength = count;
            }
            continue;
        }
        if (SearchMelodyStep(state, index + 1, positions, intervals, chordToneRepeats))
            return true;
    }
}

bool SearchMelodyPath(MelodyPositionList& positions, int16 bound, int32 afterLeapRule,
                      float stepProportion, const MelodyIntervals& intervals, float repetition,
                      int32 low, int32 high, float expectedness, const Scale* scale,
                      rnd_context* random, bool chordToneRepeats, int64 budget,
                      bool reuseMoves)
{
    const int32 total = positions.Count();
    if (total <= 0)
        return true;
    // The search state holds a 2 KB path; keep it off the stack of the caller's thread.
    auto state = std::make_unique<MelodySearchState>();
    state->positionCount = std::min(total, kMelodySearchMaxPath);
    for (int32 p = state->positionCount; p < total; p++)
        positions.ItemAt(p)->pickCount = 0;
    const allowed_notes_info& last = *positions.ItemAt(state->positionCount - 1);
    state->target = last.absolute != 0 ? last.LowestCandidate() : int16(0);
    state->bound = bound;
    state->afterLeapRule = afterLeapRule;
    state->stepProportion = stepProportion;
    state->repetition = repetition;
    state->expectedness = expectedness;
    state->low = low;
    state->high = high;
    state->scale = scale;
    state->random = random;
    state->workLeft = budget;
    MoveCache moves(reuseMoves ? state->positionCount : 0);
    state->moves = reuseMoves ? &moves : nullptr;

    allowed_notes_info& first = *positions.ItemAt(0);
    first.workingCount = 0;
    for (int32 c = 0; c < first.candidateCount && c < allowed_notes_info::kMaxCandidates; c++)
        first.AddWorking(first.candidates[c]);

    if (SearchMelodyStep(*state, 0, positions, intervals, chordToneRepeats))
        return true;
    for (int32 p = 0; p < state->positionCount; p++) {
        allowed_notes_info& record = *positions.ItemAt(p);
        if (p < state->bestPathLength) {
            record.pickCount = 1;
            record.picks[0] = state->bestPath[p];
        } else {
            record.pickCount = 0;
        }
    }
    return false;
}
