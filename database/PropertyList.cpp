// Record text: reading files of `key=value; ` lines and writing them back.
//
// Everything here walks NUL-terminated text with raw pointers, so the one invariant that keeps
// it inside memory is that every text this list points at ends with a NUL inside its block
// (fTextEnd) and that no walk steps over a NUL: a backslash at the very end of a text, an
// unclosed quote or brace all stop on it. Readers that take a range (OpenMemory) refuse one
// without a NUL. The end limit and the line end bound what belongs to the current record;
// they never widen what may be read.
//
// Scans that would run to the end of the text for every record (the first CR, the field's
// ';') stop at the record's end instead; the results are the same, and a 10,000-line file
// without a single CR stays linear.

#include "database/PropertyList.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "database/PropertyRecord.h"
#include "framework/DebugCheck.h"
#include "framework/PBuffer.h"
#include "framework/PFile.h"
#include "framework/Status.h"

namespace {

std::atomic<uint8> sScrambleKey{kDefaultRecordScrambleKey};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool IsLineBreak(char c)
{
    return c == '\r' || c == '\n';
}

// Key characters: ASCII letters, digits and '_', one table load per byte.
struct KeyCharacters {
    bool is[256] = {};
    constexpr KeyCharacters()
    {
        for (int32 c = 0; c < 256; c++)
            is[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    }
};

constexpr KeyCharacters kKeyCharacters;

bool IsKeyCharacter(char c)
{
    return kKeyCharacters.is[uint8(c)];
}

// Keys are a few bytes long: a plain loop beats a call.
bool SameBytes(const char* a, const char* b, size_t count)
{
    for (size_t i = 0; i < count; i++) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// strlen for the short keys callers pass, without a call for them; *plain tells whether
// every byte of the key is a key character.
size_t MeasureKey(const char* key, bool* plain)
{
    size_t i = 0;
    while (IsKeyCharacter(key[i]))
        i++;
    *plain = key[i] == '\0';
    return *plain ? i : i + std::strlen(key + i);
}

char* SkipBlanks(char* p)
{
    while (IsBlank(*p))
        p++;
    return p;
}

// The bytes a scan stops at, the NUL always among them: one table load per byte scanned.
struct StopBytes {
    bool stops[256] = {};
    constexpr explicit StopBytes(const char* list)
    {
        stops[0] = true;
        for (; *list != '\0'; list++)
            stops[uint8(*list)] = true;
    }
};

constexpr StopBytes kQuotedStops("\"\\");
constexpr StopBytes kOutsideStopsSemicolon("\";");
constexpr StopBytes kOutsideStopsComma("\",");

// The wide scans. The walks stop at the first of a few bytes (the NUL always among them);
// where the caller knows how far the text may be read (`readEnd`, one past the text's NUL),
// they test 16 bytes at a time and give the same first byte a byte loop would. A null
// readEnd reads byte by byte.
template <char... Bytes>
bool IsAnyOf(char c)
{
    return c == '\0' || ((c == Bytes) || ...);
}

#if defined(__SSE2__)
template <char... Bytes>
int32 MaskOfAny(const char* p)
{
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_cmpeq_epi8(block, _mm_setzero_si128());
    ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
    return _mm_movemask_epi8(hits);
}
#endif

// The first of Bytes or the NUL at or behind p.
template <char... Bytes>
char* ScanTo(char* p, const char* readEnd)
{
#if defined(__SSE2__)
    if (readEnd != nullptr) {
        while (readEnd - p >= 16) {
            if (const int32 mask = MaskOfAny<Bytes...>(p))
                return p + __builtin_ctz(uint32(mask));
            p += 16;
        }
    }
#endif
    while (!IsAnyOf<Bytes...>(*p))
        p++;
    return p;
}

// The same, never at or behind `end` (which it gives when none comes first); p itself when
// it starts at or behind `end`, as the byte loop would.
template <char... Bytes>
const char* ScanToBefore(const char* p, const char* end, const char* readEnd)
{
    if (p >= end)
        return p;
#if defined(__SSE2__)
    while (p < end && readEnd - p >= 16) {
        if (const int32 mask = MaskOfAny<Bytes...>(p)) {
            const char* found = p + __builtin_ctz(uint32(mask));
            return found < end ? found : end;
        }
        p += 16;
    }
    if (p > end)
        return end;                            // the last block reached past it
#endif
    while (p < end && !IsAnyOf<Bytes...>(*p))
        p++;
    return p;
}

// The first CR or LF at or behind p, else textEnd, where the text's first NUL is (the NUL
// behind it may be read). Before textEnd there is no NUL, so only the two breaks are looked
// for, 32 bytes a step: a record line is a few of them.
char* FindLineBreak(char* p, const char* textEnd)
{
    if (p >= textEnd || IsLineBreak(*p))
        return p;                              // a noted record end stands on its break
#if defined(__SSE2__)
    const char* readEnd = textEnd + 1;
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (readEnd - p >= 32) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i lowHits = _mm_or_si128(_mm_cmpeq_epi8(low, cr), _mm_cmpeq_epi8(low, lf));
        const __m128i highHits =
            _mm_or_si128(_mm_cmpeq_epi8(high, cr), _mm_cmpeq_epi8(high, lf));
        const uint32 mask = uint32(_mm_movemask_epi8(lowHits)) |
                            uint32(_mm_movemask_epi8(highHits)) << 16;
        if (mask != 0)
            return p + __builtin_ctz(mask);    // never the NUL: the blocks end at it
        p += 32;
        if (p >= textEnd)
            return const_cast<char*>(textEnd);
    }
#endif
    return const_cast<char*>(ScanToBefore<'\r', '\n'>(p, textEnd, textEnd + 1));
}

uint32 ReadLittleEndian32(const char* bytes)
{
    const uint8* b = reinterpret_cast<const uint8*>(bytes);
    return uint32(b[0]) | uint32(b[1]) << 8 | uint32(b[2]) << 16 | uint32(b[3]) << 24;
}

void Unscramble(char* begin, char* end)
{
    const uint8 key = sScrambleKey.load(std::memory_order_relaxed);
    for (char* p = begin; p < end; p++)
        *p = char(uint8(*p) ^ key);
}

// Steps over the quoted string whose opening quote is at p: behind its closing quote, or on
// the NUL. A backslash makes the character behind it ordinary.
char* SkipQuoted(char* p, const char* readEnd)
{
    p++;
    while (true) {
        p = ScanTo<'"', '\\'>(p, readEnd);
        if (*p != '\\')
            break;
        p += p[1] != '\0' ? 2 : 1;
    }
    return *p == '"' ? p + 1 : p;
}

// Steps over the braced group whose '{' is at p, nested groups and quoted strings included:
// behind its matching '}', or on the NUL.
char* SkipBraced(char* p)
{
    int32 depth = 0;
    while (*p != '\0') {
        if (*p == '"') {
            p = SkipQuoted(p, nullptr);
            continue;
        }
        if (*p == '{')
            depth++;
        else if (*p == '}' && --depth == 0)
            return p + 1;
        p++;
    }
    return p;
}

// The first `target` at or behind p and before `end` that lies outside quoted strings (a
// backslash before a quote keeps that quote inside the string); otherwise the NUL or `end`,
// whichever comes first. The target is ';' or ','.
char* FindOutsideQuotes(char* p, const char* end, char target)
{
    DEBUG_CHECK(target == ';' || target == ',', "a target without its stop table");
    const StopBytes& outside = target == ';' ? kOutsideStopsSemicolon : kOutsideStopsComma;
    bool quoted = false;
    while (true) {
        const StopBytes& stops = quoted ? kQuotedStops : outside;
        while (p < end && !stops.stops[uint8(*p)])
            p++;
        if (p >= end)
            return const_cast<char*>(end);
        if (*p == '\0')
            return p;
        if (quoted && *p == '\\') {
            p += p[1] == '"' ? 2 : 1;          // \" stays inside the string
        } else if (quoted) {
            quoted = false;                    // the closing quote
            p++;
        } else if (*p == target) {
            return p;
        } else {
            quoted = true;                     // an opening quote
            p++;
        }
    }
}

// Decimal digits at p, nothing read at or behind `end`, as a magnitude that stops growing at
// 2^31 (one past int32's largest value).
int64 ReadMagnitude(const char*& p, const char* end)
{
    int64 value = 0;
    while (p < end && uint8(*p - '0') <= 9) {
        value = value * 10 + (*p - '0');
        if (value > int64(INT32_MAX) + 1)
            value = int64(INT32_MAX) + 1;
        p++;
    }
    return value;
}

// Leading blanks, an optional sign, decimal digits, nothing read at or behind `end`. Text
// without digits reads as 0; values beyond int32 saturate rather than wrap. *stop (when asked)
// receives the first byte not read.
int32 ReadInteger(const char* p, const char* end, const char** stop = nullptr)
{
    if (p < end && uint8(*p - '0') <= 9) {
        // Most lists are plain digits: no blank, no sign.
        const int64 value = ReadMagnitude(p, end);
        if (stop != nullptr)
            *stop = p;
        return value > INT32_MAX ? INT32_MAX : int32(value);
    }
    while (p < end && IsBlank(*p))
        p++;
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) {
        negative = *p == '-';
        p++;
    }
    int64 value = ReadMagnitude(p, end);
    if (stop != nullptr)
        *stop = p;
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        value = INT32_MAX;
    return int32(value);
}

// The plain letter SanitizeText puts in place of a byte of 128 or above, read as Latin-1.
char PlainLetter(uint8 byte)
{
    struct Range {
        uint8 first;
        uint8 last;
        char letter;
    };
    static const Range kRanges[] = {
        {192, 198, 'A'}, {200, 203, 'E'}, {204, 207, 'I'}, {210, 214, 'O'}, {217, 220, 'U'},
        {224, 230, 'a'}, {232, 235, 'e'}, {236, 239, 'i'}, {242, 246, 'o'}, {249, 252, 'u'},
        {181, 181, 'u'},
    };
    for (const Range& range : kRanges) {
        if (byte >= range.first && byte <= range.last)
            return range.letter;
    }
    return '?';
}

// SkipField, reading wide where readEnd allows (see ScanTo).
char* SkipFieldWithin(char* p, const char* readEnd)
{
    if (p == nullptr)
        return nullptr;
    while (IsKeyCharacter(*p))
        p++;
    if (*p == '\0' || *p == ';')
        return p;
    p = SkipBlanks(p);
    if (*p == '\0' || *p == ';')
        return p;
    if (*p != '=')
        return nullptr;
    p++;
    if (*p == ';')
        return p;
    while (true) {
        p = SkipBlanks(p);
        if (*p == '\0')
            return p;
        if (*p == '"') {
            p = SkipQuoted(p, readEnd);
        } else if (*p == '{') {
            p = SkipBraced(p);
        } else {
            return ScanTo<';', '\r', '\n'>(p, readEnd);
        }
        p = SkipBlanks(p);
        if (*p == ';' || *p == '\0')
            return p;
        p++;                                   // normally the ',' before the next element
        if (*p == ';')
            return p;
    }
}

// One step of FindKey's walk over the fields of a record: the next position at or behind
// *walk where a key could start, or null when the record (or a malformed field) ends the
// walk. *walk moves behind that field, to null when nothing follows it. The lookups and the
// notes on a record both walk with this, so both see exactly the same fields.
char* NextFieldStart(char** walk, const char* recordEnd, const char* cursor, const char* readEnd)
{
    char* p = *walk;
    while (p != nullptr && p < recordEnd) {
        p = SkipBlanks(p);
        if (p >= recordEnd)
            break;
        const bool fieldStart = p == cursor || p[-1] == ';' || p[-1] == '_' || int8(p[-1]) < 33;
        char* next = SkipFieldWithin(p, readEnd);
        if (next != nullptr && *next == ';')
            next++;
        if (fieldStart) {
            *walk = next;
            return p;
        }
        p = next;
    }
    *walk = nullptr;
    return nullptr;
}

// The key test of FindKey, `key=` or `_key=` at `field`: the bytes from the field to its
// value (behind the '='), or 0. Reading up to the key's length and one more byte stays before
// the text's NUL, which no key holds.
inline size_t ValueOffset(const char* field, const char* key, size_t keyLength,
                          const char* textEnd)
{
    const size_t left = field < textEnd ? size_t(textEnd - field) : 0;
    if (left > keyLength && field[keyLength] == '=' && SameBytes(field, key, keyLength))
        return keyLength + 1;
    if (left > keyLength + 1 && field[0] == '_' && field[keyLength + 1] == '=' &&
        SameBytes(field + 1, key, keyLength))
        return keyLength + 2;
    return 0;
}

} // namespace

void SetRecordScrambleKey(uint8 key)
{
    DEBUG_CHECK((key & 0x80) != 0, "a scramble key without its top bit makes undetectable files");
    sScrambleKey.store(key, std::memory_order_relaxed);
}

uint8 RecordScrambleKey()
{
    return sScrambleKey.load(std::memory_order_relaxed);
}

PropertyList::Int32Info::Int32Info()
{
    values.Grow(8);
    values.SetGrowth(32);
}

PropertyList::IntListStore::~IntListStore()
{
    for (int32 i = 0; i < fKeptCount; i++)
        delete fKept[i];
}

void PropertyList::IntListStore::MakeEmpty()
{
    if (!IsOwning()) {
        TObjectList<Int32Info*>::MakeEmpty();
        return;
    }
    for (Int32Info* info : *this) {
        // Only an entry still as it was made is kept; one that grew goes.
        if (fKeptCount < kKeptEntries && info != nullptr && info->values.Capacity() == 8 &&
            info->values.Growth() == 32)
            fKept[fKeptCount++] = info;
        else
            delete info;
    }
    ClearCount();
}

PropertyList::Int32Info* PropertyList::IntListStore::NewEntry()
{
    if (fKeptCount == 0)
        return new Int32Info;
    Int32Info* info = fKept[--fKeptCount];
    info->values.MakeEmpty();
    return info;
}

// ---- opening and closing ----

PropertyList::PropertyList() = default;

PropertyList::PropertyList(const char* path, bool write, bool pack)
{
    if (path != nullptr)
        fPath = path;                          // copies
    if (write) {
        fWrite = true;
        fPack = pack;
        char* block = static_cast<char*>(std::malloc(kWriterStartCapacity));
        if (block == nullptr)
            return;
        block[0] = '\0';
        TakeText(block, 0, kWriterStartCapacity);
        fStatus = path != nullptr ? kOK : kFailed;
        return;
    }
    if (path == nullptr)
        return;
    PFile file(path, kFileModeRead);
    const int64 size = file.GetSize();         // negative for a folder or a file not opened
    if (size < 0 || size > kMaxTextBytes)
        return;
    char* block = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (block == nullptr)
        return;
    const int32 got = size > 0 ? file.Read(block, int32(size)) : 0;
    if (got < 0) {
        std::free(block);
        return;
    }
    fStatus = AdoptFileBytes(block, got);
}

PropertyList::~PropertyList()
{
    Close();
}

// Steps 3 to 6 of reading a file, on `size` bytes in a block of size + 1 that this takes
// over. On a container that does not unpack the block is freed and the list has no text.
int32 PropertyList::AdoptFileBytes(char* block, int32 size)
{
    block[size] = '\0';
    bool unpacked = false;
    if (size >= 4 && ReadLittleEndian32(block) == kRecordContainerTag) {
        PBuffer packed;
        packed.SetView(block, size);
        PBuffer text;
        const int32 result = text.Decompress(packed, false, kMaxTextBytes - 1);
        std::free(block);
        if (result != kOK)
            return kFailed;
        size = text.Size();
        block = static_cast<char*>(std::malloc(size_t(size) + 1));
        if (block == nullptr)
            return kFailed;
        if (size > 0)
            std::memcpy(block, text.Data(), size_t(size));
        block[size] = '\0';                    // whatever the container held, the text ends
        unpacked = true;
    }
    if (size > 0 && (uint8(block[0]) & 0x80) != 0) {
        // An unpacked text carries its own closing NUL, which was never scrambled; every byte
        // of a file is.
        char* end = block + size;
        if (unpacked && end[-1] == '\0')
            end--;
        Unscramble(block, end);
    }
    TakeText(block, int32(std::strlen(block)), size + 1);
    fStatus = kOK;
    for (int32 i = 0; i < 32 && fText[i] != '\0'; i++) {
        if (int8(fText[i]) < 9) {              // signed: every byte with its top bit set too
            fStatus = kFailed;
            return fStatus;
        }
    }
    SkipCommentLines();
    return fStatus;
}

int32 PropertyList::OpenMemory(char* begin, char* end)
{
    if (begin == nullptr || end == nullptr || end <= begin)
        return kFailed;
    if (fOwnsText && begin < fText + fCapacity && end > fText)
        return kFailed;                        // would be freed below
    const bool scrambled = (uint8(*begin) & 0x80) != 0;
    const uint8 key = RecordScrambleKey();
    char* restoreEnd = end;
    if (end[-1] == '\0') {
        restoreEnd = end - 1;                  // the NUL that closes the text stays
    } else {
        // Without a NUL to stop on, every walk would leave the range: refuse before touching
        // a byte.
        bool closed = false;
        for (const char* p = begin; p < end && !closed; p++)
            closed = (scrambled ? uint8(*p) ^ key : uint8(*p)) == 0;
        if (!closed)
            return kFailed;
    }
    if (scrambled)
        Unscramble(begin, restoreEnd);
    char* textEnd = static_cast<char*>(std::memchr(begin, 0, size_t(end - begin)));
    Discard();
    fText = begin;
    fTextEnd = textEnd;
    fCapacity = int32(end - begin);
    fOwnsText = false;
    fCursor = begin;
    fEndLimit = end;
    fStatus = kOK;
    SkipCommentLines();
    return kOK;
}

int32 PropertyList::OpenBytes(const void* data, int32 size)
{
    if (size < 0 || size > kMaxTextBytes || (data == nullptr && size > 0))
        return kFailed;
    char* block = static_cast<char*>(std::malloc(size_t(size) + 1));
    if (block == nullptr)
        return kFailed;
    if (size > 0)
        std::memcpy(block, data, size_t(size));
    PropertyList opened;
    if (opened.AdoptFileBytes(block, size) != kOK)
        return kFailed;                        // this list stays as it was
    Discard();
    TakeOver(opened);
    return kOK;
}

int32 PropertyList::Close()
{
    int32 result = kOK;
    if (fWrite && fOwnsText && fText != nullptr) {
        const int32 length = int32(fTextEnd - fText);
        if (fPath.IsEmpty()) {
            result = kFailed;
        } else if (fPack) {
            // The container holds the text with its NUL, so a reader finds the end in it.
            PBuffer text;
            text.SetView(fText, length + 1);
            text.SetPosition(length + 1);
            PBuffer image;
            if (text.CompressTo(image, kRecordContainerTag) != kOK ||
                image.SaveFile(fPath.String()) != kOK)
                result = kFailed;
        } else {
            PBuffer text;
            text.SetView(fText, length);
            text.SetPosition(length);
            if (text.SaveFile(fPath.String()) != kOK) // whole or not at all
                result = kFailed;
        }
    }
    Discard();
    return result;
}

void PropertyList::SetFrom(PropertyList& other, bool copy)
{
    if (!copy) {
        // A loader sets one view on line after line of the same list: only what this list
        // holds of its own is released, and the int lists only when there are any.
        if (!fIntLists.IsEmpty())
            fIntLists.MakeEmpty();
        if (&other == this)
            return;
        if (fOwnsText)
            ReleaseText();
        if (!fPath.IsEmpty())
            fPath.SetTo(nullptr);
        fPack = false;
        fIndexCursor = nullptr;
        fText = other.fText;
        fTextEnd = other.fTextEnd;
        fCursor = other.fCursor;
        fEndLimit = other.fEndLimit;
        fWrite = other.fWrite;
        fOwnsText = false;
        fCapacity = 0;
        fStatus = kOK;
        if (other.NotesHold()) {
            // The same text, cursor and limit: the notes hold for the view too.
            fIndexCursor = other.fIndexCursor;
            fIndexLimit = other.fIndexLimit;
            fIndexEnd = other.fIndexEnd;
            fIndexCount = other.fIndexCount;
            fIndexResume = other.fIndexResume;
            fIndexKeys = other.fIndexKeys;
            std::copy(other.fIndexFields, other.fIndexFields + other.fIndexCount, fIndexFields);
            if (other.fIndexKeys)
                std::copy(other.fIndexValues, other.fIndexValues + other.fIndexCount,
                          fIndexValues);
        }
        return;
    }
    // Built before anything of ours goes: `other` may be this list.
    int32 length = 0;
    const char* from = other.fCursor;
    if (from != nullptr) {
        const char* stop = from;
        if (other.fEndLimit != nullptr) {
            stop = other.fEndLimit < other.fTextEnd ? other.fEndLimit : other.fTextEnd;
            if (stop < from)
                stop = from;
        } else {
            while (*stop != '\0' && !IsLineBreak(*stop))
                stop++;
        }
        length = int32(stop - from);
    }
    char* block = static_cast<char*>(std::calloc(size_t(length) + kCopySpareBytes, 1));
    if (block != nullptr && length > 0)
        std::memcpy(block, from, size_t(length));
    Discard();
    if (block == nullptr) {
        fStatus = kFailed;
        return;
    }
    TakeText(block, length, length + kCopySpareBytes);
    fTextEnd = static_cast<char*>(std::memchr(block, 0, size_t(length) + 1));
    fEndLimit = block + length;
    fStatus = kOK;
}

void PropertyList::Discard()
{
    ReleaseText();
    fIntLists.MakeEmpty();
    fPath.SetTo(nullptr);
    fWrite = false;
    fPack = false;
}

void PropertyList::ReleaseText()
{
    fIndexCursor = nullptr;                    // the notes were on this text
    if (fOwnsText)
        std::free(fText);
    fText = nullptr;
    fTextEnd = nullptr;
    fCursor = nullptr;
    fEndLimit = nullptr;
    fCapacity = 0;
    fOwnsText = false;
}

void PropertyList::TakeText(char* block, int32 length, int32 capacity)
{
    ReleaseText();
    fText = block;
    fTextEnd = block + length;
    fCapacity = capacity;
    fOwnsText = true;
    fCursor = block;
}

void PropertyList::TakeOver(PropertyList& other)
{
    fWrite = other.fWrite;
    fPack = other.fPack;
    fText = other.fText;
    fTextEnd = other.fTextEnd;
    fCapacity = other.fCapacity;
    fOwnsText = other.fOwnsText;
    fCursor = other.fCursor;
    fEndLimit = other.fEndLimit;
    fPath = other.fPath;
    fStatus = other.fStatus;
    other.fOwnsText = false;
    other.ReleaseText();
    other.Discard();
}

void PropertyList::SkipCommentLines()
{
    while (*fCursor == '\r' || *fCursor == '\n' || *fCursor == '#') {
        if (NextLine() != kOK)
            break;
    }
}

// ---- the current record ----

char* PropertyList::RecordEnd(const char* from)
{
    // The text holds no NUL before fTextEnd, so the first break or fTextEnd ends the line.
    const char* end = from < fTextEnd ? FindLineBreak(const_cast<char*>(from), fTextEnd) : from;
    if (fEndLimit != nullptr && fEndLimit < end)
        end = fEndLimit < from ? from : fEndLimit;
    return const_cast<char*>(end);
}

char* PropertyList::LineEnd()
{
    return fCursor != nullptr ? CurrentRecordEnd() : nullptr;
}

// A writer's text changes with every write, so only readers keep notes.
char* PropertyList::CurrentRecordEnd()
{
    if (NotesHold())
        return fIndexEnd;
    char* end = RecordEnd(fCursor);
    if (!fWrite) {
        fIndexCursor = fCursor;
        fIndexLimit = fEndLimit;
        fIndexEnd = end;
        fIndexCount = 0;
        fIndexResume = fCursor;
        fIndexKeys = false;
    }
    return end;
}

// The notes grow as lookups need them: a lookup reads the fields noted so far, then walks on
// noting each field it passes, so that no field of a record is walked twice.
char* PropertyList::FindNotedKey(const char* key, size_t keyLength, bool plainKey, char** value)
{
    CurrentRecordEnd();
    if (fIndexKeys && plainKey) {
        // Every field is noted with its key. A key of key characters is found by the walk at
        // a field only as `key=` or `_key=`, the whole run of key characters there: so where
        // the noted length is the key's plus one (or two, behind a '_').
        const size_t bare = keyLength + 1;
        for (int32 i = 0; i < fIndexCount; i++) {
            char* field = fIndexFields[i];
            const size_t toValue = fIndexValues[i];
            if ((toValue == bare && SameBytes(field, key, keyLength)) ||
                (toValue == bare + 1 && field[0] == '_' && SameBytes(field + 1, key, keyLength))) {
                *value = field + toValue;
                return field;
            }
        }
        return nullptr;
    }
    for (int32 i = 0; i < fIndexCount; i++) {
        if (const size_t offset = ValueOffset(fIndexFields[i], key, keyLength, fTextEnd)) {
            *value = fIndexFields[i] + offset;
            return fIndexFields[i];
        }
    }
    while (fIndexCount < kIndexedFields) {
        char* field = NextFieldStart(&fIndexResume, fIndexEnd, fCursor, fTextEnd + 1);
        if (field == nullptr)
            return nullptr;
        fIndexFields[fIndexCount++] = field;
        if (const size_t offset = ValueOffset(field, key, keyLength, fTextEnd)) {
            *value = field + offset;
            return field;
        }
    }
    // A record of more fields than the notes hold: its tail is walked for every lookup.
    for (char* walk = fIndexResume; walk != nullptr;) {
        char* field = NextFieldStart(&walk, fIndexEnd, fCursor, fTextEnd + 1);
        if (field == nullptr)
            continue;
        if (const size_t offset = ValueOffset(field, key, keyLength, fTextEnd)) {
            *value = field + offset;
            return field;
        }
    }
    return nullptr;
}

bool PropertyList::NoteFieldsOf(const PropertyRecord& record)
{
    if (fWrite || fCursor == nullptr || !record.IsPlain())
        return false;
    char* end = CurrentRecordEnd();
    const int32 length = record.Text().Length();
    if (end - fCursor != length ||
        std::memcmp(fCursor, record.Text().String(), size_t(length)) != 0)
        return false;
    return TakeFieldsOf(record, end);
}

bool PropertyList::ParseRecord(PropertyRecord& record)
{
    if (fCursor == nullptr)
        return false;
    char* end = CurrentRecordEnd();
    // The line holds no NUL before the text's end, so the record's text is exactly the line.
    if (end - fCursor > PropertyRecord::kMaxTextLength ||
        !record.Parse(fCursor, int32(end - fCursor)))
        return false;
    if (!fWrite && record.IsPlain())
        TakeFieldsOf(record, end);
    return true;
}

// The fields of a plain record parsed from exactly the current line (cursor to `end`, the
// noted record end), as the notes: the walk would find its fields where the record's spans
// begin. A record ending at an end limit inside its line is not taken: the walk reads a key's
// '=' behind the limit, the record never saw it.
bool PropertyList::TakeFieldsOf(const PropertyRecord& record, char* end)
{
    const int32 count = record.CountFields();
    if (count > kIndexedFields || (end != fTextEnd && !IsLineBreak(*end)))
        return false;
    char* const line = fCursor;
    const uint32 length = uint32(end - line);  // a record's length: at most kMaxTextLength
    const PropertyRecord::FieldSpan* spans = count > 0 ? &record.FieldAt(0) : nullptr;
    char** fields = fIndexFields;
    uint16* values = fIndexValues;
    for (int32 i = 0; i < count; i++) {
        const uint32 nameStart = spans[i].nameStart;   // the spans lie in one array
        const uint32 nameEnd = spans[i].nameEnd;
        // A plain key is a run of key characters; behind it stands its '=' or what ends a
        // field without a value.
        if (nameEnd <= nameStart || nameEnd >= length || IsKeyCharacter(line[nameEnd])) {
            fIndexCount = 0;                   // the walk notes the fields again
            fIndexResume = line;
            return false;
        }
        fields[i] = line + nameStart;
        values[i] = line[nameEnd] == '=' ? uint16(nameEnd - nameStart + 1) : 0;
    }
    fIndexCount = count;
    fIndexResume = nullptr;                    // every field is noted
    fIndexKeys = true;
    return true;
}

// CR LF and LF CR each count as one line break; any other CR or LF is one by itself.
int32 PropertyList::NextLine()
{
    if (fCursor == nullptr)
        return kFailed;
    // Up to a noted record end there is no line break and no NUL.
    char* p = NotesHold() ? fIndexEnd : fCursor;
    while (true) {
        p = p < fTextEnd ? FindLineBreak(p, fTextEnd) : p;
        if (*p == '\0') {
            fCursor = p;
            return kFailed;
        }
        const char pair = *p == '\r' ? '\n' : '\r';
        p += p[1] == pair ? 2 : 1;
        if (*p != '#') {
            fCursor = p;
            return kOK;
        }
    }
}

char* PropertyList::FindKey(const char* key, int32 from)
{
    if (key == nullptr)
        return nullptr;
    char* value = nullptr;
    bool plainKey = false;
    const size_t keyLength = MeasureKey(key, &plainKey);
    return FindKeyOfLength(key, keyLength, plainKey, from, &value);
}

char* PropertyList::FindKeyOfLength(const char* key, size_t keyLength, bool plainKey,
                                    int32 from, char** value)
{
    if (fCursor == nullptr || key == nullptr || from < 0 || from > fTextEnd - fCursor)
        return nullptr;
    if (from == 0 && !fWrite)
        return FindNotedKey(key, keyLength, plainKey, value);
    // A quoted string may run over a line break; the fields behind it are not this record's.
    const char* recordEnd = LineEnd();
    for (char* walk = fCursor + from; walk != nullptr;) {
        char* field = NextFieldStart(&walk, recordEnd, fCursor, fTextEnd + 1);
        if (field == nullptr)
            continue;
        if (const size_t offset = ValueOffset(field, key, keyLength, fTextEnd)) {
            *value = field + offset;
            return field;
        }
    }
    return nullptr;
}

char* PropertyList::SkipField(char* p)
{
    return SkipFieldWithin(p, nullptr);
}

// The element that starts at `element` (blanks before it skipped), up to `recordEnd`.
inline void PropertyList::ReadElement(const char* element, const char* recordEnd,
                               bool quotedStopsAtSemicolon, const char** start,
                               int32* length) const
{
    // Blanks may stand after '=' and between elements; they belong to neither.
    while (element < recordEnd && IsBlank(*element))
        element++;
    const char* stop = element;
    if (element < recordEnd && *element == '"') {
        element++;
        stop = quotedStopsAtSemicolon ? ScanToBefore<'"', ';'>(element, recordEnd, fTextEnd + 1)
                                      : ScanToBefore<'"'>(element, recordEnd, fTextEnd + 1);
    } else {
        stop = ScanToBefore<',', ';'>(element, recordEnd, fTextEnd + 1);
    }
    *start = element;
    *length = int32(stop - element);
}

// Finds element `index` of `key` over all its occurrences in the record: its first byte and
// its length. A quoted element is given without its quotes and ends at its next quote (and
// at a ';' when `quotedStopsAtSemicolon`); bare text ends at ',' or ';'. Neither runs beyond
// the record.
bool PropertyList::LocateElement(const char* key, int32 index, bool quotedStopsAtSemicolon,
                                 const char** start, int32* length)
{
    if (fCursor == nullptr || key == nullptr || index < 0)
        return false;
    bool plainKey = false;
    const size_t keyLength = MeasureKey(key, &plainKey);
    char* recordEnd = LineEnd();
    int32 from = 0;
    while (true) {
        char* value = nullptr;
        if (FindKeyOfLength(key, keyLength, plainKey, from, &value) == nullptr)
            return false;
        char* element = value;
        bool usedUp = false;
        // The region ends at the field's ';' or at the end of the record, whichever is nearer;
        // a field whose ';' lies on a later line ends with this record. The first element
        // needs no region: it is read up to its own end below.
        char* regionEnd = index > 0 ? FindOutsideQuotes(value, recordEnd, ';') : recordEnd;
        while (index > 0) {
            char* comma = FindOutsideQuotes(element, regionEnd, ',');
            index--;
            if (comma < regionEnd && *comma == ',') {
                element = comma + 1;
            } else {
                usedUp = true;
                break;
            }
        }
        if (usedUp) {
            from = int32(regionEnd - fCursor) + (*regionEnd == ';' ? 1 : 0);
            continue;
        }
        ReadElement(element, recordEnd, quotedStopsAtSemicolon, start, length);
        return true;
    }
}

// On notes that know every key: the field of `key` and its value as the walk finds them,
// or null when no field holds exactly `key=` or `_key=`. Such a match also shows that the
// key is made of key characters (the field's own), so no field before it could have matched
// in any other way; without one the caller asks the walk's way.
inline char* PropertyList::MatchNotedKey(const char* key, char** value,
                                         size_t* keyLength) const
{
    for (int32 i = 0; i < fIndexCount; i++) {
        const size_t toValue = fIndexValues[i];
        if (toValue < 2)
            continue;                          // no '=' behind the key
        char* field = fIndexFields[i];
        const size_t fieldKey = toValue - 1;
        size_t matched = fieldKey;
        if (!(SameBytes(field, key, fieldKey) && key[fieldKey] == '\0')) {
            matched = fieldKey - 1;
            if (!(field[0] == '_' && SameBytes(field + 1, key, matched) && key[matched] == '\0'))
                continue;
        }
        *value = field + toValue;
        *keyLength = matched;
        return field;
    }
    return nullptr;
}

int32 PropertyList::GetString(const char* key, PString& out)
{
    const char* start = nullptr;
    int32 length = 0;
    char* value = nullptr;
    size_t keyLength = 0;
    if (key != nullptr && fIndexKeys && NotesHold() &&
        MatchNotedKey(key, &value, &keyLength) != nullptr) {
        ReadElement(value, fIndexEnd, true, &start, &length);
        out.SetToBytes(start, length);         // no NUL comes before the text's end
        return kOK;
    }
    if (!LocateElement(key, 0, true, &start, &length)) {
        out.SetTo(nullptr);
        return kFailed;
    }
    out.SetToBytes(start, length);
    return kOK;
}

int32 PropertyList::GetStringAt(const char* key, char* out, int32 index, int32 outSize)
{
    if (out == nullptr || outSize <= 0)
        return kFailed;
    out[0] = '\0';
    const char* start = nullptr;
    int32 length = 0;
    if (!LocateElement(key, index, false, &start, &length))
        return kFailed;
    if (length > outSize - 1)
        length = outSize - 1;                  // cut to the caller's buffer, never past it
    std::memcpy(out, start, size_t(length));
    out[length] = '\0';
    return kOK;
}

PropertyList::Int32Info* PropertyList::GetIntList(const char* key)
{
    if (key == nullptr)
        return nullptr;
    char* value = nullptr;
    size_t keyLength = 0;
    const bool notes = NotesHold();
    char* field = fIndexKeys && notes ? MatchNotedKey(key, &value, &keyLength) : nullptr;
    if (field == nullptr) {
        bool plainKey = false;
        keyLength = MeasureKey(key, &plainKey);
        field = FindKeyOfLength(key, keyLength, plainKey, 0, &value);
        if (field == nullptr)
            return nullptr;
    }
    Int32Info* info = fIntLists.NewEntry();
    // A kept entry most often held this very key for the record before.
    if (info->name.IsWide() || !SameBytes(info->name.String(), key, keyLength + 1))
        info->name = key;
    fIntLists.AddItem(info);                   // the list owns it from here

    // The region: up to the first ';' behind the key (quotes do not count here), never beyond
    // the record.
    const char* regionEnd = notes ? fIndexEnd : LineEnd();
    if (regionEnd < field)
        regionEnd = field;                     // FindKey keeps fields inside the record
    // No NUL comes before the record's end, so the scans stop at their byte or at the end.
    regionEnd = ScanToBefore<';'>(field, regionEnd, fTextEnd + 1);
    const char* p = value;
    if (p > regionEnd)
        p = regionEnd;
    // The values go straight into the room the entry has (8 when it is new or kept); only a
    // longer list grows it, one Add at a time.
    TArray<int32>& values = info->values;
    int32* room = values.Data();
    int32 count = values.Count();
    int32 capacity = room != nullptr ? values.Capacity() : 0;
    while (true) {
        // Blanks, a sign and digits are no ',': the scan for it goes on behind them, and
        // most often stands on it already.
        const char* read = p;
        const int32 number = ReadInteger(p, regionEnd, &read);
        if (count < capacity) {
            room[count++] = number;
        } else {
            values.SetCount(count);
            values.Add(number);
            room = values.Data();
            count = values.Count();
            capacity = values.Capacity();
        }
        p = read < regionEnd && *read == ',' ? read
                                             : ScanToBefore<','>(read, regionEnd, fTextEnd + 1);
        if (p >= regionEnd)
            break;
        p++;
    }
    values.SetCount(count);
    return info;
}

PropertyList::Int32Info* PropertyList::FindIntList(const char* key) const
{
    if (key == nullptr)
        return nullptr;
    for (Int32Info* info : fIntLists) {
        if (info->name == key)
            return info;
    }
    return nullptr;
}

void PropertyList::SetCursor(char* cursor)
{
    if (fText == nullptr)
        return;
    DEBUG_CHECK(cursor >= fText && cursor <= fTextEnd, "the cursor must lie in the text");
    fCursor = cursor < fText ? fText : (cursor > fTextEnd ? fTextEnd : cursor);
}

void PropertyList::SetEndLimit(char* limit)
{
    // Only ever compared: a limit behind the NUL changes nothing, one before the text means an
    // empty record.
    char* const newLimit = limit != nullptr && fText != nullptr && limit < fText ? fText : limit;
    // Noted under the old limit, the record ended at fIndexEnd, before any line break behind
    // it: under a limit right there it ends there too, and the fields walked stay the same.
    const bool keepNotes = NotesHold() && newLimit == fIndexEnd;
    fEndLimit = newLimit;
    if (keepNotes)
        fIndexLimit = newLimit;
}

const char* PropertyList::Path() const
{
    return fPath.IsEmpty() ? nullptr : fPath.String();
}

// ---- writing ----

bool PropertyList::CanWrite() const
{
    return fWrite && fOwnsText && fText != nullptr;
}

bool PropertyList::Reserve(int32 extra)
{
    if (!CanWrite() || extra < 0)
        return false;
    const int64 length = fTextEnd - fText;
    const int64 needed = length + extra;
    if (needed <= fCapacity)
        return true;
    const int64 capacity = needed + kWriterGrowth;
    if (capacity > INT32_MAX)
        return false;
    char* block = static_cast<char*>(std::malloc(size_t(capacity)));
    if (block == nullptr)
        return false;
    std::memcpy(block, fText, size_t(length) + 1);
    fCursor = block + (fCursor - fText);
    if (fEndLimit != nullptr)
        fEndLimit = block + (fEndLimit - fText);
    std::free(fText);
    fText = block;
    fTextEnd = block + length;
    fCapacity = int32(capacity);
    return true;
}

// Both check the room again, whatever the caller reserved: the block is never overrun.
int32 PropertyList::InsertAt(char* position, const char* text, int32 length)
{
    if (position < fText || position > fTextEnd ||
        (fTextEnd - fText) + int64(length) + 1 > fCapacity)
        return kFailed;
    std::memmove(position + length, position, size_t(fTextEnd - position) + 1);
    std::memcpy(position, text, size_t(length));
    fTextEnd += length;
    return kOK;
}

int32 PropertyList::AppendRaw(const char* text, int32 length)
{
    return InsertAt(fTextEnd, text, length);
}

int32 PropertyList::SetInt(const char* key, int32 value)
{
    if (key == nullptr || !Reserve(int32(std::strlen(key)) + 32))
        return kFailed;
    char number[16];
    const int32 digits = std::snprintf(number, sizeof(number), "%d", value);
    char* field = FindKey(key, 0);
    if (field == nullptr) {
        AppendRaw(key, int32(std::strlen(key)));
        AppendRaw("=", 1);
        AppendRaw(number, digits);
        AppendRaw("; ", 2);
        return kOK;
    }
    char* end = SkipField(field);
    char item[18];
    item[0] = ',';
    std::memcpy(item + 1, number, size_t(digits));
    InsertAt(end != nullptr ? end : fTextEnd, item, digits + 1);
    return kOK;
}

// How a string goes into a record line so that every reader of record text gives it back:
//   a byte the readers cannot give back       is replaced by
//     '"' (would end the string)                '\'' (the apostrophe)
//     a control byte (ends a record's value,    ' '
//       CR and LF end the record itself)
//   a last byte '\' (would escape the closing quote, and the string would run on into the
//     fields behind it): the string goes bare where bare text reads back the same (no ',',
//     no quote, no leading blank or brace); otherwise that last '\' becomes a '/'.
// Everything else keeps its bytes between double quotes. StringAsWritten gives the bytes.
namespace {

bool ReadsBackBare(const char* text, size_t length)
{
    if (length == 0 || IsBlank(text[0]) || text[0] == '{')
        return false;
    for (size_t i = 0; i < length; i++) {
        if (text[i] == ',' || text[i] == ';' || text[i] == '"' || uint8(text[i]) < 32)
            return false;
    }
    return true;
}

// The replacements of the table above, in place; true when the text goes bare.
bool PrepareWrittenString(PString& text)
{
    char* bytes = text.CharPtrAt(0);
    const size_t length = size_t(text.Length());
    for (size_t i = 0; i < length; i++) {
        if (bytes[i] == '"')
            bytes[i] = '\'';
        else if (uint8(bytes[i]) < 32)
            bytes[i] = ' ';
    }
    if (length == 0 || bytes[length - 1] != '\\')
        return false;
    if (ReadsBackBare(bytes, length))
        return true;
    bytes[length - 1] = '/';
    return false;
}

} // namespace

PString PropertyList::StringAsWritten(const char* text)
{
    PString copy;
    copy.SetTo(text != nullptr ? text : "");
    PrepareWrittenString(copy);
    return copy;
}

int32 PropertyList::SetString(const char* key, const char* text)
{
    if (key == nullptr)
        return kFailed;
    if (text == nullptr)
        text = "";
    const size_t keyLength = std::strlen(key);
    const size_t textLength = std::strlen(text);
    if (keyLength + textLength > size_t(INT32_MAX - 64) ||
        !Reserve(int32(keyLength + textLength) + 32))
        return kFailed;
    char* field = FindKey(key, 0);
    PString copy;
    copy.SetTo(text, int32(textLength));       // owned: the replacements go into it
    if (field != nullptr)
        SanitizeText(copy.CharPtrAt(0));    // the later strings fold high bytes
    const bool bare = PrepareWrittenString(copy);
    const char* item = copy.String();
    const int32 itemLength = copy.Length();
    const char* quote = bare ? "" : "\"";
    const int32 quoteLength = bare ? 0 : 1;
    if (field == nullptr) {
        // The first string keeps its bytes, UTF-8 included.
        AppendRaw(key, int32(keyLength));
        AppendRaw("=", 1);
        AppendRaw(quote, quoteLength);
        AppendRaw(item, itemLength);
        AppendRaw(quote, quoteLength);
        AppendRaw("; ", 2);
        return kOK;
    }
    char* end = SkipField(field);
    const int32 offset = int32((end != nullptr ? end : fTextEnd) - fText);
    InsertAt(fText + offset, quote, quoteLength);
    InsertAt(fText + offset, item, itemLength);
    InsertAt(fText + offset, quote, quoteLength);
    InsertAt(fText + offset, ",", 1);
    return kOK;
}

int32 PropertyList::AppendText(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    if (length > size_t(INT32_MAX - 64) || !Reserve(int32(length) + 32))
        return kFailed;
    return AppendRaw(text, int32(length));
}

void PropertyList::WriteCommentLine(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    if (length > size_t(INT32_MAX - 64) || !Reserve(int32(length) + 32))
        return;
    AppendRaw("#", 1);
    AppendRaw(text, int32(length));
    AppendRaw("\r\n", 2);
    fCursor = fTextEnd;
}

void PropertyList::EndRecordLine()
{
    if (!Reserve(32))
        return;
    AppendRaw("\r\n", 2);
    fCursor = fTextEnd;
}

// A backslash and the character behind it form a pair, but every double quote becomes an
// apostrophe whether or not a backslash stands before it, and every high byte is folded the
// same way inside a pair as outside one: so the walk treats each byte alike.
void PropertyList::SanitizeText(char* text)
{
    if (text == nullptr)
        return;
    for (char* p = text; *p != '\0'; p++) {
        if (*p == '"')
            *p = '\'';
        else if (uint8(*p) >= 128)
            *p = PlainLetter(uint8(*p));
    }
}
