// The scale database: scale records to Scale payloads and back, the computed properties of
// the list view's templates, storing a new scale, the process-wide database and the lookups
// through which the music model reaches it.
//
// A scale record is one line of record text (every other key is kept and written back):
//   name=<text>               required; the scale's and the item's name
//   notes=<int list>          semitones above the root, in degree order, at most 12 taken
//   intervals=<int list>      read only without notes: steps from 0, until one reaches 12
//   nameaccordingto=<ints>    reference notes that name the degrees, at most 12
//   nochordbase=<ints>        notes not offered as chord roots, at most 12
//   additionalnotes, group    read by nobody here; never written back
//   group2=<text>             the item's group (read by the loader), written when set or
//                             when the record names no group on purpose (empty)
// The root is not stored: every scale of the database has root 0.
//
// Record files are outside input: every list is cut to the twelve slots a Scale has, and a
// step list is summed in 64 bits so that no value can overflow on the way to 12.

#include "database/ScaleDB.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/PString.h"
#include "music/MusicLookup.h"
#include "music/Scale.h"

namespace {

std::atomic<ScaleDB*> sScaleDB{nullptr};

struct KindPattern {
    int32 bit;
    int16 notes[7];
};

// "scalekind": which of these the notes contain, at root 0.
constexpr KindPattern kKindPatterns[] = {
    {1, {0, 2, 4, 5, 7, 9, 11}},  // Major
    {2, {0, 2, 4, 5, 7, 8, 11}},  // Harmonic Major
    {4, {0, 2, 4, 5, 7, 8, 10}},  // Melodic Major
    {8, {0, 2, 3, 5, 7, 8, 10}},  // Minor
    {16, {0, 2, 3, 5, 7, 8, 11}}, // Harmonic Minor
    {32, {0, 2, 3, 5, 7, 9, 11}}, // Melodic Minor
};
constexpr int32 kNoKnownPattern = 64;

int32 PitchClass(int32 value)
{
    const int32 remainder = value % 12;
    return remainder < 0 ? remainder + 12 : remainder;
}

// The key's integers for this record, parsed once however often they are asked for.
const TArray<int32>* IntList(PropertyList* reader, const char* key)
{
    PropertyList::Int32Info* info = reader->FindIntList(key);
    if (info == nullptr)
        info = reader->GetIntList(key);
    return info != nullptr ? &info->values : nullptr;
}

// Up to twelve values of the key into `out`; the number taken.
int32 ReadNoteList(PropertyList* reader, const char* key, int16 (&out)[Scale::kMaxNotes])
{
    const TArray<int32>* values = IntList(reader, key);
    if (values == nullptr)
        return 0;
    int32 count = values->Count();
    if (count > Scale::kMaxNotes)
        count = Scale::kMaxNotes;
    for (int32 i = 0; i < count; i++)
        out[i] = int16(values->ItemAt(i));
    return count;
}

// Notes from steps: 0, then each step added to the note before, until a note reaches 12 (it
// is not one of the scale's) or the twelve slots are full. A list that stops short of 12
// drops the last note it made.
int32 NotesFromIntervals(const TArray<int32>* steps, int16 (&notes)[Scale::kMaxNotes])
{
    notes[0] = 0;
    if (steps == nullptr)
        return 0;
    int64 note = 0;
    int32 i = 0;
    while (i < steps->Count() && i < Scale::kMaxNotes) {
        note += steps->ItemAt(i);
        if (i + 1 < Scale::kMaxNotes)
            notes[i + 1] = int16(note);
        i++;
        if (note >= 12)
            break;
    }
    return i;
}

int32 CountScalesOfProcess()
{
    const ScaleDB* database = sScaleDB.load(std::memory_order_acquire);
    return database != nullptr ? database->CountItems() : 0;
}

const Scale* ScaleOfProcessAt(int32 index)
{
    const ScaleDB* database = sScaleDB.load(std::memory_order_acquire);
    return database != nullptr ? database->ScaleAt(index) : nullptr;
}

const Scale* FindScaleOfProcess(const char* name)
{
    const ScaleDB* database = sScaleDB.load(std::memory_order_acquire);
    return database != nullptr ? database->FindScale(name) : nullptr;
}

} // namespace

ScaleDB::ScaleDB(uint16 flags) : Database2(flags)
{
    SetExtension(kExtension);
}

ScaleDB::~ScaleDB()
{
    SaveModified();
    RemoveAll();
}

int8 ScaleDB::ReadItem(DatabaseItem* item, PropertyList* reader)
{
    const int8 base = Database2::ReadItem(item, reader);
    if (base != kRecordKeep)
        return base;

    auto scale = std::make_unique<Scale>();
    if (reader->GetString("name", scale->name) != 0)
        return int8(kRecordDrop);

    int16 notes[Scale::kMaxNotes] = {};
    int32 count = ReadNoteList(reader, "notes", notes);
    if (count == 0)
        count = NotesFromIntervals(IntList(reader, "intervals"), notes);
    if (count == 0)
        return int8(kRecordDrop);
    scale->noteCount = count;
    std::memcpy(scale->notes, notes, sizeof(notes));

    scale->namingNoteCount = ReadNoteList(reader, "nameaccordingto", scale->namingNotes);
    scale->UpdateDegreeTable();
    scale->noChordBaseCount = ReadNoteList(reader, "nochordbase", scale->noChordBase);

    item->name = scale->name;
    item->payload = scale.release();
    return int8(kRecordKeep);
}

int8 ScaleDB::WriteItem(DatabaseItem* item, PropertyList* writer)
{
    const Scale* scale = ScaleOf(item);
    if (scale == nullptr || writer == nullptr)
        return kRecordNotWritten;
    writer->SetString("name", scale->name.String());
    for (int32 i = 0; i < scale->noteCount && i < Scale::kMaxNotes; i++)
        writer->SetInt("notes", scale->notes[i]);
    for (int32 i = 0; i < scale->namingNoteCount && i < Scale::kMaxNotes; i++)
        writer->SetInt("nameaccordingto", scale->namingNotes[i]);
    for (int32 i = 0; i < scale->noChordBaseCount && i < Scale::kMaxNotes; i++)
        writer->SetInt("nochordbase", scale->noChordBase[i]);
    // A record that names no group on purpose ("group2" empty) says so again: left out, the
    // key would let the record fall into its folder's group when read back.
    const char* group = GroupName(item->group);
    PString stored;
    if (*group != '\0' ||
        (item->record != nullptr &&
         database_detail::FindExactKey(*item->record, "group2", stored) >= 0))
        writer->SetString("group2", group);
    // Exact keys, not the record's prefix match: "notes" must not take a user's "notesource"
    // along, and a key met twice goes both times.
    database_detail::RemoveWrittenKeys(item->record,
                                       {"name", "notes", "intervals", "additionalnotes",
                                        "nameaccordingto", "nochordbase", "group2", "group"});
    Database2::WriteItem(item, writer); // the kept keys; its -100 is not ours
    return int8(kRecordKeep);
}

void ScaleDB::WriteFileHeader(PropertyList* writer)
{
    if (writer == nullptr)
        return;
    writer->WriteCommentLine("Scale Database");
    // The text begins with '#' itself, and "dispayed" is what the files have always said.
    writer->WriteCommentLine(
        "#format: name=<scale name>; notes=<list of notes 0..11]; [additionalnotes=<list of "
        "additional notes dispayed as relative to notes degree>;] [nochordbase=<list of notes "
        "that won't be displayed as chord root notes>;]");
}

void ScaleDB::FreePayload(DatabaseItem* item)
{
    if (item == nullptr)
        return;
    delete static_cast<Scale*>(item->payload);
    item->payload = nullptr;
}

bool ScaleDB::GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize)
{
    const Scale* scale = ScaleOf(item);
    if (scale == nullptr || key == nullptr || out == nullptr || outSize <= 0)
        return false;
    if (std::strcmp(key, "scalekind") == 0) {
        uint32 mask = 0;
        for (int32 i = 0; i < scale->noteCount && i < Scale::kMaxNotes; i++)
            mask |= 1u << PitchClass(scale->notes[i]);
        int32 kind = 0;
        for (const KindPattern& pattern : kKindPatterns) {
            bool contained = true;
            for (const int16 note : pattern.notes)
                contained = contained && (mask & (1u << note)) != 0;
            if (contained)
                kind += pattern.bit;
        }
        std::snprintf(out, size_t(outSize), "%d", kind != 0 ? kind : kNoKnownPattern);
        return true;
    }
    if (std::strcmp(key, "notecount") == 0) {
        std::snprintf(out, size_t(outSize), "%d", scale->noteCount);
        return true;
    }
    return false;
}

Scale* ScaleDB::ScaleOf(const DatabaseItem* item)
{
    return item != nullptr ? static_cast<Scale*>(item->payload) : nullptr;
}

const Scale* ScaleDB::ScaleAt(int32 index) const
{
    if (index < 0 || index >= CountItems())
        return nullptr;
    return ScaleOf(ItemAt(index));
}

const Scale* ScaleDB::FindScale(const char* name) const
{
    return ScaleOf(FindItem(name));
}

DatabaseItem* ScaleDB::StoreScale(Scale* scale)
{
    if (scale == nullptr)
        return nullptr;
    // Records keep no root; one stored at another root would read back at 0 after the next
    // start, so it is at 0 from the first.
    if (scale->root != 0) {
        scale->root = 0;
        scale->UpdateDegreeTable();
    }
    // The home is a library file, where StoreItem replaces nothing: a second record of the
    // name would sit behind the first, and every lookup by name would find the old scale.
    // The home's record of that name takes the new scale instead, keeping its other keys.
    if (DatabaseItem* previous = FindHomeRecord(scale->name.String()); previous != nullptr) {
        FreePayload(previous);
        previous->payload = scale; // takes ownership
        previous->name = scale->name;
        previous->flags |= kItemModified;
        if (ListView() != nullptr) {
            ListView()->Regroup();
            ListView()->Regenerate();
        }
        NotifyListeners(kDatabaseItemStored);
        SaveModified();
        return previous;
    }
    auto* item = new DatabaseItem;
    item->flags = kItemModified;
    item->group = -1;
    item->recordIndex = -1;
    if (!HomePath().IsEmpty())
        item->sourceFile = AddSourceFile(HomePath().String());
    item->payload = scale; // takes ownership
    item->name = scale->name;
    item->NewRecord();
    StoreItem(item, nullptr, true); // saves; a failed save leaves it modified
    return item;
}

DatabaseItem* ScaleDB::FindHomeRecord(const char* name) const
{
    if (!IsHomeLibraryFile() || HomePath().IsEmpty() || name == nullptr)
        return nullptr;
    for (DatabaseItem* item : Items()) {
        if (item->group < 0 && item->payload != nullptr &&
            CompareNoCase(item->name.String(), name) == 0 &&
            HomePath() == SourcePath(item->sourceFile))
            return item;
    }
    return nullptr;
}

DatabaseItem* ScaleDB::AddScale(Scale* scale)
{
    ScaleDB* database = GetScaleDB();
    if (database == nullptr) {
        delete scale;
        return nullptr;
    }
    return database->StoreScale(scale);
}

ScaleDB* SetScaleDB(ScaleDB* database)
{
    return sScaleDB.exchange(database, std::memory_order_acq_rel);
}

ScaleDB* GetScaleDB()
{
    return sScaleDB.load(std::memory_order_acquire);
}

void RegisterScaleLookup()
{
    MusicLookup lookup = GetMusicLookup();
    lookup.CountScales = CountScalesOfProcess;
    lookup.ScaleAt = ScaleOfProcessAt;
    lookup.FindScale = FindScaleOfProcess;
    SetMusicLookup(lookup);
}

std::unique_ptr<ScaleDB> LoadScaleDB(const char* databaseFolder)
{
    auto database = std::make_unique<ScaleDB>(ScaleDB::kStartupLoadFlags);
    if (databaseFolder != nullptr && *databaseFolder != '\0') {
        PString home = databaseFolder;
        if (!home.EndsWith("/"))
            home += '/';
        home += ScaleDB::kHomeFileName;
        database->SetHome(home.String(), true);
        database->LoadFolder(databaseFolder, ScaleDB::kWildcard, ScaleDB::kStartupLoadFlags);
    }
    for (const char* name : {"Major", "Minor"}) {
        if (database->FindItem(name) == nullptr) {
            auto scale = std::make_unique<Scale>();
            scale->InitFromName(name);
            database->StoreScale(scale.release());
        }
    }
    SetScaleDB(database.get());
    RegisterScaleLookup();
    return database;
}
