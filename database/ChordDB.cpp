// The chord database: reading and writing chord-type records, and the chord questions the
// rest of the system asks of them.
//
// A chord record line, as written (every other key of the record follows unchanged):
//   name="Dominant 7th"; shortname="7,dom"; kind=1; notes=0,4,7,10; group2="Sevenths";
// "kind" appears only when above 0. Readers also take "notes1", one-based values that
// continue the intervals where it is longer than "notes", and the older "group".
//
// The mask lookups themselves live with the music model (MusicLookup.h), which walks the
// registered vocabulary; this file registers the process-wide database as that vocabulary and
// forwards to them, so the model and the database answer alike. Lookups never change a stored
// chord: readers on other threads may walk the same records at the same time.
#include "database/ChordDB.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "database/DatabaseItem.h"
#include "database/DatabasePrivate.h"
#include "database/PropertyList.h"
#include "database/PropertyRecord.h"
#include "framework/TObjectList.h"
#include "music/BasicChord.h"
#include "music/MusicLookup.h"
#include "music/VoicingCodes.h"

namespace {

ChordDB* sChordDB = nullptr;

constexpr const char* kHeaderTitle = "Chord Database";
constexpr const char* kHeaderFormat =
    "format: name=<name>; shortname=<short name>; [kind=0(keyboard chord, DEFAULT) or "
    "1(guitar chord)]; notes=<list of notes, lowest is 0>}";

// The degree names of MakeChordName, indexed by semitones above the lowest note.
constexpr const char* kIntervalNames[23] = {
    "R", "b2", "2", "b3", "3",   "4",  "b5",  "5",  "#5",  "6",  "b7",  "7",
    "8", "b9", "9", "#9", "b11", "11", "#11", "12", "b13", "13", "#13",
};

int32 CountChordsOfDatabase()
{
    return sChordDB != nullptr ? sChordDB->CountItems() : 0;
}

const BasicChord* ChordAtOfDatabase(int32 index)
{
    if (sChordDB == nullptr || index < 0 || index >= sChordDB->CountItems())
        return nullptr;
    return ChordDB::ChordOf(sChordDB->ItemAt(index));
}

const BasicChord* FindChordByNameOfDatabase(const char* name)
{
    if (sChordDB == nullptr || name == nullptr)
        return nullptr;
    return ChordDB::ChordOf(sChordDB->FindItem(name));
}

void ParseChordNameOfDatabase(BasicChord& chord, const char* text)
{
    chord.ParseName(text);
}

PropertyList::Int32Info* IntList(PropertyList* reader, const char* key)
{
    PropertyList::Int32Info* list = reader->FindIntList(key);
    return list != nullptr ? list : reader->GetIntList(key);
}

int32 PitchClassMask(const int16* values, int32 count, int32 shift)
{
    int32 mask = 0;
    for (int32 i = 0; i < count; i++) {
        int32 pitchClass = (values[i] + shift) % 12;
        if (pitchClass < 0)
            pitchClass += 12;
        mask |= 1 << pitchClass;
    }
    return mask;
}

int32 CountBits(int32 mask)
{
    int32 count = 0;
    for (; mask != 0; mask &= mask - 1)
        count++;
    return count;
}

bool HasInterval(const BasicChord& chord, int32 low, int32 high)
{
    for (int32 i = 0; i < chord.fNoteCount && i < BasicChord::kMaxNotes; i++) {
        if (chord.fNotes[i] >= low && chord.fNotes[i] <= high)
            return true;
    }
    return false;
}

} // namespace

ChordDB::ChordDB() : Database2(kLoadFlags)
{
    SetExtension(kExtension);
}

ChordDB::~ChordDB()
{
    if (sChordDB == this)
        RegisterChordDB(nullptr);
    SaveModified();
    RemoveAll();
}

const BasicChord* ChordDB::ChordOf(const DatabaseItem* item)
{
    return item != nullptr ? static_cast<const BasicChord*>(item->payload) : nullptr;
}

void ChordDB::LoadFromFolder(const char* folder)
{
    if (folder == nullptr)
        return;
    std::string home = folder;
    if (!home.empty() && home.back() != '/')
        home += '/';
    home += kHomeFileName;
    SetHome(home.c_str(), true);
    LoadFolder(folder, kWildcard, kLoadFlags);
}

// ---- records ----

int8 ChordDB::ReadItem(DatabaseItem* item, PropertyList* reader)
{
    const int8 base = Database2::ReadItem(item, reader);
    if (base != kRecordKeep)
        return base;
    auto chord = std::make_unique<BasicChord>();
    if (reader->GetString("name", chord->fName) != 0 ||
        reader->GetString("shortname", chord->fShortName) != 0)
        return int8(kRecordDrop);

    if (const PropertyList::Int32Info* kind = IntList(reader, "kind");
        kind != nullptr && kind->values.Count() > 0)
        chord->fKind = int8(kind->values[0]);
    else
        chord->fKind = 0;

    int32 count = 0;
    if (const PropertyList::Int32Info* notes = IntList(reader, "notes")) {
        for (int32 i = 0; i < notes->values.Count() && count < BasicChord::kMaxNotes; i++)
            chord->fNotes[count++] = int16(notes->values[i]);
    }
    if (const PropertyList::Int32Info* notes1 = IntList(reader, "notes1")) {
        // Positions count in this list itself: it continues where "notes" ended. A value of
        // 0 or below gives no interval, and the walk goes on to the end of the list.
        for (int32 i = count; i < notes1->values.Count() && count < BasicChord::kMaxNotes; i++) {
            const int32 value = notes1->values[i];
            if (value > 0)
                chord->fNotes[count++] = int16(value - 1);
        }
    }
    chord->fNoteCount = count;
    chord->ComputeHarmony();

    char harmony[32];
    std::snprintf(harmony, sizeof(harmony), "%.3f", double(chord->fHarmony));
    if (item->record->GetValue("_harmony") != harmony)
        item->record->SetValue("_harmony", harmony);

    item->name = chord->fName;
    item->payload = chord.release(); // freed by FreePayload
    return int8(kRecordKeep);
}

int8 ChordDB::WriteItem(DatabaseItem* item, PropertyList* writer)
{
    const BasicChord* chord = ChordOf(item);
    if (item == nullptr || writer == nullptr || chord == nullptr)
        return 0;
    writer->SetString("name", chord->fName.String());
    writer->SetString("shortname", chord->fShortName.String());
    if (chord->fKind > 0)
        writer->SetInt("kind", chord->fKind);
    for (int32 i = 0; i < chord->fNoteCount && i < BasicChord::kMaxNotes; i++)
        writer->SetInt("notes", chord->fNotes[i]);
    writer->SetString("group2", item->group >= 0 ? GroupName(item->group) : "");
    // "notes1" is folded into the notes written above.
    database_detail::RemoveWrittenKeys(item->record, {"name", "shortname", "notes", "notes1",
                                                      "kind", "_harmony", "group2", "group"});
    Database2::WriteItem(item, writer); // the remaining fields; its -100 is not ours
    return 0;
}

void ChordDB::WriteFileHeader(PropertyList* writer)
{
    if (writer == nullptr)
        return;
    writer->WriteCommentLine(kHeaderTitle);
    writer->WriteCommentLine(kHeaderFormat);
}

void ChordDB::FreePayload(DatabaseItem* item)
{
    if (item == nullptr)
        return;
    delete static_cast<BasicChord*>(item->payload);
    item->payload = nullptr;
}

bool ChordDB::GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize)
{
    const BasicChord* chord = ChordOf(item);
    if (chord == nullptr || key == nullptr || out == nullptr || outSize <= 0)
        return false;
    const size_t size = size_t(outSize);
    if (std::strcmp(key, "chordkind") == 0) {
        const char* kind = HasInterval(*chord, 20, 22)   ? "32"
                           : HasInterval(*chord, 16, 18) ? "16"
                           : HasInterval(*chord, 13, 15) ? "8"
                           : HasInterval(*chord, 10, 11) ? "4"
                           : HasInterval(*chord, 9, 9)   ? "2"
                                                         : "1";
        std::snprintf(out, size, "%s", kind);
    } else if (std::strcmp(key, "notecount") == 0) {
        std::snprintf(out, size, "%d", chord->fNoteCount);
    } else if (std::strcmp(key, "aliases") == 0) {
        std::snprintf(out, size, "%s", chord->fShortName.String());
    } else if (std::strcmp(key, "harmony") == 0) {
        std::snprintf(out, size, "%.3f", double(chord->fHarmony));
    } else {
        return false;
    }
    return true;
}

// ---- lookups ----

int32 ChordDB::GetChordByName(const char* name, BasicChord* out)
{
    return GetVocabularyChordByName(name, out);
}

int32 ChordDB::FindChordByMask(int32 mask, int32 root, BasicChord* out)
{
    return FindVocabularyChordByMask(mask, root, out);
}

int32 ChordDB::FindSimplestChordByMaskIncludingNotes(int32 mask, int32 root, BasicChord* out)
{
    return FindSimplestVocabularyChordIncludingNotes(mask, root, out);
}

void ChordDB::ListChordsContainingNotes(int32 mask, TList<BasicChord*>& out)
{
    ListVocabularyChordsContainingNotes(mask, out);
}

int32 ChordDB::FindChord(const uint8* notes, int32 count, BasicChord* out, bool tryAllRoots,
                         bool withOctave)
{
    if (out == nullptr)
        return 0;
    if (count <= 0 || notes == nullptr) {
        out->Clear();
        out->fName = "-";
        out->fShortName = "-";
        return 0;
    }
    const int32 octave = withOctave ? notes[0] / 12 : -1;
    const int32 typeCount = CountDatabaseChords();
    for (int32 t = 0; t < typeCount; t++) {
        const BasicChord* type = DatabaseChordAt(t);
        if (type == nullptr)
            break;
        if (type->fNoteCount != count)
            continue;
        bool same = true;
        for (int32 i = 0; i < count && same; i++)
            same = type->fNotes[i] - type->fNotes[0] == int32(notes[i]) - int32(notes[0]);
        if (same) {
            *out = *type;
            out->fRoot = int16(notes[0] % 12);
            out->fOctave = octave;
            return 0;
        }
    }
    if (tryAllRoots) {
        TObjectList<BasicChord*> candidates;
        for (int32 t = 0; t < typeCount; t++) {
            const BasicChord* type = DatabaseChordAt(t);
            if (type == nullptr)
                break;
            auto fresh = std::make_unique<BasicChord>();
            if (MatchChordToNotes(*type, notes, count, fresh.get(), withOctave) == 0)
                candidates.AddItem(fresh.release());
        }
        if (!candidates.IsEmpty()) {
            for (BasicChord* candidate : candidates)
                ScoreCandidate(count, *candidate);
            candidates.StableSort(
                [](const BasicChord* a, const BasicChord* b) { return a->fHarmony > b->fHarmony; });
            *out = *candidates.ItemAt(0);
            return 0;
        }
    }
    out->Clear();
    const int32 kept = std::min(count, BasicChord::kMaxNotes);
    out->fNoteCount = kept;
    for (int32 i = 0; i < kept; i++)
        out->fNotes[i] = int16(int32(notes[i]) - int32(notes[0]));
    out->fRoot = int16(notes[0] % 12);
    out->fOctave = octave;
    out->fName = MakeChordName(kept, out->fNotes);
    out->fShortName = out->fName;
    return 0;
}

int32 ChordDB::IdentifyChord(const uint8* notes, int32 count, BasicChord* out, int32 reserved,
                             bool withOctave, bool tryAllRoots)
{
    FindChord(notes, count, out, tryAllRoots, withOctave);
    if (!withOctave && out != nullptr)
        out->fOctave = -1;
    return 0;
}

int32 ChordDB::MatchChordToNotes(const BasicChord& type, const uint8* notes, int32 count,
                                 BasicChord* out, bool withOctave)
{
    if (notes == nullptr || count <= 0 || out == nullptr)
        return -1;
    int32 noteMask = 0;
    for (int32 i = 0; i < count; i++)
        noteMask |= 1 << (notes[i] % 12);
    const int32 typeCount = std::min(type.fNoteCount, BasicChord::kMaxNotes);
    if (CountBits(noteMask) != CountBits(PitchClassMask(type.fNotes, typeCount, 0)))
        return -1;
    for (int32 j = 0; j < 12; j++) {
        if (PitchClassMask(type.fNotes, typeCount, j) != noteMask)
            continue;
        *out = type;
        // One entry per interval: how many notes carry its pitch class, then the octave of
        // each against the default octave. The code holds 64 bytes; what would not fit ends it.
        uint8 code[kVoicingCodeSize];
        int32 length = 0;
        for (int32 a = 0; a < typeCount; a++) {
            const int32 target = 60 + j + type.fNotes[a];
            int8 offsets[31];
            int32 found = 0;
            for (int32 i = 0; i < count && found < 31; i++) {
                if ((int32(notes[i]) - target) % 12 == 0)
                    offsets[found++] = int8((int32(notes[i]) - target) / 12);
            }
            if (length + 1 + found >= kVoicingCodeSize)
                break;
            code[length++] = uint8(found);
            for (int32 i = 0; i < found; i++)
                code[length++] = uint8(offsets[i]);
        }
        code[length] = kVoicingCodeEnd;
        out->SetVoicing(PString("Custom@") + FormatVoicingCode(code));
        out->fRoot = int16(j);
        out->fOctave = withOctave ? 5 : -1;
        return 0;
    }
    return -1;
}

void ChordDB::ScoreCandidate(int32 noteCount, BasicChord& candidate)
{
    float score;
    if (!HasInterval(candidate, 10, 11))
        score = HasInterval(candidate, 9, 9) ? 6.0f : 5.0f;
    else if (!HasInterval(candidate, 13, 15))
        score = 7.0f;
    else if (!HasInterval(candidate, 16, 18))
        score = 9.0f;
    else if (!HasInterval(candidate, 20, 22))
        score = 11.0f;
    else
        score = 13.0f;
    if (candidate.fNoteCount != noteCount)
        score -= 20.0f;
    const int32 count = std::min(candidate.fNoteCount, BasicChord::kMaxNotes);
    if (CountBits(PitchClassMask(candidate.fNotes, count, 0)) != count)
        score -= 30.0f;
    candidate.fHarmony = score;
}

PString ChordDB::MakeChordName(int32 count, const int16* intervals)
{
    if (count <= 0 || intervals == nullptr)
        return PString("-");
    bool named = true;
    for (int32 i = 0; i < count; i++) {
        const int32 difference = intervals[i] - intervals[0];
        named = named && difference >= 0 && difference <= 22;
    }
    std::string text = "(";
    for (int32 i = named ? 0 : 1; i < count; i++) {
        const int32 difference = intervals[i] - intervals[0];
        if (named) {
            if (i > 0)
                text += '-';
            text += kIntervalNames[difference];
        } else {
            text += "+" + std::to_string(difference);
        }
    }
    text += ')';
    PString name;
    name = text.c_str();
    return name;
}

// ---- registration ----

void RegisterChordDB(ChordDB* database)
{
    sChordDB = database;
    MusicLookup lookup = GetMusicLookup();
    const bool on = database != nullptr;
    lookup.CountChords = on ? CountChordsOfDatabase : nullptr;
    lookup.ChordAt = on ? ChordAtOfDatabase : nullptr;
    lookup.FindChordByName = on ? FindChordByNameOfDatabase : nullptr;
    lookup.ParseChordName = on ? ParseChordNameOfDatabase : nullptr;
    SetMusicLookup(lookup);
}

ChordDB* GetChordDB()
{
    return sChordDB;
}
