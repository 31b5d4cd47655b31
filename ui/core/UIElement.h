// UIElement.h — the base of every widget: a node of one window's element tree.
//
// Frames are in window coordinates. The window draws the tree, hit-tests it, delivers events
// and runs the layout passes; this class is the element's side of all of that. Everything
// here runs on the window's looper thread. A parent owns its children.
#pragma once

#include <functional>

#include "framework/DataItem.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class PBitmap;
class PMessage;
class UIWindowInterface;
struct UIScrollState;
struct UISizeSwitch;

// Flag bits with a meaning in the element base; the other bits are free for subclasses.
enum UIElementFlag : uint32 {
    kElementExcludedFromLayout = 0x1, // measured, but neither counted nor placed; also
                                      // the mark of a dropped child
    kElementReceivesHover = 0x2,      // found by the window's hover search
    kElementReceivesClicks = 0x8,     // found by the click search when enabled
    kElementHasPopUpHelp = 0x10,
    kElementEndsSiblingSearch = 0x20, // a hit inside it ends the search of later siblings
    kElementDrawsItself = 0x40,       // drawn; its moves and resizes repaint
    kElementClipsChildren = 0x80,
    kElementDroppable = 0x200,           // may be dropped from a full 0x800 container
    kElementScrollStateInParent = 0x800, // the scroll state lives in the parent
    kElementDropsChildren = 0x800,       // as a container: drops 0x200 children that do
                                         // not fit (the same bit)
    kElementSearchGoesOn = 0x4000,       // a miss inside it does not end the sibling search
    kElementAsksAcceptsClicks = 0x8000,  // with 0x8: AcceptsClicks decides
    kElementDrawsAfterChildren = 0x400000,
    kElementSmallestMaxWidth = 0x1000000,  // column or grid: maximum width from the children's
                                           // smallest maximum
    kElementSmallestMaxHeight = 0x2000000, // row: the same for the maximum height
    kElementCollapsesWhenHidden = 0x4000000,
    kElementCapturesClicks = 0x8000000, // a clickable hit below it wins at once
    kElementForwardsHover = 0x20000000, // base MouseMoved passes hover to the parent
    kElementDirectScroll = 0x40000000,  // a resize re-clamps with ScrollToDirect
};

// Layout modes of the base measuring and placement; other values are subclass kinds that
// the base leaves alone (6 is hit-tested by pixel opacity).
enum UILayoutMode : int32 {
    kLayoutLeaf = 0,
    kLayoutRow = 1,
    kLayoutColumn = 2,
    kLayoutGrid = 3,
};

// Weights with a meaning in placement; other negative values are neither proportional nor
// weighted, and below kWeightTab SetSizeLimits refuses them.
constexpr float kWeightProportional = 0;
constexpr float kWeightFixed = -2; // the preferred size along the stacking axis
constexpr float kWeightTab = -3;   // rows only: the spacing is a tab position

enum UITransitMode : int32 {
    kTransitInside = 1,
    kTransitEntered = 2,
    kTransitExited = 3,
};

// Codes sent to UIElement::Notify by the element base.
constexpr uint32 kNotifyShow = 'Show';
constexpr uint32 kNotifyHide = 'Hide';
constexpr uint32 kNotifyRemoved = 'Remo';

// The fifteen sums of ComputeChildBounds over the counted children, plus their number.
struct UIChildBounds {
    float largestMinWidth = 0;
    float largestMinHeight = 0;
    float largestMaxWidth = 0;
    float largestMaxHeight = 0;
    float largestPreferredWidth = 0;
    float largestPreferredHeight = 0;
    float sumMinWidth = 0;
    float sumMinHeight = 0;
    float sumMaxWidth = 0;
    float sumMaxHeight = 0;
    float sumPreferredWidth = 0;
    float sumPreferredHeight = 0;
    float sumWeight = 0;
    float smallestMaxWidth = 100000;
    float smallestMaxHeight = 100000;
    int32 counted = 0;
};

class UIElement {
public:
    using MessageHandler = std::function<void(UIElement* element, PMessage* message)>;
    using WheelHandler = std::function<void(UIElement* element, float delta, int32 modifiers)>;
    using MouseDownHandler = std::function<void(UIElement* element, PPoint point, int32 buttons,
                                                int32 clicks, int32 modifiers)>;
    using MouseUpHandler = std::function<void(UIElement* element, PPoint point)>;
    using PopUpHelpHandler = std::function<void(UIElement* element, PPoint point)>;
    using ElementHandler = std::function<void(UIElement* element)>;

    static constexpr float kDefaultMinSize = 1;
    static constexpr float kDefaultMaxSize = 64000;
    static constexpr int32 kLayoutProperties = 8;
    static constexpr int32 kDropTypes = 4;
    static constexpr int32 kMaxExtraLayoutRounds = 20;

    // Construction. Each computes the spacing from the interface font size.
    UIElement(const PRect& frame, const char* name, uint32 flags, float minWidth, float maxWidth,
              float minHeight, float maxHeight, float weight);
    explicit UIElement(uint32 flags = 0, float weight = 0);
    UIElement(int32 layoutMode, const char* name); // 1 row, 2 column, 3 grid
    UIElement(const UIElement&) = delete;
    UIElement& operator=(const UIElement&) = delete;

    // Virtual operations. Every widget keeps this order; subclasses append after ScrollTo.
    // The destructor deletes the subtree; remove the element from its parent first.
    virtual ~UIElement();
    virtual void AddedToParent();      // right after AddChild set the parent
    virtual void AttachedToWindow();   // once per attachment; calls handler 5
    virtual void DetachedFromWindow(); // once per detachment; calls handler 6
    virtual void FrameChanged();       // nothing in the element base calls it
    virtual void Draw(PBitmap* target);
    virtual void DrawAfterChildren(PBitmap* target);
    virtual void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers);
    virtual void MouseUp(PPoint point);
    virtual void MouseMoved(PPoint point, UITransitMode transit, PMessage* drag);
    virtual void MouseWheel(PPoint point, float delta, int32 modifiers); // to the parent
    virtual void Trackpad(PPoint point, float dx, float dy, int32 modifiers);
    virtual bool AcceptsClicks(PPoint point);
    virtual void GlobalMouseMoved(PPoint point, PMessage* drag);
    virtual void GlobalMouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers);
    virtual void GlobalMouseUp(PPoint point, int32 buttons, int32 clicks, int32 modifiers);
    // The window's native window was hidden (unmapped, or its host's window was) or shown
    // again; for the elements on the window's kListenShown list, under the window lock.
    virtual void NativeWindowShown(bool shown);
    virtual void MessageReceived(PPoint point, PMessage* message); // calls handler 0
    virtual void ComputePreferredSize(); // leaves: preferred := minimum, then clamped
    virtual bool LayoutChildren(float width, float height); // true: measure and place again
    virtual void MeasureChildren();
    virtual void GetPopUpHelp(PPoint point); // brings the help up to date for the point
    virtual void Notify(uint32 code);
    virtual bool HitTest(PPoint point); // the frame, left and top edges inside
    virtual void ScrollTo(PPoint offset, bool clamp);

    // Plain fields.
    uint32 Flags() const { return fFlags; }
    UIElement* SetFlags(uint32 flags);
    const char* Name() const { return fName; } // null when unnamed
    void SetName(const char* name);            // copies; null clears
    UIWindowInterface* Window() const { return fWindow; }
    UIElement* Parent() const { return fParent; }
    bool IsEnabled() const { return fEnabled; }
    void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsAttached() const { return fAttached; }
    const PRect& Frame() const { return fFrame; }
    // Writes the frame as it is: no rounding, no repaint, the children stay where they are.
    // Moves and resizes go through MoveTo and ResizeTo.
    void SetFrame(const PRect& frame) { fFrame = frame; }
    const PRect& ClipRect() const { return fClipRect; }
    void SetClipRect(const PRect& clip) { fClipRect = clip; }
    // Draw only stores over the whole frame, whatever lies under it, and changes nothing
    // else: the window skips drawing an element wherever such a descendant, drawn later,
    // covers all of the area (a page's background over the window's).
    bool StoresWholeFrame() const { return fStoresWholeFrame; }
    void SetStoresWholeFrame(bool stores) { fStoresWholeFrame = stores; }
    DataItem& UserValue() { return fUserValue; }
    // Accepted drop types: a new type takes the first free entry; false when all four are
    // taken (a type already there is not added twice).
    bool AddAcceptedDropType(uint32 what);
    bool AcceptsDropType(uint32 what) const;
    uint32 AcceptedDropType(int32 index) const; // 0 for a free entry or a bad index

    // Handlers. Each setter makes the handler block on first use and replaces the earlier
    // function. The Invoke calls are the window's: false when the handler is not set, and
    // the window then calls the virtual operation instead.
    void SetMessageHandler(MessageHandler handler);
    void SetMouseWheelHandler(WheelHandler handler); // also sets kElementReceivesClicks
    void SetMouseDownHandler(MouseDownHandler handler);
    void SetMouseUpHandler(MouseUpHandler handler);
    void SetPopUpHelpHandler(PopUpHelpHandler handler); // also sets kElementHasPopUpHelp
    void SetAttachedHandler(ElementHandler handler);
    void SetDetachedHandler(ElementHandler handler);
    void SetFrameChangedHandler(ElementHandler handler);
    bool InvokeMouseWheelHandler(float delta, int32 modifiers);
    bool InvokeMouseDownHandler(PPoint point, int32 buttons, int32 clicks, int32 modifiers);
    bool InvokeMouseUpHandler(PPoint point);

    // Pop-up help. A non-empty text sets kElementHasPopUpHelp; nothing clears it.
    void SetPopUpHelp(const char* text); // null: empty
    void SetPopUpHelpString(const PString& text);
    const PString& PopUpHelp() const { return fPopUpHelp; }
    // Takes ownership: measures and lays the element out at its preferred size and keeps it
    // until the window takes it; replacing it (null too) deletes one not yet taken.
    void SetPopUpHelpElement(UIElement* element);
    UIElement* PopUpHelpElement() const { return fPopUpHelpElement; }
    UIElement* TakePopUpHelpElement(); // the bubble owns it from then on

    // Child tree, in the order of layout, drawing and hit testing.
    // Takes ownership of the child; null (nothing changed) when the child is null, already
    // has a parent, is this element or holds this element in its subtree. An index outside
    // 0..count-1 appends.
    UIElement* AddChild(UIElement* child, int32 index = -1);
    void RemoveChild(UIElement* child); // hands the child back to the caller
    // Deletes the child and its subtree: 0, or -1 (nothing done) when it is not a child or
    // the window lock is out of service or refused.
    int32 DeleteChild(UIElement* child, bool relayout);
    void DeleteAllChildren(bool relayout);
    int32 CountChildren() const { return fChildren ? fChildren->Count() : 0; }
    UIElement* ChildAt(int32 index) const { return fChildren ? fChildren->ItemAt(index) : nullptr; }
    bool HasDescendant(const UIElement* element) const;
    void NotifyTree(uint32 code); // this element, then its subtree depth first
    // Floating children are hit-tested after the children; borrowed, never deleted here.
    void AddFloatingChild(UIElement* element);
    bool RemoveFloatingChild(UIElement* element);
    int32 CountFloatingChildren() const;
    UIElement* FloatingChildAt(int32 index) const;
    // The window's attach and detach walks over an element and its children (floating ones
    // excepted). Attaching to null only clears the window pointers; detaching a null
    // element does nothing.
    static void AttachToWindow(UIElement* element, UIWindowInterface* window);
    static void DetachFromWindow(UIElement* element);

    // Visibility. The hide counter carries the ancestors' hides on top of the element's own:
    // shown at 0 or less, hidden at 1 or more.
    int32 HideLevel() const { return fHideLevel; }
    bool IsHidden() const { return fHideLevel >= 1; }
    void SetHideLevel(int32 level);
    void Hide();
    void Show();
    void PropagateHide(int32 delta); // the children's counters, not this one's

    // Size limits and measuring.
    UIElement* SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight,
                             float weight = -4, float alignment = -1); // -1 keeps a value
    UIElement* SetLayoutMode(int32 mode);
    UIElement* SetLayoutProperty(uint16 id, float value); // a ninth distinct id is ignored
    void ClearLayoutProperties();                         // all eight entries
    UIElement* FixToPreferredSize();
    void ClampSizes();
    UIChildBounds ComputeChildBounds(bool remeasure);
    int32 LayoutMode() const { return fLayoutMode; }
    float MinWidth() const { return fMinWidth; }
    float MaxWidth() const { return fMaxWidth; }
    float MinHeight() const { return fMinHeight; }
    float MaxHeight() const { return fMaxHeight; }
    float PreferredWidth() const { return fPreferredWidth; } // -1 until computed
    float PreferredHeight() const { return fPreferredHeight; }
    void SetPreferredSize(float width, float height);
    // The live limits only (measuring overrides write these; SetSizeLimits also sets the
    // requested ones).
    void SetLiveLimits(float minWidth, float maxWidth, float minHeight, float maxHeight);
    float Weight() const { return fWeight; }
    float Alignment() const { return fAlignment; }
    float Spacing() const { return fSpacing; }
    UIElement* SetSpacing(float spacing);
    UIElement* SetInsets(float left, float top, float right, float bottom);
    float InsetLeft() const { return fInsets[0]; }
    float InsetTop() const { return fInsets[1]; }
    float InsetRight() const { return fInsets[2]; }
    float InsetBottom() const { return fInsets[3]; }
    float AssignedSize() const { return fAssignedSize; } // of the parent's last pass
    uint16 LayoutPropertyID(int32 index) const;          // 0 for an empty entry
    float LayoutPropertyValue(int32 index) const;

    // Kept measures. A container that keeps a child's measure between passes instead of
    // measuring it again (a selector group's hidden children) asks whether anything its
    // measure reads may have changed since it settled it: Relayout, the child list, the hide
    // of a collapsing element and the setters of limits, insets, spacing, mode, layout
    // properties and layout flags raise the mark on the element and every ancestor. An owner
    // that changes what its ComputePreferredSize reads without a Relayout calls
    // NoteMeasureChanged itself.
    void NoteMeasureChanged();
    bool IsMeasureSettled() const { return fMeasureSettled; }
    void SetMeasureSettled(bool settled) { fMeasureSettled = settled; } // this element only

    // Placement and layout runs.
    bool ApplySizeSwitch(float width, float height);
    UISizeSwitch* SizeSwitch() const { return fSizeSwitch; }
    UISizeSwitch* MakeSizeSwitch(); // owned by the element
    void LayoutNow(float width, float height);
    void Relayout(int32 mode, PPoint size); // 0 keep the size, 1 preferred, 2 `size`

    // Moves and resizes. Both round to whole pixels and repaint only kElementDrawsItself
    // elements. MoveTo carries the subtree along and writes the rounded position back;
    // ResizeTo keeps the top-left corner, a negative value keeps that side.
    void MoveTo(PPoint& position, bool invalidate);
    void ResizeTo(float width, float height, bool invalidate);

    // Scrolling. The viewport operations use the parent's state under
    // kElementScrollStateInParent; the direct ones always the element's own.
    UIScrollState* ScrollState() const { return fScrollState; } // own; null until made
    UIScrollState* MakeScrollState();                           // own, owned by the element
    PRect GetScrollState(); // the visible content; clamps the offset
    void SetScrollContent(const PRect& content, bool invalidate);
    PRect ClampScroll();
    void SetScrollContentDirect(const PRect& content);
    PRect ScrollToDirect(PPoint offset);

protected:
    void InvalidateFrame(); // when in a window and drawn (shown, or a root)

    PRect fFrame{0, 0, 1, 1};
    float fMinWidth = kDefaultMinSize; // live limits, rewritten by measuring
    float fMaxWidth = kDefaultMaxSize;
    float fMinHeight = kDefaultMinSize;
    float fMaxHeight = kDefaultMaxSize;
    float fPreferredWidth = -1;
    float fPreferredHeight = -1;
    float fWeight = 0;
    float fAlignment = 0;  // across the stacking axis: 0 top, 1 bottom
    float fInsets[4] = {}; // left, top, right, bottom
    float fSpacing = 0;
    int32 fLayoutMode = kLayoutLeaf;

private:
    friend class UIWindowBase;
    struct HandlerBlock;

    void InitDefaults();
    void InvalidateShownChange(); // the frame, whatever the level: it was just shown or hidden
    HandlerBlock& EnsureHandlers();
    UIScrollState* ScrollOwnerState(bool create);
    bool IsCountedChild(const UIElement* child) const;
    void MeasureChild(bool remeasure);
    bool PlaceChildren(float width, float height);
    void RunLayoutProperties();
    void ForgetWindowReferences(UIElement* child);

    uint32 fDropTypes[kDropTypes] = {};
    HandlerBlock* fHandlers = nullptr;           // owned; made by the first handler setter
    uint16 fPropertyIDs[kLayoutProperties] = {}; // id 0 ends the table
    float fPropertyValues[kLayoutProperties] = {};
    UISizeSwitch* fSizeSwitch = nullptr;  // owned
    UIWindowInterface* fWindow = nullptr; // borrowed; set by the attach walks
    UIElement* fParent = nullptr;         // borrowed
    uint32 fFlags = 0;
    char* fName = nullptr; // owned copy
    PString fPopUpHelp;
    UIElement* fPopUpHelpElement = nullptr; // owned until the window takes it
    int32 fHideLevel = 0;
    bool fEnabled = true;
    bool fAttached = false;
    bool fStoresWholeFrame = false;
    bool fMeasureSettled = false; // see NoteMeasureChanged; a new element is not
    float fRequestedMinWidth = kDefaultMinSize; // what the owner asked; re-applied after
    float fRequestedMaxWidth = kDefaultMaxSize; // every measurement
    float fRequestedMinHeight = kDefaultMinSize;
    float fRequestedMaxHeight = kDefaultMaxSize;
    float fAssignedSize = 0; // scratch of the parent's placement pass
    bool fAssigned = false;
    PRect fClipRect;                                // used when valid
    TList<UIElement*>* fChildren = nullptr;         // owns the list and its elements
    TList<UIElement*>* fFloatingChildren = nullptr; // owns the list only; elements borrowed
    UIScrollState* fScrollState = nullptr;          // owned
    DataItem fUserValue{int32('ANYT')};
};

// The dotted resize grip of background widgets, its right-angle corner at `corner`.
void DrawResizeGrip(PBitmap* target, PPoint corner);
