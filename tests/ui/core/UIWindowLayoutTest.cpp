// The layout pass: request merging, layer requests, the root modes, the limits and size given
// to the platform window; and attachment and membership of element trees.
#include <gtest/gtest.h>

#include "FakeWindow.h"
#include "TestPlatformWindow.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowRoles.h"

namespace {

// A root of fixed minimum and maximum size that counts its layouts.
class LimitRoot : public UIElement {
public:
    LimitRoot(float minWidth, float maxWidth, float minHeight, float maxHeight)
        : UIElement(FrameOf(0, 0, 10, 10), "root", 0, minWidth, maxWidth, minHeight, maxHeight, 0)
    {
    }
    // The count lets a test tell whether a pass reached the root at all:
    // LayerRequestLeavesTheRootAlone compares it before and after a pass, and the embedded window
    // case only needs it above zero.
    bool LayoutChildren(float width, float height) override
    {
        layouts++;
        lastWidth = width;
        lastHeight = height;
        return false;
    }
    // Gives a fixed 150 by 90, so a mode 1 request, which asks for the preferred size, has a known
    // result.
    void ComputePreferredSize() override { SetPreferredSize(preferredWidth, preferredHeight); }
    int32 layouts = 0;
    float lastWidth = 0;
    float lastHeight = 0;
    float preferredWidth = 150;
    float preferredHeight = 90;
};

// A window of the given size whose root has the given limits. The pointer to the root is for the
// tests' use; the fixture hands the root to the window and never deletes it itself.
struct LayoutFixture {
    LayoutFixture(int32 width, int32 height, float minWidth, float maxWidth, float minHeight,
                  float maxHeight)
        : window(new TestPlatformWindow(width, height)),
          root(new LimitRoot(minWidth, maxWidth, minHeight, maxHeight))
    {
        window->SetRootElement(root, true, false);
        // Limits recorded while the root was being set would spoil the tests that expect exactly
        // one entry from their own pass, or none.
        window->limits.clear();
    }
    TestWindowPtr window;
    LimitRoot* root;
};

TEST(UIWindowLayoutTest, PlainRequestNeverWeakensAPendingSizeRequest)
{
    LayoutFixture f(400, 300, 1, 64000, 1, 64000);
    // Mode 2 asks for the size given with the request, here 320 by 240.
    f.window->RequestLayout(f.root, 2, PPoint{320, 240});
    // Neither the mode nor the point of this later request may win. Mode 0 alone would leave the
    // 400 by 300 window as it is, since that lies within the limits, and the list of resizes would
    // stay empty.
    f.window->RequestLayout(f.root, 0, PPoint{1, 1});
    EXPECT_TRUE(f.window->IsLayoutPending());
    EXPECT_TRUE(f.window->RecalculateLayout2(true));
    EXPECT_EQ(f.root->Frame().Width(), 320);
    EXPECT_EQ(f.root->Frame().Height(), 240);
    ASSERT_EQ(f.window->Resizes().size(), 1u);
    EXPECT_EQ(f.window->Resizes()[0].x, 320);
    EXPECT_FALSE(f.window->IsLayoutPending());

    // A size request replaces a plain one.
    f.window->RequestLayout(f.root, 0, PPoint{});
    // Mode 1 ignores the point and takes the root's preferred size, so the window goes from 320 to
    // 150 wide.
    f.window->RequestLayout(f.root, 1, PPoint{});
    EXPECT_TRUE(f.window->RecalculateLayout2(true));
    EXPECT_EQ(f.root->Frame().Width(), 150); // its preferred width
}

TEST(UIWindowLayoutTest, ModeZeroResizesOnlyAWindowOutsideTheLimits)
{
    const struct {
        const char* name;
        int32 width, height;
        float minWidth, maxWidth;
        bool resized;
        // Read only in the rows where resized is true; the 0 in the first row is a filler.
        float newWidth;
    } cases[] = {
        {"within the limits", 400, 300, 100, 1000, false, 0},
        {"narrower than the minimum", 400, 300, 500, 1000, true, 500},
        {"wider than the maximum", 400, 300, 100, 350, true, 350},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutFixture f(c.width, c.height, c.minWidth, c.maxWidth, 1, 64000);
        f.window->RequestLayout(f.root, 0, PPoint{});
        // The result tells whether the pass itself resized the window, not whether it laid
        // anything out.
        EXPECT_EQ(f.window->RecalculateLayout2(true), c.resized);
        // This has to stop the test on a mismatch, because the next check indexes the first entry.
        ASSERT_EQ(f.window->Resizes().size(), c.resized ? 1u : 0u);
        if (c.resized) {
            EXPECT_EQ(f.window->Resizes()[0].x, c.newWidth);
        }
        // The platform gets the root's limits once in a pass, whether or not the window had to be
        // resized.
        ASSERT_EQ(f.window->limits.size(), 1u);
        EXPECT_EQ(f.window->limits[0].minWidth, c.minWidth);
        EXPECT_EQ(f.window->limits[0].maxWidth, c.maxWidth);
        EXPECT_FALSE(f.window->IsLayoutPending());
    }
}

TEST(UIWindowLayoutTest, DeferredResizeGoesThroughTheSizeMessage)
{
    LayoutFixture f(400, 300, 500, 1000, 1, 64000);
    f.window->Run();                  // the looper thread handles 'SIZE'
    // Waiting here keeps the two resizes apart: otherwise the second wait could be satisfied by
    // the first layout's resize, before the requested one is handled.
    f.window->resizeSignal.Acquire(); // the first layout's resize
    f.window->RequestLayout(f.root, 0, PPoint{});
    // With false the pass leaves the resize to the message, so it reports none of its own even
    // though 400 is below the minimum of 500.
    EXPECT_FALSE(f.window->RecalculateLayout2(false));
    f.window->resizeSignal.Acquire(); // 'SIZE' handled on the looper thread
    const std::vector<PPoint> resizes = f.window->Resizes();
    ASSERT_EQ(resizes.size(), 2u);
    EXPECT_EQ(resizes.back().x, 500);
    // Only the width broke a limit; the height of 300 is kept.
    EXPECT_EQ(resizes.back().y, 300);
}

TEST(UIWindowLayoutTest, MinimumSizeOverridesReachOnlyThePlatformLimits)
{
    LayoutFixture f(400, 300, 100, 1000, 50, 1000);
    // An override of 0 leaves that side to the root: the platform gets 250 for the width in place
    // of 100, but still the root's own 50 for the height.
    f.window->SetMinimumSizeOverrides(250, 0);
    f.window->RequestLayout(f.root, 0, PPoint{});
    f.window->RecalculateLayout2(true);
    ASSERT_EQ(f.window->limits.size(), 1u);
    EXPECT_EQ(f.window->limits[0].minWidth, 250);
    EXPECT_EQ(f.window->limits[0].minHeight, 50);
    EXPECT_EQ(f.root->MinWidth(), 100);
}

TEST(UIWindowLayoutTest, ScreenLimitAndEmbeddedWindow)
{
    {
        TestWindowPtr window(new TestPlatformWindow(400, 300, kWindowLimitedToScreen));
        LimitRoot* root = new LimitRoot(1, 64000, 1, 64000);
        window->SetRootElement(root, true, false);
        // The cap applies to the requested size: 380 is cut to 200, while the height of 250 passes
        // unchanged.
        window->largestWidth = 200;
        window->RequestLayout(root, 2, PPoint{380, 250});
        window->RecalculateLayout2(true);
        EXPECT_EQ(root->Frame().Width(), 200);
        EXPECT_EQ(root->Frame().Height(), 250);
    }
    {
        LayoutFixture f(400, 300, 500, 1000, 1, 64000);
        // A parent handle makes the window an embedded one. A window 400 wide with a minimum of
        // 500 is resized in the mode 0 test; here the same sizes must bring no resize.
        f.window->parentHandle = 77;
        f.window->RequestLayout(f.root, 0, PPoint{});
        EXPECT_FALSE(f.window->RecalculateLayout2(true));
        EXPECT_TRUE(f.window->Resizes().empty()); // the host decides
        EXPECT_GT(f.root->layouts, 0);            // laid out all the same
        EXPECT_FALSE(f.window->IsLayoutPending());
    }
}

TEST(UIWindowLayoutTest, LayerRequestLeavesTheRootAlone)
{
    LayoutFixture f(400, 300, 1, 64000, 1, 64000);
    UIElement* panel = new UIElement(FrameOf(0, 0, 80, 60), "panel", 0, 1, 64000, 1, 64000, 0);
    UIElement* inside = Adopt(panel, new UIElement(kLayoutLeaf, "inside"));
    PPoint at{10, 10};
    const layer_id id = f.window->AddLayer(panel, at, 1, 0, 0, false);
    // The request names a child inside the panel, so the window has to find the layer that holds
    // it and mark that layer, not the root.
    f.window->RequestLayout(inside, 0, PPoint{});
    EXPECT_TRUE(f.window->IsLayoutPending());
    EXPECT_TRUE(f.window->FindLayer(id)->needsLayout);
    // Taken just before the pass, so that only layouts done by the pass would show.
    const int32 rootLayouts = f.root->layouts;
    EXPECT_FALSE(f.window->RecalculateLayout2(true));
    EXPECT_EQ(f.root->layouts, rootLayouts);
    // The platform limits come from the root, so a pass over layers alone has none to send.
    EXPECT_TRUE(f.window->limits.empty());
    EXPECT_FALSE(f.window->FindLayer(id)->needsLayout);
    EXPECT_FALSE(f.window->IsLayoutPending());
}

// A bubble layer whose pointer sits on its left side.
class SideBubble : public UIElement, public UIBubbleRole {
public:
    SideBubble(float height, int32 side)
        : UIElement(FrameOf(0, 0, 100, height), "bubble", 0, 1, 64000, 1, 64000, 0), fSide(side)
    {
    }
    int32 PointerSide() const override { return fSide; }
    float PointerOffsetY() const override { return pointerOffset; }
    // The window calls this when it moves the bubble, with the shift that keeps the pointer on the
    // same spot.
    void ShiftPointerY(float delta) override { pointerOffset += delta; }
    void ComputePreferredSize() override { SetPreferredSize(100, grownHeight); }
    float pointerOffset = 20;
    float grownHeight = 0;

private:
    int32 fSide;
};

// The bubble starts at 200 with a height of 60 and ends at 260. At a height of 150 it would end at
// 350, 50 below the window's edge, so its top moves up to 150. The pointer offset must grow by the
// same 50, from 20 to 70, to stay at 220.
TEST(UIWindowLayoutTest, GrowingBubbleMovesUpAndKeepsPointingAtItsAnchor)
{
    LayoutFixture f(400, 300, 1, 64000, 1, 64000);
    SideBubble* bubble = new SideBubble(60, 0);
    PPoint at{50, 200};
    const layer_id id = f.window->AddLayer(bubble, at, 1, kLayerBubble, 0, false);
    ASSERT_EQ(bubble->Frame().top, 200);
    const float anchor = bubble->Frame().top + bubble->pointerOffset; // 220
    bubble->grownHeight = 150;
    // Equal minimum and maximum pin the height at 150, so the layout cannot settle on less to fit
    // the window.
    bubble->SetSizeLimits(1, 64000, 150, 150);
    bubble->Relayout(1, PPoint{}); // at the preferred size
    f.window->RecalculateLayout2(true);
    EXPECT_EQ(bubble->Frame().Height(), 150);
    EXPECT_EQ(bubble->Frame().bottom, 300);
    EXPECT_EQ(bubble->Frame().top + bubble->pointerOffset, anchor);
    (void)id;
}

TEST(UIWindowLayoutTest, AttachAndDetachWalks)
{
    FakeWindow fake;
    RecordingElement* tree = new RecordingElement("tree");
    RecordingElement* child = new RecordingElement("child");
    tree->AddChild(child);
    RecordingElement floating("floating");
    tree->AddFloatingChild(&floating);

    // Detaching a tree that was never attached calls nothing.
    UIElement::DetachFromWindow(tree);
    EXPECT_EQ(tree->detachedCalls, 0);
    EXPECT_EQ(child->detachedCalls, 0);

    UIElement::AttachToWindow(tree, &fake);
    UIElement::AttachToWindow(tree, &fake); // once per attachment
    EXPECT_EQ(tree->attachedCalls, 1);
    EXPECT_EQ(child->attachedCalls, 1);
    EXPECT_EQ(floating.attachedCalls, 0); // floating children are not visited
    UIElement::DetachFromWindow(tree);
    EXPECT_EQ(child->detachedCalls, 1);
    EXPECT_EQ(child->Window(), nullptr);
    // The floating element lives on the stack and is not the tree's to delete, so the link is cut
    // while both still exist.
    tree->RemoveFloatingChild(&floating);
    delete tree;
}

TEST(UIWindowLayoutTest, ContainsElementSearchesRootFloatingChildrenAndLayers)
{
    LayoutFixture f(400, 300, 1, 64000, 1, 64000);
    UIElement* normal = Adopt(f.root, new UIElement(kLayoutLeaf, "normal"));
    UIElement floating(kLayoutLeaf, "floating");
    // Lies one level below the floating child, so finding it shows that the search goes down into
    // floating subtrees, which the attach walk leaves out.
    UIElement* deep = Adopt(&floating, new UIElement(kLayoutLeaf, "deep"));
    f.root->AddFloatingChild(&floating);
    UIElement* panel = new UIElement(FrameOf(0, 0, 20, 20), "panel", 0, 1, 64000, 1, 64000, 0);
    PPoint at{};
    f.window->AddLayer(panel, at, 1, 0, 0, false);
    UIElement stranger(kLayoutLeaf, "stranger");

    EXPECT_TRUE(f.window->ContainsElement(f.root));
    EXPECT_TRUE(f.window->ContainsElement(normal));
    EXPECT_TRUE(f.window->ContainsElement(deep));
    EXPECT_TRUE(f.window->ContainsElement(panel));
    EXPECT_FALSE(f.window->ContainsElement(&stranger));
    EXPECT_FALSE(f.window->ContainsElement(nullptr));
    // The floating element is declared after the fixture and so is destroyed first; without this
    // the root would still point to it when the window goes.
    f.root->RemoveFloatingChild(&floating);
}

TEST(UIWindowLayoutTest, OffsetElementTreeMovesEveryNormalChild)
{
    UIElement tree(FrameOf(0, 0, 50, 50), "tree", 0, 1, 64000, 1, 64000, 0);
    UIElement* child = Adopt(&tree, new UIElement(kLayoutLeaf, "child"));
    child->SetFrame(FrameOf(5, 5, 10, 10));
    // Frames of parent and child share one coordinate space, so both move by the same offset: the
    // child's left goes from 5 to 12, and its bottom from 15 to 13.
    UIWindowBase::OffsetElementTree(nullptr, &tree, PPoint{7, -2});
    EXPECT_EQ(tree.Frame().left, 7);
    EXPECT_EQ(tree.Frame().top, -2);
    EXPECT_EQ(child->Frame().left, 12);
    EXPECT_EQ(child->Frame().bottom, 13);
}

} // namespace
