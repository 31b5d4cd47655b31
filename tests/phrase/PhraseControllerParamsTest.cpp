// Phrase controller parameters: defaults, the value an apply step reads, copying and moving,
// and the "tc_p" chunk in its three versions.
#include "phrase/PhraseControllerParams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "framework/Status.h"

namespace {

// What a setup makes: key, texts, kind and range, no values yet.
void MakeAsSetup(PhraseControllerParam& param, const char* key, int32 kind, uint32 options)
{
    param.key = key;
    param.label = "Vertical Movement|Disable|Semitones|Scale";
    param.kind = kind;
    param.options = options;
    param.minimum = -12.0f;
    param.maximum = 12.0f;
}

// A parameter whose every stored field is away from its default.
void FillBusy(PhraseControllerParam& param)
{
    MakeAsSetup(param, "swing", 19, 1);
    param.flags = 0x1000000 | kParamSecondMode; // the envelope holds, second mode on
    param.random = {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull};
    param.limits[0] = -1.0f;
    param.limits[1] = 2.0f;
    param.limits[2] = 3.5f;
    param.limits[3] = 4.0f;
    param.intValue = 48;
    param.value = 0.75f;
    param.value2 = 60.0f;
    param.value3 = 2.0f;
    param.lowText = "STAC.";
    param.envelope.SetPoint(0, 0.25f);
    param.envelope.SetPoint(1024, 0.5f);
    param.envelope.setting = 42;
}

std::vector<uint8> Bytes(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

int32 LoadFrom(PhraseControllerParam& param, const std::vector<uint8>& bytes,
               PBuffer* keep = nullptr)
{
    PBuffer reader;
    reader.SetView(bytes.data(), int32(bytes.size()));
    const int32 status = param.Load(reader);
    if (keep != nullptr)
        *keep = reader;
    return status;
}

// The fixed fields every version shares, through value3.
void AddCommonFields(PBuffer& buffer, int32 version, int32 storedFlags, float value, float value3)
{
    buffer.AddUInt32(PhraseControllerParam::kChunkTag);
    buffer.AddInt32(version);
    buffer.AddInt32(storedFlags);
    buffer.AddUInt64(11);
    buffer.AddUInt64(22);
    for (float limit : {0.0f, 1.0f, 0.0f, 1.0f})
        buffer.AddFloat(limit);
    buffer.AddInt32(7);
    buffer.AddFloat(value);
    buffer.AddFloat(5.0f);
    buffer.AddFloat(value3);
}

void AddOldPoints(PBuffer& buffer, std::initializer_list<std::pair<int32, float>> points)
{
    buffer.AddInt32(int32(points.size()));
    for (const auto& [tick, value] : points) {
        buffer.AddInt32(tick);
        buffer.AddFloat(value);
        buffer.AddInt32(-1);
    }
    buffer.AddInt16(0);
}

void ExpectSameStoredFields(const PhraseControllerParam& a, const PhraseControllerParam& b)
{
    EXPECT_EQ(a.flags, b.flags);
    EXPECT_EQ(a.random, b.random);
    for (int32 i = 0; i < 4; i++)
        EXPECT_EQ(a.limits[i], b.limits[i]);
    EXPECT_EQ(a.intValue, b.intValue);
    EXPECT_EQ(a.value, b.value);
    EXPECT_EQ(a.value2, b.value2);
    EXPECT_EQ(a.value3, b.value3);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.lowText, b.lowText);
    EXPECT_EQ(a.format, b.format);
    ASSERT_EQ(a.envelope.CountPoints(), b.envelope.CountPoints());
    for (int32 i = 0; i < a.envelope.CountPoints(); i++) {
        EXPECT_EQ(a.envelope.points[i].tick, b.envelope.points[i].tick);
        EXPECT_EQ(a.envelope.points[i].value, b.envelope.points[i].value);
    }
}

} // namespace

TEST(PhraseControllerParamsTest, Defaults)
{
    const PhraseControllerParam param;
    EXPECT_TRUE(param.key.IsEmpty());
    EXPECT_EQ(param.flags, 0);
    EXPECT_EQ(param.kind, 0);
    EXPECT_EQ(param.minimum, 0.0f);
    EXPECT_EQ(param.maximum, 1.0f);
    const float limits[] = {0.0f, 1.0f, 0.0f, 1.0f};
    for (int32 i = 0; i < 4; i++)
        EXPECT_EQ(param.limits[i], limits[i]);
    EXPECT_EQ(param.random, (rnd_context{0, 0}));
    EXPECT_EQ(param.intValue, 100);
    EXPECT_EQ(param.envelope.controller, 253);
    EXPECT_EQ(param.envelope.kind, 18);
    EXPECT_EQ(param.envelope.ReferenceCount(), 1);
    EXPECT_EQ(param.envelope.CountPoints(), 0);
    EXPECT_EQ(param.spec.labelWidth, -3.0f);
    EXPECT_EQ(param.spec.items.Growth(), 128);
    EXPECT_FALSE(param.action);
}

TEST(PhraseControllerParamsTest, ValueIsConstantOrTheEnvelopeAtThePosition)
{
    PhraseControllerParam param;
    param.value = 9.0f;
    EXPECT_EQ(param.GetValueAt(500), 0.0f); // follows an envelope without points
    param.envelope.SetPoint(1000, 2.0f);
    param.envelope.SetPoint(2000, 4.0f);
    const struct {
        int32 position;
        float expected;
    } cases[] = {
        {0, 2.0f}, {1000, 2.0f}, {1500, 3.0f}, {2000, 4.0f}, {99999, 4.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_FLOAT_EQ(param.GetValueAt(c.position), c.expected);
    }
    param.flags |= kParamConstant;
    EXPECT_EQ(param.GetValueAt(1500), 9.0f);
}

TEST(PhraseControllerParamsTest, ChoiceNamesFollowTheLabel)
{
    PhraseControllerParam param;
    param.label =
        "Vertical Movement|Disable Vertical Note Movement|Snap To Semitones|Snap To Scale";
    const TArray<PString> names = param.GetChoiceNames();
    ASSERT_EQ(names.Count(), 3);
    EXPECT_EQ(names[0], "Disable Vertical Note Movement");
    EXPECT_EQ(names[2], "Snap To Scale");
    param.label = "Amount";
    EXPECT_EQ(param.GetChoiceNames().Count(), 0);
}

TEST(PhraseControllerParamsTest, CopyClonesEverythingAndMoveTakesTextsOver)
{
    PhraseControllerParam source;
    FillBusy(source);
    int32 calls = 0;
    source.action = [&calls](PhraseController*, int32 index) { calls += index; };
    UIspecItem item;
    item.text = "Scale";
    item.type = 0;
    item.value.integer = 3;
    source.spec.items.Add(item);
    source.spec.label = "Vertical";
    source.spec.number[1].real = 2.5;

    PhraseControllerParam copy(source);
    EXPECT_EQ(copy.key, "swing");
    EXPECT_EQ(copy.label, source.label);
    EXPECT_EQ(copy.options, 1u);
    EXPECT_EQ(copy.minimum, -12.0f);
    ExpectSameStoredFields(copy, source);
    EXPECT_NE(copy.envelope.points.Data(), source.envelope.points.Data());
    EXPECT_EQ(copy.envelope.setting, 100); // a copied lane starts again at 100
    ASSERT_EQ(copy.spec.items.Count(), 1);
    EXPECT_EQ(copy.spec.items[0].text, "Scale");
    EXPECT_EQ(copy.spec.number[1].real, 2.5);
    ASSERT_TRUE(copy.action);
    copy.action(nullptr, 2);
    source.action(nullptr, 3);
    EXPECT_EQ(calls, 5);

    PhraseControllerParam moved;
    moved.MoveAssign(source);
    EXPECT_EQ(moved.key, "swing");
    EXPECT_EQ(moved.lowText, "STAC.");
    ExpectSameStoredFields(moved, copy);
    EXPECT_EQ(moved.spec.items.Count(), 1);
    ASSERT_TRUE(moved.action);
    // The other is left with its texts, callback and descriptor items empty.
    EXPECT_TRUE(source.key.IsEmpty());
    EXPECT_TRUE(source.label.IsEmpty());
    EXPECT_TRUE(source.lowText.IsEmpty());
    EXPECT_FALSE(source.action);
    EXPECT_EQ(source.spec.items.Count(), 0);
    EXPECT_TRUE(source.spec.label.IsEmpty());
}

TEST(PhraseControllerParamsTest, ChunkRoundTripsAndKeepsTheSetupsKind)
{
    PhraseControllerParam saved;
    FillBusy(saved);
    PBuffer buffer;
    saved.Save(buffer);
    const std::vector<uint8> bytes = Bytes(buffer);
    ASSERT_GE(bytes.size(), 8u);
    EXPECT_EQ(std::memcmp(bytes.data(), "tc_p", 4), 0);
    EXPECT_EQ(bytes[4], 3);
    EXPECT_EQ(bytes[8], kParamSecondMode); // only the two low bits are stored

    PhraseControllerParam loaded;
    MakeAsSetup(loaded, "swing", 19, 1);
    loaded.flags = 0x1000000;
    PBuffer reader;
    ASSERT_EQ(LoadFrom(loaded, bytes, &reader), kOK);
    EXPECT_EQ(reader.BytesLeft(), 0);
    ExpectSameStoredFields(loaded, saved);
    EXPECT_EQ(loaded.envelope.setting, 42);

    // The stored kind 19 never replaces the setup's, though its flagged text is read.
    PhraseControllerParam other;
    MakeAsSetup(other, "swing", 0, 1);
    ASSERT_EQ(LoadFrom(other, bytes), kOK);
    EXPECT_EQ(other.kind, 0);
    EXPECT_EQ(other.lowText, "STAC.");
}

TEST(PhraseControllerParamsTest, FlagsKeepTheSecondModeOnlyWhereOptionsAllowIt)
{
    const struct {
        int32 stored;
        uint32 options;
        int32 setupFlags;
        int32 expected;
    } cases[] = {
        {0x3, 4, 0, 0x1},
        {0x3, 1, 0, 0x3},
        {0x2, 2, 0, 0x2},
        {0x2, 0, 0x2, 0x0},
        {0x0, 3, 0x1000003, 0x1000000},
        {0x7FFFFFFF, 3, 0x10000000, 0x10000003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.options);
        PBuffer buffer;
        AddCommonFields(buffer, 2, c.stored, 0.0f, 1.0f);
        buffer.AddInt32(0);
        buffer.AddUInt8(0);
        buffer.AddUInt8(0);
        AddOldPoints(buffer, {});
        PhraseControllerParam param;
        MakeAsSetup(param, "x", 0, c.options);
        param.flags = c.setupFlags;
        ASSERT_EQ(LoadFrom(param, Bytes(buffer)), kOK);
        EXPECT_EQ(param.flags, c.expected);
    }
}

TEST(PhraseControllerParamsTest, LastNoteGainsItsThreeNewChoices)
{
    const struct {
        const char* key;
        float value;
        float value3;
        float loadedValue;
        float loadedValue3;
    } cases[] = {
        {"lastnote", 1.0f, 0.0f, 4.0f, 2.0f},
        {"lastnote", 1.0f, 1.0f, 1.0f, 1.0f},
        {"firstnote", 1.0f, 0.0f, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        PhraseControllerParam saved;
        MakeAsSetup(saved, c.key, 0, 0);
        saved.value = c.value;
        saved.value3 = c.value3;
        PBuffer buffer;
        saved.Save(buffer);
        PhraseControllerParam loaded;
        MakeAsSetup(loaded, c.key, 0, 0);
        ASSERT_EQ(LoadFrom(loaded, Bytes(buffer)), kOK);
        EXPECT_EQ(loaded.value, c.loadedValue);
        EXPECT_EQ(loaded.value3, c.loadedValue3);
    }
}

TEST(PhraseControllerParamsTest, OlderVersionsLoadTheirTextsAndPoints)
{
    // Version 2: kind word, flagged texts, then a point list.
    PBuffer v2;
    AddCommonFields(v2, 2, kParamConstant, 0.5f, 1.0f);
    v2.AddInt32(32);
    v2.AddUInt8(0);
    v2.AddUInt8(1);
    v2.AddString("#1,#2,#3,(#4)");
    AddOldPoints(v2, {{0, 0.1f}, {512, 0.9f}, {256, 0.4f}});
    PhraseControllerParam fromV2;
    MakeAsSetup(fromV2, "pattern", 32, 0);
    fromV2.envelope.SetPoint(5, 5.0f); // replaced
    ASSERT_EQ(LoadFrom(fromV2, Bytes(v2)), kOK);
    EXPECT_EQ(fromV2.format, "#1,#2,#3,(#4)");
    EXPECT_EQ(fromV2.flags, kParamConstant);
    EXPECT_EQ(fromV2.random, (rnd_context{11, 22}));
    EXPECT_EQ(fromV2.intValue, 7);
    ASSERT_EQ(fromV2.envelope.CountPoints(), 3);
    const int32 ticks[] = {0, 256, 512};
    for (int32 i = 0; i < 3; i++)
        EXPECT_EQ(fromV2.envelope.points[i].tick, ticks[i]);
    EXPECT_EQ(fromV2.envelope.controller, 253);

    // Version 1: no kind word, no flags; the text follows when the setup's kind has one.
    const struct {
        int32 kind;
        const char* lowText;
        const char* format;
    } cases[] = {
        {19, "LEG.", ""},
        {32, "", "#1"},
        {36, "", ""},
        {0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        PBuffer v1;
        AddCommonFields(v1, 1, 0, 0.5f, 1.0f);
        if (c.kind == 19)
            v1.AddString("LEG.");
        else if (c.kind == 32)
            v1.AddString("#1");
        AddOldPoints(v1, {{64, 0.5f}});
        PhraseControllerParam param;
        MakeAsSetup(param, "k", c.kind, 0);
        ASSERT_EQ(LoadFrom(param, Bytes(v1)), kOK);
        EXPECT_EQ(param.lowText, c.lowText);
        EXPECT_EQ(param.format, c.format);
        EXPECT_EQ(param.envelope.CountPoints(), 1);
    }
}

TEST(PhraseControllerParamsTest, BadChunksLeaveTheParameterAsSetUp)
{
    PhraseControllerParam saved;
    FillBusy(saved);
    PBuffer buffer;
    saved.Save(buffer);
    const std::vector<uint8> good = Bytes(buffer);
    const auto patched = [&](size_t at, uint32 word) {
        std::vector<uint8> bytes = good;
        std::memcpy(bytes.data() + at, &word, 4);
        return bytes;
    };
    PBuffer v2;
    AddCommonFields(v2, 2, 0, 0.0f, 1.0f);
    v2.AddInt32(0);
    v2.AddUInt8(0);
    v2.AddUInt8(0);
    AddOldPoints(v2, {{1, 1.0f}});
    const std::vector<uint8> goodV2 = Bytes(v2);
    const size_t v2Count = goodV2.size() - 2 - 12 - 4;
    std::vector<uint8> unterminated = goodV2;
    unterminated.resize(v2Count - 1); // through the first text flag
    unterminated.push_back(1);        // the second, then a text without its zero
    unterminated.push_back('a');

    const struct {
        const char* name;
        std::vector<uint8> bytes;
    } cases[] = {
        {"wrong tag", patched(0, 'tc_q')},
        {"version 0", patched(4, 0)},
        {"version 4", patched(4, 4)},
        {"lane damaged", patched(60 + 1 + 6 + 1 + 4, 7)},
        {"negative point count",
         [&] {
             std::vector<uint8> b = goodV2;
             std::memset(b.data() + v2Count, 0xFF, 4);
             return b;
         }()},
        {"point count beyond the bytes",
         [&] {
             std::vector<uint8> b = goodV2;
             b[v2Count] = 2;
             return b;
         }()},
        {"text without its end", unterminated},
        {"empty", {}},
    };
    const auto expectAsSetUp = [](const PhraseControllerParam& param) {
        EXPECT_EQ(param.flags, 0x1000000);
        EXPECT_EQ(param.value, 0.0f);
        EXPECT_EQ(param.intValue, 100);
        EXPECT_TRUE(param.lowText.IsEmpty());
        ASSERT_EQ(param.envelope.CountPoints(), 1);
        EXPECT_EQ(param.envelope.points[0].tick, 77);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PhraseControllerParam param;
        MakeAsSetup(param, "swing", 19, 1);
        param.flags = 0x1000000;
        param.envelope.SetPoint(77, 1.0f);
        PBuffer reader;
        EXPECT_EQ(LoadFrom(param, c.bytes, &reader), kFailed);
        EXPECT_EQ(reader.Position(), 0);
        expectAsSetUp(param);
    }
    // Every cut fails but those that lose only the closing marker, which is read when present.
    for (const std::vector<uint8>* image : {&good, &goodV2}) {
        for (size_t cut = 0; cut < image->size(); cut++) {
            SCOPED_TRACE(cut);
            const std::vector<uint8> bytes(image->begin(), image->begin() + long(cut));
            PhraseControllerParam param;
            MakeAsSetup(param, "swing", 19, 1);
            param.flags = 0x1000000;
            param.envelope.SetPoint(77, 1.0f);
            PBuffer reader;
            const int32 status = LoadFrom(param, bytes, &reader);
            if (cut + 2 >= image->size()) {
                EXPECT_EQ(status, kOK);
                continue;
            }
            EXPECT_EQ(status, kFailed);
            EXPECT_EQ(reader.Position(), 0);
            expectAsSetUp(param);
        }
    }
}
