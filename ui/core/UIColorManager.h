// UIColorManager.h — the process-wide theme: named colour entries, the built-in themes and
// the 'V4cs' colour blocks kept in the settings and in theme files.
//
// An entry is addressed by its entry number (bits 16-23 of its id) and holds a literal ARGB
// colour, a link to another entry (a colour id as UIColor.h encodes it) or a plain number
// (numeric entries have ids 0xNNFFFF). Widgets keep colour values and resolve them with GetColor
// each time they draw, so a theme change recolours everything at the next redraw.
//
// Threads: one manager serves the drawing threads and message handlers of every plug-in
// object in the process. Every operation holds the manager's lock for a few array accesses,
// so a lookup never sees the index while another thread rebuilds it or changes the entries.
#pragma once

#include "framework/TList.h"
#include "framework/Types.h"

#include <mutex>
#include <unordered_map>

class PMessage;

struct color_entry {
    uint32 id;     // entry number in bits 16-23; numeric entries 0xNNFFFF
    uint32 value;  // literal ARGB, a link (0x100-0xFFFFFF) or a plain number below 0x100
    char name[64]; // NUL-terminated; empty for entries only a colour block brought in
};

// One (id, value) pair of a colour block or of a built-in theme.
struct UIColorPair {
    uint32 id;
    uint32 value;
};

// A built-in theme: its name as the theme menu shows it and its block, in block order.
struct UIColorTheme {
    const char* name;
    const UIColorPair* pairs;
    int32 count;
};

// The built-in themes ("Dark V5", "Dark", "Dark V4", "Dark With Orange", "Desert",
// "Windy 10", "OS Y Light"); "Dark" and "Dark V4" share one block. UIColorThemes.cpp.
int32 CountBuiltInColorThemes();
const UIColorTheme* BuiltInColorThemeAt(int32 index); // null outside the table

class UIColorManager {
public:
    static constexpr int32 kMaxNameLength = 63;
    // The block's first four bytes are "V4cs", the little-endian uint32 0x73633456.
    static constexpr uint32 kColorBlockTag = 0x73633456;
    // A link chain longer than the number of entry slots must come back to an entry it has
    // seen; such a loop (only outside data can make one) resolves to this grey.
    static constexpr int32 kMaxLinkDepth = 256;
    static constexpr uint32 kLinkLoopColor = 0xFF7F7F7F;
    // Entries past this count are not appended (the themes and the editor use about 200):
    // a hostile settings block cannot make the list, and every later lookup, grow at will.
    static constexpr int32 kMaxEntries = 4096;
    // The largest theme file ImportTheme and ReadThemeFile take: every entry twice over.
    static constexpr int32 kMaxThemeFileBytes = 4 + 8 * 2 * kMaxEntries;

    // The defaults, then "Dark V5" (adding its entries beyond the defaults, unnamed), then
    // the theme of `settings` when it holds one. A null message leaves "Dark V5".
    explicit UIColorManager(const PMessage* settings);
    ~UIColorManager();
    UIColorManager(const UIColorManager&) = delete;
    UIColorManager& operator=(const UIColorManager&) = delete;

    // The process-wide manager, counted per plug-in unit. The first Acquire creates it from
    // `settings`; later ones only count. Release deletes it with the last reference. Get is
    // null while there is none; callers then use their own ARGB fallbacks. Resolve is
    // GetColor on the process-wide manager, or `fallback` without one, and is safe against
    // a concurrent last Release.
    static UIColorManager* Acquire(const PMessage* settings);
    static void Release();
    static UIColorManager* Get();
    static uint32 Resolve(uint32 value, uint32 fallback);

    // Entries.
    // An existing entry of exactly this id only gets the name (its value stays: a theme or
    // the settings may already have supplied it); otherwise a new entry is appended. Names
    // are cut to 63 bytes.
    void SetEntry(uint32 id, uint32 value, const char* name);
    // Sets the value of the entry of exactly this id (the colour settings panel); false
    // without one.
    bool SetEntryValue(uint32 id, uint32 value);
    // For first, first + 0x10000, ... up to last: removes the first entry with that entry
    // number. Nothing when first > last.
    void RemoveEntries(uint32 firstID, uint32 lastID);
    int32 CountEntries() const;
    // Name (64 bytes of room) and id of the entry at a list position; an empty name and id 0
    // outside the list. `id` may be null.
    void GetEntryAt(int32 index, char* name, uint32* id) const;
    // The link held by the entry of `id` with its low 12 bits cleared; 0 when that entry
    // holds no link or does not exist.
    uint32 GetEntryLink(uint32 id) const;
    // Removes entries without a name, without an entry number or with a non-zero top byte.
    void RemoveInvalidColors();
    void SetDefaultEntries(); // the 67 default entries, in their order

    // Resolving. Literal ARGB values and plain values below 0x100 come back as they are; an
    // id without an entry comes back unchanged (a transparent colour); links are followed
    // with their own modifiers. Any drawing thread.
    uint32 GetColor(uint32 value) const;
    static uint32 ApplyModifier(uint32 base, uint32 modifierAndAmount);

    // Colour blocks and settings.
    // Replaces the message's 'DATA' field "colormgr" by a 'V4cs' block of all entries.
    void WriteColors(PMessage* message) const;
    // Follows nested 'MSGG' fields "theme" down to the innermost, then applies its
    // "colormgr" block (existing only false). Nothing when there is none.
    void ReadColors(const PMessage* message);
    // Applies a 'V4cs' block, or the older tagless form of 12-byte records (id, unused,
    // value). A block stops at its last whole pair and a 'V4cs' block at the first id
    // without an entry number. Unknown ids are appended unnamed unless `existingOnly`.
    void ApplyColorData(const void* block, int32 length, bool existingOnly);
    // 0 when the settings held a theme ("theme", or inside "ColorManager", or inside
    // "Editor" then "ColorManager") and it was read; -1 without a message or theme.
    int32 LoadSettings(const PMessage* settings);
    // Replaces every "theme" field of the settings by a 'MSGG' "theme" holding the colours.
    void SaveSettings(PMessage* settings) const;
    // Applies the built-in theme of exactly this name; unknown names change nothing.
    void SelectBuiltInTheme(const char* name, bool existingOnly);

    // Theme files (*.kvTHEME): a bare 'V4cs' block of all entries.
    // The block WriteColors stores: `size` gets its length; the caller frees with delete[].
    uint8* CreateColorBlock(int32* size) const;
    // A theme file's bytes, checked whole before anything changes: kOK, or kFailed for a
    // block without the tag, longer than kMaxThemeFileBytes or ending inside a pair, and
    // then the theme is as it was. What it holds is applied as ApplyColorData does.
    int32 ImportTheme(const void* data, int32 size);
    int32 ReadThemeFile(const char* path);        // kOK, or kFailed and nothing changed
    int32 WriteThemeFile(const char* path) const; // kOK, or kFailed

private:
    // A plain mutex rather than a reader-writer lock: lookups hold it for a few array
    // accesses, and a reader-preferring lock would let busy drawing threads starve a
    // theme change.
    using ExclusiveLock = std::lock_guard<std::mutex>;
    using SharedLock = std::lock_guard<std::mutex>;

    // The callers hold fLock exclusively.
    void SetEntryLocked(uint32 id, uint32 value, const char* name);
    void ApplyPairsLocked(const UIColorPair* pairs, int32 count, bool existingOnly);
    void RebuildLocked(); // the slot index and the exact-id map, after every change

    TList<color_entry*> fEntries;                   // owns its entries; insertion order
    std::unordered_map<uint32, color_entry*> fByID; // exact id -> its entry (borrowed)
    // Slot n: the first entry in list order with n in bits 16-23 and a zero top byte.
    color_entry* fIndex[256] = {};
    mutable std::mutex fLock;
};
