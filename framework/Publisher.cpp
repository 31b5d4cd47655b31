// Publisher notifications. The one subtle point is a subscriber that changes the list from
// its own callback: records are never deleted during a walk (an unsubscribed one is emptied
// and left in place), so the index stays valid, and the walk reads the count anew after
// every call so that a subscriber added meanwhile is reached. The emptied records go when
// the outermost walk ends.
#include "framework/Publisher.h"

Publisher::~Publisher()
{
    Notify(kPublisherGone, 0);
}

void Publisher::Notify(uint32 mask, int32 value)
{
    fNotifyDepth++;
    for (int32 i = 0; i < fSubscribers.Count(); i++) {
        subscriber_info* subscriber = fSubscribers.ItemAt(i);
        const uint32 matched = mask & subscriber->mask;
        // Copied, so that a callback that unsubscribes itself does not destroy the function
        // object that is running.
        if (matched != 0 && subscriber->callback) {
            const subscriber_info::Callback callback = subscriber->callback;
            callback(this, matched, nullptr, value);
        }
    }
    if (--fNotifyDepth == 0 && fUnsubscribed > 0)
        DropUnsubscribed();
}

subscriber_info* Publisher::Subscribe(uint32 mask, subscriber_info::Callback callback)
{
    auto* subscriber = new subscriber_info{mask, std::move(callback), false};
    fSubscribers.AddItem(subscriber);
    return subscriber;
}

bool Publisher::Unsubscribe(subscriber_info* subscriber)
{
    const int32 index = fSubscribers.IndexOf(subscriber);
    if (subscriber == nullptr || index < 0 || subscriber->unsubscribed)
        return false;
    if (fNotifyDepth > 0) {
        subscriber->mask = 0;
        subscriber->callback = nullptr;
        subscriber->unsubscribed = true;
        fUnsubscribed++;
        return true;
    }
    fSubscribers.RemoveItemAt(index);
    return true;
}

int32 Publisher::CountSubscribers() const
{
    return fSubscribers.Count() - fUnsubscribed;
}

void Publisher::DropUnsubscribed()
{
    for (int32 i = fSubscribers.Count() - 1; i >= 0; i--) {
        const subscriber_info* subscriber = fSubscribers.ItemAt(i);
        if (subscriber->unsubscribed)
            fSubscribers.RemoveItemAt(i);
    }
    fUnsubscribed = 0;
}
