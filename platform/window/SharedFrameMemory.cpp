// Frame memory in a System V segment, which is what the X server's shared-memory extension
// attaches. The segment is marked for removal as soon as we have mapped it: Linux lets another
// process attach a segment so marked, and the system frees it once the last one detaches, so
// a process that dies never leaves one behind.
#include "platform/window/SharedFrameMemory.h"

#include <sys/ipc.h>
#include <sys/shm.h>

std::unique_ptr<SharedFrameMemory> SharedFrameMemory::Make(size_t bytes)
{
    if (bytes == 0)
        return nullptr;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void* address = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1))
        return nullptr;
    return std::unique_ptr<SharedFrameMemory>(
        new SharedFrameMemory(static_cast<uint32*>(address), bytes, int32(id)));
}

SharedFrameMemory::SharedFrameMemory(uint32* pixels, size_t bytes, int32 id)
    : fPixels(pixels), fBytes(bytes), fId(id)
{
}

SharedFrameMemory::~SharedFrameMemory()
{
    shmdt(fPixels);
}
