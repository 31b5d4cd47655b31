// Button drawing and the themed box. The box is a rectangle or a rounded rectangle with an
// edge, a flat or shaded fill and per-side rounding; shaded rounded corners take their row
// colours from the body pixel beside the corner square, so the ramp runs on into the
// corner. A button resolves every colour through the theme at each draw, so a theme change
// recolours it at the next redraw.
#include <algorithm>
#include <cmath>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/PRichText.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIButton.h"

namespace {

// The ids down to kSelectionActive are theme entries, not colours. Their top byte is zero and
// their value is far above 0xFF, so an id that comes back unresolved can be told from a real
// value: Draw reads it as alpha 0 for the hover tint, and as out of range for roundings, edge
// widths and shadings.
constexpr uint32 kButtonBackground = 0xB00000;
constexpr uint32 kButtonHover = 0xB10000;
constexpr uint32 kButtonText = 0xB20000;
constexpr uint32 kButtonRounding = 0xB30000;
constexpr uint32 kButtonEdge = 0xB40000;
constexpr uint32 kButtonEdgeWidth = 0xB50000;
constexpr uint32 kSelectedBackground = 0xC00000;
constexpr uint32 kSelectedText = 0xC20000;
constexpr uint32 kSelectedRounding = 0xC30000;
constexpr uint32 kSelectedEdge = 0xC40000;
constexpr uint32 kSelectedEdgeWidth = 0xC50000;
constexpr uint32 kLabelColor = 0xFF0000;
constexpr uint32 kSelectionActive = 0xF10000;
// Unlike the ids above this is a literal ARGB colour, white at alpha 0x30, and it goes to FillRect
// without passing through the theme.
constexpr uint32 kSeparatorColor = 0x30FFFFFF;

// A colour field: 1 is the theme entry given, anything else is resolved as it stands.
uint32 Themed(uint32 value, uint32 entry)
{
    // The id is also passed as its own fallback, so a field holding a literal ARGB colour can go
    // through the same call as one holding a theme id.
    const uint32 id = value == UIButton::kThemed ? entry : value;
    return UIColorManager::Resolve(id, id);
}

uint32 Channel(uint32 c, int32 shift)
{
    return (c >> shift) & 0xFF;
}

// The alpha of c is kept. map must return at most 255, because its result is shifted into place
// without a mask and a larger one would spill into the next channel.
uint32 MapChannels(uint32 c, uint32 (*map)(uint32))
{
    return (c & 0xFF000000) | (map(Channel(c, 16)) << 16) | (map(Channel(c, 8)) << 8) |
           map(Channel(c, 0));
}

// Moves every colour channel of c towards h by h's alpha; c's alpha stays.
uint32 TowardHover(uint32 c, uint32 h)
{
    const int32 a = int32(h >> 24);
    uint32 result = c & 0xFF000000;
    for (int32 shift : {16, 8, 0}) {
        const int32 from = int32(Channel(c, shift));
        const int32 to = int32(Channel(h, shift));
        // The floor rounds downward moves away from zero. With h's alpha at 64 a channel goes from
        // 100 towards 200 by 100 * 64 / 256 = 25, giving 125. At alpha 255 a move from 0 to 255
        // stops at 254, while one from 255 to 0 reaches 0.
        const int32 moved = from + int32(std::floor(float((to - from) * a) / 256.0f));
        result |= uint32(std::clamp(moved, 0, 255)) << shift;
    }
    return result;
}

// alpha is expected already in the top byte, as RampOf passes it, and is merged without a shift.
uint32 HsvColor(uint8 hue, uint8 saturation, uint8 value, uint32 alpha)
{
    uint8 r = 0, g = 0, b = 0;
    HSVToRGB(hue, saturation, value, r, g, b);
    return alpha | (uint32(r) << 16) | (uint32(g) << 8) | b;
}

// Either top and bottom or a to d are filled, depending on split. The other set stays 0, so
// callers must test split before reading colours.
struct Ramp {
    bool split = false; // shading 4-6: two ramps, a to b above the middle, c to d below
    uint32 top = 0, bottom = 0;
    uint32 a = 0, b = 0, c = 0, d = 0;
};

// Shadings 4 to 6 keep only the hue and saturation of fill and take their brightness from the
// table, so a dark and a light fill of the same hue and saturation give the same ramp. Any other
// shading scales the fill's own channels. The alpha of fill is carried into every colour used.
Ramp RampOf(uint32 fill, int32 shading, bool rounded, bool selected)
{
    Ramp ramp;
    const uint32 alpha = fill & 0xFF000000;
    if (shading >= 4 && shading <= 6) {
        static const uint8 kValues[3][4] = {
            {246, 102, 198, 102}, {230, 86, 166, 70}, {214, 70, 134, 38}};
        uint8 hue = 0, saturation = 0, value = 0;
        RGBToHSV(uint8(Channel(fill, 16)), uint8(Channel(fill, 8)), uint8(Channel(fill, 0)), hue,
                 saturation, value);
        uint8 v[4];
        // A selected rounded box is 16 steps darker: shading 5 gives 214, 70, 150, 54 instead of
        // 230, 86, 166, 70. The smallest table entry is 38, so the subtraction cannot wrap below
        // zero.
        for (int32 i = 0; i < 4; i++)
            v[i] = uint8(kValues[shading - 4][i] - (rounded && selected ? 16 : 0));
        ramp.split = true;
        ramp.a = HsvColor(hue, saturation, v[0], alpha);
        ramp.b = HsvColor(hue, saturation, v[1], alpha);
        ramp.c = HsvColor(hue, saturation, v[2], alpha);
        ramp.d = HsvColor(hue, saturation, v[3], alpha);
        return ramp;
    }
    // A smaller k means a steeper ramp. This line also catches every shading other than 1, 2 and 4
    // to 6, so callers must deal with 0, the flat fill, before calling.
    const uint32 k = shading == 1 ? 237 : shading == 2 ? 221 : 189;
    ramp.top = alpha;
    ramp.bottom = alpha;
    for (int32 shift : {16, 8, 0}) {
        const uint32 c = Channel(fill, shift);
        // The top mixes the channel with white and the bottom with black, both by k / 256. With
        // shading 1 a channel of 100 becomes (23700 + 4845) >> 8 = 111 at the top and 23700 >> 8 =
        // 92 at the bottom.
        ramp.top |= ((c * k + 255 * (256 - k)) >> 8) << shift;
        ramp.bottom |= ((c * k) >> 8) << shift;
    }
    return ramp;
}

// fromY and toY may lie outside rect. That lets several rectangles share one ramp: each paints its
// own slice of the same vertical run, and no seam shows where they meet.
void Gradient(PBitmap* target, const PRect& rect, float fromY, uint32 from, float toY, uint32 to)
{
    if (!rect.IsValid() || rect.Width() <= 0 || rect.Height() <= 0)
        return;
    target->FillLinearGradient(rect, PPoint{rect.left, fromY}, from, PPoint{rect.left, toY}, to);
}

void StraightEdge(PBitmap* target, float l, float t, float r, float b, int32 e, uint32 color,
                  int32 mode)
{
    auto fill = [&](float x0, float y0, float x1, float y1) {
        target->FillRect(PRect{x0, y0, x1, y1}, mode, color);
    };
    // Thin edges are built as one-pixel rings, each one pixel further in. In both forms the side
    // strips start below the top strip and end above the bottom one, so corner pixels are painted
    // once and a translucent edge does not get darker there.
    if (e == 1 || e == 2) {
        for (int32 ring = 0; ring < e; ring++) {
            const float o = float(ring);
            fill(l + o, t + o, r - o, t + o + 1);
            fill(l + o, b - o - 1, r - o, b - o);
            fill(l + o, t + o + 1, l + o + 1, b - o - 1);
            fill(r - o - 1, t + o + 1, r - o, b - o - 1);
        }
        return;
    }
    const float w = float(e);
    fill(l, t, r, t + w);
    fill(l, b - w, r, b);
    fill(l, t + w, l + w, b - w);
    fill(r - w, t + w, r, b - w);
}

} // namespace

void DrawButtonFrame(PBitmap* target, PRect& box, int32 edgeWidth, uint32 edgeColor, int32 rounding,
                     uint32 fill, int32 shading, bool selected, bool copy, int32 corners)
{
    if (target == nullptr)
        return;
    const int32 e = std::min(edgeWidth, 8);
    const int32 mode = copy ? kDrawStore : kDrawBlend;
    float l = box.left, t = box.top, r = box.right, b = box.bottom;

    // The square box paints its edge first and then fills only what lies inside it, so a
    // translucent fill never shows over the edge. The rounded box below works the other way round:
    // it fills the full shape and lays the edge on top.
    if (rounding <= 0) {
        if (e > 0) {
            StraightEdge(target, l, t, r, b, e, edgeColor, mode);
            l += float(e);
            t += float(e);
            r -= float(e);
            b -= float(e);
        }
        const PRect inside{l, t, r, b};
        if (shading == 0) {
            target->FillRect(inside, mode, fill);
        } else {
            const Ramp ramp = RampOf(fill, shading, false, selected);
            if (ramp.split) {
                // The middle is floored so that the two halves meet on a whole pixel: t = 0 and b
                // = 25 give m = 12, with 12 rows above and 13 below. Here each half runs through
                // its whole ramp, a to b and then c to d.
                const float m = std::floor((t + b) / 2);
                Gradient(target, PRect{l, t, r, m}, t, ramp.a, m, ramp.b);
                Gradient(target, PRect{l, m, r, b}, m, ramp.c, b, ramp.d);
            } else {
                Gradient(target, inside, t, ramp.top, b, ramp.bottom);
            }
        }
        // The caller's box shrinks by the edge on each side. UIButton::Draw passes its own box, so
        // whatever it places afterwards, such as arrows, marker and separator, is measured from
        // inside the edge.
        box = inside;
        return;
    }

    const float R = float(rounding);
    // The body is three rectangles that leave out the four corner squares of side R. The corners
    // are painted separately below, so no pixel is blended twice when the fill is translucent.
    const PRect middle{l, t + R, r, b - R};
    const PRect topBand{l + R, t, r - R, t + R};
    const PRect bottomBand{l + R, b - R, r - R, b};
    if (shading == 0) {
        target->FillRect(middle, mode, fill);
        target->FillRect(topBand, mode, fill);
        target->FillRect(bottomBand, mode, fill);
    } else {
        const Ramp ramp = RampOf(fill, shading, true, selected);
        if (ramp.split) {
            const float m = std::floor((t + b) / 2);
            // Unlike in the square box, both ramps are stretched over the full height and each
            // half shows only its part. With shading 4, not selected, the upper half runs from
            // brightness 246 to about 174 and the lower from about 150 to 102. The bands must use
            // the same t and b to join up with the body.
            Gradient(target, PRect{l, t + R, r, m}, t, ramp.a, b, ramp.b);
            Gradient(target, topBand, t, ramp.a, b, ramp.b);
            Gradient(target, PRect{l, m, r, b - R}, t, ramp.c, b, ramp.d);
            Gradient(target, bottomBand, t, ramp.c, b, ramp.d);
        } else {
            Gradient(target, middle, t, ramp.top, b, ramp.bottom);
            Gradient(target, topBand, t, ramp.top, b, ramp.bottom);
            Gradient(target, bottomBand, t, ramp.top, b, ramp.bottom);
        }
    }

    const bool leftRounded = (corners & 2) != 0;
    const bool rightRounded = (corners & 1) != 0;
    if (rounding == 1) {
        // Rounding 1 is drawn as one fainter pixel in each corner rather than an arc. An opaque
        // fill gets alpha 0x50, and a translucent one is scaled by 80 / 256, so 0x80 becomes 40.
        // The corner bits do not matter for this fill; they only decide how far the edge strips
        // below reach.
        const uint32 alpha = (fill >> 24) == 0xFF ? 0x50 : ((fill >> 24) * 80 / 256);
        const uint32 soft = (alpha << 24) | (fill & 0xFFFFFF);
        for (PPoint corner :
             {PPoint{l, t}, PPoint{r - 1, t}, PPoint{l, b - 1}, PPoint{r - 1, b - 1}})
            target->FillRect(PRect{corner.x, corner.y, corner.x + 1, corner.y + 1}, mode, soft);
    } else {
        struct Corner {
            PRect square;
            PPoint centre;
            bool rounded;
            // The body column whose colours a shaded corner continues: the first column right of a
            // left corner square, or the last one left of a right corner square.
            float sampleColumn;
        };
        const Corner all[4] = {
            {{l, t, l + R, t + R}, {l + R, t + R}, leftRounded, l + R},
            {{l, b - R, l + R, b}, {l + R, b - R}, leftRounded, l + R},
            {{r - R, t, r, t + R}, {r - R, t + R}, rightRounded, r - R - 1},
            {{r - R, b - R, r, b}, {r - R, b - R}, rightRounded, r - R - 1},
        };
        // Each corner draws a whole circle with the clip narrowed to its square, so only the
        // wanted quarter appears. The caller's clip is intersected, not replaced, and must be put
        // back after the loop, or later drawing would stay confined to the last corner.
        const PRect saved = target->clip;
        for (const Corner& corner : all) {
            target->clip = corner.square.Intersect(saved);
            if (!target->clip.IsValid() || target->clip.Width() <= 0)
                continue;
            if (shading == 0) {
                if (corner.rounded)
                    target->DrawCircle(corner.centre.x, corner.centre.y, R, -1, fill, mode);
                else
                    target->FillRect(corner.square, mode, fill);
            } else {
                // FillCircle samples the column at cx (side >= 0) or cx - 1: aim it at the
                // body pixel beside the corner square.
                const bool left = corner.sampleColumn == l + R;
                // A corner that stays square still goes through FillCircle so that it gets the row
                // colours of the ramp. The radius of 200 makes the circle cover the whole clipped
                // square as long as R is no more than about 141.
                const float radius = corner.rounded ? R : 200;
                // With l = 0, r = 100 and R = 6 the left corners use cx = 6 and sample column 6,
                // and the right ones use cx = 94 and sample column 93. The body must be painted
                // before this, because its pixels are the source of the colours.
                const float cx = left ? corner.sampleColumn : corner.sampleColumn + 1;
                const float cy = corner.centre.y;
                if (corner.rounded)
                    target->FillCircle(corner.centre.x, cy, radius, left ? 0 : -1);
                else
                    target->FillCircle(cx, cy, radius, left ? 0 : -1);
            }
        }
        target->clip = saved;
    }

    if (e > 0) {
        const float w = float(e);
        // The straight strips stop short of a rounded corner and run to the end of a square one.
        // With rounding 1 no arc follows, so the soft corner pixels of a rounded side stay free of
        // edge colour.
        const float xl = leftRounded ? l + R : l;
        const float xr = rightRounded ? r - R : r;
        target->FillRect(PRect{xl, t, xr, t + w}, mode, edgeColor);
        target->FillRect(PRect{xl, b - w, xr, b}, mode, edgeColor);
        target->FillRect(PRect{l, leftRounded ? t + R : t, l + w, leftRounded ? b - R : b}, mode,
                         edgeColor);
        target->FillRect(PRect{r - w, rightRounded ? t + R : t, r, rightRounded ? b - R : b}, mode,
                         edgeColor);
        if (rounding >= 2) {
            const PRect saved = target->clip;
            const struct {
                PRect square;
                PPoint centre;
                bool rounded;
            } rings[4] = {
                {{l, t, l + R, t + R}, {l + R, t + R}, leftRounded},
                {{l, b - R, l + R, b}, {l + R, b - R}, leftRounded},
                {{r - R, t, r, t + R}, {r - R, t + R}, rightRounded},
                {{r - R, b - R, r, b}, {r - R, b - R}, rightRounded},
            };
            // Square corners are skipped because the strips already meet there. The others get an
            // arc of width w, clipped to the corner square in the same way as the fill.
            for (const auto& ring : rings) {
                if (!ring.rounded)
                    continue;
                target->clip = ring.square.Intersect(saved);
                if (target->clip.IsValid() && target->clip.Width() > 0)
                    target->DrawCircle(ring.centre.x, ring.centre.y, R, w, edgeColor, mode);
            }
            target->clip = saved;
        }
    }
}

// ---- UIButton::Draw ----

namespace {

void CopyIcon(PBitmap* target, const PBitmap* image, float x, float y, int32 alpha = 255)
{
    // The result of an icon lookup can be passed straight in: a missing image, or one without
    // pixels, draws nothing.
    if (image == nullptr || image->pixels == nullptr)
        return;
    // The target rectangle has the image's own size, so icons are copied one to one and (x, y) is
    // the top left corner.
    const PRect at{x, y, x + float(image->width), y + float(image->height)};
    if (alpha >= 255)
        target->CopyRect(*image, at, kDrawBlend);
    else
        target->CopyRectAlpha(*image, at, alpha);
}

// The colour is set on the text object itself and stays there after the call, so each draw has to
// set its own. The clip is narrowed to the overlap with the current one and restored even when
// nothing was drawn.
void DrawTextClipped(PBitmap* target, PRichText* text, uint32 color, PPoint at, const PRect& clip)
{
    const PRect saved = target->clip;
    target->clip = clip.Intersect(saved);
    if (target->clip.IsValid() && target->clip.Width() > 0 && target->clip.Height() > 0) {
        text->SetColor(color);
        text->Draw(target, &at);
    }
    target->clip = saved;
}

} // namespace

void UIButton::Draw(PBitmap* target)
{
    const PRect frame = Frame();
    // Any value other than 0 counts as on, so a second on state or a negative value gets the
    // selected look too.
    const bool on = fValue != 0;
    // The style bits lie above the low 7 bits. Tests against layoutKind therefore still match
    // kinds 20 and 33 with styles added, while tests against kind match only the bare number.
    const uint32 layoutKind = kind & 0x7F;
    const bool checkKind =
        kind == kButtonKindCheck || kind == kButtonKindRadio || kind == kButtonKindCaptionedCheck;
    // This is null when the button has no window or its window is not a UIWindowBase. The code
    // below then trusts fHovered without a pointer check and uses tint 0 and alpha 128 for the
    // disabled look.
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());

    // 1. Colours of the state.
    uint32 bg = Themed(backgroundColor, kButtonBackground);
    uint32 sel = Themed(selectedBackgroundColor, kSelectedBackground);
    // The hover text colour is put into the member itself for the length of this call, and the
    // last line restores it. An early return added in between would leave the button with its
    // hover colour for good.
    const uint32 savedTextColor = textColor;
    if ((behaviour & kButtonFlat) != 0 && fHovered) {
        // Where the window's events last left the pointer: a button that moved away from
        // under a still pointer shows no hover.
        bool inside = window == nullptr;
        // With a window present, inside stays false when LastPointer has no position to give. The
        // right and bottom limits are exclusive, so a pointer on the border between two adjoining
        // buttons belongs to one of them only.
        if (PPoint pointer; window != nullptr && window->LastPointer(&pointer))
            inside = pointer.x >= frame.left && pointer.x < frame.right && pointer.y >= frame.top &&
                     pointer.y < frame.bottom;
        if (inside) {
            const uint32 hovered = UIColorManager::Resolve(hoverColor, hoverColor);
            // A selected background of 0 takes the hover colour as it is. Any other is lightened
            // by mixing in one eighth of white: a channel of 0 becomes 31, 128 becomes 143 and 255
            // stays 255.
            sel = sel == 0 ? hovered
                           : MapChannels(sel, [](uint32 c) { return (c * 224 + 8160) >> 8; });
            bg = hovered;
            if (hoverTextColor != kThemed)
                textColor = UIColorManager::Resolve(hoverTextColor, hoverTextColor);
        }
    } else if (fHovered && (behaviour & kButtonInert) == 0) {
        const uint32 h = UIColorManager::Resolve(kButtonHover, 0);
        // Alpha 0 means there is no hover tint. It also covers a theme without this entry, since
        // the id that comes back has a zero top byte.
        if ((h >> 24) != 0) {
            bg = TowardHover(bg, h);
            sel = TowardHover(sel, h);
        }
    }

    // 2. The box.
    PRect box;
    box.left = frame.left + leftInset;
    box.top = frame.top + topInset;
    // A positive frameWidth is a fixed width. Otherwise it is added to the frame's right edge, so
    // 0 fills the frame and -20 leaves 20 pixels free. frameHeight works the same way, and the two
    // min calls keep a fixed size that is too large inside the frame.
    box.right = frameWidth > 0 ? box.left + frameWidth : frame.right + frameWidth;
    box.bottom = frameHeight > 0 ? box.top + frameHeight : frame.bottom + frameHeight;
    box.right = std::min(box.right, frame.right);
    box.bottom = std::min(box.bottom, frame.bottom);
    // Top and bottom move together, so the height is unchanged. This comes after the clamp to the
    // frame, which would otherwise see the shifted values.
    if ((behaviour & kButtonRaised) != 0) {
        box.top -= 2;
        box.bottom -= 2;
    }

    // 3. Label and second text positions, relative to the frame (the box for plain kinds).
    int32 secondWidth = 0, secondHeight = 0;
    if (fSecond != nullptr)
        fSecond->GetSize(&secondWidth, &secondHeight);
    float lx = 0, ly = 0, sx = 0, sy = 0;
    auto centredX = [&](float width) {
        // A label position of 0 or more is taken literally. Centring floors to a whole pixel: a
        // frame 100 wide with a label of 41 gives 29.
        return labelX >= 0 ? labelX : std::floor((frame.Width() - width) / 2);
    };
    auto centredY = [&](float height) {
        return labelY >= 0 ? labelY : std::floor((frame.Height() - height) / 2);
    };
    // The right-hand layout is tested first, so it wins when both second-text flags are set.
    if ((behaviour & kButtonSecondTextRight) != 0) {
        lx = centredX(labelWidth);
        ly = centredY(labelHeight);
        sx = box.right - frame.left - float(secondWidth) - 4;
        sy = ly;
    } else if ((behaviour & kButtonSecondTextBelow) != 0) {
        lx = centredX(labelWidth);
        sx = labelX >= 0 ? labelX : std::floor((frame.Width() - float(secondWidth)) / 2);
        if ((kind & kButtonStyleLabelLeft) != 0)
            lx = sx = 4;
        if ((kind & kButtonStyleLabelRight) != 0) {
            lx = box.right - frame.left - labelWidth - 2;
            sx = box.right - frame.left - float(secondWidth) - 2;
        }
        // The two texts are centred as one block with a gap of 2. In a frame 40 high, with a label
        // of 14 and a second text of 10, the block is 26 high, so the label starts at 7 and the
        // second text at 23.
        ly = labelY >= 0
                 ? labelY
                 : std::floor((frame.Height() - (float(secondHeight) + labelHeight + 2)) / 2);
        sy = labelY >= 0 ? labelY : ly + labelHeight + 2;
    } else if (kind == kButtonKindPopUp || kind == kButtonKindStepper ||
               kind == kButtonKindCaptionedCheck) {
        lx = labelX >= 0 ? labelX : std::floor((box.Width() - labelWidth) / 2) + leftInset;
        ly = labelY >= 0 ? labelY
                         : std::floor((box.Height() - labelHeight) / 2) + (box.top - frame.top);
        sx = 1;
        sy = ly;
    } else {
        // Only this layout calls it, and it must come before the label is placed and perhaps
        // shortened below, because it can change the text that the label shows.
        UpdateLabelForState();
        lx = centredX(labelWidth);
        ly = centredY(labelHeight);
        if (labelXOverride >= 0)
            lx = labelXOverride;
        ly += labelYOffset;
    }
    // A label wider than the frame would be centred at a negative x: 90 in 60 gives -15. Starting
    // it at 0 keeps its beginning visible and leaves the cut to the right end. Vertically up to 2
    // pixels above the top are allowed.
    lx = std::max(lx, 0.0f);
    ly = std::max(ly, -2.0f);

    // 4. Truncation.
    if ((kind & 0x20) != 0 && !checkKind) {
        const float reserve = kind == kButtonKindPopUp     ? 10
                              : kind == kButtonKindStepper ? box.Height() - 4
                                                           : 0;
        // The room is what is left beside the arrows and the caller's reserve. In a pop-up box 100
        // wide with no further reserve it is 90, so a label at x = 5 is shortened once it is wider
        // than 85.
        const float room = box.Width() - reserve - labelRightReserve;
        if (lx + labelWidth > room) {
            // The full string is put back before shortening because an earlier draw may already
            // have cut the text. Without this a button that grows a little would keep the old,
            // shorter cut.
            fLabel->SetTextString(fLabelString);
            fLabel->TruncateLines(int32(room - lx), false);
            fLabelTruncated = true;
        } else if (fLabelTruncated) {
            // Once there is room again the whole string returns. fLabelTruncated remembers that
            // the text was cut, so a label that fits is not set again at each draw.
            fLabel->SetTextString(fLabelString);
            fLabelTruncated = false;
        }
    }

    // 5. Icon position.
    const PBitmap* shownIcon = nullptr;
    float ix = 0, iy = 0;
    if (layoutKind == kButtonKindIcon) {
        shownIcon = on && onIcon != nullptr ? onIcon : icon;
        if (shownIcon != nullptr) {
            ix = std::floor((box.Width() - float(shownIcon->width)) / 2) + box.left;
            iy = std::floor((box.Height() - float(shownIcon->height)) / 2) + box.top;
        }
    } else if (checkKind && onIcon != nullptr) {
        const float size = on ? float(onIcon->width) : 0;
        const float height = on ? float(onIcon->height) : 0;
        ix = std::floor((box.Width() - size) / 2) + box.left;
        iy = std::floor((box.Height() - height) / 2) + box.top;
    } else if (layoutKind == kButtonKindText) {
        // The alignment styles of kind 33 are applied last and replace the centred position,
        // labelX and labelXOverride.
        if ((kind & kButtonStyleLabelLeft) != 0)
            lx = 4;
        if ((kind & kButtonStyleLabelRight) != 0)
            lx = box.right - frame.left - labelWidth - 2;
    }

    // 6. Frame values.
    // Number entries of the theme are asked for with their low bits clear; an id without
    // an entry comes back as it is and counts as 0.
    int32 rounding = int32(UIColorManager::Resolve(on ? kSelectedRounding : kButtonRounding, 0));
    if (rounding > 0xFF)
        rounding = 0;
    // Only the theme's rounding is doubled at a larger scale. A rounding set on the button
    // replaces it further down and is used as given.
    if (PFontManager::Existing() != nullptr && PFontManager::Existing()->Scale() > 1)
        rounding *= 2;
    const uint32 edge =
        on ? UIColorManager::Resolve(selectedEdgeColor != 0 ? selectedEdgeColor : kSelectedEdge, 0)
           : UIColorManager::Resolve(edgeColor != 0 ? edgeColor : kButtonEdge, 0);
    // Only -1 asks the theme for the width. A width of 0 is a real setting and gives a box without
    // an edge.
    int32 edgeW =
        on ? (selectedEdgeWidth != -1 ? selectedEdgeWidth
                                      : int32(UIColorManager::Resolve(kSelectedEdgeWidth, 0)))
           : (edgeWidth != -1 ? edgeWidth : int32(UIColorManager::Resolve(kButtonEdgeWidth, 0)));
    if (edgeW > 0xFF)
        edgeW = 0;
    const int32 stateRounding = on ? selectedCornerRounding : cornerRounding;
    if (stateRounding != -1)
        rounding = stateRounding;
    // The limit comes after the button's own rounding has been applied, so pop-up and stepper
    // boxes never get more than the one softened corner pixel, whatever was set.
    if (kind == kButtonKindPopUp || kind == kButtonKindStepper || kind == kButtonKindCheck ||
        kind == kButtonKindCaptionedCheck)
        rounding = std::min(rounding, 1);
    if (kind == kButtonKindRadio)
        rounding = int32(box.Width()) / 2 - 1;
    uint32 labelColor = 0, secondColor = 0;
    if (checkKind) {
        labelColor = Themed(textColor, kLabelColor);
        secondColor = labelColor;
    } else if (kind == kButtonKindPopUp || kind == kButtonKindStepper) {
        labelColor = Themed(textColor, kButtonText);
        secondColor = UIColorManager::Resolve(kLabelColor, 0xFFFFFFFF);
    } else {
        labelColor = on ? Themed(selectedTextColor, kSelectedText) : Themed(textColor, kButtonText);
        secondColor = labelColor;
        // The text at the right keeps the label's colour but has its alpha replaced by 0x80, which
        // makes it half transparent.
        if ((behaviour & kButtonSecondTextRight) != 0)
            secondColor = (secondColor & 0xFFFFFF) | 0x80000000;
    }
    int32 shade = int32(UIColorManager::Resolve(on ? selectedShading : shading, 0));
    if (shade > 6)
        shade = 0;
    // The bits are 2 for the left side and 1 for the right. A button outside a segment row gets 3,
    // a first segment 2, a middle one 0 and a last one 1, so only the outer ends of a row are
    // rounded.
    int32 corners = 0;
    if ((behaviour & (kButtonMiddleSegment | kButtonLastSegment)) == 0)
        corners += 2;
    if ((behaviour & (kButtonFirstSegment | kButtonMiddleSegment)) == 0)
        corners += 1;
    const bool copy = (kind & kButtonStyleCopyFrame) != 0;
    const bool framed = (kind & kButtonStyleNoFrame) == 0;

    const uint32 tint = window != nullptr ? window->DisabledTint() : 0;
    const int32 disabledAlpha = window != nullptr ? window->DisabledAlpha() : 128;
    auto disabled = [&](uint32 c) { return BlendWithAlpha(c, tint, disabledAlpha); };
    const PPoint labelAt =
        checkKind ? PPoint{frame.left + lx, frame.top + ly} : PPoint{box.left + lx, box.top + ly};
    const PPoint secondAt{frame.left + sx, frame.top + sy};
    const int32 markSize = int32(box.bottom - box.top);
    auto mark = [&](uint32 code, uint32 color) { return GetIconBitmap(code, color, markSize); };
    // The box is captured by reference. When the label is clipped, the limit is therefore the box
    // as DrawButtonFrame left it, already shrunk by the edge if the corners are square.
    auto drawLabel = [&](uint32 color, bool clipToBox) {
        if ((kind & 0x20) == 0)
            return;
        if (clipToBox) {
            DrawTextClipped(target, fLabel, color, labelAt, box);
        } else {
            fLabel->SetColor(color);
            fLabel->Draw(target, &labelAt);
        }
    };
    // bits names the layouts for which the current state shows the second text. The button must
    // have at least one of them set, or nothing is drawn.
    auto drawSecond = [&](uint32 color, uint64 bits) {
        if (fSecond != nullptr && (behaviour & bits) != 0)
            DrawTextClipped(target, fSecond, color, secondAt, frame);
    };
    auto drawCornerTexts = [&]() {
        if ((behaviour & kButtonCornerTexts) == 0 || fSecond == nullptr)
            return;
        int32 w = 0, h = 0;
        if (!cornerTextLeft.IsEmpty()) {
            // fSecond serves as the drawing object for both corner texts, so its string is
            // overwritten here. This is why drawCornerTexts runs after drawSecond: in the other
            // order the second text would show a corner string.
            fSecond->SetTextString(cornerTextLeft);
            fSecond->GetSize(&w, &h);
            DrawTextClipped(target, fSecond, UIColorManager::Resolve(cornerColorLeft, 0),
                            PPoint{frame.left + 2, frame.bottom - float(h)}, frame);
        }
        if (!cornerTextRight.IsEmpty()) {
            fSecond->SetTextString(cornerTextRight);
            fSecond->GetSize(&w, &h);
            DrawTextClipped(target, fSecond, UIColorManager::Resolve(cornerColorRight, 0),
                            PPoint{frame.right - float(w) - 2, frame.bottom - float(h)}, frame);
        }
    };
    const uint64 secondBits = kButtonSecondTextBelow | kButtonShowsCaption | kButtonSecondTextRight;

    if (IsEnabled() && on) {
        if (kind == kButtonKindCheck || kind == kButtonKindCaptionedCheck)
            CopyIcon(target, mark('ch1F', sel), box.left, box.top);
        else if (kind == kButtonKindRadio)
            CopyIcon(target, mark('radi', sel), box.left, box.top);
        else if (framed)
            DrawButtonFrame(target, box, edgeW, edge, rounding, sel, shade, true, copy, corners);
        drawLabel(labelColor, false);
        drawSecond(secondColor, secondBits);
        drawCornerTexts();
        // Bit 0x10 is set in kind 20 and in the three check kinds, so onIcon can also lie over a
        // check mark. While on, a button without an onIcon shows no icon.
        if ((kind & 0x10) != 0 && onIcon != nullptr)
            CopyIcon(target, onIcon, ix, iy);
    } else if (IsEnabled()) {
        if (kind == kButtonKindCheck || kind == kButtonKindCaptionedCheck)
            CopyIcon(target, mark('ch0O', labelColor), box.left, box.top);
        else if (kind == kButtonKindRadio)
            CopyIcon(target, mark('radO', labelColor), box.left, box.top);
        else if (framed)
            DrawButtonFrame(target, box, edgeW, edge, rounding, bg, shade, false, copy, corners);
        // In the off state the label is clipped to the box, except for check kinds, whose label
        // may lie outside the mark. The on state above draws it without this clip.
        drawLabel(labelColor, !checkKind);
        drawSecond(secondColor, secondBits);
        drawCornerTexts();
        if ((kind & 0x10) != 0 && !checkKind && shownIcon != nullptr)
            CopyIcon(target, shownIcon, ix, iy);
    } else {
        // Without a colour of its own, the disabled fill is the background of the current state
        // blended with the window's tint. An explicit colour is used unblended and is the same for
        // on and off.
        const uint32 fillColor =
            disabledBackgroundColor == kThemed
                ? disabled(on ? sel : bg)
                : UIColorManager::Resolve(disabledBackgroundColor, disabledBackgroundColor);
        if (kind == kButtonKindCheck || kind == kButtonKindCaptionedCheck) {
            CopyIcon(target,
                     on ? mark('ch1F', fillColor)
                        : mark('ch0O', BlendWithAlpha(labelColor, tint, 0)),
                     box.left, box.top, disabledAlpha);
        } else if (kind == kButtonKindRadio) {
            CopyIcon(target,
                     on ? mark('radi', fillColor)
                        : mark('radO', BlendWithAlpha(labelColor, tint, 0)),
                     box.left, box.top, disabledAlpha);
        } else if (framed) {
            DrawButtonFrame(target, box, edgeW, disabled(edge), rounding, fillColor, shade, on,
                            copy, corners);
        }
        drawLabel(disabled(labelColor), false);
        // A disabled button that is on leaves out the second text at the right, while the other
        // two layouts still show it.
        drawSecond(disabled(secondColor),
                   on ? kButtonSecondTextBelow | kButtonShowsCaption : secondBits);
        // A dedicated disabled icon is drawn at full strength. Without one, the normal icon for
        // the state is drawn at alpha 128. Both use the position worked out from the normal icon's
        // size, so a disabled icon of another size would sit off centre.
        if ((kind & 0x10) != 0 && !checkKind) {
            if (disabledIcon != nullptr)
                CopyIcon(target, disabledIcon, ix, iy);
            else if (const PBitmap* plain = on ? onIcon : shownIcon)
                CopyIcon(target, plain, ix, iy, 128);
        }
    }

    // 10. The pop-up arrow of kind 39.
    if ((kind & 0xF) == 7) {
        const int32 size = int32(PFontManager::GetScaledFontSize(1.0f));
        // The null check is needed although CopyIcon accepts null, because the arrow's width and
        // height are read here to place it.
        if (PBitmap* arrow =
                GetIconBitmap('arrv', IsEnabled() ? labelColor : disabled(labelColor), size))
            CopyIcon(target, arrow, box.right - float(arrow->width),
                     std::floor((box.Height() - float(arrow->height)) / 2) + box.top,
                     IsEnabled() ? 255 : disabledAlpha);
    }

    // 11. Extras.
    if (kind == kButtonKindStepper) {
        // For a box with H = 20 and top 0, base is 8, x0 is 15 left of the right edge and width is
        // 11. The rows shrink through 11, 9, 7, 5, 3, 1, so the upper arrow fills rows 8 up to 3
        // and the lower one rows 11 down to 16. With H of 9 or less no arrow appears.
        const float H = box.Height();
        const float base = std::floor(H / 2) + box.top - 2;
        const float x0 = box.right - H + 5;
        const float width = H - 9;
        const uint32 hi = UIColorManager::Resolve(kSelectedBackground, 0xFF4080C0);
        const bool dark = ColorLuma(bg) < 140;
        // The idle arrows stand out from the background in either direction: on a dark one a
        // channel of 40 is raised to 120, on a light one 200 falls to 125. The unary plus turns
        // both lambdas into plain function pointers, so the two branches have one type.
        const uint32 lo = MapChannels(
            bg, dark ? +[](uint32 c) { return (c * 160 + 24480) >> 8; }
                     : +[](uint32 c) { return (c * 160) >> 8; });
        for (int32 arrow = 0; arrow < 2; arrow++) {
            const uint32 color = stepperHighlight == arrow + 1 ? hi : lo;
            // The loop has no condition of its own. It ends because span loses 2 pixels per row
            // and must reach 0 or less.
            for (int32 r = 0;; r++) {
                const float span = width - 2 * float(r);
                if (span <= 0)
                    break;
                const float y = arrow == 0 ? base - float(r) : base + 3 + float(r);
                target->FillRect(PRect{x0 + float(r), y, x0 + float(r) + span, y + 1}, kDrawBlend,
                                 color);
            }
        }
    }
    if ((behaviour & kButtonSubMenuArrow) != 0) {
        const int32 size = int32(PFontManager::GetScaledFontSize(1.0f));
        if (PBitmap* arrow = GetIconBitmap('arr>', labelColor, size))
            CopyIcon(target, arrow, box.right - float(arrow->width),
                     std::floor((box.Height() - float(arrow->height)) / 2) + box.top);
    }
    if ((behaviour & kButtonMenuMarker) != 0 && fHovered && IsEnabled()) {
        // The marker is a small triangle pointing down in the bottom right corner. A box 24 high
        // gives m = 2 and rows of 5, 3 and 1 pixels, the last on the bottom row of the box. Below
        // a height of 10 it is a single pixel.
        const float m = std::floor(box.Height() * 0.1f);
        // The test is for a value above 0, not merely other than 0, so a negative value keeps the
        // label colour even though the rest of the button is drawn as on.
        const uint32 color = (behaviour & kButtonMarkerShowsSelection) != 0 && fValue > 0
                                 ? UIColorManager::Resolve(kSelectionActive, labelColor)
                                 : labelColor;
        float x = box.right - 2 * m - 1;
        float y = box.bottom - m - 1;
        for (float w = 2 * m + 1; w > 0; w -= 2, x += 1, y += 1)
            target->FillRect(PRect{x, y, x + w, y + 1}, kDrawBlend, color);
    }
    // The line goes on the right side of each segment that has a neighbour there, so the last one
    // draws none. It is painted after the box and stops one pixel short at top and bottom.
    if (framed && (behaviour & (kButtonFirstSegment | kButtonMiddleSegment)) != 0 &&
        (behaviour & kButtonLastSegment) == 0)
        target->FillRect(PRect{box.right - 1, box.top + 1, box.right, box.bottom - 1}, kDrawBlend,
                         kSeparatorColor);

    textColor = savedTextColor;
}
