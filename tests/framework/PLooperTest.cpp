// Loopers: names, start-up, the dispatch order, the quit protocol and the teardown gate.
//
// Handlers write to a journal on the looper thread. A test reads it only after Sync, which
// posts a message whose own callback signals the test: the queue is first in, first out, so
// by then every earlier message has been dispatched. Loopers that quit delete themselves;
// TrackedLooper reports its destruction.
#include "framework/PLooper.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/PMessage.h"
#include "framework/PSemaphore.h"
#include "framework/PThread.h"
#include "framework/Status.h"

namespace {

struct Journal {
    std::mutex mutex;
    std::vector<std::string> entries;
    PSemaphore synced;

    void Add(const std::string& entry)
    {
        std::lock_guard guard(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard guard(mutex);
        return std::exchange(entries, {});
    }
};

// Waits until the looper has dispatched everything posted before this call.
void Sync(PLooper* looper, Journal& journal)
{
    PMessage message('sync');
    message.SetUserValue(&journal);
    message.SetCallback([](void* user, PMessage*) {
        static_cast<Journal*>(user)->synced.Release();
        return true;
    });
    looper->PostMessage(&message);
    journal.synced.Acquire();
}

// One handler's identity: it writes "label" (or "label:what") and answers `answer`.
struct Handler {
    Journal* journal;
    const char* label;
    bool answer;
    bool logWhat = false;
};

bool LogHandler(void* user, PMessage* message)
{
    auto* handler = static_cast<Handler*>(user);
    std::string entry = handler->label;
    if (handler->logWhat) {
        const uint32 what = message->What();
        const char code[] = {char(what >> 24), char(what >> 16), char(what >> 8), char(what), 0};
        entry += std::string(":") + code;
    }
    handler->journal->Add(entry);
    return handler->answer;
}

bool OtherLogHandler(void* user, PMessage* message)
{
    return LogHandler(user, message);
}

class TrackedLooper : public PLooper {
public:
    TrackedLooper(const char* name, PSemaphore* destroyed) : PLooper(name), fDestroyed(destroyed) {}
    ~TrackedLooper() override { fDestroyed->Release(); }

private:
    PSemaphore* fDestroyed;
};

using Strings = std::vector<std::string>;

} // namespace

TEST(PLooperTest, NameIsCopiedAndCutTo63Characters)
{
    const std::string longName(70, 'x');
    const struct {
        const char* name;
        std::string expected;
    } cases[] = {
        {nullptr, "unnamed looper"},
        {"", ""},
        {"window", "window"},
        {longName.c_str(), std::string(63, 'x')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        PLooper looper(c.name);
        EXPECT_EQ(looper.Name(), c.expected);
    }
}

TEST(PLooperTest, MessagesPostedBeforeRunAreDispatchedOnTheLooperThreadInOrder)
{
    Journal journal;
    std::atomic<uint32> handlerThread{0};
    PSemaphore destroyed;
    PLooper* looper = new TrackedLooper("worker", &destroyed);
    Handler any{&journal, "any", false, true};
    looper->AddHandler(PLooper::kAnyWhat, LogHandler, &any);
    looper->AddHandler(
        'thrd',
        [](void* user, PMessage*) {
            *static_cast<std::atomic<uint32>*>(user) = CurrentThreadID();
            return true;
        },
        &handlerThread);
    for (uint32 what : {'one ', 'two ', 'thrd', 'thre'})
        EXPECT_EQ(looper->PostMessage(what), kOK);
    EXPECT_EQ(looper->ThreadID(), 0u);

    const int32 threadID = looper->Run();
    EXPECT_NE(threadID, kNoThreadID);
    EXPECT_EQ(uint32(threadID), looper->ThreadID());
    EXPECT_EQ(looper->Run(), 0) << "a second Run starts nothing";
    Sync(looper, journal);
    EXPECT_EQ(journal.Take(), (Strings{"any:one ", "any:two ", "any:thre"}));
    EXPECT_EQ(handlerThread.load(), uint32(threadID));

    looper->Quit();
    EXPECT_TRUE(destroyed.TryAcquire()) << "gone when Quit returns";
}

TEST(PLooperTest, HandlersAreAskedNewestFirstAndAnyWhatSeesAllButQuitRequests)
{
    Journal journal;
    PLooper* looper = new PLooper("handlers");
    Handler first{&journal, "first", false};
    Handler second{&journal, "second", false};
    Handler any{&journal, "any", false, true};
    Handler taker{&journal, "taker", true};
    looper->AddHandler('test', LogHandler, &first);
    looper->AddHandler('test', LogHandler, &first);      // the same record: ignored
    looper->AddHandler('test', OtherLogHandler, &first); // another callback: a second record
    looper->AddHandler('test', LogHandler, &second);
    looper->AddHandler(PLooper::kAnyWhat, LogHandler, &any);
    looper->Run();

    looper->PostMessage('test');
    Sync(looper, journal);
    EXPECT_EQ(journal.Take(), (Strings{"any:test", "second", "first", "first"}));

    looper->PostMessage('othr');
    PMessage keep(PLooper::kQuitRequest);
    keep.AddData("quit", 'BOOL', 1, "\0");
    looper->PostMessage(&keep);
    Sync(looper, journal);
    EXPECT_EQ(journal.Take(), (Strings{"any:othr"})) << "'****' never sees '_QRQ'";

    // A handler added while the looper runs is asked first; its true ends the walk.
    looper->AddHandler('test', LogHandler, &taker);
    looper->PostMessage('test');
    looper->PostMessage('othr');
    Sync(looper, journal);
    EXPECT_EQ(journal.Take(), (Strings{"taker", "any:othr"}));
    looper->Quit();
}

TEST(PLooperTest, ReplyCallbackTargetAndHandlersAreOfferedInTurn)
{
    static Journal journal;
    int targetObject = 0;
    Context* const target = reinterpret_cast<Context*>(&targetObject);
    SetLooperTargetHandler([](Context* to, PMessage* message) {
        journal.Add("target");
        return false; // the dispatch ends all the same
    });

    PLooper* looper = new PLooper("order");
    Handler handler{&journal, "handler", false};
    looper->AddHandler('test', LogHandler, &handler);
    looper->Run();

    enum Offer { kNone, kDeclines, kTakes };
    const struct {
        const char* name;
        Offer reply;
        Offer callback;
        bool hasTarget;
        Strings expected;
    } cases[] = {
        {"reply takes it", kTakes, kTakes, true, {"reply"}},
        {"callback takes it", kDeclines, kTakes, true, {"reply", "callback"}},
        {"target ends it", kDeclines, kDeclines, true, {"reply", "callback", "target"}},
        {"target alone", kNone, kNone, true, {"target"}},
        {"on to the handlers", kNone, kDeclines, false, {"callback", "handler"}},
        {"handlers only", kNone, kNone, false, {"handler"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PMessage message('test');
        message.SetUserValue(&journal);
        if (c.reply != kNone) {
            const bool takes = c.reply == kTakes;
            message.SetReply([takes](PMessage*, void* user) {
                static_cast<Journal*>(user)->Add("reply");
                return takes;
            });
        }
        if (c.callback == kTakes) {
            message.SetCallback([](void* user, PMessage*) {
                static_cast<Journal*>(user)->Add("callback");
                return true;
            });
        } else if (c.callback == kDeclines) {
            message.SetCallback([](void* user, PMessage*) {
                static_cast<Journal*>(user)->Add("callback");
                return false;
            });
        }
        if (c.hasTarget)
            message.SetTarget(target);
        looper->PostMessage(&message);
        Sync(looper, journal);
        EXPECT_EQ(journal.Take(), c.expected);
    }

    // The posting forms without a message: a null target is no target.
    looper->PostMessage('test', target);
    looper->PostMessage('test', nullptr);
    Sync(looper, journal);
    EXPECT_EQ(journal.Take(), (Strings{"target", "handler"}));

    looper->Quit();
    SetLooperTargetHandler(nullptr);
}

TEST(PLooperTest, QuitRequestsFollowTheQuitFieldThenTheFirstQuitHandler)
{
    enum Field { kNoField, kQuitFalse, kQuitTrue };
    enum QuitHandler { kNoHandler, kRefuses, kAgrees };
    const struct {
        const char* name;
        Field field;
        QuitHandler handler;
        bool quits;
        bool handlerAsked;
    } cases[] = {
        {"quit false keeps it", kQuitFalse, kAgrees, false, false},
        {"quit true ends it unasked", kQuitTrue, kRefuses, true, false},
        {"the handler refuses", kNoField, kRefuses, false, true},
        {"the handler agrees", kNoField, kAgrees, true, true},
        {"no handler, no field", kNoField, kNoHandler, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        PSemaphore destroyed;
        PLooper* looper = new TrackedLooper("quitter", &destroyed);
        Handler any{&journal, "any", false, true};
        looper->AddHandler(PLooper::kAnyWhat, LogHandler, &any);

        struct Asked {
            bool agree;
            int32 calls = 0;
            bool freshRequest = false;
        } asked{c.handler == kAgrees};
        if (c.handler != kNoHandler) {
            looper->AddHandler(
                PLooper::kQuitRequest,
                [](void* user, PMessage* request) {
                    auto* state = static_cast<Asked*>(user);
                    state->calls++;
                    state->freshRequest =
                        request->What() == PLooper::kQuitRequest && request->CountFields() == 0;
                    return state->agree;
                },
                &asked);
        }
        looper->Run();

        PMessage request(PLooper::kQuitRequest);
        request.AddInt32("marker", 1);
        if (c.field != kNoField)
            request.AddData("quit", 'BOOL', 1, c.field == kQuitTrue ? "\1" : "\0");
        looper->PostMessage(&request);
        if (c.quits) {
            destroyed.Acquire(); // deleted by its own thread
        } else {
            Sync(looper, journal);
            EXPECT_FALSE(destroyed.TryAcquire());
            EXPECT_FALSE(looper->IsQuitting());
            looper->Quit();
        }
        EXPECT_EQ(asked.calls, c.handlerAsked ? 1 : 0);
        if (c.handlerAsked) {
            EXPECT_TRUE(asked.freshRequest) << "asked with a new empty request";
        }
        EXPECT_TRUE(journal.Take().empty()) << "'****' never sees '_QRQ'";
    }
}

TEST(PLooperTest, QuitFromAHandlerEndsTheLoopAfterThatDispatch)
{
    // Everything is queued before Run, so the later messages are certainly pending when the
    // handler quits: they are never dispatched.
    Journal journal;
    PSemaphore destroyed;
    PLooper* looper = new TrackedLooper("self quit", &destroyed);
    struct QuitState {
        PLooper* looper;
        Journal* journal;
    } state{looper, &journal};
    looper->AddHandler(
        'quit',
        [](void* user, PMessage*) {
            auto* quitState = static_cast<QuitState*>(user);
            quitState->looper->Quit(); // does not wait for its own thread
            quitState->journal->Add("handler went on");
            return true;
        },
        &state);
    Handler late{&journal, "late", true};
    looper->AddHandler('late', LogHandler, &late);
    looper->PostMessage('quit');
    looper->PostMessage('late');
    looper->Run();
    destroyed.Acquire();
    EXPECT_EQ(journal.Take(), (Strings{"handler went on"}));
}

TEST(PLooperTest, QuitClosesTheGateWhileItWaitsForTheDispatch)
{
    // The looper thread is held inside a dispatch. Quit on a second thread closes the gate
    // and waits; from then on Lock fails at once on every other thread, the looper thread's
    // nested Lock included, and the message posted meanwhile is never dispatched.
    Journal journal;
    PSemaphore destroyed;
    PLooper* looper = new TrackedLooper("gated", &destroyed);
    struct Blocked {
        PLooper* looper;
        Journal* journal;
        PSemaphore entered;
        PSemaphore release;
    } blocked{looper, &journal, {}, {}};
    looper->AddHandler(
        'hold',
        [](void* user, PMessage*) {
            auto* state = static_cast<Blocked*>(user);
            state->entered.Release();
            state->release.Acquire();
            const bool nested = state->looper->Lock();
            if (nested)
                state->looper->Unlock();
            state->journal->Add(nested ? "nested lock taken" : "nested lock refused");
            return true;
        },
        &blocked);
    Handler late{&journal, "late", true};
    looper->AddHandler('late', LogHandler, &late);
    looper->Run();
    looper->PostMessage('hold');
    blocked.entered.Acquire();

    std::thread quitter([looper] { looper->Quit(); });
    // Waits for the dispatch until the gate closes, or is refused at once if it already has.
    EXPECT_FALSE(looper->Lock());
    EXPECT_FALSE(looper->Lock()) << "refused at once now";
    looper->PostMessage('late');
    EXPECT_FALSE(destroyed.TryAcquire());
    blocked.release.Release();
    quitter.join();
    EXPECT_TRUE(destroyed.TryAcquire()) << "Quit destroys the looper before it returns";
    EXPECT_EQ(journal.Take(), (Strings{"nested lock refused"}));
}

TEST(PLooperTest, TheApplicationLooperOutlivesItsQuit)
{
    for (const bool fromItsOwnThread : {false, true}) {
        SCOPED_TRACE(fromItsOwnThread ? "quit request" : "Quit");
        PSemaphore destroyed;
        PLooper* app = new TrackedLooper("APP", &destroyed);
        app->Run();
        if (fromItsOwnThread) {
            app->PostMessage(PLooper::kQuitRequest);
            while (!app->IsQuitting())
                std::this_thread::yield();
        } else {
            app->Quit();
        }
        EXPECT_FALSE(destroyed.TryAcquire());
        EXPECT_FALSE(app->Lock()) << "no lock once quitting, not even the quitting thread";
        app->Unlock(); // does nothing
        EXPECT_EQ(app->PostMessage('late'), kOK);
        delete app; // its owner's job
        EXPECT_TRUE(destroyed.TryAcquire());
    }
}

TEST(PLooperTest, FlattenedMessagesAreRebuiltAndBadImagesDropped)
{
    Journal journal;
    PLooper* looper = new PLooper("images");
    struct Seen {
        Journal* journal;
    } seen{&journal};
    looper->AddHandler(
        'flat',
        [](void* user, PMessage* message) {
            static_cast<Seen*>(user)->journal->Add("value " +
                                                   std::to_string(message->GetInt32("value")));
            return true;
        },
        &seen);
    looper->Run();

    PMessage message('flat');
    message.AddInt32("value", 42);
    std::vector<uint8> image(size_t(message.FlattenedSize()));
    ASSERT_EQ(message.Flatten(image.data(), uint32(image.size())), kOK);
    EXPECT_EQ(looper->PostFlattenedMessage(image.data(), uint32(image.size())), kOK);
    EXPECT_EQ(looper->PostFlattenedMessage(image.data(), uint32(image.size()) - 4), kOK);
    const uint8 garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(looper->PostFlattenedMessage(garbage, sizeof(garbage)), kOK);
    EXPECT_EQ(looper->PostFlattenedMessage(nullptr, 0), kMissingArgument);
    Sync(looper, journal);
    EXPECT_EQ(journal.Take(), (Strings{"value 42"}));
    looper->Quit();
}
