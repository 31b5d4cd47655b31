// Publisher.h — a base class that announces events to subscribers by bits of an event mask.
//
// Each subscriber names the bits it wants; Notify calls, in subscription order, every one
// whose mask shares a bit with the event, passing the shared bits. When the publisher goes
// away its subscribers hear the event kPublisherGone. No lock: one thread at a time (the
// list view's is the window's looper thread).
#pragma once

#include <functional>

#include "framework/TObjectList.h"
#include "framework/Types.h"

class Publisher;

struct subscriber_info {
    using Callback =
        std::function<void(Publisher* publisher, uint32 matched, void* pointer, int32 value)>;

    uint32 mask;
    Callback callback;         // empty: the subscriber is skipped
    bool unsubscribed = false; // left in place by a walk in progress
};

class Publisher {
public:
    static constexpr uint32 kPublisherGone = 0x80000000;

    Publisher() = default;
    Publisher(const Publisher&) = delete;
    Publisher& operator=(const Publisher&) = delete;
    virtual ~Publisher(); // Notify(kPublisherGone, 0), then frees the list

    // Calls each subscriber whose mask shares a bit with `mask`, with this publisher, the
    // shared bits, a null pointer and the value. A subscriber may subscribe or unsubscribe
    // (itself too) from its callback: one added is reached by this walk, one removed is not.
    void Notify(uint32 mask, int32 value);

    // The record is the subscription's handle; it belongs to the publisher.
    subscriber_info* Subscribe(uint32 mask, subscriber_info::Callback callback);
    bool Unsubscribe(subscriber_info* subscriber); // false when it is not subscribed
    int32 CountSubscribers() const;

private:
    void DropUnsubscribed();

    TObjectList<subscriber_info*> fSubscribers; // owns its records
    int32 fNotifyDepth = 0;                     // Notify walks in progress
    int32 fUnsubscribed = 0;                    // records left in place during a walk
};
