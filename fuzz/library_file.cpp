// Feeds arbitrary bytes to the text library reader as a record file (plain, packed or
// scrambled), through the scan's choice of reader as well. The record loaded before must
// stay as it was, every item must index its lists, and the loaded records are saved back
// and read again with the same records in the same groups; names and groups taken from the input are stored in a folder home, where
// every path made must stay below it.

#include "fuzz/DatabaseFuzzSupport.h"

using namespace dbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    Scratch scratch;
    const std::string path = WriteInput("library.qvFUZZ", data, size);
    {
        FuzzDB db(0);
        DatabaseItem* sentinel = AddSentinel(db);
        const int32 result = db.LoadMultiRecordFile(ScratchFolder().c_str(), path.c_str(), 0);
        Check(result == 0 || result == -1);
        CheckSentinel(db, sentinel);
        CheckItems(db);
        StoreLikeLoaded(db);

        // Saved back over the input (the sentinel has no file), then read again.
        for (DatabaseItem* item : db.Items())
            item->flags |= kItemModified;
        db.SaveModified();
        FuzzDB again(0);
        again.LoadMultiRecordFile(nullptr, path.c_str(), 0);
        CheckItems(again);
        CheckReloaded(db, again, false);
    }
    {
        // The scan: counting lines, then the one-record or the library reader.
        WriteInput("library.qvFUZZ", data, size);
        FuzzDB db(0);
        DatabaseItem* sentinel = AddSentinel(db);
        db.LoadFolder(ScratchFolder().c_str(), "*.qvFUZZ", kLoadGroupFromRecord);
        CheckSentinel(db, sentinel);
        CheckItems(db);
    }
    return 0;
}
