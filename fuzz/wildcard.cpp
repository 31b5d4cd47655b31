// Fuzzes the folder-listing wildcard matcher: the bytes up to the first NUL are the name,
// the rest the pattern.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string name = input.substr(0, split);
    const std::string pattern = split == std::string::npos ? "*" : input.substr(split + 1);
    const bool matches = os::MatchesWildcard(name.c_str(), pattern.c_str());
    // A pattern always matches itself when it holds no wildcard characters.
    if (strpbrk(name.c_str(), "*?") == nullptr && !os::MatchesWildcard(name.c_str(), name.c_str()))
        abort();
    (void)matches;
    return 0;
}
