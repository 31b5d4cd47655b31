/*
 * Checks that phrase entries keep their content while they move between PhraseDef, stored bytes
 * and database items. Most tests save a sample phrase to bytes, read those into an item, write the
 * item and read it again, then compare the two written images. Others store raw or compressed
 * bytes in an item and let GetPhraseDef parse them when it is first asked. The fixture resets the
 * registry before it builds the database, so a test that needs a generator entry has to hand in
 * the setup and build the database again.
 */
#include "generators/PhraseDB.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/PropertyRecord.h"
#include "framework/PBuffer.h"
#include "framework/Status.h"
#include "generators/GeneratorRegistry.h"
#include "phrase/PhraseController.h"
#include "phrase/PhraseDef.h"

namespace {

// An empty setup, enough to register a name when the controller's content does not matter.
void NamedOnly(PhraseController& controller)
{
    (void)controller;
}

// The values here are what later tests count on: 2048 ticks are the 8 quarters that the property
// test expects, the three notes are counted after a round trip, and the flags 0x901 show whether
// reading changed them.
PhraseDef SamplePhrase(const char* name)
{
    PhraseDef definition;
    definition.name = name;
    definition.length = 2048;
    definition.notes.Clear(2048);
    for (const int32 tick : {0, 256, 640}) {
        PhraseNoteEvent event;
        event.position = tick;
        event.length = 128;
        event.flags = 0x901;
        event.noteIndex = 2;
        definition.notes.AddEvent(event);
    }
    return definition;
}

// Copies what has been written up to the current position, so the result stays usable after the
// buffer is gone.
std::vector<uint8> Bytes(const PBuffer& buffer)
{
    return std::vector<uint8>(buffer.Data(), buffer.Data() + buffer.Position());
}

std::vector<uint8> SavedBytes(const PhraseDef& definition)
{
    PBuffer buffer;
    definition.Save(buffer);
    return Bytes(buffer);
}

class PhraseDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetGeneratorRegistry();
        database = std::make_unique<PhraseDB>(nullptr);
    }
    void TearDown() override
    {
        database.reset();
        ResetGeneratorRegistry();
    }
    // A user entry with the given payload bytes, held by the database.
    DatabaseItem* AddBytesEntry(const std::vector<uint8>& bytes, bool compressed)
    {
        auto* item = new DatabaseItem();
        item->name = "Entry";
        item->group = database->GetGroupIndex("Phrases");
        database->AddItem(item);
        database->SetBytesPayload(item, bytes.data(), int32(bytes.size()), compressed);
        return item;
    }
    // Reads one entry from `bytes` into a new item; kRecordKeep or kRecordDrop.
    int32 ReadEntry(const std::vector<uint8>& bytes, DatabaseItem*& out)
    {
        out = new DatabaseItem();
        PBuffer reader;
        reader.SetView(bytes.data(), int32(bytes.size()));
        const int32 status = database->ReadBinaryItem(out, &reader);
        // Only a kept item goes to the database. After a drop the caller still holds it and must
        // delete it, as the truncation test does.
        if (status == kRecordKeep)
            database->AddItem(out);
        return status;
    }
    std::unique_ptr<PhraseDB> database;
};

TEST_F(PhraseDBTest, EntryWrittenAndReadBackGivesTheSameBytes)
{
    PhraseDef phrase = SamplePhrase("Groove");
    phrase.properties = "name=Groove; group=Old; group2=Older; style=funk";
    DatabaseItem* item = nullptr;
    ASSERT_EQ(ReadEntry(SavedBytes(phrase), item), kRecordKeep);
    EXPECT_TRUE(item->name == "Groove");
    ASSERT_NE(item->record, nullptr);
    // Reading strips both group keys from the record, while an unrelated key such as style stays.
    EXPECT_TRUE(item->record->GetValue("group").IsEmpty());
    EXPECT_TRUE(item->record->GetValue("group2").IsEmpty());
    EXPECT_TRUE(item->record->GetValue("style") == "funk");

    // The two written images are compared with each other and not with the bytes first read,
    // because those still held the group keys.
    PBuffer first;
    database->WriteBinaryItem(item, &first);
    DatabaseItem* again = nullptr;
    ASSERT_EQ(ReadEntry(Bytes(first), again), kRecordKeep);
    PBuffer second;
    database->WriteBinaryItem(again, &second);
    EXPECT_EQ(Bytes(first), Bytes(second));
    EXPECT_EQ(database->GetPhraseDef(again)->notes.events.Count(), 3);
}

// The property strings vary what surrounds a removed key: no space after the semicolon, the same
// key twice, upper case, and longer keys that begin with the same letters. Whatever is left must
// still parse, or the second image would differ from the first.
TEST_F(PhraseDBTest, RemovedGroupKeysLeaveARecordThatReadsBackTheSame)
{
    // Group keys go by their whole names, every one of them; "group1" and "groups" stay.
    for (const char* properties : {"name=Gro; group=Old;!style=funk",
                                   "name=Gro; group=Old; group=Older; GROUP2=X; group1=Kept; "
                                   "groups=Kept"}) {
        SCOPED_TRACE(properties);
        PhraseDef phrase = SamplePhrase("Groove");
        phrase.properties = properties;
        DatabaseItem* item = nullptr;
        ASSERT_EQ(ReadEntry(SavedBytes(phrase), item), kRecordKeep);
        ASSERT_NE(item->record, nullptr);
        // A negative index means that no key with exactly this name is left.
        EXPECT_LT(item->record->FindWholeKey("group"), 0);
        EXPECT_LT(item->record->FindWholeKey("group2"), 0);
        PBuffer first;
        database->WriteBinaryItem(item, &first);
        DatabaseItem* again = nullptr;
        ASSERT_EQ(ReadEntry(Bytes(first), again), kRecordKeep);
        PBuffer second;
        database->WriteBinaryItem(again, &second);
        EXPECT_EQ(Bytes(first), Bytes(second));
    }
    DatabaseItem* item = nullptr;
    PhraseDef phrase = SamplePhrase("Groove");
    // Here the removed key stands first, with no name key before it, and both longer keys must
    // survive its removal.
    phrase.properties = "group=Old; group1=Kept; groups=Kept";
    ASSERT_EQ(ReadEntry(SavedBytes(phrase), item), kRecordKeep);
    EXPECT_TRUE(item->record->GetValue("group1") == "Kept");
    EXPECT_GE(item->record->FindWholeKey("groups"), 0);
}

TEST_F(PhraseDBTest, TruncatedEntriesDropOrReadBackStably)
{
    // The chunk reader takes a missing trailing value as 0, so some cuts still read; what
    // they read must write and read back the same.
    const std::vector<uint8> good = SavedBytes(SamplePhrase("Groove"));
    int32 dropped = 0;
    // Tries each proper prefix, from no bytes at all up to one byte short of the whole entry.
    for (size_t cut = 0; cut < good.size(); cut++) {
        SCOPED_TRACE(cut);
        DatabaseItem* item = nullptr;
        const std::vector<uint8> truncated(good.begin(), good.begin() + long(cut));
        if (ReadEntry(truncated, item) != kRecordKeep) {
            // A dropped item never reached the database, so it is freed here.
            delete item;
            dropped++;
            continue;
        }
        PBuffer first;
        database->WriteBinaryItem(item, &first);
        DatabaseItem* again = nullptr;
        ASSERT_EQ(ReadEntry(Bytes(first), again), kRecordKeep);
        PBuffer second;
        database->WriteBinaryItem(again, &second);
        EXPECT_EQ(Bytes(first), Bytes(second));
    }
    // Without this bound a reader that accepted nearly every cut would pass, since the loop itself
    // allows both outcomes.
    EXPECT_GT(dropped, int32(good.size()) / 2);
}

// A dash or tilde between two digits comes back as a slash, and a chain is converted throughout:
// 4~4~4 becomes 4/4/4.
TEST_F(PhraseDBTest, StoredNamesAreNormalised)
{
    const struct {
        const char* stored;
        const char* entered;
        uint32 flags;
    } cases[] = {
        {"Bass (1-8) and (3-4)", "Bass (1/8) and (3/4)", 0x901},
        {"Waltz 3~4", "Waltz 3/4", 0x901},
        {"Run 6-8 fast", "Run 6/8 fast", 0x901},
        {"Chain 4~4~4", "Chain 4/4/4", 0x901},
        {"FingerPicking 1", "FingerPicking 1", 0x001}, // exactly 15 characters
        {"FingerPicking 12", "FingerPicking 12", 0x901},
    };
    for (const auto& c : cases) {
        DatabaseItem* item = nullptr;
        ASSERT_EQ(ReadEntry(SavedBytes(SamplePhrase(c.stored)), item), kRecordKeep);
        EXPECT_STREQ(item->name.String(), c.entered);
        // The sample notes are stored with 0x901. The 15-character name comes back with 0x001, so
        // the bits 0x900 are gone, while the 16-character name just after it keeps them.
        EXPECT_EQ(database->GetPhraseDef(item)->notes.events[0].flags, c.flags) << c.stored;
    }
}

TEST_F(PhraseDBTest, BytesPayloadsParseOnFirstUse)
{
    const PhraseDef phrase = SamplePhrase("Lazy");
    const std::vector<uint8> chunk = SavedBytes(phrase);
    // Raw chunk bytes, and compressed images with and without "QVBN" in either byte order.
    std::vector<std::vector<uint8>> payloads;
    // Runs parallel to payloads: entry i tells whether payload i is a compressed image.
    std::vector<bool> compressed;
    payloads.push_back(chunk);
    compressed.push_back(false);
    // A prefix of 0 stands for no tag at all, so the loop gives three compressed images beside the
    // plain chunk.
    for (const uint32 prefix : {0u, kBinaryStreamTag, kBinaryStreamTagReversed}) {
        PBuffer raw;
        if (prefix != 0)
            raw.AddUInt32(prefix);
        raw.AddData(chunk.data(), int32(chunk.size()));
        PBuffer image;
        ASSERT_EQ(raw.CompressTo(image, 'PDef'), kOK);
        payloads.push_back(Bytes(image));
        compressed.push_back(true);
    }
    for (size_t i = 0; i < payloads.size(); i++) {
        SCOPED_TRACE(i);
        DatabaseItem* item = AddBytesEntry(payloads[i], compressed[i]);
        const PhraseDef* parsed = database->GetPhraseDef(item);
        // However the bytes were stored, saving the parsed phrase must give back the plain chunk,
        // without tag or compression.
        EXPECT_EQ(SavedBytes(*parsed), chunk);
        // Both payload flags are cleared once the phrase is parsed, so the item no longer counts
        // as holding unparsed bytes.
        EXPECT_EQ(item->flags & (kPhrasePayloadRaw | kPhrasePayloadCompressed), 0);
    }
}

TEST_F(PhraseDBTest, BadCompressedImagesKeepTheirBytes)
{
    const std::vector<uint8> chunk = SavedBytes(SamplePhrase("Lazy"));
    PBuffer raw;
    raw.AddData(chunk.data(), int32(chunk.size()));
    PBuffer image;
    ASSERT_EQ(raw.CompressTo(image, 'PDef'), kOK);
    const std::vector<uint8> good = Bytes(image);
    // Returns a copy of the good image with the raw size, the four bytes at offset 4, replaced.
    // The compressed data behind it stays intact, so only the size check can fail.
    auto withRawSize = [&good](int32 size) {
        std::vector<uint8> bytes = good;
        std::memcpy(bytes.data() + 4, &size, 4);
        return bytes;
    };
    // Four wrong raw sizes (over the limit, negative, one too many, one too few), then an image
    // that lacks its last 3 bytes and one cut down to its first 8.
    const std::vector<std::vector<uint8>> bad = {
        withRawSize(kMaxPhraseImageSize + 1),
        withRawSize(-1),
        withRawSize(int32(chunk.size()) + 1),
        withRawSize(int32(chunk.size()) - 1),
        std::vector<uint8>(good.begin(), good.end() - 3),
        std::vector<uint8>(good.begin(), good.begin() + 8)};
    for (size_t i = 0; i < bad.size(); i++) {
        SCOPED_TRACE(i);
        DatabaseItem* item = AddBytesEntry(bad[i], true);
        const PhraseDef* parsed = database->GetPhraseDef(item);
        // A failed parse still gives a definition that can be read, but an empty one.
        EXPECT_TRUE(parsed->name.IsEmpty());
        // The flag stays set, unlike after a good parse, so the item still counts as compressed
        // bytes.
        EXPECT_EQ(item->flags & kPhrasePayloadCompressed, kPhrasePayloadCompressed);
        PBuffer out;
        database->WriteBinaryItem(item, &out);
        EXPECT_EQ(out.Position(), 0); // an unreadable payload is not written
    }
}

TEST_F(PhraseDBTest, PropertiesOfEntries)
{
    // The fixture's database was built before Rest had a setup, so the registry is filled again
    // and the database rebuilt to get an entry for it.
    ResetGeneratorRegistry();
    SetGeneratorSetup("Rest", NamedOnly);
    database = std::make_unique<PhraseDB>(nullptr);
    DatabaseItem* rest = database->FindItem("Rest", kGeneratorsGroup);
    ASSERT_NE(rest, nullptr);
    // Generator entries are marked as not saved.
    EXPECT_NE(rest->flags & kItemNotSaved, 0);
    DatabaseItem* user = nullptr;
    ASSERT_EQ(ReadEntry(SavedBytes(SamplePhrase("Groove")), user), kRecordKeep);
    // The user phrase is 2048 ticks long, 2048 / 256 = 8 quarters, hence 8/4 and 8. The generator
    // entry has no length to show and answers with empty text, and its name stands without the
    // length suffix.
    const struct {
        DatabaseItem* item;
        const char* key;
        const char* expected;
    } cases[] = {
        {rest, "phrasekind", "1"},    {rest, "namewithlength", "Rest"},
        {rest, "lengthbeats", ""},    {rest, "length", ""},
        {user, "phrasekind", "4"},    {user, "namewithlength", "Groove  [c:00340000](8/4)"},
        {user, "lengthbeats", "8/4"}, {user, "length", "8"},
    };
    for (const auto& c : cases) {
        // The old text proves that an empty answer is really written into the buffer and not just
        // skipped.
        char out[128] = "stale";
        ASSERT_TRUE(database->GetProperty(c.item, c.key, out, int32(sizeof out))) << c.key;
        EXPECT_STREQ(out, c.expected) << c.key;
    }
    char out[16];
    // An unknown key is told apart from an empty value by the return value false.
    EXPECT_FALSE(database->GetProperty(user, "colour", out, int32(sizeof out)));
}

TEST_F(PhraseDBTest, AddGeneratorReplacesTheEntryOfTheSameName)
{
    auto first = std::make_unique<PhraseDef>(SamplePhrase("Twin"));
    // release() gives up the definition, so the test must not free it or use it afterwards.
    database->AddGenerator(first.release());
    DatabaseItem* item = database->FindItem("Twin", kGeneratorsGroup);
    ASSERT_NE(item, nullptr);
    const int32 count = database->CountItems();
    auto second = std::make_unique<PhraseDef>(SamplePhrase("Twin"));
    // A length other than the sample's 2048 shows which of the two definitions the entry holds in
    // the end.
    second->length = 512;
    database->AddGenerator(second.release());
    EXPECT_EQ(database->CountItems(), count);
    // The item found before the second call is still the entry: its definition was swapped in
    // place, which also marks it as modified.
    EXPECT_EQ(database->GetPhraseDef(item)->length, 512);
    EXPECT_NE(item->flags & kItemModified, 0);
}

} // namespace
