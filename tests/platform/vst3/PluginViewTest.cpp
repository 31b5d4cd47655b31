// The plug-in view over a scripted editor, a recording frame and a recording run loop, and
// in the stand-ins of hosts' run loops (StandInRunLoops.h). The resize marshalling crosses
// threads: this file also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PluginView.h"
#include "tests/platform/vst3/StandInRunLoops.h"

using namespace vst3;

namespace {

// An editor whose one descriptor is an eventfd the test (or a wake) makes readable, and
// whose serve drains it, as the window kit's does.
class ScriptedEditor : public PluginEditor {
public:
    ScriptedEditor() : descriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ScriptedEditor() override { close(descriptor); }

    bool OpenEditor(uintptr_t parent, bool offscreen) override
    {
        opens++;
        lastParent = parent;
        lastOffscreen = offscreen;
        return opensSucceed;
    }
    void CloseEditor() override { closes++; }
    void GetEditorSize(int32* width, int32* height) override
    {
        *width = this->width;
        *height = this->height;
    }
    bool SetEditorSize(int32 width, int32 height) override
    {
        this->width = width;
        this->height = height;
        return true;
    }
    void ConstrainEditorSize(int32* width, int32* height) override
    {
        *width = std::max(*width, 600);
        *height = std::max(*height, 300);
    }
    bool IsEditorResizable() override { return true; }
    int32 EditorDescriptor() override { return descriptor; }
    void ServeEditor() override
    {
        serves++;
        uint64_t count = 0;
        while (read(descriptor, &count, sizeof count) > 0) {
        }
        if (duringServe)
            duringServe();
    }
    void UseOwnEventThread(bool use) override { ownThread.push_back(use); }
    void WakeEditor() override
    {
        wakes++;
        MakeReadable();
    }
    void SetResizeRequestHandler(ResizeRequest handler) override { request = std::move(handler); }
    tresult SaveEditorImage(const char* path) override { return kResultOk; }

    void MakeReadable()
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = write(descriptor, &one, sizeof one);
    }

    int32 descriptor;
    bool opensSucceed = true;
    int32 opens = 0;
    int32 closes = 0;
    int32 serves = 0;
    uintptr_t lastParent = 0;
    bool lastOffscreen = false;
    int32 width = 1000;
    int32 height = 600;
    std::vector<bool> ownThread;
    ResizeRequest request;
    std::function<void()> duringServe;
    std::atomic<int32> wakes{0};
};

class RecordingRunLoop : public IRunLoop {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!BeginQuery(iid, obj))
            return kInvalidArgument;
        if (ProvideInterface<FUnknown, IRunLoop>(this, iid, obj) ||
            ProvideInterface<IRunLoop>(this, iid, obj))
            return kResultOk;
        return kNoInterface;
    }
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.Remove(); }
    tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override
    {
        descriptors.push_back(fd);
        eventHandler = handler;
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override
    {
        eventHandler = nullptr;
        descriptors.clear();
        return kResultOk;
    }
    tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override
    {
        timer = handler;
        interval = milliseconds;
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        timer = nullptr;
        return kResultOk;
    }
    // The host's timer firing `count` times.
    void FireTimer(int32 count)
    {
        for (int32 i = 0; i < count && timer != nullptr; i++)
            timer->onTimer();
    }

    RefCount fReferences;
    std::vector<int32> descriptors;
    IEventHandler* eventHandler = nullptr;
    ITimerHandler* timer = nullptr;
    TimerInterval interval = 0;
};

// A frame that offers a run loop (or not) and records resize requests.
class RecordingFrame : public IPlugFrame {
public:
    explicit RecordingFrame(IRunLoop* runLoop) : fRunLoop(runLoop) {}
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!BeginQuery(iid, obj))
            return kInvalidArgument;
        if (ProvideInterface<FUnknown, IPlugFrame>(this, iid, obj) ||
            ProvideInterface<IPlugFrame>(this, iid, obj))
            return kResultOk;
        if (fRunLoop != nullptr && IIDEqual(iid, IRunLoop::kIID.bytes)) {
            fRunLoop->addRef();
            *obj = fRunLoop;
            return kResultOk;
        }
        return kNoInterface;
    }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult resizeView(IPlugView* view, ViewRect* newSize) override
    {
        resizes.push_back(*newSize);
        resizeThreads.push_back(std::this_thread::get_id());
        return view->onSize(newSize);
    }

    std::vector<ViewRect> resizes;
    std::vector<std::thread::id> resizeThreads;

private:
    IRunLoop* fRunLoop;
};

// A view attached in `frame` to an X11 parent; null when it refused.
PluginView* AttachedView(ScriptedEditor* editor, RecordingFrame* frame)
{
    auto* view = new PluginView(editor, nullptr, nullptr);
    view->setFrame(frame);
    if (view->attached(reinterpret_cast<void*>(0x1), kPlatformTypeX11EmbedWindowID) == kResultOk)
        return view;
    view->release();
    return nullptr;
}

} // namespace

TEST(PluginViewTest, AttachRegistersOneDescriptorAndOneTimerUntilRemoved)
{
    ScriptedEditor editor;
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    auto* view = new PluginView(&editor, nullptr, nullptr);
    EXPECT_EQ(view->setFrame(&frame), kResultOk);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_NE(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultOk);
    EXPECT_NE(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeHWND), kResultOk);
    EXPECT_NE(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    EXPECT_EQ(editor.lastParent, uintptr_t(0x1234));
    EXPECT_TRUE(view->UsesHostRunLoop());
    EXPECT_EQ(runLoop.descriptors, (std::vector<int32>{editor.descriptor}));
    EXPECT_EQ(runLoop.interval, PluginView::kTimerMilliseconds);
    EXPECT_TRUE(editor.ownThread.empty());
    EXPECT_NE(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeX11EmbedWindowID),
              kResultOk); // once only

    editor.MakeReadable();
    runLoop.eventHandler->onFDIsSet(editor.descriptor);
    EXPECT_EQ(editor.serves, 1);
    EXPECT_TRUE(view->HostServesDescriptor());
    runLoop.timer->onTimer(); // nothing readable, nothing due
    EXPECT_EQ(editor.serves, 1);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(editor.closes, 1);
    EXPECT_EQ(runLoop.timer, nullptr);
    EXPECT_EQ(runLoop.eventHandler, nullptr);
    EXPECT_EQ(runLoop.fReferences.Count(), 1u); // the view gave its reference back
    view->release();
}

TEST(PluginViewTest, WithoutARunLoopTheEditorRunsItsOwnThread)
{
    ScriptedEditor editor;
    RecordingFrame frame(nullptr);
    auto* view = new PluginView(&editor, nullptr, nullptr);
    view->setFrame(&frame);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x99), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    EXPECT_FALSE(view->UsesHostRunLoop());
    view->removed();
    EXPECT_EQ(editor.ownThread, (std::vector<bool>{true, false}));

    editor.opensSucceed = false;
    editor.ownThread.clear();
    EXPECT_NE(view->attached(reinterpret_cast<void*>(0x99), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    EXPECT_EQ(editor.ownThread, (std::vector<bool>{true, false}));
    EXPECT_FALSE(view->IsAttached());
    view->release();
}

TEST(PluginViewTest, SizesAreConstrainedAndReachTheEditor)
{
    ScriptedEditor editor;
    auto* view = new PluginView(&editor, nullptr, nullptr);
    EXPECT_EQ(view->canResize(), kResultOk);
    ViewRect size{};
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.right, 1000);
    EXPECT_EQ(size.bottom, 600);
    ViewRect tooSmall{10, 20, 110, 120};
    ASSERT_EQ(view->checkSizeConstraint(&tooSmall), kResultOk);
    EXPECT_EQ(tooSmall.right, 610);
    EXPECT_EQ(tooSmall.bottom, 320);
    ViewRect newSize{0, 0, 800, 500};
    EXPECT_EQ(view->onSize(&newSize), kResultOk);
    EXPECT_EQ(editor.width, 800);
    ViewRect empty{0, 0, 0, 0};
    EXPECT_NE(view->onSize(&empty), kResultOk);
    EXPECT_NE(view->getSize(nullptr), kResultOk);
    view->release();
}

TEST(PluginViewTest, ResizeRequestsFromAnotherThreadWaitForTheHostThread)
{
    ScriptedEditor editor;
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    PluginView* view = AttachedView(&editor, &frame);
    ASSERT_NE(view, nullptr);
    std::thread other([&] {
        editor.request(900, 700);
        editor.request(950, 720); // the later request replaces the pending one
    });
    other.join();
    EXPECT_TRUE(frame.resizes.empty());
    EXPECT_EQ(editor.wakes.load(), 2); // each made the descriptor readable
    runLoop.timer->onTimer();
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].right, 950);
    EXPECT_EQ(frame.resizeThreads[0], std::this_thread::get_id());
    EXPECT_EQ(editor.width, 950); // the host answered with onSize

    editor.request(1100, 640); // on the host's thread: at once
    ASSERT_EQ(frame.resizes.size(), 2u);
    EXPECT_EQ(frame.resizes[1].bottom, 640);

    // One the frame cannot take yet waits for the timer, also in a host that calls back.
    runLoop.eventHandler->onFDIsSet(editor.descriptor);
    ASSERT_TRUE(view->HostServesDescriptor());
    view->setFrame(nullptr);
    editor.request(1000, 650);
    view->setFrame(&frame);
    runLoop.FireTimer(1);
    ASSERT_EQ(frame.resizes.size(), 3u);
    EXPECT_EQ(frame.resizes[2].bottom, 650);
    view->removed();
    view->release();
}

// How the timer tells hosts apart. A host that calls back for the descriptor is left alone:
// ten seconds of its 30 ms timer serve nothing and look at the descriptor about once a second.
// A host that never calls back is served from every timer call that finds the descriptor
// readable. A host that stopped calling back is noticed within two looks.
TEST(PluginViewTest, TheTimerServesOnlyWhereTheHostDoesNotCallBack)
{
    constexpr int32 kTenSeconds = int32(10000 / PluginView::kTimerMilliseconds);
    ScriptedEditor editor;
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    PluginView* view = AttachedView(&editor, &frame);
    ASSERT_NE(view, nullptr);

    // Before any call back: every timer call looks, and serves what is readable.
    runLoop.FireTimer(5);
    EXPECT_EQ(editor.serves, 0);
    EXPECT_EQ(view->LookCount(), 5);
    editor.MakeReadable();
    runLoop.FireTimer(1);
    EXPECT_EQ(editor.serves, 1);
    EXPECT_FALSE(view->HostServesDescriptor());

    // The host calls back: idle timer calls do nothing but an occasional look.
    editor.MakeReadable();
    runLoop.eventHandler->onFDIsSet(editor.descriptor);
    EXPECT_EQ(editor.serves, 2);
    const int64 looks = view->LookCount();
    runLoop.FireTimer(kTenSeconds);
    EXPECT_EQ(editor.serves, 2);
    EXPECT_LE(view->LookCount() - looks, kTenSeconds / PluginView::kHostCheckTicks + 1);
    EXPECT_TRUE(view->HostServesDescriptor());

    // Readable, and the host stays silent: served within two looks.
    editor.MakeReadable();
    runLoop.FireTimer(2 * PluginView::kHostCheckTicks + 1);
    EXPECT_EQ(editor.serves, 3);
    EXPECT_FALSE(view->HostServesDescriptor());
    view->removed();
    view->release();
}

// A host may call a handler from inside the view's own serve (a loop run inside resizeView),
// or call one it collected before removed: neither serves, neither touches the run loop.
TEST(PluginViewTest, CallsInsideAServeOrAfterRemovedDoNothing)
{
    ScriptedEditor editor;
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    PluginView* view = AttachedView(&editor, &frame);
    ASSERT_NE(view, nullptr);
    IEventHandler* handler = runLoop.eventHandler;
    ITimerHandler* timer = runLoop.timer;
    editor.duringServe = [&] {
        handler->onFDIsSet(editor.descriptor);
        timer->onTimer();
    };
    editor.MakeReadable();
    handler->onFDIsSet(editor.descriptor);
    EXPECT_EQ(editor.serves, 1);

    editor.duringServe = nullptr;
    ASSERT_EQ(view->removed(), kResultOk);
    editor.MakeReadable();
    handler->onFDIsSet(editor.descriptor);
    timer->onTimer();
    EXPECT_EQ(editor.serves, 1);
    EXPECT_TRUE(runLoop.descriptors.empty());
    EXPECT_EQ(runLoop.timer, nullptr);
    view->release();
}

// The view in every stand-in host loop, driven by seeded random steps: the editor's work
// comes (a wake from another thread, a resize asked from there), the host serves, resizes,
// removes the view and attaches it again. After every step: the loop saw no change to its
// lists from inside one of its calls; while attached it holds the editor's one descriptor and
// one timer, registered once an attach; a serve leaves no work behind.
TEST(PluginViewTest, EveryHostLoopKeepsItsListsAndServesTheEditor)
{
    enum class Kind { kMapWalking, kShuffling, kCareful, kTimerPolled };
    const struct {
        const char* name;
        Kind kind;
    } loops[] = {
        {"map walking", Kind::kMapWalking},
        {"shuffling", Kind::kShuffling},
        {"careful", Kind::kCareful},
        {"timer polled", Kind::kTimerPolled},
    };
    for (const auto& l : loops) {
        for (const uint32 seed : {1u, 2u, 3u}) {
            SCOPED_TRACE(l.name);
            SCOPED_TRACE(seed);
            ScriptedEditor editor;
            std::unique_ptr<standin::StandInLoop> loop;
            standin::TimerPolledLoop* polled = nullptr;
            switch (l.kind) {
            case Kind::kMapWalking:
                loop = standin::MakeMapWalkingLoop();
                break;
            case Kind::kShuffling:
                loop = standin::MakeShufflingLoop(seed);
                break;
            case Kind::kCareful:
                loop = standin::MakeCarefulLoop();
                break;
            case Kind::kTimerPolled:
                loop = std::make_unique<standin::TimerPolledLoop>();
                polled = static_cast<standin::TimerPolledLoop*>(loop.get());
                break;
            }
            auto* view = new PluginView(&editor, nullptr, nullptr);
            view->setFrame(loop.get());
            const auto attach = [&] {
                return view->attached(reinterpret_cast<void*>(0x1), kPlatformTypeX11EmbedWindowID);
            };
            ASSERT_EQ(attach(), kResultOk);
            int32 attaches = 1;
            int32 removals = 0;
            const auto serve = [&] {
                if (polled != nullptr)
                    polled->Tick();
                else
                    loop->Serve(3);
            };
            std::mt19937 random(seed);
            for (int32 step = 0; step < 60; step++) {
                SCOPED_TRACE(step);
                switch (random() % 6) {
                case 0:
                    std::thread([&] { editor.WakeEditor(); }).join();
                    break;
                case 1: {
                    if (!view->IsAttached())
                        break; // nobody to ask
                    const int32 width = 700 + int32(random() % 200);
                    std::thread([&] { editor.request(width, 500); }).join();
                    serve();
                    EXPECT_EQ(editor.width, width) << "the asked size was not delivered";
                    break;
                }
                case 2: {
                    ViewRect size{0, 0, 640 + int32(random() % 300), 480};
                    EXPECT_EQ(view->onSize(&size), kResultOk);
                    break;
                }
                case 3:
                    if (view->IsAttached()) {
                        ASSERT_EQ(view->removed(), kResultOk);
                        removals++;
                    } else {
                        ASSERT_EQ(attach(), kResultOk);
                        attaches++;
                    }
                    break;
                default:
                    editor.MakeReadable();
                    serve();
                    if (view->IsAttached()) {
                        pollfd polled{editor.descriptor, POLLIN, 0};
                        EXPECT_EQ(poll(&polled, 1, 0), 0) << "work left behind by a serve";
                    }
                    break;
                }
                EXPECT_EQ(loop->Faults(), std::vector<std::string>{});
                const standin::StandInLoop::Counts& counts = loop->GetCounts();
                EXPECT_EQ(counts.handlerRegistrations, attaches);
                EXPECT_EQ(counts.timerRegistrations, attaches);
                EXPECT_EQ(counts.handlerRemovals, removals);
                EXPECT_EQ(counts.timerRemovals, removals);
                if (view->IsAttached()) {
                    EXPECT_EQ(loop->Descriptors(), std::vector<int32>{editor.descriptor});
                    EXPECT_EQ(loop->CountTimers(), 1);
                } else {
                    EXPECT_TRUE(loop->Descriptors().empty());
                    EXPECT_EQ(loop->CountTimers(), 0);
                }
                if (HasFailure()) {
                    printf("loop %s, seed %u, step %d\n", l.name, seed, step);
                    break;
                }
            }
            if (view->IsAttached())
                view->removed();
            view->setFrame(nullptr);
            view->release();
        }
    }
}
