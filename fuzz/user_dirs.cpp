// Fuzzes the reader of user-dirs.dirs, the XDG file that names the Documents folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os/KnownFolders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string found = os::FindUserDir(text, "XDG_DOCUMENTS_DIR", "/home/user");
    // Whatever it finds is absolute: either below $HOME or written absolute.
    if (!found.empty() && found[0] != '/')
        abort();
    return 0;
}
