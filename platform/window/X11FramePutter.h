// X11FramePutter.h — the X11 backend's road for frames to its window: through memory shared
// with the server (MIT-SHM) where the server is local and takes the segment, else through the
// connection's socket. Only the given areas travel. Folder-private; one per connection, used
// from the backend's thread.
#pragma once

#include <deque>
#include <memory>

#include "framework/Types.h"
#include "platform/window/WindowBackend.h" // WindowArea

struct _XDisplay; // Xlib's Display
struct _XGC;      // Xlib's GC
struct _XImage;   // Xlib's XImage
union _XEvent;    // Xlib's XEvent

class X11FramePutter {
public:
    // Decides whether shared memory may be tried: the server offers the extension, the
    // connection is a local socket, and KESTROVA_NO_MITSHM is not set (to anything but "0").
    explicit X11FramePutter(_XDisplay* display);
    ~X11FramePutter(); // Release
    X11FramePutter(const X11FramePutter&) = delete;
    X11FramePutter& operator=(const X11FramePutter&) = delete;

    // Shows `areas` of the frame (`stride` bytes a row, 0xAARRGGBB) in `window` at the same
    // places. `depth` is the window's (24 or 32); the frame stays the caller's.
    void Put(unsigned long window, _XGC* gc, int32 depth, const uint32* pixels, int32 width,
             int32 height, int32 stride, const WindowArea* areas, int32 count);
    // Frames whose pixels are `pixels` (width x height, no padding), which lie in the System
    // V segment `id` (-1: none), are shown straight from it once the server has attached it:
    // a round trip the first time, and a refusal sends every frame through the socket. The
    // memory stays the caller's; the server's mapping keeps it alive for the server.
    void ShareMemory(int32 id, const uint32* pixels, int32 width, int32 height, int32 depth);
    // Returns once every shared put so far is done: the segments may be written again.
    void AwaitReads();
    // Returns once the shared puts that read where `areas` lie are done: the caller's memory
    // may be written there again. Puts elsewhere are left to the server.
    void AwaitReadsIn(const WindowArea* areas, int32 count);
    // True when `event` is the server's word that a shared put is done (it is then used up).
    bool TakeEvent(const _XEvent& event);
    int CompletionType() const { return fCompletionType; } // of those events; -1: none come
    // Gives the segment back (the server detaches first). Before the connection closes; the
    // next Put makes a new one.
    void Release();
    // Gives the segment back without a word to the server, whose connection broke: the
    // segment was marked for removal once attached, so detaching here frees it. Nothing is
    // put after this.
    void AbandonConnection();

    bool UsesSharedMemory() const { return fSegment != nullptr; }
    bool SharesCallersMemory() const; // a segment named by ShareMemory is attached

private:
    struct Segment;
    void ForgetCallersMemory(bool tellServer);
    bool PutsFromCallersMemory(const uint32* pixels, int32 width, int32 height, int32 stride,
                               int32 depth) const;
    bool MakeSharedImage(int32 width, int32 height, int32 depth); // false: refused for good
    void WaitForPuts();
    void CollectCompletions();
    void NoteCompletion(); // the oldest put still owed is done
    void PutShared(unsigned long window, _XGC* gc, const uint32* pixels, int32 stride,
                   const WindowArea* areas, int32 count, int32 width, int32 height);
    // A shared put of each area of `image` (width x height), clipped to it.
    void PutAreas(unsigned long window, _XGC* gc, _XImage* image, const WindowArea* areas,
                  int32 count, int32 width, int32 height);
    void PutThroughSocket(unsigned long window, _XGC* gc, int32 depth, const uint32* pixels,
                          int32 width, int32 height, int32 stride, const WindowArea* areas,
                          int32 count);

    _XDisplay* fDisplay;
    bool fSharedAllowed = false;       // may still be tried; false for good after a refusal
    int fCompletionType = -1;          // the extension's ShmCompletion event type
    std::unique_ptr<Segment> fSegment; // the shared image; null on the socket road
    std::unique_ptr<Segment> fCallers; // the caller's memory, attached; null when none
    const uint32* fCallersPixels = nullptr;
    int32 fCallersId = -1;
    uint64 fPutsSent = 0; // shared puts asked for...
    uint64 fPutsDone = 0; // ... and known finished: the segment may be written again
    // The area of each shared put not known finished, oldest first (the server finishes them
    // in order, one completion each).
    std::deque<WindowArea> fPending;
};
