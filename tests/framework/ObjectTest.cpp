// Registered member variables: the name hash, storing into and loading from a message,
// defaults for missing fields, texts cut to their room, arrays and nested objects.
#include "framework/Object.h"

#include <cstring>

#include <gtest/gtest.h>

#include "framework/PBuffer.h"
#include "framework/PMessage.h"
#include "framework/PString.h"

namespace {

// A nested object whose state is one int32.
class Counter : public Object {
public:
    void SaveState(PBuffer* buffer) override { buffer->AddInt32(fCount); }
    int32 LoadState(PBuffer* buffer) override
    {
        if (buffer->BytesLeft() < 4)
            return -1;
        fCount = buffer->ReadInt32();
        return 0;
    }

    int32 fCount = 0;
};

// One member of every type, each set to its default before registration.
class Preferences : public Object {
public:
    Preferences()
    {
        const int32 longDefault = 7;
        const int16 shortDefault = -3;
        const int8 byteDefault = -1;
        const uint8 ubyteDefault = 200;
        const float floatDefault = 1.5f;
        const float rectDefault[4] = {1, 2, 3, 4};
        const float pointDefault[2] = {5, 6};
        fLong = longDefault;
        fShort = shortDefault;
        fByte = byteDefault;
        fUByte = ubyteDefault;
        fFloat = floatDefault;
        std::memcpy(fRect, rectDefault, sizeof(fRect));
        std::memcpy(fPoint, pointDefault, sizeof(fPoint));
        std::strcpy(fArray, "dflt");
        fString = "string default";
        AddMemberVariable('LONG', &fLong, 4, "base_octave", &longDefault);
        AddMemberVariable('SHRT', &fShort, 2, "short", &shortDefault);
        AddMemberVariable('BYTE', &fByte, 1, "byte", &byteDefault);
        AddMemberVariable('UBYT', &fUByte, 1, "ubyte", &ubyteDefault);
        AddMemberVariable('FLOT', &fFloat, 4, "float", &floatDefault);
        AddMemberVariable('RECT', fRect, 16, "rect", rectDefault);
        AddMemberVariable('BPNT', fPoint, 8, "point", pointDefault);
        AddMemberVariable('CARR', fArray, sizeof(fArray), "array", "dflt");
        AddMemberVariable('PSTR', &fString, sizeof(fString), "pstring", "string default");
        AddMemberVariable('CSTR', &fText, sizeof(fText), "text", "text default");
        AddMemberVariable('OBJC', &fCounter, sizeof(fCounter), "counter", nullptr);
        AddMemberVariable('LONG', fInts, sizeof(fInts), "ints", nullptr);
        AddMemberVariable('ZZZZ', &fUnknown, 4, "unknown", nullptr);
    }

    int32 fLong;
    int16 fShort;
    int8 fByte;
    uint8 fUByte;
    float fFloat;
    float fRect[4];
    float fPoint[2];
    char fArray[8];
    PString fString;
    const char* fText = nullptr;
    Counter fCounter;
    int32 fInts[8] = {};
    int32 fUnknown = 0;
};

void Scramble(Preferences& p)
{
    p.fLong = 99;
    p.fShort = 99;
    p.fByte = 99;
    p.fUByte = 99;
    p.fFloat = 99;
    p.fRect[0] = 99;
    p.fPoint[1] = 99;
    std::strcpy(p.fArray, "zz");
    p.fString = "zz";
}

} // namespace

TEST(ObjectTest, MemberNameHash)
{
    const struct {
        const char* name;
        uint32 hash;
    } cases[] = {
        {"", 0},
        {"a", 0x61},
        {"ab", 0x006261},
        {"abc", 0x636261},
        {"abcd", 0x6362C5},             // the fourth byte counts once again
        {"\xFF\xFF\xFF\xFF", 0x0000FE}, // unsigned bytes; 0x10000FE cut to 24 bits
        {nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        EXPECT_EQ(MemberNameHash(c.name), c.hash);
    }
}

TEST(ObjectTest, EmptyMessageSetsEveryDefault)
{
    Preferences p;
    Scramble(p);
    PMessage empty;
    p.LoadMembers(&empty);
    EXPECT_EQ(p.fLong, 7);
    EXPECT_EQ(p.fShort, -3);
    EXPECT_EQ(p.fByte, -1);
    EXPECT_EQ(p.fUByte, 200);
    EXPECT_EQ(p.fFloat, 1.5f);
    EXPECT_EQ(p.fRect[0], 1.0f);
    EXPECT_EQ(p.fPoint[1], 6.0f);
    EXPECT_STREQ(p.fArray, "dflt");
    EXPECT_STREQ(p.fString.String(), "string default");
    ASSERT_NE(p.fText, nullptr);
    EXPECT_STREQ(p.fText, "text default");
    EXPECT_EQ(empty.CountFields(), 0);
}

TEST(ObjectTest, StoreThenLoadRoundTrips)
{
    Preferences source;
    source.fLong = -12;
    source.fShort = 1234;
    source.fByte = -100;
    source.fUByte = 17;
    source.fFloat = 0.25f;
    source.fRect[3] = 44;
    source.fPoint[0] = -8;
    std::strcpy(source.fArray, "chords");
    source.fString = "a longer text than fits inline";
    source.fText = "pointer text";
    source.fCounter.fCount = 41;
    for (int32 i = 0; i < 8; i++)
        source.fInts[i] = i * 10;
    PMessage message;
    source.StoreMembers(&message);

    Preferences loaded;
    loaded.LoadMembers(&message);
    EXPECT_EQ(loaded.fLong, -12);
    EXPECT_EQ(loaded.fShort, 1234);
    EXPECT_EQ(loaded.fByte, -100);
    EXPECT_EQ(loaded.fUByte, 17);
    EXPECT_EQ(loaded.fFloat, 0.25f);
    EXPECT_EQ(loaded.fRect[3], 44.0f);
    EXPECT_EQ(loaded.fPoint[0], -8.0f);
    EXPECT_STREQ(loaded.fArray, "chords");
    EXPECT_STREQ(loaded.fString.String(), "a longer text than fits inline");
    ASSERT_NE(loaded.fText, nullptr);
    EXPECT_STREQ(loaded.fText, "pointer text");
    EXPECT_NE(loaded.fText, message.FindString("text")); // its own copy
    EXPECT_EQ(loaded.fCounter.fCount, 41);
    for (int32 i = 0; i < 8; i++)
        EXPECT_EQ(loaded.fInts[i], i * 10);
}

TEST(ObjectTest, FieldTypesAsStored)
{
    Preferences p;
    PMessage message;
    p.StoreMembers(&message);
    const struct {
        const char* name;
        uint32 type;
        uint32 size;
    } cases[] = {
        {"base_octave", 'LONG', 4}, {"short", 'SHRT', 2}, {"byte", 'BYTE', 1},
        {"ubyte", 'UBYT', 1},       {"float", 'FLOT', 4}, {"rect", 'RECT', 16},
        {"point", 'BPNT', 8},       {"array", 'CSTR', 5}, {"pstring", 'CSTR', 15},
        {"counter", 'PBUF', 4},     {"ints", 'PBUF', 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const void* data = nullptr;
        uint32 size = 0;
        ASSERT_EQ(message.FindData(c.name, c.type, &data, &size), 0);
        EXPECT_EQ(size, c.size);
    }
    // A null 'CSTR' pointer and an unknown type store nothing.
    EXPECT_EQ(message.IndexOf("text", 'ANYT'), -1);
    EXPECT_EQ(message.IndexOf("unknown", 'ANYT'), -1);
}

TEST(ObjectTest, StoringTwiceLeavesOneFieldPerName)
{
    Preferences p;
    PMessage message;
    message.AddString("base_octave", "a field of another type goes too");
    message.AddInt32("unknown", 5); // an unknown member's name is removed as well
    message.AddInt32("kept", 1);
    p.StoreMembers(&message);
    p.fLong = 3;
    p.StoreMembers(&message);
    EXPECT_EQ(message.IndexOf("base_octave", 'ANYT', 1), -1);
    EXPECT_EQ(message.IndexOf("unknown", 'ANYT'), -1);
    EXPECT_EQ(message.GetInt32("base_octave"), 3);
    EXPECT_EQ(message.GetInt32("kept"), 1);
    EXPECT_EQ(message.CountFields(), 12); // eleven members with fields, and "kept"
}

TEST(ObjectTest, FieldOfAnotherTypeCountsAsMissing)
{
    Preferences p;
    p.fLong = 50;
    p.fCounter.fCount = 9;
    PMessage message;
    const int16 shortValue = 4;
    message.AddData("base_octave", 'SHRT', 2, &shortValue);
    message.AddInt32("array", 1);
    message.AddInt32("counter", 1); // not a 'PBUF': the object keeps its state
    const int16 narrow = 5;
    message.AddData("float", 'FLOT', 2, &narrow); // narrower than its type: missing too
    p.LoadMembers(&message);
    EXPECT_EQ(p.fLong, 7);
    EXPECT_STREQ(p.fArray, "dflt");
    EXPECT_EQ(p.fCounter.fCount, 9);
    EXPECT_EQ(p.fFloat, 1.5f);
}

TEST(ObjectTest, TextsAreCutToTheirRoom)
{
    const struct {
        const char* stored;
        const char* loaded;
    } cases[] = {
        {"abcdefghij", "abcdefg"},
        {"abcdefg", "abcdefg"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Preferences p;
        PMessage message;
        message.AddString("array", c.stored);
        p.LoadMembers(&message);
        EXPECT_STREQ(p.fArray, c.loaded);
    }

    // A default longer than the array is cut the same way.
    class Small : public Object {
    public:
        Small() { AddMemberVariable('CARR', fText, sizeof(fText), "t", "abcdefghij"); }
        char fText[4] = {};
    } small;
    PMessage empty;
    small.LoadMembers(&empty);
    EXPECT_STREQ(small.fText, "abc");
}

TEST(ObjectTest, LongNamesUseTheirFirst31Characters)
{
    const char* longName = "abcdefghijklmnopqrstuvwxyz0123456789ABCD"; // 40 characters
    class Long : public Object {
    public:
        explicit Long(const char* name) { AddMemberVariable('LONG', &fValue, 4, name, nullptr); }
        int32 fValue = 0;
    };
    Long source(longName);
    source.fValue = 77;
    PMessage message;
    source.StoreMembers(&message);
    char expectedName[32] = {};
    std::memcpy(expectedName, longName, 31);
    EXPECT_EQ(message.GetInt32(expectedName), 77);

    Long loaded(longName);
    loaded.LoadMembers(&message);
    EXPECT_EQ(loaded.fValue, 77);
}

TEST(ObjectTest, ArraysLoadAtMostTheirSizeFromABuffer)
{
    Preferences p;
    int32 sixteen[16];
    for (int32 i = 0; i < 16; i++)
        sixteen[i] = 100 + i;
    PMessage message;
    message.AddData("ints", 'PBUF', sizeof(sixteen), sixteen);
    p.fInts[7] = -5;
    p.LoadMembers(&message);
    for (int32 i = 0; i < 8; i++)
        EXPECT_EQ(p.fInts[i], 100 + i);

    // A short buffer fills the start; no buffer leaves the array as it is.
    PMessage shorter;
    const int32 two[2] = {1, 2};
    shorter.AddData("ints", 'PBUF', sizeof(two), two);
    p.LoadMembers(&shorter);
    EXPECT_EQ(p.fInts[0], 1);
    EXPECT_EQ(p.fInts[1], 2);
    EXPECT_EQ(p.fInts[2], 102);
    PMessage none;
    p.LoadMembers(&none);
    EXPECT_EQ(p.fInts[2], 102);
}

TEST(ObjectTest, ObjectWithoutBufferKeepsItsStateAndLaterMembersStillLoad)
{
    class Ordered : public Object {
    public:
        Ordered()
        {
            AddMemberVariable('OBJC', &fCounter, sizeof(fCounter), "counter", nullptr);
            const int32 later = 5;
            AddMemberVariable('LONG', &fLater, 4, "later", &later);
        }
        Counter fCounter;
        int32 fLater = 0;
    } ordered;
    ordered.fCounter.fCount = 12;
    PMessage message;
    message.AddInt32("later", 6);
    ordered.LoadMembers(&message);
    EXPECT_EQ(ordered.fCounter.fCount, 12);
    EXPECT_EQ(ordered.fLater, 6);

    // A buffer the object refuses leaves it as it is too.
    PMessage refused;
    const uint8 oneByte = 1;
    refused.AddData("counter", 'PBUF', 1, &oneByte);
    ordered.LoadMembers(&refused);
    EXPECT_EQ(ordered.fCounter.fCount, 12);
    EXPECT_EQ(ordered.fLater, 5);
}

TEST(ObjectTest, PointerTextIsReplacedOnEachLoad)
{
    Preferences p;
    PMessage first;
    first.AddString("text", "first");
    p.LoadMembers(&first);
    PMessage second;
    second.AddString("text", "second");
    p.LoadMembers(&second);
    ASSERT_NE(p.fText, nullptr);
    EXPECT_STREQ(p.fText, "second"); // the first copy is freed (the leak check agrees)
}

TEST(ObjectTest, NoMembersStoresAndLoadsNothing)
{
    Object plain;
    PMessage message;
    message.AddInt32("x", 1);
    plain.StoreMembers(&message);
    plain.LoadMembers(&message);
    EXPECT_EQ(plain.CountMembers(), 0);
    EXPECT_EQ(message.CountFields(), 1);
    PBuffer buffer;
    EXPECT_EQ(plain.LoadState(&buffer), 0);
}
