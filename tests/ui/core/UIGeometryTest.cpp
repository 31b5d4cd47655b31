#include "ui/core/UIGeometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

void ExpectRect(const PRect& rect, float left, float top, float right, float bottom)
{
    EXPECT_EQ(rect.left, left);
    EXPECT_EQ(rect.top, top);
    EXPECT_EQ(rect.right, right);
    EXPECT_EQ(rect.bottom, bottom);
}

} // namespace

TEST(UIGeometryTest, DefaultRectIsTheCanonicalEmptyOne)
{
    const PRect rect;
    ExpectRect(rect, 0, 0, -1, -1);
    EXPECT_FALSE(rect.IsValid());
    EXPECT_TRUE(PRect({3, 3, 3, 3}).IsValid()); // zero size is still valid
}

TEST(UIGeometryTest, ContainsTakesLeftAndTopEdgesOnly)
{
    const PRect rect{0, 0, 10, 10};
    EXPECT_TRUE(rect.Contains({0, 0}));
    EXPECT_TRUE(rect.Contains({9.99f, 9.99f}));
    EXPECT_FALSE(rect.Contains({10, 5}));
    EXPECT_FALSE(rect.Contains({5, 10}));
    EXPECT_FALSE(rect.Contains({-0.01f, 5}));
}

TEST(UIGeometryTest, IntersectNeedsPositiveOverlap)
{
    const struct {
        const char* name;
        PRect a, b, expected;
    } cases[] = {
        {"touching edge", {0, 0, 10, 10}, {10, 0, 20, 10}, {0, 0, -1, -1}},
        {"touching bottom", {0, 0, 10, 10}, {0, 10, 10, 20}, {0, 0, -1, -1}},
        {"overlap", {0, 0, 10, 10}, {5, -5, 20, 7}, {5, 0, 10, 7}},
        {"inside", {0, 0, 100, 100}, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"invalid other", {0, 0, 1000, 1000}, {5, 5, 2, 2}, {0, 0, -1, -1}},
        {"empty this", {0, 0, -1, -1}, {-100, -100, 100, 100}, {0, 0, -1, -1}},
        {"zero width inside", {5, 0, 5, 10}, {0, 0, 10, 10}, {5, 0, 5, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PRect result = c.a.Intersect(c.b);
        ExpectRect(result, c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
    }
}

TEST(UIGeometryTest, DiffersCountsAllInvalidRectsEqual)
{
    EXPECT_FALSE(PRect({0, 0, -1, -1}).Differs({5, 5, 2, 2}));
    EXPECT_TRUE(PRect({0, 0, -1, -1}).Differs({0, 0, 0, 0}));
    EXPECT_FALSE(PRect({1, 2, 3, 4}).Differs({1, 2, 3, 4}));
    EXPECT_TRUE(PRect({1, 2, 3, 4}).Differs({1, 2, 3, 4.0001f}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(PRect({nan, 0, 1, 1}).Differs({0, 0, -1, -1}));
}

TEST(UIGeometryTest, JoinWithAnEmptyRectIsEmpty)
{
    ExpectRect(PRect({0, 0, 10, 10}).Join({0, 0, -1, -1}), 0, 0, -1, -1);
    ExpectRect(PRect({0, 0, -1, -1}).Join({0, 0, 10, 10}), 0, 0, -1, -1);
    ExpectRect(PRect({0, 5, 10, 10}).Join({-3, 7, 4, 20}), -3, 5, 10, 20);
}

TEST(UIGeometryTest, CenterInFloorsAndMovesTheRect)
{
    PRect wide{100, 100, 115, 110}; // 15 wide, 10 high
    const PRect copy = wide.CenterIn({0, 0, 10, 30});
    ExpectRect(wide, -3, 10, 12, 20); // floor(-2.5) = -3; floor(10) = 10
    ExpectRect(copy, -3, 10, 12, 20);

    PRect small{0, 0, 3, 3};
    small.CenterIn({10, 20, 20, 30});
    ExpectRect(small, 13, 23, 16, 26); // floor(3.5) = 3
}

TEST(UIGeometryTest, RoundingsInSinglePrecision)
{
    const struct {
        float value, floor, nearest;
    } cases[] = {
        {-0.5f, -1, 0}, {2.5f, 2, 3},  {-2.5f, -3, -2},   {0, 0, 0},
        {-1, -1, -1},   {3.49f, 3, 3}, {-0.0001f, -1, 0}, {10.6f, 10, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(FloorCoordinate(c.value), c.floor);
        EXPECT_EQ(NearestCoordinate(c.value), c.nearest);
    }
    // Out of the int32 range, and NaN, come back unchanged.
    EXPECT_EQ(FloorCoordinate(3e9f), 3e9f);
    EXPECT_EQ(FloorCoordinate(-3e9f), -3e9f);
    EXPECT_TRUE(std::isnan(FloorCoordinate(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(FloorCoordinate(std::numeric_limits<float>::infinity()),
              std::numeric_limits<float>::infinity());
}
