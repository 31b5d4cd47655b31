// PString: storage, setting, appending, formatting, replacement, UTF-16 conversion, safe
// file names and case-insensitive comparison.
//
// What is delicate is the storage: the 16 bytes hold either the inline text or a heap size
// and pointer, and the flags byte says which. Every setter therefore builds the new text
// first (the source may lie inside this string's own inline bytes or heap block) and only
// then releases the old storage. The inline text may continue into extra blocks that a
// PInlineString reserves behind the object; all access to it goes through a byte pointer to
// this object, never through the 16-byte member array, so no bound of that array is crossed.
// Heap blocks come from malloc; an allocation that fails leaves the string empty.
//
// A heap text keeps its length in the three bytes the inline text would start with. Every
// path that writes heap text ends by setting it (TakeHeapBlock, SetHeapLength); the two that
// hand out a writable pointer forget it, so it is measured again. Debug builds compare it
// with the text on every Length, so a path that forgets to keep it fails at once.
#include "framework/PString.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/DebugCheck.h"
#include "framework/ShortMoves.h"
#include "framework/TArray.h"
#include "framework/TObjectList.h"
#include "framework/UTF16.h"

namespace {

constexpr uint8 kStorageMask = PString::kOnHeap | PString::kWide | PString::kBorrowed;
// Appending characters one by one reserves this many ahead, so such a text is reallocated
// once every 128 characters.
constexpr uint32 kCharacterReserve = 128;
// A heap text that words are appended to doubles its block up to this size; beyond it, each
// growth takes what the text needs.
constexpr size_t kMaxWordReserve = size_t(1) << 24;
// Heap blocks up to this size grow by moving to a new block; larger ones by resizing.
constexpr size_t kMoveLimit = 4096;

char* AllocateBlock(size_t bytes)
{
    return static_cast<char*>(std::malloc(bytes));
}

size_t BoundedLength(const char* text, size_t limit)
{
    const void* end = std::memchr(text, 0, limit);
    return end != nullptr ? size_t(static_cast<const char*>(end) - text) : limit;
}

// A heap block of `size` bytes holding the first `used` bytes of `block`, which it replaces
// (null, with `block` kept, when memory ran out). A small block moves to a fresh one, which
// the allocator hands out from its per-thread cache; a large one is resized, in place where
// the allocator can.
char* GrownBlock(char* block, size_t used, size_t size)
{
    if (size > kMoveLimit)
        return static_cast<char*>(std::realloc(block, size));
    char* grown = AllocateBlock(size);
    if (grown == nullptr)
        return nullptr;
    std::memcpy(grown, block, used);
    std::free(block);
    return grown;
}

bool PointsInto(const void* pointer, const char* block, size_t size)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    const uintptr_t start = reinterpret_cast<uintptr_t>(block);
    return address >= start && address < start + size;
}

}  // namespace

// ---- Storage -------------------------------------------------------------------------------

PString::PString()
{
    std::memset(fBytes, 0, sizeof(fBytes));
}

PString::PString(const char* text) : PString()
{
    if (text != nullptr) {
        fBytes[0] = kBorrowed;
        SetPointer(text);
    }
}

PString::PString(const PString& other) : PString()
{
    if (other.IsWide())
        SetFromWide(reinterpret_cast<const char16_t*>(other.Pointer()));
    else
        SetTo(other.String());
}

PString::PString(PString&& other) : PString()
{
    TakeOver(other);
}

PString::~PString()
{
    if (IsOnHeap())
        std::free(Pointer());
}

PString& PString::operator=(const PString& other)
{
    if (this == &other)
        return *this;
    if (other.IsWide())
        SetFromWide(reinterpret_cast<const char16_t*>(other.Pointer()));
    else
        SetTo(other.String());
    return *this;
}

PString& PString::operator=(PString&& other)
{
    if (this == &other)
        return *this;
    if (other.IsBorrowed() && IsOnHeap() && !IsWide() &&
        PointsInto(other.Pointer(), Pointer(), HeapSize())) {
        // A view of our own text: taking it over would leave it pointing into the block we
        // free. Keep the block and slide the viewed text to its front instead.
        SetTo(other.Pointer());
        other.ReleaseStorage();
        return *this;
    }
    ReleaseStorage();
    TakeOver(other);
    return *this;
}

PString& PString::operator=(const char* text)
{
    SetTo(text);
    return *this;
}

void PString::SetPointer(const void* pointer)
{
    std::memcpy(fBytes + 8, &pointer, sizeof(pointer));
}

uint32 PString::HeapSize() const
{
    if (!IsOnHeap())
        return 0;
    uint32 size;
    std::memcpy(&size, fBytes + 4, sizeof(size));
    return size;
}

void PString::SetHeapSize(uint32 size)
{
    std::memcpy(fBytes + 4, &size, sizeof(size));
}

void PString::SetHeapLength(size_t length)
{
    if ((fBytes[0] & (kOnHeap | kWide)) != kOnHeap)
        return;
    const uint32 kept = length < kUnknownLength ? uint32(length) : kUnknownLength;
    fBytes[1] = uint8(kept);
    fBytes[2] = uint8(kept >> 8);
    fBytes[3] = uint8(kept >> 16);
}

uint32 PString::KeptHeapLength() const
{
    if ((fBytes[0] & (kOnHeap | kWide)) != kOnHeap)
        return kUnknownLength;
    return uint32(fBytes[1]) | uint32(fBytes[2]) << 8 | uint32(fBytes[3]) << 16;
}

void PString::ForgetLength()
{
    SetHeapLength(kUnknownLength);
}

bool PString::HoldsTrueLength() const
{
    if (IsBorrowed() || IsWide())
        return true;                           // nothing kept
    if (!IsOnHeap())
        return BoundedLength(InlineText(), size_t(InlineRoom())) < size_t(InlineRoom());
    const size_t size = HeapSize();
    const size_t actual = BoundedLength(Pointer(), size);
    const uint32 kept = KeptHeapLength();
    return actual < size && (kept == kUnknownLength || kept == actual);
}

// Makes `block` (malloc'd, `size` bytes, `length` bytes of text and its terminator) this
// string's heap text. The old storage must already be released.
void PString::TakeHeapBlock(char* block, uint32 size, size_t length)
{
    fBytes[0] = uint8((fBytes[0] & ~kStorageMask) | kOnHeap);
    SetHeapSize(size);
    SetPointer(block);
    SetHeapLength(length);
}

void PString::ReleaseStorage()
{
    if (IsOnHeap())
        std::free(Pointer());
    fBytes[0] &= uint8(~kStorageMask);
    InlineText()[0] = '\0';
}

void PString::SetInlineBlocks(int32 blocks)
{
    fBytes[0] = uint8((fBytes[0] & ~kBlockMask) | (blocks & kBlockMask));
}

// Moves the heap block or borrowed pointer of `source` here, or copies its inline text. This
// string's storage must be released; its block count stays, and so does the source's.
void PString::TakeOver(PString& source)
{
    const uint8 kind = source.fBytes[0] & kStorageMask;
    if (kind != 0) {
        fBytes[0] = uint8((fBytes[0] & ~kStorageMask) | kind);
        std::memcpy(fBytes + 1, source.fBytes + 1, 15);   // length, size and pointer
    } else {
        SetTo(source.InlineText());
    }
    source.fBytes[0] &= uint8(~kStorageMask);
    std::memset(source.fBytes + 1, 0, 15);
}

void PString::SetTo(const char* text, int32 length)
{
    uint8 flags = fBytes[0];
    size_t count = 0;
    size_t want = 0;
    bool measured = false;
    if ((flags & kStorageMask) == 0 && text != nullptr) {
        // Inline now, and most often inline after: nothing to release.
        const size_t inlineRoom = size_t(15 + 16 * (flags & kBlockMask));
        if (length >= 0 && size_t(length) < inlineRoom) {
            CopyInline(text, BoundedLength(text, size_t(length)));
            return;
        }
        if (length < 0) {
            count = std::strlen(text);
            want = count;
            measured = true;
            if (count < inlineRoom) {
                CopyInline(text, count);
                return;
            }
        }
    }
    if (flags & kBorrowed) {
        // The borrowed view ends here; the text it pointed to is not ours to touch.
        flags = 0;
        fBytes[0] = 0;
        InlineText()[0] = '\0';
    } else if ((flags & kOnHeap) && !(flags & kWide) && text != nullptr) {
        char* block = Pointer();
        const uint32 size = HeapSize();
        if (PointsInto(text, block, size)) {
            // A tail (or head) of our own text: slide it to the front and keep the block.
            // The scan is bounded by the block, whatever lies behind the terminator.
            const size_t available = size_t(size) - size_t(text - block);
            count = BoundedLength(text, available);
            if (length >= 0 && size_t(length) < count)
                count = size_t(length);
            if (count >= available)
                count = available - 1;
            std::memmove(block, text, count);
            block[count] = '\0';
            SetHeapLength(count);
            return;
        }
    }

    if (text != nullptr && !measured) {
        if (length < 0) {
            count = std::strlen(text);
            want = count;
        } else {
            count = BoundedLength(text, size_t(length));
            want = size_t(length);
        }
    }
    const uint8 kept = flags & uint8(~kStorageMask);
    const size_t room = size_t(15 + 16 * (kept & kBlockMask));
    const bool wasOnHeap = (flags & kOnHeap) != 0;
    char* oldBlock = wasOnHeap ? Pointer() : nullptr;
    if (want < room) {
        fBytes[0] = kept;
        if (count > 0)
            std::memmove(InlineText(), text, count);
        InlineText()[count] = '\0';
    } else {
        char* block = AllocateBlock(want + 1);
        if (block == nullptr) {
            fBytes[0] = kept;
            InlineText()[0] = '\0';
        } else {
            std::memcpy(block, text, count);
            block[count] = '\0';
            fBytes[0] = kept;
            TakeHeapBlock(block, uint32(want + 1), count);
        }
    }
    if (oldBlock != nullptr)
        std::free(oldBlock);
}

void PString::SetToBytes(const char* bytes, int32 count)
{
    const uint8 flags = fBytes[0];
    if ((flags & kStorageMask) == 0 && bytes != nullptr && count >= 0 &&
        size_t(count) < size_t(15 + 16 * (flags & kBlockMask))) {
        CopyInline(bytes, size_t(count));
        return;
    }
    SetTo(bytes, count);
}

// The inline text becomes `count` bytes of `text` (fewer than the inline room) and a NUL; the
// text may be this string's own inline bytes.
void PString::CopyInline(const char* text, size_t count)
{
    char* out = InlineText();
    MoveBytes(out, text, count);
    out[count] = '\0';
}

void PString::SetWithInlineBlock(const char* text)
{
    if (IsBorrowed()) {
        // Drop the view without letting SetTo clear the block count we are about to set.
        fBytes[0] &= uint8(~kStorageMask);
        InlineText()[0] = '\0';
    }
    SetInlineBlocks(1);
    SetTo(text);
}

// ---- Access --------------------------------------------------------------------------------

int32 PString::Length() const
{
    const uint32 kept = KeptHeapLength();
    if (kept == kUnknownLength)
        return int32(std::strlen(String()));
    DEBUG_CHECK(HoldsTrueLength(), "a heap text was changed without its kept length");
    return int32(kept);
}

// An index below 0 gives the first character, the length gives the terminator and anything
// beyond it the last character (the terminator of an empty string).
char* PString::CharPtrAt(int32 index)
{
    char* at = const_cast<char*>(static_cast<const PString*>(this)->CharPtrAt(index));
    ForgetLength();                            // the caller may write through it
    return at;
}

const char* PString::CharPtrAt(int32 index) const
{
    const char* text = String();
    const int32 length = Length();
    if (index < 0)
        index = 0;
    else if (index > length)
        index = length > 0 ? length - 1 : 0;
    return text + index;
}

bool PString::StartsWith(const char* prefix) const
{
    if (prefix == nullptr || prefix[0] == '\0')
        return false;
    const size_t count = std::strlen(prefix);
    return count <= size_t(Length()) && std::memcmp(String(), prefix, count) == 0;
}

bool PString::EndsWith(const char* suffix) const
{
    if (suffix == nullptr || suffix[0] == '\0')
        return false;
    const size_t count = std::strlen(suffix);
    const size_t length = size_t(Length());
    return count <= length && std::memcmp(String() + length - count, suffix, count) == 0;
}

bool PString::operator==(const PString& other) const
{
    return std::strcmp(String(), other.String()) == 0;
}

bool PString::operator==(const char* text) const
{
    return std::strcmp(String(), text != nullptr ? text : "") == 0;
}

bool PString::operator<(const PString& other) const
{
    return std::strcmp(String(), other.String()) < 0;
}

// ---- Appending -----------------------------------------------------------------------------

// Appends `length` bytes of `text` (no terminator among them). `exactOnGrowth` picks the new
// block's size when the text does not fit: exact, or 128 characters of reserve.
void PString::AppendText(const char* text, int32 length, bool exactOnGrowth)
{
    if (IsBorrowed())
        SetTo(String());
    const size_t oldLength = size_t(Length());
    const size_t joined = oldLength + size_t(length);
    const size_t room = IsOnHeap() ? HeapSize() : size_t(InlineRoom());
    if (joined + 1 <= room) {
        char* target = const_cast<char*>(String());
        std::memmove(target + oldLength, text, size_t(length));
        target[joined] = '\0';
        SetHeapLength(joined);
        return;
    }
    const size_t size = exactOnGrowth ? joined + 1 : oldLength + 1 + kCharacterReserve;
    if (IsOnHeap() && !IsWide() && !PointsInto(text, Pointer(), HeapSize())) {
        // The text keeps the exact size a new block would have, but stays where it is when
        // the allocator's block has the room (its usable size is rounded up), and is resized
        // in place where the allocator can: a text built word by word is not copied, nor a
        // block taken, on every word.
        char* resized = Pointer();
        if (malloc_usable_size(resized) < size)
            resized = static_cast<char*>(std::realloc(resized, size));
        if (resized == nullptr)
            return;
        std::memcpy(resized + oldLength, text, size_t(length));
        resized[joined] = '\0';
        TakeHeapBlock(resized, uint32(size), joined);
        return;
    }
    char* block = AllocateBlock(size);
    if (block == nullptr)
        return;
    // `text` may be our own text: copy both before the old block goes.
    std::memcpy(block, String(), oldLength);
    std::memcpy(block + oldLength, text, size_t(length));
    block[joined] = '\0';
    ReleaseStorage();
    TakeHeapBlock(block, uint32(size), joined);
}

PString& PString::operator+=(const PString& text)
{
    if (text.IsEmpty())
        return *this;
    const int32 length = text.Length();
    if (IsOnHeap()) {
        // A heap text joined with a string always moves to an exact block.
        const size_t oldLength = size_t(Length());
        const size_t size = oldLength + size_t(length) + 1;
        char* block = AllocateBlock(size);
        if (block == nullptr)
            return *this;
        std::memcpy(block, String(), oldLength);
        std::memcpy(block + oldLength, text.String(), size_t(length));
        block[size - 1] = '\0';
        ReleaseStorage();
        TakeHeapBlock(block, uint32(size), size - 1);
        return *this;
    }
    AppendText(text.String(), length, true);
    return *this;
}

// Every case of += text that the inline part in the header leaves: an inline text, a heap
// text without the room (or without its kept length), a borrowed one, our own text.
PString& PString::AppendBytes(const char* text, size_t count)
{
    if (count == 0)
        return *this;
    const uint8 storage = fBytes[0] & kStorageMask;
    if (storage == 0) {
        // A plain inline text that stays inline: no length kept, no room to look up.
        char* inlineText = InlineText();
        const size_t length = InlineBlocks() == 0 ? PlainInlineEnd() - 1 : std::strlen(inlineText);
        const size_t joined = length + count;
        if (joined < size_t(InlineRoom())) {
            std::memmove(inlineText + length, text, count);
            inlineText[joined] = '\0';
            return *this;
        }
    } else if (storage == kOnHeap && count < kUnknownLength) {
        // A heap text that knows its length, the common case of a text built word by word:
        // the block grows to twice its size and 16 bytes (or to what the text needs, if
        // more), and the heap size records the whole room, so the words that follow go in
        // without a call until it is full.
        const uint32 kept = KeptHeapLength();
        char* block = Pointer();
        const size_t size = HeapSize();
        const size_t joined = size_t(kept) + count;
        if (kept != kUnknownLength && !PointsInto(text, block, size)) {
            if (joined + 1 > size) {
                size_t room = 2 * size + 16;
                if (room < joined + 1 || room > kMaxWordReserve)
                    room = joined + 1;
                block = GrownBlock(block, kept, room);
                if (block == nullptr)
                    return *this;
                SetPointer(block);
                SetHeapSize(uint32(room));
            }
            std::memcpy(block + kept, text, count);
            block[joined] = '\0';
            SetHeapLength(joined);
            return *this;
        }
    }
    AppendText(text, int32(count), true);
    return *this;
}

PString& PString::AppendCharacter(char character)
{
    if (character == '\0')
        return *this;    // a terminator would only cut the text short
    if (!IsBorrowed()) {
        // The common case of building a text character by character: no call at all once
        // the text is on the heap with its length.
        char* text = const_cast<char*>(String());
        const size_t length = size_t(Length());
        const size_t room = IsOnHeap() ? HeapSize() : size_t(InlineRoom());
        if (length + 2 <= room) {
            text[length] = character;
            text[length + 1] = '\0';
            SetHeapLength(length + 1);
            return *this;
        }
    }
    AppendText(&character, 1, false);
    return *this;
}

void PString::AppendN(const char* text, int32 n)
{
    if (text == nullptr || n == 0)
        return;
    const size_t count = n < 0 ? std::strlen(text) : BoundedLength(text, size_t(n));
    if (count == 0)
        return;
    const size_t oldLength = size_t(Length());
    char* joined = AllocateBlock(oldLength + count + 1);
    if (joined == nullptr)
        return;
    std::memcpy(joined, String(), oldLength);
    std::memcpy(joined + oldLength, text, count);
    joined[oldLength + count] = '\0';
    SetTo(joined);
    std::free(joined);
}

PString PString::operator+(const PString& text) const
{
    return *this + text.String();
}

// The joined text always lands in an exact heap block, even when it is short.
PString PString::operator+(const char* text) const
{
    const size_t aLength = size_t(Length());
    const size_t bLength = text != nullptr ? std::strlen(text) : 0;
    const size_t joined = aLength + bLength;
    PString result;
    if (joined == 0)
        return result;
    char* block = AllocateBlock(joined + 1);
    if (block == nullptr)
        return result;
    std::memcpy(block, String(), aLength);
    if (bLength > 0)
        std::memcpy(block + aLength, text, bLength);
    block[joined] = '\0';
    result.TakeHeapBlock(block, uint32(joined + 1), joined);
    return result;
}

// ---- Formatting and replacement ------------------------------------------------------------

PString PString::Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    PString result = FormatV(format, arguments);
    va_end(arguments);
    return result;
}

// Measures first, then renders into a block of exactly that size. A format the C library
// cannot render (an encoding error) gives the empty string.
PString PString::FormatV(const char* format, va_list arguments)
{
    PString result;
    if (format == nullptr)
        return result;
    va_list measuring;
    va_copy(measuring, arguments);
    const int measured = std::vsnprintf(nullptr, 0, format, measuring);
    va_end(measuring);
    if (measured <= 0)
        return result;
    const size_t size = size_t(measured) + 1;
    char* block = AllocateBlock(size);
    if (block == nullptr)
        return result;
    const int rendered = std::vsnprintf(block, size, format, arguments);
    if (rendered != measured) {
        std::free(block);
        return result;
    }
    if (size_t(measured) < size_t(result.InlineRoom())) {
        result.SetTo(block, measured);
        std::free(block);
    } else {
        // Measured, not taken from vsnprintf: a "%c" of 0 ends the text early.
        result.TakeHeapBlock(block, uint32(size), std::strlen(block));
    }
    return result;
}

// One pass left to right; the scan resumes behind each replacement, so a replacement is
// never searched again ("aa" -> "ba" in "aaa" gives "baa"). An empty pattern changes nothing.
void PString::ReplaceAll(const char* pattern, const char* replacement)
{
    if (pattern == nullptr || pattern[0] == '\0' || IsWide())
        return;
    if (replacement == nullptr)
        replacement = "";
    const char* text = String();
    const char* found = std::strstr(text, pattern);
    if (found == nullptr)
        return;
    const size_t patternLength = std::strlen(pattern);
    const size_t replacementLength = std::strlen(replacement);
    const size_t length = std::strlen(text);

    size_t occurrences = 0;
    for (const char* at = found; at != nullptr; at = std::strstr(at + patternLength, pattern))
        occurrences++;
    const size_t resultLength =
        length - occurrences * patternLength + occurrences * replacementLength;
    char* work = AllocateBlock(resultLength + 1);
    if (work == nullptr)
        return;
    char* out = work;
    const char* from = text;
    for (const char* at = found; at != nullptr; at = std::strstr(from, pattern)) {
        std::memcpy(out, from, size_t(at - from));
        out += at - from;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        from = at + patternLength;
    }
    const size_t rest = length - size_t(from - text);
    std::memcpy(out, from, rest);
    out[rest] = '\0';
    SetTo(work);
    std::free(work);
}

PString PString::Replace(const PString& pattern, const PString& replacement) const
{
    PString result(static_cast<const PString&>(*this));
    result.ReplaceAll(pattern.String(), replacement.String());
    return result;
}

// ---- Splitting -----------------------------------------------------------------------------

namespace {

// Cuts `text` into pieces and hands each to `emit` (start, length). A piece that starts with a
// double quote runs past its closing quote (skipping \" pairs) before a delimiter can end it;
// a run of delimiters counts as one cut, and an empty rest after the last cut is no piece.
template <typename IsDelimiter, typename Emit>
void SplitText(const char* text, IsDelimiter isDelimiter, Emit emit)
{
    const size_t length = std::strlen(text);
    size_t position = 0;
    while (position < length) {
        const size_t start = position;
        size_t end = position;
        if (text[position] == '"') {
            size_t quote = position + 1;
            while (quote < length) {
                if (text[quote] == '\\' && quote + 1 < length && text[quote + 1] == '"')
                    quote += 2;
                else if (text[quote] == '"')
                    break;
                else
                    quote++;
            }
            end = quote < length ? quote + 1 : length;
        }
        while (end < length && !isDelimiter(text[end]))
            end++;
        emit(text + start, end - start);
        if (end >= length)
            break;
        position = end + 1;
        while (position < length && isDelimiter(text[position]))
            position++;
    }
}

}  // namespace

void PString::SplitAtSpaces(TArray<PString>& out) const
{
    SplitText(
        String(), [](char character) { return character == ' '; },
        [&out](const char* start, size_t length) {
            PString piece;
            piece.SetTo(start, int32(length));
            out.Add(std::move(piece));
        });
}

TArray<PString> PString::SplitAtAny(TArray<char> delimiters) const
{
    TArray<PString> pieces;
    SplitText(
        String(),
        [&delimiters](char character) {
            for (const char delimiter : delimiters) {
                if (delimiter == character)
                    return true;
            }
            return false;
        },
        [&pieces](const char* start, size_t length) {
            PString piece;
            piece.SetTo(start, int32(length));
            pieces.Add(std::move(piece));
        });
    return pieces;
}

void PString::SplitToList(TObjectList<PString*>& list, char delimiter) const
{
    SplitText(
        String(), [delimiter](char character) { return character == delimiter; },
        [&list](const char* start, size_t length) {
            PString* piece = new PString();
            piece->SetTo(start, int32(length));
            list.AddItem(piece);    // the list owns it when it is an owning list
        });
}

// ---- UTF-16 --------------------------------------------------------------------------------

char16_t* PString::ToWide()
{
    if (IsWide())
        return reinterpret_cast<char16_t*>(Pointer());
    const char* text = String();
    const int32 length = Length();
    // UTF-8 never needs more UTF-16 units than bytes.
    const size_t size = (size_t(length) + 1) * sizeof(char16_t);
    char16_t* block = static_cast<char16_t*>(std::malloc(size));
    if (block == nullptr)
        return nullptr;
    const int32 units = UTF8ToUTF16(text, length, block);
    block[units] = 0;
    ReleaseStorage();
    fBytes[0] = uint8((fBytes[0] & ~kStorageMask) | kOnHeap | kWide);
    SetHeapSize(uint32(size));
    SetPointer(block);
    return block;
}

char* PString::ToUTF8()
{
    if (!IsWide()) {
        ForgetLength();                        // the caller may write through it
        return const_cast<char*>(String());
    }
    const char16_t* text = reinterpret_cast<const char16_t*>(Pointer());
    // The block always holds its terminating unit; never scan past the block all the same.
    const int32 limit = int32(HeapSize() / sizeof(char16_t));
    int32 units = 0;
    while (units < limit && text[units] != 0)
        units++;
    const size_t size = 4 * size_t(units) + 4;
    char* block = AllocateBlock(size);
    if (block == nullptr) {
        ReleaseStorage();
        return const_cast<char*>(String());
    }
    const int32 bytes = UTF16ToUTF8(text, units, block);
    block[bytes] = '\0';
    ReleaseStorage();
    TakeHeapBlock(block, uint32(size), size_t(bytes));
    return block;
}

void PString::SetFromWide(const char16_t* text)
{
    if (text == nullptr) {
        SetTo(nullptr);
        return;
    }
    if (text[0] == 0xFEFF || text[0] == 0xFFFE)
        text++;
    const int32 units = UTF16Length(text);
    if (units == 0) {
        ReleaseStorage();
        return;
    }
    const size_t size = 4 * size_t(units) + 4;
    char* block = AllocateBlock(size);
    if (block == nullptr) {
        ReleaseStorage();
        return;
    }
    const int32 bytes = UTF16ToUTF8(text, units, block);
    block[bytes] = '\0';
    ReleaseStorage();
    TakeHeapBlock(block, uint32(size), size_t(bytes));
}

void PString::HoldWide(const char16_t* text, int32 units)
{
    if (text == nullptr) {
        ReleaseStorage();
        return;
    }
    if (units < 0)
        units = UTF16Length(text);
    const size_t size = (size_t(units) + 1) * sizeof(char16_t);
    char16_t* block = static_cast<char16_t*>(std::malloc(size));
    if (block == nullptr) {
        ReleaseStorage();
        return;
    }
    std::memcpy(block, text, size_t(units) * sizeof(char16_t));
    block[units] = 0;
    ReleaseStorage();
    fBytes[0] = uint8((fBytes[0] & ~kStorageMask) | kOnHeap | kWide);
    SetHeapSize(uint32(size));
    SetPointer(block);
}

// ---- Safe file names -----------------------------------------------------------------------

namespace {

// Characters file systems refuse and the look-alikes that stand for them in file names.
struct SafeNameMapping {
    char character;
    const char* lookAlike;
};

constexpr SafeNameMapping kSafeNameMappings[] = {
    {'/', "\xE2\xA7\xB8"},     // U+29F8 BIG SOLIDUS
    {'\\', "\xE2\xA7\xB9"},    // U+29F9 BIG REVERSE SOLIDUS
    {':', "\xEA\x9E\x89"},     // U+A789 MODIFIER LETTER COLON
    {'*', "\xE2\x81\x8E"},     // U+204E LOW ASTERISK
    {'"', "\xE2\x80\x9D"},     // U+201D RIGHT DOUBLE QUOTATION MARK
    {'|', "\xC7\x80"},         // U+01C0 LATIN LETTER DENTAL CLICK
    {'?', "\xE2\x81\x87"},     // U+2047 DOUBLE QUESTION MARK
    {'<', "\xEF\xBC\x9C"},     // U+FF1C FULLWIDTH LESS-THAN SIGN
    {'>', "\xEF\xBC\x9E"},     // U+FF1E FULLWIDTH GREATER-THAN SIGN
    {'`', "\xEF\xBD\x80"},     // U+FF40 FULLWIDTH GRAVE ACCENT
};

}  // namespace

// Each byte becomes at most 3, so 3 × length + 1 bytes always hold the result.
PString PString::ToSafeFileName() const
{
    const char* text = String();
    const size_t length = size_t(Length());
    PString result;
    char* work = AllocateBlock(3 * length + 16);
    if (work == nullptr)
        return result;
    char* out = work;
    for (size_t i = 0; i < length; i++) {
        const char character = text[i];
        const SafeNameMapping* mapping = nullptr;
        for (const SafeNameMapping& candidate : kSafeNameMappings) {
            if (candidate.character == character) {
                mapping = &candidate;
                break;
            }
        }
        if (mapping != nullptr) {
            const size_t count = std::strlen(mapping->lookAlike);
            std::memcpy(out, mapping->lookAlike, count);
            out += count;
        } else if (uint8(character) < 0x20) {
            *out++ = '_';
        } else {
            *out++ = character;
        }
    }
    *out = '\0';
    result.SetTo(work);
    std::free(work);
    return result;
}

PString PString::FromSafeFileName() const
{
    const char* text = String();
    const size_t length = size_t(Length());
    PString result;
    char* work = AllocateBlock(3 * length + 16);
    if (work == nullptr)
        return result;
    char* out = work;
    for (size_t i = 0; i < length;) {
        const SafeNameMapping* mapping = nullptr;
        if (uint8(text[i]) >= 0x80) {
            for (const SafeNameMapping& candidate : kSafeNameMappings) {
                const size_t count = std::strlen(candidate.lookAlike);
                if (count <= length - i && std::memcmp(text + i, candidate.lookAlike, count) == 0) {
                    mapping = &candidate;
                    break;
                }
            }
        }
        if (mapping != nullptr) {
            *out++ = mapping->character;
            i += std::strlen(mapping->lookAlike);
        } else {
            *out++ = text[i++];
        }
    }
    *out = '\0';
    result.SetTo(work);
    std::free(work);
    return result;
}

// ---- Case-insensitive comparison -----------------------------------------------------------

namespace {

int8 FoldASCII(char character)
{
    if (character >= 'a' && character <= 'z')
        character = char(character - 'a' + 'A');
    return int8(character);
}

}  // namespace

int32 CompareNoCase(const char* a, const char* b)
{
    return CompareNoCaseN(a, b, INT32_MAX);
}

int32 CompareNoCaseN(const char* a, const char* b, int32 n)
{
    if (a == nullptr)
        a = "";
    if (b == nullptr)
        b = "";
    int32 i = 0;
    for (; i < n && a[i] != '\0' && b[i] != '\0'; i++) {
        const int8 left = FoldASCII(a[i]);
        const int8 right = FoldASCII(b[i]);
        if (left != right)
            return left < right ? -1 : 1;
    }
    if (i >= n)
        return 0;
    if (a[i] == '\0' && b[i] == '\0')
        return 0;
    return a[i] == '\0' ? -1 : 1;
}
