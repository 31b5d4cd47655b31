#include "ui/core/UIColorManager.h"

#include "framework/PMessage.h"
#include "framework/Status.h"
#include "ui/core/UIColor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// Everything a reader could change: the block of ids and values, then every name.
std::string Snapshot(const UIColorManager& manager)
{
    int32 length = 0;
    const std::unique_ptr<uint8[]> block(manager.CreateColorBlock(&length));
    std::string state(reinterpret_cast<const char*>(block.get()), size_t(length));
    for (int32 index = 0; index < manager.CountEntries(); ++index) {
        char name[64];
        manager.GetEntryAt(index, name, nullptr);
        state += name;
        state += '\n';
    }
    return state;
}

void AppendUInt32(std::vector<uint8>& bytes, uint32 value)
{
    for (int32 shift = 0; shift < 32; shift += 8)
        bytes.push_back(uint8(value >> shift));
}

std::vector<uint8> Block(std::initializer_list<UIColorPair> pairs)
{
    std::vector<uint8> bytes;
    AppendUInt32(bytes, UIColorManager::kColorBlockTag);
    for (const UIColorPair& pair : pairs) {
        AppendUInt32(bytes, pair.id);
        AppendUInt32(bytes, pair.value);
    }
    return bytes;
}

const UIColorTheme* Theme(const char* name)
{
    for (int32 index = 0; index < CountBuiltInColorThemes(); ++index) {
        if (std::strcmp(BuiltInColorThemeAt(index)->name, name) == 0)
            return BuiltInColorThemeAt(index);
    }
    return nullptr;
}

uint32 ThemeValue(const char* themeName, uint32 id)
{
    const UIColorTheme* theme = Theme(themeName);
    for (int32 k = 0; k < theme->count; ++k) {
        if (theme->pairs[k].id == id)
            return theme->pairs[k].value;
    }
    return 0xDEADBEEF;
}

} // namespace

TEST(UIColorManagerTest, LiteralAndPlainValuesPassThrough)
{
    UIColorManager manager(nullptr);
    for (const uint32 value : {0x01000000u, 0xFF123456u, 0xFFFFFFFFu, 0x42u, 0u, 0xFFu}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(manager.GetColor(value), value);
    }
}

TEST(UIColorManagerTest, DefaultsUnderDarkV5)
{
    UIColorManager manager(nullptr);
    const struct {
        uint32 id;
        uint32 expected;
    } cases[] = {
        {0xF60000, 0xFF2F2F2F}, // "List background": a link to the window background
        {0xEC0000, 0xFF595959}, // a link with modifier 1, amount 0x34
        {0x87FFFF, 5},          // "Slider corner rounding", a numeric entry
        {0xF00000, 0xFF2F2F2F}, // the theme's value replaced the default
        {0xBE0000, 0xFFFFFFFF}, // two links deep: BE -> BC -> B2
        {0xF00134, 0xFF595959}, // a modifier on the id itself
        {0xAB0000, 0xAB0000},   // no entry: the id stands for itself
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(manager.GetColor(c.id), c.expected);
    }

    // The defaults first, in their order and named; then the rest of "Dark V5", unnamed.
    char name[64];
    uint32 id = 0;
    manager.GetEntryAt(0, name, &id);
    EXPECT_STREQ(name, "Window background");
    EXPECT_EQ(id, 0xF00000u);
    manager.GetEntryAt(13, name, &id);
    EXPECT_STREQ(name, "Pop-up help background ");
    manager.GetEntryAt(66, name, &id);
    EXPECT_STREQ(name, "Modal pop-up corner rounding");
    manager.GetEntryAt(67, name, &id);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(id, 0x200000u);

    std::set<uint32> ids;
    for (int32 index = 0; index < manager.CountEntries(); ++index) {
        manager.GetEntryAt(index, name, &id);
        ids.insert(id);
    }
    EXPECT_EQ(int32(ids.size()), manager.CountEntries());
    const UIColorTheme* v5 = Theme("Dark V5");
    for (int32 k = 0; k < v5->count; ++k)
        ids.insert(v5->pairs[k].id);
    EXPECT_EQ(int32(ids.size()), manager.CountEntries()); // nothing beyond defaults and theme

    manager.GetEntryAt(-1, name, &id);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(id, 0u);
    manager.GetEntryAt(manager.CountEntries(), name, &id);
    EXPECT_EQ(id, 0u);
}

TEST(UIColorManagerTest, BuiltInThemeTables)
{
    ASSERT_EQ(CountBuiltInColorThemes(), 7);
    EXPECT_EQ(BuiltInColorThemeAt(7), nullptr);
    EXPECT_EQ(BuiltInColorThemeAt(-1), nullptr);
    const struct {
        const char* name;
        int32 count;
    } themes[] = {{"Dark V5", 158},          {"Dark", 152},   {"Dark V4", 152},
                  {"Dark With Orange", 152}, {"Desert", 152}, {"Windy 10", 152},
                  {"OS Y Light", 152}};
    std::set<uint32> v5Ids;
    for (int32 k = 0; k < Theme("Dark V5")->count; ++k)
        v5Ids.insert(Theme("Dark V5")->pairs[k].id);
    for (const auto& t : themes) {
        SCOPED_TRACE(t.name);
        const UIColorTheme* theme = Theme(t.name);
        ASSERT_NE(theme, nullptr);
        EXPECT_EQ(theme->count, t.count);
        std::set<uint32> ids;
        for (int32 k = 0; k < theme->count; ++k)
            ids.insert(theme->pairs[k].id);
        EXPECT_EQ(int32(ids.size()), theme->count); // no id twice
        for (const uint32 id : ids)
            EXPECT_TRUE(v5Ids.count(id) != 0) << std::hex << id;
        if (t.count == 152) {
            for (const uint32 id :
                 {0x240000u, 0x350000u, 0x970000u, 0xAE0000u, 0xAF0000u, 0xB10000u})
                EXPECT_EQ(ids.count(id), 0u) << std::hex << id;
        }
    }
    EXPECT_EQ(Theme("Dark")->pairs, Theme("Dark V4")->pairs);

    const struct {
        const char* theme;
        uint32 id;
        uint32 value;
    } values[] = {
        {"Dark", 0xF00000, 0xFF3A3A3A},
        {"Dark", 0xE10000, 0xFF089EFD},
        {"Dark", 0x300000, 0x00F0011A},
        {"Dark", 0xF70000, 0x00F1024E}, // unchanged from "Dark V5"
        {"Dark With Orange", 0xE10000, 0x00F10000},
        {"Dark With Orange", 0xF10000, 0xFFFF8E00},
        {"Dark With Orange", 0xE50000, 0x00F10000},
        {"Dark With Orange", 0x380000, 0xFF202020},
        {"Desert", 0xF00000, 0xFFE7E4D8},
        {"Desert", 0xE00000, 0x00F0021A},
        {"Desert", 0xB40000, 0xFF7F7B72},
        {"Windy 10", 0xE10000, 0xFFFFFFFF},
        {"Windy 10", 0x800000, 0xFFE8E8E8},
        {"OS Y Light", 0xF10000, 0xFF1181FF},
        {"OS Y Light", 0xE40000, 0xFFFFFFFF},
        {"OS Y Light", 0xE50000, 0x00F10182},
        {"OS Y Light", 0x250000, 0xFFBEE0BE},
    };
    for (const auto& v : values) {
        SCOPED_TRACE(std::string(v.theme) + " " + std::to_string(v.id));
        EXPECT_EQ(ThemeValue(v.theme, v.id), v.value);
    }
}

// Every id of every theme, and every default, resolves to a colour or a number under every
// theme: no link points at an entry that is not there, and none loops.
TEST(UIColorManagerTest, EveryThemeAnswersEveryID)
{
    for (int32 index = 0; index < CountBuiltInColorThemes(); ++index) {
        const UIColorTheme* theme = BuiltInColorThemeAt(index);
        SCOPED_TRACE(theme->name);
        UIColorManager manager(nullptr);
        manager.SelectBuiltInTheme(theme->name, false);
        for (int32 entry = 0; entry < manager.CountEntries(); ++entry) {
            uint32 id = 0;
            char name[64];
            manager.GetEntryAt(entry, name, &id);
            const uint32 color = manager.GetColor(id);
            EXPECT_TRUE(IsLiteralColor(color) || color < 0x100) << std::hex << id;
            EXPECT_NE(color, UIColorManager::kLinkLoopColor) << std::hex << id;
        }
    }
}

TEST(UIColorManagerTest, SelectBuiltInTheme)
{
    UIColorManager manager(nullptr);
    const int32 entries = manager.CountEntries();
    manager.SelectBuiltInTheme("Desert", true);
    EXPECT_EQ(manager.GetColor(0xF00000), 0xFFE7E4D8u);
    EXPECT_EQ(manager.GetColor(0xF30000), 0xFF000000u);
    EXPECT_EQ(manager.CountEntries(), entries);

    // Names match exactly; anything else changes nothing.
    const std::string before = Snapshot(manager);
    for (const char* name : {"dark v5", "Dark V5 ", "", "Unknown"}) {
        SCOPED_TRACE(name);
        manager.SelectBuiltInTheme(name, false);
        EXPECT_EQ(Snapshot(manager), before);
    }
    manager.SelectBuiltInTheme(nullptr, false);
    EXPECT_EQ(Snapshot(manager), before);

    manager.SelectBuiltInTheme("Dark V5", true);
    EXPECT_EQ(manager.GetColor(0xF00000), 0xFF2F2F2Fu);
}

TEST(UIColorManagerTest, SetEntryKeepsAnExistingValue)
{
    UIColorManager manager(nullptr);
    const int32 entries = manager.CountEntries();
    manager.SetEntry(0x200000, 0xFF112233, "Workspace"); // "Dark V5" already supplied it
    EXPECT_EQ(manager.CountEntries(), entries);
    EXPECT_EQ(manager.GetColor(0x200000), 0xFF2F2F2Fu);
    char name[64];
    manager.GetEntryAt(67, name, nullptr);
    EXPECT_STREQ(name, "Workspace");

    manager.SetEntry(0x500000, 0xFFBAFFBF, "PLAY button color");
    EXPECT_EQ(manager.CountEntries(), entries + 1);
    EXPECT_EQ(manager.GetColor(0x500000), 0xFFBAFFBFu);

    const std::string longName(100, 'x');
    manager.SetEntry(0x510000, 0xFF000001, longName.c_str());
    manager.GetEntryAt(entries + 1, name, nullptr);
    EXPECT_EQ(std::string(name), longName.substr(0, 63));

    EXPECT_TRUE(manager.SetEntryValue(0x510000, 0xFF000002));
    EXPECT_EQ(manager.GetColor(0x510000), 0xFF000002u);
    EXPECT_FALSE(manager.SetEntryValue(0x520000, 0xFF000002));
}

TEST(UIColorManagerTest, EntryLinks)
{
    UIColorManager manager(nullptr);
    const struct {
        uint32 id;
        uint32 expected;
    } cases[] = {
        {0xF60000, 0x00F00000}, {0xEC0000, 0x00F00134}, {0xEC0ABC, 0x00F00134},
        {0xF00000, 0},          {0x87FFFF, 0},          {0xAB0000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(manager.GetEntryLink(c.id), c.expected);
    }
}

TEST(UIColorManagerTest, RemoveEntries)
{
    UIColorManager manager(nullptr);
    manager.SetEntry(0xBA0000, 0xFF112233, "Extra");
    EXPECT_EQ(manager.GetColor(0xBA0000), 0xFF112233u);
    const int32 entries = manager.CountEntries();
    manager.RemoveEntries(0xBA0000, 0xBA0000);
    EXPECT_EQ(manager.CountEntries(), entries - 1);
    EXPECT_EQ(manager.GetColor(0xBA0000), 0xBA0000u);

    manager.RemoveEntries(0x110000, 0x100000); // first > last
    EXPECT_EQ(manager.CountEntries(), entries - 1);
    manager.RemoveEntries(0x100000, 0x1B0000); // twelve theme entries
    EXPECT_EQ(manager.CountEntries(), entries - 13);
    EXPECT_EQ(manager.GetColor(0x150000), 0x150000u);
    manager.RemoveEntries(0xFFFF0000, 0xFFFFFFFF); // ends without wrapping around
    EXPECT_EQ(manager.GetColor(0xFF0000), 0xFF0000u);
}

TEST(UIColorManagerTest, ApplyColorData)
{
    UIColorManager manager(nullptr);
    const int32 entries = manager.CountEntries();

    const std::vector<uint8> known = Block({{0xF00000, 0xFF010203}, {0xC10000, 0xFF445566}});
    manager.ApplyColorData(known.data(), int32(known.size()), true);
    EXPECT_EQ(manager.GetColor(0xF00000), 0xFF010203u);
    EXPECT_EQ(manager.GetColor(0xC10000), 0xC10000u); // existing only: not added
    EXPECT_EQ(manager.CountEntries(), entries);

    manager.ApplyColorData(known.data(), int32(known.size()), false);
    EXPECT_EQ(manager.GetColor(0xC10000), 0xFF445566u);
    EXPECT_EQ(manager.CountEntries(), entries + 1);
    manager.RemoveInvalidColors(); // unnamed entries go, and with them the theme's extras
    EXPECT_EQ(manager.GetColor(0xC10000), 0xC10000u);
    EXPECT_EQ(manager.CountEntries(), 67);

    // A block of the tag alone, and one whose second pair has no entry number.
    const std::string before = Snapshot(manager);
    const std::vector<uint8> tagOnly = Block({});
    manager.ApplyColorData(tagOnly.data(), int32(tagOnly.size()), false);
    EXPECT_EQ(Snapshot(manager), before);
    const std::vector<uint8> stops =
        Block({{0xF30000, 0xFF0000FF}, {0x000123, 0xFF00FF00}, {0xF40000, 0xFF00FF00}});
    manager.ApplyColorData(stops.data(), int32(stops.size()), false);
    EXPECT_EQ(manager.GetColor(0xF30000), 0xFF0000FFu);
    EXPECT_EQ(manager.GetColor(0xF40000), 0xFFFFFFFFu);

    // A block ending inside a pair stops at its last whole pair.
    std::vector<uint8> cut = Block({{0xF30000, 0xFF0000FE}, {0xF40000, 0xFF00FF00}});
    cut.resize(cut.size() - 1);
    manager.ApplyColorData(cut.data(), int32(cut.size()), false);
    EXPECT_EQ(manager.GetColor(0xF30000), 0xFF0000FEu);
    EXPECT_EQ(manager.GetColor(0xF40000), 0xFFFFFFFFu);

    // The older form: 12-byte records without a tag.
    std::vector<uint8> legacy;
    for (const uint32 word : {0xF30000u, 0xAAAAAAAAu, 0xFF123456u, 0xF40000u, 0u, 0xFF654321u})
        AppendUInt32(legacy, word);
    manager.ApplyColorData(legacy.data(), int32(legacy.size()), true);
    EXPECT_EQ(manager.GetColor(0xF30000), 0xFF123456u);
    EXPECT_EQ(manager.GetColor(0xF40000), 0xFF654321u);

    const std::string unchanged = Snapshot(manager);
    manager.ApplyColorData(nullptr, 100, false);
    manager.ApplyColorData(legacy.data(), -5, false);
    manager.ApplyColorData(legacy.data(), 0, false);
    EXPECT_EQ(Snapshot(manager), unchanged);
}

TEST(UIColorManagerTest, LinkLoopsEndAtTheFallback)
{
    const struct {
        const char* name;
        std::vector<UIColorPair> pairs;
        uint32 id;
    } cases[] = {
        {"itself", {{0xF00000, 0x00F00000}}, 0xF00000},
        {"itself, modified", {{0xF00000, 0x00F00134}}, 0xF00000},
        {"two entries", {{0xF00000, 0x00F10000}, {0xF10000, 0x00F00000}}, 0xF60000},
        {"numeric id", {{0x87FFFF, 0x0087FFFF}}, 0x87FFFF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UIColorManager manager(nullptr);
        std::vector<uint8> block = Block({});
        for (const UIColorPair& pair : c.pairs) {
            AppendUInt32(block, pair.id);
            AppendUInt32(block, pair.value);
        }
        manager.ApplyColorData(block.data(), int32(block.size()), false);
        EXPECT_EQ(manager.GetColor(c.id), UIColorManager::kLinkLoopColor);
        EXPECT_EQ(manager.GetColor(0xF20000), 0xFF999999u); // the rest is unharmed
    }
}

TEST(UIColorManagerTest, SettingsRoundTrip)
{
    PMessage settings('Sett');
    {
        UIColorManager manager(nullptr);
        manager.SelectBuiltInTheme("Windy 10", false);
        manager.SetEntry(0x500000, 0xFFBAFFBF, "PLAY button color");
        settings.AddString("theme", "a field of another type, removed too");
        manager.SaveSettings(&settings);
        manager.SaveSettings(&settings);
        EXPECT_EQ(settings.IndexOf("theme", 'ANYT', 1), -1); // exactly one "theme"
    }
    UIColorManager restored(&settings);
    EXPECT_EQ(restored.GetColor(0xF00000), 0xFFF0F0F0u);
    EXPECT_EQ(restored.GetColor(0x500000), 0xFFBAFFBFu);
    EXPECT_EQ(restored.LoadSettings(&settings), kOK);

    // Where older versions kept the theme.
    const void* data = nullptr;
    uint32 size = 0;
    ASSERT_EQ(settings.FindData("theme", 'MSGG', &data, &size), kOK);
    const PMessage& theme = *static_cast<const PMessage*>(data);
    auto colorManager = std::make_unique<PMessage>();
    colorManager->AddData("theme", 'MSGG', 0, new PMessage(theme));
    PMessage older;
    older.AddData("ColorManager", 'MSGG', 0, new PMessage(*colorManager));
    PMessage oldest;
    auto editor = std::make_unique<PMessage>();
    editor->AddData("ColorManager", 'MSGG', 0, colorManager.release());
    oldest.AddData("Editor", 'MSGG', 0, editor.release());
    for (const PMessage* message : {&older, &oldest}) {
        UIColorManager manager(nullptr);
        EXPECT_EQ(manager.LoadSettings(message), kOK);
        EXPECT_EQ(manager.GetColor(0xF00000), 0xFFF0F0F0u);
    }

    // Nothing to read: -1 and "Dark V5" stays.
    PMessage empty;
    UIColorManager manager(&empty);
    EXPECT_EQ(manager.LoadSettings(&empty), kFailed);
    EXPECT_EQ(manager.LoadSettings(nullptr), kFailed);
    EXPECT_EQ(manager.GetColor(0xF00000), 0xFF2F2F2Fu);

    // ReadColors follows nested themes to the innermost one.
    PMessage nested;
    auto inner = std::make_unique<PMessage>(theme);
    nested.AddData("theme", 'MSGG', 0, inner.release());
    manager.ReadColors(&nested);
    EXPECT_EQ(manager.GetColor(0xF00000), 0xFFF0F0F0u);
}

TEST(UIColorManagerTest, ThemeFileRoundTrip)
{
    UIColorManager source(nullptr);
    source.SelectBuiltInTheme("OS Y Light", false);
    const std::string path = testing::TempDir() + "UIColorManagerTest.kvTHEME";
    ASSERT_EQ(source.WriteThemeFile(path.c_str()), kOK);

    UIColorManager target(nullptr);
    ASSERT_EQ(target.ReadThemeFile(path.c_str()), kOK);
    EXPECT_EQ(target.GetColor(0xF10000), 0xFF1181FFu);
    int32 sourceLength = 0, targetLength = 0;
    const std::unique_ptr<uint8[]> sourceBlock(source.CreateColorBlock(&sourceLength));
    const std::unique_ptr<uint8[]> targetBlock(target.CreateColorBlock(&targetLength));
    ASSERT_EQ(sourceLength, targetLength);
    EXPECT_EQ(std::memcmp(sourceBlock.get(), targetBlock.get(), size_t(sourceLength)), 0);
    EXPECT_EQ(std::memcmp(sourceBlock.get(), "V4cs", 4), 0);
    std::remove(path.c_str());

    const std::string before = Snapshot(target);
    EXPECT_EQ(target.ReadThemeFile(path.c_str()), kFailed); // gone
    EXPECT_EQ(target.ReadThemeFile(nullptr), kFailed);
    EXPECT_EQ(Snapshot(target), before);
}

TEST(UIColorManagerTest, ImportThemeRefusesBadBlocks)
{
    std::vector<uint8> tooLong = Block({});
    tooLong.resize(size_t(UIColorManager::kMaxThemeFileBytes) + 8, 0x11);
    std::vector<uint8> untagged = Block({{0xF00000, 0xFF000000}});
    untagged[0] = 'v';
    std::vector<uint8> halfPair = Block({{0xF00000, 0xFF000000}});
    halfPair.resize(halfPair.size() - 4);
    const struct {
        const char* name;
        std::vector<uint8> bytes;
    } cases[] = {
        {"empty", {}},         {"short tag", {'V', '4', 'c'}},
        {"no tag", untagged},  {"half a pair", halfPair},
        {"too long", tooLong},
    };
    UIColorManager manager(nullptr);
    const std::string before = Snapshot(manager);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.ImportTheme(c.bytes.data(), int32(c.bytes.size())), kFailed);
        EXPECT_EQ(Snapshot(manager), before);
    }
    EXPECT_EQ(manager.ImportTheme(nullptr, 12), kFailed);
    EXPECT_EQ(Snapshot(manager), before);
}

// A theme file has no length field, so cutting it after a whole pair leaves a shorter valid
// file; every other cut must be refused and leave the theme as it was.
TEST(UIColorManagerTest, ImportThemeTruncations)
{
    UIColorManager source(nullptr);
    source.SelectBuiltInTheme("Desert", false);
    int32 length = 0;
    const std::unique_ptr<uint8[]> block(source.CreateColorBlock(&length));

    UIColorManager target(nullptr);
    const std::string before = Snapshot(target);
    for (int32 cut = 0; cut < length; ++cut) {
        SCOPED_TRACE(cut);
        if (cut >= 4 && (cut - 4) % 8 == 0)
            continue;
        EXPECT_EQ(target.ImportTheme(block.get(), cut), kFailed);
        EXPECT_EQ(Snapshot(target), before);
    }
    EXPECT_EQ(target.ImportTheme(block.get(), 4 + 8), kOK); // the first pair alone
    EXPECT_EQ(target.GetColor(0xF00000), 0xFFE7E4D8u);
    EXPECT_EQ(target.GetColor(0xF30000), 0xFFFFFFFFu);
}

TEST(UIColorManagerTest, ProcessWideManager)
{
    EXPECT_EQ(UIColorManager::Get(), nullptr);
    EXPECT_EQ(UIColorManager::Resolve(0xF00000, 0xFF303030), 0xFF303030u);
    UIColorManager* first = UIColorManager::Acquire(nullptr);
    UIColorManager* second = UIColorManager::Acquire(nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(UIColorManager::Get(), first);
    EXPECT_EQ(UIColorManager::Resolve(0xF00000, 0xFF303030), 0xFF2F2F2Fu);
    EXPECT_EQ(UIColorManager::Resolve(0xFF303030, 0), 0xFF303030u);
    UIColorManager::Release();
    EXPECT_EQ(UIColorManager::Get(), first);
    UIColorManager::Release();
    EXPECT_EQ(UIColorManager::Get(), nullptr);
}

// Drawing threads resolve colours while another thread switches themes and edits entries;
// every answer must be one of the two themes' values.
TEST(UIColorManagerTest, LookupsWhileTheThemeChanges)
{
    UIColorManager manager(nullptr);
    std::atomic<bool> done{false};
    std::atomic<int32> wrong{0};
    std::vector<std::thread> readers;
    for (int32 t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const uint32 color = manager.GetColor(0xF60000);
                if (color != 0xFF2F2F2F && color != 0xFFE7E4D8)
                    wrong.fetch_add(1);
            }
        });
    }
    for (int32 round = 0; round < 100; ++round) {
        manager.SelectBuiltInTheme(round % 2 == 0 ? "Desert" : "Dark V5", false);
        manager.SetEntry(0x600000 + uint32(round % 16) * 0x10000, 0xFF000000, "x");
        manager.RemoveEntries(0x600000, 0x6F0000);
    }
    done.store(true);
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(wrong.load(), 0);
}
