// X11PropertyData.h — what the X11 backend reads from other programs' window properties, as
// pure functions of the property's bytes: the types a drag source offers (its XdndTypeList),
// the uri-list its selection delivers, and the window manager's _NET_WORKAREA. Other
// programs choose the type, format, count and contents; Xlib only makes sure that `data`
// holds `count` items of the format's size (format 32 items as longs, 16 as shorts). Nothing
// here includes an X11 header: atoms are their plain numbers.
#pragma once

#include <vector>

#include "framework/PString.h"
#include "framework/Types.h"

struct X11Property {
    unsigned long type = 0;       // the property's type atom; 0 (None) when there is none
    int format = 0;               // 8, 16 or 32; anything else is no property we read
    unsigned long count = 0;      // items in `data`
    unsigned long bytesAfter = 0; // what the read left on the server
    const unsigned char* data = nullptr;
};

// True when `property` is a list of atoms (type `atomType`, format 32) that holds `wanted`.
bool X11PropertyHoldsAtom(const X11Property& property, unsigned long atomType,
                          unsigned long wanted);

// Appends the paths of the uri-list a drop's selection delivered (8-bit items, read whole,
// not the start of an incremental transfer of type `incrType`) to `paths`: the number
// added, or -1 for a property that is not such a list.
int32 ReadX11UriList(const X11Property& property, unsigned long incrType,
                     std::vector<PString>* paths);

// The first desktop's work area of a _NET_WORKAREA property (type `cardinalType`, format 32,
// four numbers a desktop) when it lies on a screen of that size: true with x, y, width and
// height in `area`; false leaves `area` as it was.
bool ReadX11WorkArea(const X11Property& property, unsigned long cardinalType, int32 screenWidth,
                     int32 screenHeight, int32 area[4]);
