// The position search of the guitar conversion: range folding, candidates per note start,
// then windows of a depth-limited search over position paths scored by hand movement.
//
// The number of paths is the product of the candidate counts over `lookahead` note starts
// (up to 6^8, about 1.7 million, for single notes in standard tuning), so AssignGuitarPositions
// never keeps them: it scores each complete path as the search hands it over and keeps only
// the best one, the earliest of equal scores, exactly as scoring a full list would choose.
// The list form of SearchPositionPaths remains for callers that want every path.
//
// A path element stands for one node from the window's start: a note start's position, or
// for a note end the placeholder {-1, -1, -1, pitch}, which frees the strings sounding that
// pitch. The hand in the settings is the committed state; the search works on copies.
#include "song/GuitarPositionSearch.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "phrase/PhraseNoteEvent.h"
#include "song/GuitarFingeringSearch.h"

namespace {

// Movement adds one point per fret travelled, so a window whose cheapest path scores above this
// makes the whole assignment fail.
constexpr float kWorstAcceptedScore = 999.0f;
// Stands in when the history holds no fretted note. It adds 0.1 * 100 = 10 to every path of that
// window alike, so the ranking is unaffected and only the margin to kWorstAcceptedScore shrinks.
constexpr int32 kNoLowestFret = 100;

int32 StringCount(const guitar_tuning& tuning)
{
    // Bounds the loops over openStrings whatever the tuning holds; a negative count reads as no
    // strings.
    return std::clamp<int32>(tuning.stringCount, 0, guitar_fingering::kMaxStrings);
}

// Matches by pitch, so a unison held on two strings is released on both by one note end. Silent
// strings are skipped and each slot keeps its string index.
void FreeStringsSounding(guitar_conversion_settings& settings, int8 note)
{
    for (guitar_position& string : settings.hand) {
        if (string.fret >= 0 && string.note == note) {
            string.fret = -1;
            string.note = -1;
        }
    }
}

// An index outside the hand counts as silent, so a fixed position on such a string is never
// blocked.
bool StringSounds(const guitar_conversion_settings& settings, int8 string)
{
    return string >= 0 && string < guitar_fingering::kMaxStrings && settings.hand[string].fret >= 0;
}

// Raises or lowers `pitch` by whole octaves to reach the bound.
int32 RaiseTo(int32 pitch, int32 bound)
{
    // Adding 11 rounds the division up to whole octaves: pitch 38 with bound 40 gives (2 + 11) /
    // 12 = 1 and becomes 50, while 28 lands exactly on 40.
    return pitch >= bound ? pitch : pitch + 12 * ((bound - pitch + 11) / 12);
}

int32 LowerTo(int32 pitch, int32 bound)
{
    // Mirror of RaiseTo: pitch 90 with bound 88 gives (2 + 11) / 12 = 1 and becomes 78.
    return pitch <= bound ? pitch : pitch - 12 * ((pitch - bound + 11) / 12);
}

// Moves the node's pitch by octaves into the tuning's reach and returns the reasons as flags. The
// new pitch stays in the node, so the candidates and the matching note end must be worked out
// after this step.
guitar_error_t FoldIntoRange(guitar_decision_tree_node& node,
                             const guitar_conversion_settings& settings)
{
    const int32 strings = StringCount(settings.tuning);
    // With no strings there is no bound to fold to; the pitch stays as it is, and the fingering
    // search will find nothing for it.
    if (strings == 0)
        return 0;
    int32 low = settings.tuning.openStrings[0];
    int32 high = low;
    for (int32 s = 1; s < strings; s++) {
        low = std::min<int32>(low, settings.tuning.openStrings[s]);
        high = std::max<int32>(high, settings.tuning.openStrings[s]);
    }
    guitar_error_t flags = 0;
    int32 pitch = node.pitch;
    const struct {
        bool raise;
        int32 bound;
        guitar_error_t flags;
    } steps[] = {
        {true, low + settings.tuning.capo, kGuitarNotesTransposed | kGuitarTooLowForTuning},
        {true, low + settings.fromFret, kGuitarNotesTransposed | kGuitarTooLowForFromFret},
        {false, high + 24, kGuitarNotesTransposed | kGuitarTooHighForTuning},
        {false, high + settings.toFret, kGuitarNotesTransposed | kGuitarTooHighForToFret},
    };
    // The steps run in order on the running pitch, so lowering has the last word. On a single
    // string open at 40 with frets 5 to 7, pitch 44 is raised to 56 for bound 45, then lowered to
    // 44 for bound 47. Both reasons are flagged, and no fret in range sounds it.
    for (const auto& step : steps) {
        const bool outside = step.raise ? pitch < step.bound : pitch > step.bound;
        if (!outside)
            continue;
        flags |= step.flags;
        pitch = step.raise ? RaiseTo(pitch, step.bound) : LowerTo(pitch, step.bound);
    }
    node.pitch = int16(pitch);
    return flags;
}

// Fills the node with the places where its folded pitch can be played. The two arrays are scratch
// space passed in by the caller and reused from note to note.
void CollectCandidates(guitar_decision_tree_node& node, const guitar_conversion_settings& settings,
                       TArray<int32>& pitches, TArray<guitar_fingering>& fingerings)
{
    node.candidates.MakeEmpty();
    const PhraseNoteEvent* event = node.event;
    // A position fixed on the event becomes the sole candidate and bypasses the fret range and
    // spread. Both string and fret must be set; otherwise the normal search applies.
    if (event != nullptr && (event->flags & kNoteFixedGuitarPosition) != 0 &&
        event->guitarPosition[0] >= 0 && event->guitarPosition[1] >= 0) {
        node.candidates.Add(
            {event->guitarPosition[0], event->guitarPosition[1], -1, int8(node.pitch)});
        return;
    }
    pitches.MakeEmpty();
    pitches.Add(node.pitch);
    FindPossibleFingeringsForAbsoluteNotes(pitches, fingerings, settings.tuning, settings.fromFret,
                                           settings.toFret, settings.maxSpread, settings.maxFingers,
                                           kFingeringSortDefault);
    for (const guitar_fingering& fingering : fingerings) {
        // A wide spread can sound the same pitch on two strings in one fingering. Only the
        // lowest-indexed sounding string is taken, because a path element holds a single position.
        for (int32 s = 0; s < fingering.stringCount && s < guitar_fingering::kMaxStrings; s++) {
            const guitar_string_entry& entry = fingering.strings[s];
            if (entry.fret < 0)
                continue;
            node.candidates.Add({int8(entry.string), entry.fret, -1, int8(node.pitch)});
            break;
        }
    }
}

// The recursion behind both forms of SearchPositionPaths. `last` is the index in `path` of
// its last fretted element, -1 when none.
void SearchFrom(const TArray<guitar_decision_tree_node>& nodes, int32 j, int32 depth,
                GuitarPathVisitor& visit, TArray<guitar_position>& path,
                guitar_conversion_settings& hand)
{
    if (depth <= 0)
        return;
    // Remembers the length on entry, so the note ends added below can be removed before returning
    // to the caller, which shares this path.
    const int32 pathStart = path.Count();
    const int32 count = nodes.Count();
    // Note ends go into the path without spending depth, which counts note starts only. They must
    // free their strings before the next start is tried, or a string just released would still
    // look busy.
    while (j < count && nodes[j].is_note_off) {
        const int8 note = int8(nodes[j].pitch);
        path.Add({-1, -1, -1, note});
        FreeStringsSounding(hand, note);
        j++;
    }
    // Only note ends were left, so the path is complete as it stands.
    if (j >= count) {
        visit.VisitPath(path);
    } else {
        // The jump limit looks back within this path only; the first start of a window has no
        // predecessor here and is steered by the history in the score instead.
        int32 lastFret = -1;
        for (int32 p = path.Count() - 1; p >= 0; p--) {
            if (path[p].fret >= 0) {
                lastFret = path[p].fret;
                break;
            }
        }
        for (const guitar_position& c : nodes[j].candidates) {
            if (StringSounds(hand, c.string))
                continue;
            // A jump of exactly max_jump passes. An open string counts as fret 0, so going from
            // fret 7 to an open string is a jump of 7.
            if (lastFret >= 0 && std::abs(c.fret - lastFret) > hand.max_jump)
                continue;
            // Each candidate must start from the same hand; without the restore below, strings
            // taken by one sibling would block the next.
            const guitar_conversion_settings saved = hand;
            path.Add(c);
            if (c.fret >= 0 && c.string >= 0 && c.string < guitar_fingering::kMaxStrings) {
                hand.hand[c.string] = c;
                hand.lastFret = c.fret;
                hand.lastString = c.string;
            }
            // The path ends when the depth is used up or this is the last node. Note ends
            // following a start that used up the depth are left for the next window, which takes
            // them first. If every candidate is skipped, nothing is visited on this branch.
            if (depth - 1 < 1 || j == count - 1) {
                visit.VisitPath(path);
            } else {
                guitar_conversion_settings deeper = hand;
                SearchFrom(nodes, j + 1, depth - 1, visit, path, deeper);
            }
            hand = saved;
            path.SetCount(path.Count() - 1);
        }
    }
    path.SetCount(pathStart);
}

// The search keeps editing one shared path, so a visitor must store the contents, not a reference.
class ListVisitor final : public GuitarPathVisitor {
public:
    explicit ListVisitor(std::vector<TArray<guitar_position>>& out) : fOut(out) {}
    void VisitPath(const TArray<guitar_position>& path) override { fOut.push_back(path); }

private:
    std::vector<TArray<guitar_position>>& fOut;
};

// Scores each path as it comes and keeps the best (lower is better; the first of equals).
class BestPathVisitor final : public GuitarPathVisitor {
public:
    // The history arguments summarise positions already chosen before the window; a last fret of
    // -1 means none, and the first fretted note then costs no movement.
    BestPathVisitor(int32 historyLowest, int32 historyLast, int32 historyMovement)
        : fLowest(historyLowest), fHistoryLast(historyLast), fHistoryMovement(historyMovement)
    {
    }

    void VisitPath(const TArray<guitar_position>& path) override
    {
        int32 movement = fHistoryMovement;
        int32 samePosition = 0;
        int32 sameFret = 0;
        int32 last = fHistoryLast;
        for (int32 i = 0; i < path.Count(); i++) {
            const guitar_position& p = path[i];
            if (p.fret < 0)
                continue;
            if (last >= 0)
                movement += std::abs(p.fret - last);
            // Counts pairs, so three notes on one fret give three. Note-end placeholders have fret
            // -1 and never match a fretted note.
            for (int32 k = 0; k < i; k++) {
                if (path[k].fret != p.fret)
                    continue;
                sameFret++;
                if (path[k].string == p.string)
                    samePosition++;
            }
            last = p.fret;
        }
        // A repeat on the same string and fret earns both rewards, 0.6 in all. With history lowest
        // 3, last 3 and movement 0, two notes on the same string at fret 5 score 0.3 + 2 - 0.4 -
        // 0.2 = 1.7.
        const float score = 0.1f * float(fLowest) + float(movement) - 0.4f * float(samePosition) -
                            0.2f * float(sameFret);
        // The strict comparison keeps the earlier path on a tie, so candidate order, which follows
        // the fingering search's sort by position, decides between equals.
        if (!fFound || score < fBestScore) {
            fFound = true;
            fBestScore = score;
            fBest = path;
        }
    }

    bool Found() const { return fFound; }
    float BestScore() const { return fBestScore; }
    const TArray<guitar_position>& Best() const { return fBest; }

private:
    int32 fLowest;
    int32 fHistoryLast;
    int32 fHistoryMovement;
    bool fFound = false;
    float fBestScore = std::numeric_limits<float>::max();
    TArray<guitar_position> fBest;
};

} // namespace

guitar_conversion_settings DefaultGuitarConversionSettings()
{
    guitar_conversion_settings settings;
    settings.tuning = DefaultGuitarTuning();
    ResetGuitarHand(settings);
    return settings;
}

// A fret of -1 marks a silent string. The hand otherwise carries over between calls, since
// AssignGuitarPositions leaves its committed state in the settings.
void ResetGuitarHand(guitar_conversion_settings& settings)
{
    for (int32 s = 0; s < guitar_fingering::kMaxStrings; s++) {
        guitar_position& string = settings.hand[s];
        string.string = int8(s);
        string.fret = -1;
        string.note = -1;
    }
    settings.lastFret = -1;
    settings.lastString = -1;
}

// Settings come by value, so the strings taken and freed while searching never reach the caller's
// hand.
void SearchPositionPaths(const TArray<guitar_decision_tree_node>& nodes, int32 start, int32 depth,
                         GuitarPathVisitor& visit, TArray<guitar_position>& path,
                         guitar_conversion_settings settings)
{
    if (start < 0)
        return;
    SearchFrom(nodes, start, depth, visit, path, settings);
}

void SearchPositionPaths(const TArray<guitar_decision_tree_node>& nodes, int32 start, int32 depth,
                         std::vector<TArray<guitar_position>>& out, TArray<guitar_position>& path,
                         const guitar_conversion_settings& settings)
{
    ListVisitor visitor(out);
    SearchPositionPaths(nodes, start, depth, visitor, path, settings);
}

// Works in three passes: fold the starts and collect candidates, give note ends their folded
// pitch, then walk the nodes in overlapping windows. On failure, pitches already folded, positions
// already chosen and the hand stay changed.
guitar_error_t AssignGuitarPositions(TArray<guitar_decision_tree_node>& nodes,
                                     guitar_conversion_settings& settings)
{
    guitar_error_t flags = 0;
    TArray<int32> pitches;
    TArray<guitar_fingering> fingerings;
    for (guitar_decision_tree_node& node : nodes) {
        node.candidates.MakeEmpty();
        if (node.is_note_off)
            continue;
        flags |= FoldIntoRange(node, settings);
        CollectCandidates(node, settings, pitches, fingerings);
        if (node.candidates.IsEmpty())
            return kFingeringSearchFailed;
    }
    // A note end frees the strings of its pitch, so its placeholder needs the folded pitch
    // of the start it closes: the first earlier start of that pitch still open.
    for (int32 i = 0; i < nodes.Count(); i++) {
        if (!nodes[i].is_note_off || nodes[i].event == nullptr)
            continue;
        // Pairs by event pointer with the nearest earlier start, not by pitch. An end without an
        // event keeps its own pitch.
        for (int32 k = i - 1; k >= 0; k--) {
            if (!nodes[k].is_note_off && nodes[k].event == nodes[i].event) {
                nodes[i].pitch = nodes[k].pitch;
                break;
            }
        }
    }

    const int32 count = nodes.Count();
    TArray<guitar_position> path;
    int32 i = 0;
    while (i < count) {
        const int32 back = std::min<int32>(i, settings.lookback);
        int32 historyStart = i;
        // Steps back over nodes until enough starts are included; note ends do not count.
        for (int32 passed = 0; historyStart > 0 && passed < back;) {
            historyStart--;
            if (!nodes[historyStart].is_note_off)
                passed++;
        }
        int32 lowest = kNoLowestFret;
        int32 last = -1;
        int32 movement = 0;
        for (int32 h = historyStart; h < i; h++) {
            const guitar_position& chosen = nodes[h].chosen;
            if (chosen.fret < 0)
                continue;
            if (last >= 0)
                movement += std::abs(chosen.fret - last);
            lowest = std::min<int32>(lowest, chosen.fret);
            last = chosen.fret;
        }
        BestPathVisitor best(lowest, last, movement);
        path.MakeEmpty();
        // The history uses up part of the lookahead. With lookahead 8 and lookback 2, the first
        // window searches 8 starts and later ones 6. Lookahead must exceed lookback, or the depth
        // reaches 0 and no path is found.
        SearchPositionPaths(nodes, i, settings.lookahead - back, best, path, settings);
        if (!best.Found() || best.BestScore() > kWorstAcceptedScore)
            return kFingeringSearchFailed;

        const TArray<guitar_position>& chosenPath = best.Best();
        // The last open_tail starts are left for the next window to decide with more context. With
        // lookahead 8, open_tail 2 and back 2, 4 of the 6 searched starts are committed; the
        // minimum of 1 keeps the walk moving.
        int32 commit = std::max<int32>(1, settings.lookahead - settings.open_tail - back);
        int32 passed = 0;
        // Path elements match nodes one to one from i. Note ends are applied without using up the
        // commit count, including those right after the last committed start, so the next window
        // begins with their strings free.
        for (; passed < chosenPath.Count(); passed++) {
            const guitar_position& p = chosenPath[passed];
            if (nodes[i + passed].is_note_off) {
                FreeStringsSounding(settings, p.note);
                continue;
            }
            if (commit == 0)
                break;
            if (p.string >= 0 && p.string < guitar_fingering::kMaxStrings) {
                settings.hand[p.string] = p;
                settings.lastFret = p.fret;
                settings.lastString = p.string;
            }
            commit--;
        }
        // The uncommitted tail is written too, but the next window starts at the advanced i and
        // overwrites it; the history reads only nodes before i.
        for (int32 k = 0; k < chosenPath.Count() && i + k < count; k++)
            nodes[i + k].chosen = chosenPath[k];
        if (passed == 0)
            return kFingeringSearchFailed; // nothing to commit: the walk cannot advance
        i += passed;
    }
    return flags;
}
