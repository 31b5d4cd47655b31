// Lists: the row tree and its placement. The rows are one flat sequence in display order;
// a row's place follows from its parent's (after the parent's last child and that child's
// descendants). The list keeps a few borrowed references to rows (the token row, the hover
// row, drop indices); every road that deletes rows clears them, so a timer or a redraw that
// runs afterwards never reaches a deleted row.
#include "ui/widgets/UIList.h"

#include <algorithm>
#include <cmath>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIIcons.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIStringItem.h"

namespace {

constexpr uint32 kListFlags = 0x4000C8;
constexpr uint32 kListBackground = 0xF60000;
constexpr uint32 kTriangleColor = 0xFC014E;

// Adds ascent, descent and a gap of at least 2: metrics of 12, 4 and 0 give 18. Init uses the
// result for both margin and indent.
float DefaultLineHeight()
{
    PFontManager* fonts = PFontManager::Get();
    PFont* font = fonts->GetDefaultFont();
    int32 ascent = 0, descent = 0, gap = 0;
    fonts->GetFontMetrics(font, &ascent, &descent, &gap);
    if (font != nullptr)
        font->Release();
    return float(ascent + descent + std::max(gap, 2));
}

} // namespace

UIList::UIList() : UIElement(PRect{0, 0, 1, 1}, nullptr, kListFlags, 1, 64000, 1, 64000, 0),
                   listFlags(SingleSelection | DeselectOnEmptyClick)
{
    // A fifth of the scaled font size, rounded to a whole number and at least 2: a size of 20
    // gives 4, a size of 12 gives 2. It must be set before Init, which passes it to SetSpacing.
    rowGap = std::max(2.0f, std::floor(PFontManager::GetScaledFontSize(1) * 0.2f + 0.5f));
    Init();
}

// The argument's value is not read; choosing this overload is what leaves SingleSelection out of
// the flags.
UIList::UIList(bool) : UIElement(PRect{0, 0, 1, 1}, nullptr, kListFlags, 1, 64000, 1, 64000, 0),
                       listFlags(DeselectOnEmptyClick)
{
    rowGap = 2;
    Init();
}

void UIList::Init()
{
    SetLayoutMode(kLayoutList);
    SetSpacing(rowGap);
    AddAcceptedDropType(kListDropCode);
    fBackground = UIColorManager::Resolve(kListBackground, 0xFF202020);
    fContentSize = PPoint{Frame().Width(), Frame().Height()};
    // An element row of depth d starts at margin + d * indent, so with a line height of 18 a row
    // of depth 2 starts 54 from the left edge.
    margin = indent = DefaultLineHeight();
    const uint32 triangle = UIColorManager::Resolve(kTriangleColor, 0xFFA0A0A0);
    const int32 size = int32(PFontManager::Get()->GetTextHeight());
    fCollapsedIcon = GetIconBitmap('lst>', triangle, size);
    fExpandedIcon = GetIconBitmap('lstv', triangle, size);
    // There are no rows yet, so the content has no height; LayoutItems replaces this rectangle
    // with the real extent.
    SetScrollContent(PRect{0, 0, 64000, 0}, false);
    Register();
}

UIList::~UIList()
{
    Unregister();
    // Done while the rows still exist, because the list's token row refers to one of them.
    ReleaseToken();
    fHoverGeneration++;
    if (inertia.task != nullptr && inertia.window != nullptr)
        inertia.window->CancelTask(inertia.task);
    if (fListenerWindow != nullptr)
        fListenerWindow->RemoveGlobalListener(this);
    // The elements (and plain rows) are children and go with the element base; the records
    // of element rows are the list's alone.
    for (int32 i = 0; i < fItems.Count(); i++)
        if (UIListItem* row = fItems.ItemAt(i); row->element != nullptr)
            delete row;
    fItems.FreeStorage();
}

int32 UIList::IndexOf(const UIListItem* row) const
{
    return fItems.IndexOf(const_cast<UIListItem*>(row));
}

// ---- the row tree ----

void UIList::SizeRow(UIListItem* row)
{
    UIElement* shown = row->Shown();
    if (shown->LayoutMode() != kLayoutLeaf)
        shown->MeasureChildren();
    else
        shown->ComputePreferredSize();
    // A plain row with children of its own is laid out at once. An element row is just resized
    // here, since PlaceRows lays it out again at the width its depth leaves.
    if (row->element == nullptr && shown->LayoutMode() != kLayoutLeaf)
        shown->LayoutNow(shown->PreferredWidth(), shown->PreferredHeight());
    else
        shown->ResizeTo(shown->PreferredWidth(), shown->PreferredHeight(), false);
}

// The position follows from the parent alone: without one the row goes to the end, otherwise
// behind the parent's last child and everything below that child.
UIListItem* UIList::AddItem(UIListItem* row, int32, UIListItem* parent)
{
    if (row == nullptr)
        return nullptr;
    int32 at = fItems.Count();
    if (parent != nullptr) {
        row->parentItem = parent;
        row->depth = int16(parent->depth + 1);
        parent->childCount++;
        const int32 p = IndexOf(parent);
        // A parent that is not in this list leaves the row at the end of the sequence.
        if (p >= 0) {
            at = p + 1;
            int32 lastChild = -1;
            for (int32 i = p + 1; i < fItems.Count(); i++)
                if (fItems.ItemAt(i)->parentItem == parent)
                    lastChild = i;
            // Example: A, B (child of A), C (child of B), D (top level). For a new child of A the
            // last child is B at 1, C is deeper than B and is passed, D is not, so the row goes in
            // at 3, before D.
            if (lastChild >= 0) {
                at = lastChild + 1;
                const int16 childDepth = fItems.ItemAt(lastChild)->depth;
                while (at < fItems.Count() && fItems.ItemAt(at)->depth > childDepth)
                    at++;
            }
        }
    }
    fItems.InsertItem(row, at); // past the end appends
    row->list = this;
    SizeRow(row);
    AddChild(row->Shown());
    // Decides the visible flag before the layout below reads it, so a row added under a collapsed
    // parent takes no space.
    ItemMatchesFilter(row);
    if (autoLayout && Window() != nullptr)
        LayoutItems(false);
    return row;
}

// The new UIListItem is a record that the list itself must delete; the element goes into the child
// list in its place.
UIListItem* UIList::AddElement(UIElement* element, int32 index, UIListItem* parent)
{
    return AddItem(new UIListItem(this, element), index, parent);
}

UIStringItem* UIList::AddStringItem(const char* text, int32 index, UIListItem*, PFont* font)
{
    auto* row = new UIStringItem(text, font);
    AddItem(row, index, nullptr);
    return row;
}

void UIList::RemoveItem(UIListItem* row, bool removeChildren)
{
    const int32 index = IndexOf(row);
    if (index < 0)
        return;
    if (fTokenRow == row)
        fTokenRow = nullptr;
    if (fHoverRow == row)
        fHoverRow = nullptr;
    // Taken out of the sequence before anything is deleted, so the loops and layouts below no
    // longer meet the row.
    fItems.DetachItemAt(index);
    // When a whole branch is removed, the parent has already been deleted by the time its child
    // gets here. IndexOf compares pointers alone, so looking the parent up first keeps a deleted
    // one from being read.
    if (row->parentItem != nullptr && IndexOf(row->parentItem) >= 0)
        row->parentItem->childCount--;
    // Children left behind lose their parent (which is about to go), keeping their depth.
    for (int32 i = 0; i < fItems.Count(); i++)
        if (fItems.ItemAt(i)->parentItem == row && !removeChildren)
            fItems.ItemAt(i)->parentItem = nullptr;
    UIElement* element = row->element;
    // With an element row the element is the child and the record is separate, so both are
    // deleted; a plain row is itself the child.
    if (element != nullptr) {
        DeleteChild(element, false);
        delete row;
    } else {
        DeleteChild(row, false);
    }
    if (removeChildren) {
        // Descendants follow their parent, so the scan can start where the row stood. After each
        // nested removal the next candidate has moved up to the same index.
        for (int32 i = index; i < fItems.Count();) {
            UIListItem* child = fItems.ItemAt(i);
            if (child->parentItem == row) {
                RemoveItem(child, true);
                continue; // the scan goes on at the same index
            }
            i++;
        }
    }
    // Nested calls get here too, so with autoLayout on, removing a branch lays the list out once
    // per removed row.
    if (autoLayout)
        LayoutItems(false);
}

void UIList::RemoveAllItems()
{
    // Kept rows are detached first, because DeleteAllChildren below would otherwise delete them
    // with the rest.
    for (int32 i = 0; i < fItems.Count(); i++) {
        UIListItem* row = fItems.ItemAt(i);
        if (row->kept)
            RemoveChild(row->Shown());
    }
    // Element-row records are not children; the elements and plain rows are.
    for (int32 i = 0; i < fItems.Count(); i++) {
        UIListItem* row = fItems.ItemAt(i);
        if (!row->kept && row->element != nullptr)
            delete row;
    }
    DeleteAllChildren(false);
    fItems.FreeStorage();
    fTokenRow = nullptr;
    fHoverRow = nullptr;
    dropIndex = lastDropIndex = dropTargetIndex = -1;
}

// ---- filtering ----

bool UIList::ItemMatchesFilter(UIListItem* row)
{
    for (UIListItem* p = row->parentItem; p != nullptr; p = p->parentItem) {
        if (!p->expanded) {
            row->visible = false;
            return false;
        }
    }
    // The predicate answers true for rows to hide, not for rows to keep. An empty filter text or
    // an unset predicate hides nothing.
    const bool fails = (!fFilterText.IsEmpty() && row->FailsTextFilter(fFilterText.String())) ||
                       (fFilter && fFilter(row));
    if (fails) {
        row->visible = false;
        return false;
    }
    row->visible = true;
    // A matching row brings its ancestors back even if they failed the filter themselves, so it is
    // not shown without the rows above it.
    for (UIListItem* p = row->parentItem; p != nullptr; p = p->parentItem)
        p->visible = true;
    return true;
}

void UIList::SetFilterText(const char* text)
{
    fFilterText.SetTo(text);
    RefilterAll();
    LayoutItems(false);
}

void UIList::SetFilterPredicate(FilterPredicate predicate)
{
    fFilter = std::move(predicate);
    RefilterAll();
    LayoutItems(false);
}

// The order matters: a parent comes before its children, so its own result is written first and a
// matching child can still turn it visible. Run backwards, the parent's failure would overwrite
// that.
void UIList::RefilterAll()
{
    for (int32 i = 0; i < fItems.Count(); i++)
        ItemMatchesFilter(fItems.ItemAt(i));
}

// ---- placement ----

PPoint UIList::ScrollOffset() const
{
    const UIScrollState* state = ScrollState();
    if ((Flags() & kElementScrollStateInParent) != 0 && Parent() != nullptr)
        state = Parent()->ScrollState();
    if (state == nullptr)
        return PPoint{0, 0};
    return PPoint{std::floor(state->offset.x + 0.499f), std::floor(state->offset.y + 0.499f)};
}

void UIList::ReportVisibility(int32 index, UIListItem* row)
{
    if ((listFlags & VisibilityReports) == 0 || row->seen)
        return;
    if (!row->Shown()->Frame().Intersect(Frame()).IsValid())
        return;
    // Set before the hook runs, so a layout started from inside the hook does not report the row a
    // second time. Nothing here clears it again on scrolling.
    row->seen = true;
    if (visibilityHook)
        visibilityHook(this, index);
}

// Row frames already include the scroll offset, so each scroll has to place them anew. With
// positionsOnly the rows are just moved; sizes, hide levels and stripes stay as the full pass left
// them.
void UIList::PlaceRows(PPoint offset, bool positionsOnly)
{
    const PRect& f = Frame();
    float y = f.top - offset.y;
    int32 visibleRows = 0;
    for (int32 i = 0; i < fItems.Count(); i++) {
        UIListItem* row = fItems.ItemAt(i);
        UIElement* shown = row->Shown();
        if (!row->visible) {
            // One level above the list's own hides the row while the list itself shows. The row is
            // skipped before y advances, so it leaves no gap.
            if (!positionsOnly)
                shown->SetHideLevel(HideLevel() + 1);
            continue;
        }
        if (row->element != nullptr) {
            const float x = f.left - offset.x + margin + float(row->depth) * indent;
            PPoint at{x, y};
            shown->MoveTo(at, false);
            if (!positionsOnly) {
                // The width is what the indent leaves: 300 with margin and indent 18 at depth 2
                // gives 246. The layout may change the height, which is why y is advanced from the
                // frame afterwards.
                shown->LayoutNow(f.Width() - (margin + float(row->depth) * indent), 10);
                shown->SetHideLevel(HideLevel());
            }
        } else {
            // Plain rows start at the list's left edge whatever their depth, and take the full
            // width or fixedRowWidth when that is not negative.
            PPoint at{f.left - offset.x, y};
            shown->MoveTo(at, false);
            if (!positionsOnly) {
                const float width = fixedRowWidth < 0 ? f.Width() : fixedRowWidth;
                shown->ResizeTo(width, shown->Frame().Height(), true);
                if (shown->LayoutMode() != kLayoutLeaf)
                    shown->LayoutChildren(width, shown->Frame().Height());
                shown->SetHideLevel(HideLevel());
            }
        }
        y += shown->Frame().Height() + rowGap;
        ReportVisibility(i, row);
        if (!positionsOnly) {
            // Stripes count visible rows, not indices, so they still alternate when rows in
            // between are filtered out.
            row->oddRow = (listFlags & Zebra) != 0 && (visibleRows % 2) == 1;
            visibleRows++;
        }
    }
}

// Places the rows, derives the content extent from them, and places them again if the new extent
// changed the scroll offset. Without force it does nothing while autoLayout is off.
void UIList::LayoutItems(bool force)
{
    if (!force && !autoLayout)
        return;
    UIWindowBase* window = dynamic_cast<UIWindowBase*>(Window());
    // Remembers whether this call took the lock, so the end unlocks just what was locked here.
    // Without a living window the layout runs unlocked.
    const bool locked = window != nullptr && window->IsAlive() && window->LockWindow();
    PPoint offset = ScrollOffset();
    // The follower hears the negated horizontal offset, and just when it changes: scrolled 40 to
    // the right it gets -40. The value is stored first, so a layout begun in the follower does not
    // repeat the call.
    if (scrollFollower && -offset.x != fLastFollowerValue) {
        fLastFollowerValue = -offset.x;
        scrollFollower(-offset.x);
    }
    PlaceRows(offset, false);
    // Summed after PlaceRows, because laying rows out can change their heights. The gap counts
    // between rows, not after the last: three rows of 20 with a gap of 2 make 64.
    float height = 0;
    bool any = false;
    for (int32 i = 0; i < fItems.Count(); i++) {
        UIListItem* row = fItems.ItemAt(i);
        if (!row->visible)
            continue;
        if (any)
            height += rowGap;
        height += row->Shown()->Frame().Height();
        any = true;
    }
    const float width = fixedRowWidth < 0 ? Frame().Width() : fixedRowWidth;
    fContentSize = PPoint{width, height};
    SetScrollContent(PRect{0, 0, width, height}, false);
    GetScrollState();
    // Read again because a shorter content can pull the offset back. The rows then sit at the old
    // offset and need moving, but their sizes still hold.
    const PPoint clamped = ScrollOffset();
    if (clamped.x != offset.x || clamped.y != offset.y)
        PlaceRows(clamped, true);
    InvalidateFrame();
    if (locked)
        window->UnlockWindow();
}

// The arguments are not used: rows are placed from the list's own frame.
bool UIList::LayoutChildren(float width, float height)
{
    LayoutItems(false);
    return false;
}

void UIList::MeasureChildren()
{
    if (autoLayout) {
        // A negative preferred size stands for "fit the content" and takes the extent of the last
        // LayoutItems; otherwise the present frame is kept. The first-child flags below override
        // either.
        float width = PreferredWidth() < 0 ? fContentSize.x : Frame().Width();
        float height = PreferredHeight() < 0 ? fContentSize.y : Frame().Height();
        if ((listFlags & WidthFromFirstChild) != 0 && CountChildren() > 0)
            width = ChildAt(0)->PreferredWidth();
        if ((listFlags & HeightFromFirstChild) != 0 && CountChildren() > 0)
            height = ChildAt(0)->PreferredHeight();
        SetPreferredSize(width, height);
        ClampSizes();
    } else if (PreferredWidth() >= 0) {
        SetPreferredSize(Frame().Width(), Frame().Height());
    }
}

// Rows are sized before the layout that sums their heights. The layout is forced, so a list with
// autoLayout off also adapts to its new frame.
void UIList::FrameChanged()
{
    for (int32 i = 0; i < fItems.Count(); i++)
        SizeRow(fItems.ItemAt(i));
    LayoutItems(true);
}

void UIList::ScrollTo(PPoint offset, bool clamp)
{
    // The base goes first, since LayoutItems reads the offset back from the scroll state.
    UIElement::ScrollTo(offset, clamp);
    if (autoLayout)
        LayoutItems(false);
}

void UIList::SetExpanded(UIListItem* row, bool expanded)
{
    if (row == nullptr || row->expanded == expanded)
        return;
    ReleaseToken();
    row->expanded = expanded;
    if (row->expandedVariable != nullptr)
        *row->expandedVariable = expanded ? 1 : 0;
    // Collapsing works through the rows' visible flags, so they must be updated before the layout.
    RefilterAll();
    LayoutItems(false);
    // Looked up before the callback runs, so the row is not needed afterwards.
    const int32 index = IndexOf(row);
    if (eventCallback != nullptr)
        eventCallback(this, ExpansionChanged, index);
    Publisher::Notify(kListPublishExpanded, index);
}

void UIList::ToggleChildrenExpansion(UIListItem* row)
{
    if (row == nullptr)
        return;
    // One open child that has children is enough to close them all; if none is open, all are
    // opened. With three branches and one open, the first call closes and the next one opens all
    // three.
    bool collapse = false;
    for (int32 i = 0; i < fItems.Count(); i++) {
        const UIListItem* child = fItems.ItemAt(i);
        if (child->parentItem == row && child->HasChildren() && child->expanded)
            collapse = true;
    }
    for (int32 i = 0; i < fItems.Count(); i++) {
        UIListItem* child = fItems.ItemAt(i);
        if (child->parentItem != row)
            continue;
        child->expanded = !collapse;
        if (child->expandedVariable != nullptr)
            *child->expandedVariable = collapse ? 0 : 1;
    }
    RefilterAll();
    LayoutItems(false);
    const int32 index = IndexOf(row);
    if (collapse) {
        // Collapsing is published under its own code and does not reach the event callback.
        Publisher::Notify(kListPublishCollapsedChildren, index);
        return;
    }
    if (eventCallback != nullptr)
        eventCallback(this, ExpansionChanged, index);
    Publisher::Notify(kListPublishExpanded, index);
}

void UIList::ScrollToItem(UIListItem* row)
{
    if (row == nullptr)
        return;
    const PPoint offset = ScrollOffset();
    // The frame's top is already shifted by the offset, so adding the offset back gives the place
    // in the content: list top 100, offset 40, row top 160 gives 100. The horizontal offset stays.
    ScrollTo(PPoint{offset.x, row->Shown()->Frame().top - Frame().top + offset.y}, true);
    if (const UIScrollState* state = ScrollState()) {
        for (UIElement* bar : {state->horizontalBar, state->verticalBar})
            if (bar != nullptr && Window() != nullptr)
                Window()->Invalidate(bar->Frame());
    }
    InvalidateFrame();
}

// ---- queries ----

int32 UIList::IndexAt(PPoint point, const UIListItem* parentKey) const
{
    const PRect& f = Frame();
    // Rows scrolled out of view keep frames beyond the list, so points outside it are turned away
    // first.
    if (!(point.x >= f.left && point.x < f.right && point.y >= f.top && point.y < f.bottom))
        return -1;
    int32 candidate = -1;
    float nearest = 1000000;
    for (int32 i = 0; i < fItems.Count(); i++) {
        const UIListItem* row = fItems.ItemAt(i);
        if (!row->visible || (parentKey != nullptr && row->parentItem != parentKey))
            continue;
        const PRect& frame = row->Shown()->Frame();
        if (frame.Contains(point))
            return i;
        if (parentKey != nullptr && row->element == nullptr) {
            // Negative when the point is level with the row but beside it, which beats a row
            // further up or down: for a frame from 20 to 40, y 30 gives -10 and y 45 gives 5.
            const float distance = point.y >= frame.top ? point.y - frame.bottom : frame.top - point.y;
            if (distance < nearest) {
                nearest = distance;
                candidate = i;
            }
        }
    }
    return candidate;
}

// The gap below a row counts as that row: with a frame from 20 to 40 and a gap of 2, y 41 still
// finds it. The list's own bounds are not checked.
int32 UIList::IndexAtY(float y) const
{
    for (int32 i = 0; i < fItems.Count(); i++) {
        const UIListItem* row = fItems.ItemAt(i);
        const PRect& frame = row->Shown()->Frame();
        if (row->visible && frame.top <= y && y < frame.bottom + rowGap)
            return i;
    }
    return -1;
}

PRect UIList::VisibleItemsBounds() const
{
    // Starts out invalid and is returned that way when no row is visible. Rows scrolled out of
    // view are included, as visible refers to filtering and expansion.
    PRect bounds{0, 0, -1, -1};
    for (int32 i = 0; i < fItems.Count(); i++) {
        const UIListItem* row = fItems.ItemAt(i);
        if (!row->visible)
            continue;
        bounds = bounds.IsValid() ? bounds.Join(row->Shown()->Frame()) : row->Shown()->Frame();
    }
    return bounds;
}

// ---- events ----

void UIList::NotePress(int32 buttons, PPoint point)
{
    fLastPressButtons = buttons;
    fLastPressPoint = point;
}

void UIList::ReportActivation(UIListItem* row)
{
    const int32 index = IndexOf(row);
    // Held while the callback runs, so the callback must not activate a row of the same list on
    // this thread: std::mutex cannot be locked twice.
    std::lock_guard<std::mutex> guard(fActivationMutex);
    if (eventCallback != nullptr)
        eventCallback(this, Activated, index);
    Publisher::Notify(kListPublishActivated, index);
}

void UIList::ReportContextClick(UIListItem* row)
{
    const int32 index = IndexOf(row);
    if (eventCallback != nullptr)
        eventCallback(this, ContextClicked, index);
    // The callback hears of each context click, but it is published just for the row that is
    // currently pressed. The row is compared by address and not read after the callback.
    if (UIListItem::PressedRow() == row)
        Publisher::Notify(kListPublishContext, index);
}

void UIList::AttachedToWindow()
{
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    // The flag is read at this moment; setting EdgeAutoScroll on a list already in a window adds
    // no listener.
    if (window != nullptr && Parent() != nullptr && (listFlags & EdgeAutoScroll) != 0) {
        window->AddGlobalListener(this, kListenMoves);
        fListenerWindow = window;
    }
}

void UIList::DetachedFromWindow()
{
    fHoverGeneration++; // a pending hover timer does nothing now
    fHoverRow = nullptr;
    if (fListenerWindow != nullptr) {
        fListenerWindow->RemoveGlobalListener(this);
        // Cleared so the destructor does not remove the listener a second time.
        fListenerWindow = nullptr;
    }
}

// This override hides Publisher's function of the same name inside the class, which is why
// publishing is written as Publisher::Notify throughout.
void UIList::Notify(uint32 code)
{
    // 'Hide', 'Remo' and 'Drag' release the pending selection token.
    if (code == kNotifyHide || code == kNotifyRemoved || code == kNotifyDrag)
        ReleaseToken();
}

void UIList::Draw(PBitmap* target)
{
    CheckToken();
    // Resolved at each draw, so a changed colour scheme shows without rebuilding the list.
    fBackground = UIColorManager::Resolve(kListBackground, 0xFF202020);
    target->FillRect(Frame(), kDrawStore, fBackground);
    // The drop line; the one before row 0 lies inside that row, which draws it.
    if (dropIndex >= 0 && dropIndex < CountItems() && !(dropIndex == 0 && !dropAfter)) {
        // The weights add up to 256, so the limit 24576 is a grey of 96. The fallback background
        // 0x202020 gives 32 * 256 = 8192 and a yellow line; white gives 65280 and a black one.
        const int32 luminance = 76 * int32((fBackground >> 16) & 0xFF) +
                                152 * int32((fBackground >> 8) & 0xFF) +
                                28 * int32(fBackground & 0xFF);
        target->FillRect(DropLineRect(dropIndex, dropAfter), kDrawBlend,
                         luminance < 24576 ? 0xFFFFD800 : 0xFF000000);
    }
}
