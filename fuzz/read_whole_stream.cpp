// A host's stream as badly behaved as the interface lets it be, scripted by the input: each
// read hands out fewer bytes than asked, all of them, nothing, reports a count it did not
// give (negative, or more than asked), or fails after some bytes. ReadWholeStream must give
// back exactly the bytes handed out before the stream's end (the first read that fails, gives
// nothing or reports an impossible count), or refuse a stream that holds more than allowed;
// the component's setState over the same stream must refuse or take it without harm, and
// what a plug-in saves after a refusal is what it saved before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/PluginFuzzSupport.h"
#include "platform/vst3/MemoryStream.h"
#include "platform/vst3/PluginWrapper.h"
#include "platform/vst3/Stream.h"
#include "plugin/KestrovaPlugin.h"

using namespace vst3;
using plugin_fuzz::Check;
using plugin_fuzz::Plugin;
using plugin_fuzz::Save;

namespace {

// The script: the first bytes say how each read behaves, the rest are the stream's bytes.
class ScriptedStream final : public IBStream {
public:
    ScriptedStream(const uint8_t* script, size_t scriptSize, const uint8_t* bytes, size_t size)
        : fScript(script, script + scriptSize), fBytes(bytes, bytes + size)
    {
    }
    tresult queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return 1; }
    uint32 release() override { return 1; }
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        const uint8 how = fStep < fScript.size() ? fScript[fStep] : 0;
        fStep++;
        const size_t left = fBytes.size() - fAt;
        size_t give = std::min(size_t(numBytes > 0 ? numBytes : 0), left);
        if ((how & 3) == 1)
            give = std::min(give, size_t(how >> 2) + 1); // a short read
        int32 reported = int32(give);
        tresult result = kResultOk;
        switch (how >> 6) {
        case 1:
            result = kResultFalse; // fails, after handing out `give`
            break;
        case 2:
            if ((how & 4) != 0)
                reported = -1 - int32(how & 3);
            else if ((how & 8) != 0)
                reported = numBytes + 1 + int32(how & 3);
            break;
        default:
            break;
        }
        if (give > 0)
            std::memcpy(buffer, fBytes.data() + fAt, give);
        fAt += give;
        if (numBytesRead != nullptr)
            *numBytesRead = reported;
        // What a correct reader keeps: a count it can believe, up to the end.
        if (!fEnded) {
            const bool believed = reported >= 0 && reported <= numBytes;
            if (believed)
                handedOut.insert(handedOut.end(), fBytes.begin() + long(fAt - give),
                                 fBytes.begin() + long(fAt));
            if (!believed || result != kResultOk || reported == 0)
                fEnded = true;
        }
        return result;
    }
    tresult write(void*, int32, int32*) override { return kResultFalse; }
    tresult seek(int64, int32, int64*) override { return kResultFalse; }
    tresult tell(int64* pos) override
    {
        if (pos != nullptr)
            *pos = int64(fAt);
        return kResultOk;
    }

    std::vector<uint8> handedOut; // the bytes before the stream's end

private:
    std::vector<uint8> fScript;
    std::vector<uint8> fBytes;
    size_t fStep = 0;
    size_t fAt = 0;
    bool fEnded = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1 << 20))
        return 0;
    const size_t scriptSize = std::min(size_t(data[0]), size - 1);
    const uint8_t* script = data + 1;
    const uint8_t* bytes = script + scriptSize;
    const size_t byteCount = size - 1 - scriptSize;
    // Limits around the stream's size, so that both sides of the refusal are reached.
    const int32 limits[] = {int32(byteCount), int32(byteCount / 2), -1, 1 << 20};
    for (const int32 limit : limits) {
        ScriptedStream stream(script, scriptSize, bytes, byteCount);
        std::vector<uint8> read;
        const bool whole = ReadWholeStream(&stream, limit, read);
        if (limit < 0) {
            Check(!whole);
            continue;
        }
        if (whole) {
            Check(read == stream.handedOut);
            Check(read.size() <= size_t(limit));
        } else {
            Check(stream.handedOut.size() > size_t(limit));
        }
    }

    KestrovaPlugin* plugin = Plugin();
    IComponent* component = plugin;
    const std::vector<uint8> before = Save(component);
    ScriptedStream stream(script, scriptSize, bytes, byteCount);
    if (component->setState(&stream) != kResultOk)
        Check(Save(component) == before);
    return 0;
}
