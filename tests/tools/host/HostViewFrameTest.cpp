// The frame and run loop kestrova-host puts around a view in its window: readable
// descriptors and due timers reach their handlers, a handler may unregister itself or
// another from inside its call, a descriptor that hangs up is not polled again within a
// pass, and a resize goes to the window before the view hears it.
#include "tools/host/HostViewFrame.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

using namespace vst3;

namespace {

// A handler of both kinds that records its calls and runs `onCall` in each.
class RecordingHandler : public IEventHandler, public ITimerHandler {
public:
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!BeginQuery(iid, obj))
            return kInvalidArgument;
        if (ProvideInterface<FUnknown, IEventHandler>(this, iid, obj) ||
            ProvideInterface<IEventHandler>(this, iid, obj) ||
            ProvideInterface<ITimerHandler>(this, iid, obj))
            return kResultOk;
        return kNoInterface;
    }
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.Remove(); } // lives on the stack
    void onFDIsSet(FileDescriptor fd) override
    {
        descriptors.push_back(fd);
        if (onCall)
            onCall();
    }
    void onTimer() override
    {
        timers++;
        if (onCall)
            onCall();
    }
    uint32 References() const { return fReferences.Count(); }

    std::vector<FileDescriptor> descriptors;
    int32 timers = 0;
    std::function<void()> onCall;

private:
    RefCount fReferences;
};

// A view that records the sizes it hears.
class SizedView : public IPlugView {
public:
    tresult queryInterface(const TUID iid, void** obj) override { return kNoInterface; }
    uint32 addRef() override { return 2; }
    uint32 release() override { return 1; }
    tresult isPlatformTypeSupported(FIDString) override { return kResultOk; }
    tresult attached(void*, FIDString) override { return kResultOk; }
    tresult removed() override { return kResultOk; }
    tresult onWheel(float) override { return kResultOk; }
    tresult onKeyDown(char16, int16, int16) override { return kResultOk; }
    tresult onKeyUp(char16, int16, int16) override { return kResultOk; }
    tresult getSize(ViewRect*) override { return kResultOk; }
    tresult onSize(ViewRect* size) override
    {
        heard.push_back(std::to_string(size->right - size->left) + "x" +
                        std::to_string(size->bottom - size->top));
        return kResultOk;
    }
    tresult onFocus(TBool) override { return kResultOk; }
    tresult setFrame(IPlugFrame*) override { return kResultOk; }
    tresult canResize() override { return kResultOk; }
    tresult checkSizeConstraint(ViewRect*) override { return kResultOk; }

    std::vector<std::string> heard;
};

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe()
    {
        int ends[2];
        if (pipe(ends) == 0) {
            read = ends[0];
            write = ends[1];
        }
    }
    ~Pipe()
    {
        if (read >= 0)
            close(read);
        if (write >= 0)
            close(write);
    }
    void Signal() { EXPECT_EQ(1, ::write(write, "x", 1)); }
    void Drain()
    {
        char byte;
        EXPECT_EQ(1, ::read(read, &byte, 1));
    }
};

HostViewFrame* NewFrame(std::vector<std::string>* resizes = nullptr, bool resizeTaken = true)
{
    return new HostViewFrame([resizes, resizeTaken](int32 width, int32 height) {
        if (resizes != nullptr)
            resizes->push_back(std::to_string(width) + "x" + std::to_string(height));
        return resizeTaken;
    });
}

} // namespace

TEST(HostViewFrameTest, TheFrameOffersItsRunLoop)
{
    HostViewFrame* frame = NewFrame();
    auto loop = QueryInterface<IRunLoop>(static_cast<IPlugFrame*>(frame));
    ASSERT_TRUE(loop);
    EXPECT_EQ(static_cast<IRunLoop*>(frame), loop.Get());
    loop.Reset();
    frame->release();
}

TEST(HostViewFrameTest, ReadableDescriptorsAndDueTimersReachTheirHandlers)
{
    HostViewFrame* frame = NewFrame();
    RecordingHandler handler;
    Pipe first, second;
    EXPECT_EQ(kResultOk, frame->registerEventHandler(&handler, first.read));
    EXPECT_EQ(kResultOk, frame->registerEventHandler(&handler, second.read));
    EXPECT_EQ(kResultOk, frame->registerEventHandler(&handler, second.read)); // once only
    EXPECT_EQ(2, frame->CountDescriptors());
    handler.onCall = [&] {
        if (!handler.descriptors.empty() && handler.descriptors.back() == second.read)
            second.Drain();
    };
    frame->Serve(0); // nothing readable
    EXPECT_TRUE(handler.descriptors.empty());
    second.Signal();
    frame->Serve(0);
    EXPECT_EQ(std::vector<FileDescriptor>{second.read}, handler.descriptors);
    handler.onCall = nullptr;

    EXPECT_EQ(kResultOk, frame->registerTimer(&handler, 5));
    const auto start = std::chrono::steady_clock::now();
    frame->Serve(60);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(60));
    EXPECT_GE(handler.timers, 2); // every 5 ms within the 60, as often as it came due

    // Registered handlers are held, and let go when they leave or the frame goes.
    EXPECT_EQ(4u, handler.References()); // the stack's, two descriptors, the timer
    EXPECT_EQ(kResultOk, frame->unregisterTimer(&handler));
    EXPECT_EQ(kResultFalse, frame->unregisterTimer(&handler));
    EXPECT_EQ(3u, handler.References());
    frame->release();
    EXPECT_EQ(1u, handler.References());
}

TEST(HostViewFrameTest, AHandlerMayLeaveFromInsideItsCall)
{
    HostViewFrame* frame = NewFrame();
    RecordingHandler leaving, other;
    Pipe pipe;
    frame->registerEventHandler(&leaving, pipe.read);
    frame->registerEventHandler(&other, pipe.read);
    frame->registerTimer(&leaving, 1);
    // The first handler takes itself and the other one out; the other is not called after.
    leaving.onCall = [&] {
        frame->unregisterEventHandler(&leaving);
        frame->unregisterEventHandler(&other);
        frame->unregisterTimer(&leaving);
    };
    pipe.Signal();
    frame->Serve(20);
    EXPECT_EQ(1u, leaving.descriptors.size() + size_t(leaving.timers));
    EXPECT_TRUE(other.descriptors.empty());
    EXPECT_TRUE(frame->IsEmpty());
    EXPECT_EQ(1u, leaving.References());
    EXPECT_EQ(1u, other.References());
    frame->release();
}

TEST(HostViewFrameTest, AHungUpDescriptorIsReportedOnceAPass)
{
    HostViewFrame* frame = NewFrame();
    RecordingHandler handler;
    Pipe pipe;
    frame->registerEventHandler(&handler, pipe.read);
    close(pipe.write); // readable for ever: poll would answer at once, every time
    pipe.write = -1;
    frame->Serve(30);
    EXPECT_EQ(1u, handler.descriptors.size());
    frame->Serve(0); // the next pass polls it again
    EXPECT_EQ(2u, handler.descriptors.size());
    frame->release();
}

TEST(HostViewFrameTest, BadRegistrationsAreRefused)
{
    HostViewFrame* frame = NewFrame();
    RecordingHandler handler;
    EXPECT_EQ(kInvalidArgument, frame->registerEventHandler(nullptr, 0));
    EXPECT_EQ(kInvalidArgument, frame->registerEventHandler(&handler, -1));
    EXPECT_EQ(kInvalidArgument, frame->registerTimer(&handler, 0)); // would spin
    EXPECT_EQ(kInvalidArgument, frame->registerTimer(nullptr, 10));
    EXPECT_EQ(kInvalidArgument, frame->unregisterEventHandler(nullptr));
    EXPECT_EQ(kResultFalse, frame->unregisterEventHandler(&handler));
    EXPECT_TRUE(frame->IsEmpty());
    EXPECT_EQ(1u, handler.References());
    frame->release();
}

TEST(HostViewFrameTest, AResizeGoesToTheWindowBeforeTheView)
{
    std::vector<std::string> resizes;
    SizedView view;
    const struct {
        const char* name;
        ViewRect size;
        bool taken; // by the window
        tresult result;
        const char* heard; // by the window and the view; "" for neither
    } cases[] = {
        {"a new size", {0, 0, 800, 500}, true, kResultOk, "800x500"},
        {"offset", {10, 20, 610, 420}, true, kResultOk, "600x400"},
        {"refused by the window", {0, 0, 700, 300}, false, kResultFalse, "700x300"},
        {"empty", {0, 0, 0, 300}, true, kInvalidArgument, ""},
        {"upside down", {0, 300, 100, 200}, true, kInvalidArgument, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resizes.clear();
        view.heard.clear();
        HostViewFrame* frame = NewFrame(&resizes, c.taken);
        ViewRect size = c.size;
        EXPECT_EQ(c.result, frame->resizeView(&view, &size));
        const std::vector<std::string> expected = std::string(c.heard).empty()
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{c.heard};
        EXPECT_EQ(expected, resizes);
        EXPECT_EQ(c.taken ? expected : std::vector<std::string>{}, view.heard);
        frame->release();
    }
    HostViewFrame* frame = NewFrame(&resizes);
    ViewRect size{0, 0, 10, 10};
    EXPECT_EQ(kInvalidArgument, frame->resizeView(nullptr, &size));
    EXPECT_EQ(kInvalidArgument, frame->resizeView(&view, nullptr));
    frame->release();
}
