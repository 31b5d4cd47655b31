// Feeds arbitrary bytes to the update check's reply parser as a server's reply. It must read
// only the bytes given, answer -1, 0 or 1, and hand out a version only with 1: at most the
// version cap, printable ASCII without rich-text brackets, and newer than this version.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "editor/app/UpdateCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(kMaxUpdateReplyBytes))
        return 0;
    // An exact copy, so a read past the end of the reply is a read past this block.
    std::unique_ptr<char[]> reply(new char[size > 0 ? size : 1]);
    if (size > 0)
        std::memcpy(reply.get(), data, size);

    PString version("unchanged");
    const int32 result = ParseUpdateReply(reply.get(), int32(size), &version);
    if (result < -1 || result > 1)
        std::abort();
    if (result != 1) {
        if (version != "unchanged")
            std::abort();
        return 0;
    }
    const char* text = version.String();
    const int32 length = version.Length();
    if (length < 1 || length > kMaxVersionTextLength)
        std::abort();
    for (int32 i = 0; i < length; i++) {
        if (text[i] <= ' ' || text[i] > '~' || text[i] == '[' || text[i] == ']')
            std::abort();
    }
    version_info found;
    version_info own;
    ParseVersion(text, &found);
    ParseVersion(kOwnVersionText, &own);
    if (!IsNewerVersion(found, own))
        std::abort();

    // The version text read on its own, as the editor would for a typed or stored one.
    const std::string asText(reinterpret_cast<const char*>(data), size);
    ParseVersion(asText.c_str(), &found);
    return 0;
}
