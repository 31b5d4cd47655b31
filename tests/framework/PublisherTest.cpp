// Publishers: which subscribers an event reaches and with what, the farewell event, and a
// subscriber list changed from inside a notification.
#include "framework/Publisher.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Call {
    int32 subscriber;
    uint32 matched;
    int32 value;
    bool operator==(const Call& other) const
    {
        return subscriber == other.subscriber && matched == other.matched && value == other.value;
    }
};

subscriber_info::Callback Recorder(std::vector<Call>* calls, int32 subscriber,
                                   Publisher* expected = nullptr)
{
    return [=](Publisher* publisher, uint32 matched, void* pointer, int32 value) {
        EXPECT_EQ(pointer, nullptr);
        if (expected != nullptr) {
            EXPECT_EQ(publisher, expected);
        }
        calls->push_back({subscriber, matched, value});
    };
}

} // namespace

TEST(PublisherTest, NotifyReachesSubscribersSharingABit)
{
    std::vector<Call> calls;
    Publisher publisher;
    publisher.Subscribe(0x6, Recorder(&calls, 1, &publisher));
    publisher.Subscribe(0x1, Recorder(&calls, 2, &publisher));
    publisher.Subscribe(0xFFFFFFFF, Recorder(&calls, 3, &publisher));
    publisher.Notify(0x4, -1);
    const std::vector<Call> expected = {{1, 0x4, -1}, {3, 0x4, -1}};
    EXPECT_EQ(calls, expected);
}

TEST(PublisherTest, DestructorSaysGoodbyeToBit31)
{
    std::vector<Call> calls;
    {
        Publisher publisher;
        publisher.Subscribe(0x80000001, Recorder(&calls, 1));
        publisher.Subscribe(0x1, Recorder(&calls, 2));
        publisher.Subscribe(0x80000000, Recorder(&calls, 3));
    }
    const std::vector<Call> expected = {{1, 0x80000000, 0}, {3, 0x80000000, 0}};
    EXPECT_EQ(calls, expected);
}

TEST(PublisherTest, EmptyCallbackIsSkipped)
{
    std::vector<Call> calls;
    Publisher publisher;
    publisher.Subscribe(0x1, nullptr);
    publisher.Subscribe(0x1, Recorder(&calls, 2));
    publisher.Notify(0x1, 5);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].subscriber, 2);
}

TEST(PublisherTest, SubscribersChangedDuringANotification)
{
    std::vector<Call> calls;
    Publisher publisher;
    subscriber_info* second = nullptr;
    subscriber_info* self = nullptr;
    // The first subscriber removes itself and the next one, and adds a late one.
    self = publisher.Subscribe(0x1, [&](Publisher* p, uint32 matched, void*, int32 value) {
        calls.push_back({1, matched, value});
        EXPECT_TRUE(p->Unsubscribe(self));
        EXPECT_TRUE(p->Unsubscribe(second));
        EXPECT_FALSE(p->Unsubscribe(second)); // once only
        p->Subscribe(0x1, Recorder(&calls, 4));
    });
    second = publisher.Subscribe(0x1, Recorder(&calls, 2));
    publisher.Subscribe(0x1, Recorder(&calls, 3));
    publisher.Notify(0x1, 9);
    const std::vector<Call> expected = {{1, 1, 9}, {3, 1, 9}, {4, 1, 9}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(publisher.CountSubscribers(), 2);

    calls.clear();
    publisher.Notify(0x1, 10);
    const std::vector<Call> after = {{3, 1, 10}, {4, 1, 10}};
    EXPECT_EQ(calls, after);
    EXPECT_FALSE(publisher.Unsubscribe(nullptr));
}
