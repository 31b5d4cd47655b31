// The timeline ruler's drawing: background, playback range, bars and beats with their labels,
// and the playhead.
//
// Labels thin out as the beats get narrower (b = pixels per beat):
//
//   b > 24       every beat, "bar.beat"
//   5 < b <= 24  every bar, "bar"
//   2 < b <= 5   every second bar
//   1 <= b <= 2  every sixteenth bar
//   b < 1        none
//
// Bar lines are drawn at every bar, beat ticks only while b > 2. With b <= 2 nothing but bars
// shows, so the walk steps from bar to bar; and where bars are narrower than a pixel it jumps
// to the first bar of the next pixel column, so a long phrase zoomed far out costs one step
// per column, not one per beat. Beats are counted from tick 0 with floor division, so those
// before tick 0 belong to bar 0, -1 and so on.
#include "editor/harmony/UITimeline.h"

#include <cstdio>

#include "editor/harmony/UITimelinePrivate.h"
#include "editor/phrase/PhraseEditorElement2.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"

using namespace timeline;

namespace {

constexpr float kMarkReach = 64;   // beats this far left of the area still draw their label
constexpr float kLabelInsetX = 3;  // right of the beat line
constexpr float kLabelInsetY = 1;  // below the top
constexpr float kBarLineInset = 4; // below the top
constexpr uint32 kMarkerFill = 0xFF000000;

// Fallbacks of the ruler's theme entries (the "Dark V5" values) for a window without a theme.
uint32 Color(uint32 id)
{
    switch (id) {
    case kTimelineBackgroundColor:
        return UIColorManager::Resolve(id, 0xFF1E1E1E);
    case kTimelineRangeTextColor:
    case kTimelineRangeGridColor:
        return UIColorManager::Resolve(id, 0xFF333333);
    case kTimelineTextColor:
        return UIColorManager::Resolve(id, 0xFFFFFFFF);
    default:
        return UIColorManager::Resolve(id, 0xFFAAAAAA);
    }
}

// Each channel c becomes (189 c + 17085) / 256: a mix with white by 67/256. Alpha stays.
uint32 LightenRangeColor(uint32 color)
{
    uint32 result = color & 0xFF000000;
    for (int32 shift = 0; shift <= 16; shift += 8) {
        const uint32 c = (color >> shift) & 0xFF;
        result |= ((189 * c + 17085) / 256) << shift;
    }
    return result;
}

void FillColumn(PBitmap* target, float x, float top, float bottom, uint32 color)
{
    if (bottom > top)
        target->FillRect(PRect{x, top, x + 1, bottom}, kDrawStore, color);
}

} // namespace

void UITimeline::Draw(PBitmap* target)
{
    if (target == nullptr)
        return;
    const PRect frame = Frame();
    if (!(frame.Height() > 0) || !(frame.Width() > 0))
        return;
    // Nothing left of the left offset: the key column's part of the band is someone else's.
    PRect drawn = frame;
    drawn.left = std::max(frame.left, ViewLeft() + fLeftOffset);
    const PRect saved = target->clip;
    const PRect area = drawn.Intersect(saved);
    if (!area.IsValid())
        return;
    target->clip = area;
    target->FillRect(area, kDrawStore, Color(kTimelineBackgroundColor));
    if (IsRangeShown())
        DrawRange(target, frame);
    DrawMarks(target, area);
    const bool playheadInRange = fEditor == nullptr || (fPlayheadTick >= fEditor->StartTick() &&
                                                        fPlayheadTick <= fEditor->EndTick());
    if ((fModeFlags & kModeShowsPlayhead) != 0 && playheadInRange)
        DrawPlayhead(target, frame);
    target->clip = saved;
}

void UITimeline::DrawRange(PBitmap* target, const PRect& frame)
{
    const float left = TickToX(*fRangeStart);
    const float right = TickToX(*fRangeEnd);
    const float middle = frame.top + std::floor(frame.Height() / 2);
    target->FillRect(PRect{left, frame.top, right, middle}, kDrawStore,
                     LightenRangeColor(Color(kTimelineRangeColor)));
}

void UITimeline::VisitMarks(const PRect& area,
                            const std::function<void(const RulerMark&)>& visit) const
{
    if (!area.IsValid())
        return;
    const Signature signature = EffectiveSignature();
    const int64 numerator = signature.numerator;
    const int64 beatTicks = signature.BeatTicks();
    const double zoom = Zoom();
    const double pixelsPerTick = zoom / 256.0;
    const double b = BeatWidth();
    const int64 start = fEditor != nullptr ? fEditor->StartTick() : 0;
    const double origin = Origin();
    const double right = std::min(area.right, Frame().right);
    const bool rangeShown = IsRangeShown();

    const bool barsOnly = b <= 2;
    const int64 step = barsOnly ? numerator : 1;
    const double firstTick = (double(area.left) - kMarkReach - origin) / pixelsPerTick + start;
    int64 beat = int64(std::floor(firstTick / double(beatTicks)));
    if (barsOnly)
        beat = FloorDivide(beat, numerator) * numerator;

    RulerMark mark;
    for (;; beat += step) {
        const int64 tick = beat * beatTicks;
        const double x = origin + TicksToPixels(tick - start, zoom);
        if (x > right)
            break;
        const int64 bar = FloorDivide(beat, numerator);
        const int64 beatInBar = FloorModulo(beat, numerator);
        mark.beat = beat;
        mark.tick = tick;
        mark.x = float(x);
        mark.bar = beatInBar == 0;
        mark.inRange = rangeShown && tick >= *fRangeStart && tick < *fRangeEnd;
        if (b > 24)
            mark.labelled = true;
        else if (b > 5)
            mark.labelled = mark.bar;
        else if (b > 2)
            mark.labelled = mark.bar && FloorModulo(bar, 2) == 0;
        else if (b >= 1)
            mark.labelled = mark.bar && FloorModulo(bar, 16) == 0;
        else
            mark.labelled = false;
        mark.label[0] = 0;
        if (mark.labelled && b > 24)
            std::snprintf(mark.label, sizeof mark.label, "%lld.%lld",
                          static_cast<long long>(bar + 1), static_cast<long long>(beatInBar + 1));
        else if (mark.labelled)
            std::snprintf(mark.label, sizeof mark.label, "%lld", static_cast<long long>(bar + 1));
        visit(mark);

        if (barsOnly && b * double(numerator) < 1) {
            // The first bar whose x rounds past this column.
            const double nextTick = (x + 0.5 - origin) / pixelsPerTick + start;
            const int64 barTicks = numerator * beatTicks;
            const int64 nextBar = int64(std::ceil(nextTick / double(barTicks)));
            if (nextBar * numerator > beat + step)
                beat = nextBar * numerator - step;
        }
    }
}

bool UITimeline::LabelKey::operator==(const LabelKey& other) const
{
    return zoom == other.zoom && start == other.start && end == other.end &&
           signature.numerator == other.signature.numerator &&
           signature.denominator == other.signature.denominator;
}

PRichText& UITimeline::LabelFor(const LabelKey& key, const char* text)
{
    if (!(key == fLabelKey) || fLabels.size() >= kMaxCachedLabels) {
        fLabels.clear();
        fLabelKey = key;
    }
    std::unique_ptr<PRichText>& label = fLabels[text];
    if (label == nullptr) {
        label = std::make_unique<PRichText>();
        label->SetText(text);
        label->Measure();
        fLabelMeasurements++;
    }
    return *label;
}

void UITimeline::DrawMarks(PBitmap* target, const PRect& area)
{
    const PRect& frame = Frame();
    const float middle = frame.top + std::floor(frame.Height() / 2);
    const float tickTop = frame.bottom - std::floor(frame.Height() / 4);
    const bool ticks = BeatWidth() > 2;
    const uint32 grid = Color(kTimelineGridColor);
    const uint32 rangeGrid = Color(kTimelineRangeGridColor);
    const uint32 text = Color(kTimelineTextColor);
    const uint32 rangeText = Color(kTimelineRangeTextColor);
    LabelKey key;
    key.zoom = Zoom();
    key.start = fEditor != nullptr ? fEditor->StartTick() : 0;
    key.end = fEditor != nullptr ? fEditor->EndTick() : 0;
    key.signature = EffectiveSignature();
    VisitMarks(area, [&](const RulerMark& mark) {
        if (mark.labelled) {
            PRichText& label = LabelFor(key, mark.label);
            label.SetColor(mark.inRange ? rangeText : text);
            const PPoint origin{mark.x + kLabelInsetX, frame.top + kLabelInsetY};
            label.Draw(target, &origin);
        }
        if (mark.bar) {
            const float top = frame.top + kBarLineInset;
            if (mark.inRange) {
                FillColumn(target, mark.x, top, middle + 1, rangeGrid);
                FillColumn(target, mark.x, middle + 1, frame.bottom, grid);
            } else {
                FillColumn(target, mark.x, top, frame.bottom, grid);
            }
        } else if (ticks) {
            FillColumn(target, mark.x, tickTop, frame.bottom, grid);
        }
    });
}

// A line over the ruler's height and, at its bottom, a marker 2w + 1 wide and 2w high that
// narrows to one pixel: black inside, its edges in the marker colour.
void UITimeline::DrawPlayhead(PBitmap* target, const PRect& frame)
{
    const float x = TickToX(fPlayheadTick);
    FillColumn(target, x, frame.top, frame.bottom, Color(kTimelinePlayheadLineColor));
    const int32 w = int32(fMarkerHalfWidth);
    const uint32 edge = Color(kTimelineMarkerColor);
    for (int32 row = 0; row < 2 * w; row++) {
        const float y = frame.bottom - float(2 * w) + float(row);
        const float half = float(w - (row + 1) / 2);
        const PRect line{x - half, y, x + half + 1, y + 1};
        if (row == 0) {
            target->FillRect(line, kDrawStore, edge);
            continue;
        }
        target->FillRect(line, kDrawStore, kMarkerFill);
        FillColumn(target, line.left, y, y + 1, edge);
        FillColumn(target, line.right - 1, y, y + 1, edge);
    }
}
