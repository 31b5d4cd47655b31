// Feeds arbitrary bytes to the check kestrova-host makes of a bundle's library before the
// system's loader maps it. The check reads only within the bytes (the sanitizer catches a
// read past them) and always says why it refuses; what it accepts is, counted here once
// more, an x86-64 ELF file whose program headers and segments all lie within the bytes.

#include <elf.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "tools/host/HostLibraryCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly `size` bytes, so a read past them is a heap overflow.
    const std::vector<uint8> image(data, data + size);
    std::string reason;
    if (CheckLibraryImage(image.data(), image.size(), reason) != kOK) {
        if (reason.empty())
            std::abort();
        return 0;
    }
    Elf64_Ehdr header;
    if (size < sizeof(header))
        std::abort();
    std::memcpy(&header, image.data(), sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_machine != EM_X86_64 ||
        header.e_phoff > size || header.e_phnum * sizeof(Elf64_Phdr) > size - header.e_phoff)
        std::abort();
    for (int32 i = 0; i < header.e_phnum; i++) {
        Elf64_Phdr segment;
        std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof(segment), sizeof(segment));
        if (segment.p_offset > size || segment.p_filesz > size - segment.p_offset)
            std::abort();
    }
    return 0;
}
