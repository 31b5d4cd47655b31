// InterfaceSupport.h — small tools for implementing and holding VST3 objects: a reference
// count, the per-interface answer of queryInterface, and a pointer that owns one reference.
//
// An implementation of ours typically reads:
//
//   tresult queryInterface(const TUID iid, void** obj) override
//   {
//       if (!BeginQuery(iid, obj))
//           return kInvalidArgument;
//       if (ProvideInterface<FUnknown, IComponent>(this, iid, obj) ||
//           ProvideInterface<IPluginBase, IComponent>(this, iid, obj) ||
//           ProvideInterface<IComponent>(this, iid, obj) ||
//           ProvideInterface<IAudioProcessor>(this, iid, obj))
//           return kResultOk;
//       return kNoInterface;
//   }
//   uint32 addRef() override { return fReferences.Add(); }
//   uint32 release() override { return fReferences.ReleaseAndDelete(this); }
#pragma once

#include <atomic>
#include <utility>

#include "platform/vst3/Base.h"

namespace vst3 {

// The count of an object born holding one reference, its creator's. Any thread.
class RefCount {
public:
    uint32 Add() { return fCount.fetch_add(1, std::memory_order_relaxed) + 1; }

    // Drops one reference and returns the new count; the caller deletes the object at 0.
    uint32 Remove() { return fCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

    // Drops one reference and deletes `self` when it was the last.
    template <class T> uint32 ReleaseAndDelete(T* self)
    {
        const uint32 count = Remove();
        if (count == 0)
            delete self;
        return count;
    }

    uint32 Count() const { return fCount.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32> fCount{1};
};

// The checks that open every queryInterface: false (with *obj nulled where possible) when
// the host passed no ID or no place for the answer.
inline bool BeginQuery(const void* iid, void** obj)
{
    if (obj == nullptr)
        return false;
    *obj = nullptr;
    return iid != nullptr;
}

// When `iid` names I, hands out `self` as an I (reached through Via, which picks the path
// when I is a base along several) with a new reference, and returns true.
template <class I, class Via = I, class T>
bool ProvideInterface(T* self, const void* iid, void** obj)
{
    if (!IIDEqual(iid, I::kIID.bytes))
        return false;
    *obj = static_cast<I*>(static_cast<Via*>(self));
    self->addRef();
    return true;
}

// Owns one reference to a VST3 object and releases it when it goes.
template <class I> class InterfacePtr {
public:
    InterfacePtr() = default;
    ~InterfacePtr() { Reset(); }

    // Takes over the reference the caller holds (from createInstance, queryInterface...).
    static InterfacePtr Adopt(I* object)
    {
        InterfacePtr pointer;
        pointer.fObject = object;
        return pointer;
    }

    // Adds a reference of its own; the caller keeps its own.
    static InterfacePtr Share(I* object)
    {
        if (object != nullptr)
            object->addRef();
        return Adopt(object);
    }

    InterfacePtr(const InterfacePtr& other) : fObject(other.fObject)
    {
        if (fObject != nullptr)
            fObject->addRef();
    }
    InterfacePtr(InterfacePtr&& other) noexcept : fObject(std::exchange(other.fObject, nullptr)) {}
    InterfacePtr& operator=(InterfacePtr other) noexcept
    {
        std::swap(fObject, other.fObject);
        return *this;
    }

    I* Get() const { return fObject; }
    I* operator->() const { return fObject; }
    explicit operator bool() const { return fObject != nullptr; }

    // Hands the reference to the caller, who must release it.
    I* Detach() { return std::exchange(fObject, nullptr); }

    void Reset()
    {
        if (I* object = std::exchange(fObject, nullptr))
            object->release();
    }

private:
    I* fObject = nullptr;
};

// Asks `object` for interface I: a pointer holding the new reference, or an empty one.
template <class I, class From> InterfacePtr<I> QueryInterface(From* object)
{
    void* answer = nullptr;
    if (object == nullptr || object->queryInterface(I::kIID.bytes, &answer) != kResultOk ||
        answer == nullptr)
        return {};
    return InterfacePtr<I>::Adopt(static_cast<I*>(answer));
}

} // namespace vst3
