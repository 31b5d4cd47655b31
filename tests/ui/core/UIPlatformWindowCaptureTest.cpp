// Pointer capture through the window kit over the offscreen backend, the kit's own thread
// serving the window: the backend hears the capture and its release; a lost grab, an unmap,
// a close request and Escape end the drag; motion queued behind motion comes as its latest;
// and every step of a drag is shown in the pass that handled it, also while a layer waits
// for its layout. Threads meet here: this file also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "KitFixture.h"
#include "ui/core/UIDrag.h"
#include "ui/core/UIElement.h"

namespace {

// A bar that a press drags: the white column follows the pointer's x. What it saw is read
// under the window lock, which every event call holds.
class DragBar : public UIElement {
public:
    explicit DragBar(const PRect& frame)
        : UIElement(frame, nullptr, kElementReceivesClicks | kElementDrawsItself, 1, 64000, 1,
                    64000, 0)
    {
    }
    bool AcceptsClicks(PPoint) override { return true; }
    void Draw(PBitmap* target) override
    {
        target->FillRect(Frame(), 0, 0xFF000000);
        target->FillRect(PRect{x, Frame().top, x + 1, Frame().bottom}, 0, 0xFFFFFFFF);
    }
    void MouseDown(PPoint point, int32, int32, int32) override;

    float x = 0;
    std::vector<float> steps;
    std::vector<int32> modifiers;
    std::vector<UIDragEnd> ends;
};

class BarDrag : public UIDrag {
public:
    explicit BarDrag(DragBar* bar) : fBar(bar) {}
    void Moved(const UIPointerSample& at) override
    {
        const PRect old{fBar->x, fBar->Frame().top, fBar->x + 1, fBar->Frame().bottom};
        fBar->x = at.point.x;
        fBar->steps.push_back(at.point.x);
        fBar->modifiers.push_back(at.modifiers);
        Window()->Invalidate(old);
        fBar->Window()->Invalidate(fBar->Frame());
    }
    void Ended(const UIPointerSample&, UIDragEnd how) override { fBar->ends.push_back(how); }

private:
    DragBar* fBar;
};

void DragBar::MouseDown(PPoint point, int32, int32, int32)
{
    static_cast<UIWindowBase*>(Window())->CapturePointer(this, std::make_unique<BarDrag>(this));
}

struct BarFixture {
    explicit BarFixture(uint32 behaviour = 0x3F)
    {
        window = kit.OpenWindow(200, 60, behaviour);
        backend = kit.Backend(window);
        backend->SetReportsModifiers(true); // as X's events carry their state
        bar = new DragBar(PRect{0, 0, 200, 60});
        EXPECT_TRUE(window->LockWindow());
        window->RootElement()->AddChild(bar);
        window->UnlockWindow();
        window->OpenWindow();
        kit.Settle();
    }
    bool Under(const std::function<bool()>& done) { return WaitUnderWindowLock(window, done); }
    void Inject(const WindowEvent& event) { kit.Inject(window, event); }
    void Press(float x)
    {
        Inject(MakePointerEvent(WindowEvent::Type::kPointerPressed, x, 30));
        EXPECT_TRUE(Under([&] { return window->HasPointerCapture(); }));
    }

    KitFixture kit;
    UIPlatformWindow* window = nullptr;
    OffscreenBackend* backend = nullptr;
    DragBar* bar = nullptr; // the window's
};

// The column's pixel in the last frame shown, at row 30.
uint32 ShownAt(OffscreenBackend* backend, int32 x)
{
    int32 width = 0, height = 0;
    const std::vector<uint32> frame = backend->LastFrame(&width, &height);
    if (x < 0 || x >= width || height <= 30)
        return 0;
    return frame[size_t(30) * width + x];
}

} // namespace

TEST(UIPlatformWindowCaptureTest, TheBackendHoldsThePointerUntilTheDragEndsHoweverItEnds)
{
    const struct {
        const char* name;
        std::function<void(BarFixture&)> end;
        UIDragEnd how;
    } cases[] = {
        {"released",
         [](BarFixture& f) {
             f.Inject(MakePointerEvent(WindowEvent::Type::kPointerReleased, 90, 30));
         },
         UIDragEnd::kReleased},
        {"another grab", [](BarFixture& f) { f.backend->LoseCapture(); }, UIDragEnd::kLost},
        {"unmapped",
         [](BarFixture& f) {
             WindowEvent event;
             event.type = WindowEvent::Type::kUnmapped;
             f.Inject(event);
         },
         UIDragEnd::kWindowGone},
        {"a close request",
         [](BarFixture& f) {
             WindowEvent event;
             event.type = WindowEvent::Type::kCloseRequested;
             f.Inject(event);
         },
         UIDragEnd::kWindowGone},
        {"Escape",
         [](BarFixture& f) {
             WindowEvent event;
             event.type = WindowEvent::Type::kKeyPressed;
             event.key = 27;
             f.Inject(event);
         },
         UIDragEnd::kCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BarFixture f(0x3F | kWindowHidesOnQuitRequest); // a close request only hides it
        f.Press(20);
        EXPECT_TRUE(f.backend->IsPointerCaptured());
        EXPECT_FALSE(f.backend->LastCaptureGrabbed()); // the press's own grab will do
        f.Inject(MakePointerEvent(WindowEvent::Type::kPointerMoved, 250, -40, 1, 0x1));
        EXPECT_TRUE(f.Under([&] { return f.bar->steps.size() == 1; }));
        c.end(f);
        EXPECT_TRUE(f.Under([&] { return !f.window->HasPointerCapture(); }));
        f.kit.Settle();
        EXPECT_FALSE(f.backend->IsPointerCaptured());
        ASSERT_TRUE(f.window->LockWindow());
        EXPECT_EQ(f.bar->steps, (std::vector<float>{250}));                // outside the window too
        EXPECT_EQ(f.bar->modifiers, (std::vector<int32>{kModifierShift})); // from the event
        EXPECT_EQ(f.bar->ends, (std::vector<UIDragEnd>{c.how}));
        f.window->UnlockWindow();
    }
}

// Each step is drawn and shown before the next event is taken: the frame the backend holds
// shows the column where the last motion put it.
TEST(UIPlatformWindowCaptureTest, EveryStepIsShownInThePassThatHandledIt)
{
    BarFixture f;
    f.Press(10);
    for (const float x : {20.0f, 35.0f, 60.0f, 61.0f, 150.0f}) {
        SCOPED_TRACE(x);
        const int32 presented = f.backend->PresentCount();
        f.Inject(MakePointerEvent(WindowEvent::Type::kPointerMoved, x, 30));
        EXPECT_TRUE(f.Under([&] {
            return f.bar->x == x && f.backend->PresentCount() > presented &&
                   ShownAt(f.backend, int32(x)) == 0xFFFFFFFFu;
        }));
    }
    f.Inject(MakePointerEvent(WindowEvent::Type::kPointerReleased, 150, 30));
    EXPECT_TRUE(f.Under([&] { return f.bar->ends.size() == 1; }));
}

// A layer waiting for its layout (a hint whose text changed marks its layer) no longer keeps
// a step from being drawn at once: the layout is done first, as a pass does.
TEST(UIPlatformWindowCaptureTest, DrawingAtOnceLaysOutAPendingLayerFirst)
{
    BarFixture f;
    auto* panel = new UIElement(PRect{0, 0, 40, 20}, nullptr, 0, 1, 64000, 1, 64000, 0);
    auto* label = new UIElement(PRect{0, 0, 10, 10}, nullptr, 0, 1, 64000, 1, 64000, 0);
    panel->AddChild(label);
    PPoint at{100, 10};
    ASSERT_TRUE(f.window->LockWindow());
    f.window->AddLayer(panel, at, 1, 0x818, 0, false);
    f.window->UnlockWindow();
    f.kit.Settle();
    bool pending = false;
    bool shownAtOnce = false;
    f.window->RunOnApplicationThread([&] {
        if (!f.window->LockWindow())
            return;
        label->Relayout(0, PPoint{0, 0});
        pending = f.window->IsLayoutPending();
        f.bar->x = 50;
        f.window->Invalidate(f.bar->Frame());
        const int32 presented = f.backend->PresentCount();
        f.window->DrawPendingNow(); // a drag step's end, before the pass goes on
        shownAtOnce =
            f.backend->PresentCount() > presented && ShownAt(f.backend, 50) == 0xFFFFFFFFu;
        f.window->UnlockWindow();
    });
    f.kit.Settle();
    EXPECT_TRUE(pending);
    EXPECT_TRUE(shownAtOnce);
    ASSERT_TRUE(f.window->LockWindow());
    EXPECT_FALSE(f.window->IsLayoutPending());
    f.window->UnlockWindow();
}

TEST(UIPlatformWindowCaptureTest, MotionQueuedBehindMotionComesAsTheLatest)
{
    using Type = WindowEvent::Type;
    OffscreenBackend backend;
    const WindowEvent queued[] = {
        MakePointerEvent(Type::kPointerMoved, 1, 1),
        MakePointerEvent(Type::kPointerMoved, 2, 1),
        MakePointerEvent(Type::kPointerMoved, 3, 1),
        MakePointerEvent(Type::kPointerReleased, 3, 1),
        MakePointerEvent(Type::kPointerMoved, 4, 1, 0),
        MakePointerEvent(Type::kPointerMoved, 5, 1, 0, 1),
        MakePointerEvent(Type::kPointerMoved, 6, 1, 0, 1),
    };
    for (const WindowEvent& event : queued)
        backend.Inject(event);
    std::vector<std::pair<Type, float>> taken;
    WindowEvent event;
    while (backend.NextEvent(event))
        taken.emplace_back(event.type, event.x);
    // The release keeps its place; other buttons or modifiers are other motion.
    EXPECT_EQ(taken, (std::vector<std::pair<Type, float>>{{Type::kPointerMoved, 3},
                                                          {Type::kPointerReleased, 3},
                                                          {Type::kPointerMoved, 4},
                                                          {Type::kPointerMoved, 6}}));
}
