// The update check on its own thread: the caller never waits for the network, the result
// arrives once from the task's thread, and destroying the task ends a check under way
// without its result being delivered.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "editor/app/UpdateCheck.h"
#include "platform/net/HttpsClient.h"
#include "tests/editor/app/UpdateReplies.h"

namespace {

// What a task delivered, waited for by the test.
struct Delivery {
    std::mutex mutex;
    std::condition_variable changed;
    int calls = 0;
    int32 result = 99;
    std::string version;
    std::thread::id thread;

    UpdateCheckTask::Finished Receiver()
    {
        return [this](int32 r, const PString& v) {
            std::lock_guard<std::mutex> guard(mutex);
            calls++;
            result = r;
            version = v.String();
            thread = std::this_thread::get_id();
            changed.notify_all();
        };
    }
    bool WaitForCall()
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(20), [this] { return calls > 0; });
    }
};

SupportSettings Configured()
{
    SupportSettings settings;
    settings.updateHost = "updates.example.org";
    return settings;
}

void WaitUntil(const std::function<bool()>& condition)
{
    for (int i = 0; i < 20000 && !condition(); i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(UpdateCheckTaskTest, TheResultArrivesFromTheTasksThread)
{
    FakeHttpsClient client;
    client.SetReply(editor_test::OkReply("Latest version: 1.7.2<br>"));
    client.Hold(); // the "network" answers only once the caller has moved on
    Delivery delivery;
    std::unique_ptr<UpdateCheckTask> task =
        UpdateCheckTask::Start(Configured(), client, delivery.Receiver());
    ASSERT_NE(task, nullptr);
    WaitUntil([&] { return client.WaitingCount() == 1; });
    EXPECT_FALSE(task->IsFinished());
    client.Release();
    ASSERT_TRUE(delivery.WaitForCall());
    WaitUntil([&] { return task->IsFinished(); });
    EXPECT_TRUE(task->IsFinished());
    task.reset();
    std::lock_guard<std::mutex> guard(delivery.mutex);
    EXPECT_EQ(delivery.calls, 1);
    EXPECT_EQ(delivery.result, 1);
    EXPECT_EQ(delivery.version, "1.7.2");
    EXPECT_NE(delivery.thread, std::this_thread::get_id());
}

TEST(UpdateCheckTaskTest, WithoutAHostTheTaskReportsNoInformation)
{
    FakeHttpsClient client;
    client.SetReply(editor_test::OkReply("Latest version: 9.0.0"));
    Delivery delivery;
    std::unique_ptr<UpdateCheckTask> task =
        UpdateCheckTask::Start(SupportSettings(), client, delivery.Receiver());
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(delivery.WaitForCall());
    task.reset();
    EXPECT_EQ(delivery.result, -1);
    EXPECT_TRUE(client.Requests().empty());
}

TEST(UpdateCheckTaskTest, DestroyingTheTaskEndsACheckUnderWay)
{
    FakeHttpsClient client;
    client.SetReply(editor_test::OkReply("Latest version: 9.0.0"));
    client.Hold(); // never released: only the task's cancel ends the request
    Delivery delivery;
    std::unique_ptr<UpdateCheckTask> task =
        UpdateCheckTask::Start(Configured(), client, delivery.Receiver());
    ASSERT_NE(task, nullptr);
    WaitUntil([&] { return client.WaitingCount() == 1; });
    ASSERT_EQ(client.WaitingCount(), 1);
    task.reset();
    EXPECT_EQ(client.WaitingCount(), 0);
    std::lock_guard<std::mutex> guard(delivery.mutex);
    EXPECT_EQ(delivery.calls, 0);
}

} // namespace
