// PBuffer: storage, little-endian chunk values, the 'PBuf' image and whole-file load/save.
//
// Growth is the delicate part for speed: every value write reserves what it needs plus
// 16 KiB, so a chunk writer's thousands of small writes reallocate once per 16 KiB rather
// than once per value. Reads are the delicate part for safety: they come from files and host
// state, so every read checks its full width against the end first and never touches a byte
// beyond `Size`. A view's memory belongs to its owner, so a view is never freed or grown in
// place; growing one copies it into a block of its own.

#include "framework/PBuffer.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "framework/DebugCheck.h"
#include "framework/PString.h"
#include "framework/Status.h"
#include "platform/os/ReplacingFile.h"

namespace {

template <typename T> void StoreLittleEndian(uint8* at, T value)
{
    static_assert(sizeof(T) <= 8);
    uint64 bits = 0;
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        at[i] = uint8(bits >> (8 * i));
}

template <typename T> T LoadLittleEndian(const uint8* at)
{
    static_assert(sizeof(T) <= 8);
    uint64 bits = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        bits |= uint64(at[i]) << (8 * i);
    T value;
    std::memcpy(&value, &bits, sizeof(T));
    return value;
}

// Paths inside the system may use '\' between folders; the file system wants '/'. Names
// never hold a '\' of their own: the safe file names turn it into a look-alike.
PString FileSystemPath(const char* path)
{
    PString local;
    local.SetTo(path);
    local.ReplaceAll("\\", "/");
    return local;
}

} // namespace

PBuffer::PBuffer() = default;

PBuffer::PBuffer(const PBuffer& other)
{
    AssignCopy(other);
}

PBuffer::PBuffer(PBuffer&& other)
{
    TakeOver(other);
}

PBuffer::~PBuffer()
{
    Release();
}

PBuffer& PBuffer::operator=(const PBuffer& other)
{
    if (this != &other)
        AssignCopy(other);
    return *this;
}

PBuffer& PBuffer::operator=(PBuffer&& other)
{
    if (this != &other) {
        Release();
        TakeOver(other);
    }
    return *this;
}

void PBuffer::Release()
{
    if (fData != nullptr && fNotOwned == 0)
        std::free(fData);
}

void PBuffer::MakeEmpty()
{
    Release();
    fData = nullptr;
    fSize = 0;
    fPosition = 0;
    fNotOwned = 0;
}

// Leaves `other` empty; expects this buffer's own data released (or never held).
void PBuffer::TakeOver(PBuffer& other)
{
    fData = std::exchange(other.fData, nullptr);
    fSize = std::exchange(other.fSize, 0);
    fPosition = std::exchange(other.fPosition, 0);
    fNotOwned = std::exchange(other.fNotOwned, 0);
}

// The block is made before the old one goes, so running out of memory changes nothing.
void PBuffer::AssignCopy(const PBuffer& other)
{
    if (other.fData == nullptr) {
        MakeEmpty();
        return;
    }
    const int32 size = other.fSize > 0 ? other.fSize : 0;
    uint8* block = static_cast<uint8*>(std::malloc(size > 0 ? size_t(size) : 1));
    if (block == nullptr)
        return;
    if (size > 0)
        std::memcpy(block, other.fData, size_t(size));
    Release();
    fData = block;
    fSize = size;
    fPosition = other.fPosition;
    fNotOwned = 0;
}

void PBuffer::SetView(const void* data, int32 size)
{
    DEBUG_CHECK(size >= 0 && (data != nullptr || size == 0), "a view needs its bytes");
    Release();
    fData = static_cast<uint8*>(const_cast<void*>(data));
    fSize = fData != nullptr && size > 0 ? size : 0;
    fPosition = 0;
    fNotOwned = fData != nullptr ? 1 : 0;
}

bool PBuffer::Reserve(int32 needed, int32 extra)
{
    DEBUG_CHECK(needed >= 0 && extra >= 0, "Reserve takes byte counts");
    if (needed <= 0) {
        if (fData == nullptr) {
            fData = static_cast<uint8*>(std::malloc(1));
            if (fData == nullptr)
                return false;
            fSize = 0;
            fPosition = 0;
            fNotOwned = 0;
        }
        return true;
    }
    if (fData != nullptr && fSize >= needed)
        return true;

    int64 newSize = int64(needed) + (extra > 0 ? extra : 0);
    if (newSize > INT32_MAX)
        newSize = needed;
    uint8* block = nullptr;
    if (fData != nullptr && fNotOwned == 0) {
        block = static_cast<uint8*>(std::realloc(fData, size_t(newSize)));
    } else {
        block = static_cast<uint8*>(std::malloc(size_t(newSize)));
        if (block != nullptr && fData != nullptr && fSize > 0)
            std::memcpy(block, fData, size_t(fSize)); // a view's bytes, left to their owner
    }
    if (block == nullptr)
        return false;
    if (fData == nullptr)
        fPosition = 0;
    fData = block;
    fSize = int32(newSize);
    fNotOwned = 0;
    return true;
}

void PBuffer::SetPosition(int32 position)
{
    fPosition = position < 0 ? 0 : (position > fSize ? fSize : position);
}

int32 PBuffer::BytesLeft() const
{
    return fPosition < fSize ? fSize - fPosition : 0;
}

// ---- Writing ---------------------------------------------------------------------------

uint8* PBuffer::WriteRoom(int32 width)
{
    DEBUG_CHECK(fNotOwned == 0, "a view over someone else's bytes is only read");
    const int64 end = int64(fPosition) + width;
    if (end > INT32_MAX || !Reserve(int32(end), kGrowth))
        return nullptr;
    return fData + fPosition;
}

#define KESTROVA_PBUFFER_ADD(Name, Type)                                                           \
    PBuffer& PBuffer::Name(Type value)                                                             \
    {                                                                                              \
        if (uint8* at = WriteRoom(int32(sizeof(Type)))) {                                          \
            StoreLittleEndian(at, value);                                                          \
            fPosition += int32(sizeof(Type));                                                      \
        }                                                                                          \
        return *this;                                                                              \
    }

KESTROVA_PBUFFER_ADD(AddInt8, int8)
KESTROVA_PBUFFER_ADD(AddUInt8, uint8)
KESTROVA_PBUFFER_ADD(AddInt16, int16)
KESTROVA_PBUFFER_ADD(AddUInt16, uint16)
KESTROVA_PBUFFER_ADD(AddInt32, int32)
KESTROVA_PBUFFER_ADD(AddUInt32, uint32)
KESTROVA_PBUFFER_ADD(AddInt64, int64)
KESTROVA_PBUFFER_ADD(AddUInt64, uint64)
KESTROVA_PBUFFER_ADD(AddFloat, float)
KESTROVA_PBUFFER_ADD(AddDouble, double)
#undef KESTROVA_PBUFFER_ADD

PBuffer& PBuffer::AddData(const void* data, int32 length)
{
    DEBUG_CHECK(length >= 0 && (data != nullptr || length == 0), "AddData needs its bytes");
    if (length <= 0 || data == nullptr)
        return *this;
    WriteBytes(data, length);
    return *this;
}

// Reserving may move our block, so bytes that lie inside it are found again by offset.
void PBuffer::WriteBytes(const void* data, int32 length)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    const bool own = fData != nullptr && bytes >= fData && bytes < fData + fSize;
    const ptrdiff_t offset = own ? bytes - fData : 0;
    if (uint8* at = WriteRoom(length)) {
        std::memmove(at, own ? fData + offset : bytes, size_t(length));
        fPosition += length;
    }
}

PBuffer& PBuffer::AddString(const char* text)
{
    if (text == nullptr)
        text = "";
    const size_t length = std::strlen(text);
    if (length >= size_t(INT32_MAX))
        return *this;
    // Text and terminator in one write, so a failed reservation writes neither.
    const int32 width = int32(length) + 1;
    const uint8* bytes = reinterpret_cast<const uint8*>(text);
    const bool own = fData != nullptr && bytes >= fData && bytes < fData + fSize;
    const ptrdiff_t offset = own ? bytes - fData : 0;
    if (uint8* at = WriteRoom(width)) {
        std::memmove(at, own ? fData + offset : bytes, length);
        at[length] = 0;
        fPosition += width;
    }
    return *this;
}

PBuffer& PBuffer::AddString(const PString& text)
{
    return AddString(text.IsWide() ? "" : text.String());
}

// ---- Reading ---------------------------------------------------------------------------

bool PBuffer::ReadRoom(int32 width)
{
    if (fData == nullptr || fPosition >= fSize)
        return false;
    if (fSize - fPosition < width) {
        fPosition = fSize;
        return false;
    }
    return true;
}

#define KESTROVA_PBUFFER_READ(Name, Type)                                                          \
    PBuffer& PBuffer::Name(Type* out)                                                              \
    {                                                                                              \
        DEBUG_CHECK(out != nullptr, #Name " needs somewhere to put the value");                    \
        *out = Name();                                                                             \
        return *this;                                                                              \
    }                                                                                              \
    Type PBuffer::Name()                                                                           \
    {                                                                                              \
        if (!ReadRoom(int32(sizeof(Type))))                                                        \
            return Type(0);                                                                        \
        const Type value = LoadLittleEndian<Type>(fData + fPosition);                              \
        fPosition += int32(sizeof(Type));                                                          \
        return value;                                                                              \
    }

KESTROVA_PBUFFER_READ(ReadInt8, int8)
KESTROVA_PBUFFER_READ(ReadUInt8, uint8)
KESTROVA_PBUFFER_READ(ReadInt16, int16)
KESTROVA_PBUFFER_READ(ReadUInt16, uint16)
KESTROVA_PBUFFER_READ(ReadInt32, int32)
KESTROVA_PBUFFER_READ(ReadUInt32, uint32)
KESTROVA_PBUFFER_READ(ReadInt64, int64)
KESTROVA_PBUFFER_READ(ReadUInt64, uint64)
KESTROVA_PBUFFER_READ(ReadFloat, float)
KESTROVA_PBUFFER_READ(ReadDouble, double)
#undef KESTROVA_PBUFFER_READ

bool PBuffer::ReadData(void* out, int32 length)
{
    DEBUG_CHECK(length >= 0 && (out != nullptr || length == 0), "ReadData needs room");
    if (length <= 0)
        return true;
    if (!ReadRoom(length)) {
        std::memset(out, 0, size_t(length));
        return false;
    }
    std::memcpy(out, fData + fPosition, size_t(length));
    fPosition += length;
    return true;
}

PBuffer& PBuffer::ReadString(PString& out)
{
    if (fData == nullptr || fPosition >= fSize) {
        out.SetTo("");
        return *this;
    }
    const char* start = reinterpret_cast<const char*>(fData) + fPosition;
    const size_t left = size_t(fSize - fPosition);
    const void* terminator = std::memchr(start, 0, left);
    const size_t length =
        terminator != nullptr ? size_t(static_cast<const char*>(terminator) - start) : left;
    out.SetTo(start, int32(length));
    fPosition += int32(terminator != nullptr ? length + 1 : length);
    return *this;
}

// ---- The flattened image ---------------------------------------------------------------
//
// The 'PBuf' image, appended at the writer's position. Little-endian.
//   int32   tag 'PBuf' (bytes "fuBP")
//   int32   size of the flattened buffer
//   int32   position of the flattened buffer: the number of data bytes that follow
//   int32   not-owned flag of the flattened buffer (not applied when read back)
//   ...     the first `position` bytes of its data

static constexpr int32 kFlattenedHeaderBytes = 16;

void PBuffer::Flatten(PBuffer& out)
{
    if (&out == this) { // growing `out` would move the bytes we are copying
        PBuffer copy(*this);
        copy.Flatten(out);
        return;
    }
    int32 count = 0;
    if (fData != nullptr && fSize > 0)
        count = fPosition < 0 ? 0 : (fPosition > fSize ? fSize : fPosition);
    out.AddUInt32(kFlattenedTag).AddInt32(fSize).AddInt32(count).AddInt32(fNotOwned);
    if (count == 0)
        return;
    const int64 end = int64(out.fPosition) + count;
    if (end > INT32_MAX || !out.Reserve(int32(end), 0))
        return;
    std::memcpy(out.fData + out.fPosition, fData, size_t(count));
    out.fPosition += count;
}

// The image is checked whole before this buffer is touched: a cut-off header or a byte
// count beyond `in`'s end fails instead of reading as an empty or short buffer.
int32 PBuffer::Unflatten(PBuffer& in)
{
    DEBUG_CHECK(&in != this, "a buffer cannot be rebuilt from itself");
    if (in.fPosition >= in.fSize)
        return kFailed;
    if (in.ReadUInt32() != kFlattenedTag)
        return kFailed;
    if (in.BytesLeft() < kFlattenedHeaderBytes - 4) {
        in.fPosition = in.fSize;
        return kFailed;
    }
    in.ReadInt32(); // the old allocation size: not needed to rebuild
    const int32 count = in.ReadInt32();
    in.ReadInt32(); // a rebuilt buffer always owns its data
    if (count < 0 || count > in.BytesLeft())
        return kFailed;

    PBuffer parsed;
    if (!parsed.Reserve(count, 0))
        return kFailed;
    if (count > 0) {
        std::memcpy(parsed.fData, in.fData + in.fPosition, size_t(count));
        parsed.fPosition = count;
        in.fPosition += count;
    }
    *this = std::move(parsed);
    return kOK;
}

// ---- Files -----------------------------------------------------------------------------

int32 PBuffer::LoadFile(const char* path, bool terminate, int64 maxBytes)
{
    if (path == nullptr || *path == 0)
        return kFailed;
    const PString local = FileSystemPath(path);
    // Non-blocking so that a FIFO cannot hang the caller; it is refused below anyway.
    const int descriptor = ::open(local.String(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0)
        return kFailed;
    struct stat info;
    const int64 extra = terminate ? 1 : 0;
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        int64(info.st_size) + extra > INT32_MAX || int64(info.st_size) > maxBytes) {
        ::close(descriptor);
        return kFailed;
    }

    const int32 fileSize = int32(info.st_size);
    PBuffer loaded;
    if (!loaded.Reserve(fileSize + int32(extra), 0)) {
        ::close(descriptor);
        return kFailed;
    }
    int32 got = 0;
    while (got < fileSize) {
        const ssize_t count = ::read(descriptor, loaded.fData + got, size_t(fileSize - got));
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        got += int32(count);
    }
    ::close(descriptor);
    if (got < fileSize)
        return kFailed;
    if (terminate)
        loaded.fData[fileSize] = 0;
    loaded.fSize = fileSize + int32(extra);
    loaded.fPosition = 0;
    *this = std::move(loaded);
    return kOK;
}

int32 PBuffer::SaveFile(const char* path) const
{
    if (path == nullptr || *path == 0)
        return kFailed;
    const PString local = FileSystemPath(path);
    int32 count = 0;
    if (fData != nullptr)
        count = fPosition < 0 ? 0 : (fPosition > fSize ? fSize : fPosition);
    return os::WriteFileReplacing(local.String(), fData, count) == 0 ? kOK : kFailed;
}
