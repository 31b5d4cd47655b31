// Drags out of a platform window and drops onto it, over the offscreen kit with a live
// application looper: the drag token, the drop message and where drops go. Threads meet
// here (test thread, application thread, looper): this file also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

#include "KitFixture.h"
#include "framework/PMessage.h"
#include "framework/PSemaphore.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIApplicationWindow.h"
#include "ui/core/UIElement.h"

namespace {

// A multi-character literal is an int whose value the compiler defines, so these constants pin it
// to uint32, the type that drop types are given in here and that What() is compared with.
constexpr uint32 kFileDrop = '_DRP';
constexpr uint32 kMarker = 'mark';

// Takes drops of one type and keeps a copy of each.
class DropTarget : public UIElement {
public:
    // The frame decides which drops can hit the target: AddDropTarget gives it 0,0 to 100,100, and
    // the tests drop at points inside that, such as 20,30 or 40,50.
    DropTarget(const PRect& frame, uint32 type)
        : UIElement(frame, nullptr, kElementReceivesClicks, 1, 64000, 1, 64000, 0)
    {
        AddAcceptedDropType(type);
    }
    // Runs on the application thread during the delivery of a drop. The message is copied because
    // the window empties its own drop message afterwards, so a kept pointer would later read an
    // empty one.
    void MessageReceived(PPoint point, PMessage* message) override
    {
        drops.push_back(*message);
        points.push_back(point);
        // Released last, so a thread that gets past Acquire finds both vectors already filled for
        // this drop. One release is given for each drop, so a test that expects two drops acquires
        // twice.
        arrived.Release();
    }
    std::vector<PMessage> drops; // application thread, then read after `arrived`
    std::vector<PPoint> points;
    PSemaphore arrived;
};

// What reaches the window's looper: drops nobody took, and the marker that ends a wait.
struct LooperRecord {
    // Atomic because the looper's thread counts while the test thread reads.
    std::atomic<int32> drops{0};
    PSemaphore marker;
};

bool RecordLooperDrop(void* user, PMessage* message)
{
    static_cast<LooperRecord*>(user)->drops++;
    return true;
}

bool RecordMarker(void* user, PMessage* message)
{
    static_cast<LooperRecord*>(user)->marker.Release();
    return true;
}

// Runs `work` on the application thread (the kit's) and waits for it.
void OnKitThread(KitFixture& fixture, std::function<void()> work)
{
    // The semaphore lives on this stack frame, and callers pass lambdas that capture their locals
    // by reference. Both are sound only because Acquire holds this function until the work has
    // run. Don't call this from the application thread, which would then wait for work queued to
    // itself.
    PSemaphore done;
    fixture.application->QueueDeferredCall(std::move(work), 0, &done);
    done.Acquire();
}

// Hands the window every kit event injected so far, on the kit's thread, and returns after.
void DeliverEvents(KitFixture& fixture, UIPlatformWindow* window)
{
    // Dispatching directly, instead of waking the kit and waiting, gives a definite end: when this
    // returns, the injected events have been handled and whatever they post to the looper is
    // already queued.
    OnKitThread(fixture, [window] { window->KitWindow()->DispatchEvents(); });
}

DropTarget* AddDropTarget(UIPlatformWindow* window, uint32 type)
{
    // The tests never delete the target; it is handed to the window's tree, and the returned
    // pointer serves only to look into it while the window lives.
    auto* target = new DropTarget(PRect{0, 0, 100, 100}, type);
    // The application thread and the window's own thread work with the same tree, so the child is
    // added under the window lock.
    EXPECT_TRUE(window->LockWindow());
    window->RootElement()->AddChild(target);
    window->UnlockWindow();
    return target;
}

std::vector<PString> Paths(std::initializer_list<const char*> texts)
{
    std::vector<PString> paths;
    for (const char* text : texts) {
        PString path;
        path.SetTo(text);
        paths.push_back(path);
    }
    return paths;
}

// The drops posted so far have reached the looper once a marker posted after them has.
void DrainLooper(UIPlatformWindow* window, LooperRecord& record)
{
    // This relies on the looper serving messages in the order they were posted. RecordMarker must
    // already be registered for kMarker with this same record, or the Acquire below never returns.
    window->PostMessage(kMarker);
    record.marker.Acquire();
}

} // namespace

TEST(UIPlatformWindowDragDropTest, DroppedFilesReachTheTargetAsOneDropMessage)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    DropTarget* target = AddDropTarget(window, kFileDrop);
    // The fractions tell truncation from rounding: 20.7 must arrive as 20, where rounding would
    // give 21.
    fixture.Backend(window)->InjectFileDrop(Paths({"/tmp/a.mid", "/tmp/b c.mid"}), 20.7f, 30.2f);
    fixture.kit->Kit().Wake();
    target->arrived.Acquire();
    // The target releases `arrived` from inside the delivery, before the window has emptied its
    // drop message. Settling lets that pass finish, so the last check below doesn't run too early.
    fixture.Settle();
    // The vectors belong to the application thread, so they are read there. An ASSERT in such a
    // lambda leaves only the lambda, not the test.
    OnKitThread(fixture, [&] {
        ASSERT_EQ(target->drops.size(), 1u);
        const PMessage& drop = target->drops[0];
        EXPECT_EQ(drop.What(), kFileDrop);
        EXPECT_STREQ(drop.FindString("file", 0), "/tmp/a.mid");
        EXPECT_STREQ(drop.FindString("file", 1), "/tmp/b c.mid");
        // Looking one past the last entry gives null, which proves the message holds exactly the
        // two files.
        EXPECT_EQ(drop.FindString("file", 2), nullptr);
        const PPoint point = drop.DropPoint();
        EXPECT_EQ(point.x, 20);
        EXPECT_EQ(point.y, 30);
        EXPECT_EQ(window->DropMessage().What(), 0u); // emptied after the drop
    });
}

TEST(UIPlatformWindowDragDropTest, DropThatNoElementTakesGoesToTheLooper)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    LooperRecord record;
    // No drop target is added in this test, so the looper is the only place left for the drop. The
    // handlers are registered before the injection so that neither message can come too early.
    window->AddHandler(kFileDrop, RecordLooperDrop, &record);
    window->AddHandler(kMarker, RecordMarker, &record);
    fixture.Backend(window)->InjectFileDrop(Paths({"/tmp/song.mid"}), 5, 5);
    // The order matters: the drop has to be dispatched, and so posted, before DrainLooper posts
    // its marker. Otherwise the marker could overtake it and the count would be read as 0.
    DeliverEvents(fixture, window);
    DrainLooper(window, record);
    EXPECT_EQ(record.drops.load(), 1);
}

TEST(UIPlatformWindowDragDropTest, DraggedMessageIsHandedToTheKitAsItsToken)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    OffscreenBackend* backend = fixture.Backend(window);
    PString firstToken;
    OnKitThread(fixture, [&] {
        // This message dies with the lambda. The token is therefore made from the window's
        // DragMessage, the copy that outlives the call, and not from the local one.
        PMessage message('PRD_');
        message.AddString("name", "first");
        window->StartDrag(&message, nullptr, nullptr, nullptr);
        firstToken = UIPlatformWindow::DragToken(&window->DragMessage());
        EXPECT_TRUE(window->KitWindow()->IsDragSourcePending());
        EXPECT_EQ(window->KitWindow()->DragSourcePath(), firstToken);
    });
    // "0x", upper-case hexadecimal without leading zeros, ".pmessage".
    ASSERT_TRUE(firstToken.StartsWith("0x"));
    ASSERT_TRUE(firstToken.EndsWith(".pmessage"));
    // Skipping two characters and scanning to the dot stay within the string only because the two
    // assertions above have established the prefix and the suffix.
    const char* digits = firstToken.String() + 2;
    EXPECT_NE(digits[0], '0');
    for (const char* p = digits; *p != '.'; p++)
        EXPECT_TRUE((*p >= '0' && *p <= '9') || (*p >= 'A' && *p <= 'F')) << firstToken.String();
    ASSERT_EQ(backend->StartedDrags().size(), 1u);
    EXPECT_EQ(backend->StartedDrags()[0], firstToken);

    // A second drag replaces the copy; the token still names the same field.
    OnKitThread(fixture, [&] {
        PMessage message('PRD_');
        message.AddString("name", "second");
        window->StartDrag(&message, nullptr, nullptr, nullptr);
        // The token is built from the address of the window's field, so new contents leave it
        // unchanged while the name read below becomes "second".
        EXPECT_EQ(UIPlatformWindow::DragToken(&window->DragMessage()), firstToken);
        EXPECT_STREQ(window->DragMessage().FindString("name"), "second");
    });
    ASSERT_EQ(backend->StartedDrags().size(), 2u);
    EXPECT_EQ(backend->StartedDrags()[1], firstToken);

    // The system's drag ends: nothing is pending any more.
    WindowEvent ended;
    ended.type = WindowEvent::Type::kDragEnded;
    fixture.Backend(window)->Inject(ended);
    DeliverEvents(fixture, window);
    OnKitThread(fixture, [&] { EXPECT_FALSE(window->KitWindow()->IsDragSourcePending()); });
}

TEST(UIPlatformWindowDragDropTest, FileDragsItsFirstFileAndEmptyOrForeignDragsNothing)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    OffscreenBackend* backend = fixture.Backend(window);
    PMessage noFile(kFileDrop);
    // Off the kit's thread, without a message, and a '_DRP' without "file": no drag.
    window->StartDrag(&noFile, nullptr, nullptr, nullptr);
    OnKitThread(fixture, [&] {
        window->StartDrag(nullptr, nullptr, nullptr, nullptr);
        window->StartDrag(&noFile, nullptr, nullptr, nullptr);
        EXPECT_FALSE(window->KitWindow()->IsDragSourcePending());
    });
    PMessage files(kFileDrop);
    files.AddString("file", "/tmp/phrase.mid");
    files.AddString("file", "/tmp/other.mid");
    window->StartDrag(&files, nullptr, nullptr, nullptr); // test thread: ignored
    // Covers all four calls so far: two from the test thread, one without a message and one
    // without a file.
    EXPECT_TRUE(backend->StartedDrags().empty());
    OnKitThread(fixture, [&] {
        // The same message was ignored on the test thread just above, so only the calling thread
        // can account for the different outcome.
        window->StartDrag(&files, nullptr, nullptr, nullptr);
        EXPECT_EQ(window->DragMessage().What(), 0u); // a file drag copies nothing
    });
    ASSERT_EQ(backend->StartedDrags().size(), 1u);
    EXPECT_EQ(backend->StartedDrags()[0], "/tmp/phrase.mid");
}

TEST(UIPlatformWindowDragDropTest, TokenOfALiveDragMessageDropsACopyOfIt)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    // The target accepts the dragged message's type and not kFileDrop, so it hears nothing unless
    // the dropped path is recognised as a token and turned back into the message.
    DropTarget* target = AddDropTarget(window, 'PRD_');
    PString token;
    OnKitThread(fixture, [&] {
        PMessage message('PRD_');
        // The local message is gone by the time of the drops, so the 7 found later can only come
        // from the window's copy.
        message.AddInt32("index", 7);
        window->StartDrag(&message, nullptr, nullptr, nullptr);
        token = UIPlatformWindow::DragToken(&window->DragMessage());
    });
    // The system's drag may hand the token back with a leading slash.
    for (const PString& path : {token, PString("/") + token}) {
        SCOPED_TRACE(path.String());
        std::vector<PString> paths(1);
        paths[0].SetTo(path.String());
        fixture.Backend(window)->InjectFileDrop(paths, 40, 50);
        fixture.kit->Kit().Wake();
        // Waiting in each round keeps the drops apart. The second round also shows that a drop
        // leaves the drag message in place, since the same token works again.
        target->arrived.Acquire();
    }
    fixture.Settle();
    OnKitThread(fixture, [&] {
        ASSERT_EQ(target->drops.size(), 2u);
        for (const PMessage& drop : target->drops) {
            EXPECT_EQ(drop.What(), uint32('PRD_'));
            EXPECT_EQ(drop.GetInt32("index"), 7);
            EXPECT_EQ(drop.DropPoint().x, 40);
        }
        EXPECT_FALSE(window->KitWindow()->IsDragSourcePending()); // a drop ends the drag out
    });
}

TEST(UIPlatformWindowDragDropTest, TokenThatNamesNoLiveDragMessageDropsNothing)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(200, 100);
    // This target and the looper handler cover both ways a token mistaken for a file path could
    // surface: taken by an element, or passed on as a drop nobody took.
    DropTarget* files = AddDropTarget(window, kFileDrop);
    LooperRecord record;
    window->AddHandler(kFileDrop, RecordLooperDrop, &record);
    window->AddHandler(kMarker, RecordMarker, &record);
    // Its token is well formed and names a real PMessage, yet no window drags that message.
    // Parsing alone is thus not enough: the address must belong to a live drag message.
    PMessage notADragMessage('PRD_');
    for (const PString& path : {PString("0x1234.pmessage"), PString("/0xDEADBEEF.pmessage"),
                                UIPlatformWindow::DragToken(&notADragMessage)}) {
        std::vector<PString> paths(1);
        paths[0].SetTo(path.String());
        fixture.Backend(window)->InjectFileDrop(paths, 10, 10);
    }
    DeliverEvents(fixture, window);
    // Only the marker makes the zero below meaningful; without it a wrongly posted drop might
    // still be waiting in the queue.
    DrainLooper(window, record);
    EXPECT_EQ(record.drops.load(), 0);
    OnKitThread(fixture, [&] {
        EXPECT_TRUE(files->drops.empty());
        EXPECT_EQ(window->DropMessage().What(), 0u);
    });
}

TEST(UIPlatformWindowDragDropTest, ParsesDragTokens)
{
    // The rows fix the grammar: one optional leading slash, "0x", at least one hexadecimal digit
    // of either case, a value of at most 64 bits and the exact suffix. Sixteen F digits still fit,
    // while a 1 in front of them makes 65 bits and is refused.
    const struct {
        const char* path;
        bool token;
        uint64 address;
    } cases[] = {
        {"0x1A.pmessage", true, 0x1A},
        {"/0xff.pmessage", true, 0xFF},
        {"0x7FFFFFFFFFFFFFFF.pmessage", true, 0x7FFFFFFFFFFFFFFFull},
        {"0xFFFFFFFFFFFFFFFF.pmessage", true, 0xFFFFFFFFFFFFFFFFull},
        {"0x1FFFFFFFFFFFFFFFF.pmessage", false, 0}, // beyond 64 bits
        {"0x.pmessage", false, 0},
        {"0x1.pmessag", false, 0},
        {"1x12.pmessage", false, 0},
        {"/tmp/0x12.pmessage", false, 0},
        {"0x1", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        uint64 address = 0;
        EXPECT_EQ(UIPlatformWindow::ParseDragToken(c.path, &address), c.token);
        // The address is compared for accepted tokens only; what a refused one leaves in it is not
        // laid down here.
        if (c.token) {
            EXPECT_EQ(address, c.address);
        }
    }
    EXPECT_FALSE(UIPlatformWindow::ParseDragToken(nullptr, nullptr));
    PMessage message;
    uint64 address = 0;
    ASSERT_TRUE(
        UIPlatformWindow::ParseDragToken(UIPlatformWindow::DragToken(&message).String(), &address));
    // Closes the circle: DragToken writes the message's address and ParseDragToken reads the same
    // number back.
    EXPECT_EQ(address, uint64(uintptr_t(&message)));
}

TEST(UIPlatformWindowDragDropTest, DragCursorClearsCornersLowersAlphaAndDrawsThePointer)
{
    PBitmap image(PRect{0, 0, 24, 30});
    ASSERT_EQ(image.width, 24);
    image.FillRect(PRect{0, 0, 24, 30}, 0, 0xFF102030);
    auto cursor = UIPlatformWindow::CreateDragCursor(&image, 4, 4);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(cursor->width, 24);
    EXPECT_EQ(cursor->height, 30);
    EXPECT_EQ(cursor->hotX, 4);
    // Pixels lie row by row, 24 to a row, so 3,3 is read at index 3 * 24 + 3 = 75.
    const auto at = [&](int32 x, int32 y) { return cursor->pixels[size_t(y) * 24 + x]; };
    // The corner rows mirror each other: 2,2 and 21,27 both lie two pixels in from their corner's
    // edges and are cleared, while 3,3 is already kept. Kept pixels change only in alpha, from
    // 0xFF to 0xDD.
    const struct {
        int32 x, y;
        uint32 pixel;
    } cases[] = {
        {0, 0, 0},
        {2, 2, 0},
        {23, 0, 0},
        {0, 29, 0},
        {21, 27, 0},
        {3, 3, 0xDD102030}, // 255 -> 127 + 63 + 31
        {20, 10, 0xDD102030},
        {4, 4, 0xFF000000},   // the pointer's tip at the hot spot
        {10, 20, 0xFFFFFFFF}, // inside the pointer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        EXPECT_EQ(at(c.x, c.y), c.pixel);
    }
    // Tiny images, hot spots outside and no image at all stay inside their bounds.
    PBitmap tiny(PRect{0, 0, 2, 2});
    ASSERT_NE(UIPlatformWindow::CreateDragCursor(&tiny, -50, 1000), nullptr);
    EXPECT_EQ(UIPlatformWindow::CreateDragCursor(nullptr, 0, 0), nullptr);
}

TEST(UIPlatformWindowDragDropTest, DragWithAnImageSetsTheProcessDragCursor)
{
    KitFixture fixture;
    UIPlatformWindow* window = fixture.OpenWindow(100, 100);
    PBitmap image(PRect{0, 0, 16, 12});
    OnKitThread(fixture, [&] {
        PMessage message('PRD_');
        // Hot spots are truncated like drop points: 3.9 becomes 3, where rounding would give 4.
        PPoint hotSpot{3.9f, 2.2f};
        window->StartDrag(&message, &image, &hotSpot, nullptr);
    });
    auto cursor = UIPlatformWindow::CurrentDragCursor();
    ASSERT_NE(cursor, nullptr);
    EXPECT_TRUE(fixture.Backend(window)->LastDragHadCursor()); // the system drag shows it
    EXPECT_EQ(cursor->width, 16);
    EXPECT_EQ(cursor->hotX, 3);
    EXPECT_EQ(cursor->hotY, 2);
    // The cursor belongs to the process, not to one drag, so a drag without an image has to clear
    // what the previous one set.
    OnKitThread(fixture, [&] {
        PMessage message('PRD_');
        window->StartDrag(&message, nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(UIPlatformWindow::CurrentDragCursor(), nullptr);
    EXPECT_FALSE(fixture.Backend(window)->LastDragHadCursor());
}
