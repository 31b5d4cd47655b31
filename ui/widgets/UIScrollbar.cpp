// Scroll bars. The thumb arithmetic works on fractions of the target's view (GetScrollPosition)
// and on the arrow rectangles of the last Draw, so a bar never drawn has arrows of length 0.
// A press that follows the pointer (the thumb, a zoom handle, the track's paging, an arrow
// held) captures it and returns; its drag lives on the window's events and tasks, and `busy`
// keeps the bar from taking another press until that drag has ended.
// The wheel moves the view through the inertia record on the window's task thread, one
// frame at a time (ApplyInertia), and is limited there like every other road: by the
// content end less the visible length, so the last page shows the end of the content.
#include "ui/widgets/UIScrollbar.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"

namespace {

constexpr uint32 kBarFlags = 0x800004A;
constexpr uint32 kBackground = 0x800000;
constexpr uint32 kKnob = 0x810000;
constexpr uint32 kKnobHover = 0x820000;
constexpr uint32 kKnobDrag = 0x830000;
// This entry and the bevel one below are read as plain numbers, a thickness in px and a strength,
// though they come out of the colour table.
constexpr uint32 kWidth = 0x840000;
constexpr uint32 kBevel = 0x850000;
constexpr uint32 kArrowColor = 0x860000;
constexpr uint32 kSelectionActive = 0xF10000;

// The nine icons every bar shares, made by the first bar at its thickness and kept for the
// life of the process (the icon cache owns them).
struct BarIcons {
    PBitmap* zoom = nullptr;
    PBitmap* arrows[4] = {};  // up, down, left, right in the arrow colour
    PBitmap* pressed[4] = {}; // the same in the selection colour
};
BarIcons sIcons;
std::once_flag sIconsOnce;

// Only the first call counts, so the size and colours of the first bar hold for the later ones
// too. A bar of another thickness draws the same bitmaps, centred in its own rectangles.
void FillIcons(int32 size)
{
    std::call_once(sIconsOnce, [size] {
        const uint32 plain = UIColorManager::Resolve(kArrowColor, 0xFFC0C0C0);
        const uint32 active = UIColorManager::Resolve(kSelectionActive, 0xFF4080FF);
        // Draw picks icons by position in this list: 0 and 1 for the vertical bar's start and end
        // arrows, 2 and 3 for the horizontal bar's.
        const uint32 codes[4] = {'arr^', 'arrv', 'arr<', 'arr>'};
        sIcons.zoom = GetIconBitmap('zoom', plain, size);
        for (int32 i = 0; i < 4; i++) {
            sIcons.arrows[i] = GetIconBitmap(codes[i], plain, size);
            sIcons.pressed[i] = GetIconBitmap(codes[i], active, size);
        }
    });
}

// Moves the three colour channels toward white or black by amount / 256 and keeps the alpha. The
// amount must lie within 0 .. 256, or the unsigned difference wraps. A channel of 48 with amount
// 25 becomes 68 when lightened, (6375 + 11088) >> 8, and 43 when darkened.
uint32 MixChannels(uint32 c, int32 amount, bool light)
{
    uint32 result = c & 0xFF000000;
    for (int32 shift : {16, 8, 0}) {
        const uint32 v = (c >> shift) & 0xFF;
        const uint32 mixed = light ? (255 * uint32(amount) + v * uint32(256 - amount)) >> 8
                                   : (v * uint32(256 - amount)) >> 8;
        result |= (mixed & 0xFF) << shift;
    }
    return result;
}

void DrawIconCentred(PBitmap* target, const PBitmap* icon, const PRect& rect)
{
    if (icon == nullptr || icon->pixels == nullptr)
        return;
    PRect at{0, 0, float(icon->width), float(icon->height)};
    at = at.CenterIn(rect);
    target->CopyRect(*icon, at, kDrawBlend);
}

float Sanitised(float value)
{
    // Written as a negated test so that NaN, which fails every comparison, ends up as 0 along with
    // the negative values.
    if (!(value >= 0))
        return 0;
    return std::min(value, 1.0f);
}

} // namespace

// A theme width of 0 means that none is set, and the thickness then follows the font: a scaled
// size of 14 gives floor(16.8) = 16. Widths from 2 to 60 are taken as they are, and others fall
// back to 16.
float UIScrollbar::ThicknessFromTheme(uint32 themeWidth)
{
    if (themeWidth == 0)
        return std::floor(PFontManager::GetScaledFontSize(1.0f) * 1.2f);
    if (themeWidth < 2 || themeWidth > 60)
        return 16;
    return float(themeWidth);
}

UIScrollbar::UIScrollbar(const PRect& frame, const char* name, int32 barOrientation,
                         UIElement* scrolled)
    : UIElement(frame, name, kBarFlags, 1, 64000, 1, 64000, 0), target(scrolled),
      orientation(barOrientation)
{
    // Must come before the icons are made, as their size is taken from it. The fallback of 0 sends
    // a theme without a width down the font road.
    thickness = ThicknessFromTheme(UIColorManager::Resolve(kWidth, 0));
    FillIcons(int32(thickness));
}

UIScrollbar::~UIScrollbar()
{
    // A running wheel task would step a deleted bar: it never runs again.
    if (inertia.task != nullptr && inertia.window != nullptr)
        inertia.window->CancelTask(inertia.task);
}

// ---- geometry ----

UIWindowBase* UIScrollbar::WindowBase() const
{
    return dynamic_cast<UIWindowBase*>(Window());
}

// Finds the element that holds the scroll state: the target, or its parent when the target's flags
// say so. The result can be null, with no target or with no state made yet, so callers test it.
UIScrollState* UIScrollbar::OwnerState() const
{
    if (target == nullptr)
        return nullptr;
    UIElement* owner =
        (target->Flags() & kElementScrollStateInParent) != 0 && target->Parent() != nullptr
            ? target->Parent()
            : target;
    return owner->ScrollState();
}

float UIScrollbar::FrameLength() const
{
    return orientation == kVertical ? Frame().Height() : Frame().Width();
}

float UIScrollbar::StartArrowLength() const
{
    return orientation == kVertical ? startArrowRect.Height() : startArrowRect.Width();
}

float UIScrollbar::EndArrowLength() const
{
    return orientation == kVertical ? endArrowRect.Height() : endArrowRect.Width();
}

// The length in which content can be seen: the target's frame less the insets at both ends. A
// frame 400 px high with insets of 20 and 10 shows 370. The scroll limits are built on this value,
// not on the bare frame.
float UIScrollbar::VisibleLength() const
{
    const UIScrollState* state = OwnerState();
    if (target == nullptr)
        return 0;
    const PRect& frame = target->Frame();
    if (orientation == kVertical)
        return frame.Height() - (state != nullptr ? state->insetTop + state->insetBottom : 0);
    return frame.Width() - (state != nullptr ? state->insetLeft + state->insetRight : 0);
}

float UIScrollbar::OffsetAlong() const
{
    const UIScrollState* state = OwnerState();
    if (state == nullptr)
        return 0;
    return orientation == kVertical ? state->offset.y : state->offset.x;
}

float UIScrollbar::ContentStart(const PRect& content) const
{
    return orientation == kVertical ? content.top : content.left;
}

float UIScrollbar::ContentEnd(const PRect& content) const
{
    return orientation == kVertical ? content.bottom : content.right;
}

// Changes one axis and hands the other back as it was, so two bars on the same target don't
// disturb each other. The value isn't limited here.
void UIScrollbar::ScrollAlong(float value)
{
    if (target == nullptr)
        return;
    const UIScrollState* state = OwnerState();
    PPoint offset = state != nullptr ? state->offset : PPoint{0, 0};
    if (orientation == kVertical)
        offset.y = value;
    else
        offset.x = value;
    target->ScrollTo(offset, true);
}

// The thumb and the content show the same offset, so both areas are repainted together.
void UIScrollbar::InvalidateBarAndTarget(int32 immediate)
{
    UIWindowInterface* window = Window();
    if (window == nullptr)
        return;
    window->Invalidate(Frame(), immediate);
    if (target != nullptr)
        window->Invalidate(target->Frame(), immediate);
}

// The position is a fraction of the distance the view can travel, not of the content's length.
// Content from 0 to 1000 with 250 visible from 300 gives size 0.25 and position 300 / 750 = 0.4.
// Either pointer may be null.
void UIScrollbar::GetScrollPosition(float* position, float* size)
{
    float start = 0, visible = 0;
    if (target != nullptr) {
        const PRect view = target->GetScrollState();
        start = orientation == kVertical ? view.top : view.left;
        visible = orientation == kVertical ? view.Height() : view.Width();
    }
    const UIScrollState* state = OwnerState();
    // A length of -1 stands for no usable content. Together with content that fits the view, it
    // ends as position 0 and size 1, a thumb that fills the track.
    float contentStart = 0, contentLength = -1;
    if (state != nullptr && state->content.left <= state->content.right &&
        state->content.top <= state->content.bottom) {
        contentStart = ContentStart(state->content);
        contentLength = ContentEnd(state->content) - contentStart;
    }
    float fraction = contentLength > 0 ? visible / contentLength : 1;
    float where = visible < contentLength ? (start - contentStart) / (contentLength - visible) : 0;
    if (contentLength < 0)
        fraction = 1;
    if (position != nullptr)
        *position = Sanitised(where);
    if (size != nullptr)
        *size = Sanitised(fraction);
}

// A 432 px bar with 16 px arrows has a track of 400. Size 0.25 makes the thumb 100 long, and
// position 0.4 moves it 0.4 * 300 = 120 px past the start arrow, so it covers 136 to 236 from the
// frame's start. DragThumb inverts this mapping, so the two have to agree.
PRect UIScrollbar::GetThumbRect()
{
    float position = 0, size = 1;
    GetScrollPosition(&position, &size);
    const float track = FrameLength() - StartArrowLength() - EndArrowLength();
    // The thumb is kept at least as long as the bar is thick, so that very long content still
    // leaves something to grab. The travel below is therefore the track less this length, and
    // position 1 ends at the far arrow.
    const float length = std::max(track * size, thickness);
    const float offset = std::floor((track - length) * position + 0.499f);
    const float start = FrameStart() + StartArrowLength() + offset;
    const float end = start + std::floor(length + 0.499f);
    const PRect& frame = Frame();
    if (orientation == kVertical)
        return PRect{frame.right - thickness, start, frame.right, end};
    return PRect{start, frame.bottom - thickness, end, frame.bottom};
}

// The length follows the target's frame, with 64 px standing in when there is no target.
void UIScrollbar::ComputePreferredSize()
{
    if (orientation == kVertical)
        SetPreferredSize(thickness, target != nullptr ? target->Frame().Height() : 64);
    else
        SetPreferredSize(target != nullptr ? target->Frame().Width() : 64, thickness);
    ClampSizes();
}

// ---- drawing ----

void UIScrollbar::Draw(PBitmap* bitmap)
{
    uint32 b = UIColorManager::Resolve(kBackground, 0xFF303030);
    // A disabled bar blends the window's tint into its background by the tint's own alpha. A tint
    // of 0x80FFFFFF over a channel of 48 gives (255 * 128 + 48 * 128) >> 8 = 151. Without a window
    // the tint is 0 and the colour stays as it was.
    if (!IsEnabled()) {
        const UIWindowBase* window = WindowBase();
        const uint32 tint = window != nullptr ? window->DisabledTint() : 0;
        const uint32 t = tint >> 24;
        uint32 mixed = b & 0xFF000000;
        for (int32 shift : {16, 8, 0})
            mixed |=
                ((((tint >> shift) & 0xFF) * t + ((b >> shift) & 0xFF) * (256 - t)) >> 8 & 0xFF)
                << shift;
        b = mixed;
    }
    // Each step of the theme's bevel adds 25 / 256 of contrast. With 0, the light and dark shades
    // equal the background and the edges vanish. The product is cut to one byte, so 10 (250) is
    // the strongest step.
    const int32 amount = int32((UIColorManager::Resolve(kBevel, 0) * 25) & 0xFF);
    const uint32 light = MixChannels(b, amount, true);
    const uint32 dark = MixChannels(b, amount, false);
    const PRect& frame = Frame();
    const bool vertical = orientation == kVertical;
    auto fill = [&](float l, float t, float r, float bo, uint32 c) {
        bitmap->FillRect(PRect{l, t, r, bo}, kDrawStore, c);
    };

    // Stored for the hit test in MouseDown. In a frame wider than the bar, the track keeps to the
    // right or bottom edge, as the thumb does.
    trackRect = vertical ? PRect{frame.right - thickness, frame.top, frame.right, frame.bottom}
                         : PRect{frame.left, frame.bottom - thickness, frame.right, frame.bottom};
    const PRect& tr = trackRect;
    fill(tr.left, tr.top, tr.right, tr.bottom, b);
    fill(tr.left, tr.top, tr.right, tr.top + 1, dark);
    fill(tr.left, tr.bottom - 1, tr.right, tr.bottom, dark);
    fill(tr.left, tr.top, tr.left + 1, tr.bottom, dark);
    fill(tr.right - 1, tr.top, tr.right, tr.bottom, dark);

    // Both arrow rectangles must be set before the thumb is computed below, because GetThumbRect
    // takes the arrow lengths from them.
    startArrowRect = vertical ? PRect{tr.left, tr.top, tr.right, tr.top + thickness}
                              : PRect{tr.left, tr.top, tr.left + thickness, tr.bottom};
    endArrowRect = vertical ? PRect{tr.left, tr.bottom - thickness, tr.right, tr.bottom}
                            : PRect{tr.right - thickness, tr.top, tr.right, tr.bottom};

    if (IsEnabled()) {
        // While a zoom handle is dragged, DragZoomHandle sets the thumb itself. Computing it here
        // from the scroll state would pull it away from the pointer.
        if (!handleDragging)
            thumbRect = GetThumbRect();
        const uint32 knob = UIColorManager::Resolve(thumbDragging ? kKnobDrag
                                                    : thumbHover  ? kKnobHover
                                                                  : kKnob,
                                                    0xFF707070);
        const PRect& th = thumbRect;
        if (vertical)
            fill(th.left + 1, th.top + 1, th.right - 1, th.bottom - 1, knob);
        else
            fill(th.left - 1, th.top + 1, th.right + 1, th.bottom - 1, knob);
        if ((options & ZoomHandles) != 0) {
            // The handles are squares at the two ends of the thumb, as long as it is thick. The
            // press and cursor tests use the same length.
            const float side = vertical ? th.Width() : th.Height();
            const PRect first = vertical ? PRect{th.left, th.top, th.right, th.top + side}
                                         : PRect{th.left, th.top, th.left + side, th.bottom};
            const PRect last = vertical ? PRect{th.left, th.bottom - side, th.right, th.bottom}
                                        : PRect{th.right - side, th.top, th.right, th.bottom};
            DrawIconCentred(bitmap, sIcons.zoom, first);
            DrawIconCentred(bitmap, sIcons.zoom, last);
        }
    }

    {
        const float L = startArrowRect.left, T = startArrowRect.top;
        const float R = startArrowRect.right, B = startArrowRect.bottom;
        if (vertical) {
            fill(L + 1, B - 1, R - 1, B, dark);
            fill(R - 2, T + 1, R - 1, B - 1, dark);
            fill(L + 1, B - 2, R - 1, B - 1, dark);
            fill(L + 1, T + 1, R - 2, T + 2, light);
            fill(L + 1, T + 1, L + 2, B - 1, light);
        } else {
            fill(R - 1, T + 1, R, B, dark);
            fill(R - 2, T + 1, R - 1, B - 1, dark);
            fill(L + 1, B - 2, R, B - 1, dark);
            fill(L + 1, T + 1, R - 1, T + 2, light);
            fill(L + 1, T + 1, L + 2, B - 1, light);
        }
        const int32 index = vertical ? 0 : 2;
        DrawIconCentred(bitmap, startArrowPressed ? sIcons.pressed[index] : sIcons.arrows[index],
                        startArrowRect);
    }
    {
        const float L = endArrowRect.left, T = endArrowRect.top;
        const float R = endArrowRect.right, B = endArrowRect.bottom;
        if (vertical) {
            // The end arrow's inside is filled again with the background before its edges are
            // drawn, which removes whatever the track's edge or the thumb left there.
            fill(L + 1, T, R - 1, B - 1, b);
            fill(L + 1, T, R - 1, T + 1, dark);
            fill(R - 2, T + 1, R - 1, B - 1, dark);
            fill(L + 1, B - 2, R - 1, B - 1, dark);
        } else {
            fill(L, T + 1, R - 1, B - 1, b);
            fill(L, T + 1, L + 1, B - 1, dark);
            fill(R - 2, T + 1, R - 1, B - 1, dark);
            fill(L + 1, B - 2, R - 1, B - 1, dark);
        }
        fill(L + 1, T + 1, R - 2, T + 2, light);
        fill(L + 1, T + 1, L + 2, B - 1, light);
        const int32 index = vertical ? 1 : 3;
        DrawIconCentred(bitmap, endArrowPressed ? sIcons.pressed[index] : sIcons.arrows[index],
                        endArrowRect);
    }
}

// ---- presses ----

// A press that follows the pointer: the thumb or a zoom handle moved by every motion, the
// track paged toward the pointer or an arrow's impulses repeated as window tasks while the
// button is held. The end (the release, Escape, a lost grab, the window gone) puts the
// pressed look back and lets the bar take presses again. The window owns it while the bar
// holds the pointer.
class UIScrollbar::PressDrag : public UIDrag {
public:
    // The direction and modifiers of a drag matter only to kArrow, with -1 for the start arrow and
    // +1 for the end arrow. The other kinds work from the pointer's position.
    enum Kind { kThumb, kHandle, kPage, kArrow };

    PressDrag(UIScrollbar* bar, Kind kind, float direction = 0, int32 modifiers = 0)
        : fBar(bar), fKind(kind), fDirection(direction), fModifiers(modifiers)
    {
    }
    void Started(const UIPointerSample& at) override
    {
        if (fKind == kPage)
            StartRepeating(fBar->PageStep(at.point)); // the first page at once
        else if (fKind == kArrow)
            StartRepeating(0); // the press gave one impulse; the hold's first follows it
    }
    void Moved(const UIPointerSample& at) override
    {
        if (fKind == kThumb)
            fBar->DragThumb(at.point);
        else if (fKind == kHandle)
            fBar->DragZoomHandle(at.point);
    }
    int64 Repeat(const UIPointerSample& at) override
    {
        if (fKind == kPage)
            return fBar->PageStep(at.point);
        // The wheel's sign runs against the arrow's direction: the start arrow sends +1 and the
        // end arrow -1. A held arrow thus shares the inertia and the limits of the wheel.
        fBar->MouseWheel(PPoint{0, 0}, -fDirection, fModifiers);
        return kArrowRepeat;
    }
    // Each kind undoes just the look it switched on, and paging has none. The busy flag is cleared
    // for every kind, otherwise the bar would refuse all further presses.
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        UIScrollbar& bar = *fBar;
        switch (fKind) {
        case kHandle:
            bar.handleDragging = false;
            break;
        case kThumb:
            bar.thumbDragging = false;
            bar.InvalidateFrame();
            break;
        case kArrow:
            bar.startArrowPressed = bar.endArrowPressed = false;
            bar.InvalidateFrame();
            break;
        case kPage:
            break;
        }
        bar.busy = false;
    }

private:
    UIScrollbar* fBar;
    Kind fKind;
    float fDirection;
    int32 fModifiers;
};

// Tests run from the most specific area to the widest: zoom handles inside the thumb, the arrows,
// the thumb, then the track, whose rectangle also holds the others. Branches that start a drag
// return with busy still set; the rest fall through to the end, where it is cleared.
void UIScrollbar::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (busy)
        return;
    busy = true; // until the press's drag ends, or the press itself when it starts none

    const UIScrollState* state = OwnerState();
    // The content and visible length are frozen for the whole press. Content that grows during a
    // drag then doesn't change how pointer distance maps to scroll distance.
    fSnapshot = Snapshot{};
    if (state != nullptr) {
        fSnapshot.offset = state->offset;
        fSnapshot.content = state->content;
    }
    fSnapshot.visible = VisibleLength();
    // Computed afresh, since the view may have scrolled since the last draw and the press must be
    // tested against where the thumb belongs now.
    thumbRect = GetThumbRect();
    fPressPoint = point;
    fPressButtons = buttons;
    fFirstPage = true;
    const float along = Along(point);
    const float thumbStart = Along(PPoint{thumbRect.left, thumbRect.top});
    const float thumbEnd = Along(PPoint{thumbRect.right, thumbRect.bottom});

    if ((options & ZoomHandles) != 0 && thumbRect.Contains(point)) {
        bool handle = true;
        // The end handle is tested first and wins where the two overlap on a short thumb. With a
        // thumb from 100 to 120 and a thickness of 16, a press from 104 on takes the end, and only
        // 100 up to 104 is left to the start.
        if (along >= std::max(thumbEnd - thickness, thumbStart))
            fStartHandle = false;
        else if (along < std::min(thumbStart + thickness, thumbEnd))
            fStartHandle = true;
        else
            handle = false;
        if (handle) {
            fThumbAtPress = thumbRect;
            handleDragging = true;
            FollowPointer(std::make_unique<PressDrag>(this, PressDrag::kHandle));
            return;
        }
    }
    if (startArrowRect.Contains(point)) {
        // Exactly two clicks jump. A third quick press counts as an ordinary arrow press again.
        if (clicks == 2 && (options & DoubleClickJumps) != 0) {
            JumpToStart();
        } else {
            startArrowPressed = true;
            HandleArrowHold(-1, modifiers);
            return;
        }
    } else if (endArrowRect.Contains(point)) {
        if (clicks == 2 && (options & DoubleClickJumps) != 0) {
            JumpToEnd();
        } else {
            endArrowPressed = true;
            HandleArrowHold(+1, modifiers);
            return;
        }
    } else if (thumbRect.Contains(point)) {
        thumbDragging = true;
        InvalidateFrame();
        const float track = FrameLength() - StartArrowLength() - EndArrowLength();
        // The callback test belongs here because ToggleZoomToFit calls it unchecked. The toggle
        // finishes within the press, so the drag look is switched off at once.
        if (clicks >= 2 && zoomCallback != nullptr) {
            ToggleZoomToFit();
            thumbDragging = false;
        } else if (track - (thumbEnd - thumbStart) >= 0.5f) {
            // The distance from the thumb's start to the pointer, kept so that the thumb doesn't
            // jump to put its edge under the pointer on the first motion.
            fGrab = along - thumbStart;
            FollowPointer(std::make_unique<PressDrag>(this, PressDrag::kThumb));
            return;
        } else {
            thumbDragging = false;
        }
    } else if (trackRect.Contains(point)) {
        FollowPointer(std::make_unique<PressDrag>(this, PressDrag::kPage));
        return;
    }
    // Reached by presses that started no drag: a jump, a zoom toggle, a thumb without travel or a
    // point outside all the areas.
    busy = false;
}

// Hands the drag over to the window. Without one it has to be ended here, because MouseDown has
// left busy set and relies on the drag's end to clear it.
void UIScrollbar::FollowPointer(std::unique_ptr<UIDrag> drag)
{
    if (UIWindowBase* window = WindowBase())
        window->CapturePointer(this, std::move(drag));
    else
        drag->EndUncaptured(UIDragEnd::kReleased); // no window: the press alone
}

// The first impulse is given before the capture, so even the shortest click on an arrow scrolls.
void UIScrollbar::HandleArrowHold(float direction, int32 modifiers)
{
    MouseWheel(PPoint{0, 0}, -direction, modifiers);
    FollowPointer(std::make_unique<PressDrag>(this, PressDrag::kArrow, direction, modifiers));
}

void UIScrollbar::JumpToStart()
{
    const float start = ContentStart(fSnapshot.content);
    if (OffsetAlong() == start)
        return;
    ScrollAlong(start);
    InvalidateFrame();
}

// Content from 0 to 1000 with 250 visible aims at 750. When the content is shorter than the view,
// the aim falls before the start, and a view resting at the start already counts as being at the
// end.
void UIScrollbar::JumpToEnd()
{
    const float start = ContentStart(fSnapshot.content);
    const float aim = ContentEnd(fSnapshot.content) - fSnapshot.visible;
    if (OffsetAlong() == std::max(start, aim))
        return;
    ScrollAlong(aim);
    InvalidateFrame();
}

void UIScrollbar::DragThumb(PPoint q)
{
    // With a button value of 2 the pointer's distance from the press counts only a tenth, for fine
    // positioning: 50 px of motion moves the thumb by 5.
    if (fPressButtons == 2)
        q = PPoint{fPressPoint.x + (q.x - fPressPoint.x) * 0.1f,
                   fPressPoint.y + (q.y - fPressPoint.y) * 0.1f};
    const float thumbLength = orientation == kVertical ? thumbRect.Height() : thumbRect.Width();
    const float room = FrameLength() - StartArrowLength() - EndArrowLength() - thumbLength;
    if (!(room > 0))
        return;
    // Turns the thumb's place back into a fraction of its travel. With the frame at 0, a 16 px
    // arrow, a grab of 50 and a room of 300, a pointer at 186 gives (186 - 50 - 16) / 300 = 0.4.
    // Content of 1000 with 250 visible then scrolls to 750 * 0.4 = 300.
    const float fraction = (Along(q) - fGrab - (FrameStart() + StartArrowLength())) / room;
    const PRect& content = fSnapshot.content;
    const float start = ContentStart(content);
    const float length = ContentEnd(content) - start;
    float value = (length - fSnapshot.visible) * fraction + start;
    // The start limit is applied last on purpose: when the content is shorter than the view, the
    // end limit lies before the start, and the start must win.
    value = std::min(value, ContentEnd(content) - fSnapshot.visible);
    value = std::max(value, start);
    if (value == OffsetAlong())
        return;
    UIWindowInterface* window = Window();
    // Scrolling and the first invalidation run with painting suspended, so that bar and content
    // don't show different offsets. The immediate request has to wait until painting has resumed.
    if (window != nullptr)
        window->SuspendPainting();
    ScrollAlong(value);
    InvalidateBarAndTarget(0);
    if (window != nullptr)
        window->ResumePainting();
    InvalidateBarAndTarget(1);
}

// Moves the view one visible length toward the pointer and returns the wait until the next page.
// Once the thumb has reached the pointer it stops stepping, but the repeats go on, so moving the
// pointer further along resumes the paging.
int32 UIScrollbar::PageStep(PPoint q)
{
    // Each page moves the thumb, so it is computed again before the pointer is compared with it.
    thumbRect = GetThumbRect();
    float offset = OffsetAlong();
    if (!thumbRect.Contains(q)) {
        // A page is the visible length as it was at the press, or half of it with a button value
        // of 2.
        float step = fSnapshot.visible;
        if (fPressButtons == 2)
            step /= 2;
        const float thumbStart = Along(PPoint{thumbRect.left, thumbRect.top});
        offset += Along(q) >= thumbStart ? step : -step;
    }
    const PRect& content = fSnapshot.content;
    offset = std::min(offset, ContentEnd(content) - fSnapshot.visible);
    offset = std::max(offset, ContentStart(content));
    ScrollAlong(offset);
    InvalidateBarAndTarget(0);
    InvalidateBarAndTarget(1);
    // The first wait has its own, separately set delay, so that a short click can turn a single
    // page before the repeats set in.
    const int32 wait = fFirstPage ? pageRepeatDelay : pageRepeatPeriod;
    fFirstPage = false;
    return wait;
}

void UIScrollbar::DragZoomHandle(PPoint q)
{
    if (fPressButtons == 2)
        q = PPoint{fPressPoint.x + (q.x - fPressPoint.x) * 0.1f,
                   fPressPoint.y + (q.y - fPressPoint.y) * 0.1f};
    const bool vertical = orientation == kVertical;
    const float moved = Along(q) - Along(fPressPoint);
    float start = vertical ? thumbRect.top : thumbRect.left;
    float end = vertical ? thumbRect.bottom : thumbRect.right;
    const float arrowEnd = vertical ? startArrowRect.bottom : startArrowRect.right;
    const float arrowStart = vertical ? endArrowRect.top : endArrowRect.left;
    // The dragged edge is placed from the thumb at the press plus the whole motion since, not from
    // its last place. Motion swallowed by a limit is therefore not lost, and the edge meets the
    // pointer again on the way back. The opposite edge stays put.
    if (fStartHandle) {
        start = (vertical ? fThumbAtPress.top : fThumbAtPress.left) + moved;
        if (end - start < minThumbLength)
            start = end - minThumbLength;
        // The arrow limit comes after the minimum length and so has the last word: the thumb may
        // end up shorter than the minimum, but doesn't run into the arrow.
        start = std::max(start, arrowEnd);
    } else {
        end = (vertical ? fThumbAtPress.bottom : fThumbAtPress.right) + moved;
        if (end - start < minThumbLength)
            end = start + minThumbLength;
        end = std::min(end, arrowStart);
    }
    if (vertical) {
        thumbRect.top = start;
        thumbRect.bottom = end;
    } else {
        thumbRect.left = start;
        thumbRect.right = end;
    }
    if (zoomCallback != nullptr && end > start) {
        const float track = FrameLength() - StartArrowLength() - EndArrowLength();
        const PRect view = target != nullptr ? target->GetScrollState() : PRect{};
        const float visible = vertical ? view.Height() : view.Width();
        // Finds the content length at which the thumb would have the dragged size. With 250
        // visible and a track of 400, a thumb of 200 asks for 250 * 400 / 200 = 500. A longer
        // thumb means shorter content, which is zooming out.
        const float length = std::floor(visible * track / (end - start) + 0.5f);
        // The start is given as a fraction of the track: a thumb starting at 116 behind an arrow
        // that ends at 16 gives 100 / 400 = 0.25.
        const float startFraction = track > 0 ? (start - arrowEnd) / track : 0;
        zoomCallback(length, startFraction, zoomUserData, fStartHandle ? ZoomStart : ZoomEnd);
    }
    InvalidateBarAndTarget(1);
}

void UIScrollbar::SaveView()
{
    const UIScrollState* state = OwnerState();
    // Without a state an invalid rectangle is stored, which ToggleZoomToFit reads as nothing
    // saved.
    savedContentRect = state != nullptr ? state->content : PRect{0, 0, -1, -1};
    savedOffset = state != nullptr ? state->offset : PPoint{0, 0};
}

void UIScrollbar::RestoreView()
{
    if (target == nullptr)
        return;
    // The content range goes back before the offset, so that the offset is applied to the range it
    // was taken from.
    target->SetScrollContent(savedContentRect, true);
    target->ScrollTo(savedOffset, true);
}

// Switches between the whole content and the view saved before it. The caller must have checked
// that zoomCallback is set.
void UIScrollbar::ToggleZoomToFit()
{
    float position = 0, size = 0;
    GetScrollPosition(&position, &size);
    const bool saved = savedContentRect.right >= savedContentRect.left &&
                       savedContentRect.bottom >= savedContentRect.top;
    // The exact comparisons hold because GetScrollPosition returns precisely 0 and 1 when the
    // content fits the view. Without a saved view the toggle can only zoom to fit.
    if (position == 0 && size == 1 && saved) {
        RestoreView();
        const float length =
            orientation == kVertical ? savedContentRect.Height() : savedContentRect.Width();
        const float offset = orientation == kVertical ? savedOffset.y : savedOffset.x;
        // A saved length of 1000 with an offset of 300 is reported as 1000 and 0.3. An empty saved
        // range reports 0 rather than dividing by zero.
        zoomCallback(length, length != 0 ? offset / length : 0, zoomUserData, ZoomFit);
        return;
    }
    SaveView();
    // Asking for content exactly as long as the visible part makes everything fit. The view has to
    // be saved first, while the old range still stands.
    zoomCallback(VisibleLength(), 0, zoomUserData, ZoomFit);
}

// ---- pointer moves, wheel and trackpad ----

void UIScrollbar::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    const bool inside = thumbRect.Contains(point);
    // Only bars with zoom handles touch the cursor, and not while a message is dragged over them.
    if ((options & ZoomHandles) != 0 && drag == nullptr) {
        CursorShape shape = CursorArrow;
        if (inside) {
            const float along = Along(point);
            const float start = Along(PPoint{thumbRect.left, thumbRect.top});
            const float end = Along(PPoint{thumbRect.right, thumbRect.bottom});
            // Has to match the handle test in MouseDown, or the resize cursor would promise a
            // handle where a press grabs the thumb.
            if (along >= std::max(end - thickness, start) ||
                along < std::min(start + thickness, end))
                shape = orientation == kVertical ? CursorSizeNS : CursorSizeWE;
        }
        UICursor::SetTo(shape, WindowBase());
    }
    // Repaints only when the pointer crosses the thumb's edge, not on every motion.
    if (inside != thumbHover) {
        thumbHover = inside;
        InvalidateFrame();
    }
}

void UIScrollbar::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    // The impulse only feeds the inertia record; the view moves when the task runs this function,
    // and returning false ends it. It captures the bar itself, which is why the destructor cancels
    // the task.
    inertia.Impulse(delta, WindowBase(), [this](uint64) {
        if (!inertia.Step())
            return false;
        return ApplyInertia();
    });
}

// Carries out one frame and tells the task whether to go on. It stops at either limit, and when
// the target or its state is missing.
bool UIScrollbar::ApplyInertia()
{
    UIWindowInterface* window = Window();
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    bool goOn = false;
    const UIScrollState* state = OwnerState();
    if (state != nullptr && target != nullptr) {
        const PRect content = state->content;
        const float start = ContentStart(content);
        const float offset = OffsetAlong();
        const float value = offset + inertia.remainder + inertia.speed;
        if (value >= start) {
            // The last view shows the content's end: content end less the visible length.
            const float limit = ContentEnd(content) - VisibleLength();
            if (value > limit) {
                // When the content is shorter than the view the limit lies before the start, so
                // the larger of the two is taken.
                ScrollAlong(std::max(limit, start));
            } else {
                // The view moves by whole pixels and the rest is carried into the next frame, so
                // slow motion isn't lost. Offset 100 with remainder 0.3 and speed 2.4 makes 102.7:
                // the view goes to 103 and -0.3 is kept.
                const float whole = std::floor(value + 0.5f);
                inertia.remainder = value - whole;
                ScrollAlong(whole);
                goOn = true;
            }
            InvalidateBarAndTarget(0);
        } else if (offset + inertia.remainder != start) {
            ScrollAlong(start);
            InvalidateBarAndTarget(0);
        }
    }
    // Leftover speed is dropped at a stop, so that the next impulse doesn't begin with a push
    // against the limit.
    if (!goOn)
        inertia.Clear();
    if (locked)
        window->UnlockWindow();
    return goOn;
}

void UIScrollbar::Trackpad(PPoint point, float dx, float dy, int32 modifiers)
{
    const float delta = orientation == kVertical ? dy : dx;
    if (delta == 0 || target == nullptr)
        return;
    UIScrollState* state = OwnerState();
    if (state == nullptr)
        return;
    // Starts from the offset plus its stored fraction, so that small finger movements add up:
    // offset 100 with fraction 0.4 and a delta of 0.4 aims at 100.8. The axis that isn't scrolled
    // is handed back with its fraction too.
    const PPoint exact{state->offset.x + state->fraction.x, state->offset.y + state->fraction.y};
    float value = Along(exact) + delta;
    if (delta >= 0)
        value = std::min(value, ContentEnd(state->content) - VisibleLength());
    else
        value = std::max(value, ContentStart(state->content));
    PPoint aim = exact;
    if (orientation == kVertical)
        aim.y = value;
    else
        aim.x = value;
    target->ScrollTo(aim, true);
    InvalidateBarAndTarget(0);
}
