// Feeds arbitrary bytes to the binary record reader: "QVCD" containers, "QVBN" streams in
// either byte order, records, and whatever else a file may hold. The walk must end whatever
// the subclass reader does (it may drop, stop, or keep a record without reading a byte), the
// record loaded before must stay as it was, and what was read is saved back and read again.

#include "fuzz/DatabaseFuzzSupport.h"

using namespace dbfuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    Scratch scratch;
    mkdir((ScratchFolder() + "/Beats 3-4").c_str(), 0755);
    const std::string path = WriteInput("Beats 3-4/binary.qvFUZZ", data, size);
    FuzzDB db(kLoadBinary);
    DatabaseItem* sentinel = AddSentinel(db);
    const int32 result =
        db.LoadBinaryLibraryFile(ScratchFolder().c_str(), path.c_str(), kLoadBinary);
    Check(result == 0 || result == -1);
    CheckSentinel(db, sentinel);
    CheckItems(db);

    // Saved back and read again. Records carry no tag of their own, so one whose name
    // begins with a tag's bytes reads differently; the others must come back as they were.
    bool ambiguous = false;
    for (DatabaseItem* item : db.Items()) {
        item->flags |= kItemModified;
        for (const char* tag : {"QVCD", "QVBN", "NBVQ"})
            ambiguous = ambiguous || strncmp(item->name.String(), tag, 4) == 0;
        // This reader keeps a record named "=..." without reading a byte of it, so such a
        // record cannot come back from its own bytes either.
        ambiguous = ambiguous || item->name.String()[0] == '=';
    }
    db.SaveModified();
    FuzzDB again(kLoadBinary);
    const int32 reread = again.LoadBinaryLibraryFile(nullptr, path.c_str(), kLoadBinary);
    CheckItems(again);
    if (db.CountItems() > 1 && !ambiguous) {
        Check(reread == 0);
        Check(again.CountItems() == db.CountItems() - 1);
        for (int32 i = 0; i < again.CountItems(); i++) {
            Check(again.ItemAt(i)->name == db.ItemAt(i + 1)->name);
            Check(static_cast<Payload*>(again.ItemAt(i)->payload)->value ==
                  static_cast<Payload*>(db.ItemAt(i + 1)->payload)->value);
        }
    }
    return 0;
}
