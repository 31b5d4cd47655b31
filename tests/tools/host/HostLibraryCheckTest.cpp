// The check of a bundle's library before it is loaded: the built module passes, every kind
// of damage to a copy of it is refused with its reason, and a session refuses a bundle whose
// library is cut short instead of dying of SIGBUS inside the system's loader.
#include "tools/host/HostLibraryCheck.h"

#include <gtest/gtest.h>

#include <elf.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "framework/Status.h"
#include "tools/host/HostRun.h"
#include "tools/host/PluginSession.h"

namespace {

// CheckBundleLibrary takes only the bundle's folder, while the image tests need the library's
// bytes, so the path inside the bundle is spelled out here.
const std::string kLibrary = std::string(KESTROVA_BUNDLE) + "/Contents/x86_64-linux/Kestrova.so";

// The module's bytes, read from disk at the first call and shared by the tests of this process.
// The reference is to the one shared copy, so a test that damages an image must copy it first. A
// failed read is reported only in the test that called first; the size assertions in the image
// tests stop them from indexing into too few bytes.
std::vector<uint8>& Module()
{
    static std::vector<uint8> bytes = [] {
        std::vector<uint8> read;
        EXPECT_EQ(kOK, ReadWholeFile(kLibrary, read));
        return read;
    }();
    return bytes;
}

// A view into the image's own bytes, not a copy: writing through it damages the image. The image
// must hold a whole ELF header, and a resize may leave the reference dangling.
Elf64_Ehdr& Header(std::vector<uint8>& image)
{
    return *reinterpret_cast<Elf64_Ehdr*>(image.data());
}

// The `nth` segment of a type, counted from 0 among the segments of that type alone, as a view
// that writes into the image.
Elf64_Phdr& Segment(std::vector<uint8>& image, uint16 type, int32 nth = 0)
{
    const Elf64_Ehdr& header = Header(image);
    for (int32 i = 0; i < header.e_phnum; i++) {
        auto& segment =
            *reinterpret_cast<Elf64_Phdr*>(image.data() + header.e_phoff + i * sizeof(Elf64_Phdr));
        // `nth` goes down only on a matching type, since && stops before it otherwise. With nth =
        // 1 the first match compares 1 and leaves 0, and the second match is returned.
        if (segment.p_type == type && nth-- == 0)
            return segment;
    }
    ADD_FAILURE() << "no segment of type " << type;
    // The test has failed by now; the first program header only gives the caller a valid reference
    // to go on with.
    return *reinterpret_cast<Elf64_Phdr*>(image.data() + header.e_phoff);
}

} // namespace

TEST(HostLibraryCheckTest, TheBuiltModulePasses)
{
    std::vector<uint8>& module = Module();
    ASSERT_GT(module.size(), 4096u);
    std::string reason;
    EXPECT_EQ(kOK, CheckLibraryImage(module.data(), module.size(), reason)) << reason;
    std::string error;
    EXPECT_EQ(kOK, CheckBundleLibrary(KESTROVA_BUNDLE, error)) << error;
}

TEST(HostLibraryCheckTest, DamagedImagesAreRefusedWithTheirReason)
{
    const std::vector<uint8>& module = Module();
    ASSERT_GT(module.size(), 4096u);
    std::vector<uint8> probe = module;
    // Copied by value from an undamaged image, so the cases below can work out where to cut
    // whatever they do to their own image.
    const Elf64_Ehdr header = Header(probe);
    const Elf64_Phdr lastLoad = Segment(probe, PT_LOAD, 3); // the module has four
    // The reason is part of each case, so a refusal on other grounds fails too. Some values are
    // picked to overflow: a program header offset of 2^64 - 9 plus one 56-byte entry wraps round
    // to 47, which a plain sum would take for a place inside the file. The cut at 200 bytes cannot
    // hold the table, as four loads and a dynamic section alone need 5 * 56 = 280.
    const struct {
        const char* name;
        std::function<void(std::vector<uint8>&)> damage;
        const char* reason;
    } cases[] = {
        {"empty", [](auto& image) { image.clear(); }, "shorter than an ELF header"},
        {"cut in the header", [](auto& image) { image.resize(40); }, "shorter than an ELF header"},
        {"cut in the program headers", [](auto& image) { image.resize(200); },
         "program headers reach past"},
        {"cut in the middle", [](auto& image) { image.resize(image.size() / 2); },
         "past the end of the file"},
        {"cut inside the last loadable segment",
         [&](auto& image) {
             Header(image).e_shoff = 0; // no section headers to be cut first
             // One byte short of the segment's end: with offset 12288 and 256 bytes in the file it
             // ends at 12544, and the image keeps 12543.
             image.resize(lastLoad.p_offset + lastLoad.p_filesz - 1);
         },
         "segment"},
        {"cut before the section headers", [&](auto& image) { image.resize(header.e_shoff + 1); },
         "section headers reach past"},
        {"not ELF", [](auto& image) { image[1] = 'X'; }, "not an ELF file"},
        {"32-bit", [](auto& image) { image[EI_CLASS] = ELFCLASS32; }, "64-bit little-endian"},
        {"big-endian", [](auto& image) { image[EI_DATA] = ELFDATA2MSB; }, "64-bit little-endian"},
        {"a program", [](auto& image) { Header(image).e_type = ET_EXEC; }, "not a shared library"},
        {"for another machine", [](auto& image) { Header(image).e_machine = EM_AARCH64; },
         "not built for x86-64"},
        {"odd program header size", [](auto& image) { Header(image).e_phentsize = 32; },
         "program headers are damaged"},
        {"no program headers", [](auto& image) { Header(image).e_phnum = 0; },
         "program headers are damaged"},
        {"program headers far off", [](auto& image) { Header(image).e_phoff = ~uint64(0) - 8; },
         "program headers reach past"},
        {"a segment far off", [](auto& image) { Segment(image, PT_LOAD, 1).p_offset = 1ull << 62; },
         "reaches past the end of the file"},
        {"a segment longer than the file",
         [](auto& image) { Segment(image, PT_LOAD, 2).p_filesz = ~uint64(0); },
         "reaches past the end of the file"},
        {"more file than memory",
         [](auto& image) {
             Elf64_Phdr& load = Segment(image, PT_LOAD, 0);
             // A segment may take more memory than file, the rest being zeroed, but never less;
             // one byte less is the smallest breach.
             load.p_memsz = load.p_filesz - 1;
         },
         "holds more of the file than it maps"},
        {"misaligned", [](auto& image) { Segment(image, PT_LOAD, 1).p_vaddr += 8; }, "not aligned"},
        {"no dynamic section", [](auto& image) { Segment(image, PT_DYNAMIC).p_type = PT_NULL; },
         "no single dynamic section"},
        {"the dynamic section outside the loads",
         [](auto& image) { Segment(image, PT_DYNAMIC).p_offset = Header(image).e_shoff; },
         "outside its loaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so no damage carries over to the next.
        std::vector<uint8> image = module;
        c.damage(image);
        std::string reason;
        EXPECT_EQ(kFailed, CheckLibraryImage(image.data(), image.size(), reason));
        EXPECT_NE(std::string::npos, reason.find(c.reason)) << reason;
    }
}

TEST(HostLibraryCheckTest, ASessionRefusesACutLibraryInsteadOfCrashing)
{
    // The threadsafe style runs the test binary anew for the child, which goes through this test
    // again up to its own EXPECT_EXIT instead of continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The process id keeps runs side by side apart. The child has another id, so it writes and
    // opens a cut library in a folder of its own.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kestrova-cut-" + std::to_string(getpid()));
    const std::vector<uint8>& module = Module();
    // From a small part to nearly all of the file: a module of 1,000,000 bytes is cut to 100,000,
    // 500,000 and 995,904.
    for (const size_t size : {module.size() / 10, module.size() / 2, module.size() - 4096}) {
        SCOPED_TRACE(size);
        const std::filesystem::path bundle = folder / "Cut.vst3";
        std::filesystem::create_directories(bundle / "Contents" / "x86_64-linux");
        const std::string library = (bundle / "Contents" / "x86_64-linux" / "Cut.so").string();
        ASSERT_EQ(kOK, WriteWholeFile(library, std::vector<uint8>(module.begin(),
                                                                  module.begin() + long(size))));
        // In a child of its own: before the check, this load died of SIGBUS.
        EXPECT_EXIT(
            {
                PluginSession session;
                const bool refused = session.Open(bundle.string()) == kFailed &&
                                     session.Error().find("refusing to load") == 0 &&
                                     session.Error().find("Cut.so") != std::string::npos;
                std::_Exit(refused ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
        std::string error;
        // The check called directly must refuse the same file, so the session's refusal above is
        // not the only evidence.
        EXPECT_EQ(kFailed, CheckBundleLibrary(bundle.string(), error));
    }
    std::filesystem::remove_all(folder);
}
