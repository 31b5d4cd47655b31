// The phrase editor's Draw: the layout refits a frame change asks for, then the layers in
// their fixed order — background, piano keys, row shading, chord rows, grid, playhead,
// rubber band, phrase instances with their notes, frame, hover marker and the "Edited"
// badge.
//
// The delicate part is the clip. Draw narrows the bitmap's clip twice (to the frame, then to
// the content) and the key column may raise its left edge; every path out of the narrowed
// part puts the caller's clip back. Instances are culled by the ticks the clip covers, so a
// narrow dirty strip of a long phrase touches only the instances under it, and the grid
// walks only the lines inside the clip.
#include "editor/phrase/PhraseEditorElement2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "editor/phrase/PhraseEditorPrivate.h"
#include "phrase/PhraseInstance.h"
#include "song/Song.h"
#include "song/Track.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColor.h"
#include "ui/widgets/UIButton.h"

using namespace phrase_editor;

namespace {

constexpr uint32 kFallbackWorkspace = 0xff1e1e1e;
constexpr uint32 kFrameDark = 0xFF808080;
constexpr uint32 kFrameLight = 0xFFAAAAAA;
constexpr uint32 kDashRed = 0xFFFF5555;
constexpr uint32 kDashWhite = 0xFFFFFFFF;
constexpr int32 kMaxRows = 100000;

// The first range holding `start`, then each range from where the one before it ended up to
// its own end or `end`; `draw(range, from, to)` for each.
template <typename Range, typename Draw>
void WalkRanges(const TObjectList<Range*>& ranges, int32 start, int32 end, Draw draw)
{
    int32 first = -1;
    for (int32 i = 0; i < ranges.Count(); i++) {
        const Range* range = ranges.ItemAt(i);
        if (range != nullptr && start >= range->start &&
            int64(start) < int64(range->start) + range->length) {
            first = i;
            break;
        }
    }
    if (first < 0)
        return;
    int64 from = start;
    for (int32 i = first; i < ranges.Count(); i++) {
        const Range* range = ranges.ItemAt(i);
        if (range == nullptr)
            return;
        const int64 rangeEnd = int64(range->start) + range->length;
        const int64 to = std::min<int64>(end, rangeEnd);
        draw(*range, from, to);
        if (to >= end)
            return;
        from = rangeEnd;
    }
}

} // namespace

struct PhraseEditorElement2::DrawContext {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
    float margin = 0;
    float keyInset = 0;
    float gap = 0;
    float x0 = 0; // the note-area origin
    double rowHeight = 0;
    float contentWidth = 0;
    float contentHeight = 0;

    // The top of a pitch's row, unrounded; the row of the pitch below the shown low pitch
    // starts at the bottom edge less margin and offset.
    double RowTop(int32 pitch, int32 low, int32 offset) const
    {
        return double(bottom) - margin - offset - double(pitch - low + 1) * rowHeight;
    }
};

void PhraseEditorElement2::Draw(PBitmap* target)
{
    const PRect frame = Frame();
    DrawContext c;
    c.left = frame.left;
    c.top = frame.top;
    c.right = frame.right;
    c.bottom = frame.bottom;
    c.margin = fMargin;
    c.keyInset = KeyColumnInset();
    c.gap = Gap();
    c.x0 = NoteAreaOrigin();

    // 1. Refits after a frame change (or when the mouse code asked for one).
    if (frame.Differs(fCachedFrame) || fRefitPending) {
        if (HasFlag(kEditorFitsZoomToWidth)) {
            const float width = frame.Width() - 2 * c.margin - c.keyInset - c.gap;
            const int64 quarters = std::max<int64>(1, (int64(fEndTick) - fStartTick) / 256);
            SetHorizontalZoom(width / float(quarters));
        }
        if (HasFlag(kEditorFitsRowsToHeight)) {
            fViewHeight = frame.Height();
            if (fFixedRowHeight < 0)
                SetNoteHeight((frame.Height() - 2 * c.margin) /
                              float(std::max(fFittedHigh - fFittedLow + 1, 1)));
        }
        fCachedFrame = frame;
        fRefitPending = false;
    }

    // 2. The content the rows and ticks need.
    c.rowHeight = fRowHeight;
    c.contentWidth = float(TicksToPixels(std::max<int64>(256, int64(fEndTick) - fStartTick), fZoom));
    if (fViewHeight > 0)
        c.contentHeight = fViewHeight - 2 * c.margin;
    else
        c.contentHeight = float(std::ceil(
            double(std::max<int32>(fShownHigh - fShownLow + 1, fMinimumRows)) * fRowHeight));

    // 3.
    if (fShownHigh == 0)
        FitPitchRangeToNotes();
    // 4.
    if (target == nullptr || frame.Height() <= 0)
        return;

    // 5, 6.
    const uint32 workspace = ThemeColor(kWorkspaceColor, kFallbackWorkspace);
    CacheSelectionColors();
    FillOpaque(target, c.left, c.top, c.x0 + 2 * c.margin + c.contentWidth,
               c.top + 2 * c.margin + c.contentHeight, workspace);

    {
        // 7. Clip to the frame; the visible ticks follow from the clip.
        ClipKeeper keeper(target);
        target->clip = keeper.Saved().Intersect(frame);
        const PRect& clip = target->clip;
        fFirstVisibleTick = TruncateToInt32(
            double(TruncateToInt32((double(clip.left) - c.x0) * 256)) / fZoom + fStartTick);
        fLastVisibleTick = TruncateToInt32(
            double(TruncateToInt32(double(clip.right - clip.left) * 256)) / fZoom +
            fFirstVisibleTick);

        // 8. The key column.
        if (HasFlag(kEditorShowsKeys) && !HasFlag(kEditorSingleRow) &&
            !HasFlag(kEditorNoKeysOrShading)) {
            float x = c.x0 - c.gap;
            if (HasFlag(kEditorPinnedKeys) && Parent() != nullptr)
                x = Parent()->Frame().left + fKeyColumnWidth;
            DrawPianoKeys(target, x, c.top, fKeyColumnWidth, kKeyLabelColor);
            // Notes scrolled under a pinned column stay hidden behind it.
            if (HasFlag(kEditorPinnedKeys) && target->clip.IsValid() && target->clip.left < x)
                target->clip.left = std::min(x, target->clip.right);
        }

        // 9.
        UpdateSubLanesAsDrawn();

        // 10. Clip to the content.
        const PRect content{c.x0 - c.gap, c.top, c.x0 + 2 * c.margin + c.contentWidth,
                            c.top + 2 * c.margin + c.contentHeight};
        target->clip = target->clip.Intersect(content);
        if (!target->clip.IsValid())
            return;

        // 11 - 14.
        SelectLabelFont();
        DrawBackgroundRows(target, c);
        DrawChordRows(target, c);
        if (HasFlag(kEditorDrawsGrid))
            DrawGrid(target, PRect{c.x0, c.top, c.x0 + (frame.Width() - 2 * c.margin - c.keyInset -
                                                          c.gap),
                                   c.bottom});
        DrawPlayhead(target, c);
        if (fRubberX1 >= 0) {
            FillBlend(target, std::min(fRubberX1, fRubberX2) + c.left, std::min(fRubberY1, fRubberY2),
                      std::max(fRubberX1, fRubberX2) + c.left, std::max(fRubberY1, fRubberY2),
                      ThemeColor(kRubberBandColor, 0x40808080));
        }
        DrawInstances(target);
    } // 15. The caller's clip is back.

    DrawFrame(target, c);
    DrawHoverMarker(target);
    DrawEditedBadge(target, workspace);
}

void PhraseEditorElement2::DrawBackgroundRows(PBitmap* target, const DrawContext& c)
{
    const double h = c.rowHeight;
    const bool rowsAllowed = !HasFlag(kEditorSingleRow) && !HasFlag(kEditorNoKeysOrShading);
    const uint32 shaded = ThemeColor(kWorkspaceShadedKeyColor, 0xff2a2a2a);
    const float rowRight = c.x0 + 2 * c.margin + c.contentWidth;
    // Rows from the one below the shown low pitch up to and including the first whose top
    // lies above the frame.
    const auto forEachRow = [&](auto visit) {
        for (int32 i = 0; i < kMaxRows; i++) {
            const int32 pitch = fShownLow - 1 + i;
            const double top = c.RowTop(pitch, fShownLow, fVerticalOffset);
            visit(pitch, top);
            if (top < c.top)
                break;
        }
    };

    if ((fShadingMode == 1 || fShadingMode == 2) && h >= 3 && rowsAllowed &&
        !HasFlag(kEditorNoSubLanesOrShading)) {
        WalkRanges(fScaleRanges, fStartTick, fEndTick,
                   [&](const ScaleRange& range, int64 from, int64 to) {
                       const float left = c.x0 + 1 + float(TicksToPixels(from - fStartTick, fZoom));
                       const float right = c.x0 + 1 + float(TicksToPixels(to - fStartTick, fZoom));
                       forEachRow([&](int32 pitch, double top) {
                           const bool inScale = range.inScale[PitchClassOf(pitch)] != 0;
                           if (inScale == (fShadingMode == 1))
                               FillOpaque(target, left, float(top + 1), right, float(top + h - 1),
                                          shaded);
                       });
                   });
    } else if (h >= 4 && rowsAllowed && !HasFlag(kEditorNoSubLanesOrShading) &&
               (HasFlag(kEditorShadesBlackKeys) || HasFlag(kEditorShadesWhiteKeys))) {
        forEachRow([&](int32 pitch, double top) {
            const bool black = IsBlackKey(pitch);
            if ((black && HasFlag(kEditorShadesBlackKeys)) ||
                (!black && HasFlag(kEditorShadesWhiteKeys)))
                FillOpaque(target, c.x0 + 1, float(top), rowRight, float(top + h), shaded);
        });
    }

    if (HasFlag(kEditorShadesByScale) && h >= 4 && rowsAllowed && fShadingMode == 0) {
        for (int32 i = 0; i < kMaxRows; i++) {
            const int32 pitch = fShownLow + i;
            const double top = c.RowTop(pitch, fShownLow, fVerticalOffset);
            if (top < c.top)
                break;
            if (pitch + 1 < 0 || !IsBlackKey(pitch + 1))
                FillOpaque(target, c.x0 + 1, float(top), rowRight, float(top + 1), shaded);
        }
    }
}

void PhraseEditorElement2::DrawChordRows(PBitmap* target, const DrawContext& c)
{
    const double h = c.rowHeight;
    if (fShadeChordNotes == 0 || h < 3 || HasFlag(kEditorSingleRow) ||
        HasFlag(kEditorNoKeysOrShading) || HasFlag(kEditorNoSubLanesOrShading))
        return;
    const uint32 root = ThemeColor(kChordRootNoteColor, 0xff405060);
    const uint32 rootTransposed = ThemeColor(kChordRootTransposedColor, 0xff304050);
    const uint32 tone = ThemeColor(kChordNoteColor, 0xff354555);
    const uint32 toneTransposed = ThemeColor(kChordNoteTransposedColor, 0xff303a48);
    WalkRanges(fChordRanges, fStartTick, fEndTick,
               [&](const ChordRange& range, int64 from, int64 to) {
                   const float left = c.x0 + 1 + float(TicksToPixels(from - fStartTick, fZoom));
                   const float right = c.x0 + 1 + float(TicksToPixels(to - fStartTick, fZoom));
                   const int32 firstSeven = std::min(range.noteCount, 7);
                   for (int32 i = 0; i < kMaxRows; i++) {
                       const int32 pitch = fShownLow - 1 + i;
                       const double top = c.RowTop(pitch, fShownLow, fVerticalOffset);
                       const int32 pitchClass = PitchClassOf(pitch);
                       if (range.marks[pitchClass] != 0) {
                           bool amongFirst = false;
                           for (int32 n = 0; n < firstSeven; n++)
                               amongFirst = amongFirst || range.notes[n] == pitch;
                           uint32 color;
                           if (pitch == range.firstNote)
                               color = root;
                           else if (pitchClass == PitchClassOf(range.firstNote) && !amongFirst)
                               color = rootTransposed;
                           else if (amongFirst)
                               color = tone;
                           else
                               color = toneTransposed;
                           FillOpaque(target, left, float(top + 1), right, float(top + h - 1),
                                      color);
                       }
                       if (top < c.top)
                           break;
                   }
               });
}

void PhraseEditorElement2::DrawGrid(PBitmap* target, const PRect& area)
{
    int32 grid = 256;
    if (HasEditorObject())
        grid = fGrid == 0 ? 64 : (fGrid < 0 ? 256 : fGrid);
    DrawGridLines(target, area, fZoom, grid);
}

namespace {

// The blends of one line colour already worked out, by the pixel under them. The roll's
// layers under the grid hold a handful of colours (workspace, shaded rows, separator lines,
// chord rows), met again in every column; sixteen slots keep them all.
struct GridBlends {
    explicit GridBlends(uint32 lineColor) : color(lineColor) {}
    uint32 Over(uint32 pixel)
    {
        const uint32 slot = (pixel ^ (pixel >> 11) ^ (pixel >> 21)) & 15;
        if ((filled & (1u << slot)) == 0 || under[slot] != pixel) {
            uint32 result = pixel;
            BlendPixel(&result, color);
            under[slot] = pixel;
            blended[slot] = result;
            filled |= 1u << slot;
        }
        return blended[slot];
    }

    uint32 color;
    uint32 filled = 0; // a bit per slot in use
    uint32 under[16] = {};
    uint32 blended[16] = {};
};

// One grid line: its colour blended over the pixels of [left, right) x [top, bottom) that
// the clip leaves, the same pixels and the same arithmetic as a blended fill. A line runs
// down every row of the roll and the layers under it are bands of one colour each, so most
// of its pixels repeat the one above and take the result already there; a new band looks
// its colour up in `blends` first.
void BlendGridLine(PBitmap* target, float left, float top, float right, float bottom,
                   GridBlends& blends)
{
    if (target->bytesPerPixel != 4 || !(right > left) || !(bottom > top))
        return;
    PRect clipped;
    uint8* first = target->ClipRect(PRect{left, top, right, bottom}, &clipped, nullptr);
    if (first == nullptr)
        return;
    const int32 columns = int32(clipped.Width());
    const int32 rows = int32(clipped.Height());
    const size_t stride = size_t(target->width) * 4;
    for (int32 column = 0; column < columns; column++) {
        uint8* at = first + size_t(column) * 4;
        uint32 under;
        std::memcpy(&under, at, 4);
        uint32 blended = blends.Over(under);
        for (const uint8* end = at + size_t(rows) * stride; at != end; at += stride) {
            uint32 pixel;
            std::memcpy(&pixel, at, 4);
            if (pixel != under) {
                under = pixel;
                blended = blends.Over(pixel);
            }
            std::memcpy(at, &blended, 4);
        }
    }
}

} // namespace

void DrawGridLines(PBitmap* target, const PRect& area, float zoom, int32 gridTicks)
{
    if (target == nullptr || gridTicks <= 0 || !(zoom > 0) || !std::isfinite(zoom))
        return;
    double step = double(gridTicks) / 256.0 * zoom;
    int32 per;
    if (gridTicks >= 256) {
        per = 1;
    } else if (gridTicks == 170) {
        per = 3;
        step = zoom * 2.0 / 3.0;
    } else if (gridTicks == 85) {
        per = 3;
        step = zoom / 3.0;
    } else if (gridTicks == 42) {
        per = 6;
        step = zoom / 6.0;
    } else {
        per = 256 / gridTicks;
    }
    while (step < 8) {
        if (per == 3 || per == 6) {
            step *= per;
            per = 1;
        } else {
            step *= 2;
            if (per > 1)
                per /= 2;
        }
    }
    double period = per * step;
    if (gridTicks == 170)
        period = double(zoom) * 512;
    else if (gridTicks == 85 || gridTicks == 42)
        period = double(zoom) * 256;

    const double ax = area.left;
    const double width = area.Width();
    // Whole periods left of the bitmap (and of the clip) are skipped, so the lines keep
    // their beat pattern and only those that can show are walked.
    const double visibleLeft = std::max(0.0, double(target->clip.left)) - 1;
    double s = 0;
    if (ax < visibleLeft)
        s = std::floor((visibleLeft - ax) / period) * period;
    GridBlends beatBlends(ThemeColor(kWorkspaceGridBeatColor, 0x40ffffff));
    GridBlends lineBlends(ThemeColor(kWorkspaceGridColor, 0x20ffffff));
    for (int64 k = 0;; k++) {
        const double offset = s + double(k) * step;
        if (offset > width)
            break;
        const double x = ax + std::floor(offset + 0.5);
        if (x > target->clip.right)
            break;
        BlendGridLine(target, float(x), area.top, float(x + 1), area.bottom,
                      k % per == 0 ? beatBlends : lineBlends);
    }
}

void PhraseEditorElement2::DrawPlayhead(PBitmap* target, const DrawContext& c)
{
    if (!HasFlag(kEditorShowsPlayhead))
        return;
    const float x = c.x0 + float(TicksToPixels(int64(fPlayheadTick) - fStartTick, fZoom));
    const float top = c.top + c.margin;
    const float bottom = top + c.contentHeight;
    const uint32 color = ThemeColor(kPlayheadColor, 0xffff8000);
    const uint32 halo = (color & 0x00FFFFFF) | 0x80000000;
    FillOpaque(target, x, top, x + 1, bottom, color);
    FillBlend(target, x - 1, top, x, bottom, halo);
    FillBlend(target, x + 1, top, x + 2, bottom, halo);
}

void PhraseEditorElement2::DrawInstances(PBitmap* target)
{
    TList<PhraseInstance*> aside;
    const auto visit = [&](const TList<PhraseInstance*>& list) {
        for (PhraseInstance* instance : list) {
            if (instance == nullptr)
                continue;
            if (int64(instance->position) + std::min(instance->preRoll, 0) >= fLastVisibleTick)
                break; // the list is in position order
            if (instance->renderedLength <= 0)
                instance->renderedLength = instance->GetRootLength();
            if (!(fFirstVisibleTick < int64(instance->position) + instance->renderedLength))
                continue;
            if (fSubLaneLayout != 0 || !instance->marker)
                DrawPhraseInstance(target, instance);
            else
                aside.AddItem(instance);
        }
    };

    if (fTracks.IsEmpty()) {
        visit(fInstances);
        for (PhraseInstance* instance : aside)
            DrawPhraseInstance(target, instance);
        return;
    }
    // A track's instances are drawn under its song's lock, one track at a time; a song that
    // refuses it (being torn down) is left out of this frame. The selected instances put
    // aside come last, each again under its song's lock and only while still on its track.
    const auto lockSong = [](Track* track) { return track->song == nullptr || track->song->Lock(); };
    const auto unlockSong = [](Track* track) {
        if (track->song != nullptr)
            track->song->Unlock();
    };
    TList<Track*> asideTracks;
    for (Track* track : fTracks) {
        if (track == nullptr || !lockSong(track))
            continue;
        const int32 before = aside.Count();
        visit(track->instances);
        for (int32 i = before; i < aside.Count(); i++)
            asideTracks.AddItem(track);
        unlockSong(track);
    }
    for (int32 i = 0; i < aside.Count(); i++) {
        Track* track = asideTracks.ItemAt(i);
        if (!lockSong(track))
            continue;
        if (track->instances.HasItem(aside.ItemAt(i)))
            DrawPhraseInstance(target, aside.ItemAt(i));
        unlockSong(track);
    }
}

void PhraseEditorElement2::DrawFrame(PBitmap* target, const DrawContext& c)
{
    if (!HasFlag(kEditorFramed))
        return;
    const float m = c.margin;
    const float right = c.left + 2 * m + c.keyInset + c.contentWidth + c.gap;
    const float bottom = c.top + 2 * m + c.contentHeight;
    FillOpaque(target, c.left, c.top, right, c.top + m, kFrameDark);
    FillOpaque(target, c.left, c.top + m + c.contentHeight, right, bottom, kFrameLight);
    FillOpaque(target, c.left, c.top, c.left + m, bottom, kFrameDark);
    FillOpaque(target, right - m, c.top, right, bottom, kFrameLight);
}

void PhraseEditorElement2::DrawHoverMarker(PBitmap* target)
{
    if (fHoverTop == 0 || fHoverBottom == 0 || !(fHoverTop < fHoverBottom))
        return;
    if (fHoverDashed) {
        bool red = true;
        for (float y = fHoverTop; y < fHoverBottom; y += 4) {
            FillOpaque(target, fHoverLeft - 1, y, fHoverLeft + 1, std::min(y + 4, fHoverBottom),
                       red ? kDashRed : kDashWhite);
            red = !red;
        }
        return;
    }
    const uint32 color = ThemeColor(kHoverMarkerColor, 0xff3d7fd1);
    FillOpaque(target, fHoverLeft - 1, fHoverTop, fHoverLeft + 1, fHoverBottom, color);
    FillBlend(target, fHoverLeft, fHoverTop, fHoverRight, fHoverBottom,
              (color & 0x00FFFFFF) | 0x50000000);
}

void PhraseEditorElement2::DrawEditedBadge(PBitmap* target, uint32 workspace)
{
    if (fMode == kEditingModePreview || !fTracks.IsEmpty() || fInstances.Count() != 1)
        return;
    const PhraseInstance* instance = fInstances.ItemAt(0);
    if (instance == nullptr || (instance->definition.flags & kDefEditedByHand) == 0)
        return;
    const bool dark = ColorLuma(workspace) < 120;
    PRichText text("[m]Edited[/m]", nullptr, dark ? 0xC0FFFFFF : 0xC0000000);
    int32 textWidth = 0, textHeight = 0;
    text.GetSize(&textWidth, &textHeight);
    float left = 0;
    GetNoteAreaSpan(&left, nullptr);
    left += 8;
    const float top = Frame().top + 8;
    const float right = left + float(textWidth + textHeight);
    const float bottom = top + PFontManager::Get()->GetLineHeight(nullptr, nullptr);
    PRect pill{left, top, right, bottom};
    DrawButtonFrame(target, pill, 0, 0, int32(bottom - top) / 2, dark ? 0x30FFFFFF : 0x30000000, 0,
                    false, false, 3);
    const PPoint at{left + std::floor((right - left - float(textWidth)) / 2),
                    top + std::floor((bottom - top - float(textHeight)) / 2)};
    text.Draw(target, &at);
}
