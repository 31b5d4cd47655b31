// InstrumentDB.h — what a track or a preview plays on (InstrumentDef), and the database of
// instrument records (InstrumentDB) with its group lookups.
//
// An instrument is a MIDI program on a channel, a preset of a SoundFont file played by the
// SoundFont player, or a plug-in instrument. No plug-in is ever hosted: for the plug-in kinds
// a record keeps the kind, the plug-in's file name and its state file, so that such records
// survive reading and writing.
//
// An instrument's group is the name of the file its record came from, without folder and
// extension ("QVPiano.sf2" for "QVPiano.sf2.qvINST"); the built-in "Host" belongs to
// "Plug-in Host".
#pragma once

#include "database/Database2.h"
#include "framework/PString.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class DatabaseItem;
class PropertyList;
class PropertyRecord;

// Instrument kinds (InstrumentDef::kind), as stored and as answered by "instkind".
constexpr int32 kInstrumentMIDI = 0;        // record text "MIDI" (and any text not below)
constexpr int32 kInstrumentVSTi = 1;        // "VSTI", or "VSTICHUNK" with a state file
constexpr int32 kInstrumentSoundFont = 2;   // "SF2"
constexpr int32 kInstrumentMIDIVariant = 3; // written "MIDI"; answers "instkind" with "8"
constexpr int32 kInstrumentVST3 = 4;        // "VST3", or "VST3CHUNK" with a state file
constexpr int32 kInstrumentOtherPlugin = 5; // written "MIDI"; assigned like 1 and 4

// The function bit of a drum instrument: a MIDI instrument with it and no file name plays on
// MIDI channel 10 (index 9) in the tracks of a song.
constexpr int32 kInstrumentDrumFunction = 8;
constexpr int32 kDrumChannelIndex = 9;

// Output ids of AssignWithState: the seven preview outputs, inside the preview range.
constexpr uint64 kPreviewOutputRangeFirst = 0xFFFFFFFFFFFF1000ULL;
constexpr uint64 kPreviewOutputRangeLast = 0xFFFFFFFFFFFF10FFULL;
constexpr uint64 kFirstPreviewOutput = 0xFFFFFFFFFFFF1001ULL; // plays on player channel 63
constexpr int32 kPreviewOutputCount = 7;                      // ...1007 on channel 57
// A channel value of this or more selects no SoundFont program.
constexpr int32 kNoProgramChannel = 255;

// The built-in instrument.
constexpr const char* kHostInstrumentGroup = "Plug-in Host";
constexpr const char* kHostInstrumentName = "Host";
constexpr const char* kInstrumentExtension = "qvINST";

class InstrumentDef {
public:
    InstrumentDef(); // every field at its default

    // Copies carry the SoundFont id without owning it: only the instrument that got the id
    // through AssignWithState releases it, so a copy can be destroyed at any time. Assigning
    // over an instrument that owns a reference releases that reference first (unless the
    // source carries the same id, which then stays owned). Moves hand the ownership over.
    InstrumentDef(const InstrumentDef& other);
    InstrumentDef& operator=(const InstrumentDef& other);
    InstrumentDef(InstrumentDef&& other) noexcept;
    InstrumentDef& operator=(InstrumentDef&& other) noexcept;
    ~InstrumentDef(); // releases an owned SoundFont reference

    // Becomes a copy of `other` for the song or preview `outputID`, keeping its own channel and
    // output references: a SoundFont instrument takes a reference of its own (the one it held
    // is released after the new one is taken, so the same file is never unloaded in between)
    // and selects its program; a preview output picks the player channel. A null `other`
    // only empties the name and file name. Not on the audio thread: it loads files.
    void AssignWithState(const InstrumentDef* other, int64 outputID);

    int32 SoundFontID() const { return fSoundFontID; } // -1: none
    bool OwnsSoundFont() const { return fOwnsSoundFont; }
    // A MIDI instrument with the drum function and no file name.
    bool PlaysOnDrumChannel() const;

    // The record's values. `owner` is the item whose payload this is; copies share it.
    int32 pluginID = 0; // bits 28-30: the plug-in type
    PString name;
    DatabaseItem* owner = nullptr; // borrowed
    int32 function = 0;            // role bits
    int32 program = -1;            // 0-127; -1 none
    int32 bank = -1;               // bank select MSB; the SoundFont bank (128: percussion)
    int32 bankLSB = -1;
    int32 kind = kInstrumentMIDI;
    PString filePath;  // SoundFont: the file played
    PString fileName;  // SoundFont: its file name; plug-ins: the plug-in's file
    PString stateFile; // plug-ins: a file in the database folder; empty: none
    int32 stateChannel = 0;
    uint8 bankGiven = 0; // the record named a MIDI bank select
    // The channel this instrument plays on (a SoundFont player channel for SF2 instruments)
    // and the output a track takes over. Several instruments may share one value; both
    // point at process-wide values (0 and -1) until something points them elsewhere.
    const int32* channel;
    const int32* output;

private:
    void ReleaseSoundFont();
    void CopyFields(const InstrumentDef& other);

    int32 fSoundFontID = -1;
    bool fOwnsSoundFont = false;
};

// One distinct plug-in file named by a "vstiplugin" record.
struct PluginFileEntry {
    PString fileName;   // the value after its last '\' or '/'
    PString value;      // the whole value
    PString sourcePath; // the record file it came from; empty when unknown
    PString recordLine; // the record line, written back before a file's first plug-in
};

// True when `name` names a file inside a folder: relative, no empty, "." or ".." level, no
// drive or stream colon, no control byte. '/' and '\' both separate levels.
bool IsSafeStateFileName(const char* name);

class InstrumentDB : public Database2 {
public:
    // Text records; with a folder it is the home (not a library file) and "qvINST" the
    // extension. The built-in "Host" is added either way.
    explicit InstrumentDB(const char* folder);
    ~InstrumentDB() override; // saves modified records, then frees every payload

    // The record operations of Database2. ReadItem: 0 kept, -2 dropped (a "vstiplugin"
    // record, a nameless one, an SF2 record without a usable file). WriteItem always 0.
    int8 ReadItem(DatabaseItem* item, PropertyList* reader) override;
    int8 WriteItem(DatabaseItem* item, PropertyList* writer) override;
    void WriteFileHeader(PropertyList* writer) override;
    void FreePayload(DatabaseItem* item) override;
    // Only "instkind": kind 0 "1", 2 "2", 1 "4", 3 "8", others "0".
    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override;
    // Takes out of the record the keys WriteItem wrote for `written` (the reader's spellings
    // with one extra leading '_' too), so that the rest of the record follows unchanged.
    virtual void RemoveInstrumentKeys(PropertyRecord* record, const InstrumentDef& written);
    // Writes the payload's values into the item's record by the writer's keys and rules.
    virtual void StoreInstrumentKeys(DatabaseItem* item);

    // Lookups. None takes the database lock.
    // The item's record file name without folder and extension; "" for null.
    PString GetInstrumentGroup(const DatabaseItem* item) const;
    // The n-th instrument of the group, in item order; null when there is none (`item`, when
    // given, receives its item or null). Asking for 0, 1, 2 ... in turn costs one pass in all.
    // Any thread: calls are serialised.
    InstrumentDef* GetInstrumentInGroup(const char* group, int32 n, DatabaseItem** item = nullptr);
    // By group and name (either may be null). A group without a name gives its first
    // instrument without a state file, else its last; neither gives the first instrument.
    InstrumentDef* FindInstrument(const char* group, const char* name);
    // The full path of the instrument's state file below the home folder; empty when it has
    // none, there is no home, or its name would lead out of the folder.
    PString GetStateFilePath(const InstrumentDef& instrument) const;

    const TObjectList<PluginFileEntry*>& PluginFiles() const { return fPluginFiles; }
    static InstrumentDef* PayloadOf(const DatabaseItem* item);

private:
    void AddBuiltInInstrument();
    int8 ReadPluginFileRecord(DatabaseItem* item, PropertyList* reader);

    TObjectList<PluginFileEntry*> fPluginFiles; // owns; only grows
    // The plug-in file of the last "vstiplugin" record and the file it was in: the plug-in
    // instruments that follow it in that file play that plug-in.
    int32 fLastPluginSource = -2;
    PString fLastPluginFileName;
};

// The process-wide instance: set by the database start-up, read by every caller.
void SetInstrumentDB(InstrumentDB* database); // borrowed; null when none
InstrumentDB* GetInstrumentDB();
