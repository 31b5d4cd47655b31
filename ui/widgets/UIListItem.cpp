// List rows. The triangle is measured from the list's left edge (plus the indentation), not
// from the row's, so element rows placed with a margin still react where the triangle is
// drawn. The pressed-row pointer names the row handling a press or starting its drag; the
// owner's hooks may delete the row meanwhile, and the steps after them look at the pointer
// before touching the row again.
#include "ui/widgets/UIListItem.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>

#include "ui/core/PBitmap.h"
#include "ui/core/PFontManager.h"
#include "ui/core/UIColor.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIWindowBase.h"
#include "ui/core/UIWindowInterface.h"
#include "ui/widgets/UIList.h"

namespace {

constexpr uint32 kDarkDropLine = 0xFFFFD800;
constexpr uint32 kLightDropLine = 0xFF000000;
constexpr int32 kDarkLuminance = 24576;
constexpr uint32 kDropHighlight = 0xC000AA00;

std::atomic<UIListItem*> sPressedRow{nullptr};
std::atomic<uint64> sNextRowID{1};

} // namespace

UIListItem::UIListItem(UIList* owner, UIElement* wrapped)
    : UIElement(PRect{0, 0, 1, 1}, "li", kElementReceivesClicks, 1, 64000, 1, 64000, 0),
      element(wrapped), list(owner), id(sNextRowID.fetch_add(1))
{
    PFontManager* fonts = PFontManager::Get();
    const float a = std::floor(fonts->GetTextHeight());
    int32 ascent = 0, descent = 0, gap = 0;
    PFont* font = fonts->GetDefaultFont();
    fonts->GetFontMetrics(font, &ascent, &descent, &gap);
    if (font != nullptr)
        font->Release();
    gap = std::max(gap, 2);
    const float e = std::floor(float(ascent + descent + gap) * 0.4f);
    const float h = std::floor((e + float(ascent + descent) + 1 - a) * 0.5f);
    toggleBox[0] = 2;
    toggleBox[1] = h;
    toggleBox[2] = a + 2;
    toggleBox[3] = h + a;
}

UIListItem::~UIListItem()
{
    ClearPressedRow(this);
}

UIListItem* UIListItem::PressedRow()
{
    return sPressedRow.load();
}

void UIListItem::InvalidateRow()
{
    UIElement* shown = Shown();
    UIWindowInterface* window = shown->Window();
    if (window == nullptr)
        return;
    PRect area = shown->Frame();
    if (list != nullptr) {
        area = area.Intersect(list->Frame());
        if (!area.IsValid())
            return;
    }
    window->Invalidate(area);
}

void UIListItem::Select()
{
    if (selected || !selectable || selectionRule == -1)
        return;
    selected = true;
    InvalidateRow();
}

void UIListItem::Deselect()
{
    if (!selected || !selectable || selectionRule == -1)
        return;
    selected = false;
    InvalidateRow();
}

bool UIListItem::FailsTextFilter(const char* filter) const
{
    const int32 n = int32(std::strlen(filter != nullptr ? filter : ""));
    const char* own = text.String();
    const int32 m = int32(std::strlen(own));
    if (n > m)
        return true;
    for (int32 start = 0; start <= m - n; start++)
        if (CompareNoCaseN(own + start, filter, n) == 0)
            return false;
    return true;
}

PRect UIListItem::ToggleRect(float listLeft, float top) const
{
    const float x = listLeft + float(depth) * (list != nullptr ? list->indent : 0);
    return PRect{x + toggleBox[0], top + toggleBox[1], x + toggleBox[2], top + toggleBox[3]};
}

void UIListItem::DrawDecorations(PBitmap* target, PRect& row)
{
    if (list == nullptr)
        return;
    if (HasChildren() || expandable) {
        row.left += float(depth) * list->indent;
        if (const PBitmap* icon = expanded ? list->ExpandedIcon() : list->CollapsedIcon())
            target->CopyRect(*icon,
                             PRect{row.left + toggleBox[0], row.top + toggleBox[1],
                                   row.left + toggleBox[2], row.top + toggleBox[3]},
                             kDrawBlend);
    }
    const uint32 background = list->BackgroundColor();
    const int32 luminance = 76 * int32((background >> 16) & 0xFF) +
                            152 * int32((background >> 8) & 0xFF) + 28 * int32(background & 0xFF);
    const uint32 line = luminance < kDarkLuminance ? kDarkDropLine : kLightDropLine;
    const int32 index = list->IndexOf(this);
    if (list->rowGap > 0) {
        if (index == 0 && list->dropIndex == 0 && !list->dropAfter)
            target->FillRect(PRect{row.left, row.top, row.right, row.top + list->rowGap},
                             kDrawBlend, line);
    } else if (index >= 0 && index == list->dropIndex) {
        const PRect mark = list->dropAfter ? PRect{row.left, row.bottom - 1, row.right, row.bottom}
                                           : PRect{row.left, row.top, row.right, row.top + 1};
        target->FillRect(mark, kDrawBlend, line);
    }
}

bool UIListItem::CreateDragImage(PBitmap** image, bool* owned, PPoint* hotSpot, PPoint pointer)
{
    return false;
}

void UIListItem::DrawDropHighlight(PBitmap* target)
{
    if (list == nullptr || list->dropTargetIndex < 0 ||
        list->dropTargetIndex != list->IndexOf(this))
        return;
    const PRect& f = Frame();
    const uint8 density = PFontManager::GetScaledFontSize(1.0f) > 22 ? 1 : 0;
    target->FillRectPattern(
        PRect{f.left + float(depth) * list->indent, f.top - 1, f.right - 1, f.bottom + 1},
        kDrawBlend, kDropHighlight, density);
}

void UIListItem::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    sPressedRow = this;
    if (list == nullptr) {
        sPressedRow = nullptr;
        return;
    }
    list->NotePress(buttons, point);
    if ((HasChildren() || expandable) &&
        ToggleRect(list->Frame().left, Shown()->Frame().top).Contains(point)) {
        if ((modifiers & 0x2) != 0)
            list->ToggleChildrenExpansion(this);
        else
            list->SetExpanded(this, !expanded);
        sPressedRow = nullptr;
        return;
    }
    const bool contextDouble = buttons == 2 && (list->listFlags & RightDoubleClickIsContext) != 0;
    if (clicks == 2 && !contextDouble) {
        list->ReportActivation(this);
    } else if ((clicks == 1 || contextDouble) && buttons != 1) {
        if ((list->listFlags & ContextClickSelects) != 0 && !selected) {
            list->SelectItem(this, (modifiers & 0x2) != 0, false, false);
            list->Invalidate();
        }
        list->ReportContextClick(this);
    } else if (clicks == 1) {
        LeftClick(modifiers);
    }
    ClearPressedRow(this);
}

// A left press on a row of a draggable list, after its selection step: the row waits for the
// pointer to move 5 px along either axis or for a 1.2 s hold (a window task), and then drags
// the rows out through the window's drag; released before, it is a click. A press on a row
// that was selected already defers its selection to the click, since a drag of the whole
// selection may follow. The window owns it while the row holds the pointer; the row's leaving
// the window drops it unheard.
class UIListItem::RowDrag : public UIDrag {
public:
    RowDrag(UIListItem* row, bool deferred, bool toggle, bool keepOthers)
        : fRow(row), fDeferred(deferred), fToggle(toggle), fKeepOthers(keepOthers)
    {
        SetStartDistance(kDefaultStartDistance);
        SetHoldToStart(kDefaultHoldToStart);
    }
    void Started(const UIPointerSample& at) override
    {
        // The window system's drag starts on the application thread, where a motion starts
        // this one (at once) and the hold's task does not (queued there, then only while this
        // drag still holds the pointer for the same row).
        UIWindowBase* window = Window();
        UIDrag* self = this;
        const uint64 rowID = fRow->id;
        window->RunOnApplicationThread([window, self, rowID, at] {
            if (!window->LockWindow())
                return;
            auto* drag = window->CapturedDrag() == self ? static_cast<RowDrag*>(self) : nullptr;
            if (drag != nullptr && !drag->IsEnded() && drag->fRow->id == rowID)
                drag->DragOut(at);
            window->UnlockWindow();
        });
    }
    void Ended(const UIPointerSample&, UIDragEnd) override
    {
        if (!IsStarted())
            fRow->FinishClick(fDeferred, fToggle, fKeepOthers); // released in place: a click
        else if (!fOut && ShownIn(Window(), fRow, fRow->list))
            fRow->list->DeliverPendingEvent(); // released before the rows went out
    }

private:
    static bool ShownIn(UIWindowBase* window, UIListItem* row, UIList* owner)
    {
        return window->ContainsElement(row->Shown()) && window->ContainsElement(owner);
    }
    // The rows go out. The drag-start hooks may delete the row, and with it this drag: what
    // the steps after them need is copied first, and the pressed-row pointer tells.
    void DragOut(const UIPointerSample& at)
    {
        fOut = true;
        UIWindowBase* window = Window();
        UIListItem* row = fRow;
        UIList* owner = row->list;
        const bool deferred = fDeferred, toggle = fToggle, keepOthers = fKeepOthers;
        sPressedRow = row;
        owner->Invalidate();
        if (at.buttons == 1 && !owner->DragRowsOut(row, at.point)) {
            // A refused drag ends the press as a click, unless a drag-start hook deleted the row.
            if (PressedRow() == row)
                row->FinishClick(deferred, toggle, keepOthers);
        } else if (PressedRow() == row && ShownIn(window, row, owner)) {
            owner->DeliverPendingEvent();
        }
        // The window's drag has the pointer now; this one only waits for the release.
        ClearPressedRow(row);
    }

    UIListItem* fRow;
    bool fDeferred;
    bool fToggle;
    bool fKeepOthers;
    bool fOut = false; // DragOut ran
};

void UIListItem::ClearPressedRow(UIListItem* row)
{
    sPressedRow.compare_exchange_strong(row, nullptr);
}

void UIListItem::FinishClick(bool deferred, bool toggle, bool keepOthers)
{
    if (deferred) {
        list->SelectItem(this, toggle, true, keepOthers);
        list->Invalidate();
    }
    list->DeliverPendingEvent();
}

void UIListItem::LeftClick(int32 modifiers)
{
    UIList* owner = list;
    const bool toggle = (modifiers & 0x2) != 0;
    const bool keepOthers = (modifiers & 0x4) != 0;
    bool deferred = false;
    if ((owner->listFlags & SingleSelection) == 0 && (modifiers & 0x1) != 0) {
        owner->ExtendSelectionTo(this);
        owner->Invalidate();
    } else if (!selected) {
        owner->SelectItem(this, toggle, true, keepOthers);
        owner->Invalidate();
    } else {
        deferred = true; // a drag of the whole selection may follow
    }
    auto* window = dynamic_cast<UIWindowBase*>(Shown()->Window());
    if ((owner->listFlags & Draggable) == 0 || (dragFlags & 0x3) == 1 || window == nullptr) {
        FinishClick(deferred, toggle, keepOthers);
        return;
    }
    window->CapturePointer(Shown(), std::make_unique<RowDrag>(this, deferred, toggle, keepOthers));
}

void UIListItem::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    if (list != nullptr)
        list->MouseWheel(point, delta, modifiers);
}

void UIListItem::Trackpad(PPoint point, float dx, float dy, int32 modifiers)
{
    if (list != nullptr)
        list->Trackpad(point, dx, dy, modifiers);
}
