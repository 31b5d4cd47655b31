// Base.h — what every VST3 interface stands on: scalar types, result codes, 16-byte interface
// and class IDs, FUnknown and IPluginBase.
//
// Our own declarations of the published binary interface as a Linux x86_64 host sees it:
//   - result codes are the non-COM values (kNoInterface is -1, not 0x80004002);
//   - an ID is 16 bytes holding its four 32-bit words big-endian, in order (not the COM
//     order, which stores the first eight bytes as the little-endian fields of a GUID);
//   - an interface is a class of pure virtual functions with no virtual destructor, so under
//     the Itanium C++ ABI its vtable holds exactly the published methods in the published
//     order, after those of the interface it extends. Never add a virtual function, a data
//     member or a virtual base to an interface: that changes the table every host reads.
#pragma once

#include <cstring>

#include "framework/Types.h"

static_assert(sizeof(void*) == 8, "the VST3 layer is declared for 64-bit Linux");

namespace vst3 {

using tresult = int32;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using String128 = char16[128];  // zero-terminated UTF-16 text of at most 127 units
using FIDString = const char8*; // an ID passed as a pointer to its 16 bytes, or a C string
using TUID = char[16];          // as a parameter it is a pointer to the 16 bytes

constexpr tresult kNoInterface = -1;
constexpr tresult kResultOk = 0;
constexpr tresult kResultTrue = 0;
constexpr tresult kResultFalse = 1;
constexpr tresult kInvalidArgument = 2;
constexpr tresult kNotImplemented = 3;
constexpr tresult kInternalError = 4;
constexpr tresult kNotInitialized = 5;
constexpr tresult kOutOfMemory = 6;

// An interface or class ID as a value: constant expressions build it, tables hold it, and
// `bytes` is what goes over the interface.
struct Uid {
    char bytes[16];

    bool operator==(const Uid& other) const { return std::memcmp(bytes, other.bytes, 16) == 0; }
};
static_assert(sizeof(Uid) == 16);

// The ID whose published spelling is the four words w1-w2-w3-w4.
constexpr Uid MakeUid(uint32 w1, uint32 w2, uint32 w3, uint32 w4)
{
    const uint32 words[4] = {w1, w2, w3, w4};
    Uid uid{};
    for (int word = 0; word < 4; word++) {
        for (int byte = 0; byte < 4; byte++)
            uid.bytes[word * 4 + byte] = char(uint8(words[word] >> (24 - 8 * byte)));
    }
    return uid;
}

// The ID in 16 bytes that arrived over the interface; `bytes` must not be null.
inline Uid UidFromBytes(const void* bytes)
{
    Uid uid;
    std::memcpy(uid.bytes, bytes, 16);
    return uid;
}

// Whether two 16-byte IDs are the same. A null on either side matches nothing, so a host
// that passes no ID gets "no interface" rather than a crash.
inline bool IIDEqual(const void* a, const void* b)
{
    return a != nullptr && b != nullptr && std::memcmp(a, b, 16) == 0;
}

// The ID as 32 upper-case hex digits and a closing zero, for logs and command lines.
void FormatUid(const Uid& uid, char (&text)[33]);

// Reads 32 hex digits (either case; '-' between groups is skipped) into `uid`. False, and
// `uid` untouched, for anything else.
bool ParseUid(const char* text, Uid& uid);

class FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);

    // Hands out the object as interface `iid` with a new reference in *obj, or sets *obj
    // to null and returns kNoInterface.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;  // returns the new count
    virtual uint32 release() = 0; // returns the new count; the object is gone at 0

protected:
    ~FUnknown() = default; // objects go away through release, never through delete
};

class IPluginBase : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);

    virtual tresult initialize(FUnknown* context) = 0; // context: the host's, borrowed
    virtual tresult terminate() = 0;

protected:
    ~IPluginBase() = default;
};

} // namespace vst3
