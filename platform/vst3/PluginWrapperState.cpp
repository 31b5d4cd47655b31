// The state of the plug-in wrapper through the host's streams.
//
// The component's stream:
//   ...     the plug-in's chunk (SerializeState)
//   int32   bypass, 0 or 1 (little-endian)
// The controller's stream is the 8-byte chunk described at kControllerStateTag.
//
// A host's stream is outside data. It may deliver fewer bytes than asked per read, end with
// an error instead of a short read, or be longer than anything we wrote. So a set-state call
// first reads the whole stream into memory, up to the configured limit (beyond it the
// stream is refused unread), and only then parses; the plug-in's chunk reader commits
// nothing unless the chunk is whole. A stream whose chunk parses but lacks the bypass value
// (one cut just after the chunk, or inside the value) keeps the current bypass.
//
// The controller's setComponentState reads the same stream for the bypass. A host may hand it
// on as the component's setState left it, read to its end: the controller then reads it again
// from its start, or, where the stream cannot go back, takes the stream the component took.
//
// A stream that was taken is handed back as it came while it still says what the plug-in
// would write: the same chunk, and a bypass that reads back as the current one (so a stream
// cut inside its bypass value, or with bytes behind it, saves as it loaded and a project
// saved unchanged stays byte for byte what it was).
#include "platform/vst3/PluginWrapper.h"

#include <cstring>
#include <vector>

#include "framework/PBuffer.h"
#include "platform/vst3/Stream.h"

namespace vst3 {
namespace {

constexpr int32 kReadStep = 64 * 1024;

bool WriteWhole(IBStream* stream, const uint8* bytes, int32 count)
{
    int32 done = 0;
    while (done < count) {
        int32 written = 0;
        const tresult result =
            stream->write(const_cast<uint8*>(bytes + done), count - done, &written);
        if (result != kResultOk || written <= 0 || written > count - done)
            return false;
        done += written;
    }
    return true;
}

// The int32 at `position` of `buffer`, when all four bytes are there.
bool ReadInt32At(PBuffer& buffer, int32 position, int32& value)
{
    if (position < 0 || buffer.Size() - position < 4)
        return false;
    buffer.SetPosition(position);
    value = buffer.ReadInt32();
    return true;
}

} // namespace

bool ReadWholeStream(IBStream* stream, int32 maxBytes, std::vector<uint8>& bytes)
{
    bytes.clear();
    if (stream == nullptr || maxBytes < 0)
        return false;
    for (;;) {
        const size_t had = bytes.size();
        if (had > size_t(maxBytes))
            return false;
        bytes.resize(had + kReadStep);
        int32 read = 0;
        const tresult result = stream->read(bytes.data() + had, kReadStep, &read);
        if (read < 0 || read > kReadStep)
            read = 0;
        bytes.resize(had + size_t(read));
        if (result != kResultOk || read == 0)
            return bytes.size() <= size_t(maxBytes);
    }
}

tresult PluginWrapper::ComponentGetState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    PBuffer chunk;
    if (!SerializeState(chunk))
        return kResultFalse;
    chunk.AddInt32(IsBypassed() ? 1 : 0);
    std::lock_guard given(fGivenStreamLock);
    if (!fGivenStream.empty() && SaysTheSame(fGivenStream, chunk)) {
        return WriteWhole(state, fGivenStream.data(), int32(fGivenStream.size())) ? kResultOk
                                                                                  : kResultFalse;
    }
    fGivenStream.clear(); // the plug-in's state has moved on: from now on it is the stream
    return WriteWhole(state, chunk.Data(), chunk.Position()) ? kResultOk : kResultFalse;
}

bool PluginWrapper::SaysTheSame(const std::vector<uint8>& given, const PBuffer& written)
{
    const int32 chunkEnd = written.Position() - 4;
    if (chunkEnd <= 0 || given.size() < size_t(chunkEnd) ||
        std::memcmp(given.data(), written.Data(), size_t(chunkEnd)) != 0)
        return false;
    PBuffer ours;
    ours.SetView(written.Data(), written.Position());
    int32 bypass = 0;
    ReadInt32At(ours, chunkEnd, bypass);
    // Behind the chunk less than a whole bypass value keeps the bypass, which in the
    // instance a project is opened into is off.
    PBuffer theirs;
    theirs.SetView(given.data(), int32(given.size()));
    int32 givenBypass = 0;
    ReadInt32At(theirs, chunkEnd, givenBypass);
    return (givenBypass != 0) == (bypass != 0);
}

tresult PluginWrapper::ReadComponentStream(IBStream* state, bool apply)
{
    if (state == nullptr)
        return kInvalidArgument;
    std::vector<uint8> bytes;
    if (!ReadWholeStream(state, fConfiguration.maxStateBytes, bytes))
        return kResultFalse;
    return TakeComponentBytes(std::move(bytes), apply);
}

tresult PluginWrapper::TakeComponentBytes(std::vector<uint8> bytes, bool apply)
{
    PBuffer chunk;
    chunk.SetView(bytes.data(), int32(bytes.size()));
    const int32 end = apply ? UnserializeState(chunk, 0) : MeasureState(chunk, 0);
    if (end <= 0)
        return kResultFalse;
    int32 bypass = 0;
    if (ReadInt32At(chunk, end, bypass))
        SetBypass(bypass != 0);
    if (apply) {
        std::lock_guard given(fGivenStreamLock);
        fGivenStream = std::move(bytes);
    }
    return kResultOk;
}

tresult PluginWrapper::ComponentSetState(IBStream* state)
{
    return ReadComponentStream(state, true);
}

tresult PluginWrapper::setComponentState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    int64 position = 0;
    const bool placed = state->tell(&position) == kResultOk;
    std::vector<uint8> bytes;
    if (!ReadWholeStream(state, fConfiguration.maxStateBytes, bytes))
        return kResultFalse;
    if (bytes.empty() && placed && position > 0) {
        // Handed on as the component's setState left it, at its end (Qtractor does so): the
        // component's state is read from the stream's start where the stream can go back,
        // and where it cannot, from the component this object also is, which took it.
        int64 start = -1;
        if (state->seek(0, IBStream::kIBSeekSet, &start) == kResultOk && start == 0) {
            if (!ReadWholeStream(state, fConfiguration.maxStateBytes, bytes))
                return kResultFalse;
        } else {
            std::lock_guard given(fGivenStreamLock);
            if (fGivenStream.empty())
                return kResultOk; // the component's state stands as it is
            bytes = fGivenStream;
        }
    }
    return TakeComponentBytes(std::move(bytes), false);
}

tresult PluginWrapper::ControllerGetState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    PBuffer chunk;
    chunk.AddUInt32(kControllerStateTag);
    chunk.AddInt32(IsBypassed() ? 1 : 0);
    return WriteWhole(state, chunk.Data(), chunk.Position()) ? kResultOk : kResultFalse;
}

tresult PluginWrapper::ControllerSetState(IBStream* state)
{
    if (state == nullptr)
        return kInvalidArgument;
    std::vector<uint8> bytes;
    if (!ReadWholeStream(state, fConfiguration.maxStateBytes, bytes))
        return kResultFalse;
    PBuffer chunk;
    chunk.SetView(bytes.data(), int32(bytes.size()));
    int32 tag = 0;
    int32 bypass = 0;
    if (!ReadInt32At(chunk, 0, tag) || uint32(tag) != kControllerStateTag ||
        !ReadInt32At(chunk, 4, bypass))
        return kResultFalse;
    SetBypass(bypass != 0);
    return kResultOk;
}

} // namespace vst3
