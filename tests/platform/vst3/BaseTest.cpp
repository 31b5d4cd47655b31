// Result codes and interface IDs, byte for byte as a Linux host expects them.
#include "platform/vst3/Base.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/vst3/AudioProcessor.h"
#include "platform/vst3/Component.h"
#include "platform/vst3/EditController.h"
#include "platform/vst3/Events.h"
#include "platform/vst3/Factory.h"
#include "platform/vst3/Host.h"
#include "platform/vst3/Message.h"
#include "platform/vst3/Parameters.h"
#include "platform/vst3/PlugView.h"
#include "platform/vst3/ProcessContext.h"
#include "platform/vst3/RunLoop.h"
#include "platform/vst3/Stream.h"

using namespace vst3;

namespace {

std::string Hex(const Uid& uid)
{
    char text[33];
    FormatUid(uid, text);
    return text;
}

} // namespace

TEST(ResultCodeTest, AreTheNonCOMValues)
{
    const struct {
        const char* name;
        tresult value;
        tresult expected;
    } cases[] = {
        {"kNoInterface", kNoInterface, -1},        {"kResultOk", kResultOk, 0},
        {"kResultTrue", kResultTrue, 0},           {"kResultFalse", kResultFalse, 1},
        {"kInvalidArgument", kInvalidArgument, 2}, {"kNotImplemented", kNotImplemented, 3},
        {"kInternalError", kInternalError, 4},     {"kNotInitialized", kNotInitialized, 5},
        {"kOutOfMemory", kOutOfMemory, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.value, c.expected);
    }
    static_assert(sizeof(tresult) == 4 && sizeof(TBool) == 1 && sizeof(char16) == 2);
    static_assert(sizeof(String128) == 256);
}

TEST(UidTest, StoresEachWordBigEndianInOrder)
{
    const Uid uid = MakeUid(0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E0F10);
    const unsigned char expected[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(std::memcmp(uid.bytes, expected, 16), 0);

    // FUnknown's ID is where the COM order would differ most visibly: 0xC0 leads the third
    // word and 0x46 ends the last.
    const unsigned char unknown[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
    EXPECT_EQ(std::memcmp(FUnknown::kIID.bytes, unknown, 16), 0);

    const unsigned char component[16] = {0xE8, 0x31, 0xFF, 0x31, 0xF2, 0xD5, 0x43, 0x01,
                                         0x92, 0x8E, 0xBB, 0xEE, 0x25, 0x69, 0x78, 0x02};
    EXPECT_EQ(std::memcmp(IComponent::kIID.bytes, component, 16), 0);
}

TEST(UidTest, PublishedInterfaceIDs)
{
    const struct {
        const char* name;
        Uid iid;
        const char* expected;
    } cases[] = {
        {"FUnknown", FUnknown::kIID, "0000000000000000C000000000000046"},
        {"IPluginBase", IPluginBase::kIID, "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", IPluginFactory::kIID, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::kIID, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::kIID, "4555A2ABC1234E579B12291036878931"},
        {"IComponent", IComponent::kIID, "E831FF31F2D54301928EBBEE25697802"},
        {"IAudioProcessor", IAudioProcessor::kIID, "42043F99B7DA453CA569E79D9AAEC33D"},
        {"IEditController", IEditController::kIID, "DCD7BBE37742448DA874AACC979C759E"},
        {"IComponentHandler", IComponentHandler::kIID, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"IProcessContextRequirements", IProcessContextRequirements::kIID,
         "2A654303EF764E3D95B5FE83730EF6D0"},
        {"IBStream", IBStream::kIID, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"ISizeableStream", ISizeableStream::kIID, "04F9549EE02F4E6E87E86A8747F4E17F"},
        {"IEventList", IEventList::kIID, "3A2C4214346349FEB2C4F397B9695A44"},
        {"IParameterChanges", IParameterChanges::kIID, "A47796630BB64A56B44384A8466FEB9D"},
        {"IParamValueQueue", IParamValueQueue::kIID, "01263A18ED074F6F98C9D3564686F9BA"},
        {"IConnectionPoint", IConnectionPoint::kIID, "70A4156F6E6E4026989148BFAA60D8D1"},
        {"IMessage", IMessage::kIID, "936F033BC6C047DBBB0882F813C1E613"},
        {"IAttributeList", IAttributeList::kIID, "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {"IPlugView", IPlugView::kIID, "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugFrame", IPlugFrame::kIID, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::kIID,
         "65ED96908AC445258AADEF7A72EA703F"},
        {"IHostApplication", IHostApplication::kIID, "58E595CCDB2D49698B6AAF8C36A664E5"},
        {"IRunLoop", IRunLoop::kIID, "18C3536697764F1A9C5B83857A871389"},
        {"IEventHandler", IEventHandler::kIID, "561E65C913A0496F813A2C35654D7983"},
        {"ITimerHandler", ITimerHandler::kIID, "10BDD94F41424774821FAD8FECA72CA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Hex(c.iid), c.expected);
    }
}

TEST(UidTest, EqualityAndNulls)
{
    EXPECT_TRUE(IIDEqual(IComponent::kIID.bytes,
                         MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802).bytes));
    EXPECT_FALSE(IIDEqual(IComponent::kIID.bytes, IAudioProcessor::kIID.bytes));
    EXPECT_FALSE(IIDEqual(nullptr, IComponent::kIID.bytes));
    EXPECT_FALSE(IIDEqual(IComponent::kIID.bytes, nullptr));
    EXPECT_TRUE(UidFromBytes(IBStream::kIID.bytes) == IBStream::kIID);
    EXPECT_FALSE(IBStream::kIID == ISizeableStream::kIID);
}

TEST(UidTest, ParsesWhatItFormats)
{
    Uid uid{};
    ASSERT_TRUE(ParseUid("E831FF31F2D54301928EBBEE25697802", uid));
    EXPECT_TRUE(uid == IComponent::kIID);
    ASSERT_TRUE(ParseUid("e831ff31-f2d54301-928ebbee-25697802", uid));
    EXPECT_TRUE(uid == IComponent::kIID);

    const Uid before = IPlugView::kIID;
    const char* bad[] = {
        "",
        "E831FF31F2D54301928EBBEE2569780",   // 31 digits
        "E831FF31F2D54301928EBBEE256978021", // 33 digits
        "E831FF31F2D54301928EBBEE2569780G",
        "-E831FF31F2D54301928EBBEE25697802",
        "E831-FF31F2D54301928EBBEE25697802",
        "E831FF31F2D54301928EBBEE25697802-",
    };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        uid = before;
        EXPECT_FALSE(ParseUid(text, uid));
        EXPECT_TRUE(uid == before);
    }
    EXPECT_FALSE(ParseUid(nullptr, uid));
}
