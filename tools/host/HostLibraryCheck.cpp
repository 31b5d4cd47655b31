// The library check before dlopen. The file is mapped read-only and only ever read within
// its size: every offset and length the headers give is checked against the bytes present
// before anything behind it is read, in 64-bit arithmetic that cannot wrap.
//
// What the dynamic loader needs of the file, and so what is checked:
//   ELF header      magic, 64-bit, little-endian, version 1, a shared object for x86-64,
//                   program headers of 56 bytes each, their table inside the file
//   each segment    [p_offset, p_offset + p_filesz) inside the file
//   PT_LOAD         p_filesz <= p_memsz; p_align a power of two, p_offset and p_vaddr equal
//                   modulo it (else the mapping fails or lands wrong); at least one
//   PT_DYNAMIC      exactly one, inside the file part of a loaded segment
//   section headers 64 bytes each, their table inside the file (a file cut at its end loses
//                   them first)
#include "tools/host/HostLibraryCheck.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "framework/Status.h"
#include "platform/vst3/ModuleLoader.h"

namespace {

// Whether [offset, offset + length) lies within `size` bytes.
bool Within(uint64 offset, uint64 length, uint64 size)
{
    return offset <= size && length <= size - offset;
}

int32 Refuse(std::string& reason, const char* text)
{
    reason = text;
    return kFailed;
}

int32 RefuseSegment(std::string& reason, int32 index, const char* text)
{
    char line[96];
    std::snprintf(line, sizeof(line), "segment %d %s", index, text);
    reason = line;
    return kFailed;
}

} // namespace

int32 CheckLibraryImage(const uint8* bytes, size_t size, std::string& reason)
{
    Elf64_Ehdr header;
    if (bytes == nullptr || size < sizeof(header))
        return Refuse(reason, "the file is shorter than an ELF header");
    std::memcpy(&header, bytes, sizeof(header));
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0)
        return Refuse(reason, "the file is not an ELF file");
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_ident[EI_VERSION] != EV_CURRENT || header.e_version != EV_CURRENT)
        return Refuse(reason, "the file is not a 64-bit little-endian ELF file");
    if (header.e_type != ET_DYN)
        return Refuse(reason, "the file is not a shared library");
    if (header.e_machine != EM_X86_64)
        return Refuse(reason, "the library is not built for x86-64");
    if (header.e_phentsize != sizeof(Elf64_Phdr) || header.e_phnum == 0 ||
        header.e_phnum == PN_XNUM)
        return Refuse(reason, "its program headers are damaged");
    if (!Within(header.e_phoff, uint64(header.e_phnum) * sizeof(Elf64_Phdr), size))
        return Refuse(reason, "its program headers reach past the end of the file");
    if (header.e_shoff != 0 &&
        (header.e_shentsize != sizeof(Elf64_Shdr) ||
         !Within(header.e_shoff, uint64(header.e_shnum) * sizeof(Elf64_Shdr), size)))
        return Refuse(reason, "its section headers reach past the end of the file");

    int32 loads = 0;
    int32 dynamics = 0;
    Elf64_Phdr dynamic{};
    for (int32 i = 0; i < header.e_phnum; i++) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes + header.e_phoff + uint64(i) * sizeof(segment),
                    sizeof(segment));
        if (!Within(segment.p_offset, segment.p_filesz, size))
            return RefuseSegment(reason, i, "reaches past the end of the file");
        if (segment.p_type == PT_DYNAMIC) {
            dynamic = segment;
            dynamics++;
        }
        if (segment.p_type != PT_LOAD)
            continue;
        loads++;
        if (segment.p_filesz > segment.p_memsz)
            return RefuseSegment(reason, i, "holds more of the file than it maps");
        if (segment.p_align > 1 &&
            ((segment.p_align & (segment.p_align - 1)) != 0 ||
             segment.p_offset % segment.p_align != segment.p_vaddr % segment.p_align))
            return RefuseSegment(reason, i, "is not aligned as its mapping needs");
    }
    if (loads == 0)
        return Refuse(reason, "the library has no loadable segment");
    if (dynamics != 1)
        return Refuse(reason, "the library has no single dynamic section");
    for (int32 i = 0; i < header.e_phnum; i++) {
        Elf64_Phdr segment;
        std::memcpy(&segment, bytes + header.e_phoff + uint64(i) * sizeof(segment),
                    sizeof(segment));
        if (segment.p_type == PT_LOAD && dynamic.p_offset >= segment.p_offset &&
            dynamic.p_filesz <= segment.p_filesz &&
            dynamic.p_offset - segment.p_offset <= segment.p_filesz - dynamic.p_filesz)
            return kOK;
    }
    return Refuse(reason, "its dynamic section lies outside its loaded segments");
}

int32 CheckBundleLibrary(const std::string& bundlePath, std::string& error)
{
    const std::string library = vst3::BundleLibraryPath(bundlePath);
    if (library.empty())
        return kOK;
    const int file = open(library.c_str(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        return kOK; // missing or unreadable: the loader says which
    struct stat info;
    std::string reason;
    int32 status = kOK;
    if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode)) {
        status = Refuse(reason, "it is not a plain file");
    } else if (info.st_size == 0) {
        status = Refuse(reason, "the file is empty");
    } else {
        void* image = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, file, 0);
        if (image == MAP_FAILED) {
            status = Refuse(reason, std::strerror(errno));
        } else {
            status =
                CheckLibraryImage(static_cast<const uint8*>(image), size_t(info.st_size), reason);
            munmap(image, size_t(info.st_size));
        }
    }
    close(file);
    if (status != kOK)
        error = "refusing to load " + library + ": " + reason;
    return status;
}
