// The icon cache file's image (little-endian throughout):
//   "KVICONS\0", version (u32), entry count (u32),
//   per entry: kind, width, height, text length (u32 each), the text, width * height * 4
//   pixel bytes,
//   the renderer's identity: its length (u32) and its text,
//   and an FNV-1a 64 checksum of every byte before it.
// The checksum tells a damaged file from a good one; it is no defence against a made one, and
// needs none: a made file can only give wrong icons, and the reader stays inside the image
// whatever it holds.
#include "ui/core/UIIconsFile.h"

#include "ui/core/UIIcons.h"

#include <algorithm>
#include <cstring>

namespace {

// Turns a set of rendered icons into one byte image and back, and answers lookups in memory
// between the two. Read replaces the whole set; Find and Add stamp the entries they touch with a
// running use number, and Write orders entries by that number, so those used first get the room
// when not all fit. fEntries holds the icons and fIndex maps an id to a position in it, so the two
// must change together. No lock is taken here, and even Find modifies entries, so threads sharing
// one object need their calls serialised.
constexpr char kMagic[8] = {'K', 'V', 'I', 'C', 'O', 'N', 'S', '\0'};
constexpr size_t kHeaderBytes = sizeof(kMagic) + 4 + 4;
constexpr size_t kEntryHeaderBytes = 4 * 4;
constexpr size_t kChecksumBytes = 8;
constexpr int32 kKindCount = 5;

// Shifting puts the low byte first whatever the host's byte order: 300 in four bytes becomes 2C 01
// 00 00.
void PutWord(std::vector<uint8>& out, uint64 value, int32 bytes)
{
    for (int32 at = 0; at < bytes; ++at)
        out.push_back(uint8(value >> (8 * at)));
}

// Reads forward through an image, never past its end.
struct Reader {
    const uint8* at;
    size_t left;
    bool Word(uint32& value)
    {
        if (left < 4)
            return false;
        // Each byte is widened to uint32 first; as a plain int, a top byte of 0x80 or more would
        // be shifted into the sign bit.
        value = uint32(at[0]) | uint32(at[1]) << 8 | uint32(at[2]) << 16 | uint32(at[3]) << 24;
        at += 4;
        left -= 4;
        return true;
    }
    // Null means too few bytes are left. A count of 0 still returns the current position, so an
    // entry with empty text is not taken for a failure.
    const uint8* Take(size_t count)
    {
        if (left < count)
            return nullptr;
        const uint8* taken = at;
        at += count;
        left -= count;
        return taken;
    }
};

// Rows are packed, four bytes a pixel. Call it only with sizes InBounds accepted: a negative one
// would turn into a huge size_t.
size_t PixelBytes(int32 width, int32 height)
{
    return size_t(width) * size_t(height) * 4;
}

} // namespace

uint64 IconRasterFile::Checksum(const uint8* bytes, size_t size)
{
    uint64 hash = 0xCBF29CE484222325ull; // FNV-1a 64
    for (size_t at = 0; at < size; ++at)
        hash = (hash ^ bytes[at]) * 0x100000001B3ull;
    return hash;
}

// The three numbers always take 12 bytes, so the text needs no separator and two different icons
// cannot share an id. The numbers are in host byte order, which is fine because ids stay in memory
// and are never written.
std::string IconRasterFile::IdOf(int32 kind, int32 width, int32 height, std::string_view text)
{
    std::string id;
    id.reserve(12 + text.size());
    for (const int32 value : {kind, width, height})
        id.append(reinterpret_cast<const char*>(&value), sizeof(value));
    id.append(text);
    return id;
}

bool IconRasterFile::InBounds(int32 kind, int32 width, int32 height, size_t textBytes)
{
    return kind >= 0 && kind < kKindCount && width > 0 && height > 0 && width <= kMaxIconSize &&
           height <= kMaxIconSize && textBytes <= kMaxTextBytes;
}

// An identity that is too long is ignored and the previous one stays, since Read rejects an image
// whose identity exceeds the same limit.
void IconRasterFile::SetRenderer(const std::string& renderer)
{
    if (renderer.size() <= kMaxRendererBytes)
        fRenderer = renderer;
}

void IconRasterFile::Clear()
{
    fRenderer.clear();
    fEntries.clear();
    fIndex.clear();
    fBytes = 0;
}

// Only the first use counts; later ones leave the number alone, so the order is that of first
// need, not of most recent use.
void IconRasterFile::Use(Entry& entry)
{
    if (entry.firstUse < 0)
        entry.firstUse = fUses++;
}

bool IconRasterFile::Read(const uint8* bytes, size_t size)
{
    // Clearing first means that any failure below leaves an empty set, never the old icons or half
    // of the new ones.
    Clear();
    // The smallest image accepted is 28 bytes: 16 of header, 4 for an identity length of 0 and 8
    // of checksum. The size test must precede the subtraction and the reads below.
    if (bytes == nullptr || size < kHeaderBytes + 4 + kChecksumBytes || size > kMaxBytes ||
        std::memcmp(bytes, kMagic, sizeof(kMagic)) != 0)
        return false;
    const size_t body = size - kChecksumBytes;
    uint64 stored = 0;
    for (size_t at = 0; at < kChecksumBytes; ++at)
        stored |= uint64(bytes[body + at]) << (8 * at);
    if (stored != Checksum(bytes, body))
        return false;

    // The reader ends where the checksum begins, so no entry can run into it.
    Reader reader{bytes + sizeof(kMagic), body - sizeof(kMagic)};
    uint32 version = 0;
    uint32 count = 0;
    if (!reader.Word(version) || version != kVersion || !reader.Word(count) ||
        count > uint32(kMaxEntries))
        return false;
    std::vector<Entry> entries;
    std::unordered_map<std::string, size_t> index;
    for (uint32 number = 0; number < count; ++number) {
        uint32 kind = 0, width = 0, height = 0, textBytes = 0;
        // The limits are tested while the values are unsigned, before the casts: 0xFFFFFFFF would
        // become -1 as an int32. InBounds then also refuses zero sizes and overlong text.
        if (!reader.Word(kind) || !reader.Word(width) || !reader.Word(height) ||
            !reader.Word(textBytes) || kind >= uint32(kKindCount) || width > uint32(kMaxIconSize) ||
            height > uint32(kMaxIconSize) ||
            !InBounds(int32(kind), int32(width), int32(height), textBytes))
            return false;
        const uint8* text = reader.Take(textBytes);
        const uint8* pixels =
            text != nullptr ? reader.Take(PixelBytes(int32(width), int32(height))) : nullptr;
        if (pixels == nullptr)
            return false;
        Entry entry;
        entry.kind = int32(kind);
        entry.width = int32(width);
        entry.height = int32(height);
        entry.text.assign(reinterpret_cast<const char*>(text), textBytes);
        std::string id = IdOf(entry.kind, entry.width, entry.height, entry.text);
        // The duplicate's text and pixels were already taken from the reader, so skipping it
        // leaves the reader at the next entry.
        if (index.count(id) != 0)
            continue; // a second copy of an entry: the first stands
        entry.pixels.assign(pixels, pixels + PixelBytes(entry.width, entry.height));
        index.emplace(std::move(id), entries.size());
        entries.push_back(std::move(entry));
    }
    uint32 rendererBytes = 0;
    const uint8* renderer = nullptr;
    if (!reader.Word(rendererBytes) || rendererBytes > kMaxRendererBytes ||
        (renderer = reader.Take(rendererBytes)) == nullptr)
        return false;
    if (reader.left != 0)
        return false; // bytes after the identity: not a file this writer made
    // Members are filled only from here on, once the whole image has parsed.
    fRenderer.assign(reinterpret_cast<const char*>(renderer), rendererBytes);
    fEntries = std::move(entries);
    fIndex = std::move(index);
    for (const Entry& entry : fEntries)
        fBytes += entry.text.size() + entry.pixels.size();
    return true;
}

std::vector<uint8> IconRasterFile::Write() const
{
    // Used entries by first use, then the others as they stand.
    std::vector<const Entry*> order;
    order.reserve(fEntries.size());
    for (const Entry& entry : fEntries)
        order.push_back(&entry);
    // First uses of 3, none, 0, none come out as 0, 3, none, none. Two unused entries compare
    // equal, and the stable sort keeps their present order.
    std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
        const bool aUsed = a->firstUse >= 0;
        const bool bUsed = b->firstUse >= 0;
        if (aUsed != bUsed)
            return aUsed;
        return aUsed && a->firstUse < b->firstUse;
    });

    std::vector<const Entry*> kept;
    size_t bytes = kHeaderBytes + 4 + fRenderer.size() + kChecksumBytes;
    for (const Entry* entry : order) {
        const size_t entryBytes = kEntryHeaderBytes + entry->text.size() + entry->pixels.size();
        if (int32(kept.size()) == kMaxEntries)
            break;
        // Comparing with the room left avoids overflowing a sum. The fixed parts are already
        // counted in bytes, so the image stays within the size Read accepts.
        if (entryBytes > kMaxBytes - bytes)
            continue; // a smaller one may still fit
        bytes += entryBytes;
        kept.push_back(entry);
    }

    std::vector<uint8> out;
    out.reserve(bytes);
    for (const char letter : kMagic)
        out.push_back(uint8(letter));
    PutWord(out, kVersion, 4);
    PutWord(out, kept.size(), 4);
    for (const Entry* entry : kept) {
        PutWord(out, uint32(entry->kind), 4);
        PutWord(out, uint32(entry->width), 4);
        PutWord(out, uint32(entry->height), 4);
        PutWord(out, entry->text.size(), 4);
        out.insert(out.end(), entry->text.begin(), entry->text.end());
        out.insert(out.end(), entry->pixels.begin(), entry->pixels.end());
    }
    PutWord(out, fRenderer.size(), 4);
    out.insert(out.end(), fRenderer.begin(), fRenderer.end());
    // Must come last: it covers every byte written so far, the identity included.
    PutWord(out, Checksum(out.data(), out.size()), 8);
    return out;
}

// A hit counts as a use. The pointer leads into fEntries, so it must not be kept across a later
// Add, Read or Clear, which may move or destroy the entry.
const std::vector<uint8>* IconRasterFile::Find(const IconRasterKey& key)
{
    const auto found = fIndex.find(IdOf(key.kind, key.width, key.height, key.text));
    if (found == fIndex.end())
        return nullptr;
    Entry& entry = fEntries[found->second];
    Use(entry);
    return &entry.pixels;
}

// Copies width * height * 4 bytes from pixels, which the caller must supply in full. Icons that
// are out of bounds, already present or beyond the memory limits are dropped silently.
void IconRasterFile::Add(const IconRasterKey& key, const uint8* pixels)
{
    // Twice the file's bounds in memory: the file keeps what was used first.
    if (pixels == nullptr || !InBounds(key.kind, key.width, key.height, key.text.size()))
        return;
    const size_t bytes = key.text.size() + PixelBytes(key.width, key.height);
    if (fEntries.size() >= size_t(2 * kMaxEntries) || bytes > 2 * kMaxBytes - fBytes)
        return;
    std::string id = IdOf(key.kind, key.width, key.height, key.text);
    if (fIndex.count(id) != 0)
        return;
    Entry entry;
    entry.kind = key.kind;
    entry.width = key.width;
    entry.height = key.height;
    entry.text.assign(key.text);
    entry.pixels.assign(pixels, pixels + PixelBytes(key.width, key.height));
    Use(entry);
    // The index entry goes in before the push, while fEntries.size() is still the position the new
    // entry will get.
    fIndex.emplace(std::move(id), fEntries.size());
    fEntries.push_back(std::move(entry));
    fBytes += bytes;
    fChanged = true;
}
