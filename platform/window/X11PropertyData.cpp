// The readers of other programs' window properties (layout notes in X11PropertyData.h).
//
// Format 32 items arrive as longs, whatever the server's word size; what a program stored
// there may be any 32-bit pattern, so a work area's numbers are taken as the unsigned 32-bit
// values they are on the wire and checked against the screen before they become int32s.
#include "platform/window/X11PropertyData.h"

#include <cstddef>

#include "platform/window/UriList.h"

bool X11PropertyHoldsAtom(const X11Property& property, unsigned long atomType, unsigned long wanted)
{
    if (property.data == nullptr || property.type != atomType || property.format != 32)
        return false;
    const auto* atoms = reinterpret_cast<const unsigned long*>(property.data);
    for (unsigned long i = 0; i < property.count; i++) {
        if (atoms[i] == wanted)
            return true;
    }
    return false;
}

int32 ReadX11UriList(const X11Property& property, unsigned long incrType,
                     std::vector<PString>* paths)
{
    if (property.data == nullptr || property.format != 8 || property.type == incrType ||
        property.bytesAfter != 0 || property.count > kMaxUriListBytes)
        return -1;
    return ParseUriList(reinterpret_cast<const char*>(property.data), size_t(property.count),
                        paths);
}

bool ReadX11WorkArea(const X11Property& property, unsigned long cardinalType, int32 screenWidth,
                     int32 screenHeight, int32 area[4])
{
    if (property.data == nullptr || property.type != cardinalType || property.format != 32 ||
        property.count < 4)
        return false;
    const auto* values = reinterpret_cast<const unsigned long*>(property.data);
    const int64 left = int64(values[0] & 0xFFFFFFFFul);
    const int64 top = int64(values[1] & 0xFFFFFFFFul);
    const int64 width = int64(values[2] & 0xFFFFFFFFul);
    const int64 height = int64(values[3] & 0xFFFFFFFFul);
    // A work area that does not lie on the screen is not believed.
    if (width <= 0 || height <= 0 || left + width > screenWidth || top + height > screenHeight)
        return false;
    area[0] = int32(left);
    area[1] = int32(top);
    area[2] = int32(width);
    area[3] = int32(height);
    return true;
}
