// Invalidation, the paint block, drawing the tree and compositing the layers into the
// window's surface, the surface size change and the draw callback.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "TestPlatformWindow.h"

namespace {

// Checks how a window turns invalidated rectangles into pixels, using a test window whose surface
// and counters can be read back. In most tests an element or area is invalidated, the pending
// areas gather in the window, DrawWindowCallback draws them, and the test then compares pixels,
// draw counts or the areas reported as drawn. DrawFixture supplies a 200 by 100 window with an
// opaque white root and nothing left pending, so counts are taken as differences from there.
// TwinWindows instead grows the same random tree in two windows and compares partial redraws with
// full repaints, with BlendElement making a wrong background visible.
struct DrawFixture {
    DrawFixture() : window(new TestPlatformWindow(200, 100))
    {
        root = new PaintElement(FrameOf(0, 0, 200, 100), kElementDrawsItself, 0xFFFFFFFF);
        window->SetRootElement(root, true, false);
        window->DrawWindowCallback(); // the set-up's pending drawing
    }
    uint32 Pixel(int32 x, int32 y) { return window->GetSurface()->PixelAt(x, y); }
    // The frame is in the window's coordinates, not relative to the parent: a child at y 30 under
    // a parent at y 20 shows at y 30, not at 50.
    PaintElement* Add(UIElement* parent, PRect frame, uint32 flags, uint32 color)
    {
        PaintElement* element = Adopt(parent, new PaintElement(frame, flags, color));
        element->SetFrame(frame);
        return element;
    }

    TestWindowPtr window;
    PaintElement* root;
};

// Invalidate takes its rectangle by reference and leaves the clipped result in it. Across the
// edge, 190 + 20 = 210 is cut to 200 and 90 + 20 = 110 to 100, which leaves 10 by 10. A rectangle
// wholly outside comes back as PRect{}, while one of zero width comes back unchanged; neither asks
// the platform for a redraw.
TEST(UIWindowDrawingTest, InvalidateClipsWritesBackAndRequestsOnce)
{
    const struct {
        const char* name;
        PRect rect;
        PRect clipped;
        bool requested;
    } cases[] = {
        {"inside", FrameOf(10, 10, 20, 20), FrameOf(10, 10, 20, 20), true},
        {"across the edge", FrameOf(190, 90, 20, 20), FrameOf(190, 90, 10, 10), true},
        {"outside", FrameOf(300, 10, 20, 20), PRect{}, false},
        {"zero width", FrameOf(10, 10, 0, 20), FrameOf(10, 10, 0, 20), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawFixture f;
        // The set-up has already requested redraws of its own, so only the difference counts.
        const int32 before = f.window->RedrawCount();
        PRect rect = c.rect;
        f.window->Invalidate(rect, 0);
        EXPECT_FALSE(rect.Differs(c.clipped));
        EXPECT_EQ(f.window->RedrawCount() - before, c.requested ? 1 : 0);
    }
}

TEST(UIWindowDrawingTest, TwoFarInvalidationsDrawEachAreaAndNotTheBoxBetween)
{
    DrawFixture f;
    PaintElement* a = f.Add(f.root, FrameOf(10, 10, 10, 10), kElementDrawsItself, 0xFF00FF00);
    PaintElement* b = f.Add(f.root, FrameOf(150, 70, 10, 10), kElementDrawsItself, 0xFF0000FF);
    PaintElement* between = f.Add(f.root, FrameOf(80, 40, 10, 10), kElementDrawsItself, 0xFFFF00FF);
    f.window->DrawWindowCallback();
    // Taking the drawn areas empties the record, so earlier drawing cannot be counted among the
    // two areas taken at the end.
    f.window->TakeDrawnAreas();
    const int32 rootDraws = f.root->draws;
    const int32 betweenDraws = between->draws;
    // The frames span (10, 10) to (20, 20) and (150, 70) to (160, 80), so their common box is (10,
    // 10) to (160, 80). The platform is told of that box, but the window keeps the two areas apart
    // and draws the tree once for each.
    f.window->Invalidate(a->Frame());
    f.window->Invalidate(b->Frame());
    // The box around what is pending is what the platform is asked to redraw.
    EXPECT_FALSE(f.window->DirtyRect().Differs(PRect{10, 10, 160, 80}));
    EXPECT_FALSE(f.window->Redraws().back().Differs(PRect{10, 10, 160, 80}));
    ASSERT_EQ(f.window->DirtyAreas().Count(), 2);
    EXPECT_TRUE(f.window->DrawWindowCallback());
    EXPECT_EQ(f.root->draws, rootDraws + 2);
    EXPECT_EQ(between->draws, betweenDraws);
    // Passes when the last clip equals either frame, since the order in which the two areas are
    // drawn is not part of the rule.
    EXPECT_FALSE(f.root->lastClip.Differs(b->Frame()) && f.root->lastClip.Differs(a->Frame()));
    EXPECT_EQ(f.Pixel(15, 15), 0xFF00FF00u);
    EXPECT_EQ(f.Pixel(155, 75), 0xFF0000FFu);
    const UIDirtyAreas drawn = f.window->TakeDrawnAreas();
    ASSERT_EQ(drawn.Count(), 2);
    EXPECT_FALSE(drawn.Box().Differs(PRect{10, 10, 160, 80}));
    EXPECT_EQ(f.window->TakeDrawnAreas().Count(), 0); // taken once
    EXPECT_FALSE(f.window->DrawWindowCallback());     // nothing pending
}

// The counterpart of the far case: the frames are 5 pixels apart, from x 20 to 25, so they merge
// into one area from 10 to 35 and the root draws once instead of twice.
TEST(UIWindowDrawingTest, NearInvalidationsDrawTheirBoxOnce)
{
    DrawFixture f;
    PaintElement* a = f.Add(f.root, FrameOf(10, 10, 10, 10), kElementDrawsItself, 0xFF00FF00);
    PaintElement* b = f.Add(f.root, FrameOf(25, 10, 10, 10), kElementDrawsItself, 0xFF0000FF);
    f.window->DrawWindowCallback();
    const int32 rootDraws = f.root->draws;
    f.window->Invalidate(a->Frame());
    f.window->Invalidate(b->Frame());
    EXPECT_TRUE(f.window->DrawWindowCallback());
    EXPECT_EQ(f.root->draws, rootDraws + 1);
    EXPECT_FALSE(f.root->lastClip.Differs(PRect{10, 10, 35, 20}));
}

// Whatever is added, the areas cover it, lie on whole pixels, never overlap and stay
// within their limit.
TEST(UIWindowDrawingTest, DirtyAreasCoverEverythingAddedWithoutOverlap)
{
    // The fixed seed makes a failing round repeatable; the round number in the failure messages
    // tells which one it was.
    std::mt19937 random(20261216);
    std::uniform_real_distribution<float> coordinate(0, 1200);
    std::uniform_real_distribution<float> extent(0.25f, 300);
    for (int32 round = 0; round < 200; round++) {
        UIDirtyAreas areas;
        std::vector<PRect> added;
        // Runs through 1 to 20 rectangles, so that both nearly empty sets and ones that must merge
        // to stay within kMaxAreas occur.
        const int32 count = 1 + round % 20;
        for (int32 i = 0; i < count; i++) {
            const float left = coordinate(random);
            const float top = coordinate(random) / 2;
            const PRect rect{left, top, left + extent(random), top + extent(random) / 3};
            areas.Add(rect);
            added.push_back(rect);
        }
        areas.Add(PRect{}); // an invalid rectangle changes nothing
        areas.Add(PRect{5, 5, 5, 9});
        ASSERT_GE(areas.Count(), 1);
        ASSERT_LE(areas.Count(), UIDirtyAreas::kMaxAreas);
        for (int32 i = 0; i < areas.Count(); i++) {
            const PRect& r = areas.At(i);
            EXPECT_EQ(r.left, std::floor(r.left));
            EXPECT_EQ(r.bottom, std::floor(r.bottom));
            for (int32 j = i + 1; j < areas.Count(); j++) {
                const PRect& o = areas.At(j);
                // The comparisons are strict, so areas that share an edge pass: one ending at x 40
                // and one starting at x 40 do not overlap.
                EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom &&
                             o.top < r.bottom)
                    << "round " << round << ": areas " << i << " and " << j << " overlap";
            }
        }
        // Every pixel an added rectangle touches lies in some area.
        for (const PRect& rect : added) {
            // Samples lie at pixel centres. A rectangle starting at 12.7 is sampled from 12.5,
            // left of its own edge, which is covered only if the area was widened to whole pixels.
            // Rows advance by 1 and columns by 7 to keep the 200 rounds short.
            for (float y = std::floor(rect.top) + 0.5f; y < rect.bottom; y += 1) {
                for (float x = std::floor(rect.left) + 0.5f; x < rect.right; x += 7) {
                    bool covered = false;
                    for (int32 i = 0; i < areas.Count() && !covered; i++) {
                        const PRect& r = areas.At(i);
                        covered = x > r.left && x < r.right && y > r.top && y < r.bottom;
                    }
                    ASSERT_TRUE(covered) << "round " << round << " at " << x << ", " << y;
                }
            }
        }
    }
}

// Blocks nest, so two suspends need two resumes. What is invalidated during a block is dropped,
// not kept for later: the final count is just one above the start, from the InvalidateAll after
// the block, so ending the block requests nothing by itself.
TEST(UIWindowDrawingTest, PaintBlockDropsInvalidationsUntilItsEnd)
{
    DrawFixture f;
    const int32 before = f.window->RedrawCount();
    f.window->SuspendPainting();
    f.window->SuspendPainting();
    f.window->Invalidate(FrameOf(0, 0, 10, 10));
    f.window->InvalidateAll();
    EXPECT_EQ(f.window->RedrawCount(), before);
    f.window->ResumePainting();
    f.window->Invalidate(FrameOf(0, 0, 10, 10)); // still blocked
    EXPECT_EQ(f.window->RedrawCount(), before);
    f.window->ResumePainting();
    EXPECT_EQ(f.window->PaintBlockCounter(), 0);
    f.window->InvalidateAll();
    EXPECT_FALSE(f.window->DirtyRect().Differs(FrameOf(0, 0, 200, 100)));
    EXPECT_EQ(f.window->RedrawCount(), before + 1);
}

TEST(UIWindowDrawingTest, ImmediateInvalidationDrawsAtOnceWhereAllowed)
{
    DrawFixture f;
    PaintElement* a = f.Add(f.root, FrameOf(10, 10, 10, 10), kElementDrawsItself, 0xFF00FF00);
    f.window->drawsImmediately = true;
    PRect rect = a->Frame();
    // No DrawWindowCallback follows: the pixel must have changed and the window must be clean as
    // soon as this call returns.
    f.window->Invalidate(rect, 3);
    EXPECT_EQ(f.Pixel(12, 12), 0xFF00FF00u);
    EXPECT_FALSE(f.window->IsDirty());
}

TEST(UIWindowDrawingTest, PendingAreasDrawNowOnlyWhereThePlatformAllows)
{
    const struct {
        const char* name;
        bool allowed;
        bool paintBlocked;
        bool drawn;
    } cases[] = {
        {"allowed", true, false, true},
        {"not allowed", false, false, false},
        {"painting suspended", true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawFixture f;
        PaintElement* a = f.Add(f.root, FrameOf(10, 10, 10, 10), kElementDrawsItself, 0xFF00FF00);
        PaintElement* b = f.Add(f.root, FrameOf(150, 70, 10, 10), kElementDrawsItself, 0xFF0000FF);
        // The areas are invalidated while immediate drawing is still off, so that they are pending
        // when DrawPendingNow is called.
        f.window->Invalidate(a->Frame());
        f.window->Invalidate(b->Frame());
        f.window->drawsImmediately = c.allowed;
        // Suspending has to come after the invalidations, because a block drops those made during
        // it and there would be nothing pending to test.
        if (c.paintBlocked)
            f.window->SuspendPainting();
        const int32 rootDraws = f.root->draws;
        const uint32 between = f.Pixel(80, 40);
        f.window->DrawPendingNow();
        EXPECT_EQ(f.Pixel(15, 15) == 0xFF00FF00u, c.drawn);
        EXPECT_EQ(f.Pixel(155, 75) == 0xFF0000FFu, c.drawn);
        EXPECT_EQ(f.Pixel(80, 40), between);
        // Each pending area on its own, as a pass draws them: not the box between.
        EXPECT_EQ(f.root->draws - rootDraws, c.drawn ? 2 : 0);
        // Preparing and flushing happen once for the whole call, not once for each of the two
        // areas, and preparing comes before the first drawing.
        EXPECT_EQ(f.window->prepares, c.drawn ? 1 : 0);
        EXPECT_EQ(f.window->preparesAfterDrawing, 0);
        EXPECT_EQ(f.window->flushes, c.drawn ? 1 : 0);
        EXPECT_EQ(f.window->TakeDrawnAreas().Count(), c.drawn ? 2 : 0);
        if (c.paintBlocked)
            f.window->ResumePainting();
        // Whatever was not drawn now is still pending for the next pass.
        EXPECT_EQ(f.window->DrawWindowCallback(), !c.drawn);
        EXPECT_EQ(f.Pixel(15, 15), 0xFF00FF00u);
    }
}

TEST(UIWindowDrawingTest, ImmediateInvalidationPreparesDrawsThenShows)
{
    DrawFixture f;
    PaintElement* a = f.Add(f.root, FrameOf(10, 10, 10, 10), kElementDrawsItself, 0xFF00FF00);
    for (const bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        f.window->drawsImmediately = allowed;
        // The counters run on across rounds, so they are cleared to let each round expect 0 or 1.
        f.window->prepares = f.window->preparesAfterDrawing = f.window->flushes = 0;
        f.window->Invalidate(a->Frame(), 1);
        EXPECT_EQ(f.window->prepares, allowed ? 1 : 0);
        EXPECT_EQ(f.window->preparesAfterDrawing, 0);
        EXPECT_EQ(f.window->flushes, allowed ? 1 : 0);
        EXPECT_EQ(f.window->IsDirty(), !allowed);
        // Draws what the round without permission left pending, so the next one starts with a
        // clean window.
        f.window->DrawWindowCallback();
    }
}

TEST(UIWindowDrawingTest, ClipRectanglesHideSubtrees)
{
    DrawFixture f;
    PaintElement* zero = f.Add(f.root, FrameOf(0, 0, 50, 50), kElementDrawsItself, 0xFF00FF00);
    PaintElement* zeroChild = f.Add(zero, FrameOf(10, 10, 10, 10), kElementDrawsItself, 0xFF0000FF);
    // A clip of zero width but real height is still a clip and hides everything. That differs from
    // a default PRect{}, which means no clip at all; the last test passes it for a page that must
    // be drawn.
    zero->SetClipRect(PRect{0, 0, 0, 50}); // zero width: nothing of the subtree
    PaintElement* clipped = f.Add(f.root, FrameOf(100, 0, 50, 50), kElementDrawsItself, 0xFF00FF00);
    clipped->SetClipRect(FrameOf(300, 0, 10, 10)); // misses the element
    // The child spans x 160 to 170, outside its parent's 100 to 150, to show that a parent hidden
    // by its clip takes its whole subtree with it.
    PaintElement* outside =
        f.Add(clipped, FrameOf(160, 0, 10, 10), kElementDrawsItself, 0xFF0000FF);
    f.window->InvalidateAll();
    f.window->DrawWindowCallback();
    EXPECT_EQ(zero->draws, 0);
    EXPECT_EQ(zeroChild->draws, 0);
    EXPECT_EQ(clipped->draws, 0);
    EXPECT_EQ(outside->draws, 0); // even where it lies outside its parent
    EXPECT_EQ(f.Pixel(15, 15), 0xFFFFFFFFu);

    // Hidden elements are skipped; visible ones draw after their children when they ask.
    PaintElement* hidden = f.Add(f.root, FrameOf(0, 60, 20, 20), kElementDrawsItself, 0xFF000000);
    hidden->Hide();
    PaintElement* overlay = f.Add(f.root, FrameOf(30, 60, 20, 20),
                                  kElementDrawsItself | kElementDrawsAfterChildren, 0xFF000000);
    f.window->InvalidateAll();
    f.window->DrawWindowCallback();
    EXPECT_EQ(hidden->draws, 0);
    EXPECT_EQ(overlay->drawsAfter, 1);
}

// The window's mask is 0x1. A layer mask of 0 sets no restriction; otherwise the two masks must
// share a bit, so 0x2 is left out and 0x3 is shown. The shade at 0.5 halves white, 255 to 127.5,
// which rounds to 0x80 in each channel.
TEST(UIWindowDrawingTest, LayersBlendShadeAndFollowTheirMask)
{
    const struct {
        const char* name;
        uint32 flags;
        float opacity;
        uint32 mask;
        uint32 expected; // the pixel at (20, 20), over white
    } cases[] = {
        {"opaque layer", 0, 1, 0, 0xFF0000FF},
        {"shade at 0.5", kLayerShade, 0.5f, 0, 0xFF808080},
        {"opacity 0", 0, 0, 0, 0xFFFFFFFF},
        {"mask shares nothing", 0, 1, 0x2, 0xFFFFFFFF},
        {"mask shares a bit", 0, 1, 0x3, 0xFF0000FF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DrawFixture f;
        f.window->SetLayerMask(0x1);
        PaintElement* element = nullptr;
        // A shade has no element of its own, so it is added with a null one.
        if ((c.flags & kLayerShade) == 0)
            element = new PaintElement(FrameOf(0, 0, 50, 50), kElementDrawsItself, 0xFF0000FF);
        PPoint at{10, 10};
        f.window->AddLayer(element, at, c.opacity, c.flags, 0, false, c.mask);
        f.window->InvalidateAll();
        f.window->DrawWindowCallback();
        EXPECT_EQ(f.Pixel(20, 20), c.expected);
        // White means the layer was left out of the picture, and then its element must not have
        // been drawn at all, rather than drawn and discarded.
        if (element != nullptr && c.expected == 0xFFFFFFFF) {
            EXPECT_EQ(element->draws, 0); // not rendered either
        }
        // The element's layer covers 10 to 60 in both directions, so this pixel stays white. The
        // shade is not bound to a position and darkens it too.
        EXPECT_EQ(f.Pixel(100, 80), c.flags == kLayerShade ? c.expected : 0xFFFFFFFF);
    }
}

// Setting the surface size gives the root and the following layer their new frames at once, but
// leaves a layout pending that the next draw callback runs.
TEST(UIWindowDrawingTest, SurfaceSizeLaysOutTheRootAndFollowingLayers)
{
    DrawFixture f;
    PaintElement* veil = new PaintElement(FrameOf(0, 0, 200, 100), kElementDrawsItself);
    PPoint at{0, 0};
    const layer_id id = f.window->AddLayer(veil, at, 1, kLayerFollowsWindowSize, 0, false);
    f.window->SetBounds(300, 150);
    f.window->SetSurfaceSize(300, 150);
    EXPECT_EQ(f.window->GetSurface()->width, 300);
    EXPECT_EQ(f.root->Frame().Width(), 300);
    EXPECT_EQ(f.root->Frame().Height(), 150);
    EXPECT_EQ(veil->Frame().Width(), 300);
    EXPECT_TRUE(f.window->IsLayoutPending());
    EXPECT_FALSE(f.window->Redraws().back().Differs(FrameOf(0, 0, 300, 150)));
    EXPECT_TRUE(f.window->DrawWindowCallback());
    EXPECT_FALSE(f.window->IsLayoutPending());
    // The point lies outside the old 200 by 100 surface, so the colour proves that the layer was
    // enlarged and drawn in the new part, over the white root.
    EXPECT_EQ(f.Pixel(250, 120), 0xFFFF0000u); // the layer's colour
    (void)id;
}

TEST(UIWindowDrawingTest, DrawWindowCallbackRunsThePendingLayoutFirst)
{
    DrawFixture f;
    f.window->RequestLayout(f.root, 0, PPoint{});
    EXPECT_TRUE(f.window->IsLayoutPending());
    f.window->DrawWindowCallback();
    EXPECT_FALSE(f.window->IsLayoutPending());
}

// Without pixels the pass skips the elements but still clears what was pending, so the window does
// not stay dirty.
TEST(UIWindowDrawingTest, NoSurfacePixelsDrawsNothingButKeepsTheBooks)
{
    DrawFixture f;
    uint8* pixels = f.window->GetSurface()->pixels;
    f.window->GetSurface()->pixels = nullptr; // as after a failed allocation
    const int32 draws = f.root->draws;
    f.window->InvalidateAll();
    f.window->DrawWindowCallback();
    EXPECT_EQ(f.root->draws, draws);
    EXPECT_FALSE(f.window->IsDirty());
    // Gives the surface its own buffer back before the fixture is destroyed.
    f.window->GetSurface()->pixels = pixels;
}

// An element that blends a see-through colour over its frame: what it shows depends on what
// was drawn under it.
class BlendElement : public UIElement {
public:
    BlendElement(const PRect& frame, uint32 flags, uint32 color)
        : UIElement(frame, nullptr, flags, 1, 64000, 1, 64000, 0), color(color)
    {
    }
    // With an alpha of 0x80, blending twice over the same pixels gives another colour than
    // blending once. An area drawn twice, or over a background that was wrongly left out,
    // therefore shows up in the picture.
    void Draw(PBitmap* target) override { target->FillRect(Frame(), kDrawBlend, color); }
    uint32 color;
};

// Two windows with the same tree: in one the store-filling elements say so, and each step
// redraws only what it invalidated; the other repaints everything with no element left out.
// The pictures must be the same after every step.
struct TwinWindows {
    static constexpr int32 kWidth = 120;
    static constexpr int32 kHeight = 80;

    explicit TwinWindows(uint32 seed) : random(seed)
    {
        for (int32 w = 0; w < 2; w++) {
            windows[w].reset(new TestPlatformWindow(kWidth, kHeight));
            roots[w] =
                new PaintElement(FrameOf(0, 0, kWidth, kHeight), kElementDrawsItself, 0xFF102030);
            // The only intended difference between the twins: in window 0 the fillers declare that
            // they store their whole frame, which lets fills beneath them be left out.
            roots[w]->SetStoresWholeFrame(w == 0);
            windows[w]->SetRootElement(roots[w], true, false);
        }
        Grow(roots[0], roots[1], 0);
        for (auto& window : windows) {
            window->InvalidateAll();
            window->DrawWindowCallback();
        }
    }
    // Gives a number from 0 to count - 1. The count must be at least 1, since it is the divisor.
    int32 Pick(int32 count) { return int32(random() % uint32(count)); }
    PRect Inside(const PRect& outer)
    {
        // Often the parent's whole frame or most of it, so that covers happen.
        if (Pick(3) == 0)
            return outer;
        // The result may hang over the outer frame. For an outer frame from 0 to 120, left falls
        // between -4 and 56 and the width between 2 and 121, so partial covers and parts outside
        // the window both occur.
        const float left = outer.left + float(Pick(int32(outer.Width() / 2) + 1)) - 4;
        const float top = outer.top + float(Pick(int32(outer.Height() / 2) + 1)) - 4;
        return PRect{left, top, left + float(Pick(kWidth)) + 2, top + float(Pick(kHeight)) + 2};
    }
    uint32 Color() { return (Pick(3) == 0 ? 0x80000000u : 0xFF000000u) | (random() & 0xFFFFFF); }
    // Children for a pair of twin elements: store fillers, blenders, some hidden, some clipped
    // by a rectangle of their own or clipping their children, some drawing nothing.
    void Grow(UIElement* a, UIElement* b, int32 depth)
    {
        // Depths 0 to 2 get children, at most three per element, so a tree has up to 3 + 9 + 27 =
        // 39 elements below the root. It may also have none.
        if (depth == 3)
            return;
        const int32 count = Pick(4);
        for (int32 i = 0; i < count; i++) {
            const PRect frame = Inside(a->Frame());
            const int32 kind = Pick(6);
            uint32 flags = Pick(5) == 0 ? 0u : uint32(kElementDrawsItself);
            if (Pick(6) == 0)
                flags |= kElementClipsChildren;
            // The random choices are made outside the loops over the two windows. Drawing a number
            // inside them would give the twins different values and make the pictures differ for
            // no good reason.
            const uint32 color = Color();
            UIElement* twins[2];
            for (int32 w = 0; w < 2; w++) {
                UIElement* parent = w == 0 ? a : b;
                // Kinds 0 to 2 become fillers and 3 to 5 blenders, so each is picked about half
                // the time.
                if (kind < 3) {
                    auto* filler = Adopt(parent, new PaintElement(frame, flags, color));
                    filler->SetStoresWholeFrame(w == 0);
                    twins[w] = filler;
                } else {
                    twins[w] = Adopt(parent, new BlendElement(frame, flags, color));
                }
                twins[w]->SetFrame(frame);
            }
            const PRect clip = Pick(5) == 0 ? Inside(frame) : PRect{};
            const bool hidden = Pick(7) == 0;
            for (UIElement* twin : twins) {
                twin->SetClipRect(clip);
                if (hidden)
                    twin->Hide();
            }
            // Both lists grow together, so the same index names the twins in the two windows. Step
            // relies on this to apply one change to both.
            elements[0].push_back(twins[0]);
            elements[1].push_back(twins[1]);
            Grow(twins[0], twins[1], depth + 1);
        }
    }
    // A step as a click makes one: an element changes colour, shows or hides, and its frame
    // is invalidated, with now and then another area besides.
    void Step()
    {
        // Used as it is only when the tree came out empty; otherwise the changed element's frame
        // replaces it.
        PRect dirty = FrameOf(float(Pick(kWidth)), float(Pick(kHeight)), float(Pick(60)) + 1,
                              float(Pick(40)) + 1);
        // Guards the pick below, which cannot choose from an empty list.
        if (!elements[0].empty()) {
            const size_t at = size_t(Pick(int32(elements[0].size())));
            const int32 change = Pick(3);
            const uint32 color = Color();
            // Change 0 toggles visibility and 1 or 2 sets the colour. Whatever is not a
            // PaintElement must be a BlendElement, because Grow makes only these two; a third kind
            // would break the static_cast.
            for (int32 w = 0; w < 2; w++) {
                UIElement* element = elements[w][at];
                if (change == 0 && element->HideLevel() > 0)
                    element->Show();
                else if (change == 0)
                    element->Hide();
                else if (auto* filler = dynamic_cast<PaintElement*>(element))
                    filler->color = color;
                else
                    static_cast<BlendElement*>(element)->color = color;
            }
            // The colour is written straight into the element, so the frame has to be invalidated
            // by hand for window 0 to redraw it.
            dirty = elements[0][at]->Frame();
        }
        windows[0]->Invalidate(dirty);
        if (Pick(3) == 0) {
            PRect more = FrameOf(float(Pick(kWidth)), float(Pick(kHeight)), 20, 10);
            windows[0]->Invalidate(more);
        }
        windows[0]->DrawWindowCallback();
        // Window 1 repaints in full at every step and serves as the reference, while window 0
        // keeps its earlier pixels outside the invalidated areas.
        windows[1]->InvalidateAll();
        windows[1]->DrawWindowCallback();
    }
    // The first pixel where the pictures differ, or -1.
    int32 FirstDifference()
    {
        for (int32 y = 0; y < kHeight; y++) {
            for (int32 x = 0; x < kWidth; x++) {
                if (windows[0]->GetSurface()->PixelAt(x, y) !=
                    windows[1]->GetSurface()->PixelAt(x, y))
                    return y * kWidth + x;
            }
        }
        return -1;
    }

    std::mt19937 random;
    TestWindowPtr windows[2];
    PaintElement* roots[2];
    std::vector<UIElement*> elements[2];
};

TEST(UIWindowDrawingTest, CoveredFillsLeftOutDrawTheSamePictureAsAFullRepaint)
{
    // Each seed gives a new tree and 26 comparisons, the first picture and 25 steps. Window 0's
    // picture carries over from step to step, so the test stops at the first difference, where the
    // cause still lies in that step.
    for (uint32 seed = 1; seed <= 60; seed++) {
        TwinWindows twins(seed);
        int32 at = twins.FirstDifference();
        // Splits the index from FirstDifference with the window's width of 120: pixel 1450 is x
        // 10, y 12. The divisor must follow kWidth if that changes.
        ASSERT_EQ(at, -1) << "seed " << seed << ", first picture, pixel " << at % 120 << ","
                          << at / 120;
        for (int32 step = 0; step < 25; step++) {
            twins.Step();
            at = twins.FirstDifference();
            ASSERT_EQ(at, -1) << "seed " << seed << ", step " << step << ", pixel " << at % 120
                              << "," << at / 120;
        }
    }
}

TEST(UIWindowDrawingTest, AFillCoveredByALaterStoreIsNotDrawn)
{
    // The page's fill covers the area in the window's; a blender over part of it does not,
    // and a page clipped by a rectangle of its own covers nothing outside that rectangle.
    DrawFixture f;
    f.root->SetStoresWholeFrame(true);
    PaintElement* page = f.Add(f.root, FrameOf(0, 20, 200, 80), kElementDrawsItself, 0xFF00FF00);
    page->SetStoresWholeFrame(true);
    // Lies over the page but does not declare that it stores its frame, so the page beneath it
    // must still be drawn.
    Adopt(page, new BlendElement(FrameOf(10, 30, 50, 20), kElementDrawsItself, 0x80FF0000));
    // The page covers y 20 to 100. An area from y 10 to 30 reaches above it, so root and page are
    // both drawn; one from y 40 to 60 lies wholly in the page and the root is left out. With the
    // page clipped to x 0 to 50, an area starting at x 100 gets nothing from the page and needs
    // the root again.
    const struct {
        const char* name;
        PRect area;
        PRect pageClip;
        bool rootDrawn;
        bool pageDrawn;
    } cases[] = {
        {"inside the page", FrameOf(100, 40, 20, 20), PRect{}, false, true},
        {"across the page's top", FrameOf(100, 10, 20, 20), PRect{}, true, true},
        {"under the tint", FrameOf(20, 35, 10, 10), PRect{}, false, true},
        {"outside the page's clip", FrameOf(100, 40, 20, 20), FrameOf(0, 20, 50, 80), true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page->SetClipRect(c.pageClip);
        const int32 rootDraws = f.root->draws;
        const int32 pageDraws = page->draws;
        PRect area = c.area;
        f.window->Invalidate(area);
        f.window->DrawWindowCallback();
        EXPECT_EQ(f.root->draws - rootDraws, c.rootDrawn ? 1 : 0);
        EXPECT_EQ(page->draws - pageDraws, c.pageDrawn ? 1 : 0);
    }
    EXPECT_NE(f.Pixel(20, 35), 0xFF00FF00u); // the tint was blended over the page
}

} // namespace
