// Scroll groups. The placement table has nine rows (three placements per bar); each bar's
// thickness is used whether or not the other bar is shown. A bar whose placement is None
// stays hidden and is never moved or sized, yet it still takes the wheel with Shift, so a
// list without a horizontal bar scrolls sideways.
#include "ui/widgets/UIScrollGroup.h"

#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIBorder.h"
#include "ui/widgets/UIScrollbar.h"

namespace {

constexpr uint32 kGroupFlags = 0xC0;
constexpr uint32 kBorderSearchGoesOn = 0x4000;
// The union of the five border flags (0x02 + 0x04 + 0x08 + 0x10 + 0x20 = 0x3E). Flags outside it
// leave the group without a border element.
constexpr uint32 kBorderBits = 0x3E;

// The four colours stand for left, top, right and bottom, and 0 leaves that side open. Call it
// only with a border bit set: whatever the tests let through gets all four sides. Flags 0x0A match
// the first test, so only the right side stays open.
UIBorder* MakeBorder(uint32 flags)
{
    constexpr uint32 X = UIScrollGroup::kBorderColor;
    if ((flags & BorderLeftTopBottom) != 0)
        return new UIBorder(X, X, uint32(0), X);
    if ((flags & BorderLeftTopRight) != 0)
        return new UIBorder(X, X, X, uint32(0));
    if ((flags & BorderLeftTop) != 0)
        return new UIBorder(X, X, uint32(0), uint32(0));
    if ((flags & BorderBottom) != 0)
        return new UIBorder(uint32(0), uint32(0), uint32(0), X);
    return new UIBorder(X, X, X, X);
}

void Place(UIElement* element, float left, float top, float right, float bottom)
{
    PPoint corner{left, top};
    element->MoveTo(corner, false);
    element->ResizeTo(right - left, bottom - top, false);
}

} // namespace

UIScrollGroup::UIScrollGroup(uint32 flags, const char* name, int32 horizontal, int32 vertical,
                             UIElement* scrolled)
    : UIElement(PRect{0, 0, 1, 1}, name, 0, 1, 64000, 1, 64000, 0),
      horizontalPlacement(horizontal), verticalPlacement(vertical), groupFlags(flags),
      content(scrolled)
{
    SetFlags(kGroupFlags);
    SetLayoutMode(kLayoutScrollGroup);
    if ((flags & kBorderBits) != 0) {
        border = MakeBorder(flags);
        border->SetFlags(border->Flags() | kBorderSearchGoesOn);
        AddChild(border);
    }
    // Both bars are made even for a placement of None, because the layout reads their thickness
    // and the wheel handler calls them without a null test.
    horizontalBar = new UIScrollbar(Frame(), "hscrollbar", UIScrollbar::kHorizontal, content);
    AddChild(horizontalBar);
    verticalBar = new UIScrollbar(Frame(), "vscrollbar", UIScrollbar::kVertical, content);
    AddChild(verticalBar);
    if (content != nullptr)
        AddChild(content);
    if (horizontalPlacement == None)
        horizontalBar->Hide();
    if (verticalPlacement == None)
        verticalBar->Hide();
    // The scroll state learns only of the bars that are shown. A hidden bar is null there, while
    // the group's own pointer to it stays set.
    if (content != nullptr) {
        UIScrollState* state = content->MakeScrollState();
        state->horizontalBar = horizontalPlacement != None ? horizontalBar : nullptr;
        state->verticalBar = verticalPlacement != None ? verticalBar : nullptr;
    }
}

UIScrollGroup::~UIScrollGroup() = default;

float UIScrollGroup::BorderWidth() const
{
    return border != nullptr ? float(border->Thickness()) : 0;
}

// Follows the same arithmetic as the content rectangle in LayoutParts, so change the two together.
// A frame of (0, 0, 200, 100) with a 1 px border, a 16 px vertical bar After and no horizontal bar
// gives (1, 1, 183, 99).
PRect UIScrollGroup::GetViewRect() const
{
    PRect view = Frame();
    const float b = BorderWidth();
    view = PRect{view.left + b, view.top + b, view.right - b, view.bottom - b};
    const float hT = horizontalBar->thickness;
    const float vT = verticalBar->thickness;
    if (horizontalPlacement == Before)
        view.top += hT;
    else if (horizontalPlacement == After)
        view.bottom -= hT;
    if (verticalPlacement == Before)
        view.left += vT;
    else if (verticalPlacement == After)
        view.right -= vT;
    return view;
}

void UIScrollGroup::LayoutParts(PRect area)
{
    UIWindowInterface* window = Window();
    // Remembers whether this call took the lock, so that the end of the method releases only what
    // was taken here.
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    if (border != nullptr) {
        Place(border, area.left, area.top, area.right, area.bottom);
        const float b = BorderWidth();
        area = PRect{area.left + b, area.top + b, area.right - b, area.bottom - b};
    }
    const float x0 = area.left, y0 = area.top, x1 = area.right, y1 = area.bottom;
    const float hT = horizontalBar->thickness;
    const float vT = verticalBar->thickness;
    // The content's rectangle first, then the bars that are shown.
    float cl = x0, ct = y0, cr = x1, cb = y1;
    if (verticalPlacement == Before)
        cl += vT;
    else if (verticalPlacement == After)
        cr -= vT;
    if (horizontalPlacement == Before)
        ct += hT;
    else if (horizontalPlacement == After)
        cb -= hT;
    if (content != nullptr)
        Place(content, cl, ct, cr, cb);
    // A bar spans the content's width or height, not the whole side. With two bars shown this
    // leaves the square between them free, which CornerRect describes.
    if (horizontalPlacement == Before)
        Place(horizontalBar, cl, y0, cr, y0 + hT);
    else if (horizontalPlacement == After)
        Place(horizontalBar, cl, y1 - hT, cr, y1);
    if (verticalPlacement == Before)
        Place(verticalBar, x0, ct, x0 + vT, cb);
    else if (verticalPlacement == After)
        Place(verticalBar, x1 - vT, ct, x1, cb);

    // Has to follow the placing above, since the size handed down is read back from the content's
    // new frame. A leaf has no children to lay out and is left out.
    if (content != nullptr && content->LayoutMode() != kLayoutLeaf) {
        if (horizontalPlacement == None && verticalPlacement == After)
            content->LayoutNow(content->Frame().Width(), content->Frame().Height());
        else
            content->LayoutChildren(content->Frame().Width(), content->Frame().Height());
    }
    if (locked)
        window->UnlockWindow();
}

// Keeps the frame's own corner and takes only the size from the caller. With another layout mode
// set, nothing is placed.
bool UIScrollGroup::LayoutChildren(float width, float height)
{
    if (LayoutMode() == kLayoutScrollGroup)
        LayoutParts(PRect{Frame().left, Frame().top, Frame().left + width, Frame().top + height});
    return false;
}

// Works from the inside out: the content settles its sizes first, then the group adds its bars and
// border to them. A leaf computes its own size while the group's preferred width is still
// negative; after that the size of its current frame counts.
void UIScrollGroup::MeasureChildren()
{
    if (content == nullptr)
        return;
    if (content->LayoutMode() != kLayoutLeaf)
        content->MeasureChildren();
    else if (PreferredWidth() < 0)
        content->ComputePreferredSize();
    else
        content->SetPreferredSize(content->Frame().Width(), content->Frame().Height());
    content->ClampSizes(); // the requested limits tighten the working ones

    if (LayoutMode() == kLayoutScrollGroup) {
        float minWidth = content->MinWidth(), maxWidth = content->MaxWidth();
        float minHeight = content->MinHeight(), maxHeight = content->MaxHeight();
        float width = content->PreferredWidth(), height = content->PreferredHeight();
        // Unlike in the placement code, a bar that isn't shown must count as 0 here. Content
        // preferring 300 x 200 with a 16 px vertical bar, no horizontal one and a 1 px border
        // gives the group 318 x 202.
        const float vT = verticalPlacement != None ? verticalBar->thickness : 0;
        const float hT = horizontalPlacement != None ? horizontalBar->thickness : 0;
        const float b = 2 * BorderWidth();
        minWidth += vT + b;
        maxWidth += vT + b;
        width += vT + b;
        minHeight += hT + b;
        maxHeight += hT + b;
        height += hT + b;
        SetLiveLimits(minWidth, maxWidth, minHeight, maxHeight);
        SetPreferredSize(width, height);
    }
    ClampSizes();
}

PRect UIScrollGroup::CornerRect() const
{
    // Right and bottom below left and top make the rectangle invalid, which Draw tests before it
    // paints.
    if (horizontalPlacement == None || verticalPlacement == None)
        return PRect{0, 0, -1, -1};
    const PRect& f = Frame();
    const float hT = horizontalBar->thickness;
    const float vT = verticalBar->thickness;
    if (horizontalPlacement == Before && verticalPlacement == Before)
        return PRect{f.left, f.top, f.left + vT, f.top + hT};
    if (horizontalPlacement == Before)
        return PRect{f.right - vT, f.top, f.right, f.top + hT};
    if (verticalPlacement == Before)
        return PRect{f.left, f.bottom - hT, f.left + vT, f.bottom};
    // With both bars After the square reaches 2 px further up and left than the bars are thick: 16
    // px bars in a 200 x 100 frame at the origin give (182, 82, 200, 100).
    return PRect{f.right - vT - 2, f.bottom - hT - 2, f.right, f.bottom};
}

void UIScrollGroup::Draw(PBitmap* target)
{
    const PRect corner = CornerRect();
    // The colour is passed as its own fallback, so a value that the lookup can't resolve is used
    // as it stands.
    if (cornerColor != 0 && corner.IsValid())
        target->FillRect(corner, kDrawStore, UIColorManager::Resolve(cornerColor, cornerColor));
    // Set at each draw from the current frame, so the clip follows a moved or resized group.
    // Without a window of this class no clip is set.
    if (auto* window = dynamic_cast<UIWindowBase*>(Window()))
        window->SetDrawingClip(GetViewRect(), content);
}

void UIScrollGroup::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
}

void UIScrollGroup::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    UIScrollbar* bar = (modifiers & 0x1) != 0 ? horizontalBar : verticalBar;
    bar->MouseWheel(point, delta, modifiers);
}
