// A byte stream in memory behind IBStream. Plug-ins pass it counts and offsets of their own
// making, so each call checks its arguments before it touches a byte: negative counts,
// missing buffers, unknown seek modes, seeks that overflow or land before the start or past
// the maximum size all fail with kInvalidArgument and change nothing; the out-parameters
// then report zero bytes moved.
#include "platform/vst3/MemoryStream.h"

#include <cstring>

namespace vst3 {

MemoryStream::MemoryStream(int64 maxSize) : fMaxSize(maxSize > 0 ? maxSize : 0) {}

MemoryStream::MemoryStream(const void* bytes, int64 size, int64 maxSize)
    : fMaxSize(maxSize > size ? maxSize : (size > 0 ? size : 0))
{
    if (bytes != nullptr && size > 0) {
        const auto* first = static_cast<const uint8*>(bytes);
        fBytes.assign(first, first + size);
    }
}

MemoryStream::~MemoryStream() = default;

void MemoryStream::Clear()
{
    fBytes.clear();
    fPosition = 0;
}

tresult MemoryStream::queryInterface(const TUID iid, void** obj)
{
    if (!BeginQuery(iid, obj))
        return kInvalidArgument;
    if (ProvideInterface<FUnknown, IBStream>(this, iid, obj) ||
        ProvideInterface<IBStream>(this, iid, obj) ||
        ProvideInterface<ISizeableStream>(this, iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead)
{
    if (numBytesRead != nullptr)
        *numBytesRead = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    const int64 available = fPosition < Size() ? Size() - fPosition : 0;
    const int32 count = numBytes < available ? numBytes : int32(available);
    if (count > 0) {
        std::memcpy(buffer, fBytes.data() + fPosition, size_t(count));
        fPosition += count;
    }
    if (numBytesRead != nullptr)
        *numBytesRead = count;
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten)
{
    if (numBytesWritten != nullptr)
        *numBytesWritten = 0;
    if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
        return kInvalidArgument;
    if (numBytes > fMaxSize - fPosition) // fPosition never exceeds fMaxSize
        return kOutOfMemory;
    const int64 end = fPosition + numBytes;
    if (end > Size())
        fBytes.resize(size_t(end), 0);
    if (numBytes > 0)
        std::memcpy(fBytes.data() + fPosition, buffer, size_t(numBytes));
    fPosition = end;
    if (numBytesWritten != nullptr)
        *numBytesWritten = numBytes;
    return kResultOk;
}

tresult MemoryStream::seek(int64 pos, int32 mode, int64* result)
{
    int64 base;
    switch (mode) {
    case kIBSeekSet:
        base = 0;
        break;
    case kIBSeekCur:
        base = fPosition;
        break;
    case kIBSeekEnd:
        base = Size();
        break;
    default:
        return kInvalidArgument;
    }
    int64 target;
    if (__builtin_add_overflow(base, pos, &target) || target < 0 || target > fMaxSize)
        return kInvalidArgument;
    fPosition = target;
    if (result != nullptr)
        *result = fPosition;
    return kResultOk;
}

tresult MemoryStream::tell(int64* pos)
{
    if (pos == nullptr)
        return kInvalidArgument;
    *pos = fPosition;
    return kResultOk;
}

tresult MemoryStream::getStreamSize(int64& size)
{
    size = Size();
    return kResultOk;
}

tresult MemoryStream::setStreamSize(int64 size)
{
    if (size < 0)
        return kInvalidArgument;
    if (size > fMaxSize)
        return kOutOfMemory;
    fBytes.resize(size_t(size), 0);
    return kResultOk;
}

} // namespace vst3
