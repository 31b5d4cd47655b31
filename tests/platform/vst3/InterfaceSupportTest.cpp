// The reference-holding pointer and the queryInterface helpers every object of ours uses.
#include "platform/vst3/InterfaceSupport.h"

#include <gtest/gtest.h>

#include <utility>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"

using namespace vst3;

namespace {

// Counts its references and says when it is gone; an IPluginBase reached two ways is the
// case Via exists for.
class Counted final : public IPluginBase {
public:
    explicit Counted(bool* gone) : fGone(gone) {}
    ~Counted() { *fGone = true; }
    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (!BeginQuery(iid, obj))
            return kInvalidArgument;
        if (ProvideInterface<FUnknown>(this, iid, obj) ||
            ProvideInterface<IPluginBase>(this, iid, obj))
            return kResultOk;
        return kNoInterface;
    }
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.ReleaseAndDelete(this); }
    tresult initialize(FUnknown*) override { return kResultOk; }
    tresult terminate() override { return kResultOk; }
    uint32 Count() const { return fReferences.Count(); }

private:
    RefCount fReferences;
    bool* fGone;
};

} // namespace

TEST(InterfacePtrTest, OwnsExactlyOneReference)
{
    bool gone = false;
    auto* object = new Counted(&gone);
    {
        InterfacePtr<IPluginBase> first = InterfacePtr<IPluginBase>::Adopt(object);
        EXPECT_EQ(object->Count(), 1u);
        InterfacePtr<IPluginBase> copy = first;
        EXPECT_EQ(object->Count(), 2u);
        InterfacePtr<IPluginBase> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(object->Count(), 2u);
        copy = moved;
        EXPECT_EQ(object->Count(), 3u);
        const InterfacePtr<IPluginBase>& self = copy; // a plain `x = x` is a compiler warning
        copy = self;                                   // self-assignment keeps the count
        EXPECT_EQ(object->Count(), 3u);
        InterfacePtr<FUnknown> unknown = QueryInterface<FUnknown>(first.Get());
        EXPECT_EQ(object->Count(), 4u);
        EXPECT_FALSE(QueryInterface<IComponent>(first.Get()));
        EXPECT_EQ(object->Count(), 4u);

        IPluginBase* detached = moved.Detach();
        EXPECT_EQ(object->Count(), 4u);
        detached->release();
        EXPECT_FALSE(gone);
    }
    EXPECT_TRUE(gone);
    EXPECT_FALSE(QueryInterface<IComponent>(static_cast<IPluginBase*>(nullptr)));
}

TEST(InterfacePtrTest, QueryHelpersRefuseMissingArguments)
{
    void* answer = &answer;
    EXPECT_FALSE(BeginQuery(nullptr, &answer));
    EXPECT_EQ(answer, nullptr);
    EXPECT_FALSE(BeginQuery(FUnknown::kIID.bytes, nullptr));
    answer = &answer;
    EXPECT_TRUE(BeginQuery(FUnknown::kIID.bytes, &answer));
    EXPECT_EQ(answer, nullptr);
}
