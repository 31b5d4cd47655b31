// The plug-in's state reader over arbitrary bytes, the way a host hands them in: the chunk
// parser on its own (its answer must describe bytes inside the input), then the component's
// and the controller's setState on one plug-in object. A refused stream must leave the saved
// state exactly as it was; an accepted one must save and load back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/PluginFuzzSupport.h"
#include "platform/vst3/MemoryStream.h"
#include "plugin/KestrovaPlugin.h"
#include "plugin/StateChunk.h"

using namespace vst3;
using plugin_fuzz::Check;
using plugin_fuzz::Plugin;
using plugin_fuzz::Save;

namespace {

tresult Load(IComponent* component, const uint8_t* data, size_t size)
{
    MemoryStream stream(data, int64(size));
    return component->setState(&stream);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1 << 20))
        return 0;
    const int32 length = int32(size);
    for (int32 start : {0, 1, 4}) {
        StateChunk chunk;
        const int32 end = ReadStateChunk(data, length, start, chunk);
        Check(end >= -1 && end <= length);
        if (end > 0) {
            Check(end >= start + 8);
            Check(chunk.unitStateSize >= 0 && chunk.unitStateSize <= end - start);
            if (chunk.unitStateSize > 0)
                Check(chunk.unitState >= data + start &&
                      chunk.unitState + chunk.unitStateSize <= data + end);
        }
    }

    KestrovaPlugin* plugin = Plugin();
    IComponent* component = plugin;
    const std::vector<uint8> before = Save(component);
    if (Load(component, data, size) != kResultOk) {
        Check(Save(component) == before);
    } else {
        const std::vector<uint8> saved = Save(component);
        Check(Load(component, saved.data(), saved.size()) == kResultOk);
        Check(Save(component) == saved);
    }

    IEditController* controller = plugin;
    MemoryStream controllerStream(data, int64(size));
    controller->setState(&controllerStream);
    MemoryStream componentStream(data, int64(size));
    controller->setComponentState(&componentStream);
    return 0;
}
