// UIList.h — the list and tree view: a vertical sequence of rows (UIListItem) kept as one
// flat sequence in display order, each parent followed by its descendants, with expand and
// collapse, a text filter and a filter predicate. The list places its rows itself inside
// its scrollable content; it usually sits in a UIScrollGroup that supplies the bars.
//
// Window looper thread; LayoutItems takes the window lock itself, so timers and the task
// thread may lay the list out too.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>

#include "framework/PString.h"
#include "framework/Publisher.h"
#include "framework/TList.h"
#include "framework/Types.h"
#include "ui/core/UIElement.h"
#include "ui/widgets/ScrollInertia.h"

class PBitmap;
class PFont;
class UIWindowBase;
class UIListItem;
class UIStringItem;

enum UIListFlag : uint32 {
    SingleSelection = 0x1,
    DeselectOnEmptyClick = 0x2,
    Draggable = 0x4,
    DropBetween = 0x8,
    MultiItemDrag = 0x20,
    AcceptPhraseDrops = 0x40,
    ReportDeselections = 0x80,
    ContextClickSelects = 0x200,
    RightDoubleClickIsContext = 0x400,
    DropOntoParents = 0x800,
    VisibilityReports = 0x1000,
    Flat = 0x2000,
    WidthFromFirstChild = 0x4000,
    HeightFromFirstChild = 0x8000,
    Zebra = 0x10000,
    DropOntoItems = 0x20000,
    EdgeAutoScroll = 0x40000,
    SmoothWheel = 0x80000,
    RubberBand = 0x100000,
};

// Events told to the event callback; delivering event n publishes 1 << (n - 1) (7: 128).
enum UIListEvent : int32 {
    Activated = 1,
    Selected = 2,
    Deselected = 3,
    ContextClicked = 4,
    Reselected = 5,
    ExpansionChanged = 6,
    BackgroundClicked = 7,
};

// Codes the list publishes.
constexpr uint32 kListPublishActivated = 1;
constexpr uint32 kListPublishSelected = 2;
constexpr uint32 kListPublishDeselected = 4; // value -1: DeselectAllExcept changed rows
constexpr uint32 kListPublishContext = 8;
constexpr uint32 kListPublishReselected = 16;
constexpr uint32 kListPublishExpanded = 32;
constexpr uint32 kListPublishCollapsedChildren = 64;
constexpr uint32 kListPublishBackgroundLeft = 128;
constexpr uint32 kListPublishBackgroundOther = 256;

class UIList : public UIElement, public Publisher {
public:
    using EventCallback = void (*)(UIList* list, int32 event, int32 index);
    using FilterPredicate = std::function<bool(UIListItem* row)>;
    using VisibilityHook = std::function<void(UIList* list, int32 index)>;
    using ScrollFollower = std::function<void(float offset)>;
    using SelectHook = int32 (*)(UIList* list, UIListItem* row);
    using ReleaseHook = void (*)(UIList* list, int32 token);

    static constexpr int32 kLayoutList = 5;
    static constexpr uint32 kListDropCode = 'UIli';

    UIList();                       // single selection, row gap from the font
    explicit UIList(bool multiple); // several rows may be selected, row gap 2

    // Virtual operations in slot order (the list's own share; selection, drag and drop
    // come with their own operations).
    ~UIList() override;
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void FrameChanged() override;
    void Draw(PBitmap* target) override;
    void DrawAfterChildren(PBitmap* target) override; // the rubber band
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag) override;
    void MouseWheel(PPoint point, float delta, int32 modifiers) override;
    void Trackpad(PPoint point, float dx, float dy, int32 modifiers) override;
    void MessageReceived(PPoint point, PMessage* message) override;
    void GlobalMouseMoved(PPoint point, PMessage* drag) override; // edge auto-scroll
    bool LayoutChildren(float width, float height) override;
    void MeasureChildren() override;
    void Notify(uint32 code) override;
    void ScrollTo(PPoint offset, bool clamp) override;

    // The row tree. The index arguments are accepted and not used, as callers pass them.
    UIListItem* AddItem(UIListItem* row, int32 index = -1, UIListItem* parent = nullptr);
    UIListItem* AddElement(UIElement* element, int32 index = -1, UIListItem* parent = nullptr);
    // A text row, always top level (the parent argument is accepted and not used).
    UIStringItem* AddStringItem(const char* text, int32 index = -1, UIListItem* parent = nullptr,
                                PFont* font = nullptr);
    void RemoveItem(UIListItem* row, bool removeChildren);
    // Empties the list; rows marked kept are detached, not deleted. Every reference the
    // list holds to a row (token row, drop and hover rows) is cleared with them.
    void RemoveAllItems();
    int32 CountItems() const { return fItems.Count(); }
    UIListItem* ItemAt(int32 index) const { return fItems.ItemAt(index); }
    int32 IndexOf(const UIListItem* row) const;

    // Filtering and placement.
    bool ItemMatchesFilter(UIListItem* row);
    void SetFilterText(const char* text);
    void SetFilterPredicate(FilterPredicate predicate);
    void RefilterAll(); // ItemMatchesFilter for every row, in order
    void LayoutItems(bool force);
    void SetExpanded(UIListItem* row, bool expanded);
    void ToggleChildrenExpansion(UIListItem* row);
    void ScrollToItem(UIListItem* row);
    int32 IndexAt(PPoint point, const UIListItem* parentKey = nullptr) const;
    int32 IndexAtY(float y) const;
    PRect VisibleItemsBounds() const;
    void NotePress(int32 buttons, PPoint point);
    void Invalidate() { InvalidateFrame(); }

    // Selection (the rows' flags are the selection; the list keeps no set of its own).
    void SelectItem(UIListItem* row, bool toggle, bool notify, bool keepOthers);
    void ExtendSelectionTo(UIListItem* row);
    void SelectRange(int32 from, int32 to);   // no events
    void DeselectRange(int32 from, int32 to); // no events
    void DeselectAllExcept(int32 index);      // with events; -1 keeps none
    void DeselectAll();                       // no events
    TList<UIListItem*> GetSelectedItems() const;
    // Reports the pending event. It is not cleared: a delivery after no new selection step
    // (a rubber band selects without events) reports the last event again.
    void DeliverPendingEvent();
    int32 PendingEvent() const { return fPendingEvent; }
    int32 PendingIndex() const { return fPendingIndex; }
    void ReleaseToken();
    int32 PendingToken() const { return fPendingToken; }
    bool IsBandActive() const { return fBandActive; }
    PPoint BandEnd() const { return fBandEnd; } // where the band's last step put its corner
    void BandStep(PPoint point);                // one pointer position of a rubber band
    void ReportActivation(UIListItem* row);
    void ReportContextClick(UIListItem* row);

    // Drag and drop (UIListDrop.cpp). A row drag ('UIli') names its list and rows by id
    // ("list", "itemid", "under_parent" as 'LLNG', "old_index" 'LONG'), never by address:
    // a drop resolves the ids against the live lists and rows, and ids of rows gone since
    // resolve to nothing.
    PMessage* MakeDragMessage(UIListItem* pressed); // the caller's
    // The list the message names and its rows, in message order, as they are now; null (and
    // no rows) when the list is gone. Looper thread of the list named.
    static UIList* ResolveDragRows(const PMessage& message, TList<UIListItem*>* rows);
    UIListItem* FindRowByID(uint64 id) const;
    void MoveItems(const TList<UIListItem*>& rows, int32 target);
    PRect DropLineRect(int32 index, bool after) const;
    uint64 ListID() const { return fListID; }
    // One frame of the wheel or edge auto-scroll; false: the frame task ends.
    bool AutoScrollStep();
    // Looks a live list up by id and runs `use` with it while it cannot go away; false when
    // it is gone. The caller holds the list's window lock (the lock order is window lock,
    // then the registry).
    static bool WithLiveList(uint64 listID, const std::function<void(UIList*)>& use);
    // Dragging rows out: the pressed row and the selection with MultiItemDrag, as a 'UIli'
    // message and a drag image, handed to the window's drag. True when a drag started; false
    // when a drag-start filter refused it (the press then ends as a click). Application
    // thread, in the pressed row's press.
    struct DragImage {
        PBitmap* image = nullptr;
        bool owned = false; // freed by the list once the window has taken the drag
        PPoint hotSpot;     // the press point from the pressed row's top-left
        int32 width = 0;    // the list's width
        int32 height = 0;   // the pressed row's height
        int32 bytesPerPixel = 4;
    };
    bool DragRowsOut(UIListItem* pressed, PPoint pointer);
    TList<UIListItem*> DraggedRows(UIListItem* pressed) const;
    // The image a drag without one gets: the pressed row drawn on opaque white, width x
    // height. The caller's.
    PBitmap* MakeDefaultDragImage(UIListItem* pressed, int32 width, int32 height);
    using DragItemHook = void (*)(UIList* list, UIListItem* row, PMessage* message);
    using DragImageHook = void (*)(UIList* list, UIListItem* row, PBitmap** image, bool* owned,
                                   PPoint* hotSpot, PPoint pointer);
    using DragStartHandler = std::function<void(UIList* list, const TList<UIListItem*>& rows,
                                                PMessage* message, DragImage* image)>;
    using DragStartFilter = std::function<bool(UIList* list, const TList<UIListItem*>& rows,
                                               PMessage* message, DragImage* image)>;
    DragItemHook dragItemHook = nullptr;   // for every row put into a default drag
    DragImageHook dragImageHook = nullptr; // instead of the pressed row's CreateDragImage
    DragStartHandler dragStartHandler;     // builds the drag instead of the default steps
    DragStartFilter dragStartFilter;       // the same; false abandons the drag

    ScrollInertia inertia;
    int64 hoverDelay = 1000000; // us a drag rests on a row before it is expanded
    bool hoverExpand = false;

    using DropHook = void (*)(UIList* list, PPoint point, const TList<UIListItem*>& rows,
                              PMessage* message);
    using ReorderPermission = bool (*)(UIList* list, UIListItem* row, int32 newIndex);
    using AcceptedDropHandler =
        std::function<void(UIList* list, PMessage* message, UIListItem* row)>;
    using ReorderDoneHandler = std::function<void(const TList<UIListItem*>& rows, int32 target)>;
    DropHook dropHook = nullptr;
    ReorderPermission reorderPermission = nullptr;
    AcceptedDropHandler acceptedDropHandler;
    ReorderDoneHandler reorderDoneHandler;

    PBitmap* CollapsedIcon() const { return fCollapsedIcon; }
    PBitmap* ExpandedIcon() const { return fExpandedIcon; }
    uint32 BackgroundColor() const { return fBackground; }
    PPoint ContentSize() const { return fContentSize; }
    UIListItem* TokenRow() const { return fTokenRow; }
    UIListItem* HoverRow() const { return fHoverRow; }
    void SetTokenRow(UIListItem* row) { fTokenRow = row; }
    void SetHoverRow(UIListItem* row) { fHoverRow = row; }

    uint32 listFlags;
    bool autoLayout = true;
    EventCallback eventCallback = nullptr;
    float margin;
    float indent;
    float rowGap;
    int32 dropIndex = -1;
    int32 lastDropIndex = -1;
    bool dropAfter = false;
    int32 dropTargetIndex = -1;
    float fixedRowWidth = -1;
    VisibilityHook visibilityHook;
    SelectHook selectHook = nullptr;
    ReleaseHook releaseHook = nullptr;
    ScrollFollower scrollFollower;

private:
    class BandDrag; // a rubber band's press
    void Init();
    void SizeRow(UIListItem* row);
    PPoint ScrollOffset() const;
    void PlaceRows(PPoint offset, bool positionsOnly);
    void ReportVisibility(int32 index, UIListItem* row);
    int32 RowIndexNear(PPoint point, const UIListItem* parentKey) const;
    void Register();
    void StartHoverTimer(UIListItem* row);
    void StartFrameTask();
    void Unregister();
    void DeselectByRule(const UIListItem* row, bool toggle);
    void CallSelectHook(UIListItem* row);
    void CheckToken();
    int32 BandAnchor() const;

    TList<UIListItem*> fItems; // display order; the elements are the list's children
    uint32 fBackground = 0;
    PString fFilterText;
    FilterPredicate fFilter;
    PPoint fContentSize;
    UIListItem* fTokenRow = nullptr; // borrowed; cleared when that row goes
    UIListItem* fHoverRow = nullptr; // borrowed; the same
    int32 fLastPressButtons = 0;
    PPoint fLastPressPoint;
    float fLastFollowerValue = 0;
    int32 fPendingEvent = 0;
    int32 fPendingIndex = 0;
    int32 fPendingToken = 0;
    PPoint fTokenScroll;
    PPoint fTokenPosition;
    std::mutex fActivationMutex;
    bool fBandActive = false;
    PPoint fBandStart;
    PPoint fBandEnd;
    int32 fBandAnchor = 0;
    int32 fBandLast = 0;
    bool fBandOutside = true;
    uint64 fListID;
    std::atomic<uint64> fHoverGeneration{0}; // a hover timer fires only for its generation
    UIWindowBase* fListenerWindow = nullptr; // where the list listens to pointer moves
    PBitmap* fCollapsedIcon = nullptr;       // the icon cache's
    PBitmap* fExpandedIcon = nullptr;
};
