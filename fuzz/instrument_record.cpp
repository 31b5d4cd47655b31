// Feeds arbitrary bytes to the instrument record reader, as a library file named after a
// SoundFont and as a one-record file. The built-in instrument must stay as it was, every kept
// record must be a consistent instrument whose state file stays inside the database folder,
// and the records saved back must read again as the same records in the same groups. The
// input is also taken as a state-file name, which may only ever resolve below the folder.

#include <string.h>

#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/InstrumentDB.h"
#include "fuzz/DatabaseFuzzSupport.h"

using namespace dbfuzz;

namespace {

void CheckHost(const InstrumentDB& db)
{
    const DatabaseItem* host = db.ItemAt(0);
    Check(host != nullptr && host->name == "Host" && host->flags == kItemNotSaved);
    const InstrumentDef* instrument = InstrumentDB::PayloadOf(host);
    Check(instrument != nullptr && instrument->name == "Host" && instrument->kind == 0);
    Check(instrument->program == -1 && instrument->bank == -1 && instrument->filePath.IsEmpty());
}

void CheckInstruments(const InstrumentDB& db, const std::string& folder)
{
    for (const DatabaseItem* item : db.Items()) {
        const InstrumentDef* instrument = InstrumentDB::PayloadOf(item);
        Check(instrument != nullptr);
        Check(instrument->owner == item);
        Check(instrument->name == item->name);
        Check(instrument->kind >= kInstrumentMIDI && instrument->kind <= kInstrumentSoundFont);
        Check(instrument->SoundFontID() == -1);
        Check(instrument->function >= 0);
        if (instrument->kind == kInstrumentSoundFont)
            Check(!instrument->filePath.IsEmpty() || item->sourceFile >= 0);
        if (!instrument->stateFile.IsEmpty()) {
            Check(IsSafeStateFileName(instrument->stateFile.String()));
            const PString path = db.GetStateFilePath(*instrument);
            Check(strncmp(path.String(), folder.c_str(), folder.size()) == 0);
            Check(path.String()[folder.size()] == '/');
        }
        Check(item->sourceFile >= -1 && item->sourceFile < db.CountSourceFiles());
        if (item->record != nullptr)
            Check(strpbrk(item->record->CopyFields().String(), "\r\n") == nullptr);
    }
}

void CheckStateFileName(const uint8_t* data, size_t size, const std::string& folder)
{
    std::string name(reinterpret_cast<const char*>(data), size);
    name = name.c_str(); // up to the first NUL
    if (!IsSafeStateFileName(name.c_str()))
        return;
    Check(name[0] != '/' && name[0] != '\\');
    std::string level;
    for (size_t i = 0; i <= name.size(); i++) {
        const char c = i < name.size() ? name[i] : '/';
        if (c == '/' || c == '\\') {
            Check(!level.empty() && level != "." && level != "..");
            level.clear();
        } else {
            Check(uint8_t(c) >= 32 && c != ':');
            level += c;
        }
    }
    InstrumentDB db(folder.c_str());
    InstrumentDef instrument;
    instrument.stateFile = name.c_str();
    const PString path = db.GetStateFilePath(instrument);
    Check(strncmp(path.String(), (folder + "/").c_str(), folder.size() + 1) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 18)
        return 0;
    Scratch scratch;
    const std::string& folder = ScratchFolder();
    const std::string path = WriteInput("Kit.sf2.qvINST", data, size);
    std::vector<std::string> saved;
    {
        InstrumentDB db(folder.c_str());
        const int32 result = db.LoadMultiRecordFile(folder.c_str(), path.c_str(), 0);
        Check(result == 0 || result == -1);
        CheckHost(db);
        CheckInstruments(db, folder);

        // Every instrument assigned (no player is registered: nothing plays).
        InstrumentDef target;
        for (const DatabaseItem* item : db.Items())
            target.AssignWithState(InstrumentDB::PayloadOf(item), int64(kFirstPreviewOutput));
        Check(target.SoundFontID() == -1);

        for (DatabaseItem* item : db.Items())
            item->flags |= kItemModified;
        db.SaveModified();
        for (DatabaseItem* item : db.Items())
            item->flags |= kItemModified;
        db.SaveModified(); // the records' second save, after the writer took its keys out
        saved = SavedRecords(db, true, true);
    }
    {
        InstrumentDB again(folder.c_str());
        again.LoadMultiRecordFile(folder.c_str(), path.c_str(), 0);
        CheckHost(again);
        CheckInstruments(again, folder);
        CheckSameRecords(SavedRecords(again, false, true), saved);
    }
    {
        WriteInput("One.qvINST", data, size);
        InstrumentDB db(folder.c_str());
        db.LoadSingleRecordFile(folder.c_str(), (folder + "/One.qvINST").c_str(), 0);
        CheckHost(db);
        CheckInstruments(db, folder);
    }
    CheckStateFileName(data, size, folder);
    return 0;
}
