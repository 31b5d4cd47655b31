// Window properties other programs set, from arbitrary bytes, through the readers the X11
// backend uses: a drag source's type list, the uri-list its selection delivers, and the
// window manager's work area. Xlib hands `count` items of the format's size (format 32 as
// longs), so the input is laid out that way; type, format, count and contents are the other
// program's to choose. A reader says yes only to what it can show holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/window/UriList.h"
#include "platform/window/X11PropertyData.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

constexpr unsigned long kAtomType = 4;     // XA_ATOM
constexpr unsigned long kCardinalType = 6; // XA_CARDINAL
constexpr unsigned long kIncrType = 300;
constexpr unsigned long kUriListAtom = 301;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1 << 20))
        return 0;
    const uint8 typeChoice = data[0];
    const int formats[] = {8, 16, 32, 0, 24, -32};
    const int format = formats[data[1] % 6];
    const uint8 shape = data[2];
    const uint8* items = data + 3;
    const size_t itemBytes = size - 3;

    // The items as Xlib lays them out, with the NUL it adds after the data.
    std::vector<unsigned char> storage;
    unsigned long count = 0;
    if (format == 32) {
        count = itemBytes / 4;
        std::vector<unsigned long> longs(count + 1, 0);
        for (unsigned long i = 0; i < count; i++) {
            uint32 word = 0;
            std::memcpy(&word, items + 4 * i, 4);
            // Some programs' values arrive sign-extended.
            longs[i] = (shape & 1) != 0 ? (unsigned long)(long(int32(word))) : word;
        }
        storage.resize(longs.size() * sizeof(unsigned long));
        std::memcpy(storage.data(), longs.data(), storage.size());
    } else if (format == 16) {
        count = itemBytes / 2;
        std::vector<short> shorts(count + 1, 0);
        std::memcpy(shorts.data(), items, count * 2);
        storage.resize(shorts.size() * sizeof(short));
        std::memcpy(storage.data(), shorts.data(), storage.size());
    } else {
        count = format == 8 ? itemBytes : 0; // no other format carries items
        storage.assign(items, items + itemBytes);
        storage.push_back(0);
    }
    X11Property property;
    property.type = typeChoice < 64    ? kAtomType
                    : typeChoice < 128 ? kCardinalType
                    : typeChoice < 160 ? kIncrType
                    : typeChoice < 192 ? 0
                                       : typeChoice;
    property.format = format;
    property.count = (shape & 2) != 0 && count > 0 ? count - 1 : count; // the program's word
    property.bytesAfter = (shape & 4) != 0 ? shape : 0;
    property.data = (shape & 8) != 0 ? nullptr : storage.data();

    const bool offers = X11PropertyHoldsAtom(property, kAtomType, kUriListAtom);
    if (offers) {
        Check(property.type == kAtomType && property.format == 32 && property.data != nullptr);
        bool found = false;
        const auto* atoms = reinterpret_cast<const unsigned long*>(property.data);
        for (unsigned long i = 0; i < property.count; i++)
            found = found || atoms[i] == kUriListAtom;
        Check(found);
    }

    std::vector<PString> paths;
    const int32 added = ReadX11UriList(property, kIncrType, &paths);
    if (added >= 0) {
        Check(property.format == 8 && property.type != kIncrType && property.bytesAfter == 0);
        Check(size_t(added) == paths.size() && added <= kMaxUriListPaths);
    } else {
        Check(paths.empty());
    }

    const int32 screens[][2] = {{1920, 1080}, {0, 0}, {800, 600}};
    for (const auto& screen : screens) {
        int32 area[4] = {-7, -7, -7, -7};
        if (ReadX11WorkArea(property, kCardinalType, screen[0], screen[1], area)) {
            Check(property.type == kCardinalType && property.format == 32 && property.count >= 4);
            Check(area[0] >= 0 && area[1] >= 0 && area[2] > 0 && area[3] > 0);
            Check(int64(area[0]) + area[2] <= screen[0] && int64(area[1]) + area[3] <= screen[1]);
        } else {
            Check(area[0] == -7 && area[1] == -7 && area[2] == -7 && area[3] == -7);
        }
    }
    return 0;
}
