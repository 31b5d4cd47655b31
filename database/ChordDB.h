// ChordDB.h — the chord database: records of chord types (full name, short names, intervals
// above the root) whose payloads are BasicChords at root 0.
//
// The process-wide chord database is the music model's chord vocabulary: RegisterChordDB puts
// it into the model's lookup table (music/MusicLookup.h), through which chord text finds its
// qualities and detection its chords. The lookups below run on the caller's thread over that
// database without its lock and hand out copies; nothing but loading, storing and deleting
// records changes it.
#pragma once

#include "database/Database2.h"
#include "framework/PString.h"
#include "framework/TList.h"
#include "framework/Types.h"

class BasicChord;
class DatabaseItem;
class PropertyList;

class ChordDB : public Database2 {
public:
    static constexpr const char* kHomeFileName = "UserChords.qvCHRD";
    static constexpr const char* kExtension = "qvCHRD";
    static constexpr const char* kWildcard = "*.qvCHRD";
    static constexpr uint16 kLoadFlags = kLoadGroupFromRecord;

    ChordDB(); // load flags 0x40, extension "qvCHRD"
    // Saves modified records, then frees every payload.
    ~ChordDB() override;

    // Records. ReadItem: 0, or -2 for a record without "name" or "shortname".
    int8 ReadItem(DatabaseItem* item, PropertyList* reader) override;
    int8 WriteItem(DatabaseItem* item, PropertyList* writer) override; // always 0
    void WriteFileHeader(PropertyList* writer) override;
    void FreePayload(DatabaseItem* item) override;
    // "chordkind", "notecount", "aliases", "harmony"; false for other keys or no chord.
    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override;

    // Home "UserChords.qvCHRD" in `folder` (a library file), then every "*.qvCHRD" below it.
    void LoadFromFolder(const char* folder);
    // The item's chord, null when it has none.
    static const BasicChord* ChordOf(const DatabaseItem* item);

    // Lookups on the process-wide database; each hands out copies and returns 0, or -1 with
    // `out` unchanged. Masks: pitch class p is bit 11 - p (C 0x800, B 0x001).
    static int32 GetChordByName(const char* name, BasicChord* out); // ASCII case ignored
    static int32 FindChordByMask(int32 mask, int32 root, BasicChord* out);
    static int32 FindSimplestChordByMaskIncludingNotes(int32 mask, int32 root, BasicChord* out);
    // Appends a new chord (the caller owns it) per type and root containing the mask, except
    // the types "Major", "Minor" and "5th", resolved without a Scale.
    static void ListChordsContainingNotes(int32 mask, TList<BasicChord*>& out);

    // The chord the MIDI notes form, the first taken as the lowest; always 0. A note set that
    // matches no type gets a chord of its own, named as MakeChordName says.
    static int32 FindChord(const uint8* notes, int32 count, BasicChord* out, bool tryAllRoots,
                           bool withOctave);
    static int32 IdentifyChord(const uint8* notes, int32 count, BasicChord* out, int32 reserved,
                               bool withOctave, bool tryAllRoots);
    // 0 when the notes' pitch classes are the type's at some root: `out` is then the type at
    // that root with a voicing that reproduces the notes' octaves. -1 otherwise.
    static int32 MatchChordToNotes(const BasicChord& type, const uint8* notes, int32 count,
                                   BasicChord* out, bool withOctave);
    // Stores the candidate's score in its harmony value field.
    static void ScoreCandidate(int32 noteCount, BasicChord& candidate);
    // "(R-3-5)" from the degrees above the first interval, "(+24)" past two octaves, "-" for none.
    static PString MakeChordName(int32 count, const int16* intervals);
};

// The process-wide chord database, null until registered. RegisterChordDB (start-up, before
// editing begins; tests) makes `database` the one and fills the music model's chord entries
// (count, chord at, chord text, chord by name), keeping the table's other entries; null takes
// them out again. The caller keeps ownership.
void RegisterChordDB(ChordDB* database);
ChordDB* GetChordDB();
