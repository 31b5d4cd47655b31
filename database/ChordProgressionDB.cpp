// The chord progression database: reading and writing progression records, and the computed
// properties of the list view.
//
// A progression record line, as written (every other key of the record follows unchanged):
//   name="Blues"; chords="C7","F7","C7","G7[1ST INV@1;0;0;0]"; lengths=1024,1024,2048,1024;
// Readers also take the whole progression in one text, "C - Am - F - G", as the first element
// of "chords" (no lengths then). A record named "*" is named after its chords.
//
// Chord texts come from user-editable files, so they are read into buffers as long as the
// record line and never cut; and because the parser keeps nothing of a chord it cannot place
// but the major triad, a record never yields a chord without notes. "lengths" is written
// whenever some chord has a length (a record whose first chord had none used to lose all of
// them), and a chord's octave is written only where the parser reads it back as an octave.
#include "database/ChordProgressionDB.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "music/BasicChord.h"
#include "music/ChordNames.h"
#include "music/ChordProgression.h"
#include "music/MusicPreferences.h"

namespace {

ChordProgressionDB* sProgressionDB = nullptr;

constexpr const char* kHeaderTitle = "Chord Progression Database";
constexpr const char* kHeaderFormat =
    "format: name=<name>; chords=<list of chords with short names>;";
constexpr const char* kWholeProgressionSeparator = " - ";

PropertyList::Int32Info* IntList(PropertyList* reader, const char* key)
{
    PropertyList::Int32Info* list = reader->FindIntList(key);
    return list != nullptr ? list : reader->GetIntList(key);
}

// The chord symbol: style 15, no Scale, plain accidentals.
PString ChordSymbol(const BasicChord& chord, bool withBassAndOctave)
{
    BasicChord copy(chord);
    bool withOctave = withBassAndOctave;
    if (withOctave && copy.fOctave >= 0) {
        // The parser reads a single digit 2, 3 or 4 after the root as the octave; any other
        // octave would read back as part of the quality ("C5" is the power chord).
        const int32 digit = copy.fOctave + GetBaseOctave();
        withOctave = digit >= 2 && digit <= 4;
    }
    PString text;
    copy.BuildChordText(text, kChordStyleRomanKeepPlain, nullptr, withBassAndOctave, withOctave,
                        nullptr, false, nullptr);
    return text;
}

void LayEndToEnd(ChordProgression& progression, int32* total)
{
    // Lengths come from record text; the sum stops at the largest position rather than
    // wrapping into a negative one.
    int64 position = 0;
    for (BasicChord* chord : progression.Chords()) {
        chord->fStart = static_cast<int32>(position);
        position = std::min<int64>(position + chord->fLength, INT32_MAX);
    }
    *total = static_cast<int32>(position);
}

bool IsTriad(const BasicChord& chord, int32 third)
{
    return chord.fNoteCount >= 3 && chord.fNotes[0] == 0 && chord.fNotes[1] == third &&
           chord.fNotes[2] == 7;
}

// "1" or "2" from the first chord on `degree` without alteration that is a major or minor
// triad; null when none is.
const char* KeyFromDegree(const ChordProgression& progression, int32 degree)
{
    for (const BasicChord* chord : progression.Chords()) {
        if (chord->fRoot != degree || chord->fRootAlteration != 0)
            continue;
        if (IsTriad(*chord, 4))
            return "1";
        if (IsTriad(*chord, 3))
            return "2";
    }
    return nullptr;
}

} // namespace

ChordProgressionDB::ChordProgressionDB() : Database2(kLoadFlags)
{
    SetExtension(kExtension);
}

ChordProgressionDB::~ChordProgressionDB()
{
    if (sProgressionDB == this)
        sProgressionDB = nullptr;
    SaveModified();
    RemoveAll();
}

int32 ChordProgressionDB::LoadFromFolder(const char* folder)
{
    if (folder == nullptr)
        return 0;
    SetHome(folder, false);
    LoadFolder(folder, kWildcard, kLoadFlags);
    return CountItems();
}

void ChordProgressionDB::LoadFromFolderLater(const char* folder,
                                             std::function<void(int32 count)> loaded)
{
    std::lock_guard<std::mutex> guard(fPendingMutex);
    fPendingFolder = folder != nullptr ? folder : "";
    fPendingLoaded = std::move(loaded);
    fPending.store(true, std::memory_order_release);
}

int32 ChordProgressionDB::EnsureLoaded()
{
    if (fPending.load(std::memory_order_acquire)) {
        std::lock_guard<std::mutex> guard(fPendingMutex);
        if (fPending.load(std::memory_order_relaxed)) {
            const int32 count = LoadFromFolder(fPendingFolder.String());
            // Published only once the records are in, so a reader that sees no read pending
            // sees them all.
            fPending.store(false, std::memory_order_release);
            if (fPendingLoaded)
                fPendingLoaded(count);
            fPendingLoaded = nullptr;
        }
    }
    return CountItems();
}

// ---- records ----

int8 ChordProgressionDB::ReadItem(DatabaseItem* item, PropertyList* reader)
{
    const int8 base = Database2::ReadItem(item, reader);
    if (base != kRecordKeep)
        return base;
    auto progression = std::make_unique<ChordProgression>();
    PString name;
    if (reader->GetString("name", name) != 0)
        return int8(kRecordDrop);
    progression->SetName(name.String());

    // No element is longer than the record line.
    const char* lineEnd = reader->LineEnd();
    const size_t lineLength =
        lineEnd != nullptr && lineEnd > reader->Cursor() ? size_t(lineEnd - reader->Cursor()) : 0;
    std::vector<char> element(lineLength + 1, '\0');
    BasicChord working;
    for (int32 i = 0; progression->CountChords() < ChordProgression::kMaxChords; i++) {
        if (reader->GetStringAt("chords", element.data(), i, int32(element.size())) != 0)
            break;
        const std::string text(element.data());
        if (i == 0 && text.find(kWholeProgressionSeparator) != std::string::npos) {
            size_t from = 0;
            while (progression->CountChords() < ChordProgression::kMaxChords) {
                const size_t at = text.find(kWholeProgressionSeparator, from);
                const std::string piece =
                    text.substr(from, at == std::string::npos ? std::string::npos : at - from);
                working.ParseName(piece.c_str());
                if (working.fNoteCount == 0)
                    working.ResetToMajor();
                progression->InsertChord(working, -1);
                if (at == std::string::npos)
                    break;
                from = at + std::strlen(kWholeProgressionSeparator);
            }
            break;
        }
        working.ParseName(text.c_str());
        const PropertyList::Int32Info* lengths = IntList(reader, "lengths");
        working.fLength =
            lengths != nullptr && lengths->values.Count() > i ? lengths->values[i] : 0;
        if (working.fNoteCount == 0)
            working.ResetToMajor();
        progression->InsertChord(working, -1);
    }

    if (progression->Name() == "*") {
        std::string joined;
        for (const BasicChord* chord : progression->Chords()) {
            if (!joined.empty())
                joined += ' ';
            joined += ChordSymbol(*chord, false).String();
        }
        progression->SetName(joined.c_str());
    }
    item->name = progression->Name();
    item->payload = progression.release(); // freed by FreePayload
    for (const char* key : {"chordcount", "complexity", "name", "chords", "length"})
        item->record->Remove(key);
    return int8(kRecordKeep);
}

int8 ChordProgressionDB::WriteItem(DatabaseItem* item, PropertyList* writer)
{
    if (item == nullptr || writer == nullptr || item->payload == nullptr)
        return 0;
    const ChordProgression& progression = *static_cast<ChordProgression*>(item->payload);
    writer->SetString("name", progression.Name().String());
    bool anyLength = false;
    for (const BasicChord* chord : progression.Chords()) {
        BasicChord copy(*chord);
        PString text = ChordSymbol(copy, true);
        const PString& voicing = copy.GetVoicingText();
        if (!voicing.IsEmpty()) {
            text += "[";
            text += voicing;
            text += "]";
        }
        writer->SetString("chords", text.String());
        anyLength = anyLength || chord->fLength > 0;
    }
    if (anyLength) {
        for (const BasicChord* chord : progression.Chords())
            writer->SetInt("lengths", chord->fLength);
    }
    database_detail::RemoveWrittenKeys(item->record, {"name", "chords", "lengths", "length"});
    Database2::WriteItem(item, writer); // the remaining fields; its -100 is not ours
    return 0;
}

void ChordProgressionDB::WriteFileHeader(PropertyList* writer)
{
    if (writer == nullptr)
        return;
    writer->WriteCommentLine(kHeaderTitle);
    writer->WriteCommentLine(kHeaderFormat);
}

void ChordProgressionDB::FreePayload(DatabaseItem* item)
{
    if (item == nullptr)
        return;
    delete static_cast<ChordProgression*>(item->payload);
    item->payload = nullptr;
}

bool ChordProgressionDB::GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize)
{
    if (item == nullptr || item->payload == nullptr || key == nullptr || out == nullptr ||
        outSize <= 0)
        return false;
    ChordProgression& progression = *static_cast<ChordProgression*>(item->payload);
    const size_t size = size_t(outSize);
    if (std::strcmp(key, "progkind") == 0) {
        const BasicChord* first = progression.ChordAt(0);
        const char* kind = "0";
        if (first != nullptr && !first->fIsScaleDegree) {
            kind = "4";
        } else if (first != nullptr) {
            kind = KeyFromDegree(progression, 0);
            if (kind == nullptr)
                kind = KeyFromDegree(progression, 4);
            if (kind == nullptr)
                kind = "1";
        }
        std::snprintf(out, size, "%s", kind);
    } else if (std::strcmp(key, "chordcount") == 0) {
        std::snprintf(out, size, "%d", progression.CountChords());
    } else if (std::strcmp(key, "length") == 0) {
        int32 total = 0;
        LayEndToEnd(progression, &total);
        std::snprintf(out, size, "%d", total);
    } else if (std::strcmp(key, "namewithlength") == 0) {
        int32 total = 0;
        LayEndToEnd(progression, &total);
        std::string text = progression.Name().String();
        if (total > 0 && total <= 256)
            text += " (1 beat)";
        else if (total > 256)
            text += " (" + std::to_string(total / 256) + " beats)";
        std::snprintf(out, size, "%s", text.c_str());
    } else if (std::strcmp(key, "complexity") == 0) {
        int32 notes = 0;
        for (const BasicChord* chord : progression.Chords())
            notes += chord->fNoteCount;
        const char* name = progression.Name().String();
        const int32 length = int32(std::strlen(name));
        int32 first = length > 0 ? int32(int8(name[0])) : 0;
        if (first >= 'a' && first <= 'z')
            first -= 'a' - 'A';
        const int32 second = length > 1 ? int32(int8(name[1])) : 0;
        const int32 third = length > 2 ? int32(int8(name[2])) : 0;
        const int64 value = 1000000 + 100000 * int64(progression.CountChords()) +
                            1000 * int64(notes) + 10 * first + (second + third) % 10;
        std::snprintf(out, size, "%lld", static_cast<long long>(value));
    } else if (std::strcmp(key, "chordlist") == 0) {
        std::string text;
        for (const BasicChord* chord : progression.Chords()) {
            if (!text.empty())
                text += kWholeProgressionSeparator;
            text += ChordSymbol(*chord, false).String();
        }
        std::snprintf(out, size, "%s", text.c_str());
    } else {
        return false;
    }
    return true;
}

ChordProgression* ChordProgressionDB::GetProgression(DatabaseItem* item)
{
    if (item != nullptr && item->payload != nullptr && sProgressionDB != nullptr &&
        item->owner == sProgressionDB)
        return static_cast<ChordProgression*>(item->payload);
    static ChordProgression sEmpty; // released at process exit
    return &sEmpty;
}

void RegisterChordProgressionDB(ChordProgressionDB* database)
{
    sProgressionDB = database;
}

ChordProgressionDB* GetChordProgressionDB()
{
    ChordProgressionDB* database = sProgressionDB;
    if (database != nullptr)
        database->EnsureLoaded();
    return database;
}
