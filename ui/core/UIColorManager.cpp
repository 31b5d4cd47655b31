// The colour manager: the entry list, its 256-slot index, link resolution and the 'V4cs'
// colour blocks of settings and theme files.
//
// Delicate points. GetColor runs for nearly every colour drawn, from the drawing threads of
// every plug-in object, while message handlers may switch the theme: every operation holds
// fLock, and the index is rebuilt inside the change that made it stale, so a lookup is a
// few array accesses under the lock. Colour
// blocks come from outside (settings files, theme files): they are read with every length
// checked against the bytes left, and a link chain that loops back on itself ends after
// kMaxLinkDepth steps instead of recursing forever.
#include "ui/core/UIColorManager.h"

#include "framework/DebugCheck.h"
#include "framework/PBuffer.h"
#include "framework/PFile.h"
#include "framework/PMessage.h"
#include "framework/Status.h"
#include "ui/core/UIColor.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// The 'V4cs' block. Little-endian, no padding:
//   uint32  tag 0x73633456 (bytes "V4cs")
//   then per entry, in list order:
//   uint32  id
//   uint32  value
// The older tagless form is a run of 12-byte records: uint32 id, uint32 unused, uint32 value.
constexpr int32 kTagBytes = 4;
constexpr int32 kPairBytes = 8;
constexpr int32 kLegacyRecordBytes = 12;

// The defaults SetDefaultEntries registers, in this order. The names are what the colour
// settings panel shows, the trailing space of the pop-up help background included.
struct DefaultEntry {
    uint32 id;
    const char* name;
    uint32 value;
};

constexpr DefaultEntry kDefaultEntries[] = {
    {0xF00000, "Window background", 0xFF1F1F1F},
    {0xF10000, "Global selection active", 0xFF089EFD},
    {0xF20000, "Global selection inactive", 0xFF999999},
    {0xF30000, "Normal text", 0xFFFFFFFF},
    {0xF40000, "Text on active selection", 0xFFFFFFFF},
    {0xF50000, "Text on inactive selection", 0xFFAAAAAA},
    {0xF60000, "List background", 0x00F00000},
    {0xF70000, "List selection active", 0x00F10000},
    {0xF80000, "List selection inactive", 0x00F20000},
    {0xF90000, "List text normal", 0x00F30000},
    {0xFA0000, "List text on active selection", 0x00F40000},
    {0xFB0000, "List text on inactive selection", 0x00F50000},
    {0xFC0000, "List collapse triangle", 0x00F10000},
    {0xFD0000, "Pop-up help background ", 0xFF076AFF},
    {0xFE0000, "Pop-up help text", 0xFFFFFFFF},
    {0xFF0000, "Label color", 0xFFCCCCCC},
    {0xE40000, "Slider background", 0x00F00000},
    {0xE50000, "Slider selected range", 0xFF0085E3},
    {0xE60000, "Slider text normal", 0x00F30000},
    {0xE70000, "Slider min/max text", 0xFFA0A0A0},
    {0x87FFFF, "Slider corner rounding", 0x00000005},
    {0x880000, "Slider edge color", 0x20FFFFFF},
    {0xE00000, "Tab unselected", 0x00F0024E},
    {0xE10000, "Tab selected", 0xFF089EFD},
    {0xE20000, "Tab unselected text", 0xFFE6E6E6},
    {0xE30000, "Tab selected text", 0xFF000000},
    {0xEEFFFF, "Tab unselected shading", 0x00000001},
    {0xEFFFFF, "Tab selected shading", 0x00000002},
    {0xE80000, "Text field normal", 0x00F00000},
    {0xE90000, "Text field selected", 0xFFFFFFFF},
    {0xEA0000, "Text field text normal", 0x00F30000},
    {0xEB0000, "Text field text selected", 0xFF000000},
    {0xEC0000, "Text field border normal", 0x00F00134},
    {0xED0000, "Text field border selected", 0x00F10000},
    {0xB00000, "Button background", 0x00F00000},
    {0xB10000, "Button hover", 0x20FFFFFF},
    {0xB20000, "Button text", 0xFFECECEC},
    {0xB40000, "Button edge", 0xFF747474},
    {0xB5FFFF, "Button edge width", 0x00000001},
    {0xB3FFFF, "Button corner rounding", 0x00000004},
    {0xB6FFFF, "Button shading", 0x00000001},
    {0xA00000, "SVG button color (restart)", 0xFFFFFFFF},
    {0xA10000, "SVG button selected color (restart)", 0x00F10000},
    {0xA30000, "SVG button hover color", 0x00F00134},
    {0xAE0000, "Error message background", 0xFFED4B4B},
    {0xAF0000, "Info message background", 0xFF0070D3},
    {0xBB0000, "Menu item background", 0x00F00000},
    {0xBC0000, "Menu item text", 0x00B20000},
    {0xBD0000, "Menu item selected background", 0x00F10000},
    {0xBE0000, "Menu item selected text", 0x00BC0000},
    {0xBF0000, "Menu item disabled text", 0x00B2024E},
    {0xC00000, "Selected button background", 0x00F10000},
    {0xC20000, "Selected button text", 0x00F40000},
    {0xC40000, "Selected button edge", 0xFF808080},
    {0xC5FFFF, "Selected button edge width", 0x00000001},
    {0xC3FFFF, "Selected button corner rounding", 0x00000004},
    {0xC6FFFF, "Selected button shading", 0x00000001},
    {0x800000, "Scrollbar background", 0x00F0011A},
    {0x810000, "Scrollbar knob color", 0x0080014E},
    {0x820000, "Scrollbar knob hover color", 0x00810000},
    {0x830000, "Scrollbar knob drag color", 0x00800182},
    {0x84FFFF, "Scrollbar width", 0x00000000},
    {0x85FFFF, "Scrollbar bevel strength", 0x00000002},
    {0x860000, "Scrollbar arrow color", 0x00800268},
    {0x3B0000, "Modal pop-up edge color", 0xFF089EFD},
    {0x3CFFFF, "Modal pop-up edge width", 0x00000002},
    {0x3DFFFF, "Modal pop-up corner rounding", 0x00000008},
};
static_assert(sizeof(kDefaultEntries) / sizeof(kDefaultEntries[0]) == 67);

uint32 ReadUInt32(const uint8* bytes)
{
    return uint32(bytes[0]) | uint32(bytes[1]) << 8 | uint32(bytes[2]) << 16 |
           uint32(bytes[3]) << 24;
}

void WriteUInt32(uint8* bytes, uint32 value)
{
    bytes[0] = uint8(value);
    bytes[1] = uint8(value >> 8);
    bytes[2] = uint8(value >> 16);
    bytes[3] = uint8(value >> 24);
}

bool IsLink(uint32 value)
{
    return value >= 1 && value <= 0x00FFFFFF;
}

// The pairs of a colour block, in block order, read before anything changes.
std::vector<UIColorPair> ParseColorBlock(const uint8* bytes, int32 length)
{
    std::vector<UIColorPair> pairs;
    if (bytes == nullptr || length <= 0)
        return pairs;
    if (length >= kTagBytes && ReadUInt32(bytes) == UIColorManager::kColorBlockTag) {
        const int32 count = (length - kTagBytes) / kPairBytes;
        pairs.reserve(size_t(count));
        for (int32 k = 0; k < count; ++k) {
            const uint8* pair = bytes + kTagBytes + k * kPairBytes;
            const uint32 id = ReadUInt32(pair);
            if (ColorIDEntry(id) == 0)
                break;
            pairs.push_back({id, ReadUInt32(pair + 4)});
        }
        return pairs;
    }
    const int32 count = length / kLegacyRecordBytes;
    pairs.reserve(size_t(count));
    for (int32 k = 0; k < count; ++k) {
        const uint8* record = bytes + k * kLegacyRecordBytes;
        pairs.push_back({ReadUInt32(record), ReadUInt32(record + 8)});
    }
    return pairs;
}

void CopyName(char* destination, const char* name)
{
    std::memset(destination, 0, UIColorManager::kMaxNameLength + 1);
    if (name != nullptr)
        std::memcpy(destination, name, strnlen(name, UIColorManager::kMaxNameLength));
}

// The process-wide manager and its count of plug-in units.
struct SharedManager {
    std::mutex lock; // held by Resolve too, so the last Release cannot delete under it
    UIColorManager* manager = nullptr;
    int32 references = 0;
};

SharedManager& Shared()
{
    static SharedManager shared;
    return shared;
}

} // namespace

UIColorManager::UIColorManager(const PMessage* settings)
{
    SetDefaultEntries();
    SelectBuiltInTheme("Dark V5", false);
    LoadSettings(settings);
}

UIColorManager::~UIColorManager()
{
    for (color_entry* entry : fEntries)
        delete entry;
}

UIColorManager* UIColorManager::Acquire(const PMessage* settings)
{
    SharedManager& shared = Shared();
    std::lock_guard lock(shared.lock);
    if (shared.manager == nullptr)
        shared.manager = new UIColorManager(settings);
    ++shared.references;
    return shared.manager;
}

void UIColorManager::Release()
{
    SharedManager& shared = Shared();
    std::lock_guard lock(shared.lock);
    DEBUG_CHECK(shared.references > 0, "Release without a matching Acquire");
    if (shared.references <= 0 || --shared.references > 0)
        return;
    delete shared.manager;
    shared.manager = nullptr;
}

UIColorManager* UIColorManager::Get()
{
    SharedManager& shared = Shared();
    std::lock_guard lock(shared.lock);
    return shared.manager;
}

uint32 UIColorManager::Resolve(uint32 value, uint32 fallback)
{
    SharedManager& shared = Shared();
    std::lock_guard lock(shared.lock);
    return shared.manager != nullptr ? shared.manager->GetColor(value) : fallback;
}

void UIColorManager::SetEntry(uint32 id, uint32 value, const char* name)
{
    ExclusiveLock lock(fLock);
    SetEntryLocked(id, value, name);
    RebuildLocked();
}

void UIColorManager::SetEntryLocked(uint32 id, uint32 value, const char* name)
{
    if (const auto found = fByID.find(id); found != fByID.end()) {
        CopyName(found->second->name, name);
        return;
    }
    if (fEntries.Count() >= kMaxEntries)
        return;
    auto entry = std::make_unique<color_entry>();
    entry->id = id;
    entry->value = value;
    CopyName(entry->name, name);
    fByID.emplace(id, entry.get());
    fEntries.AddItem(entry.release()); // the list owns it
}

bool UIColorManager::SetEntryValue(uint32 id, uint32 value)
{
    ExclusiveLock lock(fLock);
    const auto found = fByID.find(id);
    if (found == fByID.end())
        return false;
    found->second->value = value;
    return true;
}

void UIColorManager::RemoveEntries(uint32 firstID, uint32 lastID)
{
    if (firstID > lastID)
        return;
    ExclusiveLock lock(fLock);
    // 64-bit steps: a last id near 0xFFFFFFFF must not wrap the loop around.
    for (uint64 n = firstID; n <= lastID; n += 0x10000) {
        const uint32 number = ColorIDEntry(uint32(n));
        for (int32 index = 0; index < fEntries.Count(); ++index) {
            if (ColorIDEntry(fEntries.ItemAt(index)->id) == number) {
                delete fEntries.DetachItemAt(index);
                break;
            }
        }
    }
    RebuildLocked();
}

int32 UIColorManager::CountEntries() const
{
    SharedLock lock(fLock);
    return fEntries.Count();
}

void UIColorManager::GetEntryAt(int32 index, char* name, uint32* id) const
{
    SharedLock lock(fLock);
    const color_entry* entry = fEntries.ItemAt(index);
    if (name != nullptr)
        CopyName(name, entry != nullptr ? entry->name : nullptr);
    if (id != nullptr)
        *id = entry != nullptr ? entry->id : 0;
}

uint32 UIColorManager::GetEntryLink(uint32 id) const
{
    SharedLock lock(fLock);
    const auto found = fByID.find(id & ~uint32(0xFFF));
    if (found == fByID.end() || !IsLink(found->second->value))
        return 0;
    return found->second->value;
}

void UIColorManager::RemoveInvalidColors()
{
    ExclusiveLock lock(fLock);
    int32 index = 0;
    while (index < fEntries.Count()) {
        const color_entry* entry = fEntries.ItemAt(index);
        if (entry->name[0] == '\0' || ColorIDEntry(entry->id) == 0 || (entry->id >> 24) != 0)
            delete fEntries.DetachItemAt(index);
        else
            ++index;
    }
    RebuildLocked();
}

void UIColorManager::SetDefaultEntries()
{
    ExclusiveLock lock(fLock);
    for (const DefaultEntry& entry : kDefaultEntries)
        SetEntryLocked(entry.id, entry.value, entry.name);
    RebuildLocked();
}

void UIColorManager::RebuildLocked()
{
    std::memset(fIndex, 0, sizeof(fIndex));
    fByID.clear();
    fByID.reserve(size_t(fEntries.Count()));
    for (color_entry* entry : fEntries) {
        fByID.emplace(entry->id, entry); // the first of an id wins, as in list order
        if ((entry->id >> 24) == 0 && fIndex[ColorIDEntry(entry->id)] == nullptr)
            fIndex[ColorIDEntry(entry->id)] = entry;
    }
}

uint32 UIColorManager::GetColor(uint32 value) const
{
    if (!IsColorID(value))
        return value;
    SharedLock lock(fLock);
    // Follow the links down to a value that is no id with an entry, remembering each
    // step's modifier; then apply them from the innermost link outward, which is what
    // resolving each link "with its own modifier" amounts to.
    uint16 modifiers[kMaxLinkDepth];
    int32 depth = 0;
    uint32 current = value;
    while (IsColorID(current)) {
        const color_entry* entry = fIndex[ColorIDEntry(current)];
        if (entry == nullptr)
            break; // an id without an entry stands for itself
        if (depth == kMaxLinkDepth)
            return kLinkLoopColor;
        modifiers[depth++] = uint16(current & 0xFFF);
        current = entry->value;
    }
    uint32 color = current;
    while (depth > 0) {
        const uint32 modifier = modifiers[--depth];
        if (modifier != 0)
            color = ApplyModifier(color, modifier);
    }
    return color;
}

uint32 UIColorManager::ApplyModifier(uint32 base, uint32 modifierAndAmount)
{
    return ApplyColorModifier(base, modifierAndAmount);
}

uint8* UIColorManager::CreateColorBlock(int32* size) const
{
    SharedLock lock(fLock);
    const int32 length = kTagBytes + kPairBytes * fEntries.Count();
    auto block = std::make_unique<uint8[]>(size_t(length));
    WriteUInt32(block.get(), kColorBlockTag);
    uint8* out = block.get() + kTagBytes;
    for (const color_entry* entry : fEntries) {
        WriteUInt32(out, entry->id);
        WriteUInt32(out + 4, entry->value);
        out += kPairBytes;
    }
    if (size != nullptr)
        *size = length;
    return block.release(); // the caller's
}

void UIColorManager::WriteColors(PMessage* message) const
{
    if (message == nullptr)
        return;
    int32 length = 0;
    const std::unique_ptr<uint8[]> block(CreateColorBlock(&length));
    message->ReplaceData("colormgr", 'DATA', uint32(length), block.get());
}

void UIColorManager::ReadColors(const PMessage* message)
{
    // Nested "theme" messages are followed in a loop: a settings message from outside may
    // nest them as deep as its image allows.
    while (message != nullptr) {
        const void* data = nullptr;
        uint32 size = 0;
        if (message->FindData("theme", 'MSGG', &data, &size) == kOK && data != nullptr) {
            message = static_cast<const PMessage*>(data);
            continue;
        }
        if (message->FindData("colormgr", 'DATA', &data, &size) == kOK && size <= uint32(INT32_MAX))
            ApplyColorData(data, int32(size), false);
        return;
    }
}

void UIColorManager::ApplyColorData(const void* block, int32 length, bool existingOnly)
{
    const std::vector<UIColorPair> pairs =
        ParseColorBlock(static_cast<const uint8*>(block), length);
    ExclusiveLock lock(fLock);
    ApplyPairsLocked(pairs.data(), int32(pairs.size()), existingOnly);
}

void UIColorManager::ApplyPairsLocked(const UIColorPair* pairs, int32 count, bool existingOnly)
{
    for (int32 k = 0; k < count; ++k) {
        if (const auto found = fByID.find(pairs[k].id); found != fByID.end())
            found->second->value = pairs[k].value;
        else if (!existingOnly)
            SetEntryLocked(pairs[k].id, pairs[k].value, nullptr);
    }
    RebuildLocked();
}

int32 UIColorManager::LoadSettings(const PMessage* settings)
{
    if (settings == nullptr)
        return kFailed;
    // The current place of the theme first, then where older versions kept it.
    static const char* const kPaths[][3] = {
        {"theme", nullptr, nullptr},
        {"ColorManager", "theme", nullptr},
        {"Editor", "ColorManager", "theme"},
    };
    for (const auto& path : kPaths) {
        const PMessage* message = settings;
        for (const char* name : path) {
            if (name == nullptr || message == nullptr)
                break;
            const void* data = nullptr;
            uint32 size = 0;
            message = message->FindData(name, 'MSGG', &data, &size) == kOK
                          ? static_cast<const PMessage*>(data)
                          : nullptr;
        }
        if (message != nullptr) {
            ReadColors(message);
            return kOK;
        }
    }
    return kFailed;
}

void UIColorManager::SaveSettings(PMessage* settings) const
{
    if (settings == nullptr)
        return;
    auto theme = std::make_unique<PMessage>();
    WriteColors(theme.get());
    settings->RemoveName("theme");
    settings->AddData("theme", 'MSGG', 0, theme.release()); // takes ownership
}

void UIColorManager::SelectBuiltInTheme(const char* name, bool existingOnly)
{
    if (name == nullptr)
        return;
    for (int32 index = 0; index < CountBuiltInColorThemes(); ++index) {
        const UIColorTheme* theme = BuiltInColorThemeAt(index);
        if (std::strcmp(theme->name, name) == 0) {
            ExclusiveLock lock(fLock);
            ApplyPairsLocked(theme->pairs, theme->count, existingOnly);
            return;
        }
    }
}

int32 UIColorManager::ImportTheme(const void* data, int32 size)
{
    const uint8* bytes = static_cast<const uint8*>(data);
    if (bytes == nullptr || size < kTagBytes || size > kMaxThemeFileBytes ||
        ReadUInt32(bytes) != kColorBlockTag || (size - kTagBytes) % kPairBytes != 0)
        return kFailed;
    ApplyColorData(data, size, false);
    return kOK;
}

int32 UIColorManager::ReadThemeFile(const char* path)
{
    PFile file(path, kFileModeRead);
    if (file.Status() != kOK)
        return kFailed;
    const int64 size = file.GetSize();
    if (size < kTagBytes || size > kMaxThemeFileBytes)
        return kFailed;
    std::vector<uint8> bytes(static_cast<size_t>(size));
    if (file.Read(bytes.data(), int32(size)) != int32(size))
        return kFailed;
    return ImportTheme(bytes.data(), int32(size));
}

int32 UIColorManager::WriteThemeFile(const char* path) const
{
    int32 length = 0;
    const std::unique_ptr<uint8[]> block(CreateColorBlock(&length));
    if (block == nullptr || length < 0)
        return kFailed;
    PBuffer bytes;
    bytes.SetView(block.get(), length);
    bytes.SetPosition(length);
    return bytes.SaveFile(path); // whole or not at all
}
