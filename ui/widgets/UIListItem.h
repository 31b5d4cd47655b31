// UIListItem.h — one row of a UIList: a plain row that is itself the element the list
// places and draws (UIStringItem draws text rows), or a record around another element that
// the list places in the row's stead. The record keeps the row's place in the tree (parent,
// depth, children), its expansion and selection state and the owner's data.
//
// Window looper thread, as the list.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"

class PBitmap;
class UIList;

class UIListItem : public UIElement {
public:
    // Both may be null; UIList::AddItem sets the list.
    UIListItem(UIList* list, UIElement* element);

    // Virtual operations in slot order, then the three a row adds.
    ~UIListItem() override;
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int32 modifiers) override;
    // The triangle (moving the rectangle's left edge by the indentation) and the drop line.
    virtual void DrawDecorations(PBitmap* target, PRect& row);
    virtual bool CreateDragImage(PBitmap** image, bool* owned, PPoint* hotSpot, PPoint pointer);
    virtual void DrawDropHighlight(PBitmap* target);

    void Select(); // nothing when selected already or not selectable; repaints
    void Deselect();
    bool IsSelected() const { return selected; }
    // True when the row's text does not contain `text` (ASCII letters compared without case).
    bool FailsTextFilter(const char* text) const;
    void SetUnselectable() { selectable = false; }
    bool HasChildren() const { return childCount > 0; }
    // The element the list places: the wrapped element, or the row itself.
    UIElement* Shown() { return element != nullptr ? element : this; }
    const UIElement* Shown() const { return element != nullptr ? element : this; }
    // The triangle's rectangle in window coordinates for a row whose top is `top`.
    PRect ToggleRect(float listLeft, float top) const;
    // The row handling a press now; null when none.
    static UIListItem* PressedRow();

    UIElement* attachedElement = nullptr;
    PPoint attachedOffset{0, 0};
    int32* expandedVariable = nullptr; // not owned
    UIElement* element;                // the wrapped element; null for a plain row
    UIListItem* parentItem = nullptr;
    UIList* list;
    int16 depth = 0;
    int16 childCount = 0;
    bool selected = false;
    bool expanded = true;
    bool visible = true;
    bool seen = false;
    bool kept = false;
    bool selectable = true;
    uint8 dragFlags = 0;
    int8 selectionRule = 0;
    bool expandable = false;
    bool oddRow = false;
    PString text; // what the filter searches
    void* userData = nullptr;
    float toggleBox[4] = {}; // left, top, right, bottom relative to the row's top-left
    int32 tag = 0;
    const uint64 id; // unique in the process; what drag messages carry instead of pointers

private:
    class RowDrag;                                // a left press that may drag the rows out
    static void ClearPressedRow(UIListItem* row); // when it is still the pressed row
    void InvalidateRow();
    void LeftClick(int32 modifiers);
    // A left press that ended as a click: the deferred selection, then the pending event.
    void FinishClick(bool deferred, bool toggle, bool keepOthers);
};
