// Drawing a measured text block, and the two fittings: "..." truncation to a width and
// growing or shrinking the base font to fill a box.
//
// A block is drawn left-aligned from its origin; owners centre or right-align by choosing
// the origin. Runs of one line share a baseline: each run's text starts `ascent` pixels
// above it, and the baseline lies `line ascent` pixels below the line top. The font
// manager takes its own lock per batch of glyphs, so no lock is held here while pixels are
// blended; a lock refused during teardown simply draws nothing.
//
// Fitting keeps the invariant that the block holds exactly one reference on its base font:
// every font it gives up is released once, and every step is bounded (200 pixels upward,
// 4 pixels downward, five measurements equal to the first, and a cap on the steps).
#include "ui/core/PRichText.h"

#include <cmath>
#include <cstring>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIGeometry.h"
#include "ui/core/UIIcons.h"

namespace {

constexpr float kLargestFittedSize = 200;
constexpr float kSmallestFittedSize = 4;
constexpr int32 kUnchangedMeasurements = 5;
// Enough for every pixel size from 1 to 200 twice over; a request that keeps falling back
// to the default font could otherwise step for ever.
constexpr int32 kMaxFitSteps = 512;

int32 TruncateCoordinate(float value)
{
    if (!(value == value))
        return 0;
    if (value >= 2147483520.0f)
        return 2147483520;
    if (value <= -2147483520.0f)
        return -2147483520;
    return int32(value);
}

// The block colour may be a theme colour id: resolved when drawn, so a theme change shows
// at the next redraw.
uint32 ResolveColor(uint32 color)
{
    return IsColorID(color) ? UIColorManager::Resolve(color, 0xFF000000) : color;
}

} // namespace

void PRichText::Draw(PBitmap* target, const PPoint* origin)
{
    if (target == nullptr || origin == nullptr)
        return;
    CheckFontSize();
    if (fMarkup) {
        DrawRuns(target, origin);
        return;
    }
    EnsureMeasured();
    PFontManager* manager = PFontManager::Get();
    const int32 left = TruncateCoordinate(origin->x);
    const int32 top = TruncateCoordinate(origin->y);
    const uint32 color = ResolveColor(fColor);
    const char* text = fText.String();
    for (const TextRun& run : fRuns) {
        if (run.length > 0)
            manager->DrawString(text + run.start, run.length, fFont, run.width, run.height, color,
                                target, left + run.x, top + run.y);
    }
}

void PRichText::DrawRuns(PBitmap* target, const PPoint* origin)
{
    if (target == nullptr || origin == nullptr)
        return;
    Layout();
    PFontManager* manager = PFontManager::Get();
    const int32 left = TruncateCoordinate(origin->x);
    const int32 top = TruncateCoordinate(origin->y);
    const uint32 blockColor = ResolveColor(fColor);
    const char* text = fText.String();
    for (const TextRun& run : fRuns) {
        const uint32 color = run.color != 0 ? run.color : blockColor;
        const int32 x = left + run.x;
        const int32 y = top + run.y + run.lineAscent - run.ascent;
        if (run.kind == kRunIcon) {
            // A code without an icon keeps its room and shows nothing.
            PBitmap* icon = GetIconBitmap(run.icon, color, run.ascent + run.descent);
            if (icon != nullptr && icon->pixels != nullptr)
                target->CopyRect(*icon,
                                 PRect{float(x), float(y), float(x) + float(icon->width),
                                       float(y) + float(icon->height)},
                                 kDrawBlend);
            continue;
        }
        if (run.kind == kRunTabStop || run.kind == kRunTab || run.length <= 0)
            continue;
        manager->DrawString(text + run.start, run.length, run.font, run.width, run.height, color,
                            target, x, y);
    }
}

void PRichText::TruncateToWidth(int32 maxWidth, bool keepEnd)
{
    if (maxWidth < 1 || fText.IsEmpty())
        return;
    PFontManager* manager = PFontManager::Get();
    const PString original(fText);
    const char* text = original.String();
    const int32 length = original.Length();
    int32 width = 0;
    manager->MeasureString(text, length, fFont, &width, nullptr);
    if (width <= maxWidth)
        return;
    int32 dots = 0;
    manager->MeasureString("...", 3, fFont, &dots, nullptr);
    ResetMeasurement();
    // The cut is a byte position; it may fall inside a multi-byte character.
    PString shortened;
    if (keepEnd) {
        int32 from = length;
        for (int32 j = 1; j < length; j++) {
            manager->MeasureString(text + j, length - j, fFont, &width, nullptr);
            if (dots + width <= maxWidth) {
                from = j;
                break;
            }
        }
        shortened.SetTo("...");
        shortened += text + from;
    } else {
        int32 keep = length <= 2 ? length - 1 : 1;
        for (int32 i = length - 1; i >= 2; i--) {
            manager->MeasureString(text, i, fFont, &width, nullptr);
            if (dots + width <= maxWidth) {
                keep = i;
                break;
            }
        }
        shortened.SetTo(text, keep);
        shortened += "...";
    }
    SetTextString(shortened);
}

PFont* PRichText::FitToSize(int32 maxWidth, int32 maxHeight)
{
    PFontManager* manager = PFontManager::Get();
    if (fFont == nullptr)
        fFont = manager->GetDefaultFont();
    if (fFont == nullptr)
        return nullptr;
    int32 width;
    int32 height;
    GetSize(&width, &height);
    const int32 firstWidth = width;
    const int32 firstHeight = height;
    int32 unchanged = 0;
    // The next font of the same name, flags and key one pixel away; the default font when
    // the request fails. Negative (full-height) sizes step the other way.
    auto nextFont = [&](bool larger) {
        const float size = fFont->Size();
        const float step = (size >= 0) == larger ? 1.0f : -1.0f;
        PFont* font =
            manager->GetFont(fFont->Name().String(), fFont->Flags(), size + step, fFont->Key());
        return font != nullptr ? font : manager->GetDefaultFont();
    };
    auto measureAgain = [&]() {
        ResetMeasurement();
        GetSize(&width, &height);
        if (width == firstWidth && height == firstHeight)
            unchanged++;
    };
    if (firstHeight < maxHeight && firstWidth < maxWidth) {
        PFont* lastGood = nullptr;
        for (int32 step = 0; step < kMaxFitSteps && height < maxHeight; step++) {
            const float size = fFont->Size();
            if ((size > 0 && size > kLargestFittedSize) || (size < 0 && size < -kLargestFittedSize))
                break;
            PFont* larger = nextFont(true);
            if (larger == nullptr)
                break;
            if (lastGood != nullptr)
                lastGood->Release();
            lastGood = fFont;
            fFont = larger;
            measureAgain();
            if (width >= maxWidth || unchanged >= kUnchangedMeasurements)
                break;
        }
        if (lastGood != nullptr) {
            fFont->Release(); // one step too far
            fFont = lastGood;
            ResetMeasurement();
        }
    } else {
        for (int32 step = 0; step < kMaxFitSteps && (width > maxWidth || height > maxHeight);
             step++) {
            const float size = fFont->Size();
            if ((size >= 0 && size < kSmallestFittedSize) ||
                (size < 0 && size > -kSmallestFittedSize))
                break;
            PFont* smaller = nextFont(false);
            if (smaller == nullptr)
                break;
            fFont->Release();
            fFont = smaller;
            measureAgain();
            if (unchanged >= kUnchangedMeasurements)
                break;
        }
    }
    fFont->AddReference();
    return fFont;
}
