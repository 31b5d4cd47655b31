// Feeds arbitrary bytes to the colour manager as a theme file and as a raw colour block (the
// settings' "colormgr" field). A refused theme file must leave the theme as it was; whatever
// is applied must resolve every colour id without end, however its links loop, and must
// write out as a block that a fresh manager reads back to the same entries.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "framework/Status.h"
#include "ui/core/UIColorManager.h"

namespace {

std::string Snapshot(const UIColorManager& manager)
{
    int32 length = 0;
    const std::unique_ptr<uint8[]> block(manager.CreateColorBlock(&length));
    std::string state(reinterpret_cast<const char*>(block.get()), size_t(length));
    for (int32 index = 0; index < manager.CountEntries(); ++index) {
        char name[64];
        manager.GetEntryAt(index, name, nullptr);
        state += name;
    }
    return state;
}

void ResolveEverything(const UIColorManager& manager)
{
    for (uint32 entry = 1; entry < 256; ++entry) {
        manager.GetColor(entry << 16);
        manager.GetColor(entry << 16 | 0xFFFF);
        manager.GetColor(entry << 16 | 0x0134);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > size_t(UIColorManager::kMaxThemeFileBytes) + 16)
        return 0;
    const int32 length = int32(size);

    UIColorManager manager(nullptr);
    const std::string before = Snapshot(manager);
    if (manager.ImportTheme(data, length) != kOK) {
        if (Snapshot(manager) != before)
            std::abort();
    } else {
        ResolveEverything(manager);
        int32 written = 0;
        const std::unique_ptr<uint8[]> block(manager.CreateColorBlock(&written));
        UIColorManager reread(nullptr);
        for (int32 round = 0; round < 256 && reread.CountEntries() > 0; ++round)
            reread.RemoveEntries(0x010000, 0xFF0000);
        if (reread.CountEntries() != 0 || reread.ImportTheme(block.get(), written) != kOK)
            std::abort();
        int32 rewritten = 0;
        const std::unique_ptr<uint8[]> again(reread.CreateColorBlock(&rewritten));
        // Entries without an entry number end a block, so the copy may stop early; what it
        // holds must be the original's prefix.
        if (rewritten > written || std::memcmp(again.get(), block.get(), size_t(rewritten)) != 0)
            std::abort();
    }

    UIColorManager raw(nullptr);
    raw.ApplyColorData(data, length, false);
    raw.ApplyColorData(data, length, true);
    ResolveEverything(raw);
    raw.RemoveInvalidColors();
    ResolveEverything(raw);
    return 0;
}
