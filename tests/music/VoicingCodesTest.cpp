#include "music/VoicingCodes.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "music/BasicChord.h"

namespace {

// The bytes of a code up to and including its closing 0.
std::vector<uint8> CodeBytes(const uint8* code)
{
    // Walked by entries, since a value byte may be 0 too.
    std::vector<uint8> bytes;
    int32 i = 0;
    while (i < kVoicingCodeSize && code[i] != 0) {
        const int32 size = code[i] == 255 ? 1 : 1 + (code[i] & 31);
        for (int32 k = 0; k < size && i < kVoicingCodeSize; k++)
            bytes.push_back(code[i++]);
    }
    bytes.push_back(0);
    return bytes;
}

std::vector<uint8> PerVoice(const char* text)
{
    uint8 code[kVoicingCodeSize];
    ParseVoicingCode(text, code);
    return CodeBytes(code);
}

std::vector<uint8> Extension(const char* text)
{
    uint8 code[kVoicingCodeSize];
    ParseExtensionCode(text, code);
    return CodeBytes(code);
}

BasicChord ChordOfSize(int32 count)
{
    std::vector<int16> notes;
    for (int32 i = 0; i < count; i++)
        notes.push_back(int16(i * 3));
    BasicChord chord;
    chord.InitFromNotes("Test", count, notes.data(), false);
    return chord;
}

}  // namespace

TEST(VoicingCodesTest, CountVoicingVoicesLeavesOutPrefixedFields)
{
    const struct {
        const char* variant;
        int32 voices;
    } cases[] = {{"1;0;0", 3}, {"+7:1;0;0;0", 3}, {"0", 1}, {"", 1}, {"1;;0", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        EXPECT_EQ(CountVoicingVoices(c.variant), c.voices);
    }
}

TEST(VoicingCodesTest, PerVoiceAndExtensionCodes)
{
    const struct {
        const char* text;
        std::vector<uint8> perVoice;
        std::vector<uint8> extension;
    } cases[] = {
        {"1;0,1;-1", {0x01, 0x01, 0x01, 0x00, 0x01, 0xFF, 0x00},
            {0x01, 0x01, 0x02, 0x00, 0x01, 0x01, 0xFF, 0x00}},
        {";1", {0xFF, 0x01, 0x01, 0x00}, {0xFF, 0x01, 0x01, 0x00}},
        {"+9:2,-2", {0x41, 0x02, 0x00}, {0x42, 0x02, 0xFE, 0x00}},
        {"3,1", {0x01, 0x01, 0x00}, {0x02, 0x03, 0x01, 0x00}},
        {"2,-1", {0x01, 0xFF, 0x00}, {0x02, 0x02, 0xFF, 0x00}},
        {"5,0", {0x01, 0x00, 0x00}, {0x02, 0x05, 0x00, 0x00}},
        {"[0;+7:0;+13:-1]junk", {0x01, 0x00, 0x21, 0x00, 0x81, 0xFF, 0x00},
            {0x01, 0x00, 0x21, 0x00, 0x81, 0xFF, 0x00}},
        {"+11: 1, 2;x", {0x61, 0x01, 0x01, 0x00, 0x00}, {0x62, 0x01, 0x02, 0x01, 0x00, 0x00}},
        {"257", {0x01, 0x01, 0x00}, {0x01, 0x01, 0x00}},   // low 8 bits
        {"", {0x00}, {0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(PerVoice(c.text), c.perVoice);
        EXPECT_EQ(Extension(c.text), c.extension);
    }
    uint8 code[kVoicingCodeSize] = {9};
    ParseVoicingCode(nullptr, code);
    EXPECT_EQ(code[0], 0);
    ParseVoicingCode("1", nullptr);   // nothing to write to
}

TEST(VoicingCodesTest, OversizedVariantsStayInsideTheCode)
{
    std::string manyFields;
    for (int32 i = 0; i < 80; i++)
        manyFields += i == 0 ? "1" : ";1";
    uint8 code[kVoicingCodeSize + 1];
    code[kVoicingCodeSize] = 0xAB;   // a guard byte behind the code
    ParseExtensionCode(manyFields.c_str(), code);
    EXPECT_EQ(code[kVoicingCodeSize], 0xAB);
    EXPECT_EQ(code[62], 0x00);        // 31 whole groups, then the closing 0
    EXPECT_EQ(VoicingCodeLength(code), 63);

    std::string manyValues = "0";
    for (int32 i = 0; i < 40; i++)
        manyValues += ",1";
    ParseExtensionCode(manyValues.c_str(), code);
    EXPECT_EQ(code[0], 31);           // at most 31 values in a group
    EXPECT_EQ(code[32], 0);
}

TEST(VoicingCodesTest, FormatVoicingCodeGivesTheTextForm)
{
    uint8 code[kVoicingCodeSize];
    ParseVoicingCode("1;0;0", code);
    EXPECT_EQ(FormatVoicingCode(code), "1;0;0");
    ParseExtensionCode(";0,-1;+13:2", code);
    EXPECT_EQ(FormatVoicingCode(code), ";0,-1;+13:2");
    const uint8 seventh[kVoicingCodeSize] = {0x21, 0x02, 0x00};
    EXPECT_EQ(FormatVoicingCode(seventh), "+7:2");
    uint8 unterminated[kVoicingCodeSize];
    for (uint8& byte : unterminated)
        byte = 0x01;                   // a damaged code without its 0: still bounded
    EXPECT_FALSE(FormatVoicingCode(unterminated).IsEmpty());
    EXPECT_EQ(VoicingCodeLength(unterminated), kVoicingCodeSize);
}

TEST(VoicingCodesTest, SelectVoicingVariantByVoiceCount)
{
    const PString text(kVoicing1stInversion);
    EXPECT_EQ(SelectVoicingVariant(text, 3), "1;0;0");
    EXPECT_EQ(SelectVoicingVariant(text, 7), "1;0;0;0;0;0;0");
    EXPECT_TRUE(SelectVoicingVariant(text, 2).IsEmpty());
    EXPECT_EQ(SelectVoicingVariant("0;1$$1;1;0", 3), "1;1;0");   // no empty variants
    EXPECT_EQ(SelectVoicingVariant("0;1", 2), "0;1");            // no "@": all variants
}

TEST(VoicingCodesTest, SetVoicingChoosesTheVariantForTheNoteCountOrBelow)
{
    BasicChord five = ChordOfSize(5);
    five.SetVoicing("1ST INV@1;0;0$1;0;0;0");
    EXPECT_EQ(FormatVoicingCode(five.fVoicingCode), "1;0;0;0");

    BasicChord two = ChordOfSize(2);
    two.SetVoicing("1ST INV@1;0;0$1;0;0;0");
    EXPECT_EQ(two.fVoicingCode[0], 0);
    EXPECT_EQ(two.fVoicingAlternatives[0], 127);
    EXPECT_EQ(two.fVoicingText, "1ST INV@1;0;0$1;0;0;0");

    BasicChord triad = ChordOfSize(3);
    triad.SetVoicing(kVoicing4thInversion);   // no triad variant: root position
    EXPECT_EQ(triad.fVoicingCode[0], 0);
    triad.SetVoicing("");
    EXPECT_EQ(triad.fVoicingCode[0], 0);
    EXPECT_TRUE(triad.fVoicingText.IsEmpty());
}

TEST(VoicingCodesTest, SetVoicingBuildsTheAlternativesTable)
{
    BasicChord chord = ChordOfSize(3);
    chord.SetVoicing("1;0,1;-1");
    EXPECT_EQ(CodeBytes(chord.fVoicingCode),
        (std::vector<uint8>{0x01, 0x01, 0x01, 0x00, 0x01, 0xFF, 0x00}));
    const std::vector<uint8> table(chord.fVoicingAlternatives, chord.fVoicingAlternatives + 8);
    EXPECT_EQ(table, (std::vector<uint8>{0, 0, 1, 1, 1, 2, 0, 127}));

    chord.SetVoicing(";2,-1,0;1");
    const std::vector<uint8> withGap(chord.fVoicingAlternatives, chord.fVoicingAlternatives + 9);
    EXPECT_EQ(withGap, (std::vector<uint8>{0, 0, 1, 2, 2, 0xFF, 2, 0, 127}));
}

TEST(VoicingCodesTest, SetVoicingNameUsesTheExtensionCode)
{
    BasicChord chord = ChordOfSize(3);
    chord.SetVoicingName("Wide@0,1;0;-1,0");
    EXPECT_EQ(FormatVoicingCode(chord.fVoicingCode), "0,1;0;-1,0");
    EXPECT_EQ(chord.fVoicingAlternatives[0], 127);
    EXPECT_EQ(chord.fVoicingText, "Wide@0,1;0;-1,0");
}

TEST(VoicingCodesTest, GetVoicingTextNamesACodeWithoutText)
{
    BasicChord chord = ChordOfSize(3);
    const uint8 code[] = {0x01, 0x01, 0x01, 0x00, 0x01, 0x00, 0x00};
    std::memcpy(chord.fVoicingCode, code, sizeof(code));
    EXPECT_EQ(chord.GetVoicingText(), "Custom@1;0;0");
    EXPECT_EQ(chord.fVoicingText, "Custom@1;0;0");
    EXPECT_TRUE(BasicChord().GetVoicingText().IsEmpty());
}

TEST(VoicingCodesTest, StoreVoicingVariantReplacesOrAppends)
{
    const struct {
        const char* text;
        const char* variant;
        const char* result;
    } cases[] = {
        {"X@1;0;0$1;0;0;0", "0;1;0", "X@0;1;0$1;0;0;0"},
        {"X@1;0;0$1;0;0;0", "0;0;0;0;0", "X@1;0;0$1;0;0;0$0;0;0;0;0"},
        {"1;0;0", "0;0;0;1", "1;0;0$0;0;0;1"},
        {"X@", "1;0", "X@1;0"},
        {"", "1;0", "1;0"},
        {"1;0;0$0;0;0", "1;1;1", "1;1;1$0;0;0"},   // only the first of its size
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        PString text(c.text);
        StoreVoicingVariant(text, c.variant);
        EXPECT_EQ(text, c.result);
    }
}
