// PropertyList.h — the reader and the writer of record text.
//
// Record files hold one record per line, each line a list of `key=value; ` fields, with '#'
// comment lines at the top. A reader holds a whole file (or borrows a range of memory) and a
// cursor on the current record line; its lookups return pointers into that text. A writer
// builds the text of a whole file in memory and writes it, plain or packed in a "QVCD"
// container, when it is closed.
//
// The text is always NUL-terminated inside its block and every walk stops at that NUL, so no
// lookup reads outside the text whatever the bytes are. One thread at a time; no lock.
//
// A reader splits the current record once: the first lookup notes where the record ends and
// where each of its fields begins, and later lookups on that record read those notes
// instead of walking the line again. A reader's text never changes under it, so the notes
// stay true until the cursor, the end limit or the text itself changes. A record parsed from
// the line (ParseRecord, NoteFieldsOf) gives the notes at once, each field's key included.
#pragma once

#include "framework/PString.h"
#include "framework/TArray.h"
#include "framework/TObjectList.h"
#include "framework/Types.h"

class PropertyRecord;

// The first 32-bit little-endian word of a packed record file: the bytes "QVCD".
constexpr uint32 kRecordContainerTag = 0x44435651;

// Scrambled record files (first byte with the top bit set) are plain text with every byte
// combined by exclusive or with one fixed key; readers restore them, nothing writes them.
// The key is ours to choose: any value with the top bit set makes the scrambled form of a
// text (which starts with ASCII) recognisable by its first byte. 0xA5 flips alternate bits
// of every byte. Set it before the databases load; the setting is process-wide.
constexpr uint8 kDefaultRecordScrambleKey = 0xA5;
void SetRecordScrambleKey(uint8 key);          // key must have its top bit set
uint8 RecordScrambleKey();

class PropertyList {
public:
    // One key's integers as parsed by GetIntList for the current record.
    struct Int32Info {
        Int32Info();
        PString name;                          // the key asked for
        TArray<int32> values;                  // capacity 8, growth 32
    };

    // The largest file or unpacked text a reader takes in.
    static constexpr int32 kMaxTextBytes = 256 * 1024 * 1024;
    static constexpr int32 kWriterStartCapacity = 200000;
    static constexpr int32 kWriterGrowth = 65536;
    static constexpr int32 kCopySpareBytes = 128;   // behind a SetFrom copy

    // Opening. A reader (write false) reads the whole file now: a packed file is unpacked, a
    // scrambled one restored, and a file whose first 32 bytes are not text is refused with
    // status -1 (its text is kept). A null path, a file that cannot be read or a container
    // that does not unpack gives no text and status -1. The cursor stands on the first line
    // that is not a comment. A writer (write true) starts empty and writes `path` on Close,
    // packed when `pack`; without a path it writes nothing (status -1).
    PropertyList();                            // no text, status -1, until opened or SetFrom
    PropertyList(const char* path, bool write, bool pack);
    PropertyList(const PropertyList&) = delete;
    PropertyList& operator=(const PropertyList&) = delete;
    ~PropertyList();                           // Close

    // A reader over the bytes begin..end, borrowed and not copied; end is the end limit. The
    // range must hold the NUL that closes the text; without one the list is left as it was
    // and -1 is returned. Scrambled bytes are restored in place. No container or byte check.
    int32 OpenMemory(char* begin, char* end);
    // A reader over a copy of `size` bytes, taken exactly as a file with those bytes would
    // be. On any failure (status -1) the list is left as it was.
    int32 OpenBytes(const void* data, int32 size);
    // Ends the list: a writer writes its file (see the constructor), then the text (when
    // owned), the path and the int lists are released. 0, or -1 when a writer's file could
    // not be written in full. A second Close does nothing.
    int32 Close();
    // Empties the int lists and drops this list's text. Without copy: a view sharing other's
    // text, cursor, end limit, write flag and notes on the current record (never writable
    // itself; `other` must outlive it). With copy: a private copy of other's current record
    // (to its end limit, or else to the first line break) with spare room, owned. Status 0,
    // no path, either way.
    void SetFrom(PropertyList& other, bool copy);

    // The current record.
    char* LineEnd();                           // first CR or LF, the NUL or the end limit
    int32 NextLine();                          // 0, or -1 with the cursor on the NUL
    // The first field at or after `from` bytes behind the cursor whose key is `key` or '_'
    // and `key`, directly followed by '='. Points at the field's first character.
    char* FindKey(const char* key, int32 from);
    // The end of the field starting at `field`: its ';' or the end of the record; null when
    // its key is followed by something other than '=', ';', blanks or the end.
    static char* SkipField(char* field);
    // Takes the fields of `record`, parsed from exactly the current record's text (cursor to
    // LineEnd, which ends at a line break or the text's end), as the notes on this record,
    // when the record is plain (PropertyRecord::IsPlain): the walk would find its fields
    // where the record's spans begin, so lookups need not walk. False for any other record,
    // whose lookups walk the line as before; a writer never takes notes.
    bool NoteFieldsOf(const PropertyRecord& record);
    // Parses the current record (cursor to LineEnd) into `record` and takes its fields as the
    // notes as NoteFieldsOf would, without comparing the record's text with the line: it was
    // copied from it here. False, and no notes taken, when there is no current record or the
    // record refuses the line (Parse's false; a line longer than its limit is not even read).
    bool ParseRecord(PropertyRecord& record);
    // The key's first element; 0, or -1 when the key is missing (out is then empty).
    int32 GetString(const char* key, PString& out);
    // Element `index` of the key's value, counted over every occurrence of the key in the
    // record, copied into `out` (`outSize` bytes) with a NUL. An element longer than the
    // buffer is cut to fit. 0, or -1 when the key is missing or has fewer elements.
    int32 GetStringAt(const char* key, char* out, int32 index, int32 outSize);
    template <int32 N>
    int32 GetStringAt(const char* key, char (&out)[N], int32 index)
    {
        return GetStringAt(key, out, index, N);
    }
    // The integers of the key's first occurrence as a new entry of the int lists (owned by
    // the list, valid until the lists are emptied); null when the key is missing.
    Int32Info* GetIntList(const char* key);
    // An entry of the int lists parsed for exactly this key, or null: readers that need one
    // list several times per record look here before calling GetIntList.
    Int32Info* FindIntList(const char* key) const;

    // Writing, on a writer only (anything else returns -1 and changes nothing). The current
    // line runs from the cursor to the end of the text. A key already on the line gets the
    // new value appended to its list.
    int32 SetInt(const char* key, int32 value);
    // Strings go between double quotes, with the few bytes no reader can give back replaced
    // (see StringAsWritten); one ending in a backslash may go bare.
    int32 SetString(const char* key, const char* text);
    int32 AppendText(const char* text);        // already formatted fields
    void WriteCommentLine(const char* text);   // "#text" CR LF; the cursor moves behind it
    void EndRecordLine();                      // CR LF; the next record starts behind it
    // Room for the text plus `extra` bytes; false (and nothing changed) when it cannot be
    // had. Every writing operation calls it.
    bool Reserve(int32 extra);
    // In place: double quotes become apostrophes and bytes of 128 and above plain letters.
    static void SanitizeText(char* text);
    // The bytes a record reader gives back for `text` written as a key's first string.
    static PString StringAsWritten(const char* text);

    // State.
    int32 Status() const { return fStatus; }
    bool IsWriter() const { return fWrite; }
    bool IsPacked() const { return fPack; }
    bool OwnsText() const { return fOwnsText; }
    char* Text() const { return fText; }       // null when there is none
    char* TextEnd() const { return fTextEnd; } // the closing NUL
    int32 Capacity() const { return fCapacity; }
    char* Cursor() const { return fCursor; }
    void SetCursor(char* cursor);              // must lie in the text (clamped)
    char* EndLimit() const { return fEndLimit; }
    // Null, or a point in or just behind the text. A limit on the noted end of the current
    // record keeps the notes: that record ends there either way.
    void SetEndLimit(char* limit);
    const char* Path() const;                  // null when there is none
    TObjectList<Int32Info*>& IntLists() { return fIntLists; }

private:
    // The int lists. A loader asks for lists on every record and empties them behind it, so
    // emptying keeps a few entries as they were made (capacity 8, growth 32) for the next
    // records instead of deleting them; what a caller sees of an entry is the same.
    class IntListStore : public TObjectList<Int32Info*> {
    public:
        IntListStore() = default;
        ~IntListStore() override;
        void MakeEmpty() override;
        Int32Info* NewEntry();                 // a kept entry, emptied, or a new one

    private:
        static constexpr int32 kKeptEntries = 8;
        Int32Info* fKept[kKeptEntries] = {};
        int32 fKeptCount = 0;
    };

    void Discard();                            // releases all but the status; writes nothing
    void ReleaseText();
    void TakeText(char* block, int32 length, int32 capacity);
    int32 AdoptFileBytes(char* block, int32 size);
    void SkipCommentLines();
    char* RecordEnd(const char* from);
    bool NotesHold() const
    {
        return fIndexCursor == fCursor && fCursor != nullptr && fIndexLimit == fEndLimit && !fWrite;
    }
    char* CurrentRecordEnd();                  // LineEnd, from the notes when they hold
    // FindKey on a key of known length; *value receives where its value begins. `plainKey`:
    // every byte of the key is a key character (letter, digit or '_').
    char* FindKeyOfLength(const char* key, size_t keyLength, bool plainKey, int32 from,
                          char** value);
    char* FindNotedKey(const char* key, size_t keyLength, bool plainKey, char** value);
    bool TakeFieldsOf(const PropertyRecord& record, char* end);
    bool LocateElement(const char* key, int32 index, bool quotedStopsAtSemicolon,
                       const char** start, int32* length);
    void ReadElement(const char* element, const char* recordEnd, bool quotedStopsAtSemicolon,
                     const char** start, int32* length) const;
    char* MatchNotedKey(const char* key, char** value, size_t* keyLength) const;
    int32 InsertAt(char* position, const char* text, int32 length);
    int32 AppendRaw(const char* text, int32 length);
    bool CanWrite() const;
    void TakeOver(PropertyList& other);        // other is left empty

    bool fWrite = false;
    bool fPack = false;
    char* fText = nullptr;                     // NUL-terminated; owned when fOwnsText
    char* fTextEnd = nullptr;                  // the first NUL of the text
    int32 fCapacity = 0;                       // bytes of an owned block
    bool fOwnsText = false;
    char* fCursor = nullptr;
    char* fEndLimit = nullptr;
    PString fPath;                             // an owned copy; empty when none
    int32 fStatus = -1;
    IntListStore fIntLists;                    // owns its entries

    // The notes on the current record (readers only; see the top): its end, and the field
    // starts walked so far. A record with more fields than kIndexedFields keeps the first ones.
    // Notes taken from a plain record also know each field's key: fIndexValues[i] is the
    // length of field i's key plus one when an '=' follows the key directly (the value starts
    // there), else 0. A key of key characters matches a field only as that whole key (or
    // behind a '_'), so a lookup compares the key's bytes with each field's key once and goes
    // straight to the value.
    static constexpr int32 kIndexedFields = 32;
    char* fIndexCursor = nullptr;              // the record noted; null: no notes
    char* fIndexLimit = nullptr;               // the end limit they were taken under
    char* fIndexEnd = nullptr;                 // RecordEnd(fIndexCursor)
    int32 fIndexCount = 0;                     // field starts noted
    char* fIndexResume = nullptr;              // where the walk goes on; null: at the end
    bool fIndexKeys = false;                   // fIndexValues holds for every noted field
    char* fIndexFields[kIndexedFields];
    uint16 fIndexValues[kIndexedFields];
};
