// Feeds arbitrary bytes to the phrase database's entry readers: the first byte chooses a
// phrase-file entry ('PDef' bytes read by ReadBinaryItem), a payload of unparsed chunk bytes
// or a compressed image (parsed on first use by GetPhraseDef). A refused entry is dropped,
// a refused payload keeps its bytes and is not written; an accepted one must write, read
// back and write again to the same bytes. The built-in rhythm generators are registered, so
// entries naming them take the registered road.

#include <cstdlib>
#include <vector>

#include "database/DatabaseItem.h"
#include "framework/PBuffer.h"
#include "fuzz/ChunkFuzzSupport.h"
#include "generators/GeneratorRegistry.h"
#include "generators/PhraseDB.h"
#include "generators/rhythm/RhythmGenerators.h"
#include "phrase/ControllerLane.h"
#include "phrase/PhraseDef.h"

namespace {

PhraseDB& Database()
{
    static PhraseDB* database = [] {
        RegisterControllerLaneHooks();
        RegisterRhythmGenerators();
        RegisterGeneratorLookups();
        auto* made = new PhraseDB(nullptr);
        SetPhraseDB(made);
        return made;
    }();
    return *database;
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

// Reads `bytes` as one entry into a new item the database then holds; null when dropped.
DatabaseItem* ReadEntry(PhraseDB& database, const uint8* data, int32 size)
{
    auto* item = new DatabaseItem();
    PBuffer reader;
    reader.SetView(data, size);
    if (database.ReadBinaryItem(item, &reader) != kRecordKeep) {
        database.ForgetItem(item); // never entered: only freed
        return nullptr;
    }
    database.AddItem(item);
    return item;
}

void Forget(PhraseDB& database, DatabaseItem* item)
{
    if (item != nullptr)
        database.ForgetItem(item);
}

void CheckStableWrite(PhraseDB& database, DatabaseItem* item)
{
    PBuffer first;
    database.WriteBinaryItem(item, &first);
    DatabaseItem* again = ReadEntry(database, first.Data(), first.Position());
    Check(again != nullptr);
    PBuffer second;
    database.WriteBinaryItem(again, &second);
    Check(SameWrittenBytes(first, second));
    Forget(database, again);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 16)
        return 0;
    PhraseDB& database = Database();
    const uint8 mode = data[0] % 3;
    const uint8* body = data + 1;
    const int32 length = int32(size - 1);
    if (mode == 0) {
        DatabaseItem* item = ReadEntry(database, body, length);
        if (item != nullptr) {
            CheckStableWrite(database, item);
            Forget(database, item);
        }
        return 0;
    }
    auto* item = new DatabaseItem();
    item->name = "Entry";
    database.AddItem(item);
    database.SetBytesPayload(item, body, length, mode == 2);
    const PhraseDef* parsed = database.GetPhraseDef(item);
    const uint8 kinds = kPhrasePayloadRaw | kPhrasePayloadCompressed;
    if ((item->flags & kinds) != 0) {
        // Refused: the bytes stay and nothing is written.
        PBuffer out;
        database.WriteBinaryItem(item, &out);
        Check(out.Position() == 0);
    } else {
        // A payload parsed on first use has no record yet, so its first write keeps keys the
        // entry reader drops ("group", "group2"); from the entry it wrote on, the round trip
        // must be stable.
        Check(parsed != nullptr);
        PBuffer written;
        database.WriteBinaryItem(item, &written);
        DatabaseItem* entry = ReadEntry(database, written.Data(), written.Position());
        Check(entry != nullptr);
        CheckStableWrite(database, entry);
        Forget(database, entry);
    }
    Forget(database, item);
    return 0;
}
