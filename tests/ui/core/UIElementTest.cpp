#include "ui/core/UIElement.h"

#include "FakeWindow.h"
#include "framework/PTime.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIElementServices.h"
#include "ui/core/UIScrollState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

void ExpectRect(const PRect& rect, float left, float top, float right, float bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

// Installs a fixed interface font size for one test.
class ScopedFontSize {
public:
    explicit ScopedFontSize(float size)
    {
        sSize = size;
        SetUIFontSizeFunction(
            [](float factor) { return factor == 1 ? sSize : std::floor(sSize * factor + 0.5f); });
    }
    ~ScopedFontSize() { SetUIFontSizeFunction(nullptr); }

private:
    static inline float sSize = 12;
};

RecordingElement* AddRecording(UIElement& parent, const char* name = nullptr)
{
    auto* child = new RecordingElement(name);
    EXPECT_EQ(parent.AddChild(child), &parent);
    return child;
}

} // namespace

TEST(UIElementTest, ConstructorsSetTheDefaults)
{
    const UIElement plain(0x40u, 1.5f);
    ExpectRect(plain.Frame(), 0, 0, 1, 1);
    EXPECT_EQ(plain.Flags(), 0x40u);
    EXPECT_EQ(plain.Weight(), 1.5f);
    EXPECT_EQ(plain.MinWidth(), 1);
    EXPECT_EQ(plain.MaxWidth(), 64000);
    EXPECT_EQ(plain.MinHeight(), 1);
    EXPECT_EQ(plain.MaxHeight(), 64000);
    EXPECT_EQ(plain.PreferredWidth(), -1);
    EXPECT_EQ(plain.PreferredHeight(), -1);
    EXPECT_FALSE(plain.ClipRect().IsValid());
    EXPECT_EQ(plain.HideLevel(), 0);
    EXPECT_TRUE(plain.IsEnabled());
    EXPECT_FALSE(plain.IsAttached());
    EXPECT_EQ(plain.Name(), nullptr);
    EXPECT_EQ(plain.LayoutMode(), kLayoutLeaf);
    EXPECT_EQ(plain.Spacing(), 7); // floor(12 x 0.6)
    EXPECT_EQ(const_cast<UIElement&>(plain).UserValue().Kind(), int32('ANYT'));
    EXPECT_EQ(plain.ScrollState(), nullptr);
    EXPECT_EQ(plain.SizeSwitch(), nullptr);

    const UIElement full(PRect{5, 6, 50, 60}, "full", 0x8, 10, 100, 20, 200, -2);
    ExpectRect(full.Frame(), 5, 6, 50, 60);
    EXPECT_STREQ(full.Name(), "full");
    EXPECT_EQ(full.MinWidth(), 10);
    EXPECT_EQ(full.MaxHeight(), 200);
    EXPECT_EQ(full.Weight(), -2);

    const UIElement column(kLayoutColumn, "column");
    EXPECT_EQ(column.LayoutMode(), kLayoutColumn);
    EXPECT_EQ(column.Flags(), 0u);
    EXPECT_STREQ(column.Name(), "column");
}

TEST(UIElementTest, SpacingFollowsTheInterfaceFontSize)
{
    const ScopedFontSize font(20);
    EXPECT_EQ(UIElement().Spacing(), 12); // floor(20 x 0.6)
}

TEST(UIElementTest, SetNameCopiesAndNullClears)
{
    UIElement element;
    char text[] = "first";
    element.SetName(text);
    text[0] = 'X';
    EXPECT_STREQ(element.Name(), "first");
    element.SetName(element.Name()); // its own name: kept
    EXPECT_STREQ(element.Name(), "first");
    element.SetName(nullptr);
    EXPECT_EQ(element.Name(), nullptr);
}

TEST(UIElementTest, HandlersSetTheirFlagsAndReplaceEarlierFunctions)
{
    UIElement element;
    EXPECT_FALSE(element.InvokeMouseWheelHandler(1, 0));
    EXPECT_FALSE(element.InvokeMouseDownHandler({}, 1, 1, 0));
    EXPECT_FALSE(element.InvokeMouseUpHandler({}));

    auto token = std::make_shared<int>(0);
    element.SetMessageHandler([token](UIElement*, PMessage*) { (*token)++; });
    EXPECT_EQ(token.use_count(), 2);
    element.MessageReceived({3, 4}, nullptr);
    EXPECT_EQ(*token, 1);
    int32 replaced = 0;
    element.SetMessageHandler([&replaced](UIElement*, PMessage*) { replaced++; });
    EXPECT_EQ(token.use_count(), 1); // the earlier function is gone
    element.MessageReceived({}, nullptr);
    EXPECT_EQ(replaced, 1);

    float delta = 0;
    element.SetMouseWheelHandler([&delta](UIElement*, float d, int32) { delta = d; });
    EXPECT_EQ(element.Flags() & kElementReceivesClicks, kElementReceivesClicks);
    EXPECT_TRUE(element.InvokeMouseWheelHandler(2.5f, 0));
    EXPECT_EQ(delta, 2.5f);

    PPoint helpPoint{};
    element.SetPopUpHelpHandler([&helpPoint](UIElement*, PPoint p) { helpPoint = p; });
    EXPECT_EQ(element.Flags() & kElementHasPopUpHelp, kElementHasPopUpHelp);
    element.GetPopUpHelp({7, 8});
    EXPECT_EQ(helpPoint.x, 7);

    int32 frames = 0;
    element.SetFrameChangedHandler([&frames](UIElement*) { frames++; });
    element.SetSizeLimits(30, -1, 10, -1);
    element.FrameChanged(); // a leaf also computes its preferred size
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(element.PreferredWidth(), 30);
}

TEST(UIElementTest, PopUpHelpTextSetsTheFlagOnlyWhenNotEmpty)
{
    UIElement element;
    element.SetPopUpHelp(nullptr);
    EXPECT_TRUE(element.PopUpHelp().IsEmpty());
    EXPECT_EQ(element.Flags() & kElementHasPopUpHelp, 0u);
    element.SetPopUpHelp("Tip");
    EXPECT_EQ(element.PopUpHelp(), "Tip");
    EXPECT_EQ(element.Flags() & kElementHasPopUpHelp, kElementHasPopUpHelp);
    element.SetPopUpHelp(element.PopUpHelp().String()); // its own text: nothing happens
    EXPECT_EQ(element.PopUpHelp(), "Tip");
    element.SetPopUpHelpString(element.PopUpHelp());
    EXPECT_EQ(element.PopUpHelp(), "Tip");
    element.SetPopUpHelp("");
    EXPECT_TRUE(element.PopUpHelp().IsEmpty());
    EXPECT_EQ(element.Flags() & kElementHasPopUpHelp, kElementHasPopUpHelp); // never cleared
}

TEST(UIElementTest, PopUpHelpElementIsLaidOutAndOwnedUntilTaken)
{
    UIElement element;
    int32 destroyed = 0;
    auto* bubble = new RecordingElement;
    bubble->destroyed = &destroyed;
    bubble->SetSizeLimits(40, -1, 15, -1);
    element.SetPopUpHelpElement(bubble);
    EXPECT_EQ(element.PopUpHelpElement(), bubble);
    EXPECT_EQ(element.Flags() & kElementHasPopUpHelp, kElementHasPopUpHelp);
    ExpectRect(bubble->Frame(), 0, 0, 40, 15); // laid out at its preferred size

    auto* second = new RecordingElement;
    second->destroyed = &destroyed;
    element.SetPopUpHelpElement(second); // the one never shown is not lost
    EXPECT_EQ(destroyed, 1);
    std::unique_ptr<UIElement> taken(element.TakePopUpHelpElement());
    EXPECT_EQ(taken.get(), second);
    EXPECT_EQ(element.PopUpHelpElement(), nullptr);
    element.SetPopUpHelpElement(nullptr);
    EXPECT_EQ(destroyed, 1);
}

TEST(UIElementTest, AddChildRefusesWhatWouldBreakTheTree)
{
    UIElement parent;
    UIElement other;
    auto* child = AddRecording(parent);
    EXPECT_EQ(parent.AddChild(nullptr), nullptr);
    EXPECT_EQ(other.AddChild(child), nullptr); // already has a parent
    EXPECT_EQ(parent.AddChild(&parent), nullptr);
    EXPECT_EQ(parent.CountChildren(), 1);
    EXPECT_EQ(other.CountChildren(), 0);
    EXPECT_EQ(child->Parent(), &parent);

    // A parentless root that holds the new parent in its tree would make a loop.
    auto* grandchild = AddRecording(*child);
    UIElement root;
    parent.RemoveChild(child);
    root.AddChild(child);
    EXPECT_EQ(grandchild->AddChild(&root), nullptr);
    EXPECT_EQ(root.Parent(), nullptr);
    root.DeleteAllChildren(false);
}

TEST(UIElementTest, AddChildIndexInsertsOrAppends)
{
    UIElement parent;
    auto* a = AddRecording(parent, "a");
    auto* b = AddRecording(parent, "b");
    auto* c = new RecordingElement("c");
    parent.AddChild(c, 5); // past the end: appended
    auto* d = new RecordingElement("d");
    parent.AddChild(d, 0);
    auto* e = new RecordingElement("e");
    parent.AddChild(e, 2);
    const UIElement* expected[] = {d, a, e, b, c};
    ASSERT_EQ(parent.CountChildren(), 5);
    for (int32 i = 0; i < 5; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parent.ChildAt(i), expected[i]);
    }
}

TEST(UIElementTest, AddChildInAWindowLocksAttachesAsksForLayoutAndInvalidates)
{
    FakeWindow window;
    UIElement root;
    window.SetRoot(&root);
    window.defaultInsets[0] = 3;
    window.defaultInsets[3] = 4;

    auto* child = new RecordingElement(PRect{10, 10, 20, 30}, 0);
    auto* grandchild = AddRecording(*child);
    root.AddChild(child);
    EXPECT_EQ(window.lockCalls, 1);
    EXPECT_EQ(window.lockDepth, 0);
    EXPECT_EQ(child->Window(), &window);
    EXPECT_EQ(grandchild->Window(), &window);
    EXPECT_EQ(child->attachedCalls, 1);
    EXPECT_EQ(grandchild->attachedCalls, 1);
    EXPECT_TRUE(child->IsAttached());
    EXPECT_EQ(child->InsetLeft(), 3);
    EXPECT_EQ(child->InsetBottom(), 4);
    ASSERT_EQ(window.layoutRequests.size(), 1u);
    EXPECT_EQ(window.layoutRequests[0].element, child);
    EXPECT_EQ(window.layoutRequests[0].mode, 0);
    ASSERT_EQ(window.invalidated.size(), 1u);
    ExpectRect(window.invalidated[0], 10, 10, 20, 30);

    // Own insets are kept; a refused lock does not stop the change.
    window.refuseLock = true;
    auto* padded = new RecordingElement;
    padded->SetInsets(1, 0, 0, 0);
    EXPECT_EQ(root.AddChild(padded), &root);
    EXPECT_EQ(padded->InsetLeft(), 1);
    EXPECT_EQ(padded->InsetBottom(), 0);
    EXPECT_EQ(window.lockDepth, 0);

    // Out of service the lock is not even asked for.
    window.lockInService = false;
    root.AddChild(new RecordingElement);
    EXPECT_EQ(window.lockCalls, 2);
    root.DeleteAllChildren(false);
}

TEST(UIElementTest, ChildTakesItsParentsHideLevel)
{
    const struct {
        const char* name;
        int32 parentLevel;
        int32 childLevel;
        uint32 grandchildNotice;
    } cases[] = {
        {"added to a doubly hidden parent", 2, 0, kNotifyHide},
        {"hidden alone, added to a shown parent", 0, 1, kNotifyShow},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIElement parent;
        parent.SetHideLevel(c.parentLevel);
        auto* child = new RecordingElement;
        auto* grandchild = AddRecording(*child);
        child->SetHideLevel(c.childLevel);
        grandchild->notices.clear();
        parent.AddChild(child);
        EXPECT_EQ(child->HideLevel(), c.parentLevel);
        EXPECT_EQ(grandchild->HideLevel(), c.parentLevel);
        EXPECT_EQ(child->IsHidden(), c.parentLevel >= 1);
        EXPECT_EQ(grandchild->notices, std::vector<uint32>{c.grandchildNotice}); // once
        EXPECT_TRUE(child->notices.empty());
    }
}

TEST(UIElementTest, HideAndShowNotifyTheDescendantsAndInvalidate)
{
    FakeWindow window;
    RecordingElement root(PRect{0, 0, 100, 100}, 0);
    window.SetRoot(&root);
    auto* child = AddRecording(root);
    auto* grandchild = AddRecording(*child);
    window.invalidated.clear();

    root.Hide();
    EXPECT_EQ(root.HideLevel(), 1);
    EXPECT_EQ(grandchild->HideLevel(), 1);
    root.Show();
    EXPECT_EQ(root.HideLevel(), 0);
    EXPECT_EQ(window.invalidated.size(), 2u);
    EXPECT_TRUE(root.notices.empty());
    const std::vector<uint32> both{kNotifyHide, kNotifyShow};
    EXPECT_EQ(child->notices, both);
    EXPECT_EQ(grandchild->notices, both);
    EXPECT_TRUE(window.layoutRequests.size() == 2u); // the two AddChild calls only

    // Nested hides: only the change between shown and hidden repaints.
    root.Hide();
    root.Hide();
    EXPECT_EQ(window.invalidated.size(), 3u);

    // A collapsing element asks for a layout when it changes state.
    window.layoutRequests.clear();
    child->SetFlags(kElementCollapsesWhenHidden);
    child->Show(); // 2 -> 1: still hidden
    EXPECT_TRUE(window.layoutRequests.empty());
    child->Show(); // 1 -> 0: shown though its parent is hidden
    ASSERT_EQ(window.layoutRequests.size(), 1u);
    EXPECT_EQ(window.layoutRequests[0].element, child);
}

TEST(UIElementTest, SetHideLevelInvalidatesOnlyWhenVisibilityChanges)
{
    const struct {
        int32 from;
        int32 to;
        size_t invalidations;
    } cases[] = {{0, 1, 1}, {1, 3, 0}, {3, 0, 1}, {0, -2, 0}, {2, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        FakeWindow window;
        UIElement root;
        window.SetRoot(&root);
        root.SetHideLevel(c.from);
        window.invalidated.clear();
        root.SetHideLevel(c.to);
        EXPECT_EQ(window.invalidated.size(), c.invalidations);
        EXPECT_TRUE(window.layoutRequests.empty());
    }
}

// An element asks for its frame only where a pass would draw it: a hidden element inside a
// tree is drawn by none (its hide and its show ask for the frame themselves), while a root,
// which a layer draws whatever its level, always asks.
TEST(UIElementTest, OnlyADrawnElementAsksForItsFrame)
{
    class Redrawing : public UIElement {
    public:
        Redrawing() : UIElement(PRect{10, 10, 30, 40}, nullptr, 0, 1, 64000, 1, 64000, 0) {}
        using UIElement::InvalidateFrame;
    };
    const struct {
        const char* name;
        int32 rootLevel; // hidden by this many hides of the root...
        int32 ownLevel;  // ... and of the element itself
        bool asRoot;     // the element is the root
        bool asks;
    } cases[] = {
        {"shown child", 0, 0, false, true},
        {"hidden child", 0, 1, false, false},
        {"child of a hidden parent", 1, 0, false, false},
        {"child shown once more than hidden", 0, -1, false, true},
        {"shown root", 0, 0, true, true},
        {"hidden root", 0, 1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        UIElement root(PRect{0, 0, 100, 100}, nullptr, 0, 1, 64000, 1, 64000, 0);
        Redrawing alone;
        Redrawing* element = &alone;
        if (c.asRoot) {
            window.SetRoot(&alone);
        } else {
            window.SetRoot(&root);
            element = new Redrawing;
            root.AddChild(element);
        }
        for (int32 i = 0; i < c.rootLevel; i++)
            root.Hide();
        for (int32 i = 0; i < c.ownLevel; i++)
            element->Hide();
        for (int32 i = 0; i > c.ownLevel; i--)
            element->Show();
        window.invalidated.clear();
        element->InvalidateFrame();
        ASSERT_EQ(window.invalidated.size(), c.asks ? 1u : 0u);
        if (c.asks)
            ExpectRect(window.invalidated[0], 10, 10, 30, 40);
        if (c.ownLevel > 0) { // showing it again asks for the frame it comes back in
            const size_t before = window.invalidated.size();
            element->Show();
            EXPECT_EQ(window.invalidated.size(), before + 1);
        }
        UIElement::DetachFromWindow(c.asRoot ? element : &root);
    }
}

TEST(UIElementTest, RemoveChildDetachesAndHandsTheChildBack)
{
    FakeWindow window;
    UIElement root;
    window.SetRoot(&root);
    auto* child = AddRecording(root);
    auto* grandchild = AddRecording(*child);
    window.invalidated.clear();
    window.layoutRequests.clear();
    const int32 locks = window.lockCalls;

    root.RemoveChild(child);
    std::unique_ptr<RecordingElement> owned(child);
    EXPECT_EQ(root.CountChildren(), 0);
    EXPECT_EQ(child->Parent(), nullptr);
    EXPECT_EQ(child->Window(), nullptr);
    EXPECT_EQ(grandchild->Window(), nullptr);
    EXPECT_EQ(child->detachedCalls, 1);
    EXPECT_EQ(grandchild->detachedCalls, 1);
    EXPECT_FALSE(grandchild->IsAttached());
    EXPECT_EQ(window.lockCalls, locks);
    EXPECT_TRUE(window.invalidated.empty());
    EXPECT_TRUE(window.layoutRequests.empty());

    root.RemoveChild(child); // not a child: ignored
    root.RemoveChild(nullptr);
}

TEST(UIElementTest, DeleteChildFailsWithoutChangingAnything)
{
    FakeWindow window;
    UIElement root;
    window.SetRoot(&root);
    EXPECT_EQ(root.DeleteChild(nullptr, false), -1);
    UIElement stranger;
    EXPECT_EQ(root.DeleteChild(&stranger, false), -1); // no child list yet
    auto* child = AddRecording(root);
    window.lockCalls = 0;

    EXPECT_EQ(root.DeleteChild(&stranger, false), -1);
    EXPECT_EQ(window.lockCalls, 1);
    EXPECT_EQ(window.lockDepth, 0); // the lock it took is released

    window.refuseLock = true;
    EXPECT_EQ(root.DeleteChild(child, false), -1);
    window.refuseLock = false;
    window.lockInService = false;
    EXPECT_EQ(root.DeleteChild(child, false), -1);
    EXPECT_EQ(root.CountChildren(), 1);
    EXPECT_TRUE(child->notices.empty());
}

namespace {

// Hands its notices and detach count out as it is deleted.
struct Probe : RecordingElement {
    std::vector<uint32>* notices = nullptr;
    int32* detached = nullptr;
    ~Probe() override
    {
        *notices = RecordingElement::notices;
        if (detached != nullptr)
            *detached = detachedCalls;
    }
};

} // namespace

TEST(UIElementTest, DeleteChildSendsRemovedToTheWholeSubtreeButDeleteAllSendsNone)
{
    FakeWindow window;
    UIElement root;
    window.SetRoot(&root);
    std::vector<uint32> seen[3];
    Probe* probes[3];
    for (int32 i = 0; i < 3; i++) {
        probes[i] = new Probe;
        probes[i]->notices = &seen[i];
        if (i > 0)
            probes[i - 1]->AddChild(probes[i]);
    }
    root.AddChild(probes[0]);
    window.invalidated.clear();
    window.layoutRequests.clear();

    EXPECT_EQ(root.DeleteChild(probes[0], true), 0);
    for (int32 i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[i], std::vector<uint32>{kNotifyRemoved});
    }
    ASSERT_EQ(window.layoutRequests.size(), 1u);
    EXPECT_EQ(window.layoutRequests[0].element, nullptr);
    EXPECT_EQ(window.layoutRequests[0].mode, 0);
    EXPECT_EQ(window.invalidated.size(), 1u); // its former frame
    EXPECT_EQ(window.lockDepth, 0);

    // DeleteAllChildren tells nothing; everything is detached and deleted.
    int32 detached[2] = {};
    for (int32 i = 0; i < 3; i++) {
        seen[i] = {1};
        probes[i] = new Probe;
        probes[i]->notices = &seen[i];
        probes[i]->detached = &detached[i % 2];
        if (i > 0)
            probes[i - 1]->AddChild(probes[i]);
        else
            root.AddChild(probes[i]);
        probes[i]->RecordingElement::notices.clear();
    }
    window.layoutRequests.clear();
    window.invalidated.clear();
    root.DeleteAllChildren(false);
    for (int32 i = 0; i < 3; i++)
        EXPECT_TRUE(seen[i].empty());
    EXPECT_EQ(detached[0], 1);
    EXPECT_EQ(detached[1], 1);
    EXPECT_EQ(root.CountChildren(), 0);
    EXPECT_TRUE(window.layoutRequests.empty());
    EXPECT_TRUE(window.invalidated.empty());
    EXPECT_EQ(window.lockDepth, 0);
}

TEST(UIElementTest, DeletingClearsTheWindowsReferencesIntoTheSubtree)
{
    FakeWindow window;
    UIElement root;
    window.SetRoot(&root);
    auto* keep = AddRecording(root);
    auto* leaving = AddRecording(root);
    auto* deep = AddRecording(*leaving);

    // Pressed and hover anywhere below the parent are cleared; listeners of the whole
    // leaving subtree go, the others stay.
    window.pressed = deep;
    window.hover = keep;
    window.globalListeners = {keep, leaving, deep};
    EXPECT_EQ(root.DeleteChild(leaving, false), 0);
    EXPECT_EQ(window.pressed, nullptr);
    EXPECT_EQ(window.hover, nullptr);
    EXPECT_EQ(window.globalListeners, std::vector<UIElement*>{keep});

    // The root itself is not below the root.
    window.pressed = &root;
    auto* deeper = AddRecording(*keep);
    window.globalListeners = {deeper};
    root.DeleteAllChildren(true);
    EXPECT_EQ(window.pressed, &root);
    EXPECT_TRUE(window.globalListeners.empty());
    EXPECT_EQ(window.layoutRequests.back().element, nullptr);
    EXPECT_EQ(window.invalidated.size() > 0, true);

    // A hidden window gets no layout request.
    window.hidden = true;
    AddRecording(root);
    window.layoutRequests.clear();
    root.DeleteAllChildren(true);
    EXPECT_TRUE(window.layoutRequests.empty());
}

TEST(UIElementTest, ChildrenMayChangeTheTreeDuringAWalk)
{
    // A child that deletes its next sibling when told it is hidden, and one that deletes
    // the other children of its parent as it is detached.
    struct SiblingKiller : UIElement {
        void Notify(uint32 code) override
        {
            if (code == kNotifyHide && Parent()->CountChildren() > 1)
                Parent()->DeleteChild(Parent()->ChildAt(1), false);
        }
        void DetachedFromWindow() override
        {
            UIElement* parent = Parent();
            if (parent != nullptr && parent->CountChildren() > 1)
                parent->DeleteChild(parent->ChildAt(parent->CountChildren() - 1), false);
        }
    };
    FakeWindow window;
    UIElement root;
    window.SetRoot(&root);
    int32 destroyed = 0;
    root.AddChild(new SiblingKiller);
    for (int32 i = 0; i < 3; i++)
        AddRecording(root)->destroyed = &destroyed;
    root.Hide();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(root.CountChildren(), 3);
    root.DeleteAllChildren(false); // every child deleted once
    EXPECT_EQ(destroyed, 3);
    EXPECT_EQ(root.CountChildren(), 0);
}

TEST(UIElementTest, HasDescendantAndNotifyTree)
{
    RecordingElement root("root");
    auto* a = AddRecording(root, "a");
    auto* b = AddRecording(root, "b");
    auto* a1 = AddRecording(*a, "a1");
    UIElement stranger;
    EXPECT_TRUE(root.HasDescendant(a));
    EXPECT_TRUE(root.HasDescendant(a1));
    EXPECT_FALSE(root.HasDescendant(&root));
    EXPECT_FALSE(root.HasDescendant(nullptr));
    EXPECT_FALSE(root.HasDescendant(&stranger));
    EXPECT_FALSE(b->HasDescendant(a1));

    root.NotifyTree('Ping');
    for (RecordingElement* element : {&root, a, b, a1}) {
        SCOPED_TRACE(element->Name());
        EXPECT_EQ(element->notices, std::vector<uint32>{'Ping'});
    }
}

TEST(UIElementTest, AttachAndDetachWalksCallEachHandlerOncePerChange)
{
    FakeWindow window;
    RecordingElement root;
    auto* child = AddRecording(root);
    UIElement::AttachToWindow(&root, &window);
    UIElement::AttachToWindow(&root, &window);
    EXPECT_EQ(root.attachedCalls, 1);
    EXPECT_EQ(child->attachedCalls, 1);

    // A null window clears the pointers only.
    UIElement::AttachToWindow(&root, nullptr);
    EXPECT_EQ(child->Window(), nullptr);
    EXPECT_TRUE(child->IsAttached());
    UIElement::DetachFromWindow(&root);
    UIElement::DetachFromWindow(&root);
    UIElement::DetachFromWindow(nullptr);
    EXPECT_EQ(root.detachedCalls, 1);
    EXPECT_EQ(child->detachedCalls, 1);

    // Handlers 5 and 6 run from the base operations.
    int32 attached = 0;
    int32 detached = 0;
    UIElement plain;
    plain.SetAttachedHandler([&attached](UIElement*) { attached++; });
    plain.SetDetachedHandler([&detached](UIElement*) { detached++; });
    UIElement::AttachToWindow(&plain, &window);
    UIElement::DetachFromWindow(&plain);
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(detached, 1);
}

TEST(UIElementTest, MouseMovedGoesUpAsInsideWhileThePointStaysInTheParent)
{
    const struct {
        PPoint point;
        UITransitMode sent;
        UITransitMode parentSees;
    } cases[] = {
        {{50, 50}, kTransitExited, kTransitInside},
        {{150, 50}, kTransitExited, kTransitExited},
        {{50, 50}, kTransitEntered, kTransitEntered},
        {{100, 50}, kTransitExited, kTransitExited}, // right edge is outside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << " transit " << c.sent);
        RecordingElement parent(PRect{0, 0, 100, 100}, 0);
        parent.keepForwarding = false;
        auto* child = new RecordingElement(PRect{40, 40, 60, 60}, kElementForwardsHover);
        parent.AddChild(child);
        child->MouseMoved(c.point, c.sent, nullptr);
        ASSERT_EQ(parent.moves.size(), 1u);
        EXPECT_EQ(parent.moves[0], c.parentSees);
    }

    RecordingElement parent(PRect{0, 0, 100, 100}, 0);
    auto* quiet = new RecordingElement(PRect{40, 40, 60, 60}, 0);
    parent.AddChild(quiet);
    quiet->MouseMoved({50, 50}, kTransitInside, nullptr);
    EXPECT_TRUE(parent.moves.empty());
}

TEST(UIElementTest, WheelClimbsToTheTop)
{
    RecordingElement top;
    auto* middle = AddRecording(top);
    auto* leaf = AddRecording(*middle);
    leaf->MouseWheel({}, 3, 0);
    EXPECT_EQ(top.wheelDeltas, std::vector<float>{3});
    EXPECT_EQ(middle->wheelDeltas, std::vector<float>{3});
}

TEST(UIElementTest, TrackpadGoesToScrollBarsWithinFiveAncestorsElseBecomesAWheel)
{
    PManualClock clock(kManualClockStart + 1000000000LL);
    ScopedClockForTesting useClock(&clock);

    // Six levels: the bars of the top one are out of reach from the leaf.
    RecordingElement top;
    top.keepForwarding = false;
    RecordingElement* chain[6] = {&top};
    for (int32 i = 1; i < 6; i++)
        chain[i] = AddRecording(*chain[i - 1]);
    RecordingElement* leaf = chain[5];
    RecordingElement horizontal;
    RecordingElement vertical;
    horizontal.keepForwarding = vertical.keepForwarding = false;
    top.MakeScrollState()->verticalBar = &vertical;

    leaf->Trackpad({}, 1, 4, 0); // top is the fifth ancestor: in reach
    EXPECT_EQ(vertical.trackpadCalls, 1);
    EXPECT_TRUE(top.wheelDeltas.empty());

    auto* deeper = AddRecording(*leaf);
    deeper->keepForwarding = true;
    leaf->wheelDeltas.clear();
    deeper->Trackpad({}, 1, 4, 0); // sixth ancestor: not searched
    EXPECT_EQ(vertical.trackpadCalls, 1);
    EXPECT_EQ(deeper->wheelDeltas, std::vector<float>{4});

    const struct {
        int64 afterMilliseconds;
        bool delivered;
    } gaps[] = {{5, false}, {7, true}, {11, false}, {12, true},
                // The clock set back a second: an earlier time is no gap, and the pause
                // starts again from there.
                {-1000, true}, {5, false}, {12, true}};
    for (const auto& gap : gaps) {
        SCOPED_TRACE(gap.afterMilliseconds);
        clock.Advance(gap.afterMilliseconds * 1000);
        const size_t before = deeper->wheelDeltas.size();
        deeper->Trackpad({}, 0, -2, 0);
        EXPECT_EQ(deeper->wheelDeltas.size(), before + (gap.delivered ? 1 : 0));
    }

    // Both bars get the gesture, the horizontal one first.
    top.MakeScrollState()->horizontalBar = &horizontal;
    leaf->Trackpad({}, 1, 1, 0);
    EXPECT_EQ(horizontal.trackpadCalls, 1);
    EXPECT_EQ(vertical.trackpadCalls, 2);
}

TEST(UIElementTest, ABarThatPassesTheGestureOnDoesNotLoop)
{
    PManualClock clock(kManualClockStart + 2000000000LL);
    ScopedClockForTesting useClock(&clock);
    RecordingElement group;
    group.keepForwarding = false;
    auto* bar = AddRecording(group); // forwards to the base, which finds the group again
    group.MakeScrollState()->verticalBar = bar;
    bar->Trackpad({}, 0, 1, 0);
    EXPECT_EQ(bar->trackpadCalls, 2); // once from the test, once handed over by the base
    EXPECT_TRUE(group.wheelDeltas.empty());
}

TEST(UIElementTest, HitTestTakesLeftAndTopEdgesOnly)
{
    UIElement element(PRect{10, 10, 20, 20}, nullptr, 0, 1, 64000, 1, 64000, 0);
    const struct {
        PPoint point;
        bool hit;
    } cases[] = {{{10, 10}, true},
                 {{19.9f, 19.9f}, true},
                 {{20, 15}, false},
                 {{15, 20}, false},
                 {{9.9f, 15}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.point.x << "," << c.point.y);
        EXPECT_EQ(element.HitTest(c.point), c.hit);
    }
    EXPECT_TRUE(element.AcceptsClicks({}));
}

TEST(UIElementTest, DestructorDeletesChildrenButNotFloatingChildren)
{
    int32 destroyed = 0;
    UIElement floating;
    {
        UIElement parent;
        for (int32 i = 0; i < 10; i++) // past the list's inline slots
            AddRecording(parent)->destroyed = &destroyed;
        AddRecording(*parent.ChildAt(3))->destroyed = &destroyed;
        parent.AddFloatingChild(&floating);
        EXPECT_EQ(parent.CountFloatingChildren(), 1);
        EXPECT_EQ(parent.FloatingChildAt(0), &floating);
    }
    EXPECT_EQ(destroyed, 11);
}

TEST(UIElementTest, DropTypesTakeTheFirstFreeEntry)
{
    UIElement element;
    EXPECT_FALSE(element.AddAcceptedDropType(0));
    for (uint32 type :
         {uint32('MIDI'), uint32('chrd'), uint32('MIDI'), uint32('scal'), uint32('phrs')})
        EXPECT_TRUE(element.AddAcceptedDropType(type));
    EXPECT_FALSE(element.AddAcceptedDropType('xtra'));
    EXPECT_EQ(element.AcceptedDropType(0), uint32('MIDI'));
    EXPECT_EQ(element.AcceptedDropType(3), uint32('phrs'));
    EXPECT_EQ(element.AcceptedDropType(4), 0u);
    EXPECT_TRUE(element.AcceptsDropType('scal'));
    EXPECT_FALSE(element.AcceptsDropType(0));
}

TEST(UIElementTest, ResizeGripDrawsTwentyEightSquares)
{
    const struct {
        float fontSize;
        int32 side;
    } cases[] = {{12, 1}, {11, 1}, {24, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fontSize);
        const ScopedFontSize font(c.fontSize);
        PBitmap surface(PRect{0, 0, 64, 64});
        const PPoint corner{60, 60};
        DrawResizeGrip(&surface, corner);
        int32 covered = 0;
        for (int32 y = 0; y < 64; y++) {
            for (int32 x = 0; x < 64; x++)
                covered += surface.PixelAt(x, y) != 0;
        }
        EXPECT_EQ(covered, 28 * c.side * c.side);
        // The square nearest the corner is white (r + c = 0), its neighbours black.
        uint32 white = 0;
        uint32 black = 0;
        BlendPixel(&white, 0xA0FFFFFF);
        BlendPixel(&black, 0xA0000000);
        EXPECT_EQ(surface.PixelAt(57, 57), white);
        EXPECT_EQ(surface.PixelAt(57 + c.side - 1, 57 + c.side - 1), white);
        EXPECT_EQ(surface.PixelAt(57 + c.side, 57), 0u);
        EXPECT_EQ(surface.PixelAt(57 - 2 * c.side, 57), black);
        EXPECT_EQ(surface.PixelAt(57 - 2 * c.side, 57 - 2 * c.side), white);
        EXPECT_EQ(surface.PixelAt(57 - 12 * c.side, 57 - 2 * c.side), 0u); // row 1 has six
    }
    DrawResizeGrip(nullptr, {}); // nothing to draw into
}
