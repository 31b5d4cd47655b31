// Feeds arbitrary bytes to the text library reader as a record file (plain, packed or
// scrambled), through the scan's choice of reader as well. The record loaded before must
// stay as it was, every item must index its lists, and the loaded records are saved back
// and read again with the same records in the same groups; names and groups taken from the
// input are stored in a folder home, where every path made must stay below it. The reader
// skips the key look-ups for a record that repeats the keys of the one before: the groups
// and key names it gives must be what each kept record gives on its own, and no two records
// of the file may share a name and group.

#include <algorithm>
#include <set>
#include <utility>

#include "fuzz/DatabaseFuzzSupport.h"
#include "tests/database/KeyNamesOfItems.h"

using namespace dbfuzz;

namespace {

// Every item's group is its record's whole "group2" key (a renamed "group" included), else
// `folderGroup`; the key names are "name" and the items' keys (not "_..."), the first
// spelling of each ignoring ASCII case, sorted ignoring case; the file's records are unique
// by group and name.
void CheckGroupsAndKeys(const Database2& db, const char* folderGroup, int32 sourceFile)
{
    std::set<std::pair<int32, std::string>> seen;
    for (const DatabaseItem* item : db.Items()) {
        if (item->sourceFile != sourceFile)
            continue;
        Check(seen.emplace(item->group, item->name.String()).second);
        const int32 field = item->record != nullptr ? item->record->FindWholeKey("group2") : -1;
        const PString group = field >= 0 ? item->record->ValueAt(field) : PString(folderGroup);
        Check(group == db.GroupName(item->group));
    }
    const std::vector<std::string> keys = KeyNamesOfItems(db);
    Check(int32(keys.size()) == db.KeyNames().Count());
    for (size_t i = 0; i < keys.size(); i++)
        Check(*db.KeyNames().ItemAt(int32(i)) == keys[i].c_str());
}

} // namespace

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
        CheckGroupsAndKeys(db, "", 0);         // the sentinel has no file; the input is 0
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
        CheckGroupsAndKeys(db, "", 0);
    }
    return 0;
}
