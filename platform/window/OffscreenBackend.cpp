// The offscreen window backend: frames are copied into memory, events come from a queue.
// Each open window gets a handle of its own from a counter, so window look-ups by handle
// work as they do on a screen.
#include "platform/window/OffscreenBackend.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>

#include "framework/Status.h"

namespace {

// Keeps a window's state in memory: calls made by the kit are recorded in fields, which the
// script's calls read back or change. Events run from Inject through a queue to NextEvent, with
// the eventfd as the wake-up signal beside it. One non-recursive mutex guards the queue and the
// recorded fields, so a method that calls another locking method must first let go of it. Handles
// come from a counter that the backends of the process share: the first window gets 0x100, the
// next 0x101, while 0 stands for a closed one.
std::atomic<uintptr_t> sNextHandle{0x100};

} // namespace

std::unique_ptr<WindowBackend> MakeOffscreenBackend()
{
    return std::make_unique<OffscreenBackend>();
}

// Non-blocking, because NextEvent reads until the read fails and would otherwise hang there. If
// eventfd fails, the descriptor is -1; the queue still works, but nothing wakes a poll.
OffscreenBackend::OffscreenBackend() : fEventDescriptor(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

OffscreenBackend::~OffscreenBackend()
{
    if (fEventDescriptor >= 0)
        close(fEventDescriptor);
}

// The size isn't kept: the frame's dimensions come from the pixels presented. Opening again takes
// a new handle.
int32 OffscreenBackend::Open(int32 x, int32 y, int32 width, int32 height, uintptr_t parent)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fOpen = true;
    fX = x;
    fY = y;
    fParent = parent;
    fHandle = sNextHandle.fetch_add(1);
    return kOK;
}

// Drops a standing capture without queueing kPointerCaptureLost. The last frame, the counters and
// events still queued outlive the close, so they can be read afterwards.
void OffscreenBackend::Close()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fOpen = false;
    fCaptured = false;
    fShown = false;
    fHandle = 0;
}

bool OffscreenBackend::IsOpen() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fOpen;
}

void OffscreenBackend::Show()
{
    std::lock_guard<std::mutex> guard(fMutex);
    // Showing a window that isn't open leaves it hidden.
    fShown = fOpen;
}

void OffscreenBackend::Hide()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fShown = false;
}

void OffscreenBackend::SetTitle(const char* title)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fTitle.SetTo(title != nullptr ? title : "");
}

void OffscreenBackend::SetBounds(int32 x, int32 y, int32 width, int32 height)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fX = x;
    fY = y;
}

void OffscreenBackend::SetCursor(const WindowCursorImage& cursor)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fCursor.SetTo(cursor.standardName != nullptr ? cursor.standardName : "own");
}

void OffscreenBackend::Present(const uint32* pixels, int32 width, int32 height, int32 stride)
{
    // The stride is in bytes but rows are stepped in whole pixels, hence the multiple of 4. With
    // width 3 and stride 16, a row steps 4 pixels and the fourth is dropped as padding. A refused
    // frame leaves the last one and the count as they were.
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 4 || stride % 4 != 0)
        return;
    std::lock_guard<std::mutex> guard(fMutex);
    // Row by row onto an emptied frame: each pixel is written once, by the copy, and a frame
    // of the size held before keeps its storage.
    fFrame.clear();
    fFrame.reserve(size_t(width) * size_t(height));
    for (int32 row = 0; row < height; row++) {
        const uint32* source = pixels + size_t(row) * size_t(stride / 4);
        fFrame.insert(fFrame.end(), source, source + width);
    }
    fFrameWidth = width;
    fFrameHeight = height;
    fPresents++;
}

void OffscreenBackend::PresentAreas(const uint32* pixels, int32 width, int32 height, int32 stride,
                                    const WindowArea* areas, int32 count)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || stride < width * 4)
        return;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        // Areas can only be patched into a held frame of the same size; before the first frame
        // this fails and the whole frame is taken.
        if (fFrameWidth == width && fFrameHeight == height &&
            fFrame.size() == size_t(width) * size_t(height)) {
            for (int32 i = 0; i < count; i++) {
                // Clips the area to the frame: x -5 with width 20 in a frame 10 wide gives left 0
                // and right 10. An area wholly outside ends with left >= right or top >= bottom
                // and copies nothing.
                const int32 left = std::max(areas[i].x, 0);
                const int32 top = std::max(areas[i].y, 0);
                const int32 right = std::min(areas[i].x + areas[i].width, width);
                const int32 bottom = std::min(areas[i].y + areas[i].height, height);
                for (int32 row = top; left < right && row < bottom; row++) {
                    const auto* source =
                        reinterpret_cast<const uint8*>(pixels) + size_t(row) * stride;
                    std::memcpy(&fFrame[size_t(row) * width + left], source + size_t(left) * 4,
                                size_t(right - left) * 4);
                }
            }
            // Counts as one present however many areas there were, even none.
            fPresents++;
            return;
        }
    }
    // The inner scope has released the mutex by now; Present locks it again and would deadlock
    // otherwise.
    Present(pixels, width, height, stride); // the frame it holds is of another size
}

bool OffscreenBackend::NextEvent(WindowEvent& event)
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (fEvents.empty()) {
        uint64_t count = 0; // the queue is drained: the descriptor goes quiet
        // The first read takes the whole counter and resets it, the next one fails and ends the
        // loop. This happens only on a call that finds the queue empty, so a caller must read on
        // until false or its poll keeps waking.
        while (fEventDescriptor >= 0 && read(fEventDescriptor, &count, sizeof count) > 0) {
        }
        return false;
    }
    event = fEvents.front();
    fEvents.pop_front();
    CompressMotionLocked(event);
    return true;
}

// As a server's queue: motion right behind motion of the same buttons and modifiers comes as
// the latest alone.
void OffscreenBackend::CompressMotionLocked(WindowEvent& event)
{
    using Type = WindowEvent::Type;
    // Moves to x 1, 2 and 3 followed by a release come out as the move to 3, then the release. A
    // press between two moves keeps them apart, so no press or release changes its place.
    while (event.type == Type::kPointerMoved && !fEvents.empty() &&
           fEvents.front().type == Type::kPointerMoved && fEvents.front().button == event.button &&
           fEvents.front().modifiers == event.modifiers) {
        event = fEvents.front();
        fEvents.pop_front();
    }
}

bool OffscreenBackend::CapturePointer(bool grab)
{
    std::lock_guard<std::mutex> guard(fMutex);
    // The capture stands only on an open window, but the grab flag and the count record the call
    // either way.
    fCaptured = fOpen;
    fCaptureGrabbed = grab;
    fCaptures++;
    return fOpen;
}

void OffscreenBackend::ReleasePointer()
{
    std::lock_guard<std::mutex> guard(fMutex);
    fCaptured = false;
}

void OffscreenBackend::LoseCapture()
{
    bool lost = false;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        lost = fCaptured;
        fCaptured = false;
    }
    // Injected after the lock is released, since Inject takes it itself. The flag was cleared
    // under the lock, so a second call queues nothing.
    if (lost) {
        WindowEvent event;
        event.type = WindowEvent::Type::kPointerCaptureLost;
        Inject(event);
    }
}

bool OffscreenBackend::IsPointerCaptured() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fCaptured;
}

int32 OffscreenBackend::CaptureCount() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fCaptures;
}

bool OffscreenBackend::LastCaptureGrabbed() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fCaptureGrabbed;
}

bool OffscreenBackend::HasQueuedEvents()
{
    std::lock_guard<std::mutex> guard(fMutex);
    return !fEvents.empty();
}

// Reports what SetPointer stored; injected pointer events don't move it. Screen positions add the
// window's origin: 10.5 in a window at 200 gives 210.5. Null outputs are skipped.
bool OffscreenBackend::QueryPointer(float* x, float* y, float* screenX, float* screenY,
                                    int32* buttons)
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (x != nullptr)
        *x = fPointerX;
    if (y != nullptr)
        *y = fPointerY;
    if (screenX != nullptr)
        *screenX = fPointerX + float(fX);
    if (screenY != nullptr)
        *screenY = fPointerY + float(fY);
    if (buttons != nullptr)
        *buttons = fButtons;
    return true;
}

void OffscreenBackend::ScreenOrigin(int32* x, int32* y)
{
    std::lock_guard<std::mutex> guard(fMutex);
    *x = fX;
    *y = fY;
}

uintptr_t OffscreenBackend::NativeHandle() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fHandle;
}

void OffscreenBackend::ScreenSize(int32* width, int32* height)
{
    *width = 1920;
    *height = 1080;
}

void OffscreenBackend::Inject(const WindowEvent& event)
{
    std::lock_guard<std::mutex> guard(fMutex);
    // The push and the write share one lock with NextEvent's drain, so a drain can't swallow the
    // signal of an event still queued.
    fEvents.push_back(event);
    const uint64_t one = 1;
    if (fEventDescriptor >= 0 && write(fEventDescriptor, &one, sizeof one) < 0) {
        // A full counter is readable already.
    }
}

void OffscreenBackend::SetPointer(float x, float y, int32 buttons)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fPointerX = x;
    fPointerY = y;
    fButtons = buttons;
}

// Returns a copy, which later frames don't alter. Both size pointers must be valid.
std::vector<uint32> OffscreenBackend::LastFrame(int32* width, int32* height) const
{
    std::lock_guard<std::mutex> guard(fMutex);
    *width = fFrameWidth;
    *height = fFrameHeight;
    return fFrame;
}

int32 OffscreenBackend::PresentCount() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fPresents;
}

bool OffscreenBackend::IsShown() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fShown;
}

PString OffscreenBackend::Title() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fTitle;
}

PString OffscreenBackend::CursorName() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fCursor;
}

uintptr_t OffscreenBackend::Parent() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fParent;
}

bool OffscreenBackend::StartDrag(const char* path, const WindowCursorImage* cursor)
{
    std::lock_guard<std::mutex> guard(fMutex);
    if (!fOpen || path == nullptr)
        return false;
    // Only an image with pixels counts; a cursor given by standard name alone leaves this false.
    fDragCursor = cursor != nullptr && cursor->pixels != nullptr;
    PString copy;
    copy.SetTo(path);
    // No end is queued here: the script injects kDragEnded itself.
    fDrags.push_back(copy);
    return true;
}

// The paths go with the first and last events only, as WindowEvent lays down for these types. Each
// Inject locks on its own, so events from another thread may fall between the three.
void OffscreenBackend::InjectFileDrop(const std::vector<PString>& paths, float x, float y)
{
    WindowEvent event;
    event.x = x;
    event.y = y;
    event.type = WindowEvent::Type::kFilesEntered;
    event.paths = paths;
    Inject(event);
    event.paths.clear();
    event.type = WindowEvent::Type::kFilesMoved;
    Inject(event);
    event.type = WindowEvent::Type::kFilesDropped;
    event.paths = paths;
    Inject(event);
}

std::vector<PString> OffscreenBackend::StartedDrags() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fDrags;
}

bool OffscreenBackend::LastDragHadCursor() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return fDragCursor;
}
