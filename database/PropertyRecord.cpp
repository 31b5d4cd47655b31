// One record line split into fields, for the record store of every database item.
//
// The parser is more lenient than the list reader's lookups (blanks before '=', '-' and '@'
// in keys) but strict about where a field may start: a control byte or a byte of 128 and
// above where a key or a '=' is due ends the parse, keeping what was found so far. Values may
// hold any byte of 32 and above, UTF-8 included, and end at a control byte even inside
// quotes, so a record never runs over a line break.
//
// Every offset is 16 bits. The text is held to kMaxTextLength bytes, so no offset reaches the
// 0xFFFF that marks a missing value; both Parse and every change check this before they
// touch anything.

#include "database/PropertyRecord.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "framework/ShortMoves.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// What a byte is to the parser and the writer, one table load per byte.
constexpr uint8 kKeyByte = 1;                  // may stand in a key
constexpr uint8 kControlByte = 2;              // below 32: ends a value, never in one
constexpr uint8 kQuoteByte = 4;
constexpr uint8 kSemicolonByte = 8;
constexpr uint8 kCommaByte = 16;
constexpr uint8 kListKeyByte = 32;             // a key byte a list reader's walk takes too

struct ByteKinds {
    uint8 kinds[256] = {};
    constexpr ByteKinds()
    {
        for (int32 c = 0; c < 256; c++) {
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-' || c == '@')
                kinds[c] |= kKeyByte;
            if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_')
                kinds[c] |= kListKeyByte;
            if (c < 32)
                kinds[c] |= kControlByte;
        }
        kinds[uint8('"')] |= kQuoteByte;
        kinds[uint8(';')] |= kSemicolonByte;
        kinds[uint8(',')] |= kCommaByte;
    }
};

constexpr ByteKinds kByteKinds;

// The kinds found among `length` bytes, OR-ed together.
uint8 KindsIn(const char* bytes, int32 length)
{
    uint8 kinds = 0;
    for (int32 i = 0; i < length; i++)
        kinds |= kByteKinds.kinds[uint8(bytes[i])];
    return kinds;
}

// The byte can stand where a key or a '=' is due: 32 and above, read as a signed byte.
bool MayContinueField(char c)
{
    return int8(c) >= 32;
}

// How a value goes back into a line so that both readers of record text give it back as
// they read it: Parse here, and the list reader's lookups of the database readers, which end
// a quoted value at its first inner quote and a bare one at its first ','. Parse keeps a value
// read from quotes without its first quote (and its last, when it ends in one), and ends a
// value at a ';' outside quotes or at a control byte. So a value read from quotes goes back
// between quotes (or, read from `"x"y`, with its opening quote alone); a bare one goes bare,
// unless it holds a ';' or begins with a blank. A value no such form reads back (a quote left
// open to the end of its line, a control byte from a caller) is written cleaned, between
// quotes: its double quotes as apostrophes, its control bytes as blanks and a last backslash
// as '/' (which would escape the closing quote).
enum class ValueForm : uint8 { kBare, kQuoted, kOpeningQuote, kCleaned };

// Parse's reading of the value written in `form`, followed by the "; " behind every field.
bool ReadsBack(const char* value, int32 length, ValueForm form)
{
    const int32 open = form == ValueForm::kBare ? 0 : 1;
    const int32 close = form == ValueForm::kQuoted ? 1 : 0;
    const int32 n = length + open + close;
    const auto at = [&](int32 i) -> char {
        if (i < open)
            return '"';
        if (i - open < length)
            return value[i - open];
        return i < n ? '"' : ';';
    };
    if (n > 0 && IsBlank(at(0)))
        return false;                          // skipped after the '='
    int32 p = 0;
    bool quoted = false;
    while (uint8(at(p)) >= 32) {
        if (p >= n) {
            if (quoted)
                return false;                  // would run on into the fields behind it
            break;
        }
        if (quoted && at(p) == '\\' && at(p + 1) == '"') {
            p += 2;
            continue;
        }
        if (at(p) == '"')
            quoted = !quoted;
        else if (!quoted && at(p) == ';')
            break;
        p++;
    }
    if (p != n)
        return false;
    int32 start = 0;
    int32 end = n;
    if (n > 0 && at(0) == '"') {
        start = 1;
        if (end - 1 >= start && at(end - 1) == '"')
            end--;
    }
    if (end - start != length)
        return false;
    for (int32 i = 0; i < length; i++) {
        if (at(start + i) != value[i])
            return false;
    }
    return true;
}

// FormOf with the kinds of the value's bytes (KindsIn) already known.
ValueForm FormOfKinds(const char* value, int32 length, bool readFromQuotes, uint8 kinds)
{
    // No value holds a control byte (Parse ends a value at one, changes turn them into
    // blanks). The common case, a value without quotes (group paths hold backslashes, which
    // matter only as the last byte of a quoted value), is settled without a trial read.
    if ((kinds & kQuoteByte) == 0) {
        const bool quoted =
            length > 0 && (IsBlank(value[0]) || (kinds & kSemicolonByte) != 0 ||
                           (readFromQuotes && (kinds & kCommaByte) != 0));
        if (!quoted)
            return ValueForm::kBare;
        if (value[length - 1] != '\\')
            return ValueForm::kQuoted;
    }
    if (readFromQuotes) {
        for (const ValueForm form : {ValueForm::kQuoted, ValueForm::kOpeningQuote}) {
            if (ReadsBack(value, length, form))
                return form;
        }
    } else if (ReadsBack(value, length, ValueForm::kBare)) {
        return ValueForm::kBare;
    }
    return ValueForm::kCleaned;
}

ValueForm FormOf(const char* value, int32 length, bool readFromQuotes)
{
    return FormOfKinds(value, length, readFromQuotes, KindsIn(value, length));
}

// The value's bytes at `out` as the form writes them, quotes included; the bytes written.
int32 WriteValue(const char* value, int32 length, ValueForm form, char* out)
{
    char* p = out;
    if (form != ValueForm::kBare)
        *p++ = '"';
    std::memcpy(p, value, size_t(length));
    if (form == ValueForm::kCleaned) {
        for (int32 i = 0; i < length; i++) {
            if (p[i] == '"')
                p[i] = '\'';
        }
        if (length > 0 && p[length - 1] == '\\')
            p[length - 1] = '/';
    }
    p += length;
    if (form == ValueForm::kQuoted || form == ValueForm::kCleaned)
        *p++ = '"';
    return int32(p - out);
}

int32 WrittenValueLength(ValueForm form, int32 length)
{
    switch (form) {
    case ValueForm::kBare:
        return length;
    case ValueForm::kOpeningQuote:
        return length + 1;
    default:
        return length + 2;
    }
}

// The bytes a value scan stops at: every control byte (the NUL among them) and `extra`.
struct ValueStops {
    bool stops[256] = {};
    constexpr explicit ValueStops(const char* extra)
    {
        for (int32 c = 0; c < 32; c++)
            stops[c] = true;
        for (; *extra != '\0'; extra++)
            stops[uint8(*extra)] = true;
    }
};

constexpr ValueStops kBareStops("\";");       // outside quotes: a quote opens, ';' ends
constexpr ValueStops kQuotedStops("\"\\");    // inside: a quote closes, \" stays inside

// The end of the key at s + p (its first byte that is no key byte); *listKey tells whether
// every byte before it is a letter, a digit or '_', as a list reader's keys are.
int32 ScanKey(const char* s, int32 p, bool* listKey)
{
    const uint8* q = reinterpret_cast<const uint8*>(s + p);
    while ((kByteKinds.kinds[*q] & kListKeyByte) != 0)
        q++;
    *listKey = (kByteKinds.kinds[*q] & kKeyByte) == 0;
    while ((kByteKinds.kinds[*q] & kKeyByte) != 0)
        q++;                                   // a '-' or '@' and the rest of the key
    return int32(reinterpret_cast<const char*>(q) - s);
}

// The first byte at or behind s + p that `stops` holds.
int32 ScanValue(const char* s, int32 p, const ValueStops& stops)
{
    const uint8* q = reinterpret_cast<const uint8*>(s + p);
    while (!stops.stops[*q])
        q++;
    return int32(reinterpret_cast<const char*>(q) - s);
}

// The first `length` bytes of a and b are the same, ASCII case ignored; neither holds a NUL
// among them (the bytes of a key and a name of that length).
bool SameIgnoringCase(const char* a, const char* b, int32 length)
{
    for (int32 i = 0; i < length; i++) {
        const uint8 x = uint8(a[i]);
        const uint8 y = uint8(b[i]);
        if (x != y && ((x | 0x20) != (y | 0x20) || uint8((x | 0x20) - 'a') > 'z' - 'a'))
            return false;
    }
    return true;
}

// A ';' or a ',' among `length` bytes.
bool HoldsSeparator(const char* bytes, int32 length)
{
    for (int32 i = 0; i < length; i++) {
        if (bytes[i] == ';' || bytes[i] == ',')
            return true;
    }
    return false;
}

// ---- the quick way for plain lines ----
//
// Each key and value of a plain line is found by one scan for the bytes that end it, 16 bytes
// at a time where the line holds 16 bytes. The scans read the caller's line, never the
// record's copy of it: that was just written, and wide loads of it would wait on the stores.

// The bytes each scan stops at.
struct NonKeyBytes {                           // not a letter, a digit or '_'
    static bool Is(uint8 c) { return (kByteKinds.kinds[c] & kListKeyByte) == 0; }
#if defined(__SSE2__)
    static uint32 Mask(__m128i x)
    {
        const __m128i letter =
            _mm_sub_epi8(_mm_or_si128(x, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
        const __m128i digit = _mm_sub_epi8(x, _mm_set1_epi8('0'));
        const __m128i key = _mm_or_si128(
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(letter, _mm_set1_epi8(25)), letter),
                         _mm_cmpeq_epi8(_mm_min_epu8(digit, _mm_set1_epi8(9)), digit)),
            _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
        return uint32(_mm_movemask_epi8(key)) ^ 0xFFFF;
    }
#endif
};

// Where a value ends: a quote, `Third` (';' outside quotes, '\\' inside) or a control byte.
template <char Third>
struct ValueEnds {
    static bool Is(uint8 c) { return c == '"' || c == uint8(Third) || c < 32; }
#if defined(__SSE2__)
    static uint32 Mask(__m128i x)
    {
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(31)), x);
        return uint32(_mm_movemask_epi8(
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('"')),
                                      _mm_cmpeq_epi8(x, _mm_set1_epi8(Third))),
                         control)));
    }
#endif
};
using BareValueEnds = ValueEnds<';'>;
using QuotedValueEnds = ValueEnds<'\\'>;

struct Separators {                            // ';' or ','
    static bool Is(uint8 c) { return c == ';' || c == ','; }
#if defined(__SSE2__)
    static uint32 Mask(__m128i x)
    {
        return uint32(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(';')),
                                                     _mm_cmpeq_epi8(x, _mm_set1_epi8(',')))));
    }
#endif
};

// The first byte of [p, end) that Stops holds, or `end`, reading nothing outside the first
// `length` bytes of s (end <= length).
template <typename Stops>
int32 ScanTo(const char* s, int32 p, int32 end, int32 length)
{
#if defined(__SSE2__)
    if (length >= 16) {
        for (; length - p >= 16; p += 16) {
            if (p >= end)
                return end;
            const uint32 mask =
                Stops::Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p)));
            if (mask != 0)
                return std::min(end, p + std::countr_zero(mask));
        }
        if (p >= end)
            return end;
        // Near the end of the line the last 16 bytes are read, less those before p.
        const uint32 mask =
            Stops::Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + length - 16))) >>
            (16 - (length - p));
        return mask != 0 ? std::min(end, p + std::countr_zero(mask)) : end;
    }
#endif
    while (p < end && !Stops::Is(uint8(s[p])))
        p++;
    return p;
}

// ScanTo over the rest of the line, the usual case (a stop within the next 16 bytes) first.
template <typename Stops>
int32 ScanLine(const char* s, int32 p, int32 length)
{
#if defined(__SSE2__)
    if (length - p >= 16) {
        const uint32 mask = Stops::Mask(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + p)));
        if (mask != 0)
            return p + std::countr_zero(mask);
        p += 16;
    }
#endif
    return ScanTo<Stops>(s, p, length, length);
}

// A copy that owns its bytes (a PString built from a C string only borrows it).
PString OwnedCopy(const char* text)
{
    PString copy;
    copy = text;
    return copy;
}

} // namespace

// ---- the field list ----

PropertyRecord::FieldList::~FieldList()
{
    std::free(fHeap);
}

PropertyRecord::FieldList& PropertyRecord::FieldList::operator=(const FieldList& other)
{
    if (&other == this)
        return *this;
    fCount = 0;
    if (!Reserve(other.fCount))
        return *this;                          // out of memory: empty rather than half
    std::memcpy(static_cast<void*>(Data()), other.Data(), sizeof(FieldSpan) * size_t(other.fCount));
    fCount = other.fCount;
    return *this;
}

bool PropertyRecord::FieldList::Reserve(int32 capacity)
{
    if (capacity <= fCapacity)
        return true;
    const int32 grown = std::max(capacity, fCapacity * 2);
    auto* block = static_cast<FieldSpan*>(std::malloc(sizeof(FieldSpan) * size_t(grown)));
    if (block == nullptr)
        return false;
    std::memcpy(static_cast<void*>(block), Data(), sizeof(FieldSpan) * size_t(fCount));
    std::free(fHeap);
    fHeap = block;
    fCapacity = grown;
    return true;
}

void PropertyRecord::FieldList::RemoveAt(int32 index)
{
    if (index < 0 || index >= fCount)
        return;
    FieldSpan* data = Data();
    std::memmove(static_cast<void*>(data + index), data + index + 1,
                 sizeof(FieldSpan) * size_t(fCount - index - 1));
    fCount--;
}

// ---- the record ----

PropertyRecord::PropertyRecord(const char* text)
{
    if (text != nullptr)
        Parse(text);
}

bool PropertyRecord::Parse(const char* text)
{
    return ParseLine(text, kMaxTextLength + 1, true);
}

bool PropertyRecord::Parse(const char* text, int32 limit)
{
    return ParseLine(text, limit, true);
}

bool PropertyRecord::ParseTheLongWay(const char* text, int32 limit)
{
    return ParseLine(text, limit, false);
}

// The plain fields at the start of the line (usually all of them) are taken the quick way,
// and the long way goes on behind the last of them, in the state it would have reached itself.
bool PropertyRecord::ParseLine(const char* text, int32 limit, bool quick)
{
    if (text == nullptr || limit < 0)
        return false;
    const size_t length = strnlen(text, std::min(size_t(limit), size_t(kMaxTextLength) + 1));
    if (length > size_t(kMaxTextLength))
        return false;
    if (PointsIntoText(text)) {
        // Our own text (a view of it, say): copy it out before it is replaced.
        PString own;
        own.SetToBytes(text, int32(length));
        return ParseLine(own.String(), int32(length), quick);
    }
    fText.SetToBytes(text, int32(length));     // strnlen found no NUL among them
    fFields.MakeEmpty();
    fParsed = false;
    fPlain = false;
    fQuotedForms = 0;
    // The text holds no NUL before `length`: only a block that could not be had leaves less.
    if (length > 0 && fText.IsEmpty())
        return false;                          // out of memory: no fields rather than wrong ones

    uint32 quotedForms = 0;
    int32 from = 0;
    if (quick) {
        from = TakePlainFields(text, int32(length), &quotedForms);
        if (from < 0) {
            fParsed = true;
            fPlain = true;
            fQuotedForms = quotedForms;
            return true;
        }
    }
    return ParseFrom(from, quotedForms);
}

// The plain fields at the start of the `length` bytes at s, while they are plain: -1 when that
// is the whole line, else where the long way goes on (0, or just behind the ';' of the last
// field taken). Bit i of *quotedForms is set as the long way sets it.
int32 PropertyRecord::TakePlainFields(const char* s, int32 length, uint32* quotedForms)
{
    int32 resume = 0;
    int32 p = 0;
    while (p < length && s[p] == ' ')
        p++;
    if (p == length)
        return 0;                              // nothing but blanks
    uint32 forms = 0;
    for (int32 count = 0; count < kPlainFields; count++) {
        const int32 nameEnd = ScanLine<NonKeyBytes>(s, p, length);
        if (nameEnd == p || nameEnd == length)
            break;
        FieldSpan span;
        span.nameStart = uint16(p);
        span.nameEnd = uint16(nameEnd);
        int32 semicolon = nameEnd;
        if (s[nameEnd] == '=') {
            int32 v = nameEnd + 1;
            while (v < length && s[v] == ' ')
                v++;
            if (v == length)
                break;
            if (s[v] == '"') {
                // One string without a backslash, closed right before the ';'.
                const int32 close = ScanLine<QuotedValueEnds>(s, v + 1, length);
                if (close + 1 >= length || s[close] != '"' || s[close + 1] != ';')
                    break;
                semicolon = close + 1;
                span.valueStart = uint16(v + 1);
                span.valueEnd = uint16(close);
                if (close > v + 1 &&
                    (s[v + 1] == ' ' || ScanTo<Separators>(s, v + 1, close, length) < close))
                    forms |= uint32(1) << count;
            } else {
                semicolon = ScanLine<BareValueEnds>(s, v, length);
                if (semicolon == length || s[semicolon] != ';' || s[v] == '{')
                    break;
                span.valueStart = uint16(v);
                span.valueEnd = uint16(semicolon);
            }
        } else if (s[nameEnd] != ';') {
            break;
        }
        if (!fFields.Add(span))
            break;                             // the long way meets it again
        p = semicolon + 1;
        resume = p;
        *quotedForms = forms;
        while (p < length && s[p] == ' ')
            p++;
        if (p == length)
            return -1;
    }
    return resume;
}

// The long way, from the start (p 0) or from just behind a field's ';' with the fields before
// it all plain. Alongside the fields, whether each is plain (see IsPlain) and the form its
// value goes back in; `plain` ends false at the first field that is not, or at a line that does
// not end behind its last "; ".
bool PropertyRecord::ParseFrom(int32 p, uint32 quotedForms)
{
    const char* s = fText.String();
    bool plain = false;                        // the line ends as a plain one does
    bool allPlain = true;                      // and every field so far is plain
    bool behindSemicolon = p > 0;
    while (true) {
        if (behindSemicolon) {
            while (IsBlank(s[p]))
                p++;
            if (s[p] == ';') {
                allPlain = false;              // a second ';' would be a field of its own
                while (s[p] == ';' || IsBlank(s[p]))
                    p++;
            }
            if (s[p] == '\0') {
                plain = true;
                break;
            }
        }
        behindSemicolon = true;
        if (!MayContinueField(s[p])) {
            plain = s[p] == '\0' && p == 0;   // an empty line
            break;
        }
        while (IsBlank(s[p]))
            p++;
        if (s[p] == '\0') {
            plain = fFields.Count() == 0;
            break;
        }
        FieldSpan span;
        span.nameStart = uint16(p);
        bool listKey = false;
        p = ScanKey(s, p, &listKey);
        span.nameEnd = uint16(p);
        bool fieldPlain = listKey && p > span.nameStart;
        while (IsBlank(s[p]))
            p++;
        if (!MayContinueField(s[p]))
            break;                             // a key with nothing behind it is not kept
        if (s[p] == '=') {
            fieldPlain = fieldPlain && p == span.nameEnd;
            p++;
            while (IsBlank(s[p]))
                p++;
            if (s[p] == '\0')
                break;
            int32 valueStart = p;
            bool quoted = false;
            int32 quotes = 0;                  // quotes met, and backslashes inside them
            int32 escapes = 0;
            while (true) {                     // the NUL and every control byte end a value
                p = ScanValue(s, p, quoted ? kQuotedStops : kBareStops);
                if (uint8(s[p]) < 32 || (!quoted && s[p] == ';'))
                    break;
                if (s[p] == '\\') {
                    escapes++;
                    p += s[p + 1] == '"' ? 2 : 1;
                } else {
                    quoted = !quoted;          // a quote opens or closes
                    quotes++;
                    p++;
                }
            }
            int32 valueEnd = p;
            // One quoted string is kept without its quotes; a list of them loses only the
            // first and the last.
            if (s[valueStart] == '"') {
                // Plain: one string, closed right before the ';', without a backslash.
                fieldPlain = fieldPlain && quotes == 2 && escapes == 0 && s[p] == ';' &&
                             s[p - 1] == '"';
                valueStart++;
                if (valueEnd - 1 >= valueStart && s[valueEnd - 1] == '"')
                    valueEnd--;
                // Such a value goes back bare unless a blank leads it or it holds a ';' or a
                // ',' (the list reader would end it there).
                if (fieldPlain && valueEnd > valueStart && fFields.Count() < kPlainFields &&
                    (s[valueStart] == ' ' || HoldsSeparator(s + valueStart, valueEnd - valueStart)))
                    quotedForms |= uint32(1) << fFields.Count();
            } else {
                fieldPlain = fieldPlain && quotes == 0 && s[valueStart] != '{';
            }
            span.valueStart = uint16(valueStart);
            span.valueEnd = uint16(valueEnd);
        }
        if (!fFields.Add(span)) {
            fFields.MakeEmpty();               // out of memory: no fields rather than some
            return false;
        }
        allPlain = allPlain && fieldPlain && fFields.Count() <= kPlainFields;
        while (IsBlank(s[p]))
            p++;
        if (s[p] != ';')
            break;
        p++;
    }
    fParsed = true;
    fPlain = plain && allPlain;
    fQuotedForms = fPlain ? quotedForms : 0;
    return true;
}

int32 PropertyRecord::FindKey(const char* name) const
{
    if (name == nullptr)
        return -1;
    const int32 length = int32(std::strlen(name));
    const char* text = fText.String();
    for (int32 i = 0; i < fFields.Count(); i++) {
        const FieldSpan& field = fFields[i];
        const char* key = text + field.nameStart;
        int32 keyLength = int32(field.nameEnd) - int32(field.nameStart);
        if (keyLength > 0 && key[0] == '@' && name[0] != '@') {
            key++;
            keyLength--;
        }
        // A prefix match, but within the key: the bytes behind it are another field's.
        if (keyLength >= length && CompareNoCaseN(key, name, length) == 0)
            return i;
    }
    return -1;
}

int32 PropertyRecord::FindWholeKey(const char* name) const
{
    if (name == nullptr)
        return -1;
    const int32 length = int32(std::strlen(name));
    const char* text = fText.String();
    for (int32 i = 0; i < fFields.Count(); i++) {
        const FieldSpan& field = fFields[i];
        if (int32(field.nameEnd) - int32(field.nameStart) == length &&
            SameIgnoringCase(text + field.nameStart, name, length))
            return i;
    }
    return -1;
}

PString PropertyRecord::ValueAt(int32 index) const
{
    PString value;
    if (index >= 0 && index < fFields.Count()) {
        const FieldSpan& field = fFields[index];
        if (field.HasValue()) {
            value.SetTo(fText.String() + field.valueStart,
                        int32(field.valueEnd) - int32(field.valueStart));
        }
    }
    return value;
}

bool PropertyRecord::GetField(int32 index, PString& name, PString& value) const
{
    if (index < 0 || index >= fFields.Count())
        return false;
    const FieldSpan& field = fFields[index];
    const char* text = fText.String();
    name.SetTo(text + field.nameStart, int32(field.nameEnd) - int32(field.nameStart));
    if (field.HasValue())
        value.SetTo(text + field.valueStart, int32(field.valueEnd) - int32(field.valueStart));
    else
        value.SetTo(nullptr);
    return true;
}

PString PropertyRecord::GetValue(const char* name) const
{
    return ValueAt(FindKey(name));
}

bool PropertyRecord::PointsIntoText(const char* pointer) const
{
    const char* text = fText.String();
    return pointer != nullptr && pointer >= text && pointer <= text + fText.Length();
}

// A value a change appends: control bytes, which would end it early when the line is read
// again, become blanks.
int32 PropertyRecord::AppendValue(const char* value, int32 length)
{
    const int32 start = Append(value, length);
    if (start >= 0) {
        for (int32 i = 0; i < length; i++) {
            if (uint8(fText.String()[start + i]) < 32)
                fText.CharPtrAt(start + i)[0] = ' ';
        }
    }
    return start;
}

int32 PropertyRecord::Append(const char* piece, int32 length)
{
    const int32 start = fText.Length();
    if (length > 0) {
        fText.AppendN(piece, length);
        if (fText.Length() != start + length)
            return -1;                         // out of memory; the text is as it was
    }
    return start;
}

bool PropertyRecord::SetValue(const char* name, const char* value)
{
    if (name == nullptr)
        return false;
    if (FindKey(name) >= 0)
        return Replace(name, name, value);
    return AppendField(name, value);
}

bool PropertyRecord::AppendField(const char* name, const char* value)
{
    fParsed = false;
    if (PointsIntoText(name) || PointsIntoText(value)) {
        const PString ownName = OwnedCopy(name);
        const PString ownValue = OwnedCopy(value);
        return AppendField(ownName.String(), value != nullptr ? ownValue.String() : nullptr);
    }
    const int32 nameLength = int32(strnlen(name, size_t(kMaxTextLength) + 1));
    const int32 valueLength =
        value != nullptr ? int32(strnlen(value, size_t(kMaxTextLength) + 1)) : 0;
    if (int64(fText.Length()) + nameLength + valueLength > kMaxTextLength)
        return false;
    const int32 length = fText.Length();
    FieldSpan span;
    const int32 nameStart = Append(name, nameLength);
    if (nameStart < 0)
        return false;
    span.nameStart = uint16(nameStart);
    span.nameEnd = uint16(nameStart + nameLength);
    if (valueLength > 0) {
        const int32 valueStart = AppendValue(value, valueLength);
        if (valueStart < 0) {
            fText.SetTo(fText.String(), length);
            return false;
        }
        span.valueStart = uint16(valueStart);
        span.valueEnd = uint16(valueStart + valueLength);
    }
    if (!fFields.Add(span)) {
        fText.SetTo(fText.String(), length);
        return false;
    }
    return true;
}

bool PropertyRecord::Replace(const char* name, const char* newName, const char* value)
{
    fParsed = false;
    if (name == nullptr)
        return false;
    if (newName == nullptr)
        newName = name;
    if (value == nullptr)
        value = "";
    if (PointsIntoText(name) || PointsIntoText(newName) || PointsIntoText(value)) {
        const PString ownName = OwnedCopy(name);
        const PString ownNewName = OwnedCopy(newName);
        const PString ownValue = OwnedCopy(value);
        return Replace(ownName.String(), ownNewName.String(), ownValue.String());
    }
    const int32 index = FindKey(name);
    if (index < 0) {
        if (value[0] == '\0')
            return false;
        return SetValue(newName, value);
    }
    FieldSpan span = fFields[index];
    const bool rename = std::strcmp(newName, name) != 0;
    const int32 valueLength = int32(strnlen(value, size_t(kMaxTextLength) + 1));
    const bool sameValue =
        span.HasValue() && int32(span.valueEnd) - int32(span.valueStart) == valueLength &&
        std::memcmp(fText.String() + span.valueStart, value, size_t(valueLength)) == 0;
    const int32 newNameLength = rename ? int32(strnlen(newName, size_t(kMaxTextLength) + 1)) : 0;
    if (int64(fText.Length()) + newNameLength + (sameValue ? 0 : valueLength) > kMaxTextLength)
        return false;

    const int32 length = fText.Length();
    if (rename) {
        const int32 start = Append(newName, newNameLength);
        if (start < 0)
            return false;
        span.nameStart = uint16(start);
        span.nameEnd = uint16(start + newNameLength);
    }
    if (!sameValue) {
        // An empty value lands at the end of the text: present, and empty.
        const int32 start = AppendValue(value, valueLength);
        if (start < 0) {
            fText.SetTo(fText.String(), length);
            return false;
        }
        span.valueStart = uint16(start);
        span.valueEnd = uint16(start + valueLength);
    }
    fFields[index] = span;
    return true;
}

void PropertyRecord::Remove(const char* name)
{
    fParsed = false;
    const int32 index = FindKey(name);
    if (index >= 0)
        fFields.RemoveAt(index);
}

// A parsed value read from quotes starts right behind the quote Parse took away; an appended
// one starts behind its key's last byte, which is never a quote.
bool PropertyRecord::WasQuoted(const FieldSpan& field) const
{
    return field.valueStart > 0 && fText.String()[field.valueStart - 1] == '"';
}

int32 PropertyRecord::FieldLength(const FieldSpan& field) const
{
    int32 length = int32(field.nameEnd) - int32(field.nameStart) + 2;   // the key and "; "
    if (field.HasValue()) {
        const int32 valueLength = int32(field.valueEnd) - int32(field.valueStart);
        const ValueForm form =
            FormOf(fText.String() + field.valueStart, valueLength, WasQuoted(field));
        length += 1 + WrittenValueLength(form, valueLength);
    }
    return length;
}

int32 PropertyRecord::TextLength() const
{
    int32 length = 0;
    for (const FieldSpan& field : fFields)
        length += FieldLength(field);
    return length;
}

// Writes one field and a NUL; *out ends on the NUL, so the next field overwrites it.
bool PropertyRecord::WriteField(const FieldSpan& field, char** out, const char* outEnd) const
{
    const char* text = fText.String();
    const int32 keyLength = int32(field.nameEnd) - int32(field.nameStart);
    const int32 valueLength =
        field.HasValue() ? int32(field.valueEnd) - int32(field.valueStart) : 0;
    const ValueForm form = field.HasValue()
                               ? FormOf(text + field.valueStart, valueLength, WasQuoted(field))
                               : ValueForm::kBare;
    const int32 length =
        keyLength + 2 + (field.HasValue() ? 1 + WrittenValueLength(form, valueLength) : 0);
    if (outEnd - *out < length + 1)
        return false;
    char* p = *out;
    std::memcpy(p, text + field.nameStart, size_t(keyLength));
    p += keyLength;
    if (field.HasValue()) {
        *p++ = '=';
        p += WriteValue(text + field.valueStart, valueLength, form, p);
    }
    *p++ = ';';
    *p++ = ' ';
    *p = '\0';
    *out = p;
    return true;
}

PString PropertyRecord::CopyFields() const
{
    PString line;
    const int32 length = TextLength();
    if (length == 0)
        return line;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size_t(length) + 1]);
    if (!buffer)
        return line;
    // The buffer holds the whole line: the fields go in without WriteText measuring it again.
    char* p = buffer.get();
    *p = '\0';
    for (const FieldSpan& field : fFields)
        WriteField(field, &p, buffer.get() + length + 1);
    line.SetTo(buffer.get(), length);
    return line;
}

// The fields Parse would find in the line CopyFields writes are the written ones exactly when
// each field reads back alone: its key is key characters only, followed by '=' or "; " (a field
// without key and value would be written "; " and skipped), and its value is in a form other
// than kCleaned (FormOf settles that the form reads back), without a control byte. Anything
// else, and a line past kMaxTextLength, takes the long way, whose result is the definition.
void PropertyRecord::Rebuild()
{
    constexpr int32 kQuickFields = 32;
    constexpr int32 kQuickBytes = 512;
    const int32 count = fFields.Count();
    if (fParsed && fPlain &&
        (RebuildTidy() || (count <= kQuickFields && RebuildPlain(kQuickBytes))))
        return;
    bool quick = count <= kQuickFields;
    ValueForm forms[kQuickFields];
    int64 length = 0;
    const char* text = fText.String();
    if (fParsed && fPlain) {
        // Parse settled every form already: a plain value read bare goes back bare, one read
        // from quotes as fQuotedForms says.
        for (int32 i = 0; i < count; i++) {
            const FieldSpan& field = fFields[i];
            length += int32(field.nameEnd) - int32(field.nameStart) + 2;
            if (field.HasValue()) {
                forms[i] = (fQuotedForms >> i & 1) != 0 ? ValueForm::kQuoted : ValueForm::kBare;
                length += 1 + WrittenValueLength(forms[i],
                                                 int32(field.valueEnd) - int32(field.valueStart));
            }
        }
    }
    for (int32 i = 0; quick && !(fParsed && fPlain) && i < count; i++) {
        const FieldSpan& field = fFields[i];
        const int32 keyLength = int32(field.nameEnd) - int32(field.nameStart);
        const char* key = text + field.nameStart;
        uint8 keyKinds = kKeyByte;
        for (int32 k = 0; k < keyLength; k++)
            keyKinds &= kByteKinds.kinds[uint8(key[k])];
        quick = (keyLength > 0 || field.HasValue()) && keyKinds == kKeyByte;
        length += keyLength + 2;
        if (quick && field.HasValue()) {
            const char* value = text + field.valueStart;
            const int32 valueLength = int32(field.valueEnd) - int32(field.valueStart);
            const uint8 kinds = KindsIn(value, valueLength);
            forms[i] = FormOfKinds(value, valueLength, WasQuoted(field), kinds);
            quick = (kinds & kControlByte) == 0 && forms[i] != ValueForm::kCleaned;
            length += 1 + WrittenValueLength(forms[i], valueLength);
        }
    }
    if (!quick || length > kMaxTextLength) {
        const PString fields = CopyFields();
        Parse(fields.String());
        return;
    }
    char small[kQuickBytes];
    std::unique_ptr<char[]> large;
    char* line = small;
    if (length >= kQuickBytes) {
        large.reset(new (std::nothrow) char[size_t(length) + 1]);
        if (!large) {
            const PString fields = CopyFields();
            Parse(fields.String());
            return;
        }
        line = large.get();
    }
    // The spans are written over the old ones once the text is in place: build them aside
    // (as bare offsets: FieldSpan's defaults would be written 32 times for nothing).
    struct Offsets {
        uint16 nameStart, nameEnd, valueStart, valueEnd;
    } spans[kQuickFields];
    char* p = line;
    for (int32 i = 0; i < count; i++) {
        const FieldSpan& field = fFields[i];
        const int32 keyLength = int32(field.nameEnd) - int32(field.nameStart);
        spans[i].nameStart = uint16(p - line);
        std::memcpy(p, text + field.nameStart, size_t(keyLength));
        p += keyLength;
        spans[i].nameEnd = uint16(p - line);
        spans[i].valueStart = kNoValue;
        spans[i].valueEnd = 0;
        if (field.HasValue()) {
            const int32 valueLength = int32(field.valueEnd) - int32(field.valueStart);
            *p++ = '=';
            const int32 open = forms[i] == ValueForm::kBare ? 0 : 1;
            spans[i].valueStart = uint16(p - line + open);
            spans[i].valueEnd = uint16(p - line + open + valueLength);
            p += WriteValue(text + field.valueStart, valueLength, forms[i], p);
        }
        *p++ = ';';
        *p++ = ' ';
    }
    *p = '\0';
    fText.SetTo(line, int32(length));
    // The line holds no NUL: only a block that could not be had leaves less of it.
    if (length > 0 && fText.IsEmpty()) {
        fFields.MakeEmpty();                   // out of memory, as Parse leaves it
        fParsed = false;
        return;
    }
    for (int32 i = 0; i < count; i++) {
        FieldSpan& field = fFields[i];
        field.nameStart = spans[i].nameStart;
        field.nameEnd = spans[i].nameEnd;
        field.valueStart = spans[i].valueStart;
        field.valueEnd = spans[i].valueEnd;
    }
    fParsed = true;
    fPlain = false;                            // the forms were the old text's
    fQuotedForms = 0;
}

// Rebuild of a plain record whose line is tidy already: "key=value; " or "key; " for every
// field, with one blank behind each ';' and nothing behind the last. Its written line differs
// only where a value read from quotes goes back bare: those quotes drop out, and the bytes
// between them move down, one run at a time. False, changing nothing, for an untidy line.
bool PropertyRecord::RebuildTidy()
{
    const int32 count = fFields.Count();
    const char* line = fText.String();
    uint32 dropped = 0;                        // bit i: field i loses its quotes
    int32 next = 0;                            // where the next field must start
    for (int32 i = 0; i < count; i++) {
        const FieldSpan& field = fFields[i];
        if (field.nameStart != next)
            return false;
        int32 semicolon = field.nameEnd;
        if (field.HasValue()) {
            const int32 quoted = line[field.valueStart - 1] == '"' ? 1 : 0;
            if (field.valueStart != field.nameEnd + 1 + quoted)
                return false;                  // blanks behind the '='
            semicolon = field.valueEnd + quoted;
            dropped |= uint32(quoted & ~(fQuotedForms >> i) & 1) << i;
        }
        if (line[semicolon] != ';' || line[semicolon + 1] != ' ')
            return false;
        next = semicolon + 2;
    }
    if (line[next] != '\0')
        return false;                          // blanks behind the last field
    if (dropped != 0) {
        char* text = fText.ToUTF8();           // written in place, its length set below
        int32 shift = 0;                       // bytes dropped before `from`
        int32 from = 0;                        // the run that moves down by `shift` starts here
        const auto moveRun = [&](int32 end) {
            if (shift > 0)
                MoveBytes(text + from - shift, text + from, size_t(end - from));
        };
        for (int32 i = 0; i < count; i++) {
            FieldSpan& field = fFields[i];
            field.nameStart = uint16(field.nameStart - shift);
            field.nameEnd = uint16(field.nameEnd - shift);
            if ((dropped >> i & 1) != 0) {
                moveRun(field.valueStart - 1);  // up to the opening quote
                from = field.valueStart;
                shift++;
                moveRun(field.valueEnd);        // the value, up to the closing quote
                from = field.valueEnd + 1;
                field.valueStart = uint16(field.valueStart - shift);
                field.valueEnd = uint16(field.valueEnd - shift);
                shift++;
            } else if (field.HasValue()) {
                field.valueStart = uint16(field.valueStart - shift);
                field.valueEnd = uint16(field.valueEnd - shift);
            }
        }
        moveRun(next);
        text[next - shift] = '\0';
        if (fText.IsOnHeap())
            fText.SetTo(text, next - shift);   // the heap text keeps its length again
    }
    fParsed = true;
    fPlain = false;                            // the forms were the old text's
    fQuotedForms = 0;
    return true;
}

// Rebuild of a plain record in one pass: Parse settled every form (a value read bare goes
// back bare, one read from quotes as fQuotedForms says), and every field is written at most
// one byte longer than it stood (the blank behind its ';'), so a line that cannot pass
// `room` bytes is written without measuring it first. False, changing nothing, for a longer
// one: the general way takes it.
bool PropertyRecord::RebuildPlain(int32 room)
{
    const int32 count = fFields.Count();
    if (int64(fText.Length()) + count + 1 > room || room > 512)
        return false;
    char line[512];
    const char* text = fText.String();
    char* p = line;
    for (int32 i = 0; i < count; i++) {
        FieldSpan& field = fFields[i];
        const int32 keyLength = int32(field.nameEnd) - int32(field.nameStart);
        std::memcpy(p, text + field.nameStart, size_t(keyLength));
        field.nameStart = uint16(p - line);
        p += keyLength;
        field.nameEnd = uint16(p - line);
        if (field.HasValue()) {
            const int32 valueLength = int32(field.valueEnd) - int32(field.valueStart);
            const bool quoted = (fQuotedForms >> i & 1) != 0;
            *p++ = '=';
            if (quoted)
                *p++ = '"';
            std::memcpy(p, text + field.valueStart, size_t(valueLength));
            field.valueStart = uint16(p - line);
            p += valueLength;
            field.valueEnd = uint16(p - line);
            if (quoted)
                *p++ = '"';
        }
        *p++ = ';';
        *p++ = ' ';
    }
    *p = '\0';
    const int32 length = int32(p - line);
    fText.SetTo(line, length);
    // The line holds no NUL: only a block that could not be had leaves less of it.
    if (length > 0 && fText.IsEmpty()) {
        fFields.MakeEmpty();                   // out of memory, as Parse leaves it
        fParsed = false;
        fPlain = false;
        return true;
    }
    fParsed = true;
    fPlain = false;                            // the forms were the old text's
    fQuotedForms = 0;
    return true;
}

// Walks the fields as WriteField writes them, comparing instead of writing: no copy is made.
// A value that would be written cleaned never matches, so such a record is rebuilt.
bool PropertyRecord::IsInWrittenForm() const
{
    if (!fParsed)
        return false;
    const char* text = fText.String();
    const int32 length = fText.Length();
    int32 at = 0;
    for (const FieldSpan& field : fFields) {
        const int32 fieldLength = FieldLength(field);
        if (fieldLength > length - at)
            return false;
        const char* p = text + at;             // fieldLength bytes of text from here
        const int32 keyLength = int32(field.nameEnd) - int32(field.nameStart);
        if (std::memcmp(p, text + field.nameStart, size_t(keyLength)) != 0)
            return false;
        p += keyLength;
        if (field.HasValue()) {
            const int32 valueLength = int32(field.valueEnd) - int32(field.valueStart);
            const ValueForm form = FormOf(text + field.valueStart, valueLength, WasQuoted(field));
            if (form == ValueForm::kCleaned)
                return false;
            if (*p++ != '=' || (form != ValueForm::kBare && *p++ != '"') ||
                std::memcmp(p, text + field.valueStart, size_t(valueLength)) != 0)
                return false;
            p += valueLength;
            if (form == ValueForm::kQuoted && *p++ != '"')
                return false;
        }
        if (p[0] != ';' || p[1] != ' ')
            return false;
        at += fieldLength;
    }
    return at == length;
}

bool PropertyRecord::WriteText(char** out, const char* outEnd) const
{
    if (out == nullptr || *out == nullptr || outEnd == nullptr ||
        outEnd - *out < int64(TextLength()) + 1)
        return false;
    **out = '\0';
    for (const FieldSpan& field : fFields)
        WriteField(field, out, outEnd);
    return true;
}

bool PropertyRecord::IsOwnSpan(const FieldSpan& field) const
{
    const int32 length = fText.Length();
    if (field.nameStart > field.nameEnd || field.nameEnd > length)
        return false;
    return !field.HasValue() || (field.valueStart <= field.valueEnd && field.valueEnd <= length);
}

bool PropertyRecord::AppendVisibleField(const FieldSpan& field, char** out,
                                        const char* outEnd) const
{
    if (out == nullptr || *out == nullptr || outEnd == nullptr || !IsOwnSpan(field))
        return false;
    const char* key = fText.String() + field.nameStart;
    const int32 keyLength = int32(field.nameEnd) - int32(field.nameStart);
    const bool hidden = (keyLength > 0 && key[0] == '_') ||
                        (keyLength == 4 && std::memcmp(key, "name", 4) == 0) ||
                        (keyLength == 5 && std::memcmp(key, "group", 5) == 0);
    return hidden || WriteField(field, out, outEnd);
}

bool PropertyRecord::AppendTagField(const FieldSpan& field, char** out, const char* outEnd) const
{
    if (out == nullptr || *out == nullptr || outEnd == nullptr || !IsOwnSpan(field))
        return false;
    const bool tag = field.nameEnd > field.nameStart && fText.String()[field.nameStart] == '@';
    return !tag || WriteField(field, out, outEnd);
}
