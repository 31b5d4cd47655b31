// Where the phrase editor puts phrase blocks and notes, and what lies under a point. The
// drawing and the mouse code use these same rectangles, so a note is hit exactly where it
// is drawn.
//
// Notes are placed from the note-area origin x0, blocks from x0 plus the margin (a block's
// negative offset moves it left, its notes stay). A note's row is the row of its pitch; a
// note sharing its pitch with overlapping ones takes the band of its sub-lane inside that
// row. Every rectangle keeps at least one pixel of width, and one of height.
#include "editor/phrase/PhraseEditorElement2.h"

#include <algorithm>
#include <cmath>

#include "editor/phrase/PhraseEditorPrivate.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"
#include "song/Track.h"
#include "ui/core/PFontManager.h"

using namespace phrase_editor;

namespace {

// Starting distance for a block in which no note has been measured. FindPhraseAt can still choose
// such a block, because its first candidate wins whatever its distance.
constexpr double kNoDistance = 100000;

bool PhraseHasFlag(const PhraseInstance& instance, uint32 flag)
{
    return (instance.definition.flags & flag) != 0;
}

bool IsRestPhrase(const PhraseInstance& instance)
{
    const PhraseController* generator = instance.definition.generator.get();
    return generator != nullptr && (generator->flags & kControllerRest) != 0;
}

// The loose form accepts an instance that merely touches the range; the strict form needs real
// overlap. An instance covering ticks 0 to 960 passes loosely for a view starting at 960 but fails
// strictly. The end is summed in 64 bits so that a late position plus its length cannot overflow.
bool OverlapsView(PhraseInstance* instance, int32 start, int32 end, bool strictly)
{
    const int64 position = instance->position;
    const int64 last = position + instance->GetRootLength();
    return strictly ? (position < end && last > start) : (position <= end && last >= start);
}

} // namespace

int32 PhraseEditorElement2::SingleRowHeight() const
{
    return int32(PFontManager::GetScaledFontSize(1.3f));
}

uint16 PhraseEditorElement2::SubLaneWordOf(const PhraseNoteEvent& note) const
{
    // Without sub-lanes the words are never computed here; one copied in with the notes
    // from another editor's list must not move or hide a note.
    return fSubLaneLayout == 0 ? 0 : note.editorMarks[SubLaneByteInUse()];
}

// Gives the block's body only; GetHeaderBoxes derives the handles above it from this result. A
// null instance yields an empty rectangle at the origin.
PRect PhraseEditorElement2::GetPhraseRect(PhraseInstance* instance) const
{
    if (instance == nullptr)
        return PRect{0, 0, 0, 0};
    const PRect& frame = Frame();
    const float x0 = NoteAreaOrigin();
    const double h = fRowHeight;
    // Pitch rows are counted upward from this line, so a higher pitch or a larger vertical offset
    // gives a smaller y.
    const double bottomEdge = double(frame.bottom) - fMargin;
    PRect block;

    // An audio clip has no pitch rows, so it fills the height between the margins. It returns
    // here, before the single-row override below can shrink it.
    if (PhraseHasFlag(*instance, kDefAudioClip)) {
        const double left =
            std::floor(TicksToPixels(int64(instance->position) - fStartTick, fZoom) + x0);
        block.left = float(left);
        block.right = float(left + TicksToPixels(instance->GetRootLength(), fZoom));
        block.top = frame.top + fMargin;
        block.bottom = frame.bottom - fMargin;
        return block;
    }

    const int32 length = fMode == kEditingModeMain ? EditedLength(*instance)
                                                   : instance->renderedLength;
    if (IsRestPhrase(*instance)) {
        const int32 restLength = EditedLength(*instance); // the definition's in mode 3
        const double left =
            std::floor(TicksToPixels(int64(instance->position) - fStartTick, fZoom) + x0);
        block.left = float(left);
        block.right = float(left + TicksToPixels(restLength, fZoom));
        // A rest has no pitch range to show, so it takes the fixed rows 58 to 62. With fShownLow
        // 48, rows of 10 pixels and no vertical offset, the top lies 150 pixels above bottomEdge
        // and the bottom 101 above it.
        block.top = float(bottomEdge - std::floor((63 - fShownLow) * h + fVerticalOffset));
        block.bottom = float(bottomEdge - std::floor((58 - fShownLow) * h + fVerticalOffset) - 1);
    } else {
        int32 low = 0, high = 0;
        bool any = false;
        // The block spans the lowest to the highest pitch of its notes. Free entries and pitches
        // below -64 are left out so that they cannot stretch it.
        for (const PhraseNoteEvent& event : EditedNotes(*instance).events) {
            if (event.IsFree() || event.pitch < -64)
                continue;
            low = any ? std::min<int32>(low, event.pitch) : event.pitch;
            high = any ? std::max<int32>(high, event.pitch) : event.pitch;
            any = true;
        }
        // With no usable note the block still needs a height, so it gets the twelve rows from 60
        // to 71.
        if (!any) {
            low = 60;
            high = 71;
        }
        // Only a negative pre-roll counts; a positive one is clamped to 0. With position 960 and
        // pre-roll -120 the block starts at tick 840, and its right edge shifts too because the
        // width is added to the moved left edge.
        const int64 offset = std::min(instance->preRoll, 0);
        const double left = std::floor(
            TicksToPixels(offset + instance->position - fStartTick, fZoom) + fMargin + x0);
        block.left = float(left);
        block.right = float(left + TicksToPixels(length, fZoom));
        block.top = float(bottomEdge - std::floor((high - fShownLow + 1) * h + fVerticalOffset));
        // The extra pixel leaves a gap above the row below. FindPhraseAt adds it back when testing
        // the body, so a click in the gap still hits the block.
        block.bottom = float(bottomEdge - std::floor((low - fShownLow) * h + fVerticalOffset) - 1);
    }
    if (HasFlag(kEditorSingleRow)) {
        block.top = std::floor(frame.top + fMargin);
        block.bottom = block.top + float(SingleRowHeight() - 2);
    }
    return block;
}

PRect PhraseEditorElement2::GetNoteRect(const PhraseInstance& instance,
                                        const PhraseNoteEvent& note) const
{
    const PRect& frame = Frame();
    // Only the left edge is floored and the width is added to it, so scrolling by a fraction of a
    // pixel does not change a note's drawn width.
    const double left = std::floor(
        TicksToPixels(int64(instance.position) - fStartTick + note.position, fZoom) +
        NoteAreaOrigin());
    PRect rect;
    rect.left = float(left);
    rect.right = float(left + TicksToPixels(note.length, fZoom));
    if (HasFlag(kEditorSingleRow)) {
        rect.top = std::floor(frame.top + fMargin);
        rect.bottom = rect.top + float(SingleRowHeight() - 2);
    } else {
        const double h = fRowHeight;
        const double top = std::floor(double(frame.bottom) - fMargin -
                                      std::floor((note.pitch - fShownLow + 1) * h + fVerticalOffset));
        rect.top = float(top);
        // Rows lower than one pixel would floor to zero height, hence the minimum.
        rect.bottom = std::max(float(top + std::floor(h)), rect.top + 1);
        const uint16 word = SubLaneWordOf(note);
        const int32 lanes = SubLaneCount(word);
        const int32 lane = SubLaneIndex(word);
        // The bands share the upper three quarters of the row. With h 20 and 3 lanes, layout 1
        // stacks separate bands of 5 pixels, so lane 2 covers 10 to 15 below the row top.
        // Otherwise the step is 3 pixels and each note runs to the row's bottom: lane 2 covers 6
        // to 20, overlapping the lanes before it.
        if (word != 0 && lanes > 0) {
            if (fSubLaneLayout == 1) {
                const float band = float(std::floor(0.75 * h / lanes));
                rect.top += float(lane) * band;
                rect.bottom = rect.top + band;
            } else {
                const float band = float(std::floor(0.75 * h / (lanes + 1)));
                rect.top += float(lane) * band;
            }
            // A band of no height still shows one pixel row.
            rect.bottom = std::max(rect.bottom, rect.top + 1);
        }
    }
    // Hit tests exclude the right edge, so a note of zero width could never be hit without this
    // pixel.
    if (rect.right <= rect.left)
        rect.right = rect.left + 1;
    return rect;
}

// All boxes hang from the block's top left corner. With a handle size of 10 and a left edge of
// 100, firstBox covers x 100 to 110, secondBox 120 to 130, and topBar runs from 122 to the block's
// right edge, so the last two overlap.
PhraseHeaderBoxes PhraseEditorElement2::GetHeaderBoxes(const PRect& block, int32 handleSize)
{
    const float hs = float(handleSize);
    const float l = block.left;
    const float t = block.top;
    PhraseHeaderBoxes boxes;
    boxes.tab = PRect{l, t - 9, l + 8, t + 3};
    boxes.firstBox = PRect{l, t - hs, l + hs, t};
    boxes.secondBox = PRect{l + 2 * hs, t - hs, l + 3 * hs, t};
    boxes.topBar = PRect{l + 2 * hs + 2, t - hs, block.right, t};
    return boxes;
}

// Picks the block under the point, or among overlapping blocks the one whose notes lie nearest.
// The result says whether there was one; found may be null, and otherwise receives null on a miss.
bool PhraseEditorElement2::FindPhraseAt(PPoint point, const PhraseInstance* excluded,
                                        PhraseInstance** found) const
{
    const PRect& frame = Frame();
    PhraseInstance* best = nullptr;
    double bestDistance = kNoDistance;
    bool anyCandidate = false;
    for (PhraseInstance* instance : fInstances) {
        if (instance == nullptr || instance == excluded ||
            !OverlapsView(instance, fStartTick, fEndTick, false))
            continue;
        const PRect block = GetPhraseRect(instance);
        const PhraseHeaderBoxes boxes = GetHeaderBoxes(block, fHandleSize);
        // A header hit ends the search at once, even if an earlier instance was already a body
        // candidate.
        if (boxes.tab.Contains(point) || boxes.firstBox.Contains(point) ||
            boxes.secondBox.Contains(point) || boxes.topBar.Contains(point)) {
            if (found != nullptr)
                *found = instance;
            return true;
        }
        if (!(point.x >= block.left && point.x < block.right && point.y >= block.top &&
              point.y < block.bottom + 1))
            continue;

        double distance = kNoDistance;
        if (PhraseHasFlag(*instance, kDefAudioClip)) {
            distance = std::fabs(double(block.left) - point.x);
        } else {
            for (const PhraseNoteEvent& note : EditedNotes(*instance).events) {
                if (note.IsFree())
                    continue;
                const PRect rect = GetNoteRect(*instance, note);
                if (rect.bottom < frame.top)
                    continue;
                double d;
                const bool inColumns = point.x >= rect.left && point.x < rect.right;
                if (inColumns && point.y >= rect.top && point.y < rect.bottom) {
                    // Inside a note the distance is zero or negative, so it beats any note merely
                    // near the point, and a higher sub-lane beats a lower one: lane 2 gives -2.
                    d = -double(SubLaneIndex(SubLaneWordOf(note)));
                } else if (inColumns) {
                    d = std::fabs(double(rect.top) - point.y);
                } else {
                    const double edge = std::min(std::fabs(point.x - double(rect.left)),
                                                 std::fabs(point.x - double(rect.right)));
                    // Vertical distance is measured to the note's top and added to the gap to the
                    // nearer side. For a note from x 100 to 140 with top 50, the point (150, 57)
                    // gives 7 + 10 = 17.
                    d = std::fabs(double(rect.top) - point.y) + edge;
                }
                distance = std::min(distance, d);
            }
        }
        // The comparison is strict, so on a tie the earlier instance in the list stays.
        if (!anyCandidate || distance < bestDistance) {
            best = instance;
            bestDistance = distance;
            anyCandidate = true;
        }
    }
    if (found != nullptr)
        *found = best;
    return anyCandidate;
}

// Searches the editor's own instances first, then those of the tracks, and returns at the first
// instance with a hit. Both passes share the test below, which writes its output only on success.
NoteHit PhraseEditorElement2::FindNoteAt(PPoint point) const
{
    const PRect& frame = Frame();
    const double fontSize = PFontManager::GetScaledFontSize(1.0f);
    NoteHit hit;
    const auto test = [&](PhraseInstance* instance, int32 index, const PhraseNoteEvent& note,
                          NoteHit& out) {
        const PRect rect = GetNoteRect(*instance, note);
        if (rect.top < frame.top)
            return false;
        if (!(point.x >= rect.left && point.x < rect.right && point.y >= rect.top &&
              point.y < rect.bottom))
            return false;
        // The right-edge zone never exceeds half the note, so its left half stays free for other
        // actions. With height 16 and font size 12, a note 100 pixels wide has a 24-pixel zone and
        // one 30 wide has 15.
        const double edge =
            std::min(std::max(0.75 * (rect.bottom - rect.top), 2 * fontSize),
                     double(rect.right - rect.left) / 2);
        out.found = true;
        out.instance = instance;
        out.index = index;
        out.onRightEdge = point.x > rect.right - edge;
        return true;
    };

    for (PhraseInstance* instance : fInstances) {
        if (instance == nullptr || !OverlapsView(instance, fStartTick, fEndTick, false))
            continue;
        const TArray<PhraseNoteEvent>& events = EditedNotes(*instance).events;
        // Starting at -1 lets lane 0 win. Where notes overlap within a row the highest lane is
        // taken, and equal lanes keep the earlier note.
        int32 bestLane = -1;
        for (int32 i = 0; i < events.Count(); i++) {
            const PhraseNoteEvent& note = events[i];
            if (note.IsFree())
                continue;
            if ((note.flags & kNoteWrittenByGenerator) != 0 && !HasFlag(kEditorHitsGeneratedNotes))
                continue;
            NoteHit candidate;
            if (!test(instance, i, note, candidate))
                continue;
            const int32 lane = SubLaneIndex(SubLaneWordOf(note));
            if (lane > bestLane) {
                bestLane = lane;
                hit = candidate;
            }
        }
        if (hit.found)
            return hit;
    }
    // Tracks with a kind above 0 are skipped. Here the first note hit wins without comparing
    // lanes, and an instance that only touches the view is left out.
    for (Track* track : fTracks) {
        if (track == nullptr || track->kind > 0)
            continue;
        for (PhraseInstance* instance : track->instances) {
            if (instance == nullptr || !OverlapsView(instance, fStartTick, fEndTick, true))
                continue;
            const TArray<PhraseNoteEvent>& events = EditedNotes(*instance).events;
            for (int32 i = 0; i < events.Count(); i++) {
                if (!events[i].IsFree() && test(instance, i, events[i], hit))
                    return hit;
            }
        }
    }
    return NoteHit{};
}
