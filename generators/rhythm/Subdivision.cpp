// "Subdivision" and "Polyrhythm". What is delicate: the splitting draws from a copy of the
// "numsub" parameter's state in a fixed order (some draws step, some only peek), so the
// same controller gives the same pieces every time; and the polyrhythm grids run on from the
// list's start, leaving out points closer than 17 ticks to the next grid point.

#include "generators/rhythm/Subdivision.h"

#include <algorithm>
#include <vector>

#include "generators/GeneratorRegistry.h"
#include "generators/rhythm/RhythmGeneratorSupport.h"
#include "phrase/NoteList.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

namespace {

// A piece this long or longer may still be chosen for a split, so a 64-tick piece can become two
// of 32, which are then left alone. Only the choice of the next piece tests this; the first split
// in Subdivide is made without it.
constexpr int32 kShortestPiece = 64;

// clang-format off
constexpr RhythmParamRow kSubdivisionParams[] = {
    {"mode", "Subdivision|Random Weighted|Random|Successive", 1, 57, 15, 0, 2, 0, "",
     nullptr, nullptr, nullptr,
     "Subdivision mode.\nRandom Weighted: the piece to split next is chosen at a random "
     "position, so longer pieces are split more often.\nRandom: any piece long enough may be "
     "split next.\nSuccessive: the split goes on with the piece just made, or with the "
     "longest interval when that is too short."},
    {"numsub", "Number of subdivisions", 0x4000001, 1, 0, 1, 32, 6, "%.0f", "1", "", "32",
     "Specify the number of subdivisions."},
};

constexpr const char* kDivisionHelp =
    "Specify the number of events to put\nin the interval specified below.\nE.g. dividing 4 "
    "beats into 3 and 5 will\nresult in a polyrhythm.";
// GeneratePolyrhythm reads these rows by index, 0 to 2 for the divisions and 3 for the beats, so
// their order must not change.
constexpr RhythmParamRow kPolyrhythmParams[] = {
    {"div1", "Division1", 1, 1, 0, 1, 16, 2, "%.0f", "IGNORE", "", "16", kDivisionHelp},
    {"div2", "Division2", 1, 1, 0, 1, 16, 3, "%.0f", "IGNORE", "", "16", kDivisionHelp},
    {"div3", "Division3", 1, 1, 0, 1, 16, 0, "%.0f", "IGNORE", "", "16", kDivisionHelp},
    {"beats", "Beats To Divide", 1, 1, 0, 1, 16, 4, "%.0f", "1", "", "16",
     "Number of beats to divide."},
};
// clang-format on

// Splits piece h in two; an odd number of quarters (at least 3) splits at a quarter.
void SplitPiece(std::vector<int32>& pieces, int32 h, rnd_context& state)
{
    const int32 v = pieces[size_t(h)];
    int32 first = v >> 1;
    const int32 quarters = v >> 8;
    // Only an odd count of whole quarters, 3 or more, draws a random number here, so the lengths
    // reached decide how far the random state moves.
    if (quarters > 1 && (quarters & 1) != 0) {
        const float r = RandomFloat(&state);
        // Rounds the half down to a quarter, then adds one quarter on half of the draws: 768
        // halves to 384, giving 256 or 512, and the second piece takes the rest.
        first = (v / 2) / 256 * 256 + (r >= 0.5f ? 256 : 0);
    }
    pieces[size_t(h)] = first;
    pieces.insert(pieces.begin() + h + 1, quarters > 1 && (quarters & 1) != 0 ? v - first : v >> 1);
}

// Expects at least one piece; among equal lengths the earliest wins, because the comparison is
// strict.
int32 LongestPiece(const std::vector<int32>& pieces)
{
    int32 best = 0;
    for (int32 i = 1; i < int32(pieces.size()); i++) {
        if (pieces[size_t(i)] > pieces[size_t(best)])
            best = i;
    }
    return best;
}

int32 FirstLongEnough(const std::vector<int32>& pieces)
{
    for (int32 i = 0; i < int32(pieces.size()); i++) {
        if (pieces[size_t(i)] >= kShortestPiece)
            return i;
    }
    return -1;
}

// Walks the running sum of lengths, each piece covering its start but not its end. A tick behind
// the last piece falls to the last piece, so the index is usable for any non-empty list.
int32 PieceAt(const std::vector<int32>& pieces, int32 tick)
{
    int64 start = 0;
    for (int32 i = 0; i < int32(pieces.size()); i++) {
        if (tick >= start && tick < start + pieces[size_t(i)])
            return i;
        start += pieces[size_t(i)];
    }
    return int32(pieces.size()) - 1;
}

// The pieces of `length` after `n` splits in `mode`.
std::vector<int32> Subdivide(int32 length, int32 mode, int32 n, rnd_context& state)
{
    // A mode outside 0 to 2, or a count below 1, skips both branches and returns this single whole
    // piece.
    std::vector<int32> pieces{length};
    // Each split adds one piece, so room for the capped count plus one keeps the inserts from
    // reallocating. The cap is repeated here because n is limited only on the next line.
    pieces.reserve(size_t(std::min(std::max(n, 0), kMaxSubdivisions)) + 1);
    n = std::min(n, kMaxSubdivisions);
    int32 h = 0;
    if (mode == 2) {
        while (n > 0) {
            SplitPiece(pieces, h, state);
            // Goes on with the second half when the peeked value is above 0.5, otherwise with the
            // first. The index stays valid because the split has just put a piece at h + 1.
            if (PeekFloat(state) > 0.5f)
                h++;
            if (pieces[size_t(h)] < kShortestPiece) {
                h = LongestPiece(pieces);
                if (pieces[size_t(h)] < kShortestPiece)
                    break;
            }
            // The peek above left the state where it was, so this step is what moves it on for the
            // next round. Removing or moving it changes every later choice.
            RandomStep(state);
            n--;
        }
    } else if ((mode == 0 || mode == 1) && n >= 1) {
        for (;;) {
            SplitPiece(pieces, h, state);
            const int32 count = int32(pieces.size());
            int32 next = -1;
            // Up to six draws look for a piece that can still be split; after that the first long
            // enough piece is taken, and if there is none the splitting ends with fewer pieces
            // than asked for.
            for (int32 attempt = 0; attempt < 6 && next < 0; attempt++) {
                const float r = RandomFloat(&state);
                int32 candidate = 0;
                // Mode 1 draws an index, mode 0 a tick. With pieces 512, 256, 256 and r = 0.4,
                // mode 1 takes index 1 (1.2 cut down), while mode 0 takes tick 409, which lies in
                // piece 0.
                if (mode == 1) {
                    candidate =
                        r < 0.0f ? 0 : (r > 0.99f ? count - 1 : TruncateToInt(count * double(r)));
                } else {
                    const int32 g =
                        r < 0.0f ? 0 : (r > 0.99f ? length - 1 : TruncateToInt(double(length) * r));
                    candidate = PieceAt(pieces, g);
                }
                candidate = std::clamp(candidate, 0, count - 1);
                if (pieces[size_t(candidate)] >= kShortestPiece)
                    next = candidate;
            }
            if (next < 0)
                next = FirstLongEnough(pieces);
            if (next < 0)
                break;
            h = next;
            if (--n <= 0)
                break;
        }
    }
    return pieces;
}

} // namespace

void InitializeSubdivision(PhraseController& controller)
{
    // The row order fixes the indices that both subdivision functions read: 0 is "mode", 1 is
    // "numsub".
    SetUpRhythmGenerator(controller, "Subdivision", 0x20000, kSubdivisionParams,
                         GenerateSubdivision);
}

void InitializePolyrhythm(PhraseController& controller)
{
    SetUpRhythmGenerator(controller, "Polyrhythm", 0, kPolyrhythmParams, GeneratePolyrhythm);
}

void GenerateSubdivision(PhraseController* controller, const PhraseApplyTarget& target,
                         SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    if (length == 0)
        return;
    const int32 at = instance.position;
    const int32 mode = ReadParamInt(*controller, 0, at);
    const int32 n = controller->params.Count() >= 2 ? ReadParamInt(*controller, 1, at) : 0;
    // The random state comes from "numsub" at index 1, or from the last parameter when the
    // controller holds fewer than two.
    rnd_context state = TakeSeededState(*controller, std::min(1, controller->params.Count() - 1));
    const std::vector<int32> pieces = Subdivide(length, mode, n, state);
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    int64 position = 0;
    for (const int32 piece : pieces) {
        const int32 tick = ClampTick(position);
        // Pieces starting on a whole quarter, a multiple of 256, get velocity 255 and the others
        // 254.
        rhythm.AddEvent(MakeRhythmEvent(tick, piece, (tick & 0xFF) == 0 ? 255 : 254, 0x800));
        position += piece;
    }
}

void SubdivisionRhythmToNoteList(PhraseController* controller, NoteList* out)
{
    // Returning here leaves the notes already in the list untouched; they are cleared only once
    // the new pieces exist.
    if (controller == nullptr || out == nullptr || out->length == 0)
        return;
    const int32 mode = ReadParamInt(*controller, 0, 0);
    const int32 n = controller->params.Count() >= 2 ? ReadParamInt(*controller, 1, 0) : 0;
    rnd_context state = TakeSeededState(*controller, std::min(1, controller->params.Count() - 1));
    const std::vector<int32> pieces = Subdivide(out->length, mode, n, state);
    out->notes.SetCount(0);
    int64 position = 0;
    for (int32 i = 0; i < int32(pieces.size()); i++) {
        BasicNote note;
        note.position = ClampTick(position);
        note.length = pieces[size_t(i)];
        note.velocity = 1.0f;
        // Numbered from 1 in the order of the pieces.
        note.source_index = i + 1;
        out->notes.Add(note);
        position += pieces[size_t(i)];
    }
}

void GeneratePolyrhythm(PhraseController* controller, const PhraseApplyTarget& target,
                        SongContext* context, uint32 flags)
{
    (void)flags;
    const RhythmApply begun = BeginRhythmApply(controller, target, context);
    if (begun.instance == nullptr)
        return;
    PhraseInstance& instance = *begun.instance;
    const int32 length = begun.length;
    const int32 at = begun.at;
    const int32 d1 = ReadParamInt(*controller, 0, at);
    const int32 d2 = ReadParamInt(*controller, 1, at);
    const int32 d3 = ReadParamInt(*controller, 2, at);
    const int32 beats = controller->params.Count() >= 4 ? ReadParamInt(*controller, 3, at) : 0;
    PhraseNoteList& rhythm = StartRhythm(instance, length);
    // A first division below 1 has no grid step: the rhythm stays empty.
    if (d1 < 1)
        return;
    const int64 span = int64(beats) * 256;
    const int64 p1 = span / d1;
    // A period of 0 switches this grid off in the loop below. That covers a division of 0 or 1 as
    // well as one too fine for two ticks per step.
    const int64 p2 = d2 > 1 && span / d2 >= 2 ? span / d2 : 0;
    const int64 p3 = d3 > 1 && span / d3 >= 2 ? span / d3 : 0;
    // With zero beats p1 would be 0, and the loop that advances g1 would never end.
    if (p1 < 2)
        return;
    int64 o = 0;
    int32 mark = 1;
    int64 g1 = 0;
    int64 g2 = 0;
    int64 g3 = 0;
    while (o < int64(length) - 16) {
        // The mark was set when the previous round chose this point, so it names the grid the
        // point came from; the start at 0 counts as the first grid.
        const uint8 velocity = mark == 1 ? 255 : (mark == 2 ? 254 : 253);
        const PhraseNoteEvent note = MakeRhythmEvent(int32(o), 0, velocity, 0);
        while (g1 <= o)
            g1 += p1;
        if (p2 > 0) {
            while (g2 <= o)
                g2 += p2;
        }
        if (p3 > 0) {
            while (g3 <= o)
                g3 += p3;
        }
        // The nearest next grid point wins. The strict comparisons give a shared point to the
        // lower-numbered division, and so the higher velocity.
        int64 v = g1;
        mark = 1;
        if (p2 > 0 && g2 < v) {
            v = g2;
            mark = 2;
        }
        if (p3 > 0 && g3 < v) {
            v = g3;
            mark = 3;
        }
        // Of two close points the later one stays. Four beats in 3 and 5 give steps of 341 and
        // 204, whose points 1020 and 1023 lie 3 ticks apart: 1020 is dropped and 1023 is judged
        // against its own successor.
        if (v - o > 16)
            InsertRhythmEvent(rhythm, note);
        o = v;
    }
    // The events went in with length 0, so this has to follow the loop, when all starts are in the
    // list.
    rhythm.MakeLegato();
}
