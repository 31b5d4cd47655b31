// Stream.h — the byte stream through which state crosses the interface (IBStream), and the
// optional size access some hosts' streams offer (ISizeableStream).
//
// Whatever a plug-in reads from a host's stream is outside data: a read may return fewer
// bytes than asked, so every reader checks numBytesRead.
#pragma once

#include "platform/vst3/Base.h"

namespace vst3 {

class IBStream : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);

    // seek modes
    static constexpr int32 kIBSeekSet = 0;
    static constexpr int32 kIBSeekCur = 1;
    static constexpr int32 kIBSeekEnd = 2;

    // numBytesRead and numBytesWritten may be null.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0; // result may be null
    virtual tresult tell(int64* pos) = 0;

protected:
    ~IBStream() = default;
};

class ISizeableStream : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x04F9549E, 0xE02F4E6E, 0x87E86A87, 0x47F4E17F);

    virtual tresult getStreamSize(int64& size) = 0;
    virtual tresult setStreamSize(int64 size) = 0;

protected:
    ~ISizeableStream() = default;
};

} // namespace vst3
