#include "ui/core/UIIconsFile.h"

#include "platform/os/Files.h"
#include "platform/os/Process.h"
#include "platform/os/ReplacingFile.h"
#include "ui/core/PBitmap.h"
#include "ui/core/UIIcons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kChildFolderVariable = "KESTROVA_ICON_CACHE_CHILD_FOLDER";

// Pixels made up for a key: every byte depends on the key's size and the entry's number.
std::vector<uint8> MadePixels(int32 width, int32 height, int32 number)
{
    std::vector<uint8> pixels(size_t(width) * size_t(height) * 4);
    for (size_t at = 0; at < pixels.size(); ++at)
        pixels[at] = uint8(at * 7 + size_t(number) * 13);
    return pixels;
}

std::vector<uint8> ReadWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8>(std::istreambuf_iterator<char>(in), {});
}

void WriteWholeFile(const std::string& path, const std::vector<uint8>& bytes)
{
    ASSERT_EQ(os::WriteFileReplacing(path.c_str(), bytes.data(), int32(bytes.size())), 0);
}

// The icon a fresh render gives for a row of the table at size x size.
std::unique_ptr<PBitmap> FreshRender(uint32 key, uint32 argb, int32 size)
{
    for (int32 index = 0; index < CountIconRows(); ++index) {
        const UIIconRow* row = IconRowAt(index);
        if (row->key == key)
            return std::unique_ptr<PBitmap>(RenderSvgTemplate(FindIconTemplate(row->templateName),
                                                              row->kind, size, size, argb));
    }
    return nullptr;
}

bool SamePixels(const PBitmap& a, const PBitmap& b)
{
    return a.width == b.width && a.height == b.height && a.pixels != nullptr &&
           b.pixels != nullptr &&
           std::memcmp(a.pixels, b.pixels, size_t(a.width) * size_t(a.height) * 4) == 0;
}

// Whether a library whose file name holds `name` is mapped into this process now.
bool IsMapped(const char* name)
{
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(name) != std::string::npos;
}

// A data folder of its own for each test; the process-wide icon state as a new process has it
// before and after.
class IconCacheFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrova-icons-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        fFolder = pattern;
        fPath = fFolder + "/" + IconRasterFile::kFileName;
        ForgetCachedIcons();
        SetIconCacheFolder(fFolder.c_str());
    }
    void TearDown() override
    {
        SetIconCacheFolder(nullptr);
        SetIconRendererLibrary(nullptr);
        ForgetCachedIcons();
        std::error_code error;
        std::filesystem::remove_all(fFolder, error);
    }
    // This process as a new one would start over the same data folder.
    void StartAgain()
    {
        ForgetCachedIcons();
        SetIconCacheFolder(nullptr);
        SetIconCacheFolder(fFolder.c_str());
    }

    std::string fFolder;
    std::string fPath;
};

} // namespace

TEST(UIIconsFileTest, WriteReadWriteGivesTheSameBytes)
{
    IconRasterFile file;
    const std::string texts[] = {"<svg>a</svg>", "<svg>b</svg>", ""};
    const std::vector<uint8> one = MadePixels(3, 5, 1);
    const std::vector<uint8> two = MadePixels(24, 24, 2);
    file.Add({3, 3, 5, texts[0]}, one.data());
    file.Add({4, 24, 24, texts[1]}, two.data());
    file.Add({0, 24, 24, texts[0]}, two.data()); // another kind: another entry
    file.Add({3, 3, 5, texts[0]}, two.data());   // kept already: ignored
    EXPECT_EQ(file.Count(), 3);
    EXPECT_TRUE(file.Changed());
    file.SetRenderer("/lib/librsvg-2.so.2\t100\t200\n");

    const std::vector<uint8> image = file.Write();
    IconRasterFile read;
    ASSERT_TRUE(read.Read(image.data(), image.size()));
    EXPECT_EQ(read.Count(), 3);
    EXPECT_FALSE(read.Changed());
    EXPECT_EQ(read.Renderer(), "/lib/librsvg-2.so.2\t100\t200\n");
    EXPECT_EQ(read.Write(), image);
    const std::vector<uint8>* found = read.Find({3, 3, 5, texts[0]});
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(*found, one);
    ASSERT_NE(read.Find({4, 24, 24, texts[1]}), nullptr);
    EXPECT_EQ(*read.Find({4, 24, 24, texts[1]}), two);
    // Every part of the key counts.
    EXPECT_EQ(read.Find({3, 5, 3, texts[0]}), nullptr);
    EXPECT_EQ(read.Find({2, 3, 5, texts[0]}), nullptr);
    EXPECT_EQ(read.Find({3, 3, 5, "<svg>a</svg> "}), nullptr);
    EXPECT_EQ(read.Find({3, 3, 5, texts[2]}), nullptr);

    // Keys out of bounds are never kept, so never written.
    IconRasterFile bounded;
    bounded.Add({5, 3, 5, texts[0]}, one.data());
    bounded.Add({3, 0, 5, texts[0]}, one.data());
    bounded.Add({3, kMaxIconSize + 1, 1, texts[0]}, one.data());
    bounded.Add({3, 3, 5, texts[0]}, nullptr);
    EXPECT_EQ(bounded.Count(), 0);
}

// A file that is not whole, of this version and inside the bounds gives no entries, however it
// differs, and the reader stays inside the bytes it was given (the sanitizer build sees that).
TEST(UIIconsFileTest, DamagedOrForeignFilesGiveNoEntries)
{
    IconRasterFile file;
    const std::vector<uint8> pixels = MadePixels(2, 2, 3);
    file.Add({3, 2, 2, "<svg/>"}, pixels.data());
    const std::vector<uint8> good = file.Write();
    // Header 16 bytes, entry header 16, text 6, pixels 16, renderer 4, checksum 8.
    ASSERT_EQ(good.size(), 66u);

    // Rewrites the checksum of an image changed on purpose, so only the change is judged.
    const auto sealed = [](std::vector<uint8> image) {
        const uint64 hash = IconRasterFile::Checksum(image.data(), image.size() - 8);
        for (size_t at = 0; at < 8; ++at)
            image[image.size() - 8 + at] = uint8(hash >> (8 * at));
        return image;
    };
    const auto withWord = [&](size_t offset, uint32 value) {
        std::vector<uint8> image = good;
        for (size_t at = 0; at < 4; ++at)
            image[offset + at] = uint8(value >> (8 * at));
        return sealed(image);
    };
    struct Case {
        const char* what;
        std::vector<uint8> image;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"the magic alone", std::vector<uint8>(good.begin(), good.begin() + 8)},
        {"another magic", withWord(0, 0x45474E50)},
        {"another version", withWord(8, IconRasterFile::kVersion + 1)},
        {"more entries than it holds", withWord(12, 2)},
        {"fewer entries than it holds", withWord(12, 0)},
        {"entries past the bound", withWord(12, uint32(IconRasterFile::kMaxEntries + 1))},
        {"an unknown kind", withWord(16, 5)},
        {"no width", withWord(20, 0)},
        {"too wide", withWord(20, uint32(kMaxIconSize + 1))},
        {"a huge height", withWord(24, 0xFFFFFFFF)},
        {"a text past the end", withWord(28, 0x7FFFFFFF)},
        {"a text past the bound", withWord(28, uint32(IconRasterFile::kMaxTextBytes + 1))},
        {"a pixel row short", withWord(20, 3)},
        {"a renderer past the end", withWord(54, 1)},
        {"a renderer past the bound", withWord(54, uint32(IconRasterFile::kMaxRendererBytes + 1))},
    };
    std::vector<uint8> longer = good;
    longer.insert(longer.end() - 8, 0);
    cases.push_back({"a byte after the last entry", sealed(longer)});
    for (size_t cut = 0; cut < good.size(); ++cut)
        cases.push_back({"cut short", std::vector<uint8>(good.begin(), good.begin() + cut)});
    for (size_t at = 0; at < good.size(); ++at) {
        std::vector<uint8> flipped = good;
        flipped[at] ^= 0x10;
        cases.push_back({"a byte changed", flipped});
    }
    std::vector<uint8> huge(IconRasterFile::kMaxBytes + 1, 0);
    std::copy(good.begin(), good.begin() + 16, huge.begin());
    cases.push_back({"past the size bound", sealed(huge)});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IconRasterFile read;
        read.Add({3, 1, 1, "kept before"}, pixels.data());
        EXPECT_FALSE(read.Read(c.image.data(), c.image.size()));
        EXPECT_EQ(read.Count(), 0);
    }
    IconRasterFile read;
    EXPECT_TRUE(read.Read(good.data(), good.size()));
    EXPECT_FALSE(read.Read(nullptr, 0));
}

// The file keeps at most kMaxEntries entries and kMaxBytes bytes, and what this session used
// comes first, whether it was read or rendered.
TEST(UIIconsFileTest, TheBoundKeepsWhatThisSessionUsedFirst)
{
    const std::vector<uint8> pixel = MadePixels(1, 1, 0);
    IconRasterFile full;
    for (int32 number = 0; number < IconRasterFile::kMaxEntries; ++number)
        full.Add({3, 1, 1, "icon " + std::to_string(number)}, pixel.data());
    const std::vector<uint8> image = full.Write();

    IconRasterFile session;
    ASSERT_TRUE(session.Read(image.data(), image.size()));
    ASSERT_EQ(session.Count(), IconRasterFile::kMaxEntries);
    const std::string last = "icon " + std::to_string(IconRasterFile::kMaxEntries - 1);
    EXPECT_NE(session.Find({3, 1, 1, last}), nullptr);
    EXPECT_NE(session.Find({3, 1, 1, "icon 7"}), nullptr);
    session.Add({3, 1, 1, "new icon"}, pixel.data());
    const std::vector<uint8> bounded = session.Write();

    IconRasterFile next;
    ASSERT_TRUE(next.Read(bounded.data(), bounded.size()));
    EXPECT_EQ(next.Count(), IconRasterFile::kMaxEntries);
    EXPECT_NE(next.Find({3, 1, 1, last}), nullptr);
    EXPECT_NE(next.Find({3, 1, 1, "icon 7"}), nullptr);
    EXPECT_NE(next.Find({3, 1, 1, "new icon"}), nullptr);
    // The one that no longer fits: the last of those this session did not use.
    const std::string dropped = "icon " + std::to_string(IconRasterFile::kMaxEntries - 2);
    EXPECT_EQ(next.Find({3, 1, 1, dropped}), nullptr);
    EXPECT_NE(next.Find({3, 1, 1, "icon 0"}), nullptr);

    // Bytes: 1024 x 1024 icons are 4 MB each, and only as many as fit are written.
    IconRasterFile large;
    const std::vector<uint8> big = MadePixels(1024, 1024, 1);
    for (int32 number = 0; number < 5; ++number)
        large.Add({3, 1024, 1024, "big " + std::to_string(number)}, big.data());
    const std::vector<uint8> largeImage = large.Write();
    EXPECT_LE(largeImage.size(), IconRasterFile::kMaxBytes);
    IconRasterFile largeRead;
    ASSERT_TRUE(largeRead.Read(largeImage.data(), largeImage.size()));
    EXPECT_EQ(largeRead.Count(), 3);
    EXPECT_NE(largeRead.Find({3, 1024, 1024, "big 0"}), nullptr);
    EXPECT_EQ(largeRead.Find({3, 1024, 1024, "big 4"}), nullptr);
}

// Icons served from the file are byte for byte the icons a render gives, and an icon the file
// holds is not rendered again.
TEST_F(IconCacheFileTest, IconsFromTheFileAreTheRenderedIcons)
{
    const uint32 keys[] = {'gear', 'star', 'live', 'pia3', 'lock'};
    for (const uint32 key : keys)
        ASSERT_NE(GetIconBitmap(key, 0xFF336699, 19), nullptr);
    EXPECT_FALSE(os::IsReadableFile(fPath.c_str())); // nothing written before the save
    ASSERT_EQ(SaveIconCache(), 0);
    const std::vector<uint8> written = ReadWholeFile(fPath);
    ASSERT_FALSE(written.empty());
    ASSERT_EQ(SaveIconCache(), 0); // nothing new: the file stays as it is
    EXPECT_EQ(ReadWholeFile(fPath), written);

    StartAgain();
    const int32 loads = CountIconRendererLoads();
    SetIconRendererLibrary("libkestrova-no-such-renderer.so.0"); // a render would be empty
    for (const uint32 key : keys) {
        SCOPED_TRACE(key);
        const PBitmap* icon = GetIconBitmap(key, 0xFF336699, 19);
        ASSERT_NE(icon, nullptr);
        SetIconRendererLibrary(nullptr);
        EXPECT_TRUE(SamePixels(*icon, *FreshRender(key, 0xFF336699, 19)));
        SetIconRendererLibrary("libkestrova-no-such-renderer.so.0");
    }
    // The renders above for the comparison are the only loads.
    EXPECT_EQ(CountIconRendererLoads(), loads + int32(std::size(keys)));
    ASSERT_EQ(SaveIconCache(), 0); // everything came from the file: nothing new to write
    EXPECT_EQ(ReadWholeFile(fPath), written);
}

// A damaged file is ignored: the icons are rendered, and the next write replaces it.
TEST_F(IconCacheFileTest, ADamagedFileIsRenderedOverAndReplaced)
{
    ASSERT_NE(GetIconBitmap('gear', 0xFF000000, 20), nullptr);
    ASSERT_EQ(SaveIconCache(), 0);
    std::vector<uint8> damaged = ReadWholeFile(fPath);
    ASSERT_GT(damaged.size(), 100u);
    // The same icons from another librsvg or cairo, or from a renderer unknown.
    const auto fromRenderer = [&damaged](const std::string& renderer) {
        IconRasterFile file;
        EXPECT_TRUE(file.Read(damaged.data(), damaged.size()));
        EXPECT_NE(file.Renderer().find("librsvg"), std::string::npos) << file.Renderer();
        file.SetRenderer(renderer);
        return file.Write();
    };
    const std::vector<uint8> otherRenderer = fromRenderer("/lib/librsvg-2.so.2\t1\t2\n");
    const std::vector<uint8> unknownRenderer = fromRenderer("");
    damaged[damaged.size() / 2] ^= 0xFF;
    for (const std::vector<uint8>& bytes :
         {damaged, std::vector<uint8>(damaged.begin(), damaged.begin() + 40),
          std::vector<uint8>{'P', 'N', 'G'}, otherRenderer, unknownRenderer}) {
        WriteWholeFile(fPath, bytes);
        StartAgain();
        const PBitmap* icon = GetIconBitmap('gear', 0xFF000000, 20);
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(SamePixels(*icon, *FreshRender('gear', 0xFF000000, 20)));
        ASSERT_EQ(SaveIconCache(), 0);
        const std::vector<uint8> replaced = ReadWholeFile(fPath);
        IconRasterFile read;
        ASSERT_TRUE(read.Read(replaced.data(), replaced.size()));
        EXPECT_EQ(read.Count(), 1);
        EXPECT_NE(read.Renderer().find("librsvg"), std::string::npos);
    }
    // A folder that is gone writes nothing and fails nothing.
    SetIconCacheFolder((fFolder + "/gone").c_str());
    EXPECT_EQ(SaveIconCache(), 0);
    EXPECT_FALSE(os::IsFolder((fFolder + "/gone").c_str()));
}

// Two instances over one data folder: each keeps what the other wrote, and saving while the
// other draws leaves a whole file.
TEST_F(IconCacheFileTest, TwoInstancesShareTheFile)
{
    ASSERT_NE(GetIconBitmap('gear', 0xFF112233, 16), nullptr);
    ASSERT_EQ(SaveIconCache(), 0);
    StartAgain(); // the second instance, in a process of its own
    ASSERT_NE(GetIconBitmap('star', 0xFF112233, 16), nullptr);
    ASSERT_EQ(SaveIconCache(), 0);
    std::vector<uint8> bytes = ReadWholeFile(fPath);
    IconRasterFile both;
    ASSERT_TRUE(both.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(both.Count(), 2);

    // Two windows of one process drawing new icons and closing at once.
    std::vector<std::thread> windows;
    for (int32 window = 0; window < 2; ++window) {
        windows.emplace_back([window] {
            for (int32 size = 10; size < 30; ++size) {
                GetIconBitmap(window == 0 ? 'lock' : 'play', 0xFF445566, size);
                SaveIconCache();
            }
        });
    }
    for (std::thread& window : windows)
        window.join();
    ASSERT_EQ(SaveIconCache(), 0);
    bytes = ReadWholeFile(fPath);
    IconRasterFile all;
    ASSERT_TRUE(all.Read(bytes.data(), bytes.size()));
    EXPECT_EQ(all.Count(), 2 + 2 * 20);
}

// Without the renderer's libraries every icon is a surface of its size without pixels, drawn
// as nothing, and none of them is kept in the file.
TEST_F(IconCacheFileTest, WithoutTheRendererIconsAreEmpty)
{
    SetIconRendererLibrary("libkestrova-no-such-renderer.so.0");
    for (const int32 size : {1, 17, 64}) {
        SCOPED_TRACE(size);
        const PBitmap* icon = GetIconBitmap('gear', 0xFFFFFFFF, size);
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->pixels, nullptr);
        EXPECT_EQ(icon->width, size);
        EXPECT_EQ(icon->height, size);
        PBitmap target(PRect{0, 0, 80, 80});
        target.CopyRect(*icon, PRect{0, 0, 80, 80}, kDrawBlend);
        EXPECT_EQ(target.PixelAt(0, 0), 0u);
        const std::unique_ptr<PBitmap> rendered(RenderSvgTemplate(
            FindIconTemplate("gear"), kIconWidthHeightColor, size, size + 1, 0xFFFFFFFF));
        EXPECT_EQ(rendered->pixels, nullptr);
        EXPECT_EQ(rendered->width, size + 1);
        EXPECT_EQ(rendered->height, size);
    }
    EXPECT_EQ(SaveIconCache(), 0);
    EXPECT_FALSE(os::IsReadableFile(fPath.c_str()));
    SetIconRendererLibrary(nullptr); // back: the next icon draws again
    const PBitmap* drawn = GetIconBitmap('gear', 0xFFFFFFFF, 18);
    EXPECT_TRUE(SamePixels(*drawn, *FreshRender('gear', 0xFFFFFFFF, 18)));
}

// In a new process the renderer's libraries are not mapped; an icon from the file maps none of
// them, and the first icon that must be rendered maps librsvg. The test runs this program again
// as that process, over a data folder it filled.
TEST_F(IconCacheFileTest, ANewProcessLoadsTheRendererOnlyToRender)
{
    if (const char* folder = std::getenv(kChildFolderVariable)) {
        for (const char* library : {"librsvg", "libcairo", "libgobject", "libglib"})
            EXPECT_FALSE(IsMapped(library)) << library;
        EXPECT_FALSE(IsIconRendererLoaded());
        SetIconCacheFolder(folder);
        const PBitmap* cached = GetIconBitmap('gear', 0xFF336699, 19);
        ASSERT_NE(cached, nullptr);
        EXPECT_NE(cached->pixels, nullptr);
        EXPECT_FALSE(IsMapped("librsvg"));
        EXPECT_EQ(CountIconRendererLoads(), 0);
        const PBitmap* rendered = GetIconBitmap('star', 0xFF336699, 19);
        ASSERT_NE(rendered, nullptr);
        EXPECT_NE(rendered->pixels, nullptr);
        EXPECT_TRUE(IsMapped("librsvg"));
        EXPECT_TRUE(IsIconRendererLoaded());
        EXPECT_TRUE(SamePixels(*cached, *FreshRender('gear', 0xFF336699, 19)));
        return;
    }
    ASSERT_NE(GetIconBitmap('gear', 0xFF336699, 19), nullptr);
    ASSERT_EQ(SaveIconCache(), 0);
    setenv(kChildFolderVariable, fFolder.c_str(), 1);
    const os::ProgramResult child = os::RunProgram(
        {"/proc/self/exe",
         "--gtest_filter=IconCacheFileTest.ANewProcessLoadsTheRendererOnlyToRender"});
    unsetenv(kChildFolderVariable);
    ASSERT_TRUE(child.started);
    EXPECT_EQ(child.exitStatus, 0) << child.output;
    EXPECT_NE(child.output.find("[  PASSED  ] 1 test"), std::string::npos) << child.output;
}
