// "Modern Random Rhythm". What is delicate: the draws happen in a fixed order (the leading
// rest, each rest placement, the rotation, then the shuffle passes), and the rest indices
// for the shuffle are collected once after the rotation and not updated between passes, as
// the pattern's character depends on it.

#include "generators/rhythm/ModernRandomRhythm.h"

#include <algorithm>
#include <cmath>

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

namespace {

// clang-format off
constexpr RhythmParamRow kModernRandomParams[] = {
    {"density", "Density", 1, 59, 0, 0.0f, 1.0f, 0.5f, "%0F", "MIN", "", "MAX",
     "Density is proportional to the number of events.\nThe actual number of events depends "
     "also on other parameters."},
    {"complexity", "Rhythm|Simple (4/4)|Complex (8/4)", 1, 57, 15, 0, 1, 0, "", nullptr, nullptr,
     nullptr, "Select if the pattern consists of 4 or 8 quarter notes."},
    {"notes", "Notes|8th|16th", 1, 57, 15, 0, 1, 0, "", nullptr, nullptr, nullptr,
     "Select if the rhythm is based on 8th or 16th notes."},
    {"shuffle", "Shuffle|None|Once|Twice|3 Times", 1, 57, 15, 0, 3, 2, "", nullptr, nullptr,
     nullptr, "Select if additional randomization is needed\n(e.g. when the notes are too "
     "regularly placed)."},
};
// clang-format on

// The most cells a pattern holds: counts from a damaged or enveloped value stop here.
constexpr int32 kMaxRandomCells = 4096;

// Takes exactly one draw per call, so the order of calls is part of the pattern. Callers pass a
// count above zero: the pair list and the rest list are both checked for being empty first.
int32 RandomItemIndex(int32 count, rnd_context& state)
{
    return PickIndex(count, RandomFloat(&state), 0.999f);
}

} // namespace

// Lays the notes out evenly, adds the leftover rests one by one, then rotates and shuffles. A cell
// is not a slot: a 2 fills two sixteenth slots, a 0 or 1 fills one. Six eighths over 16 slots
// therefore end as ten cells, six 2s and four 0s.
std::vector<uint8> BuildModernRandomCells(int32 notes, int32 slots, int32 value, bool rotate,
                                          int32 passes, rnd_context& state)
{
    // At least one note keeps the division below valid and the result non-empty.
    notes = std::clamp(notes, 1, kMaxRandomCells);
    slots = std::clamp(slots, 0, kMaxRandomCells);
    // Goes negative when the notes alone overfill the slots. No rest is then added and the pattern
    // simply runs longer than `slots`.
    const int32 free = slots - value * notes;
    std::vector<uint8> cells;
    int32 rests = 0;
    if (free >= notes) {
        // Five sixteenths over 16 slots leave 11 free: each note gets 2 rests after it and 1 rest
        // is left to place.
        const int32 per = free / notes;
        for (int32 i = 0; i < notes; i++) {
            cells.push_back(uint8(value));
            cells.insert(cells.end(), size_t(per), 0);
        }
        rests = free - notes * per;
    } else {
        cells.assign(size_t(notes), uint8(value));
        rests = free;
    }
    // The draw happens only when a rest is left over, so the later draws shift with it.
    if (rests > 0 && RandomFloat(&state) < 0.3f) {
        cells.insert(cells.begin(), 0);
        rests--;
    }
    // A rest put between two notes splits that pair and creates no new one, so once no pair is
    // found the scan need not run again.
    bool pairsLeft = true;
    while (rests > 0) {
        if (pairsLeft) {
            std::vector<int32> pairs;
            for (size_t i = 0; i + 1 < cells.size(); i++) {
                if (cells[i] != 0 && cells[i + 1] != 0)
                    pairs.push_back(int32(i));
            }
            pairsLeft = !pairs.empty();
            if (pairsLeft) {
                const int32 i = pairs[size_t(RandomItemIndex(int32(pairs.size()), state))];
                cells.insert(cells.begin() + i + 1, 0);
                rests--;
                continue;
            }
        }
        std::vector<int32> runStarts;
        TArray<float> weights;
        for (size_t i = 0; i < cells.size();) {
            if (cells[i] != 0) {
                i++;
                continue;
            }
            size_t end = i;
            while (end < cells.size() && cells[end] == 0)
                end++;
            runStarts.push_back(int32(i));
            // Shorter runs of rests weigh more, 4 for a single rest, 2 for a run of two, 1 for a
            // run of four, which favours evening out the gaps. This stage serves the layout that
            // already has rests after each note; the packed layout has fewer rests than notes, so
            // its gaps between notes take them all.
            weights.Add(4.0f / float(end - i));
            i = end;
        }
        const int32 at =
            runStarts.empty() ? 0 : runStarts[size_t(PickWeightedIndex(weights, &state))];
        cells.insert(cells.begin() + at, 0);
        rests--;
    }
    if (rotate) {
        const int32 k = int32(RandomFloat(&state) * 3.0f);
        // Each turn moves the last cell to the front: 2 0 2 2 becomes 2 2 0 2. The shift in time
        // depends on the cell moved, an eighth or a sixteenth.
        for (int32 i = 0; i < k && !cells.empty(); i++)
            std::rotate(cells.rbegin(), cells.rbegin() + 1, cells.rend());
    }
    std::vector<int32> restIndices;
    for (size_t i = 0; i < cells.size(); i++) {
        if (cells[i] == 0)
            restIndices.push_back(int32(i));
    }
    // A pass moves a cell without changing the size, so the collected indices stay in range. After
    // the first pass they may point at notes, which are then moved instead.
    for (int32 pass = 0; pass < passes && !restIndices.empty(); pass++) {
        // The limit ends the search when no two indices are far enough apart, as with a single
        // rest; the draws are used up all the same.
        for (int32 attempt = 0; attempt < 201; attempt++) {
            const int32 count = int32(restIndices.size());
            const int32 u = restIndices[size_t(RandomItemIndex(count, state))];
            const int32 v = restIndices[size_t(RandomItemIndex(count, state))];
            // Indices one apart would put the cell back where it was.
            if (std::abs(u - v) < 2)
                continue;
            const int32 low = std::min(u, v);
            const int32 high = std::max(u, v);
            const uint8 moved = cells[size_t(low)];
            cells.erase(cells.begin() + low);
            // After the erase, high - 1 is the place just before the cell that stood at `high`.
            // With low 0 and high 3, 0 2 2 0 2 becomes 2 2 0 0 2.
            cells.insert(cells.begin() + (high - 1), moved);
            break;
        }
    }
    return cells;
}

void InitializeModernRandomRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Modern Random Rhythm", 0x20000, kModernRandomParams,
                         GenerateModernRandomRhythm);
}

// Turns the parameters into a cell pattern, then writes it from tick 0 over and over until the
// length is reached, cutting the last repeat short.
void GenerateModernRandomRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                                SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    const float density = ReadParam(*controller, 0, at);
    const bool complex = ReadParamInt(*controller, 1, at) == 1;
    const int32 value = ReadParamInt(*controller, 2, at) == 1 ? 1 : 2;
    const int32 passes = std::clamp(ReadParamInt(*controller, 3, at), 0, 16);
    const int32 c = complex ? 16 : 8;
    // Density 0 still gives half of the maximum: with c = 8, density 0 gives 4 notes, 0.5 gives 6
    // and 1 gives 8.
    const int32 notes =
        std::clamp(TruncateToInt(std::floor((density + 1.0f) * 0.5f * float(c))), 1, c);
    const int32 slots = complex ? 32 : 16;
    rnd_context state = TakeSeededState(*controller, 0);
    // A shuffle setting of 0 also turns the rotation off.
    const std::vector<uint8> cells =
        BuildModernRandomCells(notes, slots, value, passes > 0, passes, state);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    // 64-bit, so the step past the end cannot overflow when the length is close to the 32-bit
    // limit.
    int64 p = 0;
    for (size_t i = 0; p < length && !cells.empty(); i = (i + 1) % cells.size()) {
        const uint8 cell = cells[i];
        if (cell == 2)
            InsertRhythmEvent(rhythm, MakeRhythmEvent(ClampTick(p), 96, 255, 0));
        else if (cell == 1)
            InsertRhythmEvent(rhythm, MakeRhythmEvent(ClampTick(p), 64, 255, 0));
        // A rest advances by a sixteenth, 64 ticks, just like a sixteenth note. An eighth sounds
        // for 96 of its 128 ticks.
        p += cell == 2 ? 128 : 64;
    }
}

void ModernRandomRhythmToNoteList(PhraseController* controller, NoteList& target, int32 noteCount,
                                  float ignored1, int32 ignored2, int32 sixteenths, int32 ignored3)
{
    (void)ignored1;
    (void)ignored2;
    (void)ignored3;
    if (controller == nullptr || target.length == 0)
        return;
    const int32 notes = noteCount < 0 ? 8 : (noteCount == 0 ? 1 : noteCount);
    // Divides first, so only whole quarters of 256 ticks count: a length of 1000 gives 3 quarters,
    // 12 slots. Below 256 there are no slots and the notes follow each other without rests.
    const int32 slots = target.length / 256 * 4;
    const int32 value = sixteenths != 0 ? 1 : 2;
    rnd_context state = TakeSeededState(*controller, 0);
    // The two passes change nothing (and draw nothing) when the pattern holds no rest.
    const std::vector<uint8> cells = BuildModernRandomCells(notes, slots, value, true, 2, state);
    target.notes.SetCount(0);
    int64 p = 0;
    for (size_t i = 0; p < target.length && !cells.empty(); i = (i + 1) % cells.size()) {
        const uint8 cell = cells[i];
        if (cell != 0) {
            BasicNote note;
            note.position = ClampTick(p);
            note.length = cell == 2 ? 96 : 64;
            note.velocity = 1.0f;
            // One-based cell index within the pattern, rests counted, so a note has the same index
            // in each repeat: 2 0 2 gives 1 and 3.
            note.source_index = int32(i) + 1;
            target.notes.Add(note);
        }
        p += cell == 2 ? 128 : 64;
    }
}
