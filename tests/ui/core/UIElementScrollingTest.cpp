#include "ui/core/UIElement.h"

#include "FakeWindow.h"
#include "ui/core/UIScrollState.h"

#include <gtest/gtest.h>

namespace {

void ExpectRect(const PRect& rect, float left, float top, float right, float bottom)
{
    EXPECT_FLOAT_EQ(rect.left, left);
    EXPECT_FLOAT_EQ(rect.top, top);
    EXPECT_FLOAT_EQ(rect.right, right);
    EXPECT_FLOAT_EQ(rect.bottom, bottom);
}

UIElement MakeViewport(float width, float height)
{
    return UIElement(PRect{0, 0, width, height}, nullptr, 0, 1, 64000, 1, 64000, 0);
}

} // namespace

TEST(UIElementScrollingTest, WithoutAStateNothingIsMade)
{
    UIElement element;
    ExpectRect(element.GetScrollState(), 0, 0, -1, -1);
    ExpectRect(element.ClampScroll(), 0, 0, -1, -1);
    EXPECT_EQ(element.ScrollState(), nullptr);
}

TEST(UIElementScrollingTest, GetScrollStateKeepsTheViewportInsideTheContent)
{
    const struct {
        const char* name;
        PPoint offset;
        PRect expected;
        PPoint storedOffset;
    } cases[] = {
        {"past the right end", {250, 0}, {200, 0, 300, 50}, {200, 0}},
        {"before the start: far edge from the old offset", {-20, 0}, {0, 0, 80, 50}, {0, 0}},
        {"inside", {120, 0}, {120, 0, 220, 50}, {120, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIElement element(PRect{0, 0, 100, 50}, nullptr, 0, 1, 64000, 1, 64000, 0);
        UIScrollState* state = element.MakeScrollState();
        state->content = PRect{0, 0, 300, 50};
        state->offset = c.offset;
        ExpectRect(element.GetScrollState(), c.expected.left, c.expected.top, c.expected.right,
                   c.expected.bottom);
        EXPECT_EQ(state->offset.x, c.storedOffset.x);
        EXPECT_EQ(state->offset.y, c.storedOffset.y);
    }
}

TEST(UIElementScrollingTest, InsetsAndScaleShrinkTheViewport)
{
    UIElement element(PRect{0, 0, 100, 100}, nullptr, 0, 1, 64000, 1, 64000, 0);
    UIScrollState* state = element.MakeScrollState();
    state->content = PRect{0, 0, 1000, 1000};
    state->insetLeft = 10;
    state->insetRight = 10;
    state->insetTop = 20;
    state->scaleX = 2;
    ExpectRect(element.GetScrollState(), 0, 0, 40, 80);
    state->scaleY = 0; // a scale of nothing counts as 1
    ExpectRect(element.GetScrollState(), 0, 0, 40, 80);
}

TEST(UIElementScrollingTest, InvalidContentIsReturnedAsItIs)
{
    UIElement element = MakeViewport(100, 100);
    element.MakeScrollState()->content = PRect{5, 5, 4, 9};
    element.MakeScrollState()->offset = PPoint{500, 500};
    ExpectRect(element.GetScrollState(), 5, 5, 4, 9);
    ExpectRect(element.ClampScroll(), 5, 5, 4, 9);
    EXPECT_EQ(element.ScrollState()->offset.x, 500);
}

TEST(UIElementScrollingTest, ScrollToRoundsKeepsTheFractionAndRepaintsOnlyTheBars)
{
    FakeWindow window;
    UIElement root = MakeViewport(100, 100);
    window.SetRoot(&root);
    auto* horizontal = new UIElement(PRect{0, 90, 100, 100}, nullptr, 0, 1, 64000, 1, 64000, 0);
    auto* vertical = new UIElement(PRect{90, 0, 100, 90}, nullptr, 0, 1, 64000, 1, 64000, 0);
    root.AddChild(horizontal);
    root.AddChild(vertical);
    root.MakeScrollState()->horizontalBar = horizontal;
    root.MakeScrollState()->verticalBar = vertical;
    window.invalidated.clear();

    root.ScrollTo({10.4f, 3.6f}, false);
    const UIScrollState* state = root.ScrollState();
    EXPECT_EQ(state->offset.x, 10);
    EXPECT_EQ(state->offset.y, 4);
    EXPECT_NEAR(state->fraction.x, 0.4f, 1e-5);
    EXPECT_NEAR(state->fraction.y, -0.4f, 1e-5);
    ASSERT_EQ(window.invalidated.size(), 2u);
    ExpectRect(window.invalidated[0], 0, 90, 100, 100); // horizontal first
    ExpectRect(window.invalidated[1], 90, 0, 100, 90);

    window.invalidated.clear();
    root.ScrollTo({10.2f, 4.1f}, false); // same whole pixels
    EXPECT_TRUE(window.invalidated.empty());
}

TEST(UIElementScrollingTest, ScrollToWithClampStaysInTheContent)
{
    UIElement element = MakeViewport(100, 100);
    element.SetScrollContent(PRect{0, 0, 150, 400}, false);
    element.ScrollTo({500, -30}, true);
    EXPECT_EQ(element.ScrollState()->offset.x, 50);
    EXPECT_EQ(element.ScrollState()->offset.y, 0);
}

TEST(UIElementScrollingTest, SetScrollContentInvalidatesOnlyWhatChanged)
{
    FakeWindow window;
    UIElement root = MakeViewport(100, 100);
    window.SetRoot(&root);
    auto* horizontal = new UIElement(PRect{0, 90, 100, 100}, nullptr, 0, 1, 64000, 1, 64000, 0);
    root.AddChild(horizontal);
    window.invalidated.clear();

    root.SetScrollContent(PRect{}, true); // invalid to invalid: nothing
    EXPECT_TRUE(window.invalidated.empty());
    root.SetScrollContent(PRect{0, 0, 300, 300}, true);
    EXPECT_EQ(window.invalidated.size(), 1u);
    root.SetScrollContent(PRect{0, 0, 300, 300}, true); // the same again: nothing
    EXPECT_EQ(window.invalidated.size(), 1u);

    root.MakeScrollState()->horizontalBar = horizontal;
    root.MakeScrollState()->scaleX = 3;
    window.invalidated.clear();
    root.SetScrollContent(PRect{0, 0, 300, 500}, false); // y extent only: no bar
    EXPECT_TRUE(window.invalidated.empty());
    EXPECT_EQ(root.ScrollState()->scaleX, 1);
    root.SetScrollContent(PRect{0, 0, 400, 500}, false);
    ASSERT_EQ(window.invalidated.size(), 1u);
    ExpectRect(window.invalidated[0], 0, 90, 100, 100);
}

TEST(UIElementScrollingTest, ScrollStateInParentNeedsAParent)
{
    UIElement parent = MakeViewport(200, 200);
    auto* child = new UIElement(PRect{0, 0, 50, 50}, nullptr, kElementScrollStateInParent, 1, 64000,
                                1, 64000, 0);
    child->SetScrollContent(PRect{0, 0, 100, 100}, false);
    ASSERT_NE(child->ScrollState(), nullptr); // no parent yet: its own
    parent.AddChild(child);
    child->SetScrollContent(PRect{0, 0, 500, 500}, false);
    ASSERT_NE(parent.ScrollState(), nullptr);
    EXPECT_EQ(parent.ScrollState()->content.right, 500);
    EXPECT_EQ(child->ScrollState()->content.right, 100);
    // The sizes come from the element called, the state from the parent.
    child->ScrollTo({480, 0}, true);
    EXPECT_EQ(parent.ScrollState()->offset.x, 450);
    ExpectRect(child->GetScrollState(), 450, 0, 500, 50);
}

TEST(UIElementScrollingTest, ClampScrollKeepsSmallContentInsideTheFrame)
{
    const struct {
        float contentWidth;
        float offset;
        float clamped;
        float farEdge;
    } cases[] = {
        {20, 90, 80, 110},
        {20, 50, 50, 70},
        {300, 10, 0, 310},
        {300, -500, -500, -200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.contentWidth << " at " << c.offset);
        UIElement element = MakeViewport(100, 100);
        UIScrollState* state = element.MakeScrollState();
        state->content = PRect{0, 0, c.contentWidth, 10};
        state->offset.x = c.offset;
        const PRect result = element.ClampScroll();
        EXPECT_EQ(state->offset.x, c.clamped);
        EXPECT_EQ(result.left, c.clamped);
        EXPECT_EQ(result.right, c.farEdge); // from the offset before the clamp
    }
}

TEST(UIElementScrollingTest, DirectOperationsUseTheirOwnState)
{
    FakeWindow window;
    UIElement parent = MakeViewport(200, 200);
    window.SetRoot(&parent);
    auto* bar =
        new UIElement(PRect{0, 0, 100, 10}, nullptr,
                      kElementScrollStateInParent | kElementDirectScroll, 1, 64000, 1, 64000, 0);
    parent.AddChild(bar);
    window.invalidated.clear();

    bar->SetScrollContentDirect(PRect{0, 0, 30, 10});
    EXPECT_EQ(parent.ScrollState(), nullptr);
    ASSERT_NE(bar->ScrollState(), nullptr);
    EXPECT_EQ(window.invalidated.size(), 1u); // always its own frame
    bar->SetScrollContentDirect(PRect{0, 0, 30, 10});
    EXPECT_EQ(window.invalidated.size(), 2u);

    window.invalidated.clear();
    const PRect result = bar->ScrollToDirect({95.6f, 0});
    EXPECT_EQ(bar->ScrollState()->offset.x, 70);
    EXPECT_NEAR(bar->ScrollState()->fraction.x, -0.4f, 1e-5);
    EXPECT_EQ(result.right, 126);
    EXPECT_TRUE(window.invalidated.empty());
}
