// Frames to an X window, the fast road and the plain one. Through the socket (XPutImage) a
// whole editor frame is about 1.3 MB cut into strips the server reads one by one: several
// milliseconds between the first changed pixel and the last. Through a segment of memory the
// server has attached (MIT-SHM) a put is a short request and the server copies straight from
// our memory, so we copy only the changed areas into the segment and name them.
//
// What is delicate:
// - The server reads the segment after the request, at its own pace. Writing the next frame
//   into it before the server has finished would tear what is shown, so each shared put asks
//   for a completion event, and the next frame first waits for the ones still owed (they have
//   as a rule arrived long before; a sync settles those that have not).
// - Only a local server shares our memory, and even a local one may not see it (a server in
//   another IPC namespace, a container). The attach is checked with a round trip under the
//   kit's error trap: a refusal is an error counted on the connection, never the end of the
//   process, and the frame goes out through the socket as before, for good on this connection.
// - The segment is marked for removal as soon as the server has attached it, so the system
//   frees it once both sides have let go, even if the process dies without Release.
// - Fastest of all is no copy: a window that draws its frames in a segment of its own
//   (SharedFrameMemory) names it, the server attaches it too, and a frame presented from it
//   is only the put. Then the server reads what the window draws into, so the window waits
//   for the completions before it draws again: only for those of the puts whose areas it
//   draws into next (AwaitReadsIn), so a frame that changes other places than the last one
//   (a button's pressed look, then the page it opens) goes on while the server copies.
#include "platform/window/X11FramePutter.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/window/WindowBackend.h"
#include "platform/window/X11ErrorTrap.h"

namespace {

// The connection runs over a socket of this machine's (a local server sees our memory).
bool IsLocalConnection(Display* display)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(ConnectionNumber(display), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    return address.ss_family == AF_UNIX;
}

bool SharedMemoryForcedOff()
{
    const char* value = std::getenv("KESTROVA_NO_MITSHM");
    return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

bool IsBigEndian()
{
    const uint32 probe = 1;
    unsigned char first = 0;
    std::memcpy(&first, &probe, 1);
    return first == 0;
}

// The part of `area` inside a frame of `width` x `height`; false when nothing is left.
bool Clip(const WindowArea& area, int32 width, int32 height, WindowArea* clipped)
{
    const int32 left = std::max(area.x, 0);
    const int32 top = std::max(area.y, 0);
    const int32 right = std::min(area.x + area.width, width);
    const int32 bottom = std::min(area.y + area.height, height);
    if (left >= right || top >= bottom)
        return false;
    *clipped = WindowArea{left, top, right - left, bottom - top};
    return true;
}

// An image over a segment yet to be named, holding pixels as the frames do (32 bits, our byte
// order); null when the server's format differs.
XImage* NewSharedImage(Display* display, int32 depth, int32 width, int32 height,
                       XShmSegmentInfo* info)
{
    Visual* visual = DefaultVisual(display, DefaultScreen(display));
    XImage* image = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, info,
                                    unsigned(width), unsigned(height));
    if (image != nullptr &&
        (image->bits_per_pixel != 32 || image->byte_order != (IsBigEndian() ? MSBFirst : LSBFirst))) {
        XDestroyImage(image);
        image = nullptr;
    }
    return image;
}

// Has the server attach the segment `info` names. A round trip: a server that cannot attach
// it answers with an error, which the trap counts on this connection.
bool AttachSegment(Display* display, XShmSegmentInfo* info)
{
    const uint64 errorsBefore = X11ErrorsOn(display);
    const bool attached = XShmAttach(display, info) != 0;
    XSync(display, False);
    return attached && X11ErrorsOn(display) == errorsBefore;
}

} // namespace

struct X11FramePutter::Segment {
    XShmSegmentInfo info{};
    XImage* image = nullptr;
    bool attached = false; // by the server
};

X11FramePutter::X11FramePutter(Display* display) : fDisplay(display)
{
    if (fDisplay == nullptr || SharedMemoryForcedOff() || !IsLocalConnection(fDisplay) ||
        !XShmQueryExtension(fDisplay))
        return;
    fCompletionType = XShmGetEventBase(fDisplay) + ShmCompletion;
    fSharedAllowed = true;
}

X11FramePutter::~X11FramePutter()
{
    Release();
}

void X11FramePutter::Release()
{
    ForgetCallersMemory(true);
    if (fSegment == nullptr)
        return;
    if (fSegment->attached && fDisplay != nullptr) {
        // The server lets go first: after the sync it reads nothing more from the segment.
        XShmDetach(fDisplay, &fSegment->info);
        XSync(fDisplay, False);
    }
    if (fSegment->image != nullptr) {
        fSegment->image->data = nullptr; // the segment's, not the image's
        XDestroyImage(fSegment->image);
    }
    if (fSegment->info.shmaddr != nullptr)
        shmdt(fSegment->info.shmaddr);
    fSegment.reset();
    fPutsDone = fPutsSent;
    fPending.clear();
}

void X11FramePutter::AbandonConnection()
{
    ForgetCallersMemory(false);
    fDisplay = nullptr;
    fSharedAllowed = false;
    Release();
}

bool X11FramePutter::SharesCallersMemory() const
{
    return fCallers != nullptr && fCallers->attached;
}

void X11FramePutter::ForgetCallersMemory(bool tellServer)
{
    if (fCallers == nullptr)
        return;
    if (tellServer && fCallers->attached && fDisplay != nullptr)
        XShmDetach(fDisplay, &fCallers->info); // after the puts before it, in request order
    if (fCallers->image != nullptr) {
        fCallers->image->data = nullptr; // the caller's memory
        XDestroyImage(fCallers->image);
    }
    fCallers.reset();
    fCallersPixels = nullptr;
    fCallersId = -1;
}

void X11FramePutter::ShareMemory(int32 id, const uint32* pixels, int32 width, int32 height,
                                 int32 depth)
{
    if (fDisplay == nullptr)
        return;
    if (id == fCallersId && pixels == fCallersPixels && fCallers != nullptr &&
        fCallers->image->width == width && fCallers->image->height == height &&
        fCallers->image->depth == depth)
        return;
    ForgetCallersMemory(true);
    if (id < 0 || pixels == nullptr || width <= 0 || height <= 0 || !fSharedAllowed ||
        (depth != 24 && depth != 32))
        return;
    auto segment = std::make_unique<Segment>();
    segment->image = NewSharedImage(fDisplay, depth, width, height, &segment->info);
    if (segment->image == nullptr)
        return;
    if (segment->image->bytes_per_line != width * 4) { // the caller's rows have no padding
        XDestroyImage(segment->image);
        return;
    }
    segment->info.shmid = id;
    segment->info.shmaddr = reinterpret_cast<char*>(const_cast<uint32*>(pixels));
    segment->info.readOnly = True;
    segment->image->data = segment->info.shmaddr;
    segment->attached = AttachSegment(fDisplay, &segment->info);
    fCallers = std::move(segment);
    fCallersPixels = pixels;
    fCallersId = id;
    if (!fCallers->attached) {
        ForgetCallersMemory(false);
        fSharedAllowed = false; // what this server cannot map, it cannot map of ours either
    }
}

void X11FramePutter::AwaitReads()
{
    if (fDisplay != nullptr)
        WaitForPuts();
}

bool X11FramePutter::PutsFromCallersMemory(const uint32* pixels, int32 width, int32 height,
                                           int32 stride, int32 depth) const
{
    return SharesCallersMemory() && pixels == fCallersPixels && stride == width * 4 &&
           width == fCallers->image->width && height <= fCallers->image->height &&
           depth == fCallers->image->depth;
}

bool X11FramePutter::MakeSharedImage(int32 width, int32 height, int32 depth)
{
    Release();
    auto segment = std::make_unique<Segment>();
    // The frame's pixels are copied as they are: the image must hold them the same way.
    segment->image = NewSharedImage(fDisplay, depth, width, height, &segment->info);
    if (segment->image == nullptr)
        return false;
    const size_t bytes = size_t(segment->image->bytes_per_line) * size_t(height);
    segment->info.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment->info.shmid < 0) {
        XDestroyImage(segment->image);
        return false;
    }
    void* address = shmat(segment->info.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(segment->info.shmid, IPC_RMID, nullptr);
        XDestroyImage(segment->image);
        return false;
    }
    segment->info.shmaddr = static_cast<char*>(address);
    segment->info.readOnly = True;
    segment->image->data = segment->info.shmaddr;
    segment->attached = AttachSegment(fDisplay, &segment->info);
    shmctl(segment->info.shmid, IPC_RMID, nullptr); // gone once both sides have detached
    fSegment = std::move(segment);
    if (!fSegment->attached) {
        Release();
        return false;
    }
    return true;
}

void X11FramePutter::CollectCompletions()
{
    XEvent event;
    while (fPutsDone < fPutsSent && XCheckTypedEvent(fDisplay, fCompletionType, &event))
        NoteCompletion();
}

void X11FramePutter::NoteCompletion()
{
    fPutsDone++;
    if (!fPending.empty())
        fPending.pop_front();
}

void X11FramePutter::WaitForPuts()
{
    if (fPutsDone >= fPutsSent)
        return;
    CollectCompletions();
    if (fPutsDone >= fPutsSent)
        return;
    // Every request before the sync has been carried out once it answers, failed puts (a
    // window destroyed meanwhile, which sends no completion) included.
    XSync(fDisplay, False);
    CollectCompletions();
    fPutsDone = fPutsSent;
    fPending.clear();
}

void X11FramePutter::AwaitReadsIn(const WindowArea* areas, int32 count)
{
    if (fDisplay == nullptr || fPutsDone >= fPutsSent)
        return;
    CollectCompletions();
    const auto overlaps = [](const WindowArea& a, const WindowArea& b) {
        return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height &&
               b.y < a.y + a.height;
    };
    for (const WindowArea& pending : fPending) {
        for (int32 i = 0; i < count; i++) {
            if (overlaps(pending, areas[i])) {
                WaitForPuts();
                return;
            }
        }
    }
}

bool X11FramePutter::TakeEvent(const XEvent& event)
{
    if (fCompletionType < 0 || event.type != fCompletionType)
        return false;
    if (fPutsDone < fPutsSent)
        NoteCompletion();
    return true;
}

void X11FramePutter::Put(unsigned long window, GC gc, int32 depth, const uint32* pixels,
                         int32 width, int32 height, int32 stride, const WindowArea* areas,
                         int32 count)
{
    if (fDisplay == nullptr || pixels == nullptr || width <= 0 || height <= 0 ||
        (depth != 24 && depth != 32))
        return;
    if (PutsFromCallersMemory(pixels, width, height, stride, depth)) {
        PutAreas(window, gc, fCallers->image, areas, count, width, height); // where it was drawn
        XFlush(fDisplay);
        return;
    }
    if (fSharedAllowed) {
        const bool fits = fSegment != nullptr && fSegment->image->width >= width &&
                          fSegment->image->height >= height && fSegment->image->depth == depth;
        if (!fits && !MakeSharedImage(width, height, depth))
            fSharedAllowed = false; // refused: the socket from now on
    }
    if (fSegment != nullptr)
        PutShared(window, gc, pixels, stride, areas, count, width, height);
    else
        PutThroughSocket(window, gc, depth, pixels, width, height, stride, areas, count);
    XFlush(fDisplay);
}

void X11FramePutter::PutShared(unsigned long window, GC gc, const uint32* pixels, int32 stride,
                               const WindowArea* areas, int32 count, int32 width, int32 height)
{
    WaitForPuts();
    XImage* image = fSegment->image;
    const auto* from = reinterpret_cast<const char*>(pixels);
    for (int32 i = 0; i < count; i++) {
        WindowArea area;
        if (!Clip(areas[i], width, height, &area))
            continue;
        for (int32 row = area.y; row < area.y + area.height; row++)
            std::memcpy(
                image->data + size_t(row) * size_t(image->bytes_per_line) + size_t(area.x) * 4,
                from + size_t(row) * size_t(stride) + size_t(area.x) * 4, size_t(area.width) * 4);
    }
    PutAreas(window, gc, image, areas, count, width, height);
}

void X11FramePutter::PutAreas(unsigned long window, GC gc, XImage* image, const WindowArea* areas,
                              int32 count, int32 width, int32 height)
{
    for (int32 i = 0; i < count; i++) {
        WindowArea area;
        if (!Clip(areas[i], width, height, &area))
            continue;
        XShmPutImage(fDisplay, window, gc, image, area.x, area.y, area.x, area.y,
                     unsigned(area.width), unsigned(area.height), True);
        fPutsSent++;
        fPending.push_back(area);
    }
}

// One image over the caller's pixels, and a put of each area from it.
void X11FramePutter::PutThroughSocket(unsigned long window, GC gc, int32 depth,
                                      const uint32* pixels, int32 width, int32 height, int32 stride,
                                      const WindowArea* areas, int32 count)
{
    Visual* visual = DefaultVisual(fDisplay, DefaultScreen(fDisplay));
    XImage* image = XCreateImage(fDisplay, visual, unsigned(depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(const_cast<uint32*>(pixels)),
                                 unsigned(width), unsigned(height), 32, stride);
    if (image == nullptr)
        return;
    for (int32 i = 0; i < count; i++) {
        WindowArea area;
        if (Clip(areas[i], width, height, &area))
            XPutImage(fDisplay, window, gc, image, area.x, area.y, area.x, area.y,
                      unsigned(area.width), unsigned(area.height));
    }
    image->data = nullptr; // the pixels stay the caller's
    XDestroyImage(image);
}
