// PropertyRecord.h — the parsed key=value fields of one record line, kept with its item.
//
// The fields are 16-bit offsets into one private copy of the line. Changes never rewrite the
// text: a new name or value is appended and the field pointed at it, so only CopyFields and
// WriteText turn the fields back into a record line. Offsets of 16 bits, with 0xFFFF marking
// a missing value, hold the text with everything appended to it to kMaxTextLength bytes; a
// line or a change that would pass it is refused and leaves the record as it was.
#pragma once

#include "framework/PString.h"
#include "framework/Types.h"

class PropertyRecord {
public:
    // One field: the key is text[nameStart, nameEnd), the value text[valueStart, valueEnd).
    struct FieldSpan {
        uint16 nameStart = 0;
        uint16 nameEnd = 0;
        uint16 valueStart = 0xFFFF;            // 0xFFFF: no value (valueEnd is then 0)
        uint16 valueEnd = 0;
        bool HasValue() const { return valueStart != 0xFFFF; }
    };
    static constexpr uint16 kNoValue = 0xFFFF;
    static constexpr int32 kMaxTextLength = 65534;

    explicit PropertyRecord(const char* text = nullptr);   // null: no fields

    // Replaces the text and the fields by those of `text`. A malformed line keeps the fields
    // found before the fault. False, and nothing changed, for a null text or one longer than
    // kMaxTextLength.
    bool Parse(const char* text);
    // The same on the first `limit` bytes of `text` (fewer when a NUL comes first), which
    // need no NUL behind them: a record straight out of a file's text.
    bool Parse(const char* text, int32 limit);
    // Parse without its quick way for plain lines, which gives exactly the same: for the tests
    // and the fuzz target that hold the two against each other.
    bool ParseTheLongWay(const char* text, int32 limit);

    // Lookups. A key matches when it begins with `name`, ASCII case ignored ("group" finds
    // "group2"); a leading '@' of a key is skipped unless `name` begins with '@' too.
    int32 FindKey(const char* name) const;     // the first match, or -1
    // The first field whose whole key is `name`, ASCII case ignored ('@' not skipped), or -1.
    int32 FindWholeKey(const char* name) const;
    PString ValueAt(int32 index) const;        // empty out of range or without a value
    bool GetField(int32 index, PString& name, PString& value) const;   // false out of range
    PString GetValue(const char* name) const;  // empty when missing or without a value

    // Changes. Each returns false, changing nothing, when the text would grow past its limit.
    // SetValue revalues the first match or appends a field (without a value when `value` is
    // null or empty). Replace renames and revalues the first match, or adds newName=value
    // when there is none and value is not empty (false when it is). Remove drops the first
    // match from the fields; the text keeps its bytes.
    bool SetValue(const char* name, const char* value);
    bool Replace(const char* name, const char* newName, const char* value);
    void Remove(const char* name);
    // Adds name=value behind the last field whatever keys the record holds (without a value
    // when `value` is null or empty); false when the text would grow past its limit.
    bool AppendField(const char* name, const char* value);
    // Drops every field whose key `drop` accepts (called with the key as a C string); the text
    // keeps its bytes. Remove takes the first key that begins with a name; a writer that
    // writes some keys anew takes exactly those out with this, however often they appear.
    template <typename Predicate> void RemoveFieldsWhere(Predicate drop);

    // The record as a line: "key=value; " for every field in order ("key; " without a value).
    // A value goes back quoted or bare as it was read (quoted too for a ';' or a leading
    // blank), so that the line reads back into the same fields; the few values no form reads
    // back have their double quotes written as apostrophes. (A control byte a change brings
    // in is kept as a blank: it would end the value when the line is read.)
    PString CopyFields() const;
    int32 TextLength() const;                  // the bytes CopyFields gives
    // True when the fields are Parse's, untouched since, and every one is plain: a key of
    // letters, digits and '_' directly before its '=' (or a key without a value), a bare value
    // without quotes that does not open with '{', or one quoted string without a backslash
    // whose closing quote stands right before the ';'; one ';' between fields, the line
    // ending behind the last "; ", and at most kPlainFields fields. A list reader walking
    // such a line finds its fields exactly where these spans begin.
    bool IsPlain() const { return fParsed && fPlain; }
    static constexpr int32 kPlainFields = 32;
    // True when Parse(CopyFields()) would change nothing: the fields are what Parse made of
    // the text, unchanged since, and the text is the line CopyFields writes of them.
    bool IsInWrittenForm() const;
    // Parse(CopyFields()) in one step, without the copy: the same text and fields. The line
    // is written once and, where every field reads back as written (the usual case), the
    // fields are set from where they were written instead of parsing it again.
    void Rebuild();
    // Writes that line and a NUL at *out and advances *out to the NUL; false, writing
    // nothing, when it does not fit before outEnd (TextLength() + 1 bytes are needed).
    bool WriteText(char** out, const char* outEnd) const;
    // One field of this record written the same way, for the "{alltags}" template token: not
    // for keys beginning with '_' or exactly "name" or "group". The "{tags}" token's form
    // writes only keys beginning with '@'. A field left out is not an error (true); false
    // when the field does not fit or is not one of this record's.
    bool AppendVisibleField(const FieldSpan& field, char** out, const char* outEnd) const;
    bool AppendTagField(const FieldSpan& field, char** out, const char* outEnd) const;

    // State.
    int32 CountFields() const { return fFields.Count(); }
    const FieldSpan& FieldAt(int32 index) const { return fFields.ItemAt(index); }   // clamped
    const PString& Text() const { return fText; }

private:
    // The spans, the first kInlineFields of a record inside it: a record line holds a handful
    // of fields, and a loader makes thousands of records. More go to one heap block.
    class FieldList {
    public:
        FieldList() = default;
        FieldList(const FieldList& other) { *this = other; }
        FieldList& operator=(const FieldList& other);
        ~FieldList();

        int32 Count() const { return fCount; }
        FieldSpan& operator[](int32 index) { return Data()[index]; }             // unchecked
        const FieldSpan& operator[](int32 index) const { return Data()[index]; }
        const FieldSpan& ItemAt(int32 index) const;   // clamped; a default span when empty
        bool Add(const FieldSpan& field);             // false, nothing added, out of memory
        void RemoveAt(int32 index);                   // out-of-range indexes are ignored
        void MakeEmpty() { fCount = 0; }
        FieldSpan* begin() { return Data(); }
        FieldSpan* end() { return Data() + fCount; }
        const FieldSpan* begin() const { return Data(); }
        const FieldSpan* end() const { return Data() + fCount; }

    private:
        static constexpr int32 kInlineFields = 8;
        FieldSpan* Data() { return fHeap != nullptr ? fHeap : fInline; }
        const FieldSpan* Data() const { return fHeap != nullptr ? fHeap : fInline; }
        bool Reserve(int32 capacity);

        FieldSpan fInline[kInlineFields];
        FieldSpan* fHeap = nullptr;            // malloc block of fCapacity spans, or null
        int32 fCount = 0;
        int32 fCapacity = kInlineFields;
    };

    bool ParseLine(const char* text, int32 limit, bool quick);
    int32 TakePlainFields(const char* line, int32 length, uint32* quotedForms);
    bool ParseFrom(int32 p, uint32 quotedForms);
    bool RebuildTidy();                        // Rebuild's ways for a plain record
    bool RebuildPlain(int32 room);
    bool IsOwnSpan(const FieldSpan& field) const;
    bool PointsIntoText(const char* pointer) const;
    int32 Append(const char* piece, int32 length);   // the offset where it landed, or -1
    int32 AppendValue(const char* value, int32 length);
    int32 FieldLength(const FieldSpan& field) const;
    bool WasQuoted(const FieldSpan& field) const;   // its value was read from quotes
    bool WriteField(const FieldSpan& field, char** out, const char* outEnd) const;

    PInlineString<7> fText;                    // the line, then whatever was appended
    FieldList fFields;                         // in line order, then in order of addition
    bool fParsed = false;                      // the fields are Parse's of fText, untouched
    // With fParsed: every field is plain (IsPlain), and bit i of fQuotedForms says that field
    // i's value goes back between quotes (the rest go bare).
    bool fPlain = false;
    uint32 fQuotedForms = 0;
};

inline const PropertyRecord::FieldSpan& PropertyRecord::FieldList::ItemAt(int32 index) const
{
    if (fCount <= 0) {
        static const FieldSpan kNothing;       // a caller's mistake lands here, not in memory
        return kNothing;
    }
    return Data()[index < 0 ? 0 : (index >= fCount ? fCount - 1 : index)];
}

inline bool PropertyRecord::FieldList::Add(const FieldSpan& field)
{
    if (fCount == fCapacity && !Reserve(fCount + 1))
        return false;
    Data()[fCount++] = field;
    return true;
}

template <typename Predicate> void PropertyRecord::RemoveFieldsWhere(Predicate drop)
{
    fParsed = false;
    PString key;
    PString value;
    for (int32 i = fFields.Count() - 1; i >= 0; i--) {
        if (GetField(i, key, value) && drop(key.String()))
            fFields.RemoveAt(i);
    }
}
