// UIIconsFile.h — the icon cache file: icons rendered once kept as their pixels in the data
// folder, so an open in a new process whose icons were rendered before renders none of them
// and never loads the SVG renderer.
//
// An entry is found by everything that decides its pixels: the SVG text as filled for it
// (the whole text, compared byte for byte), its width and height and its argument kind. The
// pixels are the renderer's own output (straight-alpha B, G, R, A rows), so an icon served
// from the file is byte for byte the icon a render gives. A change to how icons are rendered
// changes kVersion, and a file of another version is ignored; a change of the renderer's
// libraries is told by their identity, which the file carries (the caller's text: for us their
// files' paths, sizes and times).
//
// The file is bounded (entries and bytes). Writing keeps the entries this session used first,
// in the order it first used them, then those it read and did not use, as many as the bounds
// allow. Reading takes a file whole or not at all: a file that is short, long, of another
// version, fails its checksum or holds an entry out of bounds gives no entries.
#pragma once

#include "framework/Types.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// What decides an icon's pixels.
struct IconRasterKey {
    int32 kind = 0;
    int32 width = 0;
    int32 height = 0;
    std::string_view text; // the SVG text as filled for this icon
};

class IconRasterFile {
public:
    static constexpr uint32 kVersion = 1;
    static constexpr int32 kMaxEntries = 4096;
    static constexpr size_t kMaxBytes = size_t(16) << 20;
    static constexpr size_t kMaxTextBytes = size_t(1) << 16;
    static constexpr size_t kMaxRendererBytes = 4096;
    // The file's name in its folder.
    static constexpr const char* kFileName = "IconCache.bin";

    // Replaces the entries by those of a file image. False (and no entries) when the image is
    // not a whole icon cache file of this version within the bounds.
    bool Read(const uint8* bytes, size_t size);
    // The file image of the entries, bounded as above.
    std::vector<uint8> Write() const;

    // The pixels of `key` (width * height * 4 bytes), which counts as a use; null when the
    // file has none.
    const std::vector<uint8>* Find(const IconRasterKey& key);
    // A new render of width * height * 4 bytes at `pixels`: kept and used, and the file has
    // changed. A key out of bounds, one already kept, or one past twice the file's bounds in
    // memory is ignored.
    void Add(const IconRasterKey& key, const uint8* pixels);

    // The checksum that ends an image, over the `size` bytes before it.
    static uint64 Checksum(const uint8* bytes, size_t size);

    // The identity of the renderer that made the pixels; empty: unknown. A longer text than
    // kMaxRendererBytes is not kept.
    const std::string& Renderer() const { return fRenderer; }
    void SetRenderer(const std::string& renderer);

    int32 Count() const { return int32(fEntries.size()); }
    bool Changed() const { return fChanged; }
    void MarkWritten() { fChanged = false; }
    void MarkChanged() { fChanged = true; }
    void Clear();

private:
    struct Entry {
        int32 kind = 0;
        int32 width = 0;
        int32 height = 0;
        std::string text;
        std::vector<uint8> pixels;
        int64 firstUse = -1; // order of first use in this session; -1: not used
    };
    static std::string IdOf(int32 kind, int32 width, int32 height, std::string_view text);
    static bool InBounds(int32 kind, int32 width, int32 height, size_t textBytes);
    void Use(Entry& entry);

    std::string fRenderer;
    std::vector<Entry> fEntries;
    std::unordered_map<std::string, size_t> fIndex; // IdOf -> index into fEntries
    size_t fBytes = 0;                              // of every entry's text and pixels
    int64 fUses = 0;
    bool fChanged = false;
};
