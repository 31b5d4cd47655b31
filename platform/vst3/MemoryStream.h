// MemoryStream.h — an IBStream over bytes in memory, for hosts (saving and restoring a
// plug-in's state) and tests.
#pragma once

#include <vector>

#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/Stream.h"

namespace vst3 {

// Born holding one reference, its creator's, as every VST3 object: a stream on the stack or
// in a member is never released by its owner (a plug-in may add and drop references during
// a call), one made with new is released, never deleted. Not for several threads at once.
class MemoryStream final : public IBStream, public ISizeableStream {
public:
    // Writes and size changes beyond this fail with kOutOfMemory, so a wild seek and write
    // cannot ask for gigabytes.
    static constexpr int64 kDefaultMaxSize = int64(256) << 20;

    explicit MemoryStream(int64 maxSize = kDefaultMaxSize);
    // Copies `size` bytes; the maximum is raised to `size` when it is smaller.
    MemoryStream(const void* bytes, int64 size, int64 maxSize = kDefaultMaxSize);
    ~MemoryStream();

    const uint8* Data() const { return fBytes.data(); }
    int64 Size() const { return int64(fBytes.size()); }
    int64 Position() const { return fPosition; }
    const std::vector<uint8>& Bytes() const { return fBytes; }
    void Clear(); // no bytes, position 0

    // FUnknown
    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return fReferences.Add(); }
    uint32 release() override { return fReferences.ReleaseAndDelete(this); }

    // IBStream. Reads past the end give fewer bytes (0 at the end) and kResultOk; writes
    // past the end grow the stream, filling a gap left by a seek with zeros. Seeking
    // anywhere from 0 to the maximum size is allowed.
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult seek(int64 pos, int32 mode, int64* result) override;
    tresult tell(int64* pos) override;

    // ISizeableStream. Shrinking keeps the position, even past the new end.
    tresult getStreamSize(int64& size) override;
    tresult setStreamSize(int64 size) override;

private:
    RefCount fReferences;
    std::vector<uint8> fBytes;
    int64 fPosition = 0;
    int64 fMaxSize;
};

} // namespace vst3
