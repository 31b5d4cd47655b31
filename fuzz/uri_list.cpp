// Fuzzes the uri-list reader of file drops: any bytes give paths or a refusal, and the
// paths written back as a uri-list read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/window/UriList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<PString> paths;
    const int32 added = ParseUriList(reinterpret_cast<const char*>(data), size, &paths);
    if (added < 0)
        return 0;
    if (size_t(added) != paths.size() || added > kMaxUriListPaths)
        abort();
    const PString list = MakeUriList(paths);
    if (size_t(list.Length()) > kMaxUriListBytes)
        return 0;
    std::vector<PString> back;
    if (ParseUriList(list.String(), size_t(list.Length()), &back) != added)
        abort();
    for (size_t i = 0; i < paths.size(); i++) {
        if (back[i] != paths[i])
            abort();
    }
    return 0;
}
