// List selection and its events. A selecting click records a pending event that the row's
// press delivers once it has ended (after a possible drag), so pressing one row of a
// selection to drag them all does not first collapse the selection. The select hook's
// token (a preview, for example) is given back as soon as the selection, the row's place or
// the list's view changes.
#include <algorithm>
#include <cstdlib>
#include <memory>

#include "ui/core/PBitmap.h"
#include "ui/core/UIColorManager.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UIWindowBase.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"

namespace {

constexpr uint32 kSelectionActive = 0xF10000;
constexpr float kFadingLayerOpacity = 0.1f;
constexpr float kTokenLayerOpacity = 0.7f;

// The element at the top of the tree that holds `element`.
const UIElement* TopOf(const UIElement* element)
{
    // The element must not be null, since its parent is read at once; an element without a parent
    // is its own top.
    while (element->Parent() != nullptr)
        element = element->Parent();
    return element;
}

// The layer whose element is the list's top element; null for the root or no window.
layer_info* LayerOf(const UIList* list)
{
    auto* window = dynamic_cast<UIWindowBase*>(list->Window());
    if (window == nullptr)
        return nullptr;
    const UIElement* top = TopOf(list);
    // Null is an ordinary answer: CallSelectHook then takes the list as not fading, and CheckToken
    // leaves the token alone.
    if (top == window->RootElement())
        return nullptr;
    return window->FindLayer(window->FindLayerOf(top));
}

// Turns an event into the bit that subscribers are notified with. Apart from the two background
// events, event n gives bit n - 1, so a row event 3 would give 1 << 2, which is 4. The event must
// be at least 1, or the shift count would be negative; DeliverPendingEvent checks that.
uint32 PublishedCode(int32 event)
{
    if (event == BackgroundClicked)
        return kListPublishBackgroundLeft;
    if (event == 8)
        return kListPublishBackgroundOther;
    return 1u << (event - 1);
}

} // namespace

void UIList::ReleaseToken()
{
    // Zero means that no token is held, so calling this again does not reach the hook.
    if (releaseHook != nullptr && fPendingToken != 0)
        releaseHook(this, fPendingToken);
    fPendingToken = 0;
}

// Deselects the selected rows that the new row's rule does not let stand beside it; SelectItem
// calls it before it selects the row. Rule 6 on a row with tag 5, for example, deselects its
// siblings with tag 5 and leaves those with tag 7 and the rows of other parents. A rule outside 0
// to 7, such as -1 or -2, deselects nothing.
void UIList::DeselectByRule(const UIListItem* row, bool toggle)
{
    auto matches = [&](const UIListItem* other) {
        switch (row->selectionRule) {
        case 0:
            // A toggling click spares the other rows when the list allows several selected rows;
            // in a single-selection list even that click clears them.
            return !(toggle && (listFlags & SingleSelection) == 0);
        case 1:
            return true;
        case 2:
            return other->tag == row->tag;
        case 3:
            return other->tag != row->tag;
        case 4:
            return !toggle && other->parentItem == row->parentItem;
        case 5:
            return other->parentItem == row->parentItem;
        case 6:
            return other->parentItem == row->parentItem && other->tag == row->tag;
        case 7:
            return other->parentItem == row->parentItem && other->tag != row->tag;
        default:
            return false;
        }
    };
    // The callback below runs while the row is still selected, the reverse of the order in
    // DeselectAllExcept.
    const bool report = row->selectionRule != 0 || (listFlags & ReportDeselections) != 0;
    for (int32 i = 0; i < CountItems(); i++) {
        UIListItem* other = ItemAt(i);
        if (other == row || !other->selected || !matches(other))
            continue;
        if (report && eventCallback != nullptr)
            eventCallback(this, Deselected, i);
        other->Deselect();
    }
}

void UIList::CallSelectHook(UIListItem* row)
{
    if (selectHook == nullptr)
        return;
    // Rows with another rule reach the hook whatever the window or layer. Setting the token to 0
    // here loses nothing, because both calls in SelectItem come after ReleaseToken.
    if (row->selectionRule == 0) {
        const layer_info* layer = LayerOf(this);
        const bool fading =
            layer != nullptr && layer->id != 0 && layer->opacity < kFadingLayerOpacity;
        if (Window() == nullptr || fading) {
            fPendingToken = 0;
            return;
        }
    }
    fPendingToken = selectHook(this, row);
    SetTokenRow(row);
    // The place of the shown element and the scroll offset are what CheckToken compares with
    // later; a change in either gives the token back.
    fTokenPosition = PPoint{row->Shown()->Frame().left, row->Shown()->Frame().top};
    fTokenScroll = ScrollOffset();
}

void UIList::SelectItem(UIListItem* row, bool toggle, bool notify, bool keepOthers)
{
    // Cleared before the early returns, so a null row or a row with rule -1 leaves no event of an
    // earlier click to deliver.
    fPendingEvent = -1;
    fPendingIndex = 0;
    if (row == nullptr)
        return;
    const int32 index = IndexOf(row);
    if (row->selected) {
        if (toggle) {
            row->Deselect();
            ReleaseToken();
            fPendingEvent = Deselected;
            fPendingIndex = index;
            return;
        }
        if (row->selectionRule != -2 && !keepOthers)
            DeselectAllExcept(index);
        ReleaseToken();
        if (notify)
            CallSelectHook(row);
        fPendingEvent = Reselected;
        fPendingIndex = index;
        return;
    }
    if (row->selectionRule == -1)
        return;
    // A row with rule -2 reports Selected without becoming selected, so the selection and the held
    // token stay as they are.
    if (row->selectionRule == -2) {
        fPendingEvent = Selected;
        fPendingIndex = index;
        return;
    }
    DeselectByRule(row, toggle);
    row->Select();
    // The old token has to go back before the hook runs, because CallSelectHook overwrites it.
    ReleaseToken();
    if (notify)
        CallSelectHook(row);
    fPendingEvent = Selected;
    fPendingIndex = index;
}

// Selects the visible rows between the given row and the selected row nearest to it. On a tie the
// lower index wins, since a later row must be strictly nearer: with rows 2 and 8 selected and row
// 5 given, rows 3 to 5 are added.
void UIList::ExtendSelectionTo(UIListItem* row)
{
    const int32 c = IndexOf(row);
    if (c < 0)
        return;
    int32 nearest = -1;
    for (int32 i = 0; i < CountItems(); i++) {
        if (!ItemAt(i)->selected)
            continue;
        if (nearest < 0 || std::abs(i - c) < std::abs(nearest - c))
            nearest = i;
    }
    if (nearest < 0) {
        if (!row->selected)
            SelectItem(row, true, true, false);
        return;
    }
    for (int32 i = std::min(nearest, c); i <= std::max(nearest, c); i++) {
        UIListItem* between = ItemAt(i);
        // Toggle is true so that an ordinary row in a multiple-selection list does not clear the
        // rows before it. Each call replaces the pending event, so the last row selected is the
        // one left to report.
        if (between->visible && !between->selected)
            SelectItem(between, true, true, false);
    }
}

// Takes the ends in either order and clamps them: 7 and -2 in a list of five rows select rows 0 to
// 4. The empty list must return first, as std::clamp needs a lower bound no greater than the upper
// one. No rule, hook or event takes part.
void UIList::SelectRange(int32 from, int32 to)
{
    if (CountItems() == 0)
        return;
    from = std::clamp(from, 0, CountItems() - 1);
    to = std::clamp(to, 0, CountItems() - 1);
    for (int32 i = std::min(from, to); i <= std::max(from, to); i++)
        ItemAt(i)->Select();
}

void UIList::DeselectRange(int32 from, int32 to)
{
    if (CountItems() == 0)
        return;
    from = std::clamp(from, 0, CountItems() - 1);
    to = std::clamp(to, 0, CountItems() - 1);
    for (int32 i = std::min(from, to); i <= std::max(from, to); i++)
        ItemAt(i)->Deselect();
}

// Passing -1 deselects every row, since no row has that index. The callback hears of each row,
// while subscribers get a single notification with index -1.
void UIList::DeselectAllExcept(int32 index)
{
    bool changed = false;
    for (int32 i = 0; i < CountItems(); i++) {
        UIListItem* row = ItemAt(i);
        if (i == index || !row->selected)
            continue;
        row->Deselect();
        changed = true;
        if (eventCallback != nullptr)
            eventCallback(this, Deselected, i);
    }
    if (changed)
        Publisher::Notify(kListPublishDeselected, -1);
}

void UIList::DeselectAll()
{
    for (int32 i = 0; i < CountItems(); i++)
        ItemAt(i)->Deselect();
}

TList<UIListItem*> UIList::GetSelectedItems() const
{
    TList<UIListItem*> selected;
    for (int32 i = 0; i < CountItems(); i++)
        if (ItemAt(i)->selected)
            selected.AddItem(ItemAt(i));
    return selected;
}

void UIList::DeliverPendingEvent()
{
    // An event of 0 would reach the callback alone, as PublishedCode has no bit for it.
    if (eventCallback != nullptr && fPendingEvent >= 0)
        eventCallback(this, fPendingEvent, fPendingIndex);
    if (fPendingEvent >= 1)
        Publisher::Notify(PublishedCode(fPendingEvent), fPendingIndex);
}

// ---- presses on the background and the rubber band ----

int32 UIList::BandAnchor() const
{
    // A start over no row becomes one past the last index, which SelectRange and DeselectRange
    // clamp to the last row.
    const int32 index = IndexAtY(fBandStart.y);
    return index >= 0 ? index : CountItems();
}

// A left press on the background of a list with a rubber band: each motion is a band step,
// drawn in the pass that handled it; the end, however it comes, keeps the selection the last
// step made, takes the band away and delivers the pending event.
class UIList::BandDrag : public UIDrag {
public:
    explicit BandDrag(UIList* list) : fList(list) {}
    void Moved(const UIPointerSample& at) override
    {
        if (at.point.x != fList->fBandEnd.x || at.point.y != fList->fBandEnd.y)
            fList->BandStep(at.point);
    }
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        // The band is made inactive before the repaint, so that DrawAfterChildren no longer draws
        // it.
        fList->fBandActive = false;
        fList->InvalidateFrame();
        fList->DeliverPendingEvent();
    }

private:
    UIList* fList;
};

void UIList::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    NotePress(buttons, point);
    if ((listFlags & RubberBand) != 0 && buttons == 1) {
        if ((modifiers & 0x3) == 0)
            DeselectAll();
        fBandStart = fBandEnd = point;
        fBandActive = true;
        fBandAnchor = BandAnchor();
        fBandLast = fBandAnchor;
        fBandOutside = true;
        auto drag = std::make_unique<BandDrag>(this);
        // Without a window no motion could be captured, so the drag is ended at once as a release.
        if (auto* window = dynamic_cast<UIWindowBase*>(Window()); window != nullptr)
            window->CapturePointer(this, std::move(drag));
        else
            drag->EndUncaptured(UIDragEnd::kReleased);
        return;
    }
    if ((listFlags & DeselectOnEmptyClick) != 0)
        DeselectAllExcept(-1);
    ReleaseToken();
    if (eventCallback != nullptr)
        eventCallback(this, BackgroundClicked, 0);
    Publisher::Notify(buttons == 1 ? kListPublishBackgroundLeft : kListPublishBackgroundOther, 0);
}

// Selects the rows between the band's start and the pointer, taking back what the last step
// covered beyond them. Starting on row 2 and moving to row 5 selects 2 to 5; moving back to row 3
// deselects 3 to 5 and then selects 2 to 3. The deselection has to come first, because its range
// includes the row under the pointer.
void UIList::BandStep(PPoint p)
{
    fBandEnd = p;
    const PRect rows = VisibleItemsBounds();
    const PRect band{std::min(fBandStart.x, p.x), std::min(fBandStart.y, p.y),
                     std::max(fBandStart.x, p.x), std::max(fBandStart.y, p.y)};
    const PRect shared = band.Intersect(rows);
    const bool overlaps = rows.IsValid() && band.IsValid() && shared.IsValid() &&
                          shared.Width() > 0 && shared.Height() > 0;
    if (!overlaps) {
        if (!fBandOutside)
            DeselectRange(fBandLast, fBandAnchor);
        fBandOutside = true;
    } else {
        if (fBandOutside) {
            fBandLast = fBandAnchor;
            fBandOutside = false;
        }
        int32 i = IndexAtY(p.y);
        // Below the last row the pointer counts as being on it, so a band pulled past the end
        // still reaches that row.
        if (i < 0 && p.y >= rows.bottom)
            i = CountItems() - 1;
        if (i >= 0) {
            fBandAnchor = BandAnchor();
            if (i < fBandAnchor || fBandLast < fBandAnchor) {
                if (fBandLast < i)
                    DeselectRange(fBandLast, i);
                SelectRange(i, fBandAnchor);
            } else {
                if (i < fBandLast)
                    DeselectRange(i, fBandLast);
                SelectRange(fBandAnchor, i);
            }
            fBandLast = i;
        }
    }
    InvalidateFrame();
}

void UIList::DrawAfterChildren(PBitmap* target)
{
    if (!fBandActive)
        return;
    const PRect band{std::min(fBandStart.x, fBandEnd.x), std::min(fBandStart.y, fBandEnd.y),
                     std::max(fBandStart.x, fBandEnd.x), std::max(fBandStart.y, fBandEnd.y)};
    const PRect area = band.Intersect(Frame());
    if (!area.IsValid())
        return;
    // Keeps the colour's red, green and blue and replaces its alpha, so 0xFF4080FF becomes
    // 0x604080FF and the rows show through.
    const uint32 color =
        (UIColorManager::Resolve(kSelectionActive, 0xFF4080FF) & 0xFFFFFF) | 0x60000000;
    const PRect saved = target->clip;
    target->clip = Frame();
    target->FillRect(area, kDrawBlend, color);
    target->clip = saved;
}

void UIList::CheckToken()
{
    if (fPendingToken == 0)
        return;
    const layer_info* layer = LayerOf(this);
    if (layer == nullptr || layer->id == 0)
        return;
    const UIListItem* row = TokenRow();
    const PPoint offset = ScrollOffset();
    // Exact comparison is enough, since the values were copied from the same sources in
    // CallSelectHook. The row is looked up in the list before its place is read.
    const bool keep = layer->opacity >= kTokenLayerOpacity && offset.x == fTokenScroll.x &&
                      offset.y == fTokenScroll.y && row != nullptr && IndexOf(row) >= 0 &&
                      row->Shown()->Frame().left == fTokenPosition.x &&
                      row->Shown()->Frame().top == fTokenPosition.y;
    if (!keep)
        ReleaseToken();
}
