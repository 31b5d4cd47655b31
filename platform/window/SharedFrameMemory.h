// SharedFrameMemory.h — a block of memory the X server on this machine may map: where a
// window's frames are drawn when the server shows them straight from there, with no copy in
// between. Plain memory to us; any thread may write it, as its owner rules.
#pragma once

#include <cstddef>
#include <memory>

#include "framework/Types.h"

class SharedFrameMemory {
public:
    // A zero-filled block of `bytes`; null when the system refuses one (the caller then uses
    // memory of its own).
    static std::unique_ptr<SharedFrameMemory> Make(size_t bytes);
    // Our mapping goes; a server that maps it too keeps it until it lets go, and the system
    // frees it then, also when this process ends first.
    ~SharedFrameMemory();
    SharedFrameMemory(const SharedFrameMemory&) = delete;
    SharedFrameMemory& operator=(const SharedFrameMemory&) = delete;

    uint32* Pixels() const { return fPixels; }
    size_t Bytes() const { return fBytes; }
    int32 Id() const { return fId; } // the System V segment's id, which the server attaches

private:
    SharedFrameMemory(uint32* pixels, size_t bytes, int32 id);

    uint32* fPixels;
    size_t fBytes;
    int32 fId;
};
