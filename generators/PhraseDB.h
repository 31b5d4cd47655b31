// PhraseDB.h — the record database of phrases: the user's phrase files ("*.qvPHRS", one
// 'PDef' chunk per entry) and the built-in phrase generators in the group "Generators".
//
// An entry's payload is a PhraseDef, or, until first use, the bytes of its chunk (item flag
// kPhrasePayloadRaw) or a compressed image of them (kPhrasePayloadCompressed); GetPhraseDef
// parses such a payload on demand. Built-in entries (kItemNotSaved) are never written.
//
// The default "Rhythm Lab" rhythms of the phrase generators are laid on first use: the
// constructor makes each rhythm controller (so the start-up draws what it always drew) and
// the first GetPhraseDef sets their presets, all at once, under a once-flag of the database.
//
// Threads: made and loaded once at start-up on the editing thread; read on the editing
// thread afterwards (Database2's own lock guards its item list).
#pragma once

#include <mutex>
#include <vector>

#include "database/Database2.h"
#include "framework/Types.h"

class DatabaseItem;
class PhraseController;
class PhraseDef;

constexpr const char* kGeneratorsGroup = "Generators";
constexpr uint8 kPhrasePayloadRaw = 0x01;        // payload: the 'PDef' bytes, not parsed
constexpr uint8 kPhrasePayloadCompressed = 0x02; // payload: a compressed image of them
// The largest chunk a compressed phrase image may unpack to.
constexpr int32 kMaxPhraseImageSize = 16 * 1024 * 1024;

class PhraseDB : public Database2 {
public:
    // Binary item files, extension "qvPHRS", home `folder` (null: none); registers every
    // built-in generator whose setup has been handed in (generators/GeneratorRegistry.h).
    explicit PhraseDB(const char* folder);
    ~PhraseDB() override; // saves the modified entries, frees every payload

    void RegisterGenerators();
    void AddGenerator(PhraseDef* definition); // takes it over
    // The default content of two built-in generators: two phrases in the "Phrase Container"
    // list and three tracks of the "Percussion Generator". Run by the constructor; an entry
    // the database does not hold is skipped.
    void AddDefaultContent();

    int32 ReadBinaryItem(DatabaseItem* item, PBuffer* reader) override; // 0, or -2
    void WriteBinaryItem(DatabaseItem* item, PBuffer* writer) override;
    void FreePayload(DatabaseItem* item) override;
    bool GetProperty(DatabaseItem* item, const char* key, char* out, int32 outSize) override;

    // The entry's definition, parsed on first use; never null (a shared empty definition
    // for an item that is not in this database or whose bytes cannot be read).
    PhraseDef* GetPhraseDef(DatabaseItem* item);
    // Gives an entry a payload of unparsed chunk bytes or of a compressed image.
    void SetBytesPayload(DatabaseItem* item, const uint8* data, int32 size, bool compressed);

    // The default rhythms not laid yet (0 once the first GetPhraseDef has laid them).
    int32 CountPendingRhythms() const;

private:
    // A "Rhythm Lab" controller of a built-in entry whose preset is still to be set.
    struct PendingRhythm {
        PhraseDef* definition; // whose entry holds the controller
        PhraseController* controller;
        const char* preset;
        int32 count;
        float emphasis;
    };
    void DeferRhythm(PhraseDef* definition, PhraseController* controller, const char* preset,
                     int32 count, float emphasis);
    // Lays the pending rhythms of `only` (null: every one) and forgets them.
    void LayPendingRhythms(const PhraseDef* only);
    void EnsureRhythmsLaid();
    PhraseDef* DefinitionOf(DatabaseItem* item); // GetPhraseDef without laying the rhythms

    std::vector<PendingRhythm> fPendingRhythms;
    std::once_flag fRhythmsLaid;
};

// The process-wide phrase database, null until the database start-up registers it.
PhraseDB* SetPhraseDB(PhraseDB* database); // returns the one before
PhraseDB* GetPhraseDB();
