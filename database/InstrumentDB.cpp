// Instruments: the value tracks and previews play on, its SoundFont references, the record
// reader and writer of the instrument database, and its group lookups.
//
// SoundFont references have one owner. Only AssignWithState takes a reference, and only the
// instrument it took it for releases it; the copies that tracks and the editor keep by value
// carry the id to play with but never release it, so destroying a copy cannot unload a
// SoundFont from under its owner.
//
// Record files are outside input and are saved back over themselves, so the reader keeps
// every record it can (a plug-in record is kept with its kind rather than ending the file),
// and the writer takes out of a record only the keys it has just written: keys it does not
// understand ("category", "_chord", "_polyphony", the bank keys of a MIDI instrument) go back
// into the file as they were read. Two names from records lead to files: "_chunk" must name
// a file inside the database folder, and a "_file" SoundFont may lie anywhere but is handed
// to the player only when it is an existing regular file.

#include "database/InstrumentDB.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "database/DatabaseItem.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "database/SoundFontPlayer.h"
#include "framework/Status.h"

namespace {

// The values the channel and output references point at until something points them
// elsewhere, and the fixed player channels of the seven preview outputs (63 down to 57).
constexpr int32 kDefaultChannel = 0;
constexpr int32 kDefaultOutput = -1;
constexpr int32 kPreviewChannels[kPreviewOutputCount] = {63, 62, 61, 60, 59, 58, 57};

// The length of a dot and the tag "qvINST": what a SoundFont's instrument file adds to the
// SoundFont's own name.
constexpr int32 kInstrumentFileSuffixLength = 7;
constexpr int32 kMaxStateFileNameLength = 1024;

std::atomic<InstrumentDB*> sInstrumentDB{nullptr};

// The cursor of GetInstrumentGroup loops. It remembers the database and the item it stopped
// at, so a call on another database, or after the items changed, scans from the start
// instead of counting on from a position that means something else now.
struct GroupCursor {
    std::mutex mutex;
    const InstrumentDB* database = nullptr;
    PString group;
    int32 index = -2;
    int32 position = 0;
    const DatabaseItem* item = nullptr;
};

GroupCursor& SharedGroupCursor()
{
    static GroupCursor sCursor;
    return sCursor;
}

int32 KindFromText(const PString& text)
{
    if (text == "VSTI" || text == "VSTICHUNK")
        return kInstrumentVSTi;
    if (text == "SF2")
        return kInstrumentSoundFont;
    return kInstrumentMIDI;
}

bool IsPluginKind(int32 kind)
{
    return kind == kInstrumentVSTi || kind == kInstrumentVST3 || kind == kInstrumentOtherPlugin;
}

// The part of `text` after its last '\', else after its last '/', else all of it.
const char* AfterLastSeparator(const char* text)
{
    const char* cut = std::strrchr(text, '\\');
    if (cut == nullptr)
        cut = std::strrchr(text, '/');
    return cut != nullptr ? cut + 1 : text;
}

// The first number of the key's value; `fallback` when the key is missing.
int32 FirstNumber(PropertyList* reader, const char* key, int32 fallback, bool* present = nullptr)
{
    PropertyList::Int32Info* numbers = reader->GetIntList(key);
    if (present != nullptr)
        *present = numbers != nullptr;
    if (numbers == nullptr || numbers->values.Count() == 0)
        return fallback;
    return numbers->values[0];
}

// A field the reader reads for `key`: named exactly `key`, or '_' and `key`.
bool IsReaderKey(const PString& fieldName, const char* key)
{
    const char* name = fieldName.String();
    return std::strcmp(name, key) == 0 || (name[0] == '_' && std::strcmp(name + 1, key) == 0);
}

bool FindReaderField(const PropertyRecord* record, const char* key, PString& value)
{
    if (record == nullptr)
        return false;
    PString name;
    for (int32 i = 0; i < record->CountFields(); i++) {
        record->GetField(i, name, value);
        if (IsReaderKey(name, key))
            return true;
    }
    value.SetTo(nullptr);
    return false;
}

// Appends "name=value; " as PropertyRecord::CopyFields writes a field ("name; " without a
// value): a value holding a ';' or beginning with a blank goes between quotes, so that the
// line parses back into the same fields.
void AppendField(PString& line, const PString& name, const PString* value)
{
    line += name;
    if (value != nullptr) {
        const char* text = value->String();
        const bool quoted =
            !value->IsEmpty() && std::strchr(text, '"') == nullptr &&
            (text[0] == ' ' || text[0] == '\t' || std::strchr(text, ';') != nullptr);
        line += '=';
        if (quoted)
            line += '"';
        line += *value;
        if (quoted)
            line += '"';
    }
    line += "; ";
}

// Removes every field the reader reads for one of `keys` (PropertyRecord::Remove matches by
// prefix: "_chunk" would take "_chunkchn" when that comes first).
void RemoveReaderKeys(PropertyRecord* record, const char* const* keys, int32 keyCount)
{
    if (record == nullptr)
        return;
    record->RemoveFieldsWhere([&](const char* key) {
        const PString name(key);
        for (int32 k = 0; k < keyCount; k++) {
            if (IsReaderKey(name, keys[k]))
                return true;
        }
        return false;
    });
}

// A MIDI instrument whose record names its kind otherwise ("VST3CHUNK", "sf2") keeps that
// field as it was read, so the file goes on saying what it said; "MIDI" itself is written.
bool KeepsRecordedKind(const PropertyRecord* record, const InstrumentDef& instrument)
{
    PString recorded;
    return instrument.kind == kInstrumentMIDI && FindReaderField(record, "kind", recorded) &&
           !recorded.IsEmpty() && recorded != "MIDI" && KindFromText(recorded) == kInstrumentMIDI;
}

// The record text written for the instrument's kind.
const char* KindText(const InstrumentDef& instrument)
{
    switch (instrument.kind) {
    case kInstrumentVSTi:
        return instrument.stateFile.IsEmpty() ? "VSTI" : "VSTICHUNK";
    case kInstrumentSoundFont:
        return "SF2";
    case kInstrumentVST3:
        return instrument.stateFile.IsEmpty() ? "VST3" : "VST3CHUNK";
    default:
        return "MIDI";
    }
}

bool WritesStateFile(const InstrumentDef& instrument)
{
    return (instrument.kind == kInstrumentVSTi || instrument.kind == kInstrumentVST3) &&
           !instrument.stateFile.IsEmpty();
}

// The keys WriteItem writes for the instrument, in the order it writes them.
int32 WrittenKeys(const InstrumentDef& instrument, bool keepsKind, const char* keys[12])
{
    int32 count = 0;
    keys[count++] = "name";
    if (instrument.kind == kInstrumentSoundFont)
        keys[count++] = "_file";
    if (!keepsKind)
        keys[count++] = "kind";
    if (WritesStateFile(instrument)) {
        keys[count++] = "_chunk";
        keys[count++] = "_chunkchn";
    }
    keys[count++] = "_program";
    if (instrument.kind == kInstrumentVSTi && instrument.bankGiven != 0) {
        keys[count++] = "_midibankmsb";
        keys[count++] = "_midibanklsb";
    } else if (instrument.kind == kInstrumentSoundFont) {
        keys[count++] = "_bank";
    }
    keys[count++] = "function";
    return count;
}

// Hands the SoundFont at `path` to the player: only an existing regular file, so that a
// record cannot have the synthesizer open a folder, a device or a pipe.
int32 LoadSoundFontFile(const PString& path)
{
    SoundFontPlayer* player = SoundFontPlayer::Get();
    if (path.IsEmpty())
        return -1;
    PString onDisk = path;
    onDisk.ReplaceAll("\\", "/");
    struct stat info;
    if (stat(onDisk.String(), &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return player->LoadSoundFont(onDisk.String());
}

} // namespace

// ---- InstrumentDef ----

InstrumentDef::InstrumentDef() : channel(&kDefaultChannel), output(&kDefaultOutput) {}

InstrumentDef::InstrumentDef(const InstrumentDef& other)
    : channel(&kDefaultChannel), output(&kDefaultOutput)
{
    CopyFields(other);
    fSoundFontID = other.fSoundFontID;
}

InstrumentDef& InstrumentDef::operator=(const InstrumentDef& other)
{
    if (this == &other)
        return *this;
    // Our reference stays ours when the source only carries the same id; any other one
    // would be lost without ever being released.
    const bool keepOurs = fOwnsSoundFont && other.fSoundFontID == fSoundFontID;
    if (!keepOurs)
        ReleaseSoundFont();
    CopyFields(other);
    if (!keepOurs)
        fSoundFontID = other.fSoundFontID;
    return *this;
}

InstrumentDef::InstrumentDef(InstrumentDef&& other) noexcept
    : channel(&kDefaultChannel), output(&kDefaultOutput)
{
    CopyFields(other);
    fSoundFontID = other.fSoundFontID;
    fOwnsSoundFont = other.fOwnsSoundFont;
    other.fSoundFontID = -1;
    other.fOwnsSoundFont = false;
}

InstrumentDef& InstrumentDef::operator=(InstrumentDef&& other) noexcept
{
    if (this == &other)
        return *this;
    const bool keepOurs =
        fOwnsSoundFont && !other.fOwnsSoundFont && other.fSoundFontID == fSoundFontID;
    if (!keepOurs) {
        ReleaseSoundFont();
        fSoundFontID = other.fSoundFontID;
        fOwnsSoundFont = other.fOwnsSoundFont;
        other.fSoundFontID = -1;
        other.fOwnsSoundFont = false;
    }
    CopyFields(other);
    return *this;
}

InstrumentDef::~InstrumentDef()
{
    ReleaseSoundFont();
}

void InstrumentDef::CopyFields(const InstrumentDef& other)
{
    pluginID = other.pluginID;
    name = other.name;
    owner = other.owner;
    function = other.function;
    program = other.program;
    bank = other.bank;
    bankLSB = other.bankLSB;
    kind = other.kind;
    filePath = other.filePath;
    fileName = other.fileName;
    stateFile = other.stateFile;
    stateChannel = other.stateChannel;
    bankGiven = other.bankGiven;
    channel = other.channel;
    output = other.output;
}

void InstrumentDef::ReleaseSoundFont()
{
    if (fOwnsSoundFont && fSoundFontID >= 0)
        SoundFontPlayer::Get()->UnloadSoundFont(fSoundFontID);
    if (fOwnsSoundFont)
        fSoundFontID = -1;
    fOwnsSoundFont = false;
}

bool InstrumentDef::PlaysOnDrumChannel() const
{
    return (kind == kInstrumentMIDI || kind == kInstrumentMIDIVariant) &&
           (function & kInstrumentDrumFunction) != 0 && fileName.IsEmpty();
}

void InstrumentDef::AssignWithState(const InstrumentDef* other, int64 outputID)
{
    if (other == nullptr) {
        name.SetTo(nullptr);
        fileName.SetTo(nullptr);
        return;
    }
    if (other == this)
        return;

    // The new reference is taken before the old one goes, so assigning the instrument it
    // already plays never unloads and reloads the file.
    int32 newID = -1;
    if (other->kind == kInstrumentSoundFont)
        newID = LoadSoundFontFile(other->filePath);

    const int32* ownChannel = channel;
    const int32* ownOutput = output;
    ReleaseSoundFont();
    fSoundFontID = -1;
    CopyFields(*other);
    channel = ownChannel;
    output = ownOutput;

    const uint64 target = uint64(outputID);
    const bool preview = target >= kPreviewOutputRangeFirst && target <= kPreviewOutputRangeLast;
    if (other->kind == kInstrumentSoundFont) {
        if (target >= kFirstPreviewOutput && target < kFirstPreviewOutput + kPreviewOutputCount)
            channel = &kPreviewChannels[target - kFirstPreviewOutput];
        if (newID < 0)
            newID = LoadSoundFontFile(filePath);
        if (newID >= 0) {
            fSoundFontID = newID;
            fOwnsSoundFont = true;
            const int32 playerChannel = channel != nullptr ? *channel : kDefaultChannel;
            if (playerChannel < kNoProgramChannel)
                SoundFontPlayer::Get()->SelectProgram(newID, other->program, other->bank,
                                                      playerChannel);
        }
    }
    if (preview) {
        if (IsPluginKind(kind))
            channel = &kDefaultChannel;
        else if (kind == kInstrumentMIDI)
            EnsurePreviewOutput();
    }
}

// ---- state file names ----

bool IsSafeStateFileName(const char* name)
{
    if (name == nullptr || *name == '\0' || *name == '/' || *name == '\\')
        return false;
    const size_t length = strnlen(name, size_t(kMaxStateFileNameLength) + 1);
    if (length > size_t(kMaxStateFileNameLength))
        return false;
    const char* level = name;
    for (const char* p = name;; p++) {
        const uint8 c = uint8(*p);
        if (c == '\0' || c == '/' || c == '\\') {
            const size_t levelLength = size_t(p - level);
            if (levelLength == 0)
                return false; // "a//b", or a trailing separator
            if (level[0] == '.' && (levelLength == 1 || (levelLength == 2 && level[1] == '.')))
                return false;
            if (c == '\0')
                return true;
            level = p + 1;
        } else if (c < 32 || c == 127 || c == ':') {
            return false;
        }
    }
}

// ---- InstrumentDB ----

InstrumentDB::InstrumentDB(const char* folder) : Database2(0)
{
    if (folder != nullptr) {
        SetHome(folder, false);
        SetExtension(kInstrumentExtension);
    }
    AddBuiltInInstrument();
}

InstrumentDB::~InstrumentDB()
{
    SaveModified();
    RemoveAll();
    // A cursor left on this database must not match a later one at the same address.
    GroupCursor& cursor = SharedGroupCursor();
    std::lock_guard<std::mutex> lock(cursor.mutex);
    if (cursor.database == this) {
        cursor.database = nullptr;
        cursor.item = nullptr;
        cursor.index = -2;
    }
}

void InstrumentDB::AddBuiltInInstrument()
{
    auto instrument = std::make_unique<InstrumentDef>();
    instrument->name = kHostInstrumentName;
    auto* item = new DatabaseItem;
    item->name = kHostInstrumentName;
    item->flags = kItemNotSaved;
    item->group = -1;
    item->recordIndex = 0;
    item->sourceFile = AddSourceFile(kHostInstrumentGroup);
    instrument->owner = item;
    item->payload = instrument.release(); // the item's payload from here
    AddItem(item);
}

InstrumentDef* InstrumentDB::PayloadOf(const DatabaseItem* item)
{
    return item != nullptr ? static_cast<InstrumentDef*>(item->payload) : nullptr;
}

int8 InstrumentDB::ReadPluginFileRecord(DatabaseItem* item, PropertyList* reader)
{
    PString value;
    reader->GetString("vstiplugin", value);
    PString fileName;
    fileName = AfterLastSeparator(value.String());
    fLastPluginSource = item->sourceFile;
    fLastPluginFileName = fileName;
    for (const PluginFileEntry* entry : fPluginFiles) {
        if (CompareNoCase(entry->fileName.String(), fileName.String()) == 0)
            return int8(kRecordDrop);
    }
    auto entry = std::make_unique<PluginFileEntry>();
    entry->fileName = fileName;
    entry->value = value;
    entry->sourcePath = SourcePath(item->sourceFile);
    const char* start = reader->Cursor();
    const char* end = reader->LineEnd();
    if (start != nullptr && end != nullptr && end > start)
        entry->recordLine.SetTo(start, int32(end - start));
    fPluginFiles.AddItem(entry.release()); // the list owns it
    return int8(kRecordDrop);
}

int8 InstrumentDB::ReadItem(DatabaseItem* item, PropertyList* reader)
{
    if (item == nullptr || reader == nullptr || reader->Cursor() == nullptr)
        return int8(kRecordDrop);
    item->ReleaseRecord();
    if (reader->FindKey("vstiplugin", 0) != nullptr)
        return ReadPluginFileRecord(item, reader);

    const int8 base = Database2::ReadItem(item, reader);
    if (base != kRecordKeep)
        return base;

    auto instrument = std::make_unique<InstrumentDef>();
    // A nameless line is no instrument; it is dropped and the file read on, since a file
    // whose reading stopped here would be saved back without everything behind it.
    if (reader->GetString("name", instrument->name) != kOK)
        return int8(kRecordDrop);

    instrument->fileName.SetTo(nullptr);
    instrument->kind = kInstrumentMIDI;
    PString kindText;
    if (reader->GetString("kind", kindText) == kOK)
        instrument->kind = KindFromText(kindText);

    if (instrument->kind == kInstrumentSoundFont) {
        PString file;
        if (reader->GetString("_file", file) != kOK)
            return int8(kRecordDrop);
        if (std::strchr(file.String(), '\\') != nullptr ||
            std::strchr(file.String(), '/') != nullptr) {
            instrument->filePath = file;
            instrument->fileName = AfterLastSeparator(file.String());
        } else {
            // A bare name: the SoundFont the instrument file is named after, beside it.
            instrument->fileName = file;
            const char* source = SourcePath(item->sourceFile);
            if (std::strchr(source, '\\') == nullptr && std::strchr(source, '/') == nullptr)
                return int8(kRecordDrop);
            const int32 length = int32(std::strlen(source)) - kInstrumentFileSuffixLength;
            instrument->filePath.SetTo(source, length > 0 ? length : 0);
        }
    } else if (instrument->kind == kInstrumentVSTi) {
        if (fLastPluginSource == item->sourceFile && item->sourceFile >= 0)
            instrument->fileName = fLastPluginFileName;
        PString state;
        if (reader->GetString("_chunk", state) == kOK && IsSafeStateFileName(state.String()))
            instrument->stateFile = state;
        instrument->stateChannel = FirstNumber(reader, "_chunkchn", 0);
    }

    instrument->bankGiven = 0;
    instrument->program = FirstNumber(reader, "_program", -1);
    bool present = false;
    instrument->bankLSB = FirstNumber(reader, "_midibanklsb", -1, &present);
    if (present)
        instrument->bankGiven = 1;
    instrument->bank = FirstNumber(reader, "_midibankmsb", -1, &present);
    if (present)
        instrument->bankGiven = 1;
    instrument->bank = FirstNumber(reader, "_bank", instrument->bank);

    instrument->function = FirstNumber(reader, "function", -1, &present);
    if (!present || instrument->function < 0) {
        instrument->function = 0;
        if (item->record != nullptr && item->record->GetValue("function") != "0")
            item->record->SetValue("function", "0");
    }

    instrument->owner = item;
    item->name = instrument->name;
    item->payload = instrument.release(); // the item's payload from here
    return int8(kRecordKeep);
}

int8 InstrumentDB::WriteItem(DatabaseItem* item, PropertyList* writer)
{
    if (item == nullptr || writer == nullptr)
        return 0;
    const InstrumentDef* instrument = PayloadOf(item);
    if (instrument == nullptr) {
        if (item->record != nullptr)
            Database2::WriteItem(item, writer);
        return 0;
    }
    const int32 kind = instrument->kind;
    const bool pluginWithFile = kind == kInstrumentVSTi || kind == kInstrumentVST3;
    const bool keepsKind = KeepsRecordedKind(item->record, *instrument);

    // At most one plug-in line per file, before its first plug-in instrument.
    if (pluginWithFile && FileFlag() == 0) {
        for (const PluginFileEntry* entry : fPluginFiles) {
            if (CompareNoCase(entry->fileName.String(), instrument->fileName.String()) == 0) {
                writer->AppendText(entry->recordLine.String());
                writer->EndRecordLine();
                break;
            }
        }
        SetFileFlag(1);
    }

    writer->SetString("name", instrument->name.String());
    if (kind == kInstrumentSoundFont)
        writer->SetString("_file", instrument->filePath.String());
    if (!keepsKind)
        writer->SetString("kind", KindText(*instrument));
    if (WritesStateFile(*instrument)) {
        writer->SetString("_chunk", instrument->stateFile.String());
        writer->SetInt("_chunkchn", instrument->stateChannel);
    }
    writer->SetInt("_program", instrument->program);
    if (kind == kInstrumentVSTi && instrument->bankGiven != 0) {
        writer->SetInt("_midibankmsb", instrument->bank);
        writer->SetInt("_midibanklsb", instrument->bankLSB);
    } else if (kind == kInstrumentSoundFont) {
        writer->SetInt("_bank", instrument->bank);
    }
    writer->SetInt("function", instrument->function);

    if (item->record != nullptr)
        RemoveInstrumentKeys(item->record, *instrument);
    if (item->group >= 0) {
        writer->SetString("group2", GroupName(item->group));
        // Written above; the record's copy would add one more on every save.
        const char* groupKey[] = {"group2"};
        RemoveReaderKeys(item->record, groupKey, 1);
    }
    if (item->record != nullptr)
        Database2::WriteItem(item, writer);
    return 0;
}

void InstrumentDB::RemoveInstrumentKeys(PropertyRecord* record, const InstrumentDef& written)
{
    const char* keys[12];
    const int32 count = WrittenKeys(written, KeepsRecordedKind(record, written), keys);
    RemoveReaderKeys(record, keys, count);
}

void InstrumentDB::StoreInstrumentKeys(DatabaseItem* item)
{
    const InstrumentDef* instrument = PayloadOf(item);
    if (instrument == nullptr)
        return;
    const bool keepsKind = KeepsRecordedKind(item->record, *instrument);
    auto quoted = [](const PString& text) {
        PString value;
        value = "\"";
        PString inner = text;
        inner.ReplaceAll("\"", "'");
        value += inner;
        value += "\"";
        return value;
    };
    auto number = [](int32 value) { return PString::Format("%d", value); };

    // The instrument's fields first, then every other field of the record as it was; built
    // as one line because PropertyRecord::SetValue matches keys by prefix.
    PString line;
    const int32 kind = instrument->kind;
    PString value;
    AppendField(line, "name", &(value = quoted(instrument->name)));
    if (kind == kInstrumentSoundFont)
        AppendField(line, "_file", &(value = quoted(instrument->filePath)));
    if (!keepsKind)
        AppendField(line, "kind", &(value = quoted(KindText(*instrument))));
    if (WritesStateFile(*instrument)) {
        AppendField(line, "_chunk", &(value = quoted(instrument->stateFile)));
        AppendField(line, "_chunkchn", &(value = number(instrument->stateChannel)));
    }
    AppendField(line, "_program", &(value = number(instrument->program)));
    if (kind == kInstrumentVSTi && instrument->bankGiven != 0) {
        AppendField(line, "_midibankmsb", &(value = number(instrument->bank)));
        AppendField(line, "_midibanklsb", &(value = number(instrument->bankLSB)));
    } else if (kind == kInstrumentSoundFont) {
        AppendField(line, "_bank", &(value = number(instrument->bank)));
    }
    AppendField(line, "function", &(value = number(instrument->function)));

    auto record = std::make_unique<PropertyRecord>();
    if (item->record != nullptr) {
        record->Parse(item->record->CopyFields().String());
        RemoveInstrumentKeys(record.get(), *instrument);
        line += record->CopyFields();
    }
    if (!record->Parse(line.String()))
        return; // too long for a record: the item keeps the one it had
    item->TakeRecord(record.release()); // the item's record from here
}

void InstrumentDB::WriteFileHeader(PropertyList* writer)
{
    if (writer == nullptr)
        return;
    writer->WriteCommentLine("Instrument Presets");
    writer->WriteCommentLine("format: _name=<name>; kind=<MIDI|VSTI|VST3|SF2>; _program=<prg>; "
                             "category=<cat>; function=<fn>;");
}

void InstrumentDB::FreePayload(DatabaseItem* item)
{
    if (item == nullptr)
        return;
    delete static_cast<InstrumentDef*>(item->payload);
    item->payload = nullptr;
}

bool InstrumentDB::GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize)
{
    const InstrumentDef* instrument = PayloadOf(item);
    if (instrument == nullptr || key == nullptr || std::strcmp(key, "instkind") != 0 ||
        out == nullptr || outSize < 2)
        return false;
    char answer = '0';
    switch (instrument->kind) {
    case kInstrumentMIDI:
        answer = '1';
        break;
    case kInstrumentSoundFont:
        answer = '2';
        break;
    case kInstrumentVSTi:
        answer = '4';
        break;
    case kInstrumentMIDIVariant:
        answer = '8';
        break;
    default:
        break;
    }
    out[0] = answer;
    out[1] = '\0';
    return true;
}

// ---- lookups ----

PString InstrumentDB::GetInstrumentGroup(const DatabaseItem* item) const
{
    PString group;
    if (item == nullptr)
        return group;
    const char* path = SourcePath(item->sourceFile);
    const char* start = path;
    for (const char* p = path; *p != '\0'; p++) {
        if (*p == '/' || *p == '\\')
            start = p + 1;
    }
    const char* dot = std::strrchr(start, '.');
    group.SetTo(start, dot != nullptr ? int32(dot - start) : -1);
    return group;
}

InstrumentDef* InstrumentDB::GetInstrumentInGroup(const char* group, int32 n, DatabaseItem** item)
{
    if (group == nullptr)
        return nullptr;
    GroupCursor& cursor = SharedGroupCursor();
    std::lock_guard<std::mutex> lock(cursor.mutex);

    int32 start = 0;
    int32 count = 0;
    if (cursor.database == this && int64(n) == int64(cursor.index) + 1 && cursor.group == group &&
        cursor.item != nullptr && ItemAt(cursor.position) == cursor.item) {
        start = cursor.position + 1;
        count = n;
    }
    cursor.database = this;
    cursor.group = group;
    cursor.index = n;

    for (int32 i = start; i < CountItems(); i++) {
        DatabaseItem* candidate = ItemAt(i);
        if (candidate == nullptr || GetInstrumentGroup(candidate) != group)
            continue;
        if (count == n) {
            cursor.position = i;
            cursor.item = candidate;
            if (item != nullptr)
                *item = candidate;
            return PayloadOf(candidate);
        }
        count++;
    }
    cursor.index = -2;
    cursor.item = nullptr;
    if (item != nullptr)
        *item = nullptr;
    return nullptr;
}

InstrumentDef* InstrumentDB::FindInstrument(const char* group, const char* name)
{
    if (group != nullptr && name != nullptr) {
        InstrumentDef* found = PayloadOf(FindItem(name, group));
        if (found != nullptr)
            return found;
    }
    InstrumentDef* result = nullptr;
    for (DatabaseItem* item : Items()) {
        if (item == nullptr)
            break;
        InstrumentDef* instrument = PayloadOf(item);
        if (instrument == nullptr)
            continue;
        if (group != nullptr) {
            if (GetInstrumentGroup(item) != group)
                continue;
            if (name != nullptr) {
                if (item->name == name)
                    return instrument;
            } else {
                result = instrument;
                if (instrument->stateFile.IsEmpty())
                    return instrument;
            }
        } else if (name == nullptr || item->name == name) {
            return instrument;
        }
    }
    return result;
}

PString InstrumentDB::GetStateFilePath(const InstrumentDef& instrument) const
{
    PString path;
    if (instrument.stateFile.IsEmpty() || !IsSafeStateFileName(instrument.stateFile.String()) ||
        HomePath().IsEmpty())
        return path;
    PString folder = HomePath();
    if (IsHomeLibraryFile()) {
        const char* slash = std::strrchr(folder.String(), '/');
        if (slash == nullptr)
            return path;
        folder.SetTo(folder.String(), int32(slash - folder.String()));
    }
    PString relative = instrument.stateFile;
    relative.ReplaceAll("\\", "/");
    path = folder;
    path += '/';
    path += relative;
    return path;
}

// ---- the process-wide instance ----

void SetInstrumentDB(InstrumentDB* database)
{
    sInstrumentDB.store(database, std::memory_order_release);
}

InstrumentDB* GetInstrumentDB()
{
    return sInstrumentDB.load(std::memory_order_acquire);
}
