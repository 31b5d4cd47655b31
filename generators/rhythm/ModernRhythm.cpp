// "Modern Rhythm", "Modern Irregular Rhythm" and "Modern Rhythm Patterns". What is
// delicate: the draws of one call happen in a fixed order (lead-in, transforms, divisions,
// then notes), and each transform keeps the total of the cells, so the groups still fill
// the length; the pattern tables are copied exactly.

#include "generators/rhythm/ModernRhythm.h"

#include <algorithm>

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

namespace {

// clang-format off
constexpr RhythmParamRow kModernParams[] = {
    {"divide", "Divide 3-Note Groups|No|1-2|2-1|Randomly|Randomly For Each", 1, 57, 15, 0, 4, 3,
     "", nullptr, nullptr, nullptr,
     "For the rhythm small groups of 3 16th notes are created.\nDividing them into 1-2 or 2-1 "
     "is typical.\n[b]Randomly[/b]: one random division is used for every group.\n"
     "[b]Randomly For Each[/b]: a random division is used for each group."},
    {"leadin", "Lead-in 8th Notes|None|One|Two|Random", 1, 57, 15, 0, 3, 3, "", nullptr, nullptr,
     nullptr, "Select the lead-in notes before the groups of 3 16th notes."},
    {"remove16th", "Remove 16th Notes|No|Yes", 1, 57, 15, 0, 1, 0, "", nullptr, nullptr, nullptr,
     "Remove the single 16th notes from the rhythm; the others keep their places."},
    {"complexity", "Complexity|Simple|Medium|Complex", 1, 57, 15, 0, 2, 0, "", nullptr, nullptr,
     nullptr, "Rhythm complexity"},
};

// The row order matters: GenerateModernIrregularRhythm reads these settings back by index, 0 for
// the division up to 4 for the note length. "divused" is a bit mask in which bit k allows a length
// of k + 1 divisions, so 30 allows 2, 3, 4 and 5.
constexpr RhythmParamRow kIrregularParams[] = {
    {"division", "Division|1/32|1/16|1/8|1/4", 1, 59, 15, 0, 3, 1, "", nullptr, nullptr, nullptr,
     "Base division: all events are placed on a multiple of this division."},
    {"divused", "Divisions used|1|2|3|4|5|6|7|8", 1, 57, 17, 0, 255, 30, "", nullptr, nullptr,
     nullptr,
     "Select note lengths to use in the rhythm. The more values you highlight, the more "
     "varied the pattern will be.\nWhen the division is 1/16, these lengths are 1/16, 2/16, "
     "3/16 etc"},
    {"longnote", "Insert a single 'long' note|No|Beginning|Middle|End", 1, 57, 15, 0, 3, 0, "",
     nullptr, nullptr, nullptr,
     "It is possible to use a single 'long' note in the rhythm,\nwhich is useful for chords."},
    {"longlen", "'Long' note length", 0x4000001, 1, 0, 1, 128, 8, "%.0f", "1", "", "128",
     "Specify the length of the 'long' note used, in 'divisions'."},
    {"lengths", "Note length|Random setting|Random for each note|Until next note|1|<=2|<=3|<=4|"
     "<=5|<=6|<=7|<=8", 1, 57, 16, 0, 10, 2, "", nullptr, nullptr, nullptr,
     "Select note lengths to use in the rhythm. When the division is 1/16, these lengths are "
     "1/16, maximum 2/16, maximum 3/16 etc"},
};

// Row 0 picks the span that is filled and then repeated, row 1 the pattern table; both are read by
// index in GenerateModernRhythmPatterns.
constexpr RhythmParamRow kPatternParams[] = {
    {"complexity", "Rhythm|Simple (4/4)|Complex (8/4)", 1, 57, 15, 0, 1, 0, "", nullptr, nullptr,
     nullptr, "Select if the pattern consists of 4 or 8 quarter notes."},
    {"notes", "Notes|8th|16th", 1, 57, 15, 0, 1, 0, "", nullptr, nullptr, nullptr,
     "Select if the rhythm is based on 8th or 16th notes."},
};
// clang-format on

constexpr const char* kEighthPatterns[28] = {"O.O.O",
                                             "Ooo",
                                             "O.o",
                                             "OOOO",
                                             "O-O-",
                                             "-O.O.",
                                             ".O.O-",
                                             "O.o.oo.",
                                             "O..o.o.",
                                             "QQ.Q.",
                                             "Q..Qo.",
                                             ".Q.Qo.",
                                             "o..o..o.",
                                             "Q.Q.Q.Q.",
                                             "o..o..o..o..o..o",
                                             "oo.oo.oo.oo.oo.o",
                                             "O.O.O.O.O-",
                                             "O.O.O--O-",
                                             "O-O-O.O.O",
                                             "-OO-O.O.O",
                                             "-O.O.O.O.O",
                                             "-Q.Q.Q--Q",
                                             "QQ.Q.QQ.Q.",
                                             "Q..Qo.Q.o.Q.",
                                             "O.O.O..O..O",
                                             "O.O.O..",
                                             "O..O.o...o..",
                                             "OO-O.o----"};
// The sizes 28 and 21 are repeated as plain numbers where a pattern is drawn, so a table that
// grows or shrinks needs its count changed there too. Each character moves the position on by 64
// or 128 ticks; ".oo." covers 4 * 64 = 256 ticks.
constexpr const char* kSixteenthPatterns[21] = {".oo.",
                                                "o.o.o..o",
                                                "o..o..o.",
                                                "..o.o..o",
                                                "o..o..o..o..",
                                                "..o..o..o..o..o.",
                                                ".oo.oo..o.oo..o.",
                                                "o.o.o..o.o.o..o.",
                                                "..o.o..o..o.o..o",
                                                "..o.o..o..o.o.o.",
                                                "..o.o.o.oo.o.o.o",
                                                "o...o..o.o..o...",
                                                "..o.o..o..o..o..",
                                                "..o.o..o.o..o...",
                                                "...o.o.oo.o.o.o.",
                                                "..oo.o.oo.o.o.o.",
                                                "o.o.o..",
                                                ".o.o.o.",
                                                ".o..oo.",
                                                "o..o..",
                                                "o..o..o.."};

// The most cells or durations a call lays: a huge length stops growing its lists here.
constexpr int32 kMaxCells = 1 << 16;

// The transform choice of a draw: 0 pair split, 1 triple shortening, 2 group split.
int32 TransformOf(float x)
{
    return x < 0.4f ? 0 : (x < 0.6f ? 1 : 2);
}

// Turns two neighbouring cells 3 3 into 2 2 2, which keeps their sum of 6.
void PairSplit(std::vector<uint8>& cells, rnd_context& state)
{
    if (cells.size() < 2)
        return;
    std::vector<int32> candidates;
    // Pairs may overlap: 3 3 3 offers both k = 0 and k = 1.
    for (size_t k = 0; k + 1 < cells.size(); k++) {
        if (cells[k] == 3 && cells[k + 1] == 3)
            candidates.push_back(int32(k));
    }
    // Returning before the draw means that a list without a pair leaves the random state as it
    // was, which shifts what the later draws receive.
    if (candidates.empty())
        return;
    const int32 k = candidates[size_t(PickIndex(int32(candidates.size()), RandomFloat(&state)))];
    cells[size_t(k)] = 2;
    cells[size_t(k) + 1] = 2;
    cells.insert(cells.begin() + k + 1, 2);
}

// Turns one 3 into 2 2, which adds a sixteenth, and takes that sixteenth back from the last cell.
// With 3 3 3 1 and k = 0 the cells become 2 2 3 3 1 and then 2 2 3 3, still 10 in total.
void GroupSplit(std::vector<uint8>& cells, rnd_context& state)
{
    std::vector<int32> candidates;
    for (size_t k = 0; k < cells.size(); k++) {
        if (cells[k] == 3)
            candidates.push_back(int32(k));
    }
    if (candidates.empty())
        return;
    const int32 k = candidates[size_t(PickIndex(int32(candidates.size()), RandomFloat(&state)))];
    cells[size_t(k)] = 2;
    cells.insert(cells.begin() + k + 1, 2);
    // A last cell of 1 is removed rather than lowered, because a zero cell would stop the note
    // loop in GenerateModernRhythm.
    if (cells.back() == 1)
        cells.pop_back();
    else
        cells.back()--;
}

// Shortens one cell in every separate run of three 3s and gives the lost sixteenth to the end of
// the list. For 3 3 3 with f = 0 the result is 3 2 3 1, still 9; with f = 1 the shortened cell is
// also the last one and grows straight back to 3.
void TripleShortening(std::vector<uint8>& cells, rnd_context& state)
{
    // One draw serves all triples of the call, and it is made even when no triple is found. The
    // test against 0.99 keeps f at 1 when x is 1, where the product would give 2 and index past
    // the triple.
    const float x = RandomFloat(&state);
    const size_t f = x > 0.99f ? 1 : size_t(x * 2.0f);
    size_t i = 0;
    // The size test comes first because the subtraction is unsigned and would wrap for fewer than
    // two cells. The size is read again on each pass, since the body can append a cell.
    while (cells.size() >= 2 && i < cells.size() - 2) {
        if (cells[i] == 3 && cells[i + 1] == 3 && cells[i + 2] == 3) {
            cells[i + 1 + f] = 2;
            // The last cell never grows beyond 3: a full one is followed by a new cell of 1
            // instead.
            if (cells.back() >= 3)
                cells.push_back(1);
            else
                cells.back()++;
            i += 3;
        } else {
            i++;
        }
    }
}

// One draw picks the transform, and the chosen one then makes its own draw if it needs it. A
// second call works on the cells the first one left.
void Transform(std::vector<uint8>& cells, rnd_context& state)
{
    switch (TransformOf(RandomFloat(&state))) {
    case 0:
        PairSplit(cells, state);
        break;
    case 1:
        TripleShortening(cells, state);
        break;
    default:
        GroupSplit(cells, state);
        break;
    }
}

PhraseNoteEvent ModernEvent(int64 position, int32 length, uint32 flags, int8 note)
{
    return MakeRhythmEvent(ClampTick(position), length, 255, flags, note);
}

} // namespace

// Fills the length with 3s, transforms and divides them, joins single sixteenths and only then
// puts the lead-in in front, so no later step can alter the lead-in. A length of 1024 with one
// lead-in leaves 16 - 2 = 14 sixteenths, first laid as 3 3 3 3 2.
std::vector<uint8> BuildModernRhythmCells(int32 length, int32 leadIn, int32 divide,
                                          int32 complexity, rnd_context& state)
{
    leadIn = std::clamp(leadIn, 0, 3);
    // Only the random choice uses up a draw here. The test against 0.99 keeps the result within 0
    // to 2 even for a draw of 1.
    if (leadIn == 3) {
        const float x = RandomFloat(&state);
        leadIn = x > 0.99f ? 2 : int32(x * 3.0f);
    }
    std::vector<uint8> cells;
    // Only whole quarters of 256 ticks count: a length of 1000 gives 3 * 4 = 12 sixteenths. Each
    // lead-in takes two of them, so a short length can go below zero, and then no groups are laid.
    int64 sixteenths = int64(length / 256) * 4 - 2 * int64(leadIn);
    sixteenths = std::min<int64>(sixteenths, int64(kMaxCells) * 3);
    while (sixteenths > 2) {
        cells.push_back(3);
        sixteenths -= 3;
    }
    // The 1 or 2 sixteenths that do not fill a group become a short last cell.
    if (sixteenths > 0)
        cells.push_back(uint8(sixteenths));
    if (complexity > 0) {
        Transform(cells, state);
        if (complexity == 2)
            Transform(cells, state);
    }
    if (divide >= 1 && divide <= 4) {
        // Choice 3 draws once before the loop, even if no group of 3 is left; choice 4 draws
        // inside the loop, once for each group.
        const bool sameDraw = divide == 3;
        const float once = sameDraw ? RandomFloat(&state) : 0.0f;
        std::vector<uint8> divided;
        for (const uint8 cell : cells) {
            if (cell != 3) {
                divided.push_back(cell);
                continue;
            }
            bool shortFirst = divide == 1;
            if (divide == 3)
                shortFirst = once < 0.5f;
            else if (divide == 4)
                shortFirst = !(RandomFloat(&state) >= 0.5f);
            divided.push_back(shortFirst ? 1 : 2);
            divided.push_back(shortFirst ? 2 : 1);
        }
        cells.swap(divided);
    }
    // Two single sixteenths side by side become one eighth: 2 1 followed by 1 2 turns into 2 2 2.
    // The joined cell therefore also survives the removal of sixteenths later. Pairs are taken
    // from the left, so 1 1 1 gives 2 1.
    std::vector<uint8> merged;
    for (size_t i = 0; i < cells.size(); i++) {
        if (cells[i] == 1 && i + 1 < cells.size() && cells[i + 1] == 1) {
            merged.push_back(2);
            i++;
        } else {
            merged.push_back(cells[i]);
        }
    }
    merged.insert(merged.begin(), size_t(leadIn), 2);
    return merged;
}

void InitializeModernRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Modern Rhythm", 0x20000, kModernParams, GenerateModernRhythm);
}

void InitializeModernIrregularRhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Modern Irregular Rhythm", 0x20000, kIrregularParams,
                         GenerateModernIrregularRhythm);
}

void InitializeModernRhythmPatterns(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Modern Rhythm Patterns", 0x20000, kPatternParams,
                         GenerateModernRhythmPatterns);
}

void GenerateModernRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                          SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    const int32 divide = ReadParamInt(*controller, 0, at);
    const int32 leadIn = ReadParamInt(*controller, 1, at);
    const bool remove16th = ReadParamInt(*controller, 2, at) != 0;
    const int32 complexity = ReadParamInt(*controller, 3, at);
    rnd_context state = TakeSeededState(*controller, 0);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    const std::vector<uint8> cells =
        BuildModernRhythmCells(length, leadIn, divide, complexity, state);
    // This happens for a length under 256 without a lead-in; the rhythm has been started by then
    // and gets no notes here.
    if (cells.empty())
        return;
    int64 p = 0;
    // The loop runs by position and not by cell count. When the cells end early, as with a length
    // that is not whole quarters, the last cell is repeated; when they reach too far, those
    // starting at or after the length are dropped.
    for (size_t i = 0; p < length; i++) {
        const uint8 c = cells[std::min(i, cells.size() - 1)];
        if (c == 0)
            break; // a zero cell would never move on
        // Only the note is left out; the position below still moves on by the cell, so the
        // following notes do not shift.
        if (!(remove16th && c == 1))
            InsertRhythmEvent(rhythm, ModernEvent(p, 64 * c, kNoteGeneratedRhythm, 60));
        p += 64 * c;
    }
}

void GenerateModernIrregularRhythm(PhraseController* controller, const PhraseApplyTarget& target,
                                   SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    static constexpr int32 kBase[4] = {32, 64, 128, 256};
    const int32 base = kBase[std::clamp(ReadParamInt(*controller, 0, at), 0, 3)];
    const int32 used = ReadParamInt(*controller, 1, at);
    const int32 longMode = ReadParamInt(*controller, 2, at);
    const int64 longLength = int64(base) * std::clamp(ReadParamInt(*controller, 3, at), 0, 1 << 16);
    int32 lengths = ReadParamInt(*controller, 4, at);
    rnd_context state = TakeSeededState(*controller, 0);
    PhraseNoteList& rhythm = StartRhythm(instance, length);

    std::vector<int32> allowed;
    for (int32 k = 0; k < 8; k++) {
        if ((used & (1 << k)) != 0)
            allowed.push_back((k + 1) * base);
    }
    // With no length selected, one division is used, so the pick has something to choose from and
    // the loop below moves forward.
    if (allowed.empty())
        allowed.push_back(base);
    std::vector<int64> durations;
    int64 total = 0;
    // Makes one draw per duration and may overshoot, so the last duration can reach past the
    // length.
    while (total < length && int32(durations.size()) < kMaxCells) {
        const int32 pick = PickIndex(int32(allowed.size()), RandomFloat(&state), 0.999f);
        durations.push_back(allowed[size_t(pick)]);
        total += allowed[size_t(pick)];
    }
    if (longMode == 1) {
        durations.insert(durations.begin(), longLength);
    } else if (longMode == 2 && !durations.empty()) {
        // Counts in j how many leading durations are summed before the long note no longer fits
        // behind them. With a length of 1024, eight durations of 128 and a long note of 512, j
        // stops at 5.
        size_t j = 1;
        int64 s = durations[0];
        while (durations.size() >= 2 && longLength + s <= length && j < durations.size())
            s += durations[j++];
        size_t index = 1;
        // With j = 5 the index is 1 to 3 for draws below 1, so the long note starts between 128
        // and 384 in that example. It is never put before the first duration, and no draw is made
        // when j is 2 or less.
        if (j > 2)
            index = 1 + size_t(RandomFloat(&state) * float(j - 2));
        durations.insert(durations.begin() + std::min(index, durations.size()), longLength);
    } else if (longMode == 3) {
        durations.push_back(longLength);
        total += longLength;
        // Makes room by dropping durations from the front, so the long note stays last. Four
        // durations of 320 and a long note of 512 total 1792; for a length of 1024 three are
        // dropped, leaving 832.
        while (!durations.empty() && total > length) {
            total -= durations.front();
            durations.erase(durations.begin());
        }
    }
    int64 p = 0;
    for (const int64 duration : durations) {
        // Inserting a long note at the beginning or middle removes nothing, so the durations
        // pushed past the end are left out here.
        if (p >= length)
            break;
        InsertRhythmEvent(rhythm, MakeRhythmEvent(ClampTick(p), ClampTick(duration), 255, 0));
        p += duration;
    }
    // Replaces the random setting by one of 1 to 5 for draws below 1, the same for the whole
    // rhythm. The draw comes after those for the durations, so it cannot change where notes start.
    if (lengths == 0)
        lengths = 1 + int32(RandomFloat(&state) * 5.0f);
    if (lengths == 1) {
        rhythm.RandomLengthsOnGrid(base, &state);
    } else if (lengths == 2) {
        rhythm.MakeLegato();
    } else if (lengths >= 3) {
        // Setting 3 means at most one division, 10 at most eight; setting 5 with a base of 64
        // gives 192 ticks.
        const int64 limit = int64(lengths - 2) * base;
        for (int32 i = 0; i < rhythm.events.Count(); i++) {
            const int64 next =
                i + 1 < rhythm.events.Count() ? rhythm.events[i + 1].position : rhythm.length;
            const int64 room = next - rhythm.events[i].position;
            // The shorter of limit and room wins, so a note ends by the next start, or by the end
            // of the rhythm for the last note.
            rhythm.events[i].length = ClampTick(std::min(limit, room));
        }
    }
}

void GenerateModernRhythmPatterns(PhraseController* controller, const PhraseApplyTarget& target,
                                  SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    const int64 span = ReadParamInt(*controller, 0, at) == 1 ? 2048 : 1024;
    const bool sixteenths = ReadParamInt(*controller, 1, at) == 1;
    rnd_context state = TakeSeededState(*controller, 0);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    // Notes come span copy by span copy, out of order: gathered first, then put in position
    // order with the earlier written first among equal starts, as insertion would.
    std::vector<PhraseNoteEvent> written;
    // Writes a note at p and again every span. The test at == p lets the first copy through
    // whatever the length; only the repeats are bounded by it. This at hides the outer one used to
    // read the settings.
    auto write = [&written, span, length](int64 p, int32 noteLength) {
        for (int64 at = p; at == p || at < length; at += span)
            written.push_back(MakeRhythmEvent(ClampTick(at), noteLength, 255, 0));
    };
    int64 p = 0;
    // Chains randomly drawn patterns, one draw each, until the span is full. Every character moves
    // p forward and no pattern is empty, so the loop ends.
    while (p < span) {
        const int32 count = sixteenths ? 21 : 28;
        const char* pattern = (sixteenths ? kSixteenthPatterns
                                          : kEighthPatterns)[PickIndex(count, RandomFloat(&state))];
        for (const char* c = pattern; *c != '\0'; c++) {
            // Cuts the last pattern at the span; the rest of its characters are ignored.
            if (p >= span)
                break;
            switch (*c) {
            case '.':
                p += 64;
                break;
            case '-':
                p += 128;
                break;
            case 'o':
                write(p, 64);
                p += 64;
                break;
            // The note sounds for 96 of the 128 ticks it takes up, while an 'o' fills its 64.
            // "O.o" thus puts notes at 0 and 192 and ends at 256.
            default: // 'O' and 'Q'
                write(p, 96);
                p += 128;
                break;
            }
        }
    }
    // With a span of 1024, notes at 0 and 128 are gathered as 0, 1024, 128, 1152 when the length
    // is 2048.
    std::stable_sort(
        written.begin(), written.end(),
        [](const PhraseNoteEvent& a, const PhraseNoteEvent& b) { return a.position < b.position; });
    for (const PhraseNoteEvent& event : written)
        rhythm.AddEvent(event);
}
