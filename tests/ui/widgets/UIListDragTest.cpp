// Dragging rows out of a list: the press that becomes a drag, what the drag message names
// (row ids, never addresses), the image the window is given, and the hooks that build or
// refuse a drag.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "WidgetTestSupport.h"
#include "framework/PMessage.h"
#include "ui/widgets/UIList.h"
#include "ui/widgets/UIListItem.h"

namespace {

constexpr uint32 kRowColour = 0xFF336699;

// A window that keeps what it was asked to drag; asked to, it keeps the calls for its
// application thread until the test, standing for that thread, runs them.
class DragWindow : public TestPlatformWindow {
public:
    DragWindow() : TestPlatformWindow(300, 200) {}
    void RunOnApplicationThread(std::function<void()> function) override
    {
        if (!queueCalls) {
            TestPlatformWindow::RunOnApplicationThread(std::move(function));
            return;
        }
        std::lock_guard<std::mutex> guard(fQueueMutex);
        fQueued.push_back(std::move(function));
    }
    size_t RunQueued()
    {
        std::vector<std::function<void()>> calls;
        {
            std::lock_guard<std::mutex> guard(fQueueMutex);
            calls.swap(fQueued);
        }
        for (auto& call : calls)
            call();
        return calls.size();
    }
    void StartDrag(PMessage* message, PBitmap* image, PPoint* hotSpot, void* pointer) override
    {
        dragThread = std::this_thread::get_id();
        drags++;
        if (message != nullptr)
            dragged = *message;
        imageSize = image != nullptr ? PPoint{image->Frame().Width(), image->Frame().Height()}
                                     : PPoint{0, 0};
        if (image != nullptr) {
            firstPixel = image->PixelAt(0, 0);
            lastPixel = image->PixelAt(int32(imageSize.x) - 1, 0);
        }
        if (hotSpot != nullptr)
            hot = *hotSpot;
    }
    int32 drags = 0;
    PMessage dragged;
    PPoint imageSize{0, 0};
    uint32 firstPixel = 0;
    uint32 lastPixel = 0;
    PPoint hot{0, 0};
    std::atomic<bool> queueCalls{false};
    std::thread::id dragThread;

private:
    std::mutex fQueueMutex;
    std::vector<std::function<void()>> fQueued;
};

// Paints its frame, so the default drag image shows it; hands its presses to its row, as an
// element row's element does.
class ColourRow : public UIElement {
public:
    ColourRow()
        : UIElement(PRect{0, 0, 50, 20}, nullptr, kElementReceivesClicks, 1, 64000, 20, 20, 0)
    {
    }
    void Draw(PBitmap* target) override
    {
        const PRect& f = Frame();
        target->FillRect(PRect{f.left, f.top, f.left + 50, f.bottom}, kDrawStore, kRowColour);
    }
    void MouseDown(PPoint point, int32 buttons, int32 clicks, int32 modifiers) override
    {
        if (row != nullptr)
            row->MouseDown(point, buttons, clicks, modifiers);
    }
    UIListItem* row = nullptr;
};

struct DragFixture {
    DragFixture() : useClock(&clock), window(new DragWindow)
    {
        clock.SetAdvanceOnSleep(false); // the hold's task runs when a test moves the clock
        LoadWidgetFonts();
        window->SetRootElement(new UIElement, true, false);
        list = new UIList(true);
        list->rowGap = 0;
        list->margin = 0;
        list->listFlags |= Draggable;
        window->RootElement()->AddChild(list);
        UIElement::AttachToWindow(list, window.get());
        list->SetFrame(PRect{0, 0, 200, 200});
        for (int32 i = 0; i < 4; i++) {
            auto* element = new ColourRow;
            element->row = new UIListItem(nullptr, element);
            list->AddItem(element->row);
        }
        list->LayoutItems(true);
    }
    ~DragFixture()
    {
        clock.SetAdvanceOnSleep(true);
        window.reset();
    }
    DragWindow* Window() const { return static_cast<DragWindow*>(window.get()); }
    PPoint PointOn(int32 index) const
    {
        return PPoint{20, list->ItemAt(index)->Shown()->Frame().top + 5};
    }
    // A left press on row `index` at x = 20, then the pointer's events: `moved` more than the
    // drag distance with the button held and released there, or released where it was.
    void Press(int32 index, bool moved, int32 modifiers = 0)
    {
        const PPoint at = PointOn(index);
        SendPress(window.get(), at, 1, modifiers);
        EXPECT_TRUE(window->HasPointerCapture() || (list->listFlags & Draggable) == 0 ||
                    list->ItemAt(index)->dragFlags == 1); // the press returned, waiting
        if (moved) {
            SendMove(window.get(), PPoint{at.x + 20, at.y});
            SendRelease(window.get(), PPoint{at.x + 20, at.y});
        } else {
            SendRelease(window.get(), at);
        }
        EXPECT_FALSE(window->HasPointerCapture());
    }
    // The manual clock moved 10 ms at a time, each once the task thread sleeps again.
    void Pass(int64 microseconds)
    {
        for (int64 moved = 0; moved < microseconds; moved += 10000) {
            ASSERT_TRUE(clock.WaitForSleepers(1) || window->CountTasks() == 0);
            clock.Advance(std::min<int64>(10000, microseconds - moved));
        }
        ASSERT_TRUE(clock.WaitForSleepers(1) || window->CountTasks() == 0);
    }
    std::vector<uint64> DraggedIDs() const
    {
        std::vector<uint64> ids;
        const void* data = nullptr;
        uint32 size = 0;
        for (int32 n = 0; Window()->dragged.FindData("itemid", 'LLNG', &data, &size, n) == 0; n++) {
            int64 id = 0;
            std::memcpy(&id, data, sizeof(id));
            ids.push_back(uint64(id));
        }
        return ids;
    }
    int32 SelectedCount() const { return list->GetSelectedItems().Count(); }

    PManualClock clock;
    ScopedClockForTesting useClock;
    TestWindowPtr window;
    UIList* list = nullptr;
};

TEST(UIListDragTest, MovedPressDragsThePressedRowByID)
{
    DragFixture f;
    f.Press(2, true);
    ASSERT_EQ(f.Window()->drags, 1);
    EXPECT_EQ(f.Window()->dragged.What(), UIList::kListDropCode);
    EXPECT_EQ(f.DraggedIDs(), std::vector<uint64>{f.list->ItemAt(2)->id});
    EXPECT_EQ(f.Window()->dragged.GetInt32("old_index"), 2);
    EXPECT_EQ(f.Window()->dragged.IndexOf("itemptr", 'ANYT'), -1);
    // The default image: the list's width, the row's height, the row drawn on white.
    EXPECT_EQ(f.Window()->imageSize.x, 200);
    EXPECT_EQ(f.Window()->imageSize.y, 20);
    EXPECT_EQ(f.Window()->firstPixel, kRowColour);
    EXPECT_EQ(f.Window()->lastPixel, 0xFFFFFFFFu);
    EXPECT_EQ(f.Window()->hot.x, 20);
    EXPECT_EQ(f.Window()->hot.y, 5);
    EXPECT_EQ(f.list->ItemAt(2)->Shown()->Frame().top, 40); // frames put back
    EXPECT_EQ(f.list->Frame().top, 0);
    EXPECT_EQ(UIListItem::PressedRow(), nullptr);

    // The dragged ids find the row while it lives, and nothing once it is gone.
    TList<UIListItem*> rows;
    EXPECT_EQ(UIList::ResolveDragRows(f.Window()->dragged, &rows), f.list);
    EXPECT_EQ(rows.Count(), 1);
    f.list->RemoveAllItems();
    rows.FreeStorage();
    EXPECT_EQ(UIList::ResolveDragRows(f.Window()->dragged, &rows), f.list);
    EXPECT_EQ(rows.Count(), 0);
}

TEST(UIListDragTest, PressesThatStartNoDrag)
{
    const struct {
        const char* name;
        bool moved;
        uint32 flags;
        uint8 dragFlags;
    } cases[] = {
        {"released in place", false, Draggable, 0},
        {"list not draggable", true, 0, 0},
        {"row never dragged", true, Draggable, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DragFixture f;
        f.list->listFlags = (f.list->listFlags & ~uint32(Draggable)) | c.flags;
        f.list->ItemAt(1)->dragFlags = c.dragFlags;
        f.Press(1, c.moved);
        EXPECT_EQ(f.Window()->drags, 0);
        EXPECT_TRUE(f.list->ItemAt(1)->IsSelected());
    }
}

TEST(UIListDragTest, SelectedRowsDragTogetherAndStaySelected)
{
    DragFixture f;
    f.list->listFlags |= MultiItemDrag;
    f.list->SelectRange(1, 2);
    f.Press(2, true);
    ASSERT_EQ(f.Window()->drags, 1);
    EXPECT_EQ(f.DraggedIDs(), (std::vector<uint64>{f.list->ItemAt(1)->id, f.list->ItemAt(2)->id}));
    EXPECT_EQ(f.SelectedCount(), 2);

    // The same press released in place leaves the pressed row alone selected.
    f.Press(2, false);
    EXPECT_EQ(f.Window()->drags, 1);
    EXPECT_EQ(f.SelectedCount(), 1);
    EXPECT_TRUE(f.list->ItemAt(2)->IsSelected());
}

// The press waits for the pointer to go more than 5 px along either axis or for a 1.2 s hold,
// a window task; the press itself returns at once.
TEST(UIListDragTest, TheDragStartsPastTheDistanceOrAfterTheHold)
{
    const struct {
        const char* name;
        PPoint by;  // moved from the press
        int64 held; // microseconds, then released where it is
        bool dragged;
    } cases[] = {
        {"5 px across", PPoint{5, 0}, 0, false},       {"5 px down", PPoint{0, 5}, 0, false},
        {"6 px across", PPoint{6, 0}, 0, true},        {"6 px up", PPoint{0, -6}, 0, true},
        {"held 1.19 s", PPoint{0, 0}, 1190000, false}, {"held 1.2 s", PPoint{0, 0}, 1200000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DragFixture f;
        f.list->listFlags |= MultiItemDrag;
        f.list->SelectRange(1, 2);
        const PPoint at = f.PointOn(2);
        SendPress(f.window.get(), at);
        EXPECT_TRUE(f.window->HasPointerCapture());
        const PPoint to{at.x + c.by.x, at.y + c.by.y};
        if (c.by.x != 0 || c.by.y != 0)
            SendMove(f.window.get(), to);
        f.Pass(c.held);
        ASSERT_TRUE(f.window->LockWindow());
        EXPECT_EQ(f.Window()->drags, c.dragged ? 1 : 0);
        // A drag takes both selected rows and leaves them so; a click selects the pressed one.
        EXPECT_EQ(f.SelectedCount(), 2);
        f.window->UnlockWindow();
        SendRelease(f.window.get(), to);
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_EQ(f.Window()->drags, c.dragged ? 1 : 0);
        EXPECT_EQ(f.SelectedCount(), c.dragged ? 2 : 1);
        EXPECT_TRUE(f.list->ItemAt(2)->IsSelected());
        EXPECT_EQ(UIListItem::PressedRow(), nullptr);
    }
}

// The hold starts the drag on the window's task thread; the rows go out from the application
// thread, and not at all when the press has ended before that thread came to it: then the
// owner hears the pending event, as when the button was up once the wait ended.
TEST(UIListDragTest, AHoldDragsTheRowsOutFromTheApplicationThread)
{
    for (const bool releasedFirst : {false, true}) {
        SCOPED_TRACE(releasedFirst ? "released first" : "held");
        DragFixture f;
        static int32 sPending;
        sPending = 0;
        f.list->eventCallback = [](UIList*, int32, int32) { sPending++; };
        f.Window()->queueCalls = true;
        const PPoint at = f.PointOn(1);
        SendPress(f.window.get(), at);
        const int32 pressEvents = sPending;
        f.Pass(1200000);
        EXPECT_EQ(f.Window()->drags, 0); // the task does not start the window system's drag
        if (releasedFirst)
            SendRelease(f.window.get(), at);
        EXPECT_EQ(f.Window()->RunQueued(), 1u);
        EXPECT_EQ(f.Window()->drags, releasedFirst ? 0 : 1);
        if (!releasedFirst) {
            EXPECT_EQ(f.Window()->dragThread, std::this_thread::get_id());
            SendRelease(f.window.get(), at);
        }
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_EQ(sPending, pressEvents + 1);
        EXPECT_EQ(UIListItem::PressedRow(), nullptr);
        f.Window()->queueCalls = false;
    }
}

// However a press ends before its drag started, it is a click: the selection it deferred comes
// then, and the owner hears it.
TEST(UIListDragTest, AnyEndBeforeTheStartIsAClick)
{
    for (const DragEnding& ending : kEveryDragEnding) {
        SCOPED_TRACE(ending.name);
        DragFixture f;
        static int32 sSelections;
        sSelections = 0;
        f.list->eventCallback = [](UIList*, int32 event, int32) {
            if (event == Reselected)
                sSelections++;
        };
        f.list->listFlags |= MultiItemDrag;
        f.list->SelectRange(0, 1);
        const PPoint at = f.PointOn(1);
        SendPress(f.window.get(), at);
        SendMove(f.window.get(), PPoint{at.x + 3, at.y});
        ending.end(f.window.get(), PPoint{at.x + 3, at.y});
        EXPECT_FALSE(f.window->HasPointerCapture());
        EXPECT_EQ(f.Window()->drags, 0);
        EXPECT_EQ(f.SelectedCount(), 1);
        EXPECT_TRUE(f.list->ItemAt(1)->IsSelected());
        EXPECT_EQ(sSelections, 1);
        f.Pass(1300000);
        EXPECT_EQ(f.Window()->drags, 0); // no hold outlives its press
    }
}

// A row taken out of the list while its press waits drops the wait unheard.
TEST(UIListDragTest, ARowRemovedDuringItsPressDropsTheWait)
{
    DragFixture f;
    const PPoint at = f.PointOn(1);
    SendPress(f.window.get(), at);
    ASSERT_TRUE(f.window->HasPointerCapture());
    ASSERT_TRUE(f.window->LockWindow());
    f.list->RemoveItem(f.list->ItemAt(1), false);
    f.window->UnlockWindow();
    EXPECT_FALSE(f.window->HasPointerCapture());
    SendMove(f.window.get(), PPoint{at.x + 30, at.y});
    f.Pass(1300000);
    SendRelease(f.window.get(), PPoint{at.x + 30, at.y});
    EXPECT_EQ(f.Window()->drags, 0);
    EXPECT_EQ(f.list->CountItems(), 3);
}

TEST(UIListDragTest, HooksBuildTheDragOrRefuseIt)
{
    static int32 sItemCalls;
    sItemCalls = 0;
    {
        DragFixture f;
        f.list->dragItemHook = [](UIList*, UIListItem*, PMessage* message) {
            sItemCalls++;
            message->AddInt32("extra", 7);
        };
        // An owned image from the hook: the list frees it after the window took it.
        f.list->dragImageHook = [](UIList*, UIListItem*, PBitmap** image, bool* owned,
                                   PPoint* hotSpot, PPoint) {
            *image = new PBitmap(PRect{0, 0, 8, 4});
            *owned = true;
            *hotSpot = PPoint{1, 2};
        };
        f.Press(0, true);
        ASSERT_EQ(f.Window()->drags, 1);
        EXPECT_EQ(sItemCalls, 1);
        EXPECT_EQ(f.Window()->dragged.GetInt32("extra"), 7);
        EXPECT_EQ(f.Window()->imageSize.x, 8);
        EXPECT_EQ(f.Window()->hot.y, 2);
    }
    {
        DragFixture f;
        f.list->dragStartHandler = [](UIList*, const TList<UIListItem*>& rows, PMessage* message,
                                      UIList::DragImage* image) {
            message->AddInt32("rows", rows.Count());
            EXPECT_EQ(image->width, 200);
            EXPECT_EQ(image->height, 20);
        };
        f.Press(3, true);
        ASSERT_EQ(f.Window()->drags, 1);
        EXPECT_EQ(f.Window()->dragged.GetInt32("rows"), 1);
        EXPECT_TRUE(f.DraggedIDs().empty()); // the handler built the message itself
    }
    {
        DragFixture f;
        f.list->listFlags |= MultiItemDrag;
        f.list->SelectRange(0, 2);
        f.list->dragStartFilter = [](UIList*, const TList<UIListItem*>&, PMessage*,
                                     UIList::DragImage*) { return false; };
        f.Press(1, true);
        EXPECT_EQ(f.Window()->drags, 0);
        EXPECT_EQ(f.SelectedCount(), 1); // refused: the press ended as a click
        EXPECT_TRUE(f.list->ItemAt(1)->IsSelected());
    }
}

} // namespace
