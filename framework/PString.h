// PString.h — the system's text type: UTF-8 with a terminating NUL in a 16-byte value.
//
// Short texts (up to 14 characters) live inside the object; longer ones in a heap block the
// string owns. A string built over a C string only borrows it. For platform calls the text
// can be turned into UTF-16 in place (ToWide) and back (ToUTF8).
//
// The 16 bytes, in order:
//   uint8    flags: 0x80 owns a heap block, 0x40 the heap text is UTF-16 (only with 0x80),
//            0x20 borrowed text, 0x10 reserved, 0x0F number n of extra 16-byte inline blocks
//   15 bytes inline text (continuing into the n extra blocks), when neither 0x80 nor 0x20
//   or, overlapping it:
//   bytes 1-3   uint24 length of the heap text (bytes before its terminator), with 0x80 and
//               without 0x40; 0xFFFFFF: not known (measured when asked)
//   bytes 4-7   uint32 heap size (bytes the text may fill, terminator included), with 0x80
//   bytes 8-15  text pointer (heap block or borrowed text), with 0x80 or 0x20
//
// So a heap text knows its length and its room, and appending never measures it again. An
// inline text (at most 254 bytes) and a borrowed one (its owner may change it) are measured.
// Writing through the pointer of the non-const CharPtrAt or ToUTF8 forgets the length.
//
// Extra inline blocks: a string with n > 0 must be the PString of a PInlineString<N> with
// N >= n (below), which reserves the 16 × N bytes directly behind it. Nothing else may call
// SetWithInlineBlock. The block count belongs to that storage: copies and moves never take it.
#pragma once

#include <bit>
#include <cstdarg>
#include <cstring>

#include "framework/ShortMoves.h"
#include "framework/Types.h"

template <typename T> class TArray;
template <typename T> class TObjectList;

class PString {
public:
    // Construction and assignment.
    PString();                                 // empty, inline
    PString(const char* text);                 // borrows: `text` must outlive the string
    PString(const PString& other);             // owned copy, no extra blocks
    PString(PString&& other);                  // takes the block or borrowed pointer
    ~PString();

    PString& operator=(const PString& other);  // copies through SetTo; keeps own blocks
    PString& operator=(PString&& other);       // takes the block; keeps own block count
    PString& operator=(const char* text);      // copies; null gives empty

    // The central setter: copies at most `length` characters of `text` (-1: all of it),
    // stopping at its terminator. A pointer into this string's own heap text reuses the
    // block. Null gives the empty string.
    void SetTo(const char* text, int32 length = -1);
    // SetTo(bytes, count) for a caller that knows the `count` bytes hold no NUL (it measured
    // them): the same string, without looking for a terminator among them.
    void SetToBytes(const char* bytes, int32 count);
    // Gives this string one extra inline block (30 characters inline), then sets the text.
    // Only on the PString of a PInlineString<1 or more>.
    void SetWithInlineBlock(const char* text);
    // UTF-16 in; skips one leading byte-order mark. Null gives the empty string.
    void SetFromWide(const char16_t* text);
    // Places a copy of `units` UTF-16 units received from a platform call as this string's
    // UTF-16 heap text; call ToUTF8 next.
    void HoldWide(const char16_t* text, int32 units);

    // Access.
    const char* String() const                 // never null
    {
        return (fBytes[0] & (kOnHeap | kBorrowed)) ? Pointer() : InlineText();
    }
    int32 Length() const;                      // bytes before the terminator
    bool IsEmpty() const { return String()[0] == '\0'; }
    char* CharPtrAt(int32 index);              // <0: first; length: NUL; beyond: last
    const char* CharPtrAt(int32 index) const;
    bool StartsWith(const char* prefix) const; // false for null or empty
    bool EndsWith(const char* suffix) const;   // false for null or empty

    // Comparison, byte-exact (null compares as empty).
    bool operator==(const PString& other) const;
    bool operator==(const char* text) const;
    bool operator!=(const PString& other) const { return !(*this == other); }
    bool operator!=(const char* text) const { return !(*this == text); }
    bool operator<(const PString& other) const;   // strcmp order

    // Appending and joining. A borrowed string first becomes an owned copy.
    PString& operator+=(const PString& text);
    PString& operator+=(const char* text);     // null or empty: nothing; see below
    PString& operator+=(char character);       // reserves 128 characters ahead; see below
    void AppendN(const char* text, int32 n);   // at most n characters; n < 0: all
    PString operator+(const PString& text) const;  // exact heap block (empty: inline)
    PString operator+(const char* text) const;

    // Formatting and replacement.
    static PString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static PString FormatV(const char* format, va_list arguments);
    void ReplaceAll(const char* pattern, const char* replacement);   // in place
    PString Replace(const PString& pattern, const PString& replacement) const;

    // Display formats of numeric values ("%.1p", "%.Af", "%.3Lf" and printf conversions).
    static PString FormatValue(const PString& format, float value);
    // Called on the display format: the value a typed text stands for (0 when none).
    float ParseFormattedValue(const char* text) const;

    // Splitting, quote-aware: a piece that starts with '"' runs to the closing quote first.
    // Runs of delimiters count as one. The string itself is unchanged.
    void SplitAtSpaces(TArray<PString>& out) const;            // appends to `out`
    TArray<PString> SplitAtAny(TArray<char> delimiters) const;
    void SplitToList(TObjectList<PString*>& list, char delimiter) const;  // new PStrings

    // Conversion. While the string holds UTF-16 only ToWide, ToUTF8, SetTo, SetFromWide,
    // copying (the copy holds the UTF-8 text), assignment and the destructor may be used.
    char16_t* ToWide();                        // in place; null only when out of memory
    char* ToUTF8();                            // in place
    bool IsWide() const { return (fBytes[0] & kWide) != 0; }
    PString ToSafeFileName() const;            // '/' ':' '*' ... become look-alikes
    PString FromSafeFileName() const;

    // State, for tests and for owners that size their buffers.
    bool IsBorrowed() const { return (fBytes[0] & kBorrowed) != 0; }
    bool IsOnHeap() const { return (fBytes[0] & kOnHeap) != 0; }
    uint32 HeapSize() const;                   // 0 unless on the heap
    // True when the kept length and room agree with the text: tests call it after every
    // operation, and debug builds check it on every Length.
    bool HoldsTrueLength() const;
    int32 InlineBlocks() const { return fBytes[0] & kBlockMask; }
    int32 InlineRoom() const { return 15 + 16 * InlineBlocks(); }

    static constexpr uint8 kOnHeap = 0x80;
    static constexpr uint8 kWide = 0x40;
    static constexpr uint8 kBorrowed = 0x20;
    static constexpr uint8 kBlockMask = 0x0F;

protected:
    void SetInlineBlocks(int32 blocks);        // PInlineString's constructor only

private:
    char* InlineText() { return reinterpret_cast<char*>(this) + 1; }
    const char* InlineText() const { return reinterpret_cast<const char*>(this) + 1; }
    char* Pointer() const
    {
        char* pointer;
        std::memcpy(&pointer, fBytes + 8, sizeof(pointer));
        return pointer;
    }
    void CopyInline(const char* text, size_t count);   // count below the inline room
    void SetPointer(const void* pointer);
    void SetHeapSize(uint32 size);
    void SetHeapLength(size_t length);         // on a heap text; too long to keep: unknown
    uint32 KeptHeapLength() const;             // kUnknownLength unless kept
    void ForgetLength();                       // the text may change behind our back
    void TakeHeapBlock(char* block, uint32 size, size_t length);
    void ReleaseStorage();                     // frees or forgets; inline empty, n kept
    void TakeOver(PString& source);            // move: block, pointer or inline copy
    void AppendText(const char* text, int32 length, bool exactOnGrowth);
    PString& AppendCharacter(char character);  // every case of += char
    PString& AppendBytes(const char* text, size_t count); // every case of += text

    // A plain inline text (no flags, no extra blocks) in bytes 1-15: the index in fBytes of
    // its terminator (16: none), its first zero byte, found a word at a time, not by a call.
    uint32 PlainInlineEnd() const
    {
        constexpr uint64 kOnes = 0x0101010101010101ull;
        constexpr uint64 kHighs = 0x8080808080808080ull;
        uint64 word;
        std::memcpy(&word, fBytes, sizeof(word));
        word |= 0xFF; // byte 0 holds the flags, not text
        uint64 zeros = (word - kOnes) & ~word & kHighs;
        if (zeros != 0)
            return uint32(std::countr_zero(zeros)) / 8;
        std::memcpy(&word, fBytes + 8, sizeof(word));
        zeros = (word - kOnes) & ~word & kHighs;
        return zeros != 0 ? 8 + uint32(std::countr_zero(zeros)) / 8 : 16;
    }

    // Appends `count` (1 to 8) bytes and the terminator to a plain inline text whose
    // terminator is at `at` (at + count below 16). The 16 bytes are read and written as two
    // words, as the character append does, so the next append's wider loads never wait on
    // narrower stores; the bytes are read before anything is written, so they may be our own.
    void AppendInlineWords(const char* bytes, size_t count, uint32 at)
    {
        uint64 added;
        if (count >= 4) {
            uint32 first;
            uint32 last;
            std::memcpy(&first, bytes, sizeof(first));
            std::memcpy(&last, bytes + count - 4, sizeof(last));
            added = uint64(first) | uint64(last) << (8 * (count - 4));
        } else if (count >= 2) {
            uint16 first;
            uint16 last;
            std::memcpy(&first, bytes, sizeof(first));
            std::memcpy(&last, bytes + count - 2, sizeof(last));
            added = uint64(first) | uint64(last) << (8 * (count - 2));
        } else {
            added = uint8(bytes[0]);
        }
        using Bytes16 = unsigned __int128;
        uint64 low;
        uint64 high;
        std::memcpy(&low, fBytes, sizeof(low));
        std::memcpy(&high, fBytes + 8, sizeof(high));
        Bytes16 all = Bytes16(high) << 64 | low;
        const Bytes16 span = ((Bytes16(1) << (8 * (count + 1))) - 1) << (8 * at);
        all = (all & ~span) | Bytes16(added) << (8 * at); // the terminator comes with it
        low = uint64(all);
        high = uint64(all >> 64);
        std::memcpy(fBytes, &low, sizeof(low));
        std::memcpy(fBytes + 8, &high, sizeof(high));
    }

    // A heap text that knows its length and has the room takes `count` bytes (no NUL among
    // them, maybe its own text, which ends before the bytes it fills): true when it did. The flags
    // and the length are read and written as one little-endian word (bytes 0-3), which keeps a loop
    // of appends free of byte-sized stores feeding wider loads.
    bool AppendInHeapRoom(const char* bytes, size_t count)
    {
        uint32 head;
        std::memcpy(&head, fBytes, sizeof(head));
        const uint32 length = head >> 8;
        uint32 size;
        std::memcpy(&size, fBytes + 4, sizeof(size));
        if ((head & (kOnHeap | kWide | kBorrowed)) != kOnHeap ||
            uint64(length) + count >= kUnknownLength || uint64(length) + count >= size)
            return false;
        char* block;
        std::memcpy(&block, fBytes + 8, sizeof(block));
        MoveBytes(block + length, bytes, count);
        block[length + count] = '\0';
        head += uint32(count) << 8; // the sum below kUnknownLength: no carry out
        std::memcpy(fBytes, &head, sizeof(head));
        return true;
    }

    static constexpr uint32 kUnknownLength = 0xFFFFFF;

    alignas(8) uint8 fBytes[16];
};

static_assert(sizeof(PString) == 16, "PString is a 16-byte value");

// Texts are built character by character in tight loops, so the common case stays inline: a
// heap text that knows its length and has room takes the character without a call.
inline PString& PString::operator+=(char character)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (character != '\0' && AppendInHeapRoom(&character, 1))
            return *this;
        if (fBytes[0] == 0 && character != '\0') {
            const uint32 at = PlainInlineEnd();
            uint64 word;
            if (at < 15) {
                // The two bytes go in through the words they were read as: a byte store
                // followed by the next character's wider load would stall the loop.
                const uint64 pair = uint64(uint8(character));
                if (at < 8) {
                    std::memcpy(&word, fBytes, sizeof(word));
                    const uint32 shift = 8 * at;
                    word = (word & ~(uint64(0xFFFF) << shift)) | pair << shift;
                    std::memcpy(fBytes, &word, sizeof(word));
                    if (at == 7) {
                        std::memcpy(&word, fBytes + 8, sizeof(word));
                        word &= ~uint64(0xFF);
                        std::memcpy(fBytes + 8, &word, sizeof(word));
                    }
                } else {
                    std::memcpy(&word, fBytes + 8, sizeof(word));
                    const uint32 shift = 8 * (at - 8);
                    word = (word & ~(uint64(0xFFFF) << shift)) | pair << shift;
                    std::memcpy(fBytes + 8, &word, sizeof(word));
                }
                return *this;
            }
        }
    }
    return AppendCharacter(character);
}

// Texts are also built word by word. A heap text that grew by words keeps room ahead (see
// AppendBytes), so the common cases are a heap text that knows its length and has the room,
// and a plain inline text that stays inline: the word is measured by the C library and, when
// it is short, copied in without a call. Everything else goes to AppendBytes.
inline PString& PString::operator+=(const char* text)
{
    if (text == nullptr)
        return *this;
    const size_t count = std::strlen(text);
    if constexpr (std::endian::native == std::endian::little) {
        if (count > 0 && AppendInHeapRoom(text, count))
            return *this;
        if (fBytes[0] == 0) {
            // A plain inline text that stays inline.
            const uint32 at = PlainInlineEnd();
            if (at + count < 16) {
                if (count <= 8) {
                    AppendInlineWords(text, count, at);
                } else {
                    MoveBytes(reinterpret_cast<char*>(fBytes) + at, text, count);
                    fBytes[at + count] = 0;
                }
                return *this;
            }
        }
    }
    return AppendBytes(text, count);
}

// A PString with `Blocks` extra 16-byte inline blocks behind it: 14 + 16 × Blocks characters
// stay inline. The PString is this object's base at offset 0 and the reserved bytes follow it
// directly, so the inline text is one run of 15 + 16 × Blocks bytes of this object.
template <int32 Blocks>
class PInlineString : public PString {
    static_assert(Blocks >= 1 && Blocks <= 15, "a PString has 1 to 15 extra blocks");

public:
    PInlineString() { SetInlineBlocks(Blocks); }
    PInlineString(const PInlineString& other) : PInlineString() { SetTo(other.String()); }
    explicit PInlineString(const char* text) : PInlineString() { SetTo(text); }
    PInlineString& operator=(const PInlineString& other)
    {
        PString::operator=(other);
        return *this;
    }
    using PString::operator=;

private:
    uint8 fRoom[16 * Blocks] = {};
};

// Case-insensitive comparison of C strings folding only 'a'-'z'; bytes compare as signed
// 8-bit values, so 0x80-0xFF sort before ASCII. -1, 0 or 1; null compares as empty.
int32 CompareNoCase(const char* a, const char* b);
int32 CompareNoCaseN(const char* a, const char* b, int32 n);   // n <= 0: 0
