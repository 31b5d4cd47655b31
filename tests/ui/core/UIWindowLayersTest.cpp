// Layers: bands, the position clamp, closing with handlers, linked layers, the opener reset,
// dragging and resizing by the pointer, and the layer's own buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPlatformWindow.h"
#include "framework/PTime.h"
#include "ui/core/UICursor.h"
#include "ui/core/UIWindowRoles.h"

namespace {

struct LayerFixture {
    LayerFixture() : window(new TestPlatformWindow(400, 300))
    {
        root = new PaintElement(FrameOf(0, 0, 400, 300), kElementDrawsItself, 0xFFFFFFFF);
        window->SetRootElement(root, true, false);
    }
    layer_id Add(uint32 flags, PPoint at = PPoint{}, float width = 50, float height = 40,
                 PaintElement** out = nullptr)
    {
        // The last argument is the colour the element paints, which the render test at the end
        // looks for in the layer's buffer.
        PaintElement* element =
            new PaintElement(FrameOf(0, 0, width, height), kElementDrawsItself, 0xFF0000FF);
        // The position is a by-value copy here, so the clamped one that AddLayer writes back is
        // lost to the caller. Tests that need it read the element's frame.
        const layer_id id = window->AddLayer(element, at, 1, flags, 0, false);
        if (out != nullptr)
            *out = element;
        return id;
    }
    // Lists the ids from the bottom of the stack to the top, as index 0 is the lowest layer.
    std::vector<layer_id> Order()
    {
        std::vector<layer_id> ids;
        for (int32 i = 0; i < window->CountLayers(); i++)
            ids.push_back(window->LayerAt(i)->id);
        return ids;
    }
    TestWindowPtr window;
    PaintElement* root;
};

TEST(UIWindowLayersTest, BandsKeepTheirOrder)
{
    LayerFixture f;
    const layer_id a = f.Add(0);
    const layer_id b = f.Add(0);
    const layer_id top = f.Add(kLayerTopBand);
    const layer_id middle = f.Add(kLayerMiddleBand);
    const layer_id c = f.Add(0);
    // A new layer goes to the end of its own band. So c, added last, lands under middle and top,
    // and top stays above middle although it came earlier.
    EXPECT_EQ(f.Order(), (std::vector<layer_id>{a, b, c, middle, top}));
    EXPECT_GT(b, a); // ids only grow
}

TEST(UIWindowLayersTest, PositionIsClampedAndWrittenBack)
{
    // The window is 400 by 300 and the layer 50 by 40. A left edge of 380 would end at 430 and
    // becomes 350; a top of 290 would end at 330 and becomes 260.
    const struct {
        const char* name;
        PPoint at;
        PPoint expected;
    } cases[] = {
        {"inside", PPoint{10, 20}, PPoint{10, 20}},
        {"left of the window", PPoint{-20, 20}, PPoint{0, 20}},
        {"across the right edge", PPoint{380, 20}, PPoint{350, 20}},
        {"below the bottom", PPoint{10, 290}, PPoint{10, 260}},
        {"wider than the window", PPoint{10, 10}, PPoint{0, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LayerFixture f;
        // The width is not in the table. The case is recognised by its name, so the two strings
        // have to change together. At 500 px the right edge would ask for -100, but the left limit
        // wins and gives 0.
        const bool wide = std::string(c.name) == "wider than the window";
        PaintElement* element = nullptr;
        // A copy, because AddLayer writes into it and the table is const.
        PPoint at = c.at;
        element = new PaintElement(FrameOf(0, 0, wide ? 500 : 50, 40), kElementDrawsItself);
        f.window->AddLayer(element, at, 1, 0, 0, false);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
        // The element has to agree with the position written back; a caller may rely on either.
        EXPECT_EQ(element->Frame().left, c.expected.x);
        EXPECT_EQ(element->Frame().top, c.expected.y);
        EXPECT_TRUE(element->IsAttached());
    }
}

TEST(UIWindowLayersTest, CloseRunsHandlersOnceAndFreesTheLayer)
{
    LayerFixture f;
    PaintElement* element = nullptr;
    int32 deleted = 0;
    const layer_id id = f.Add(0, PPoint{}, 50, 40, &element);
    // The element counts its own deletion through this pointer. The counter is declared after f
    // and dies before it, so the element has to be freed by CloseLayer and not by the window's
    // end.
    element->deleted = &deleted;
    std::vector<layer_id> heard;
    f.window->SetLayerCloseHandler(id, [&](layer_id closed) { heard.push_back(closed); });
    f.window->SetLayerCloseHandler(id + 100, [&](layer_id) { heard.push_back(0); }); // no layer
    layer_info* layer = f.window->FindLayer(id);
    f.window->CloseLayer(layer, true, true);
    // The pointer is stale by now, so CloseLayer has to look for it in the stack before reading
    // anything through it. Neither the handler nor the deletion may happen a second time.
    f.window->CloseLayer(layer, true, true); // no longer in the stack: nothing
    EXPECT_EQ(heard, (std::vector<layer_id>{id}));
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(f.window->CountLayers(), 0);
    EXPECT_EQ(f.window->FindLayer(id), nullptr);
}

TEST(UIWindowLayersTest, CloseWithoutDeletingHidesAndDetaches)
{
    LayerFixture f;
    PaintElement* element = nullptr;
    const layer_id id = f.Add(0, PPoint{}, 50, 40, &element);
    // With false for both arguments the element survives its layer. It is detached, loses its
    // window and gets a hide notice last.
    f.window->CloseLayer(f.window->FindLayer(id), false, false);
    EXPECT_FALSE(element->IsAttached());
    EXPECT_EQ(element->Window(), nullptr);
    ASSERT_FALSE(element->notices.empty());
    EXPECT_EQ(element->notices.back(), kNotifyHide);
    // Nothing owns the element after the layer is gone, so the test has to delete it.
    delete element;
}

TEST(UIWindowLayersTest, LinkedLayersAreClosedOrNotified)
{
    {
        LayerFixture f;
        const layer_id linked = f.Add(0);
        const layer_id id = f.Add(kLayerClosesLinked);
        // The link is one-sided: only the layer that closes holds the other's id, and its flag
        // decides what happens to the other.
        f.window->FindLayer(id)->linked = linked;
        f.window->CloseLayer(f.window->FindLayer(id), true, true);
        EXPECT_EQ(f.window->CountLayers(), 0);
    }
    {
        std::vector<layer_id> heard; // outlives the window, whose Quit closes the linked layer
        LayerFixture f;
        const layer_id linked = f.Add(0);
        f.window->SetLayerCloseHandler(linked, [&](layer_id closed) { heard.push_back(closed); });
        const layer_id id = f.Add(kLayerNotifiesLinked);
        f.window->FindLayer(id)->linked = linked;
        f.window->CloseLayer(f.window->FindLayer(id), true, true);
        // The handler was set on the linked layer, yet it is called with the id of the layer that
        // closed. The linked layer itself stays open.
        EXPECT_EQ(heard, (std::vector<layer_id>{id}));
        EXPECT_NE(f.window->FindLayer(linked), nullptr);
    }
}

// A toggle button that opened a pop-up.
class Opener : public PaintElement, public UILayerOpenerRole {
public:
    Opener() : PaintElement(FrameOf(0, 0, 30, 20), kElementDrawsItself | kElementReceivesClicks) {}
    void ResetAfterLayerClosed() override
    {
        value = 0;
        resets++;
    }
    // Starts at 1 so that a reset, which sets it to 0, can be seen.
    int32 value = 1;
    int32 resets = 0;
};

TEST(UIWindowLayersTest, ClosingResetsTheOpenerWhileItIsInTheWindow)
{
    for (const bool stillThere : {true, false}) {
        SCOPED_TRACE(stillThere);
        LayerFixture f;
        Opener* opener = Adopt(f.root, new Opener);
        const layer_id id = f.Add(0);
        layer_info* layer = f.window->FindLayer(id);
        layer->opener = opener;
        layer->openerWindow = f.window.get();
        // Takes the opener out of the window while the layer still points to it. CloseLayer has to
        // notice that and leave the opener alone.
        if (!stillThere)
            f.root->RemoveChild(opener);
        f.window->CloseLayer(layer, true, true);
        EXPECT_EQ(opener->resets, stillThere ? 1 : 0);
        EXPECT_EQ(opener->value, stillThere ? 0 : 1);
        // Only the removed opener belongs to the test; the other one is still a child of the root.
        if (!stillThere)
            delete opener;
    }
}

TEST(UIWindowLayersTest, ClosingClearsPointerReferencesIntoTheLayer)
{
    LayerFixture f;
    PaintElement* element = nullptr;
    const layer_id id = f.Add(0, PPoint{}, 50, 40, &element);
    PaintElement* inner = Adopt(element, new PaintElement(FrameOf(0, 0, 5, 5), 0));
    PaintElement* outside = Adopt(f.root, new PaintElement(FrameOf(0, 0, 5, 5), 0));
    // Sets the pressed element and the hover element directly, without mouse events: one inside
    // the layer, the other in the root tree.
    f.window->SetPointerElements(inner, outside);
    f.window->CloseLayer(f.window->FindLayer(id), true, true);
    EXPECT_EQ(f.window->PressedElement(), nullptr);
    // Only references into the closed layer are cleared. The hover element lies outside it and
    // must be kept.
    EXPECT_EQ(f.window->HoverElement(), outside);
}

TEST(UIWindowLayersTest, CloseTopModalLayerOnlyForClosingModalLayers)
{
    // Two things are needed: the layer is modal, and it has at least one of the closing flags.
    // Either one without the other leaves it open.
    const struct {
        uint32 flags;
        bool closes;
    } cases[] = {
        {kLayerModal | kLayerClosesOnOutsidePress, true},
        {kLayerModal | kLayerClosesOnPress, true},
        {kLayerModal, false},
        {kLayerClosesOnOutsidePress, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        LayerFixture f;
        f.Add(c.flags);
        f.window->CloseTopModalLayer();
        EXPECT_EQ(f.window->CountLayers(), c.closes ? 0 : 1);
    }
}

// A press on a movable layer's background captures the pointer and returns; the motion
// events move the layer, in the pass that brings them.
TEST(UIWindowLayersTest, DragByTheBackgroundMovesTheLayer)
{
    LayerFixture f;
    PaintElement* element = nullptr;
    f.Add(kLayerMovable, PPoint{100, 100}, 50, 40, &element);
    // The press is 10 px right of and below the layer's corner, and that offset is kept for the
    // whole drag.
    SendPress(f.window.get(), PPoint{110, 110});
    EXPECT_TRUE(f.window->HasPointerCapture());
    // The drag takes the press for itself, so no element counts as pressed while the pointer is
    // captured.
    EXPECT_EQ(f.window->PressedElement(), nullptr);
    SendMove(f.window.get(), PPoint{120, 115});
    // The pointer at (120, 115) less the offset of 10 on each axis puts the corner at (110, 105).
    EXPECT_EQ(element->Frame().left, 110);
    EXPECT_EQ(element->Frame().top, 105);
    SendMove(f.window.get(), PPoint{130, 130});
    SendRelease(f.window.get(), PPoint{130, 130});
    EXPECT_FALSE(f.window->HasPointerCapture());
    EXPECT_EQ(element->Frame().left, 120);
    EXPECT_EQ(element->Frame().top, 120);
    ASSERT_FALSE(element->notices.empty());
    EXPECT_EQ(element->notices.front(), kNotifyDrag);
    ASSERT_FALSE(f.window->cursors.empty());
    EXPECT_EQ(f.window->cursors.back(), UICursor::ForShape(CursorGrab));
}

TEST(UIWindowLayersTest, GripResizeStaysWithinTheLimits)
{
    LayerFixture f;
    PaintElement* element = nullptr;
    const layer_id id = f.Add(kLayerResizable, PPoint{100, 100}, 50, 40, &element);
    // The width may run from 30 to 80 and the height from 30 to 60.
    element->SetSizeLimits(30, 80, 30, 60);
    std::vector<layer_id> ended;
    f.window->FindLayer(id)->resizeEndHandler = [&](layer_id done) { ended.push_back(done); };
    // The layer's corner is at (150, 140), so this press is 5 px away from it on each axis and
    // catches the grip.
    SendPress(f.window.get(), PPoint{145, 135}); // within 16 px of the corner
    ASSERT_FALSE(f.window->cursors.empty());
    EXPECT_EQ(f.window->cursors.back(), UICursor::ForShape(CursorSizeAll));
    SendMove(f.window.get(), PPoint{245, 235}); // far beyond the maximum
    // The move already changes the size, but the end handler waits for the release.
    EXPECT_TRUE(ended.empty());
    SendRelease(f.window.get(), PPoint{245, 235});
    // The pointer moved by 100 on each axis, which would make the layer 150 by 140; the limits
    // hold it at 80 by 60.
    EXPECT_EQ(element->Frame().Width(), 80);
    EXPECT_EQ(element->Frame().Height(), 60);
    EXPECT_EQ(ended, (std::vector<layer_id>{id}));
    // The sizing cursor lasts only as long as the resize.
    EXPECT_EQ(f.window->cursors.back(), UICursor::ForShape(CursorArrow));
}

// A layer that closes during its drag takes the drag with it; the pointer is free again.
TEST(UIWindowLayersTest, ALayerClosedWhileDraggedEndsItsDrag)
{
    LayerFixture f;
    const layer_id id = f.Add(kLayerMovable, PPoint{100, 100});
    SendPress(f.window.get(), PPoint{110, 110});
    ASSERT_TRUE(f.window->HasPointerCapture());
    // Closes the layer between press and release, while the window still has the drag in progress
    // and the pointer captured.
    f.window->CloseLayer(f.window->FindLayer(id), true, false);
    EXPECT_FALSE(f.window->HasPointerCapture());
    // These events come after the layer is gone. They carry no expectation of their own; they only
    // have to pass without reaching for the closed layer.
    SendMove(f.window.get(), PPoint{120, 115});
    SendRelease(f.window.get(), PPoint{120, 115});
}

TEST(UIWindowLayersTest, RenderLayerDrawsIntoItsOwnBufferAndCallsTheHandlerOnce)
{
    LayerFixture f;
    PaintElement* element = nullptr;
    const layer_id id = f.Add(0, PPoint{10, 10}, 50, 40, &element);
    int32 rendered = 0;
    layer_info* layer = f.window->FindLayer(id);
    layer->renderedHandler = [&](layer_id) { rendered++; };
    f.window->RenderLayer(0, FrameOf(0, 0, 400, 300));
    f.window->RenderLayer(0, FrameOf(0, 0, 400, 300));
    // Both passes draw the element, but the handler hears only of the first.
    EXPECT_EQ(rendered, 1);
    EXPECT_EQ(element->draws, 2);
    EXPECT_EQ(layer->bitmap.width, 50);
    // The bitmap has the size of the layer, not of the window, and remembers where in the window
    // it belongs.
    EXPECT_EQ(layer->bitmap.x, 10);
    // The buffer is larger than needed: the layer has 50 * 40 = 2000 pixels, but room for at least
    // 3000 is kept.
    EXPECT_GE(layer->bufferCapacity, 60 * 50);
    // The pixel is addressed in the layer's own coordinates: (0, 0) is the layer's corner, which
    // lies at (10, 10) in the window.
    EXPECT_EQ(layer->bitmap.PixelAt(0, 0), 0xFF0000FFu);
    // An area that misses the layer renders nothing.
    f.window->RenderLayer(0, FrameOf(200, 200, 10, 10));
    // The layer covers 10 to 60 across and 10 to 50 down, so the area at (200, 200) does not touch
    // it and the count stays at 2.
    EXPECT_EQ(element->draws, 2);
}

} // namespace
