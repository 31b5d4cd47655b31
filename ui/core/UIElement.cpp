// The element's fields, its base virtual operations, the child tree, the hide counter,
// pop-up help and the forwarding of hover, wheel and trackpad events.
//
// The delicate part is code that runs while a walk over children is under way: a Notify,
// an attach handler or a destructor may add, remove or delete children of the element being
// walked. Every walk therefore re-reads its list through bounds-checked ItemAt (never past
// the count it took at the start), checks that a child is still in place before recursing
// into it, and the two deleting walks (DeleteAllChildren, the destructor) first take the
// whole list out of the element, so that nothing a dying child does can reach the list they
// are emptying. Deleting a child also clears every reference the window keeps into the
// subtree that goes (pressed, hover, the global listeners), so that no pointer event is
// delivered to a freed element.
#include "ui/core/UIElement.h"

#include "framework/DebugCheck.h"
#include "framework/PMessage.h"
#include "framework/PTime.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIElementServices.h"
#include "ui/core/UIScrollState.h"
#include "ui/core/UISizeSwitch.h"
#include "ui/core/UIWindowInterface.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <utility>

// The eight handler slots, in their fixed order: the destructor destroys them from the last
// member up, which is slot 7 down to slot 0.
struct UIElement::HandlerBlock {
    MessageHandler message;
    WheelHandler wheel;
    MouseDownHandler mouseDown;
    MouseUpHandler mouseUp;
    PopUpHelpHandler popUpHelp;
    ElementHandler attached;
    ElementHandler detached;
    ElementHandler frameChanged;
};

namespace {

constexpr int32 kTrackpadSearchAncestors = 5;
constexpr int64 kEmulatedWheelGapMilliseconds = 12;

// Milliseconds of the last trackpad gesture turned into a wheel event, for every window of
// the process.
std::atomic<int64> sLastEmulatedWheel{0};

// Set while the base Trackpad hands a gesture to scroll bars. A bar that does not handle
// the gesture itself would find the same scroll state again through its ancestors and hand
// it back to itself without end; inside a hand-over the base drops the gesture instead.
thread_local int32 sTrackpadHandOver = 0;

char* CopyName(const char* name)
{
    if (name == nullptr)
        return nullptr;
    const size_t length = std::strlen(name);
    char* copy = new char[length + 1];
    std::memcpy(copy, name, length + 1);
    return copy;
}

// The window lock as structural changes take it: only while it is in service; when it is
// refused the caller goes on unlocked.
class WindowLockScope {
public:
    explicit WindowLockScope(UIWindowInterface* window)
    {
        if (window != nullptr && window->IsLockInService() && window->LockWindow())
            fLocked = window;
    }
    ~WindowLockScope() { Release(); }
    WindowLockScope(const WindowLockScope&) = delete;
    WindowLockScope& operator=(const WindowLockScope&) = delete;

    void Release()
    {
        if (fLocked != nullptr)
            fLocked->UnlockWindow();
        fLocked = nullptr;
    }

private:
    UIWindowInterface* fLocked = nullptr;
};

// Takes the element and its whole subtree off the window's global listener lists.
void RemoveGlobalListeners(UIWindowInterface* window, UIElement* element)
{
    window->RemoveGlobalListener(element);
    const int32 count = element->CountChildren();
    for (int32 i = 0; i < count; i++) {
        if (UIElement* child = element->ChildAt(i))
            RemoveGlobalListeners(window, child);
    }
}

} // namespace

// ---- construction and destruction ----

UIElement::UIElement(const PRect& frame, const char* name, uint32 flags, float minWidth,
                     float maxWidth, float minHeight, float maxHeight, float weight)
    : fFrame(frame), fMinWidth(minWidth), fMaxWidth(maxWidth), fMinHeight(minHeight),
      fMaxHeight(maxHeight), fWeight(weight), fFlags(flags), fName(CopyName(name)),
      fRequestedMinWidth(minWidth), fRequestedMaxWidth(maxWidth), fRequestedMinHeight(minHeight),
      fRequestedMaxHeight(maxHeight)
{
    InitDefaults();
}

UIElement::UIElement(uint32 flags, float weight) : fWeight(weight), fFlags(flags)
{
    InitDefaults();
}

UIElement::UIElement(int32 layoutMode, const char* name) : fName(CopyName(name))
{
    fLayoutMode = layoutMode;
    InitDefaults();
}

void UIElement::InitDefaults()
{
    fSpacing = std::floor(UIScaledFontSize(1.0f) * 0.6f);
}

UIElement::~UIElement()
{
    DEBUG_CHECK(fParent == nullptr, "an element was deleted while still in its parent's list");
    fEnabled = false;
    if (fChildren != nullptr) {
        TList<UIElement*>* children = fChildren;
        fChildren = nullptr;
        for (int32 i = 0; i < children->Count(); i++) {
            UIElement* child = children->ItemAt(i);
            if (child == nullptr)
                continue;
            child->fParent = nullptr;
            delete child;
        }
        delete children;
    }
    delete fFloatingChildren;
    delete fHandlers;
    delete fScrollState;
    delete fSizeSwitch;
    delete[] fName;
    delete fPopUpHelpElement;
}

// ---- base virtual operations ----

void UIElement::AddedToParent() {}

void UIElement::AttachedToWindow()
{
    if (fHandlers != nullptr && fHandlers->attached)
        fHandlers->attached(this);
}

void UIElement::DetachedFromWindow()
{
    if (fHandlers != nullptr && fHandlers->detached)
        fHandlers->detached(this);
}

void UIElement::FrameChanged()
{
    if (fLayoutMode == kLayoutLeaf)
        ComputePreferredSize();
    if (fHandlers != nullptr && fHandlers->frameChanged)
        fHandlers->frameChanged(this);
}

void UIElement::Draw(PBitmap* target) {}

void UIElement::DrawAfterChildren(PBitmap* target) {}

void UIElement::MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) {}

void UIElement::MouseUp(PPoint point) {}

void UIElement::MouseMoved(PPoint point, UITransitMode transit, PMessage* drag)
{
    if ((fFlags & kElementForwardsHover) == 0 || fParent == nullptr)
        return;
    // Leaving a child for its own parent is not leaving the parent. Frames are in window
    // coordinates, so the point goes up unchanged.
    if (transit == kTransitExited && fParent->fFrame.Contains(point))
        transit = kTransitInside;
    fParent->MouseMoved(point, transit, drag);
}

void UIElement::MouseWheel(PPoint point, float delta, int32 modifiers)
{
    if (fParent != nullptr)
        fParent->MouseWheel(point, delta, modifiers);
}

void UIElement::Trackpad(PPoint point, float dx, float dy, int32 modifiers)
{
    UIElement* owner = this;
    for (int32 level = 0; owner != nullptr && level <= kTrackpadSearchAncestors; level++) {
        const UIScrollState* state = owner->fScrollState;
        if (state != nullptr &&
            (state->horizontalBar != nullptr || state->verticalBar != nullptr)) {
            if (sTrackpadHandOver > 0)
                return;
            UIElement* vertical = state->verticalBar;
            sTrackpadHandOver++;
            if (state->horizontalBar != nullptr)
                state->horizontalBar->Trackpad(point, dx, dy, modifiers);
            if (vertical != nullptr)
                vertical->Trackpad(point, dx, dy, modifiers);
            sTrackpadHandOver--;
            return;
        }
        owner = owner->fParent;
    }

    // No scroll bar to take the gesture: one wheel event at most every 12 ms, so that the
    // stream of small trackpad steps does not turn into a flood of wheel clicks.
    // A clock set back (by the user, or a time server) must not hold the gestures back until
    // it has caught up with the last one: an earlier time is no gap.
    const int64 now = PSystemTime() / 1000;
    const int64 last = sLastEmulatedWheel.load(std::memory_order_relaxed);
    if (now >= last && now - last < kEmulatedWheelGapMilliseconds)
        return;
    sLastEmulatedWheel.store(now, std::memory_order_relaxed);
    MouseWheel(point, dy, modifiers);
}

bool UIElement::AcceptsClicks(PPoint point)
{
    return true;
}

void UIElement::GlobalMouseMoved(PPoint point, PMessage* drag) {}

void UIElement::GlobalMouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) {}

void UIElement::GlobalMouseUp(PPoint point, int32 buttons, int32 clicks, int32 modifiers) {}
void UIElement::NativeWindowShown(bool shown) {}

void UIElement::MessageReceived(PPoint point, PMessage* message)
{
    if (fHandlers != nullptr && fHandlers->message)
        fHandlers->message(this, message);
}

void UIElement::GetPopUpHelp(PPoint point)
{
    if (fHandlers != nullptr && fHandlers->popUpHelp)
        fHandlers->popUpHelp(this, point);
}

void UIElement::Notify(uint32 code) {}

bool UIElement::HitTest(PPoint point)
{
    return fFrame.Contains(point);
}

// ---- plain fields ----

UIElement* UIElement::SetFlags(uint32 flags)
{
    // The bits the measuring pass reads.
    constexpr uint32 kMeasuredFlags = kElementExcludedFromLayout | kElementSmallestMaxWidth |
                                      kElementSmallestMaxHeight | kElementCollapsesWhenHidden;
    const bool measured = ((fFlags ^ flags) & kMeasuredFlags) != 0;
    fFlags = flags;
    if (measured)
        NoteMeasureChanged();
    return this;
}

void UIElement::NoteMeasureChanged()
{
    // Always to the top: a settled ancestor may sit above one still marked.
    for (UIElement* element = this; element != nullptr; element = element->fParent)
        element->fMeasureSettled = false;
}

void UIElement::SetName(const char* name)
{
    if (name == fName)
        return;
    char* copy = CopyName(name);
    delete[] fName;
    fName = copy;
}

bool UIElement::AddAcceptedDropType(uint32 what)
{
    if (what == 0)
        return false;
    if (AcceptsDropType(what))
        return true;
    for (uint32& type : fDropTypes) {
        if (type == 0) {
            type = what;
            return true;
        }
    }
    return false;
}

bool UIElement::AcceptsDropType(uint32 what) const
{
    if (what == 0)
        return false;
    for (const uint32 type : fDropTypes) {
        if (type == what)
            return true;
    }
    return false;
}

uint32 UIElement::AcceptedDropType(int32 index) const
{
    return index >= 0 && index < kDropTypes ? fDropTypes[index] : 0;
}

void UIElement::InvalidateFrame()
{
    // A hidden element inside a tree is drawn by no pass (the walks skip it and what it holds),
    // and its frame was drawn again when it was hidden and will be when it shows: asking
    // again would draw what lies over it there (a hidden option panel's sliders reset on every
    // operation redrew the panel in front of them). A root, a layer's, is drawn hidden or not.
    if (fWindow != nullptr && (fHideLevel <= 0 || fParent == nullptr))
        fWindow->Invalidate(fFrame);
}

void UIElement::InvalidateShownChange()
{
    if (fWindow != nullptr)
        fWindow->Invalidate(fFrame);
}

// ---- handlers ----

namespace {

template <typename Function> void MoveInto(Function& slot, Function& handler)
{
    // The earlier function is destroyed here, after the new one is in place.
    Function earlier = std::move(slot);
    slot = std::move(handler);
}

} // namespace

UIElement::HandlerBlock& UIElement::EnsureHandlers()
{
    if (fHandlers == nullptr)
        fHandlers = new HandlerBlock;
    return *fHandlers;
}

void UIElement::SetMessageHandler(MessageHandler handler)
{
    MoveInto(EnsureHandlers().message, handler);
}

void UIElement::SetMouseWheelHandler(WheelHandler handler)
{
    MoveInto(EnsureHandlers().wheel, handler);
    fFlags |= kElementReceivesClicks;
}

void UIElement::SetMouseDownHandler(MouseDownHandler handler)
{
    MoveInto(EnsureHandlers().mouseDown, handler);
}

void UIElement::SetMouseUpHandler(MouseUpHandler handler)
{
    MoveInto(EnsureHandlers().mouseUp, handler);
}

void UIElement::SetPopUpHelpHandler(PopUpHelpHandler handler)
{
    MoveInto(EnsureHandlers().popUpHelp, handler);
    fFlags |= kElementHasPopUpHelp;
}

void UIElement::SetAttachedHandler(ElementHandler handler)
{
    MoveInto(EnsureHandlers().attached, handler);
}

void UIElement::SetDetachedHandler(ElementHandler handler)
{
    MoveInto(EnsureHandlers().detached, handler);
}

void UIElement::SetFrameChangedHandler(ElementHandler handler)
{
    MoveInto(EnsureHandlers().frameChanged, handler);
}

bool UIElement::InvokeMouseWheelHandler(float delta, int32 modifiers)
{
    if (fHandlers == nullptr || !fHandlers->wheel)
        return false;
    fHandlers->wheel(this, delta, modifiers);
    return true;
}

bool UIElement::InvokeMouseDownHandler(PPoint point, int32 buttons, int32 clicks, int32 modifiers)
{
    if (fHandlers == nullptr || !fHandlers->mouseDown)
        return false;
    fHandlers->mouseDown(this, point, buttons, clicks, modifiers);
    return true;
}

bool UIElement::InvokeMouseUpHandler(PPoint point)
{
    if (fHandlers == nullptr || !fHandlers->mouseUp)
        return false;
    fHandlers->mouseUp(this, point);
    return true;
}

// ---- pop-up help ----

void UIElement::SetPopUpHelp(const char* text)
{
    if (text != nullptr && text == fPopUpHelp.String())
        return;
    PString copy;
    copy.SetTo(text != nullptr ? text : "");
    fPopUpHelp = std::move(copy);
    if (!fPopUpHelp.IsEmpty())
        fFlags |= kElementHasPopUpHelp;
}

void UIElement::SetPopUpHelpString(const PString& text)
{
    if (&text == &fPopUpHelp)
        return;
    fPopUpHelp = text;
    if (!fPopUpHelp.IsEmpty())
        fFlags |= kElementHasPopUpHelp;
}

void UIElement::SetPopUpHelpElement(UIElement* element)
{
    // An element handed over but never shown would otherwise be lost when the next one
    // replaces it (a help handler may make one on every rest of the pointer).
    if (fPopUpHelpElement != element)
        delete fPopUpHelpElement;
    fPopUpHelpElement = element;
    if (element == nullptr)
        return;
    element->MeasureChildren();
    element->LayoutNow(element->fPreferredWidth, element->fPreferredHeight);
    fFlags |= kElementHasPopUpHelp;
}

UIElement* UIElement::TakePopUpHelpElement()
{
    UIElement* element = fPopUpHelpElement;
    fPopUpHelpElement = nullptr;
    return element;
}

// ---- child tree ----

UIElement* UIElement::AddChild(UIElement* child, int32 index)
{
    // A parentless child may still be the root of a tree that holds this element: adding it
    // would close a loop that every walk would follow forever.
    if (child == nullptr || child->fParent != nullptr || child == this ||
        child->HasDescendant(this))
        return nullptr;

    {
        WindowLockScope lock(fWindow);
        if (fChildren == nullptr)
            fChildren = new TList<UIElement*>;
        fChildren->InsertItem(child, index); // outside 0..count-1 appends
        if (fWindow != nullptr && child->fInsets[0] == 0 && child->fInsets[1] == 0 &&
            child->fInsets[2] == 0 && child->fInsets[3] == 0)
            fWindow->GetDefaultInsets(child->fInsets);
        child->SetHideLevel(fHideLevel);
        child->fParent = this;
        child->AddedToParent();
        AttachToWindow(child, fWindow);
        child->Relayout(0, PPoint{0, 0});
    }
    if (child->fWindow != nullptr)
        child->fWindow->Invalidate(child->fFrame);
    return this;
}

void UIElement::RemoveChild(UIElement* child)
{
    if (child == nullptr || fChildren == nullptr || !fChildren->HasItem(child))
        return;
    DetachFromWindow(child);
    // A detach handler may have changed the list; the child is taken out wherever it is now.
    fChildren->RemoveItem(child);
    child->fWindow = nullptr;
    child->fParent = nullptr;
    NoteMeasureChanged();
}

void UIElement::ForgetWindowReferences(UIElement* child)
{
    UIWindowInterface* window = fWindow;
    if (UIElement* pressed = window->PressedElement(); pressed != nullptr && HasDescendant(pressed))
        window->ClearPressedElement();
    if (UIElement* hover = window->HoverElement(); hover != nullptr && HasDescendant(hover))
        window->ClearHoverElement();
    // The drag of an element that goes (the child, or every child when none is named) goes
    // unheard; a drag elsewhere under this element keeps its pointer.
    if (UIElement* captor = window->CaptureElement(); captor != nullptr) {
        const bool leaves = child != nullptr ? child == captor || child->HasDescendant(captor)
                                             : HasDescendant(captor);
        if (leaves)
            window->DropPointerCapture();
    }
    // The child's descendants may be listening too; they go with it.
    if (child != nullptr)
        RemoveGlobalListeners(window, child);
}

int32 UIElement::DeleteChild(UIElement* child, bool relayout)
{
    if (child == nullptr || fChildren == nullptr)
        return -1;
    UIWindowInterface* const window = fWindow;
    if (window != nullptr && (!window->IsLockInService() || !window->LockWindow()))
        return -1;
    // From here on the lock is held when there is a window.
    if (!fChildren->HasItem(child)) {
        if (window != nullptr)
            window->UnlockWindow();
        return -1;
    }
    if (window != nullptr)
        ForgetWindowReferences(child);
    DetachFromWindow(child);
    fChildren->RemoveItem(child);
    child->fParent = nullptr;
    child->fWindow = nullptr;
    NoteMeasureChanged();

    child->Notify(kNotifyRemoved);
    const int32 count = child->CountChildren();
    for (int32 i = 0; i < count; i++) {
        if (UIElement* grandchild = child->ChildAt(i))
            grandchild->NotifyTree(kNotifyRemoved);
    }

    const PRect frame = child->fFrame;
    delete child;

    if (relayout && window != nullptr && !window->IsWindowHidden())
        window->RequestLayout(nullptr, 0, PPoint{0, 0});
    if (window != nullptr) {
        if (frame.IsValid())
            window->Invalidate(frame);
        window->UnlockWindow();
    }
    return 0;
}

void UIElement::DeleteAllChildren(bool relayout)
{
    if (fChildren == nullptr)
        return;
    WindowLockScope lock(fWindow);
    UIWindowInterface* const window = fWindow;
    if (window != nullptr)
        ForgetWindowReferences(nullptr);

    // The walk owns the children from here; whatever a dying child does to this element's
    // list cannot reach them.
    TList<UIElement*> children(std::move(*fChildren));
    NoteMeasureChanged();
    for (int32 i = 0; i < children.Count(); i++) {
        UIElement* child = children.ItemAt(i);
        if (child == nullptr)
            continue;
        if (window != nullptr)
            RemoveGlobalListeners(window, child);
        DetachFromWindow(child);
        child->fParent = nullptr;
        delete child;
    }

    if (relayout && window != nullptr && !window->IsWindowHidden()) {
        window->RequestLayout(nullptr, 0, PPoint{0, 0});
        InvalidateFrame();
    }
}

bool UIElement::HasDescendant(const UIElement* element) const
{
    if (element == nullptr || fChildren == nullptr)
        return false;
    for (const UIElement* child : *fChildren) {
        if (child == element)
            return true;
    }
    for (const UIElement* child : *fChildren) {
        if (child != nullptr && child->HasDescendant(element))
            return true;
    }
    return false;
}

void UIElement::NotifyTree(uint32 code)
{
    Notify(code);
    const int32 count = CountChildren();
    for (int32 i = 0; i < count; i++) {
        if (UIElement* child = ChildAt(i))
            child->NotifyTree(code);
    }
}

void UIElement::AddFloatingChild(UIElement* element)
{
    if (element == nullptr)
        return;
    if (fFloatingChildren == nullptr)
        fFloatingChildren = new TList<UIElement*>;
    fFloatingChildren->AddItem(element);
}

bool UIElement::RemoveFloatingChild(UIElement* element)
{
    return fFloatingChildren != nullptr && fFloatingChildren->RemoveItem(element);
}

int32 UIElement::CountFloatingChildren() const
{
    return fFloatingChildren != nullptr ? fFloatingChildren->Count() : 0;
}

UIElement* UIElement::FloatingChildAt(int32 index) const
{
    return fFloatingChildren != nullptr ? fFloatingChildren->ItemAt(index) : nullptr;
}

void UIElement::AttachToWindow(UIElement* element, UIWindowInterface* window)
{
    if (element == nullptr)
        return;
    const bool wasAttached = element->fAttached;
    element->fWindow = window;
    if (!wasAttached && window != nullptr) {
        element->AttachedToWindow();
        element->fAttached = true;
    }
    const int32 count = element->CountChildren();
    for (int32 i = 0; i < count; i++) {
        if (UIElement* child = element->ChildAt(i))
            AttachToWindow(child, window);
    }
}

void UIElement::DetachFromWindow(UIElement* element)
{
    if (element == nullptr)
        return;
    if (element->fAttached) {
        element->DetachedFromWindow();
        element->fAttached = false;
    }
    element->fWindow = nullptr;
    const int32 count = element->CountChildren();
    for (int32 i = 0; i < count; i++) {
        if (UIElement* child = element->ChildAt(i))
            DetachFromWindow(child);
    }
}

// ---- visibility ----

void UIElement::PropagateHide(int32 delta)
{
    if (delta == 0)
        return;
    const int32 count = CountChildren();
    for (int32 i = 0; i < count; i++) {
        UIElement* child = ChildAt(i);
        if (child == nullptr)
            continue;
        child->fHideLevel += delta;
        child->Notify(delta > 0 ? kNotifyHide : kNotifyShow);
        // The notice may have taken the child out of this element.
        if (ChildAt(i) == child)
            child->PropagateHide(delta);
    }
}

void UIElement::Hide()
{
    fHideLevel++;
    PropagateHide(1);
    if (fFlags & kElementCollapsesWhenHidden)
        NoteMeasureChanged(); // counted or not depends on the level beside the parent's
    if (fHideLevel == 1) {
        if (fFlags & kElementCollapsesWhenHidden)
            Relayout(0, PPoint{0, 0});
        InvalidateShownChange();
    }
}

void UIElement::Show()
{
    fHideLevel--;
    PropagateHide(-1);
    if (fFlags & kElementCollapsesWhenHidden)
        NoteMeasureChanged();
    if (fHideLevel == 0) {
        if (fFlags & kElementCollapsesWhenHidden)
            Relayout(0, PPoint{0, 0});
        InvalidateShownChange();
    }
}

void UIElement::SetHideLevel(int32 level)
{
    if (level == fHideLevel)
        return;
    const int32 old = fHideLevel;
    fHideLevel = level;
    PropagateHide(level - old);
    if (fFlags & kElementCollapsesWhenHidden)
        NoteMeasureChanged();
    if ((old <= 0) != (level <= 0))
        InvalidateShownChange();
}

// ---- drawing helper ----

void DrawResizeGrip(PBitmap* target, PPoint corner)
{
    if (target == nullptr || target->bytesPerPixel != 4)
        return;
    const float side = std::fmax(1.0f, std::floor(UIScaledFontSize(1.0f) * 0.083333336f));
    const int32 step = int32(2 * side);
    for (int32 row = 0; row <= 6; row++) {
        for (int32 column = 0; column <= 6 - row; column++) {
            const float left = corner.x - float(step * column) - 3;
            const float top = corner.y - float(step * row) - 3;
            PRect covered;
            int32 rowSkip = 0;
            uint8* first =
                target->ClipRect(PRect{left, top, left + side, top + side}, &covered, &rowSkip);
            if (first == nullptr)
                continue;
            const uint32 color = ((row + column) & 1) ? 0xA0000000u : 0xA0FFFFFFu;
            const int32 columns = int32(covered.Width());
            const int32 rows = int32(covered.Height());
            uint32* pixel = reinterpret_cast<uint32*>(first);
            for (int32 line = 0; line < rows; line++) {
                if (columns == 1)
                    BlendPixel(pixel, color);
                else
                    BlendPixels(pixel, columns, color);
                pixel += columns + rowSkip;
            }
        }
    }
}
