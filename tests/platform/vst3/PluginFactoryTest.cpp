// The factory a module hands out, called in-process the way a host calls it: the vendor and
// class tables in all three forms, instance creation, and the host context's reference.
#include "platform/vst3/PluginFactory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/vst3/Component.h"
#include "platform/vst3/HostApplication.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/Strings.h"

using namespace vst3;

namespace {

int sLiveObjects = 0;

// The smallest plug-in object: an IPluginBase and nothing more.
class Plain final : public IPluginBase {
public:
    Plain() { sLiveObjects++; }
    ~Plain() { sLiveObjects--; }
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

private:
    RefCount fReferences;
};

FUnknown* MakePlain()
{
    return new Plain;
}

FUnknown* MakeNothing()
{
    return nullptr;
}

constexpr Uid kPlainCid = MakeUid(0x11111111, 0x22222222, 0x33333333, 0x44444444);
constexpr Uid kFailingCid = MakeUid(0x55555555, 0x66666666, 0x77777777, 0x88888888);
constexpr Uid kUnknownCid = MakeUid(0x99999999, 0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC);

// 62 ASCII characters, then "\xC3\xA9" in bytes 62 and 63 and a "!": the 64-byte field cuts
// before the two-byte character, the 64-unit field holds it as its 63rd unit.
constexpr const char* kLongNamePrefix =
    "Kestrova with a name far too long for one sixty-four byte fiel";
constexpr const char* kLongName =
    "Kestrova with a name far too long for one sixty-four byte fiel\xC3\xA9!";

const ClassRegistration kClasses[] = {
    {kPlainCid, kVstAudioEffectClass, "Kestrova", 0, "Instrument|Synth", "1.5.0", MakePlain},
    {kFailingCid, kVstAudioEffectClass, kLongName, kDistributable, "Fx", "2.0", MakeNothing, 1,
     "Other Vendor", "VST 3.6.0"},
};

class PluginFactoryTest : public testing::Test {
protected:
    PluginFactory fFactory{
        {"Quenwright", "https://quenwright.example", "info@quenwright.example"}, kClasses, 2};
};

} // namespace

TEST_F(PluginFactoryTest, FactoryInfo)
{
    PFactoryInfo info;
    std::memset(&info, 0x7F, sizeof(info));
    ASSERT_EQ(fFactory.getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Quenwright");
    EXPECT_STREQ(info.url, "https://quenwright.example");
    EXPECT_STREQ(info.email, "info@quenwright.example");
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    EXPECT_EQ(info.vendor[sizeof(info.vendor) - 1], 0); // the rest is zeroed
    EXPECT_EQ(fFactory.getFactoryInfo(nullptr), kInvalidArgument);
    EXPECT_EQ(fFactory.countClasses(), 2);
}

TEST_F(PluginFactoryTest, ClassInfoInAllThreeForms)
{
    PClassInfo info;
    ASSERT_EQ(fFactory.getClassInfo(0, &info), kResultOk);
    EXPECT_EQ(std::memcmp(info.cid, kPlainCid.bytes, 16), 0);
    EXPECT_EQ(info.cardinality, kManyInstances);
    EXPECT_STREQ(info.category, "Audio Module Class");
    EXPECT_STREQ(info.name, "Kestrova");

    PClassInfo2 info2;
    ASSERT_EQ(fFactory.getClassInfo2(0, &info2), kResultOk);
    EXPECT_STREQ(info2.subCategories, "Instrument|Synth");
    EXPECT_STREQ(info2.vendor, "Quenwright"); // the factory's, when the class names none
    EXPECT_STREQ(info2.version, "1.5.0");
    EXPECT_STREQ(info2.sdkVersion, kVstVersionString);
    EXPECT_EQ(info2.classFlags, 0u);

    PClassInfoW infoW;
    ASSERT_EQ(fFactory.getClassInfoUnicode(1, &infoW), kResultOk);
    EXPECT_EQ(infoW.cardinality, 1);
    EXPECT_EQ(infoW.classFlags, kDistributable);
    EXPECT_EQ(UTF16FieldToUTF8(infoW.vendor), "Other Vendor");
    EXPECT_EQ(UTF16FieldToUTF8(infoW.sdkVersion), "VST 3.6.0");
    EXPECT_EQ(UTF16FieldToUTF8(infoW.name), std::string(kLongNamePrefix) + "\xC3\xA9");
    ASSERT_EQ(fFactory.getClassInfo2(1, &info2), kResultOk);
    EXPECT_STREQ(info2.name, kLongNamePrefix);

    for (int32 index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(fFactory.getClassInfo(index, &info), kInvalidArgument);
        EXPECT_EQ(fFactory.getClassInfo2(index, &info2), kInvalidArgument);
        EXPECT_EQ(fFactory.getClassInfoUnicode(index, &infoW), kInvalidArgument);
    }
    EXPECT_EQ(fFactory.getClassInfo(0, nullptr), kInvalidArgument);
}

TEST_F(PluginFactoryTest, CreatesInstancesThroughTheAskedInterface)
{
    void* object = nullptr;
    ASSERT_EQ(fFactory.createInstance(kPlainCid.bytes, IPluginBase::kIID.bytes, &object),
              kResultOk);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(sLiveObjects, 1);
    auto* plain = static_cast<IPluginBase*>(object);
    EXPECT_EQ(plain->initialize(nullptr), kResultOk);
    EXPECT_EQ(plain->release(), 0u); // the only reference was the caller's
    EXPECT_EQ(sLiveObjects, 0);

    const struct {
        const char* name;
        Uid cid;
        Uid iid;
        tresult expected;
    } cases[] = {
        {"interface the class lacks", kPlainCid, IComponent::kIID, kNoInterface},
        {"unknown class", kUnknownCid, IPluginBase::kIID, kNoInterface},
        {"class whose creation fails", kFailingCid, IPluginBase::kIID, kOutOfMemory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        object = &object;
        EXPECT_EQ(fFactory.createInstance(c.cid.bytes, c.iid.bytes, &object), c.expected);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(sLiveObjects, 0); // the refused object went away
    }
    EXPECT_EQ(fFactory.createInstance(nullptr, IPluginBase::kIID.bytes, &object), kInvalidArgument);
    EXPECT_EQ(fFactory.createInstance(kPlainCid.bytes, nullptr, &object), kInvalidArgument);
    EXPECT_EQ(fFactory.createInstance(kPlainCid.bytes, IPluginBase::kIID.bytes, nullptr),
              kInvalidArgument);
}

TEST_F(PluginFactoryTest, AnswersEveryFactoryVersion)
{
    for (const Uid& iid :
         {FUnknown::kIID, IPluginFactory::kIID, IPluginFactory2::kIID, IPluginFactory3::kIID}) {
        void* answer = nullptr;
        EXPECT_EQ(fFactory.queryInterface(iid.bytes, &answer), kResultOk);
        EXPECT_EQ(answer, static_cast<IPluginFactory3*>(&fFactory));
        fFactory.release();
    }
    void* answer = &answer;
    EXPECT_EQ(fFactory.queryInterface(IComponent::kIID.bytes, &answer), kNoInterface);
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(fFactory.queryInterface(nullptr, &answer), kInvalidArgument);
    EXPECT_EQ(fFactory.queryInterface(IComponent::kIID.bytes, nullptr), kInvalidArgument);
}

TEST_F(PluginFactoryTest, HoldsTheHostContextUntilTheLastRelease)
{
    auto* host = new HostApplication("kestrova-host");
    IPluginFactory* shared = fFactory.Share();
    ASSERT_EQ(fFactory.setHostContext(host), kResultOk);
    EXPECT_EQ(fFactory.HostContext(), host);
    EXPECT_EQ(host->addRef(), 3u); // ours, the factory's and this one
    host->release();

    shared->addRef();
    EXPECT_EQ(shared->release(), 1u);
    EXPECT_EQ(fFactory.HostContext(), host);
    EXPECT_EQ(shared->release(), 0u); // the host is done with the factory
    EXPECT_EQ(fFactory.HostContext(), nullptr);
    EXPECT_EQ(shared->release(), 0u); // one release too many changes nothing
    EXPECT_EQ(host->release(), 0u);   // deletes it: the factory let go
}

TEST(HostApplicationTest, NameAndRefusals)
{
    HostApplication host("kestrova-host \xE2\x80\x94 test");
    String128 name;
    ASSERT_EQ(host.getName(name), kResultOk);
    EXPECT_EQ(UTF16FieldToUTF8(name), "kestrova-host \xE2\x80\x94 test");
    EXPECT_EQ(host.getName(nullptr), kInvalidArgument);

    TUID cid;
    TUID iid;
    std::memcpy(cid, kPlainCid.bytes, 16);
    std::memcpy(iid, FUnknown::kIID.bytes, 16);
    void* object = &object;
    EXPECT_EQ(host.createInstance(cid, iid, &object), kNoInterface);
    EXPECT_EQ(object, nullptr);

    InterfacePtr<IHostApplication> asHost = QueryInterface<IHostApplication>(&host);
    EXPECT_EQ(asHost.Get(), &host);
    EXPECT_FALSE(QueryInterface<IComponent>(&host));
}
