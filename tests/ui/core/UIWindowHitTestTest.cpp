// Hit testing: the search rules inside one tree, and the layers' visibility, mask, modality
// and reactions to a press.
#include <gtest/gtest.h>

#include "TestPlatformWindow.h"
#include "ui/core/UIWindowRoles.h"

namespace {

// Leaves out the hover flag on purpose, so a test can tell the click search from the hover search.
constexpr uint32 kPress = kElementReceivesClicks;

struct HitFixture {
    HitFixture() : window(new TestPlatformWindow(400, 300))
    {
        // The root has no click flag, so a point that hits no child answers null and not the root.
        root = new PaintElement(FrameOf(0, 0, 400, 300), kElementDrawsItself, 0xFFFFFFFF);
        window->SetRootElement(root, true, false);
    }
    PaintElement* Add(UIElement* parent, PRect frame, uint32 flags)
    {
        PaintElement* element = Adopt(parent, new PaintElement(frame, flags));
        // Frames are in window coordinates, for nested elements too. In the first test inner has
        // its frame at (20, 20) inside a parent at (10, 10) and is hit at (25, 25), which an
        // offset by the parent would put outside.
        element->SetFrame(frame);
        return element;
    }
    layer_id AddLayer(PRect frame, uint32 layerFlags, uint32 elementFlags = 0,
                      PaintElement** out = nullptr)
    {
        // The element's own frame starts at the origin and carries only the size; the layer's
        // place in the window goes in separately through at.
        PaintElement* element = new PaintElement(FrameOf(0, 0, frame.Width(), frame.Height()),
                                                 kElementDrawsItself | elementFlags);
        // A named variable, because AddLayer writes the position it really used back into it.
        PPoint at{frame.left, frame.top};
        const layer_id id = window->AddLayer(element, at, 1, layerFlags, 0, false);
        if (out != nullptr)
            *out = element;
        return id;
    }
    // Looks the layer up by its id each time, since a pointer to it would be dead once the search
    // has closed it.
    bool Open(layer_id id) { return window->FindLayer(id) != nullptr; }

    TestWindowPtr window;
    PaintElement* root;
};

TEST(UIWindowHitTestTest, DeeperAndLaterWin)
{
    HitFixture f;
    PaintElement* first = f.Add(f.root, FrameOf(10, 10, 100, 100), kPress | kElementSearchGoesOn);
    PaintElement* second = f.Add(f.root, FrameOf(50, 50, 100, 100), kPress);
    PaintElement* inner = f.Add(first, FrameOf(20, 20, 20, 20), kPress);
    const struct {
        const char* name;
        PPoint point;
        UIElement* expected;
    } cases[] = {
        {"only the first", PPoint{15, 15}, first},
        {"overlap: the later sibling", PPoint{60, 60}, second},
        {"deeper beats shallower", PPoint{25, 25}, inner},
        {"nothing clickable", PPoint{300, 250}, nullptr},
        {"left edge inside", PPoint{10, 10}, first},
        {"right edge outside", PPoint{150, 150}, nullptr},
    };
    // The point (60, 60) lies in first, 10 to 110, and in second, 50 to 150, and the later child
    // wins. A frame includes its left and top edge but not its right and bottom one, so (150, 150)
    // is already outside second.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(f.window->FindElement(c.point, false, true), c.expected);
    }
}

TEST(UIWindowHitTestTest, SiblingSearchEndsAndGoesOn)
{
    const struct {
        const char* name;
        uint32 coverFlags; // the later sibling over the target
        bool found;        // the earlier, clickable sibling is found under it
    } cases[] = {
        // A later sibling is searched after the earlier one: the earlier hit stays unless the
        // later one hits; flag 0x20 on the earlier hit stops the search there.
        {"later plain sibling not clickable", 0, true},
        {"later clickable sibling", kPress, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HitFixture f;
        PaintElement* target = f.Add(f.root, FrameOf(10, 10, 50, 50), kPress);
        f.Add(f.root, FrameOf(10, 10, 50, 50), c.coverFlags);
        // Both siblings have the same frame. Target remains the answer as long as the cover over
        // it gives no hit; a clickable cover replaces it.
        EXPECT_EQ(f.window->FindElement(PPoint{20, 20}, false, true) == target, c.found);
    }
    {
        // A child that contains the point but gives no hit ends the search of the siblings
        // after it, unless it carries 0x4000.
        for (const uint32 flags : {0u, uint32(kElementSearchGoesOn)}) {
            SCOPED_TRACE(flags);
            HitFixture f;
            // This sibling has no click flag and is never the answer itself. It only decides
            // whether the search gets past it.
            f.Add(f.root, FrameOf(0, 0, 100, 100), flags);
            PaintElement* later = f.Add(f.root, FrameOf(0, 0, 100, 100), kPress);
            // The flags double as the expectation: with 0 the search stops at the first sibling
            // and later is not found, with kElementSearchGoesOn it is.
            EXPECT_EQ(f.window->FindElement(PPoint{20, 20}, false, true) == later, flags != 0);
        }
    }
    {
        // Flag 0x20: after its hit the later siblings are not searched.
        HitFixture f;
        // Both siblings are clickable and cover each other, where normally the later one would
        // win. The flag on the earlier one turns that round.
        PaintElement* first =
            f.Add(f.root, FrameOf(0, 0, 100, 100), kPress | kElementEndsSiblingSearch);
        f.Add(f.root, FrameOf(0, 0, 100, 100), kPress);
        EXPECT_EQ(f.window->FindElement(PPoint{20, 20}, false, true), first);
    }
}

TEST(UIWindowHitTestTest, CaptureFlagsHoverAcceptsAndOutsideChildren)
{
    HitFixture f;
    // The capture flag overrules the rule that deeper wins: (20, 20) lies in the clickable child
    // as well, but the parent takes the press.
    PaintElement* capture = f.Add(f.root, FrameOf(0, 0, 200, 200), kPress | kElementCapturesClicks);
    f.Add(capture, FrameOf(10, 10, 50, 50), kPress);
    EXPECT_EQ(f.window->FindElement(PPoint{20, 20}, false, true), capture);

    PaintElement* hoverOnly = f.Add(f.root, FrameOf(250, 0, 50, 50), kElementReceivesHover);
    // The two bools choose what is searched for: true, false asks for an element that receives
    // hover, and false, true for one that receives clicks.
    EXPECT_EQ(f.window->FindElement(PPoint{260, 10}, true, false), hoverOnly);
    EXPECT_EQ(f.window->FindElement(PPoint{260, 10}, false, true), nullptr);

    PaintElement* picky =
        f.Add(f.root, FrameOf(300, 0, 50, 50), kPress | kElementAsksAcceptsClicks);
    // The flag makes the search ask the element itself, so the same point gives a different answer
    // as soon as this field changes, with flags and frame untouched.
    picky->acceptsClicks = false;
    EXPECT_EQ(f.window->FindElement(PPoint{310, 10}, false, true), nullptr);
    picky->acceptsClicks = true;
    EXPECT_EQ(f.window->FindElement(PPoint{310, 10}, false, true), picky);
    // The element still accepts clicks at this point, so the null comes from its being disabled.
    picky->SetEnabled(false);
    EXPECT_EQ(f.window->FindElement(PPoint{310, 10}, false, true), nullptr);

    // A child sticking out of the top of its tree is found outside the top's frame.
    PaintElement* small = new PaintElement(FrameOf(0, 0, 20, 20), 0);
    // The child is 120 wide in a top element of 20. Adding the layer at (0, 220) moves both, so
    // (100, 230) is inside the child but 80 px to the right of its top's edge.
    PaintElement* sticking = f.Add(small, FrameOf(0, 0, 120, 20), kPress);
    PPoint at{0, 220};
    f.window->AddLayer(small, at, 1, 0, 0, false);
    EXPECT_EQ(f.window->FindElement(PPoint{100, 230}, false, true), sticking);

    // With input blocked every query answers null.
    f.window->inputBlocked = true;
    // Both points found an element above, at (20, 20) for clicks and at (260, 10) for hover, so
    // the nulls can only come from the block.
    EXPECT_EQ(f.window->FindElement(PPoint{20, 20}, false, true), nullptr);
    EXPECT_EQ(f.window->FindElement(PPoint{260, 10}, true, false), nullptr);
}

TEST(UIWindowHitTestTest, LayerOpacityDirectionMaskAndIgnoreFlag)
{
    const struct {
        const char* name;
        // The limit is 0.2 and belongs to the visible side: a layer at 0.2 is hit, one at 0.19
        // lets the press through.
        float opacity;
        float direction;
        uint32 flags;
        uint32 mask;
        bool layerHit;
    } cases[] = {
        {"opacity 0.2", 0.2f, 0, 0, 0, true},
        {"opacity 0.19", 0.19f, 0, 0, 0, false},
        {"fading out", 1, -0.5f, 0, 0, false},
        {"ignores hits", 1, 0, kLayerIgnoresHits, 0, false},
        {"mask shares a bit", 1, 0, 0, 0x3, true},
        {"mask shares nothing", 1, 0, 0, 0x4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HitFixture f;
        // Lies in the root tree under the layer. When the layer is passed over, this element is
        // the answer, so each case tells a skipped layer from a search that ended.
        PaintElement* below = f.Add(f.root, FrameOf(0, 0, 100, 100), kPress);
        // The window's mask is compared bit by bit with the layer's: 0x3 shares bit 0x1 with it,
        // 0x4 shares none. A layer mask of 0 sets no limit, as the opacity 0.2 case is hit with
        // it.
        f.window->SetLayerMask(0x1);
        PaintElement* element = new PaintElement(FrameOf(0, 0, 50, 50), kPress);
        PPoint at{0, 0};
        const layer_id id = f.window->AddLayer(element, at, c.opacity, c.flags, 0, false, c.mask);
        // A negative direction means the layer is fading out. It is no longer hit then, even while
        // its opacity is still 1.
        f.window->FindLayer(id)->opacityDirection = c.direction;
        EXPECT_EQ(f.window->FindElement(PPoint{10, 10}, false, true),
                  c.layerHit ? static_cast<UIElement*>(element) : below);
    }
}

TEST(UIWindowHitTestTest, PressesOutsideAndInsideModalLayers)
{
    // The numbers in the comments below stand for these flags: 0x80 is kLayerClosesOnOutsidePress
    // and 0x10 is kLayerPassesOutsidePress.
    const uint32 popUp = kLayerModal | kLayerClosesOnOutsidePress | kLayerPassesOutsidePress;
    {
        // The only layer: closed, and the press goes on to the root.
        HitFixture f;
        PaintElement* below = f.Add(f.root, FrameOf(200, 200, 50, 50), kPress);
        const layer_id id = f.AddLayer(FrameOf(0, 0, 100, 100), popUp);
        // A search for clicks is more than a query: this one call also closes the pop-up. Asking
        // twice for the same point can therefore give different results.
        EXPECT_EQ(f.window->FindElement(PPoint{210, 210}, false, true), below);
        EXPECT_FALSE(f.Open(id));
    }
    {
        // Another layer under it: only closed.
        HitFixture f;
        f.Add(f.root, FrameOf(200, 200, 50, 50), kPress);
        // The point (210, 210) is not inside this layer. Its mere presence under the pop-up is
        // enough to keep the press from reaching the root.
        const layer_id under = f.AddLayer(FrameOf(300, 0, 50, 50), 0);
        const layer_id id = f.AddLayer(FrameOf(0, 0, 100, 100), popUp);
        EXPECT_EQ(f.window->FindElement(PPoint{210, 210}, false, true), nullptr);
        EXPECT_FALSE(f.Open(id));
        EXPECT_TRUE(f.Open(under));
    }
    {
        // Without 0x80 and 0x10: the press is used up and the layer stays.
        HitFixture f;
        f.Add(f.root, FrameOf(200, 200, 50, 50), kPress);
        const layer_id id = f.AddLayer(FrameOf(0, 0, 100, 100), kLayerModal);
        EXPECT_EQ(f.window->FindElement(PPoint{210, 210}, false, true), nullptr);
        EXPECT_TRUE(f.Open(id));
        // Hovering is not blocked.
        PaintElement* hover = f.Add(f.root, FrameOf(250, 250, 20, 20), kElementReceivesHover);
        // The modal layer is still open here, so the element is found past it because the query
        // asks for hover and not for clicks.
        EXPECT_EQ(f.window->FindElement(PPoint{255, 255}, true, false), hover);
    }
    {
        // A press inside a layer with 0x2 closes it and is used up.
        HitFixture f;
        PaintElement* element = nullptr;
        const layer_id id =
            f.AddLayer(FrameOf(0, 0, 100, 100), kLayerClosesOnPress, kPress, &element);
        // The layer's element has the click flag and would be the answer without
        // kLayerClosesOnPress.
        EXPECT_EQ(f.window->FindElement(PPoint{10, 10}, false, true), nullptr);
        EXPECT_FALSE(f.Open(id));
    }
    {
        // A modal chain: an outside press closes every chained pop-up with 0x80.
        HitFixture f;
        const uint32 chain = popUp | kLayerModalChain;
        const layer_id plain = f.AddLayer(FrameOf(300, 200, 50, 50), 0);
        const layer_id first = f.AddLayer(FrameOf(0, 0, 100, 100), chain);
        const layer_id second = f.AddLayer(FrameOf(120, 0, 100, 100), chain);
        // Only the side effect matters, so the answer is dropped. The point (250, 250) is outside
        // all three layers.
        f.window->FindElement(PPoint{250, 250}, false, true);
        EXPECT_FALSE(f.Open(first));
        EXPECT_FALSE(f.Open(second));
        // The plain layer missed the press too, but has neither the modal nor the closing flags,
        // so it stays.
        EXPECT_TRUE(f.Open(plain));
    }
}

TEST(UIWindowHitTestTest, PressBringsALayerForwardWithinItsBand)
{
    HitFixture f;
    // Added first, so it starts at index 0, the bottom of the stack, below two plain layers and
    // the banded one.
    const layer_id low = f.AddLayer(FrameOf(0, 0, 100, 100), kLayerComesForward, kPress);
    const layer_id other = f.AddLayer(FrameOf(200, 0, 100, 100), 0);
    const layer_id third = f.AddLayer(FrameOf(200, 150, 100, 100), 0);
    const layer_id middle = f.AddLayer(FrameOf(300, 200, 50, 50), kLayerMiddleBand);
    ASSERT_EQ(f.window->LayerAt(0)->id, low);
    // The point lies in low alone, and the search for the click is itself what moves the layer.
    f.window->FindElement(PPoint{10, 10}, false, true);
    // Just below the lowest banded layer.
    EXPECT_EQ(f.window->LayerAt(0)->id, other);
    EXPECT_EQ(f.window->LayerAt(1)->id, third);
    // Low passes the two plain layers, from index 0 to 2, and stops there: middle belongs to a
    // higher band and keeps index 3.
    EXPECT_EQ(f.window->LayerAt(2)->id, low);
    EXPECT_EQ(f.window->LayerAt(3)->id, middle);
}

TEST(UIWindowHitTestTest, DropTargetsAndCoveringLayers)
{
    HitFixture f;
    // Flags 0 are enough here: a drop target is found by the types it accepts, not by click or
    // hover flags.
    PaintElement* target = f.Add(f.root, FrameOf(0, 0, 200, 200), 0);
    target->AddAcceptedDropType('MIDI');
    // Starts as true, so the check for false below proves that the call writes it.
    bool covered = true;
    EXPECT_EQ(f.window->FindDropTarget(PPoint{10, 10}, 'MIDI', &covered), target);
    EXPECT_FALSE(covered);
    EXPECT_EQ(f.window->FindDropTarget(PPoint{10, 10}, 'TEXT', &covered), nullptr);

    f.AddLayer(FrameOf(0, 0, 50, 50), 0);
    // The layer accepts nothing and still hides the target below it. The covered flag tells this
    // null from the one for a type nobody accepts.
    EXPECT_EQ(f.window->FindDropTarget(PPoint{10, 10}, 'MIDI', &covered), nullptr);
    EXPECT_TRUE(covered);
    // The point is beside the layer, which ends at 50, so the same query reaches the target again.
    EXPECT_EQ(f.window->FindDropTarget(PPoint{100, 100}, 'MIDI', &covered), target);
    EXPECT_FALSE(covered);
}

TEST(UIWindowHitTestTest, PopUpHelpElements)
{
    HitFixture f;
    PaintElement* outer = f.Add(f.root, FrameOf(0, 0, 200, 200), 0);
    outer->SetPopUpHelp("outer");
    // The point (20, 20) lies in both elements and the inner help wins; at (100, 100) only the
    // outer one is left.
    PaintElement* inner = f.Add(outer, FrameOf(10, 10, 50, 50), 0);
    inner->SetPopUpHelp("inner");
    EXPECT_EQ(f.window->FindPopUpHelpElement(PPoint{20, 20}), inner);
    EXPECT_EQ(f.window->FindPopUpHelpElement(PPoint{100, 100}), outer);
    EXPECT_EQ(f.window->FindPopUpHelpElement(PPoint{300, 250}), nullptr);

    // A modal layer without the chain bit blocks help below it.
    f.AddLayer(FrameOf(300, 0, 50, 50), kLayerModal);
    // The layer sits at (300, 0), far from the point. A modal layer blocks the help for the whole
    // window and not just for the area it covers.
    EXPECT_EQ(f.window->FindPopUpHelpElement(PPoint{100, 100}), nullptr);
}

// A tab group stand-in: hit only on its left half.
class HalfTabs : public UIElement, public UIPixelHitRole {
public:
    explicit HalfTabs(PRect frame) : UIElement(frame, "tabs", kPress, 1, 64000, 1, 64000, 0)
    {
        SetLayoutMode(6);
    }
    // The point comes in window coordinates, so it is compared with the frame's left edge plus 50,
    // half of the width the test uses.
    bool HitsOpaquePixel(PPoint point) override { return point.x < Frame().left + 50; }
};

TEST(UIWindowHitTestTest, TabGroupsAreHitByTheirPixels)
{
    HitFixture f;
    HalfTabs* tabs = Adopt(f.root, new HalfTabs(FrameOf(0, 0, 100, 30)));
    tabs->SetFrame(FrameOf(0, 0, 100, 30));
    EXPECT_EQ(f.window->FindElement(PPoint{10, 10}, false, true), tabs);
    // The point is inside the frame of 100 by 30 and the click flag is set; the answer of
    // HitsOpaquePixel alone turns the hit down.
    EXPECT_EQ(f.window->FindElement(PPoint{80, 10}, false, true), nullptr);
}

} // namespace
