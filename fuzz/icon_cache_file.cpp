// Feeds arbitrary bytes to the icon cache file's reader, as they come and with their checksum
// made right (so the entries' structure is what is judged). A refused image leaves no entries;
// an accepted one writes out as an image that reads back and writes out again to the same
// bytes, holding the same entries.

#include <cstdlib>
#include <cstring>
#include <vector>

#include "ui/core/UIIconsFile.h"

namespace {

void Check(const uint8* data, size_t size)
{
    IconRasterFile file;
    if (!file.Read(data, size)) {
        if (file.Count() != 0)
            std::abort();
        return;
    }
    const std::vector<uint8> first = file.Write();
    IconRasterFile again;
    if (!again.Read(first.data(), first.size()) || again.Count() != file.Count() ||
        again.Write() != first)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > IconRasterFile::kMaxBytes)
        return 0;
    Check(data, size);
    if (size >= 8) {
        std::vector<uint8> sealed(data, data + size);
        const uint64 checksum = IconRasterFile::Checksum(sealed.data(), size - 8);
        for (size_t at = 0; at < 8; ++at)
            sealed[size - 8 + at] = uint8(checksum >> (8 * at));
        Check(sealed.data(), sealed.size());
    }
    return 0;
}
