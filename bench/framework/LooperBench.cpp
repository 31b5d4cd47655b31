// Posting through a PLooper, beside the plainest queue that does the same work: a std::mutex
// and std::condition_variable around a std::deque, served by one thread that calls the same
// handler. Both sides copy the posted message (a PMessage with one field) on the way in and
// delete it after the handler, so the difference is the looper's own machinery: its queue
// entries and two locks, the semaphore, and the dispatch through the handler table.
//
//   *Throughput   batches of 1000 posts, timed until the handler has seen the last one
//   *RoundTrip    one post at a time, the handler waking the poster; the counter
//                 dispatch_us is the one-way time from the post to the handler's start
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "framework/PLooper.h"
#include "framework/PMessage.h"
#include "framework/PSemaphore.h"

namespace {

constexpr int32 kBatch = 1000;

int64 NowNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// What the handler does on either side: count, add up the post-to-dispatch delay, and wake
// the poster at the end of each batch.
struct Receiver {
    int32 batch = 1;
    int64 received = 0; // handler thread only
    std::atomic<int64> delayTotal{0};
    PSemaphore done;
};

bool Receive(void* user, PMessage* message)
{
    auto* receiver = static_cast<Receiver*>(user);
    receiver->delayTotal.fetch_add(NowNanoseconds() - message->GetInt64("sent"),
                                   std::memory_order_relaxed);
    if (++receiver->received % receiver->batch == 0)
        receiver->done.Release();
    return true;
}

void Stamp(PMessage& message)
{
    const int64 now = NowNanoseconds();
    message.ReplaceData("sent", 'LLNG', sizeof(now), &now);
}

// The peer: a locked deque and one thread.
class PlainQueue {
public:
    PlainQueue(PLooper::HandlerCallback handler, void* user)
        : fHandler(handler), fUser(user), fThread([this] { Serve(); })
    {
    }
    ~PlainQueue()
    {
        {
            std::lock_guard guard(fMutex);
            fStopping = true;
        }
        fAvailable.notify_one();
        fThread.join();
        for (PMessage* message : fQueue)
            delete message;
    }

    void Post(const PMessage& message)
    {
        PMessage* copy = new PMessage(message);
        {
            std::lock_guard guard(fMutex);
            fQueue.push_back(copy);
        }
        fAvailable.notify_one();
    }

private:
    void Serve()
    {
        for (;;) {
            PMessage* message;
            {
                std::unique_lock lock(fMutex);
                fAvailable.wait(lock, [this] { return fStopping || !fQueue.empty(); });
                if (fStopping)
                    return;
                message = fQueue.front();
                fQueue.pop_front();
            }
            fHandler(fUser, message);
            delete message;
        }
    }

    PLooper::HandlerCallback fHandler;
    void* fUser;
    std::mutex fMutex;
    std::condition_variable fAvailable;
    std::deque<PMessage*> fQueue;
    bool fStopping = false;
    std::thread fThread;
};

template <typename Post> void RunBatches(benchmark::State& state, Receiver& receiver, Post post)
{
    PMessage message('tick');
    message.AddInt32("value", 1);
    for (auto _ : state) {
        for (int32 i = 0; i < receiver.batch; i++) {
            Stamp(message);
            post(message);
        }
        receiver.done.Acquire();
    }
    const int64 posts = int64(state.iterations()) * receiver.batch;
    state.SetItemsProcessed(posts);
    state.counters["dispatch_us"] =
        benchmark::Counter(double(receiver.delayTotal.load()) / 1000.0 / double(posts));
}

void BM_LooperThroughput(benchmark::State& state)
{
    Receiver receiver;
    receiver.batch = kBatch;
    PLooper* looper = new PLooper("bench");
    looper->AddHandler('tick', Receive, &receiver);
    looper->Run();
    RunBatches(state, receiver, [looper](PMessage& message) { looper->PostMessage(&message); });
    looper->Quit();
}

void BM_PlainQueueThroughput(benchmark::State& state)
{
    Receiver receiver;
    receiver.batch = kBatch;
    PlainQueue queue(Receive, &receiver);
    RunBatches(state, receiver, [&queue](PMessage& message) { queue.Post(message); });
}

void BM_LooperRoundTrip(benchmark::State& state)
{
    Receiver receiver;
    PLooper* looper = new PLooper("bench");
    looper->AddHandler('tick', Receive, &receiver);
    looper->Run();
    RunBatches(state, receiver, [looper](PMessage& message) { looper->PostMessage(&message); });
    looper->Quit();
}

void BM_PlainQueueRoundTrip(benchmark::State& state)
{
    Receiver receiver;
    PlainQueue queue(Receive, &receiver);
    RunBatches(state, receiver, [&queue](PMessage& message) { queue.Post(message); });
}

} // namespace

BENCHMARK(BM_LooperThroughput)->UseRealTime();
BENCHMARK(BM_PlainQueueThroughput)->UseRealTime();
BENCHMARK(BM_LooperRoundTrip)->UseRealTime();
BENCHMARK(BM_PlainQueueRoundTrip)->UseRealTime();

BENCHMARK_MAIN();
