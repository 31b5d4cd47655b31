// Feeds arbitrary bytes to the one-record reader: text (plain, packed, scrambled), a packed or
// bare "QVBN" record, or anything else, under each set of load flags chosen by the first
// byte. The record loaded before must stay as it was; a file either adds one item or none,
// and a text record saved back reads again as the same record in the same group.

#include "fuzz/DatabaseFuzzSupport.h"

using namespace dbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 1 << 20)
        return 0;
    Scratch scratch;
    static const uint16 kFlags[] = {0,
                                    kLoadGroupFromRecord,
                                    kLoadAllAsOneRecordFiles,
                                    kLoadWithoutReader,
                                    kLoadNamesOnly,
                                    kLoadBinary};
    const uint16 flags = kFlags[data[0] % (sizeof(kFlags) / sizeof(kFlags[0]))];
    mkdir((ScratchFolder() + "/Sub^Folder").c_str(), 0755);
    const std::string path = WriteInput("Sub^Folder/one.qvFUZZ", data + 1, size - 1);
    FuzzDB db(flags);
    DatabaseItem* sentinel = AddSentinel(db);
    const int32 result = db.LoadSingleRecordFile(ScratchFolder().c_str(), path.c_str(), flags);
    Check(result == 0 || result == -1);
    Check(db.CountItems() == (result == 0 ? 2 : 1));
    CheckSentinel(db, sentinel);
    CheckItems(db);
    StoreLikeLoaded(db);

    // A text record saved back into its file and read again: the same record in the same
    // group (the folder's, or the record's own).
    // (A binary record read through these flags has no record text to save.)
    const bool text = !(flags & (kLoadBinary | kLoadNamesOnly | kLoadWithoutReader));
    if (result == 0 && text && db.ItemAt(1)->record != nullptr) {
        db.ItemAt(1)->flags |= kItemModified;
        if (db.SaveModified() == 0) {
            FuzzDB again(flags);
            again.LoadSingleRecordFile(ScratchFolder().c_str(), path.c_str(), flags);
            CheckItems(again);
            CheckReloaded(db, again, false);
        }
    }
    return 0;
}
