// The plug-in view over a scripted editor, a recording frame and a recording run loop.
// The resize marshalling crosses threads: this file also runs under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PluginView.h"

using namespace vst3;

namespace {

class ScriptedEditor : public PluginEditor {
public:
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
    std::vector<int32> EditorDescriptors() override { return descriptors; }
    void ServeEditor() override
    {
        serves++;
        for (auto call = calls.begin(); call != calls.end();) {
            if (*call > clock) {
                ++call;
                continue;
            }
            ranLate.push_back(clock - *call);
            call = calls.erase(call);
        }
    }
    void UseOwnEventThread(bool use) override { ownThread.push_back(use); }
    int64 EditorDueInMilliseconds() override
    {
        if (calls.empty())
            return idleDue;
        const int64 next = *std::min_element(calls.begin(), calls.end());
        return std::max<int64>(next - clock, 0);
    }
    void WakeEditor() override { wakes++; }
    void SetResizeRequestHandler(ResizeRequest handler) override { request = std::move(handler); }
    tresult SaveEditorImage(const char* path) override { return kResultOk; }

    bool opensSucceed = true;
    std::vector<int32> descriptors{7, 9}; // the kit's wake and the window's connection
    int32 opens = 0;
    int32 closes = 0;
    int32 serves = 0;
    uintptr_t lastParent = 0;
    bool lastOffscreen = false;
    int32 width = 1000;
    int32 height = 600;
    std::vector<bool> ownThread;
    ResizeRequest request;
    // Deferred calls by the simulated millisecond they are due; what is due with none.
    int64 clock = 0;
    std::vector<int64> calls;
    std::vector<int64> ranLate; // how late each call ran, in milliseconds
    int64 idleDue = 0;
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
        sinceFire = 0;
        return kResultOk;
    }
    // Runs the loop's timer over `milliseconds` of simulated time; how often it fired.
    int32 Run(int64 milliseconds, int64* clock)
    {
        int32 fires = 0;
        for (int64 step = 0; step < milliseconds; step++) {
            (*clock)++;
            if (timer == nullptr || ++sinceFire < interval)
                continue;
            sinceFire = 0;
            fires++;
            timer->onTimer();
        }
        return fires;
    }
    tresult unregisterTimer(ITimerHandler* handler) override
    {
        timer = nullptr;
        return kResultOk;
    }

    RefCount fReferences;
    std::vector<int32> descriptors;
    IEventHandler* eventHandler = nullptr;
    ITimerHandler* timer = nullptr;
    TimerInterval interval = 0;
    TimerInterval sinceFire = 0;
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

TEST(PluginViewTest, AttachWithARunLoopRegistersTheKitAndServesOnItsCalls)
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
    EXPECT_EQ(runLoop.descriptors, (std::vector<int32>{7, 9}));
    EXPECT_EQ(runLoop.interval, PluginView::kTimerMilliseconds);
    EXPECT_TRUE(editor.ownThread.empty());
    EXPECT_NE(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeX11EmbedWindowID),
              kResultOk); // once only

    runLoop.eventHandler->onFDIsSet(7);
    runLoop.timer->onTimer();
    EXPECT_EQ(editor.serves, 2);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(editor.closes, 1);
    EXPECT_EQ(runLoop.timer, nullptr);
    EXPECT_EQ(runLoop.eventHandler, nullptr);
    EXPECT_EQ(runLoop.fReferences.Count(), 1u); // the view gave its reference back
    view->release();
}

// The run loop follows the editor's descriptors: a window opened after the attach (a menu's,
// on a connection of its own) joins it at the next serve, and a window whose connection broke
// and that the editor closed leaves it in the serve that closed it, while the others stay.
TEST(PluginViewTest, ADescriptorTheEditorClosedLeavesTheRunLoop)
{
    ScriptedEditor editor;
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    auto* view = new PluginView(&editor, nullptr, nullptr);
    ASSERT_EQ(view->setFrame(&frame), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(0x1234), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    editor.descriptors = {7, 9, 11};
    runLoop.timer->onTimer();
    EXPECT_EQ(runLoop.descriptors, (std::vector<int32>{7, 9, 11}));
    editor.descriptors = {7, 11};
    runLoop.eventHandler->onFDIsSet(9);
    EXPECT_EQ(runLoop.descriptors, (std::vector<int32>{7, 11}));
    ASSERT_NE(runLoop.eventHandler, nullptr);
    runLoop.eventHandler->onFDIsSet(7);
    EXPECT_EQ(runLoop.descriptors, (std::vector<int32>{7, 11}));
    EXPECT_EQ(editor.serves, 3);
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_TRUE(runLoop.descriptors.empty());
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
    runLoop.timer->onTimer();
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].right, 950);
    EXPECT_EQ(frame.resizeThreads[0], std::this_thread::get_id());
    EXPECT_EQ(editor.width, 950); // the host answered with onSize

    editor.request(1100, 640); // on the host's thread: at once
    ASSERT_EQ(frame.resizes.size(), 2u);
    EXPECT_EQ(frame.resizes[1].bottom, 640);
    view->removed();
    view->release();
}

TEST(PluginViewTest, AnIdleEditorKeepsNoTimerAndWorkBringsItBackUntilDone)
{
    ScriptedEditor editor;
    editor.idleDue = -1;
    RecordingRunLoop runLoop;
    RecordingFrame frame(&runLoop);
    PluginView* view = AttachedView(&editor, &frame);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(runLoop.timer, nullptr);
    EXPECT_EQ(view->TimerMilliseconds(), 0u);
    EXPECT_EQ(runLoop.Run(1000, &editor.clock), 0) << "idle: the host's thread sleeps";
    EXPECT_EQ(editor.serves, 0);

    // Deferred calls posted for later: posting wakes the editor's descriptor, the view then
    // keeps a timer until the last has run, each on time, and lets it go.
    const struct {
        int64 dueIn;
        int32 mostFires;
    } posted[] = {{0, 0}, {10, 2}, {250, 8}, {2500, 16}};
    for (const auto& call : posted) {
        SCOPED_TRACE(call.dueIn);
        editor.calls.push_back(editor.clock + call.dueIn);
        editor.ranLate.clear();
        runLoop.eventHandler->onFDIsSet(7);
        const int32 fires = runLoop.Run(call.dueIn + 1000, &editor.clock);
        ASSERT_EQ(editor.ranLate.size(), 1u);
        EXPECT_LE(editor.ranLate[0], int64(PluginView::kTimerMilliseconds));
        EXPECT_LE(fires, call.mostFires);
        EXPECT_EQ(runLoop.timer, nullptr);
        EXPECT_EQ(view->TimerMilliseconds(), 0u);
    }

    // A resize asked from another thread wakes the editor; the run loop's call delivers it.
    std::thread other([&] { editor.request(900, 700); });
    other.join();
    EXPECT_EQ(editor.wakes.load(), 1);
    EXPECT_TRUE(frame.resizes.empty());
    runLoop.eventHandler->onFDIsSet(7);
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0].right, 900);
    EXPECT_EQ(runLoop.timer, nullptr);

    // One the frame cannot take yet waits on the timer, which goes once it is delivered.
    view->setFrame(nullptr);
    editor.request(1000, 640);
    EXPECT_EQ(view->TimerMilliseconds(), PluginView::kTimerMilliseconds);
    view->setFrame(&frame);
    EXPECT_LE(runLoop.Run(1000, &editor.clock), 1);
    ASSERT_EQ(frame.resizes.size(), 2u);
    EXPECT_EQ(frame.resizes[1].bottom, 640);
    EXPECT_EQ(runLoop.timer, nullptr);

    view->removed();
    view->release();
}
