// List drag and drop. Drags name rows by id: a message may outlive its rows or reach
// another window, so the drop looks each id up among the live rows of the live list it
// names (the registry below, under its mutex) and uses only what it finds.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "framework/PMessage.h"
#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "framework/PTimerQueue.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"
#include "ui/widgets/UIScrollbar.h"

namespace {

// Carries list rows through a drag, from the press that takes them out to the drop that moves
// them, and scrolls the list on the way. DragRowsOut builds the message and image and hands them
// to the window. While the pointer is over a list, MouseMoved keeps the drop position in
// dropIndex, dropAfter and dropTargetIndex, and MessageReceived later turns that position into a
// MoveItems target or passes the drop to dropHook. GlobalMouseMoved, the frame task and MouseWheel
// share the inertia state, which AutoScrollStep turns into scroll offsets. A list's drags and
// hover timers resolve only between its Register and Unregister calls.
constexpr uint32 kPhraseDrop = 'PRD_';
constexpr float kNearRowStep = 4;

std::mutex sListsMutex;
// The map does not own its lists. A pointer taken from it is good while the mutex is held; after
// that, something else, such as the window lock, must keep the list alive.
std::unordered_map<uint64, UIList*> sLists; // sListsMutex
uint64 sNextListID = 1;                      // sListsMutex

} // namespace

// Ids start at 1 and only count up, so an id left in an old message cannot match a newer list,
// even one allocated at the same address. Call it once per list: a second call would leave the
// earlier id in the map, still pointing here.
void UIList::Register()
{
    std::lock_guard<std::mutex> guard(sListsMutex);
    fListID = sNextListID++;
    sLists[fListID] = this;
}

// Waits for the mutex, so it cannot finish while ResolveDragRows or WithLiveList is using the
// list. Once it returns, the id resolves to nothing. Erasing an id that is not in the map does
// nothing.
void UIList::Unregister()
{
    std::lock_guard<std::mutex> guard(sListsMutex);
    sLists.erase(fListID);
}

// A linear scan that returns null when no row has the id. Row ids come from one counter shared by
// all lists, so a row of another list does not match here.
UIListItem* UIList::FindRowByID(uint64 id) const
{
    for (int32 i = 0; i < CountItems(); i++)
        if (ItemAt(i)->id == id)
            return ItemAt(i);
    return nullptr;
}

// The caller owns the returned message. Rows travel as repeated "itemid" entries in DraggedRows
// order, which is the order ResolveDragRows reads them back in, next to the "list" id that says
// where to look them up.
PMessage* UIList::MakeDragMessage(UIListItem* pressed)
{
    auto* message = new PMessage(kListDropCode);
    const int64 list = int64(fListID);
    message->AddData("list", 'LLNG', sizeof(list), &list);
    for (UIListItem* row : DraggedRows(pressed)) {
        const int64 id = int64(row->id);
        message->AddData("itemid", 'LLNG', sizeof(id), &id);
        if (dragItemHook != nullptr)
            dragItemHook(this, row, message);
    }
    // Only a row whose low two drag bits equal 2 and that has a parent sends this entry.
    // MouseMoved reads it back and passes the parent row to the hit test as its key.
    if (pressed != nullptr && (pressed->dragFlags & 0x3) == 2 && pressed->parentItem != nullptr) {
        const int64 parent = int64(pressed->parentItem->id);
        message->AddData("under_parent", 'LLNG', sizeof(parent), &parent);
    }
    message->AddInt32("old_index", IndexOf(pressed));
    return message;
}

// With MultiItemDrag the selection alone decides and the pressed row is ignored; otherwise the
// result is the pressed row, or an empty list when that is null.
TList<UIListItem*> UIList::DraggedRows(UIListItem* pressed) const
{
    TList<UIListItem*> rows;
    if ((listFlags & MultiItemDrag) != 0)
        rows = GetSelectedItems();
    else if (pressed != nullptr)
        rows.AddItem(pressed);
    return rows;
}

// Draws the row into a new bitmap that the caller owns, by moving the row and its list for the
// length of one Draw call. Returns null for a null row or an empty size.
PBitmap* UIList::MakeDefaultDragImage(UIListItem* pressed, int32 width, int32 height)
{
    if (pressed == nullptr || width <= 0 || height <= 0)
        return nullptr;
    auto* image = new PBitmap(PRect{0, 0, float(width), float(height)});
    // Stored, not blended: blending over the cleared buffer would leave it a shade short of
    // opaque white.
    image->FillRect(PRect{0, 0, float(width), float(height)}, kDrawStore, 0xFFFFFFFF);
    UIWindowInterface* window = Window();
    // The frames below are wrong for the screen until they are put back, so the lock is held from
    // before the first change until after both are restored.
    const bool locked = window != nullptr && window->LockWindow();
    // The row draws itself at the image's origin; the list moves with it, since rows draw
    // relative to the list's edges (indentation, triangles).
    UIElement* shown = pressed->Shown();
    const PRect rowFrame = shown->Frame();
    const PRect listFrame = Frame();
    shown->SetFrame(PRect{0, 0, float(width), float(height)});
    // Shifts the list by the row's old origin, which keeps the distance between them. With the
    // list at left 10, top 100 and the row at left 12, top 140, the row goes to 0, 0 and the list
    // to -2, -40.
    SetFrame(PRect{listFrame.left - rowFrame.left, listFrame.top - rowFrame.top,
                   listFrame.right - rowFrame.left, listFrame.bottom - rowFrame.top});
    shown->Draw(image);
    SetFrame(listFrame);
    shown->SetFrame(rowFrame);
    if (locked)
        window->UnlockWindow();
    return image;
}

// Returns false when there is nothing to drag, no suitable window, or dragStartFilter refuses; the
// row's drag code then ends the press as a click. True means the window's StartDrag was called.
bool UIList::DragRowsOut(UIListItem* pressed, PPoint pointer)
{
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (pressed == nullptr || window == nullptr)
        return false;
    const PRect rowFrame = pressed->Shown()->Frame();
    DragImage image;
    // Measured from where the press happened, not from the current pointer, so the image hangs
    // from the spot that was grabbed. A press at 130, 215 on a row whose corner is 100, 200 gives
    // 30, 15.
    image.hotSpot = PPoint{fLastPressPoint.x - rowFrame.left, fLastPressPoint.y - rowFrame.top};
    image.width = int32(Frame().Width());
    image.height = int32(rowFrame.Height());
    std::unique_ptr<PMessage> message;
    // A handler or filter takes over the whole message: it starts empty, and MakeDragMessage and
    // the image hooks are not called. Unless the callee adds "list" and "itemid" entries itself,
    // ResolveDragRows finds no rows in it. When both are set, only the handler runs.
    if (dragStartHandler || dragStartFilter) {
        message = std::make_unique<PMessage>(kListDropCode);
        const TList<UIListItem*> rows = DraggedRows(pressed);
        if (dragStartHandler)
            dragStartHandler(this, rows, message.get(), &image);
        else if (!dragStartFilter(this, rows, message.get(), &image))
            return false;
    } else {
        message.reset(MakeDragMessage(pressed));
        if (dragImageHook != nullptr)
            dragImageHook(this, pressed, &image.image, &image.owned, &image.hotSpot, pointer);
        else
            pressed->CreateDragImage(&image.image, &image.owned, &image.hotSpot, pointer);
    }
    // Frees the bitmap on return when it was made here or when its supplier set the owned flag.
    // Otherwise it stays with the supplier.
    std::unique_ptr<PBitmap> ownedImage;
    if (image.image == nullptr)
        ownedImage.reset(image.image = MakeDefaultDragImage(pressed, image.width, image.height));
    else if (image.owned)
        ownedImage.reset(image.image);
    // The window copies the message and makes its drag cursor from the image before it
    // returns, so both may go right after.
    window->StartDrag(message.get(), image.image, &image.hotSpot, nullptr);
    return true;
}

// Returns null when the "list" entry is missing, has the wrong size or names a list that is gone.
// Ids with no live row are skipped, so a known list may come back with no rows added. A null rows
// argument asks for the list alone.
UIList* UIList::ResolveDragRows(const PMessage& message, TList<UIListItem*>* rows)
{
    const void* data = nullptr;
    uint32 size = 0;
    if (message.FindData("list", 'LLNG', &data, &size) != 0 || size != sizeof(int64))
        return nullptr;
    int64 listID = 0;
    std::memcpy(&listID, data, sizeof(listID));
    // Held until return, so the list cannot unregister while its rows are being searched.
    std::lock_guard<std::mutex> guard(sListsMutex);
    auto found = sLists.find(uint64(listID));
    if (found == sLists.end())
        return nullptr;
    UIList* list = found->second;
    for (int32 n = 0; message.FindData("itemid", 'LLNG', &data, &size, n) == 0; n++) {
        if (size != sizeof(int64))
            continue;
        int64 id = 0;
        std::memcpy(&id, data, sizeof(id));
        if (UIListItem* row = list->FindRowByID(uint64(id)); row != nullptr && rows != nullptr)
            rows->AddItem(row);
    }
    return list;
}

// ---- reordering ----

void UIList::MoveItems(const TList<UIListItem*>& rows, int32 target)
{
    for (UIListItem* moved : rows) {
        const int32 s = IndexOf(moved);
        if (s < 0)
            continue;
        // The block is the row plus the deeper rows right after it. With depths 0, 1, 2, 0 and the
        // first row moved, e stops at 3 and n is 3.
        int32 e = s + 1;
        while (e < CountItems() && ItemAt(e)->depth > moved->depth)
            e++;
        const int32 n = e - s;
        // Such a row may only land before a row with the same tag, so the target slides down to
        // the next one. If there is none, it becomes -1, and this row and the ones after it go to
        // the end.
        if ((moved->dragFlags & 0x4) != 0 && target >= 0) {
            int32 same = -1;
            for (int32 i = target; i < CountItems(); i++)
                if (ItemAt(i)->tag == moved->tag) {
                    same = i;
                    break;
                }
            target = same;
        }
        if (target >= s && target < e) {
            target += n; // into itself: nothing moves
            continue;
        }
        if (reorderPermission != nullptr && !reorderPermission(this, moved, target)) {
            if (target >= 0 && target < s)
                target += n;
            continue;
        }
        // The rows are copied out first because each detach and insert below shifts the indices
        // they would be read from.
        TList<UIListItem*> block;
        for (int32 k = 0; k < n; k++)
            block.AddItem(ItemAt(s + k));
        if (target == -1) {
            // Each detach brings the next row of the block to index s, so s stays fixed while the
            // block is appended in order.
            for (int32 k = 0; k < n; k++) {
                fItems.DetachItemAt(s);
                fItems.AddItem(block.ItemAt(k));
            }
        } else if (target < s) {
            // Moving up, each insert above fills the hole left by the detach, so the next row of
            // the block is still at s + k. The target then steps past the block, and the next
            // dragged row follows it.
            for (int32 k = 0; k < n; k++) {
                fItems.DetachItemAt(s + k);
                fItems.InsertItem(block.ItemAt(k), target + k);
            }
            target += n;
        } else {
            // Moving down, each detach shifts the target row up by one, hence target - 1. With
            // rows A a B C D, block A a and target 4, the steps give a B C A D and then B C A a D.
            for (int32 k = 0; k < n; k++) {
                fItems.DetachItemAt(s);
                fItems.InsertItem(block.ItemAt(k), target - 1);
            }
        }
    }
    LayoutItems(false);
}

// ---- the drop line ----

PRect UIList::DropLineRect(int32 index, bool after) const
{
    const PRect& f = Frame();
    const UIListItem* row = ItemAt(index);
    if (row == nullptr)
        return PRect{f.left, f.top, f.right, f.top + rowGap};
    const PRect& r = row->Shown()->Frame();
    if (after)
        return PRect{f.left, r.bottom, f.right, r.bottom + rowGap};
    if (index == 0)
        return PRect{f.left, r.top, f.right, r.top + rowGap};
    return PRect{f.left, r.top - rowGap, f.right, r.top};
}

// A point in the gap between two rows hits neither, so a miss is tried again 4 px lower and then 4
// px higher. The result is negative when all three miss.
int32 UIList::RowIndexNear(PPoint p, const UIListItem* parentKey) const
{
    int32 i = IndexAt(p, parentKey);
    if (i < 0)
        i = IndexAt(PPoint{p.x, p.y + kNearRowStep}, nullptr);
    if (i < 0)
        i = IndexAt(PPoint{p.x, p.y - kNearRowStep}, nullptr);
    return i;
}

void UIList::MouseMoved(PPoint p, UITransitMode transit, PMessage* drag)
{
    UIWindowInterface* window = Window();
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    const bool over = transit == kTransitInside || transit == kTransitEntered;
    const int32 hover = over ? RowIndexNear(p, nullptr) : -1;
    // The timer starts only when the row under the pointer changes, so moving about within one row
    // does not put off its expansion.
    if (ItemAt(hover) != HoverRow()) {
        SetHoverRow(ItemAt(hover));
        if (hoverExpand && drag != nullptr)
            StartHoverTimer(HoverRow());
    }

    if ((listFlags & (DropOntoParents | DropOntoItems)) != 0) {
        if (drag != nullptr && over) {
            const UIListItem* candidate = ItemAt(hover);
            int32 target = -1;
            if (candidate != nullptr) {
                const bool accepted =
                    ((listFlags & DropOntoParents) != 0 && candidate->HasChildren()) ||
                    ((listFlags & DropOntoItems) != 0 && (candidate->tag & 1) != 0);
                // A row that does not accept drops passes the target on to its parent, so hovering
                // over a plain child marks the parent.
                target = accepted ? hover : IndexOf(candidate->parentItem);
            }
            dropTargetIndex = target;
        } else {
            dropTargetIndex = -1;
        }
        InvalidateFrame();
    } else {
        // The line is invalidated before dropIndex is reset, since its rectangle is computed from
        // that index.
        if (dropIndex >= 0 && (drag == nullptr || transit == kTransitExited)) {
            if (window != nullptr)
                window->Invalidate(DropLineRect(dropIndex, dropAfter));
            dropIndex = -1;
        }
        const bool rowsDrag = drag != nullptr && drag->What() == kListDropCode;
        const bool phraseDrag = drag != nullptr && drag->What() == kPhraseDrop &&
                                (listFlags & AcceptPhraseDrops) != 0;
        if (over && (listFlags & DropBetween) != 0 && (rowsDrag || phraseDrag)) {
            const UIListItem* key = nullptr;
            const void* data = nullptr;
            uint32 size = 0;
            if (drag->FindData("under_parent", 'LLNG', &data, &size) == 0 && size == sizeof(int64)) {
                int64 id = 0;
                std::memcpy(&id, data, sizeof(id));
                key = FindRowByID(uint64(id));
            }
            int32 i = RowIndexNear(p, key);
            // Below the last row the hit test fails, so the last row is used and the midpoint test
            // puts the line after it. In an empty list i stays -1, which leaves index 0 and after
            // false.
            if (i < 0)
                i = CountItems() - 1;
            int32 index = 0;
            bool after = false;
            if (i >= 0) {
                const PRect& r = ItemAt(i)->Shown()->Frame();
                index = i;
                // The row's middle decides the side: for a row from 40 to 60, y 49 means before
                // and y 50 means after.
                after = !(p.y < r.top + (r.bottom - r.top) * 0.5f);
            }
            if (index != dropIndex || after != dropAfter) {
                if (window != nullptr) {
                    // Covers both the old line and the new one, so the same repaint erases one and
                    // draws the other.
                    PRect area = DropLineRect(index, after);
                    if (dropIndex >= 0)
                        area = area.Join(DropLineRect(dropIndex, dropAfter));
                    window->Invalidate(area);
                }
                dropIndex = index;
                dropAfter = after;
            }
        }
    }
    // Kept when dropIndex goes back to -1, because the drop may be handled after the line has been
    // cleared; MessageReceived works from this copy.
    if (dropIndex >= 0)
        lastDropIndex = dropIndex;
    if (locked)
        window->UnlockWindow();
}

// ---- drops ----

void UIList::MessageReceived(PPoint p, PMessage* message)
{
    if (message == nullptr || HideLevel() > 0 || !IsAttached() || Window() == nullptr)
        return;
    const uint32 what = message->What();
    if (acceptedDropHandler && AcceptsDropType(what)) {
        acceptedDropHandler(this, message, ItemAt(IndexAt(p)));
        dropTargetIndex = -1;
        InvalidateFrame();
        return;
    }
    const bool phrase = what == kPhraseDrop && (listFlags & DropBetween) != 0 &&
                        (listFlags & AcceptPhraseDrops) != 0;
    if (what != kListDropCode && !phrase) {
        if (AcceptsDropType(what)) {
            UIElement::MessageReceived(p, message); // the owner's message handler
            dropTargetIndex = -1;
            InvalidateFrame();
        }
        return;
    }
    PPoint at;
    if (message->FindPoint("drop_point", &at) != 0)
        return;
    const PRect& f = Frame();
    if (!(at.x >= f.left && at.x < f.right && at.y >= f.top && at.y < f.bottom))
        return;
    TList<UIListItem*> rows;
    UIList* source = what == kListDropCode ? ResolveDragRows(*message, &rows) : nullptr;
    if (rows.IsEmpty() && what == kListDropCode)
        return; // no live rows: nothing to drop
    if (source == this) {
        if (lastDropIndex == -1)
            return;
        // The last drop index counts all rows; the target counts the visible ones.
        int32 visible = -1, target = -1;
        // A drop after a row means before the next one. With five rows, all visible, and the last
        // index 4 with dropAfter set, wanted is 5; no row matches, target stays -1, and MoveItems
        // appends.
        const int32 wanted = lastDropIndex + (dropAfter ? 1 : 0);
        for (int32 i = 0; i < CountItems(); i++) {
            if (!ItemAt(i)->visible)
                continue;
            if (++visible == wanted) {
                target = i;
                break;
            }
        }
        MoveItems(rows, target);
        dropIndex = -1;
        if (reorderDoneHandler)
            reorderDoneHandler(rows, target);
        return;
    }
    // Puts the position back for the length of the hook, which can then read dropIndex even if the
    // line was already cleared.
    if (dropIndex == -1)
        dropIndex = lastDropIndex;
    if (dropHook != nullptr)
        dropHook(this, at, rows, message);
    dropIndex = -1;
    InvalidateFrame();
}

// Runs the callback with the registry mutex held. The callback must not register, unregister or
// look up a list, since the mutex is not recursive. Returns false, without calling it, when the
// list is gone.
bool UIList::WithLiveList(uint64 listID, const std::function<void(UIList*)>& use)
{
    std::lock_guard<std::mutex> guard(sListsMutex);
    auto found = sLists.find(listID);
    if (found == sLists.end())
        return false;
    use(found->second);
    return true;
}

// The timer names the list and the row by id and carries the hover generation: by the time
// it fires (on the widget timer thread) the pointer may have moved on, or the row or the
// list may be gone.
void UIList::StartHoverTimer(UIListItem* row)
{
    // Raised before the early return on purpose: a call with a null row, when the pointer leaves
    // the rows during a drag, still outdates a timer that is already pending.
    const uint64 generation = ++fHoverGeneration;
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (row == nullptr || window == nullptr)
        return;
    const uint64 listID = fListID;
    const uint64 rowID = row->id;
    window->WidgetTimerQueue()->AddTimer(
        [window, listID, rowID, generation](int32) {
            if (!window->IsAlive() || !window->LockWindow())
                return false;
            // Under the registry only: is the list alive, still in this window and still
            // hovering the same row? A list in the window cannot go away while we hold its
            // window lock, so the work itself runs outside the registry.
            UIList* target = nullptr;
            WithLiveList(listID, [&](UIList* list) {
                if (list->fHoverGeneration.load() == generation && list->Window() == window)
                    target = list;
            });
            if (target != nullptr) {
                UIListItem* hovered = target->FindRowByID(rowID);
                // Toggles instead of only opening, so resting on an expanded row collapses it.
                if (hovered != nullptr && (hovered->expandable || hovered->HasChildren()))
                    target->SetExpanded(hovered, !hovered->expanded);
            }
            window->UnlockWindow();
            return false;
        },
        'ove2', hoverDelay, 0, 0);
}

// ---- auto-scroll, wheel and trackpad ----

void UIList::StartFrameTask()
{
    auto* window = dynamic_cast<UIWindowBase*>(Window());
    if (window == nullptr || inertia.task != nullptr)
        return;
    inertia.window = window;
    inertia.task = window->AddTask([this](uint64) {
        if (!inertia.Step())
            return false;
        return AutoScrollStep();
    });
}

// Only picks the direction; the scrolling happens in the frame task. The active zones are one text
// line high: for a frame from 100 to 300 and a line of 16, they are y from 100 to below 116, and y
// above 284 to below 300.
void UIList::GlobalMouseMoved(PPoint p, PMessage* drag)
{
    const PRect& f = Frame();
    if (p.x < f.left || p.x > f.right || (listFlags & EdgeAutoScroll) == 0 || drag == nullptr ||
        HideLevel() > 0 || !IsAttached() || Window() == nullptr) {
        inertia.mode = kInertiaFree;
        return;
    }
    UIWindowInterface* window = Window();
    const bool locked = window->IsLockInService() && window->LockWindow();
    float offset = 0;
    const float line = PFontManager::Get()->GetLineHeight(&offset, nullptr);
    if (p.y >= f.top && p.y < f.top + line)
        inertia.mode = kInertiaTowardStart;
    else if (p.y > f.bottom - line && p.y < f.bottom)
        inertia.mode = kInertiaTowardEnd;
    else
        inertia.mode = kInertiaFree;
    if (inertia.mode != kInertiaFree || inertia.task != nullptr)
        StartFrameTask();
    if (locked)
        window->UnlockWindow();
}

// Advances the scroll by one frame and returns whether to go on. Reaching either end, or having no
// scroll state, clears the inertia and stops the task.
bool UIList::AutoScrollStep()
{
    UIWindowInterface* window = Window();
    const bool locked = window != nullptr && window->IsLockInService() && window->LockWindow();
    const UIScrollState* state = ScrollState();
    if ((Flags() & kElementScrollStateInParent) != 0 && Parent() != nullptr)
        state = Parent()->ScrollState();
    bool goOn = false;
    if (state != nullptr) {
        const PRect content = state->content;
        const float x = state->offset.x;
        const float y = state->offset.y;
        const float visible = Frame().Height();
        const float aim = y + inertia.speed + inertia.remainder;
        float next = y;
        bool move = true;
        if (aim < content.top) {
            next = content.top;
            move = next != y + inertia.remainder;
        } else if (aim <= content.bottom - visible) {
            // Scrolls by whole pixels and carries the rounding error over, so slow speeds do not
            // stall or drift. From 100 at speed 2.3, the aim 102.3 gives 102 with 0.3 left; the
            // next aim, 104.6, gives 105 with -0.4 left.
            next = std::floor(aim + 0.5f);
            inertia.remainder = aim - next;
            goOn = true;
        } else {
            next = content.bottom - visible;
        }
        if (move) {
            ScrollTo(PPoint{x, next}, true);
            // The rows move under a pointer that may be still, so the element that was hovered is
            // told the pointer has left, and its pop-up help is hidden.
            if (UIElement* hovered = window != nullptr ? window->HoverElement() : nullptr;
                hovered != nullptr && (hovered == this || HasDescendant(hovered))) {
                hovered->MouseMoved(PPoint{0, 0}, kTransitExited, nullptr);
                if ((hovered->Flags() & kElementHasPopUpHelp) != 0)
                    if (auto* base = dynamic_cast<UIWindowBase*>(window))
                        base->HidePopUpHelp();
            }
            for (UIElement* bar : {state->horizontalBar, state->verticalBar})
                if (bar != nullptr && window != nullptr)
                    window->Invalidate(bar->Frame());
            InvalidateFrame();
        }
    }
    if (!goOn) {
        inertia.Clear();
    }
    if (locked)
        window->UnlockWindow();
    return goOn;
}

// With SmoothWheel the delta feeds the same inertia and step as edge scrolling. Otherwise it goes
// to one bar, the vertical one if present, else the horizontal one.
void UIList::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    if ((listFlags & SmoothWheel) != 0) {
        inertia.Impulse(delta, dynamic_cast<UIWindowBase*>(Window()), [this](uint64) {
            if (!inertia.Step())
                return false;
            return AutoScrollStep();
        });
        return;
    }
    const UIScrollState* state = ScrollState();
    if (state == nullptr)
        return;
    UIElement* bar = state->verticalBar != nullptr ? state->verticalBar : state->horizontalBar;
    if (bar != nullptr)
        bar->MouseWheel(point, delta, modifiers);
}

// Unlike the wheel, this passes both deltas to each bar that exists, and it bypasses the inertia.
void UIList::Trackpad(PPoint point, float dx, float dy, int32 modifiers)
{
    const UIScrollState* state = ScrollState();
    if (state == nullptr)
        return;
    if (state->verticalBar != nullptr)
        state->verticalBar->Trackpad(point, dx, dy, modifiers);
    if (state->horizontalBar != nullptr)
        state->horizontalBar->Trackpad(point, dx, dy, modifiers);
}
