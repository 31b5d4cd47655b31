#include "framework/PMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/Status.h"

// The message only copies these as 16 and 8 bytes; the UI's own types share the layout.
struct PRect {
    float left, top, right, bottom;
};
struct PPoint {
    float x, y;
};

TEST(PMessageTest, NewMessageIsEmpty)
{
    PMessage empty;
    EXPECT_EQ(empty.What(), 0u);
    EXPECT_EQ(empty.CountFields(), 0);
    EXPECT_EQ(empty.GetCallback(), nullptr);
    EXPECT_EQ(empty.UserValue(), nullptr);
    EXPECT_EQ(empty.Target(), nullptr);
    EXPECT_FALSE(empty.Reply());

    PMessage coded('HUnd');
    EXPECT_EQ(coded.What(), uint32('HUnd'));
    EXPECT_EQ(uint32('HUnd'), 0x48556E64u); // the high byte is the first character
}

TEST(PMessageTest, TextUpToSixteenBytesStaysInline)
{
    PMessage message;
    const std::string fifteen(15, 'a');
    const std::string sixteen(16, 'b');
    message.AddString("short", fifteen.c_str());
    message.AddString("long", sixteen.c_str());

    const void* shortData = nullptr;
    const void* longData = nullptr;
    uint32 shortSize = 0;
    uint32 longSize = 0;
    ASSERT_EQ(message.FindData("short", 'CSTR', &shortData, &shortSize), kOK);
    ASSERT_EQ(message.FindData("long", 'CSTR', &longData, &longSize), kOK);
    EXPECT_EQ(shortSize, 16u);
    EXPECT_EQ(longSize, 17u);
    EXPECT_STREQ(message.FindString("short"), fifteen.c_str());
    EXPECT_STREQ(message.FindString("long"), sixteen.c_str());

    // Inline data moves with the records when the field array grows; a heap block stays put.
    for (int32 i = 0; i < 40; i++)
        message.AddInt32("filler", i);
    const void* shortAfter = nullptr;
    const void* longAfter = nullptr;
    message.FindData("short", 'CSTR', &shortAfter, nullptr);
    message.FindData("long", 'CSTR', &longAfter, nullptr);
    EXPECT_NE(shortAfter, shortData);
    EXPECT_EQ(longAfter, longData);
}

TEST(PMessageTest, ReplaceStringMovesBetweenInlineAndHeap)
{
    PMessage message;
    message.AddString("name", "abc");
    const std::string longText(100, 'z');
    message.ReplaceString("name", longText.c_str());
    EXPECT_STREQ(message.FindString("name"), longText.c_str());
    message.ReplaceString("name", "de");
    EXPECT_STREQ(message.FindString("name"), "de");
    EXPECT_EQ(message.CountFields(), 1);

    // A text taken from the field being replaced survives the replacement.
    message.ReplaceString("name", longText.c_str());
    message.ReplaceString("name", message.FindString("name") + 90);
    EXPECT_STREQ(message.FindString("name"), "zzzzzzzzzz");
}

TEST(PMessageTest, NamesAreCutTo31Characters)
{
    const std::string name40(40, 'n');
    const std::string name31(31, 'n');
    PMessage message;
    message.AddInt32(name40.c_str(), 5);
    EXPECT_EQ(message.IndexOf(name40.c_str(), 'LONG'), -1);
    EXPECT_EQ(message.IndexOf(name31.c_str(), 'LONG'), 0);
    EXPECT_EQ(message.GetInt32(name31.c_str()), 5);

    // A null name is the empty name.
    message.AddInt32(nullptr, 9);
    EXPECT_EQ(message.GetInt32(""), 9);
}

TEST(PMessageTest, FindersMatchNameTypeAndOccurrence)
{
    PMessage message;
    message.AddInt32("v", 1);
    message.AddString("v", "text");
    message.AddInt32("v", 2);
    message.AddData("v", 'SHRT', 2, "\x03\x00");
    message.AddInt32("w", 3);

    const struct {
        int32 n;
        int32 status;
        int32 value;
    } cases[] = {{0, kOK, 1}, {1, kOK, 2}, {2, kFailed, -7}, {-1, kFailed, -7}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        int32 value = -7;
        EXPECT_EQ(message.FindInt32("v", &value, c.n), c.status);
        EXPECT_EQ(value, c.value);
    }

    EXPECT_EQ(message.IndexOf("v", 'ANYT', 2), 2);
    EXPECT_EQ(message.IndexOf("v", 'ANYT', 3), 3);
    EXPECT_EQ(message.IndexOf("v", 'ANYT', 4), -1);
    EXPECT_EQ(message.IndexOf("v", 'LONG', 1), 2);
    EXPECT_STREQ(message.FindString("v"), "text");
    EXPECT_EQ(message.FindString("v", 1), nullptr);
    EXPECT_EQ(message.FindString("w"), nullptr);
}

TEST(PMessageTest, OtherTypeOfTheNameCountsAsAbsent)
{
    PMessage message;
    message.AddData("val", 'SHRT', 2, "\x05\x00");
    message.AddData("flag", 'BYTE', 1, "\x01");
    EXPECT_EQ(message.GetInt32("val"), 0);
    EXPECT_EQ(message.GetInt16Value(), 5);
    EXPECT_EQ(message.GetInt64("val"), 0);
    EXPECT_FALSE(message.GetBool("flag"));
    EXPECT_EQ(message.FindPointer("val"), nullptr);
    int32 value = 42;
    EXPECT_EQ(message.FindInt32("val", &value), kFailed);
    EXPECT_EQ(value, 42);
}

TEST(PMessageTest, TypedFindersCopyTheirWidth)
{
    PMessage message;
    const PRect rect{1, 2, 3, 4};
    const PPoint point{5.5f, -6};
    const int64 big = 0x0102030405060708;
    const float level = 0.25f;
    message.AddData("frame", 'RECT', sizeof(rect), &rect);
    message.AddData("drop_point", 'BPNT', sizeof(point), &point);
    message.AddData("val", 'BYTE', 1, "\xFE");
    message.AddData("u", 'UBYT', 1, "\xFE");
    message.AddData("s", 'SHRT', 2, "\x34\x12");
    message.AddData("big", 'LLNG', sizeof(big), &big);
    message.AddData("val", 'FLOT', sizeof(level), &level);
    message.AddData("on", 'BOOL', 1, "\x01");
    message.AddPointer("self", &message);

    PRect gotRect{};
    PPoint gotPoint{};
    int8 gotInt8 = 0;
    uint8 gotUInt8 = 0;
    int16 gotInt16 = 0;
    float gotFloat = 0;
    EXPECT_EQ(message.FindRect("frame", &gotRect), kOK);
    EXPECT_EQ(std::memcmp(&gotRect, &rect, sizeof(rect)), 0);
    EXPECT_EQ(message.FindPoint("drop_point", &gotPoint), kOK);
    EXPECT_EQ(gotPoint.x, 5.5f);
    EXPECT_EQ(message.DropPoint().y, -6.0f);
    EXPECT_EQ(message.FindInt8("val", &gotInt8), kOK);
    EXPECT_EQ(gotInt8, -2);
    EXPECT_EQ(message.GetInt8Value(), -2);
    EXPECT_EQ(message.FindUInt8("u", &gotUInt8), kOK);
    EXPECT_EQ(gotUInt8, 0xFE);
    EXPECT_EQ(message.FindInt16("s", &gotInt16), kOK);
    EXPECT_EQ(gotInt16, 0x1234);
    EXPECT_EQ(message.GetInt64("big"), big);
    EXPECT_EQ(message.FindFloat("val", &gotFloat), kOK);
    EXPECT_EQ(gotFloat, 0.25f);
    EXPECT_EQ(message.GetFloatValue(), 0.25f);
    EXPECT_TRUE(message.GetBool("on"));
    EXPECT_EQ(message.FindPointer("self"), &message);

    PMessage none;
    const PPoint origin = none.DropPoint();
    EXPECT_EQ(origin.x, 0.0f);
    EXPECT_EQ(origin.y, 0.0f);
    PRect untouched{9, 9, 9, 9};
    EXPECT_EQ(none.FindRect("frame", &untouched), kFailed);
    EXPECT_EQ(untouched.left, 9.0f);
}

TEST(PMessageTest, ReplaceChangesTheFirstMatchOrAdds)
{
    PMessage message;
    message.ReplaceInt32("n", 1); // adds
    message.AddInt32("n", 2);
    message.ReplaceInt32("n", 10); // the first of the two
    EXPECT_EQ(message.CountFields(), 2);
    int32 second = 0;
    message.FindInt32("n", &second, 1);
    EXPECT_EQ(message.GetInt32("n"), 10);
    EXPECT_EQ(second, 2);

    message.ReplaceFloat("n", 1.5f); // another type: a field of its own
    EXPECT_EQ(message.CountFields(), 3);
    message.ReplaceInt16Value(7);
    message.ReplaceInt16Value(8);
    EXPECT_EQ(message.GetInt16Value(), 8);
    message.ReplacePointer("p", &second);
    message.ReplacePointer("p", &message);
    EXPECT_EQ(message.FindPointer("p"), &message);
    EXPECT_EQ(message.CountFields(), 5);

    // A long value replaced by a 4-byte one frees its block (the sanitizer would see a leak).
    const std::string big(64, 'q');
    message.AddData("blob", 'LONG', uint32(big.size()), big.data());
    message.ReplaceInt32("blob", 3);
    EXPECT_EQ(message.GetInt32("blob"), 3);
}

TEST(PMessageTest, RemoveNameRemovesEveryTypeOfTheName)
{
    PMessage message;
    message.AddInt32("a", 1);
    message.AddString("b", "keep");
    message.AddString("a", std::string(50, 'x').c_str());
    message.AddData("a", 'MSGG', 0, new PMessage('nest'));
    message.AddInt32("c", 3);
    message.RemoveName("a");
    ASSERT_EQ(message.CountFields(), 2);
    EXPECT_EQ(message.IndexOf("b", 'CSTR'), 0);
    EXPECT_EQ(message.IndexOf("c", 'LONG'), 1);
    message.RemoveName("missing");
    EXPECT_EQ(message.CountFields(), 2);
}

TEST(PMessageTest, GetWithDefaultReplacesFieldsOfTheName)
{
    PMessage message;
    message.AddString("size", "large");
    message.AddInt32("size", 1); // a later 'LONG' field is found
    EXPECT_EQ(message.GetInt32WithDefault("size", 5), 1);
    EXPECT_EQ(message.CountFields(), 2);

    PMessage textOnly;
    textOnly.AddString("size", "large");
    textOnly.AddString("size", "small");
    EXPECT_EQ(textOnly.GetInt32WithDefault("size", 5), 5);
    ASSERT_EQ(textOnly.CountFields(), 1);
    EXPECT_EQ(textOnly.IndexOf("size", 'LONG'), 0);
    EXPECT_EQ(textOnly.GetInt32("size"), 5);

    PMessage strings;
    strings.AddInt32("font", 3);
    const char* fallback = "Sans";
    EXPECT_EQ(strings.GetStringWithDefault("font", fallback), fallback);
    ASSERT_EQ(strings.CountFields(), 1);
    EXPECT_STREQ(strings.FindString("font"), "Sans");
    EXPECT_STREQ(strings.GetStringWithDefault("font", "Mono"), "Sans");
    EXPECT_EQ(strings.GetStringWithDefault("other", nullptr), nullptr);
    EXPECT_EQ(strings.CountFields(), 1);
    EXPECT_STREQ(strings.FindPString("font", "x"), "Sans");
    EXPECT_STREQ(strings.FindPString("other", "x"), "x");
    EXPECT_EQ(strings.FindPString("other", nullptr), nullptr);
}

TEST(PMessageTest, UnterminatedTextCountsAsAbsent)
{
    PMessage message;
    message.AddData("raw", 'CSTR', 3, "abc");
    message.AddData("empty", 'CSTR', 0, nullptr);
    EXPECT_EQ(message.FindString("raw"), nullptr);
    EXPECT_EQ(message.FindString("empty"), nullptr);
    EXPECT_STREQ(message.GetStringWithDefault("raw", "ok"), "ok");
    EXPECT_EQ(message.IndexOf("raw", 'CSTR', 1), -1);
}

TEST(PMessageTest, CopiesAreDeepAndIndependent)
{
    auto original = std::make_unique<PMessage>('SETT');
    auto nested = std::make_unique<PMessage>('chld');
    nested->AddString("title", std::string(40, 't').c_str());
    nested->AddInt32("level", 2);
    original->AddData("child", 'MSGG', 0, nested.release()); // takes ownership
    original->AddString("long", std::string(30, 'l').c_str());
    int marker = 0;
    original->SetUserValue(&marker);
    original->SetCallback([](void*, PMessage*) { return true; });
    original->SetReply([](PMessage*, void*) { return false; });

    PMessage copy(*original);
    PMessage assigned('old');
    assigned.AddInt32("gone", 1);
    assigned = *original;
    original.reset();

    for (PMessage* message : {&copy, &assigned}) {
        EXPECT_EQ(message->What(), uint32('SETT'));
        EXPECT_EQ(message->UserValue(), &marker);
        EXPECT_NE(message->GetCallback(), nullptr);
        EXPECT_TRUE(message->Reply());
        EXPECT_EQ(message->IndexOf("gone", 'LONG'), -1);
        EXPECT_STREQ(message->FindString("long"), std::string(30, 'l').c_str());
        PMessage child;
        ASSERT_EQ(message->FindMessage("child", &child), kOK);
        EXPECT_EQ(child.What(), uint32('chld'));
        EXPECT_EQ(child.GetInt32("level"), 2);
        EXPECT_STREQ(child.FindString("title"), std::string(40, 't').c_str());
    }
    EXPECT_TRUE(copy.HasSameContent(assigned));
}

TEST(PMessageTest, AssigningANestedMessageToItsParent)
{
    PMessage parent('prnt');
    PMessage* child = new PMessage('chld');
    child->AddString("text", std::string(20, 'c').c_str());
    parent.AddData("child", 'MSGG', 0, child); // takes ownership

    parent = *child; // the source dies while the parent is emptied
    EXPECT_EQ(parent.What(), uint32('chld'));
    EXPECT_STREQ(parent.FindString("text"), std::string(20, 'c').c_str());

    PMessage holder('hold');
    holder.AddData("inner", 'MSGG', 0, new PMessage('innr'));
    EXPECT_EQ(holder.FindMessage("inner", &holder), kOK);
    EXPECT_EQ(holder.What(), uint32('innr'));
    EXPECT_EQ(holder.CountFields(), 0);
}

TEST(PMessageTest, ReplaceMessageStoresACopy)
{
    PMessage settings;
    PMessage options('opts');
    options.AddInt32("grid", 4);
    settings.ReplaceMessage("editor", options);
    options.ReplaceInt32("grid", 8);
    settings.ReplaceMessage("editor", options);
    options.ReplaceInt32("grid", 16);
    EXPECT_EQ(settings.CountFields(), 1);
    PMessage stored;
    ASSERT_EQ(settings.FindMessage("editor", &stored), kOK);
    EXPECT_EQ(stored.GetInt32("grid"), 8);

    // Replacing a nested message by a copy of itself.
    const void* nested = nullptr;
    settings.FindData("editor", 'MSGG', &nested, nullptr);
    settings.ReplaceMessage("editor", *static_cast<const PMessage*>(nested));
    ASSERT_EQ(settings.FindMessage("editor", &stored), kOK);
    EXPECT_EQ(stored.GetInt32("grid"), 8);
}

TEST(PMessageTest, MakeEmptyKeepsWhatAndDispatchParts)
{
    PMessage message('keep');
    int marker = 0;
    message.SetUserValue(&marker);
    message.AddData("n", 'MSGG', 0, new PMessage);
    message.AddString("s", std::string(90, 's').c_str());
    message.MakeEmpty();
    EXPECT_EQ(message.CountFields(), 0);
    EXPECT_EQ(message.What(), uint32('keep'));
    EXPECT_EQ(message.UserValue(), &marker);
    message.AddInt32("again", 1);
    EXPECT_EQ(message.GetInt32("again"), 1);
}

TEST(PMessageTest, StringWordSum)
{
    const struct {
        const char* text;
        uint32 sum;
    } cases[] = {
        {"abcde", 0x646362C6}, {"", 0},
        {nullptr, 0},          {"a", 0x61},
        {"abcd", 0x64636261},  {"\xFF\xFF\xFF\xFF\x01", 0x00000000}, // wraps modulo 2^32
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        EXPECT_EQ(uint32(StringWordSum(c.text)), c.sum);
    }
}
