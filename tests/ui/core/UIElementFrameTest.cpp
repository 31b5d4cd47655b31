#include "ui/core/UIElement.h"

#include "FakeWindow.h"
#include "ui/core/UIScrollState.h"

#include <gtest/gtest.h>

namespace {

void ExpectRect(const PRect& rect, float left, float top, float right, float bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

UIElement* NewElement(const PRect& frame, uint32 flags = 0)
{
    return new UIElement(frame, nullptr, flags, 1, 64000, 1, 64000, 0);
}

} // namespace

TEST(UIElementFrameTest, MoveToRoundsAndWritesThePositionBack)
{
    UIElement element(PRect{0, 0, 20, 10}, nullptr, 0, 1, 64000, 1, 64000, 0);
    PPoint position{10.6f, 3.2f};
    element.MoveTo(position, false);
    EXPECT_EQ(position.x, 11);
    EXPECT_EQ(position.y, 3);
    ExpectRect(element.Frame(), 11, 3, 31, 13);
}

TEST(UIElementFrameTest, MoveToCarriesTheWholeSubtree)
{
    UIElement parent(PRect{0, 0, 100, 100}, nullptr, 0, 1, 64000, 1, 64000, 0);
    UIElement* a = NewElement({10, 10, 20, 20});
    UIElement* b = NewElement({200, 50, 210, 60}); // outside the parent: moved too
    UIElement* a1 = NewElement({12, 12, 14, 14});
    parent.AddChild(a);
    parent.AddChild(b);
    a->AddChild(a1);
    PPoint position{5, 0};
    parent.MoveTo(position, false);
    ExpectRect(parent.Frame(), 5, 0, 105, 100);
    ExpectRect(a->Frame(), 15, 10, 25, 20);
    ExpectRect(b->Frame(), 205, 50, 215, 60);
    ExpectRect(a1->Frame(), 17, 12, 19, 14);

    // To the current top-left: nothing moves, not even children that lie elsewhere.
    a1->SetFrame({0, 0, 1, 1});
    PPoint same{5, 0};
    parent.MoveTo(same, false);
    ExpectRect(a1->Frame(), 0, 0, 1, 1);
}

TEST(UIElementFrameTest, MoveRepaintsJoinedOrSeparately)
{
    const struct {
        const char* name;
        uint32 flags;
        PPoint to;
        std::vector<PRect> expected;
    } cases[] = {
        {"one pixel: joined", kElementDrawsItself, {1, 0}, {{0, 0, 11, 10}}},
        {"far away: two areas",
         kElementDrawsItself,
         {100, 100},
         {{0, 0, 10, 10}, {100, 100, 110, 110}}},
        {"touching: two areas", kElementDrawsItself, {10, 0}, {{0, 0, 10, 10}, {10, 0, 20, 10}}},
        {"does not draw itself", 0, {1, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWindow window;
        UIElement root(PRect{0, 0, 10, 10}, nullptr, c.flags, 1, 64000, 1, 64000, 0);
        window.SetRoot(&root);
        PPoint to = c.to;
        root.MoveTo(to, true);
        ASSERT_EQ(window.invalidated.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); i++) {
            SCOPED_TRACE(i);
            const PRect& e = c.expected[i];
            ExpectRect(window.invalidated[i], e.left, e.top, e.right, e.bottom);
        }
    }
}

TEST(UIElementFrameTest, MoveRepaintCoversTheChildren)
{
    FakeWindow window;
    UIElement root(PRect{0, 0, 10, 10}, nullptr, kElementDrawsItself, 1, 64000, 1, 64000, 0);
    window.SetRoot(&root);
    root.AddChild(NewElement({0, 0, 30, 5}));
    window.invalidated.clear();
    PPoint to{2, 0};
    root.MoveTo(to, false); // no invalidation asked for
    EXPECT_TRUE(window.invalidated.empty());
    to = PPoint{4, 0};
    root.MoveTo(to, true);
    ASSERT_EQ(window.invalidated.size(), 1u);
    ExpectRect(window.invalidated[0], 2, 0, 34, 10);
}

TEST(UIElementFrameTest, ResizeToKeepsTheCornerAndNegativeSides)
{
    const struct {
        float width;
        float height;
        PRect expected;
    } cases[] = {
        {-1, 40, {10, 20, 110, 60}},
        {50.4f, -1, {10, 20, 60, 40}},
        {30.6f, 0, {10, 20, 41, 20}},
        {-0.4f, 5, {10, 20, 10, 25}}, // rounds to 0, which is a width
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        UIElement element(PRect{10, 20, 110, 40}, nullptr, 0, 1, 64000, 1, 64000, 0);
        element.ResizeTo(c.width, c.height, false);
        ExpectRect(element.Frame(), c.expected.left, c.expected.top, c.expected.right,
                   c.expected.bottom);
    }
}

TEST(UIElementFrameTest, ResizeRepaintsTheJoinOnlyForElementsThatDraw)
{
    for (const uint32 flags : {uint32(kElementDrawsItself), 0u}) {
        SCOPED_TRACE(flags);
        FakeWindow window;
        UIElement root(PRect{0, 0, 100, 20}, nullptr, flags, 1, 64000, 1, 64000, 0);
        window.SetRoot(&root);
        root.ResizeTo(50, 20, true);
        ExpectRect(root.Frame(), 0, 0, 50, 20);
        if (flags != 0) {
            ASSERT_EQ(window.invalidated.size(), 1u);
            ExpectRect(window.invalidated[0], 0, 0, 100, 20);
        } else {
            EXPECT_TRUE(window.invalidated.empty());
        }
    }
}

TEST(UIElementFrameTest, ResizeReclampsTheScrollOffset)
{
    // Viewport model: a larger frame shows more, so the offset moves back.
    UIElement viewport(PRect{0, 0, 100, 100}, nullptr, 0, 1, 64000, 1, 64000, 0);
    viewport.SetScrollContent(PRect{0, 0, 300, 100}, false);
    viewport.ScrollTo({200, 0}, true);
    viewport.ResizeTo(150, 100, false);
    EXPECT_EQ(viewport.ScrollState()->offset.x, 150);

    // A resize to the same size does nothing, not even the re-clamp.
    viewport.ScrollState()->offset.x = 290;
    viewport.ResizeTo(150, 100, false);
    EXPECT_EQ(viewport.ScrollState()->offset.x, 290);

    // Direct model.
    UIElement direct(PRect{0, 0, 100, 10}, nullptr, kElementDirectScroll, 1, 64000, 1, 64000, 0);
    direct.SetScrollContentDirect(PRect{0, 0, 20, 10});
    direct.ScrollToDirect({80, 0});
    direct.ResizeTo(50, 10, false);
    EXPECT_EQ(direct.ScrollState()->offset.x, 30);

    // The offset of a state kept in the parent, applied to the element's own state.
    UIElement parent(PRect{0, 0, 500, 500}, nullptr, 0, 1, 64000, 1, 64000, 0);
    parent.MakeScrollState()->offset = PPoint{7, 0};
    UIElement* child =
        NewElement({0, 0, 100, 10}, kElementScrollStateInParent | kElementDirectScroll);
    parent.AddChild(child);
    child->SetScrollContentDirect(PRect{0, 0, 10, 10});
    child->ResizeTo(60, 10, false);
    EXPECT_EQ(child->ScrollState()->offset.x, 7);
}
