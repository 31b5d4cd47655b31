// Rounded panels. The body is filled by copying, so the surface takes the fill's alpha; the
// corners then replace the alpha of each corner square by the coverage of the corner disc,
// which also makes a half-transparent fill opaque inside the discs (layers are composed
// with their own opacity, so the panels look the same either way). Borders are blended on
// top: four edge strips between the corners and one clipped ring per corner. The bubble's
// pointer is drawn last, one solid line per pixel row or column across its direction.
#include "ui/widgets/UIRoundedBackground.h"

#include <algorithm>
#include <cmath>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"

namespace {

constexpr uint32 kDrawsItself = 0x40;
// Both bevel tones carry an alpha of 0x60, about 38 percent, so the fill shows through them when
// they are blended.
constexpr uint32 kBevelLight = 0x60FFFFFF;
constexpr uint32 kBevelShadow = 0x60000000;

// The square serves as the clip while the whole disc or ring around (cx, cy) is drawn, so that
// only the quarter belonging to this corner reaches the surface.
struct Corner {
    PRect square;
    float cx;
    float cy;
};

// Top-left, top-right, bottom-left, bottom-right: each corner's r x r square and the centre
// of its disc, r px in from both edges.
void CornersOf(const PRect& body, float r, Corner corners[4])
{
    // DrawBorder depends on this order: it gives corners 0 and 3 a flat bevel tone and corners 1
    // and 2 a gradient. For a body of (0, 0, 100, 60) and r = 8, corner 3 has the square (92, 52,
    // 100, 60) and the centre (92, 52).
    corners[0] = {{body.left, body.top, body.left + r, body.top + r}, body.left + r, body.top + r};
    corners[1] = {
        {body.right - r, body.top, body.right, body.top + r}, body.right - r, body.top + r};
    corners[2] = {
        {body.left, body.bottom - r, body.left + r, body.bottom}, body.left + r, body.bottom - r};
    corners[3] = {{body.right - r, body.bottom - r, body.right, body.bottom},
                  body.right - r,
                  body.bottom - r};
}

// The gradient runs straight down from the body's top edge to its bottom edge. Every other fill
// kind is a flat fill with the top colour, and the bottom colour is ignored.
void FillBody(PBitmap* target, const PRect& body, int32 fillKind, uint32 top, uint32 bottom)
{
    if (fillKind == kPanelFillGradient)
        target->FillLinearGradient(body, PPoint{body.left, body.top}, top,
                                   PPoint{body.left, body.bottom}, bottom);
    else
        target->FillRect(body, kDrawStore, top);
}

void RoundCorners(PBitmap* target, const PRect& body, float r)
{
    if (!(r > 0))
        return;
    Corner corners[4];
    CornersOf(body, r, corners);
    const PRect saved = target->clip;
    for (const Corner& corner : corners) {
        // Intersecting with the caller's clip keeps a partial repaint inside its own area; a
        // corner that lies wholly outside is skipped.
        target->clip = corner.square.Intersect(saved);
        if (target->clip.IsValid())
            target->DrawCircle(corner.cx, corner.cy, r, -1, 0, kDrawSetAlpha);
    }
    // The border and the pointer are drawn after this on the same surface, so the caller's clip
    // has to be back in place.
    target->clip = saved;
}

// Line (bevel false) or bevel border of width w around the body.
void DrawBorder(PBitmap* target, const PRect& body, float r, float w, uint32 color, bool bevel)
{
    // A bevel ignores the colour passed in: the top and left edges are light and the bottom and
    // right edges dark, as if lit from the top left.
    const uint32 topLeft = bevel ? kBevelLight : color;
    const uint32 bottomRight = bevel ? kBevelShadow : color;
    // The strips stop r short of the body's ends and leave the corner squares to the rings;
    // running on into them would blend a translucent colour there twice. With a body 100 wide, r =
    // 8 and w = 1, the top strip covers x from 8 to 92.
    target->FillRect(PRect{body.left + r, body.top, body.right - r, body.top + w}, kDrawBlend,
                     topLeft);
    target->FillRect(PRect{body.left + r, body.bottom - w, body.right - r, body.bottom}, kDrawBlend,
                     bottomRight);
    target->FillRect(PRect{body.left, body.top + r, body.left + w, body.bottom - r}, kDrawBlend,
                     topLeft);
    target->FillRect(PRect{body.right - w, body.top + r, body.right, body.bottom - r}, kDrawBlend,
                     bottomRight);
    if (!(r > 0))
        return;
    Corner corners[4];
    CornersOf(body, r, corners);
    const PRect saved = target->clip;
    for (int32 i = 0; i < 4; i++) {
        const Corner& corner = corners[i];
        target->clip = corner.square.Intersect(saved);
        if (!target->clip.IsValid())
            continue;
        if (!bevel) {
            target->DrawCircle(corner.cx, corner.cy, r, w, color, kDrawBlend);
        } else if (i == 0 || i == 3) {
            target->DrawCircle(corner.cx, corner.cy, r, w, i == 0 ? kBevelLight : kBevelShadow,
                               kDrawBlend);
        } else {
            // The other two corners join a light edge to a dark one, so the tone changes along x +
            // y. For a top-right centre of (92, 8) and r = 8 the middle is 100: the ring is light
            // at (92, 0), where the sum is 92, and dark at (100, 8), where it is 108.
            const float middle = corner.cx + corner.cy;
            target->DrawCircle(corner.cx, corner.cy, r, w, 0, kDrawBlend, kCircleGradientXPlusY,
                               middle - r, kBevelLight, middle + r, kBevelShadow);
        }
    }
    target->clip = saved;
}

} // namespace

// Scales the factor, a radius in pixels at font size 14, to the current size (12 plus the user's
// offset) and cuts off the fraction. Factor 6 gives 6 at size 14, and 5 at size 12 (5.14).
int32 RadiusFromFont(int32 factor)
{
    const float size = float(PFontManager::Get()->SizeOffset() + 12);
    const float radius = size * float(factor) * 0.071428575f;
    return int32(radius);
}

UIRoundedBackground::UIRoundedBackground(uint32 fill)
    : UIElement(PRect{0, 0, 100, 100}, nullptr, kDrawsItself, 1, 64000, 1, 64000, 0), color(fill)
{
}

UIRoundedBackground::UIRoundedBackground(uint32 topColor, uint32 bottomColor)
    : UIRoundedBackground(topColor)
{
    // The kind has to change along with the colour, since FillBody looks at the bottom colour for
    // gradients alone.
    fillKind = kPanelFillGradient;
    secondColor = bottomColor;
}

UIRoundedBackground::~UIRoundedBackground() = default;

void UIRoundedBackground::SetRadiusFromFont(int32 factor)
{
    // The radius is worked out once, here; a later change of font size has no effect on it until
    // this is called again.
    cornerRadius = RadiusFromFont(factor);
}

void UIRoundedBackground::Draw(PBitmap* target)
{
    const PRect body = Frame();
    uint32 top = color;
    // A colour with zero alpha is taken as a colour id and looked up, with itself as the fallback;
    // any other alpha marks a literal colour, used as it is.
    if ((top >> 24) == 0)
        top = UIColorManager::Resolve(top, top);
    uint32 bottom = secondColor;
    if (fillKind == kPanelFillGradient && UIColorManager::Get() != nullptr)
        bottom = UIColorManager::Resolve(bottom, bottom);
    FillBody(target, body, fillKind, top, bottom);
    const float r = float(cornerRadius);
    // This has to come between the fill and the border: the fill would overwrite the rounded
    // alpha, and rounding after the border would replace the alpha of its rings.
    RoundCorners(target, body, r);
    if (borderKind == kPanelBorderLine || borderKind == kPanelBorderBevel)
        DrawBorder(target, body, r, borderWidth, borderColor, borderKind == kPanelBorderBevel);
}

void UIRoundedBackground::MouseDown(PPoint, int32, int32, int32) {}

UIBubbleLayer::UIBubbleLayer(uint32 fill)
    : UIElement(PRect{0, 0, 100, 100}, "", kDrawsItself, 1, 64000, 1, 64000, 0), color(fill)
{
}

UIBubbleLayer::UIBubbleLayer(uint32 topColor, uint32 bottomColor) : UIBubbleLayer(topColor)
{
    fillKind = kPanelFillGradient;
    secondColor = bottomColor;
}

UIBubbleLayer::~UIBubbleLayer() = default;

// Turns any value outside the four sides into -1, for no pointer. The range test needs the side
// constants to be consecutive from kSideLeft to kSideBottom.
int32 UIBubbleLayer::PointerSide() const
{
    return pointerSide >= kSideLeft && pointerSide <= kSideBottom ? pointerSide : -1;
}

// The frame less a strip of pointerSize on the pointer's side, which is where the pointer is
// drawn. A frame of (0, 0, 100, 60) with a pointer of 8 on top leaves (0, 8, 100, 60); without a
// valid side the body is the whole frame.
PRect UIBubbleLayer::BodyRect() const
{
    PRect body = Frame();
    switch (pointerSide) {
    case kSideLeft:
        body.left += pointerSize;
        break;
    case kSideTop:
        body.top += pointerSize;
        break;
    case kSideRight:
        body.right -= pointerSize;
        break;
    case kSideBottom:
        body.bottom -= pointerSize;
        break;
    default:
        break;
    }
    return body;
}

// The tip, relative to the frame's top-left corner. It stays r + s away from both ends of its
// side, so a base reaching s to either side of it keeps off the rounded corners. With a width of
// 200, r = 8 and s = 10, position 0 gives 18, 0.5 gives 18 + 82 = 100, and 1 gives 182.
PPoint UIBubbleLayer::GetPointerOrigin() const
{
    const float r = float(cornerRadius);
    const float s = pointerSize;
    const float width = Frame().Width();
    const float height = Frame().Height();
    const float alongX = r + s + std::floor((width - 2 * r - 2 * s) * pointerPosition);
    const float alongY = r + s + std::floor((height - 2 * r - 2 * s) * pointerPosition);
    switch (pointerSide) {
    case kSideLeft:
        return PPoint{0, alongY};
    case kSideTop:
        return PPoint{alongX, 0};
    case kSideRight:
        return PPoint{width, alongY};
    case kSideBottom:
        return PPoint{alongX, height};
    default:
        return PPoint{0, 0};
    }
}

void UIBubbleLayer::ShiftPointerX(float dx)
{
    if (pointerSide != kSideTop && pointerSide != kSideBottom)
        return;
    // The inverse of GetPointerOrigin, turning a tip in pixels back into a fraction of the usable
    // span. With a width of 200, r = 8 and s = 10 the span is 164; moving a tip at 100 by 41 gives
    // (141 - 18) / 164 = 0.75.
    const float lead = float(cornerRadius) + pointerSize;
    const float span = Frame().Width() - 2 * lead;
    pointerPosition =
        span > 0 ? std::clamp((GetPointerOrigin().x + dx - lead) / span, 0.0f, 1.0f) : 0;
}

void UIBubbleLayer::ShiftPointerY(float dy)
{
    if (pointerSide != kSideLeft && pointerSide != kSideRight)
        return;
    const float lead = float(cornerRadius) + pointerSize;
    const float span = Frame().Height() - 2 * lead;
    // A move past either end stops at that end. A frame too short to leave any span gets position
    // 0, which also avoids dividing by zero.
    pointerPosition =
        span > 0 ? std::clamp((GetPointerOrigin().y + dy - lead) / span, 0.0f, 1.0f) : 0;
}

void UIBubbleLayer::Draw(PBitmap* target)
{
    const PRect frame = Frame();
    const PRect body = BodyRect();
    // Unlike the panel, the bubble passes both colours through Resolve whatever their alpha, each
    // being its own fallback.
    const uint32 top = UIColorManager::Resolve(color, color);
    const uint32 bottom = UIColorManager::Resolve(secondColor, secondColor);
    FillBody(target, body, fillKind, top, bottom);
    const float r = float(cornerRadius);
    RoundCorners(target, body, r);
    const float w = float(borderWidth);
    // A line is the only border drawn here; a bevel kind leaves the bubble without one.
    const bool line = borderKind == kPanelBorderLine;
    if (line)
        DrawBorder(target, body, r, w, borderColor, false);

    const int32 side = PointerSide();
    const float s = pointerSize;
    if (side >= 0 && s > 0) {
        PRect strip = frame;
        switch (side) {
        case kSideLeft:
            strip.right = frame.left + s;
            break;
        case kSideTop:
            strip.bottom = frame.top + s;
            break;
        case kSideRight:
            strip.left = frame.right - s;
            break;
        default:
            strip.top = frame.bottom - s;
            break;
        }
        // Clears the strip beside the body to fully transparent, so that nothing but the pointer
        // shows there. It must come before the pointer's lines, which lie in the same strip.
        target->FillRect(strip, kDrawStore, 0);

        const PPoint tip = GetPointerOrigin();
        const float tipX = frame.left + tip.x;
        const float tipY = frame.top + tip.y;
        const int32 lines = int32(s);
        // The pointer's sides slant at 45 degrees, so a border w thick takes about 1.4 w along
        // each line. This whole-pixel form gives 1, 3 and 4 for widths of 1, 2 and 3.
        const float edge = w + std::floor(w / 2);
        // Starting at -borderWidth puts the first lines over the body's own border, which opens it
        // where the pointer joins. With s = 8 and a border of 1 there are 9 lines, from a half
        // width of 9 on the border down to 1 at the frame's edge.
        for (int32 i = -borderWidth; i < lines; i++) {
            const float half = s - float(i); // s + w at the innermost line, 1 at the edge
            float position;                  // the line's column (sides 0, 2) or row (sides 1, 3)
            switch (side) {
            case kSideLeft:
                position = body.left - 1 - float(i);
                break;
            case kSideTop:
                position = body.top - 1 - float(i);
                break;
            case kSideRight:
                position = body.right + float(i);
                break;
            default:
                position = body.bottom + float(i);
                break;
            }
            const bool vertical = side == kSideLeft || side == kSideRight;
            const float centre = vertical ? tipY : tipX;
            auto lineRect = [&](float from, float to) {
                return vertical ? PRect{position, from, position + 1, to}
                                : PRect{from, position, to, position + 1};
            };
            target->FillRect(lineRect(centre - half, centre + half), kDrawStore, top);
            if (line) {
                // Near the tip a line is shorter than its two border ends together. The cap makes
                // them meet at the centre instead of overlapping and blending twice: with an edge
                // of 3 and a half width of 1, each end is 1 long.
                const float end = std::min(edge, half);
                target->FillRect(lineRect(centre - half, centre - half + end), kDrawBlend,
                                 borderColor);
                target->FillRect(lineRect(centre + half - end, centre + half), kDrawBlend,
                                 borderColor);
            }
        }
    }

    // The grip appears only when the limits leave the size free to change in at least one
    // direction.
    if (grip && (MaxWidth() != MinWidth() || MaxHeight() != MinHeight())) {
        for (int32 row = 0; row < 5; row++) {
            // Rows of 5, 4, 3, 2 and 1 dots, counted from the bottom up, form a triangle in the
            // bottom-right corner with a free pixel between dots. In a frame ending at (200, 100)
            // the lowest row has y = 97 and x from 197 down to 189.
            for (int32 j = 0; j <= 4 - row; j++) {
                const float x = frame.right - 3 - 2 * float(j);
                const float y = frame.bottom - 3 - 2 * float(row);
                // Neighbouring dots alternate between light and dark, so the grip stands out on
                // any fill.
                target->FillRect(PRect{x, y, x + 1, y + 1}, kDrawBlend,
                                 (row + j) % 2 == 0 ? 0xA0FFFFFF : 0xA0000000);
            }
        }
    }
}

void UIBubbleLayer::MouseDown(PPoint, int32, int32, int32) {}
