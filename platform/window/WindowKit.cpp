// Our window kit: KitWindow over one backend, and the loop that serves every window.
//
// Dispatch is the one place where events and drawing happen. Redraw only raises a flag and
// wakes the loop, so a redraw asked for on the window's looper thread is drawn on the
// application thread, and many requests before one Dispatch give one draw. The window list
// is copied under its mutex and walked without it, because an event call may open or close
// another window (which edits the list); a window that left meanwhile is skipped.
//
// The ready descriptor is an epoll set of the kit's own, so a host's run loop watches one
// descriptor that never changes while the windows' connections come and go inside it. A
// connection leaves the set while its window is still in the kit (RemoveWindow, or a
// connection that broke), before its backend closes it: a descriptor number the system hands
// out again is never mistaken for the one that was watched.
#include "platform/window/WindowKit.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "framework/Status.h"
#include "platform/os/Clock.h"
#include "platform/os/Thread.h"
#include "platform/window/KitTextEditor.h"

namespace {

// The longest a poll sleeps while the application has a call due later: a guard against a
// due time that a test clock or a clock change moved far ahead.
constexpr int64 kLongestDueWaitMilliseconds = 1000;

} // namespace

// ---- canvas ----

void KitCanvas::Resize(int32 width, int32 height)
{
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (width == fWidth && height == fHeight)
        return;
    fWidth = width;
    fHeight = height;
    fHasPixels = false; // the storage stays for the next write when it is large enough
    fWhole = true;
}

uint32* KitCanvas::Storage(bool coversAll) const
{
    const size_t count = size_t(fWidth) * size_t(fHeight);
    if (!fHasPixels) {
        if (count > fCapacity) {
            fPixels.reset();
            fCapacity = 0;
            fPixels.reset(new uint32[count]); // uninitialised: filled or covered below
            fCapacity = count;
        }
        if (!coversAll)
            std::fill_n(fPixels.get(), count, 0xFF000000u);
        fHasPixels = true;
    }
    return fPixels.get();
}

const uint32* KitCanvas::Pixels() const
{
    return Storage(false);
}

void KitCanvas::DrawImageArea(const uint32* pixels, int32 width, int32 height, int32 x, int32 y,
                              int32 areaWidth, int32 areaHeight)
{
    if (pixels == nullptr || fBlend <= 0)
        return;
    const int32 left = std::max(x, 0);
    const int32 top = std::max(y, 0);
    const int32 right = std::min({x + areaWidth, width, fWidth});
    const int32 bottom = std::min({y + areaHeight, height, fHeight});
    if (left >= right || top >= bottom)
        return;
    uint32* canvas = Storage(left == 0 && top == 0 && right == fWidth && bottom == fHeight);
    for (int32 row = top; row < bottom; row++)
        std::memcpy(canvas + size_t(row) * fWidth + left, pixels + size_t(row) * width + left,
                    size_t(right - left) * 4);
}

void KitCanvas::BeginFrame(bool whole)
{
    fAreas.clear();
    fShownFrom = nullptr;
    fUnchanged = false;
    fWhole = fWhole || whole;
}

void KitCanvas::ShowFrom(const uint32* pixels)
{
    fShownFrom = pixels;
}

void KitCanvas::EndFrame()
{
    fAreas.clear();
    fBehind = fShownFrom != nullptr; // drawn into otherwise, and whole when it was behind
    if (fBehind) {
        // Its pixels are out of date and the next frame drawn here covers all of them: they
        // need not be kept until then.
        fPixels.reset();
        fCapacity = 0;
        fHasPixels = false;
    }
    fShownFrom = nullptr;
    fUnchanged = false;
    fWhole = false;
}

void KitCanvas::AddChangedArea(int32 x, int32 y, int32 width, int32 height)
{
    const int32 left = std::max(x, 0);
    const int32 top = std::max(y, 0);
    const int32 right = std::min(x + width, fWidth);
    const int32 bottom = std::min(y + height, fHeight);
    if (left < right && top < bottom)
        fAreas.push_back(WindowArea{left, top, right - left, bottom - top});
}

void KitCanvas::DrawImage(const uint32* pixels, int32 width, int32 height, size_t bytes, int32 x,
                          int32 y)
{
    if (pixels == nullptr || width <= 0 || height <= 0 ||
        bytes < size_t(width) * size_t(height) * 4 || fBlend <= 0)
        return;
    const int32 left = std::max(x, 0);
    const int32 top = std::max(y, 0);
    const int32 right = std::min(x + width, fWidth);
    const int32 bottom = std::min(y + height, fHeight);
    if (left >= right || top >= bottom)
        return;
    uint32* canvas = Storage(left == 0 && top == 0 && right == fWidth && bottom == fHeight);
    for (int32 row = top; row < bottom; row++) {
        const uint32* source = pixels + size_t(row - y) * width + (left - x);
        std::memcpy(canvas + size_t(row) * fWidth + left, source, size_t(right - left) * 4);
    }
}

// ---- window ----

KitWindow::KitWindow(std::unique_ptr<WindowBackend> backend) : fBackend(std::move(backend)) {}

KitWindow::~KitWindow()
{
    if (fKit != nullptr)
        fKit->RemoveWindow(this);
    CloseNativeWindow();
}

void KitWindow::SetTitle(const char* title)
{
    fTitle.SetTo(title != nullptr ? title : "");
    if (HasNativeWindow())
        fBackend->SetTitle(fTitle.String());
}

void KitWindow::SetFrameBounds(int32 x, int32 y, int32 width, int32 height)
{
    fX = x;
    fY = y;
    const bool resized = width != fWidth || height != fHeight;
    fWidth = std::max(width, 0);
    fHeight = std::max(height, 0);
    if (HasNativeWindow())
        fBackend->SetBounds(x, y, fWidth, fHeight);
    if (resized) {
        fCanvas.Resize(fWidth, fHeight);
        Resized();
    }
}

int32 KitWindow::Show(int32 x, int32 y, int32 width, int32 height)
{
    if (!HasNativeWindow()) {
        if (fBackend->Open(x, y, width, height, 0) != kOK)
            return kFailed;
        fBackend->SetTitle(fTitle.String());
        fBackend->SetAlwaysOnTop(fAlwaysOnTop);
    }
    SetFrameBounds(x, y, width, height);
    Show();
    return kOK;
}

int32 KitWindow::ShowEmbedded(uintptr_t parent)
{
    if (parent == 0)
        return kFailed;
    CloseNativeWindow();
    if (fBackend->Open(0, 0, std::max(fWidth, 1), std::max(fHeight, 1), parent) != kOK)
        return kFailed;
    fX = 0;
    fY = 0;
    fCanvas.Resize(fWidth, fHeight);
    Show();
    return kOK;
}

void KitWindow::Show()
{
    if (!HasNativeWindow())
        return;
    fBackend->Show();
    fShown = true;
    fWholePending = true;
    Redraw();
}

void KitWindow::Hide()
{
    if (HasNativeWindow())
        fBackend->Hide();
    fShown = false;
    TellFilterGone();
}

void KitWindow::CloseNativeWindow()
{
    if (fBackend != nullptr && fBackend->IsOpen())
        fBackend->Close();
    fShown = false;
    TellFilterGone();
}

void KitWindow::TellFilterGone()
{
    if (fKit != nullptr && fKit->EventFilter() != nullptr)
        fKit->EventFilter()->WindowGone(this);
}

bool KitWindow::HasNativeWindow() const
{
    return fBackend != nullptr && fBackend->IsOpen();
}

uintptr_t KitWindow::NativeHandle() const
{
    return HasNativeWindow() ? fBackend->NativeHandle() : 0;
}

void KitWindow::SetAlwaysOnTop(bool onTop)
{
    fAlwaysOnTop = onTop;
    if (HasNativeWindow())
        fBackend->SetAlwaysOnTop(onTop);
}

void KitWindow::SetMinimumSize(int32 width, int32 height)
{
    if (HasNativeWindow())
        fBackend->SetMinimumSize(width, height);
}

void KitWindow::Redraw()
{
    fRedrawPending.store(true);
    if (fKit != nullptr)
        fKit->Wake();
}

void KitWindow::DrawNow()
{
    fRedrawPending.store(false);
    fCanvas.Resize(fWidth, fHeight);
    fCanvas.BeginFrame(fWholePending);
    for (DrawCallback& callback : fDrawCallbacks)
        callback(fCanvas);
    for (KitTextEditor* editor : fTextEditors) {
        if (editor->draw) {
            editor->draw(fCanvas, *editor);
            fCanvas.ChangeAll(); // an editor may draw anywhere over the window
        }
    }
    if (!HasNativeWindow() || fCanvas.Width() <= 0 || fCanvas.Height() <= 0) {
        fWholePending = true; // what was drawn is still owed to the native window
        return;
    }
    if (fCanvas.PresentsNothing()) { // the native window shows this frame already
        fWholePending = false;
        fCanvas.EndFrame();
        return;
    }
    const uint32* pixels = fCanvas.ShownPixels();
    if (fCanvas.ShowsWhole()) {
        fBackend->Present(pixels, fCanvas.Width(), fCanvas.Height(), fCanvas.Width() * 4);
    } else {
        const std::vector<WindowArea>& areas = fCanvas.ChangedAreas();
        fBackend->PresentAreas(pixels, fCanvas.Width(), fCanvas.Height(), fCanvas.Width() * 4,
                               areas.data(), int32(areas.size()));
    }
    fWholePending = false;
    fCanvas.EndFrame();
}

void KitWindow::ShareFrameMemory(const SharedFrameMemory* memory, int32 width, int32 height)
{
    if (HasNativeWindow())
        fBackend->ShareFrameMemory(memory, width, height);
}

void KitWindow::AwaitFrameReads()
{
    if (HasNativeWindow())
        fBackend->AwaitFrameReads();
}

void KitWindow::AwaitFrameReadsIn(const WindowArea* areas, int32 count)
{
    if (!HasNativeWindow())
        return;
    if (fTextEditors.empty())
        fBackend->AwaitFrameReadsIn(areas, count);
    else
        fBackend->AwaitFrameReads();
}

void KitWindow::RequestKeyboardFocus()
{
    if (fAcceptsFocus && HasNativeWindow())
        fBackend->RequestFocus();
}

void KitWindow::AddTextEditor(KitTextEditor* editor)
{
    if (editor != nullptr &&
        std::find(fTextEditors.begin(), fTextEditors.end(), editor) == fTextEditors.end())
        fTextEditors.push_back(editor);
}

void KitWindow::RemoveTextEditor(KitTextEditor* editor)
{
    fTextEditors.erase(std::remove(fTextEditors.begin(), fTextEditors.end(), editor),
                       fTextEditors.end());
    fWholePending = true; // where it was drawn shows the window again
    if (fFocusedEditor == editor)
        fFocusedEditor = nullptr;
}

void KitWindow::FocusTextEditor(KitTextEditor* editor)
{
    if (std::find(fTextEditors.begin(), fTextEditors.end(), editor) == fTextEditors.end())
        return;
    fFocusedEditor = editor;
    if (HasNativeWindow())
        fBackend->RequestFocus();
}

void KitWindow::AddCloseRequestCallback(CloseRequestCallback callback)
{
    fCloseCallbacks.push_back(std::move(callback));
}

void KitWindow::SetCursor(const WindowCursorImage& cursor)
{
    if (HasNativeWindow())
        fBackend->SetCursor(cursor);
}

bool KitWindow::CapturePointer(bool grab)
{
    return HasNativeWindow() && fBackend->CapturePointer(grab);
}

void KitWindow::ReleasePointer()
{
    if (HasNativeWindow())
        fBackend->ReleasePointer();
}

void KitWindow::SetDragSource(const char* path, const WindowCursorImage* cursor)
{
    fDragPath.SetTo(path != nullptr ? path : "");
    fDragOutPending = true;
    if (HasNativeWindow() && fBackend->StartDrag(fDragPath.String(), cursor)) {
        fDragRunning = true; // a drag that was running has been replaced
        return;
    }
    fDragOutPending = false; // nothing will end it
    if (!fDragRunning)
        DragSourceEnded();
}

bool KitWindow::TakesFiles(const std::vector<PString>& paths) const
{
    return AcceptsFiles() && !paths.empty() && (paths.size() == 1 || AcceptsSeveralFiles());
}

bool KitWindow::DispatchEvents()
{
    WindowEvent event;
    bool any = false;
    while (fBackend != nullptr && fBackend->NextEvent(event)) {
        HandleEvent(event);
        any = true;
    }
    if (fRedrawPending.load())
        DrawNow();
    return any;
}

void KitWindow::HandleEvent(const WindowEvent& event)
{
    // The filter's windows (a menu's levels) have no tree of their own: what a press on them
    // does (a choice handed to its caller) reaches the tree of the window that opened them,
    // so it goes through that window's door, as the window's own events do.
    KitEventFilter* filter = fKit != nullptr ? fKit->EventFilter() : nullptr;
    KitWindow* door = filter != nullptr ? filter->DoorFor(this) : nullptr;
    if (door == nullptr)
        door = this;
    door->RunEventCall([this, filter, &event] {
        if (filter != nullptr && filter->FilterEvent(this, event))
            return;
        DeliverEvent(event);
    });
}

void KitWindow::DeliverEvent(const WindowEvent& event)
{
    KitPointerEvent pointer;
    pointer.x = event.x;
    pointer.y = event.y;
    pointer.button = event.button;
    pointer.modifiers = event.modifiers;
    pointer.clicks = event.clicks;
    pointer.dx = event.dx;
    pointer.dy = event.dy;
    using Type = WindowEvent::Type;
    switch (event.type) {
    case Type::kResized:
        if (event.width != fWidth || event.height != fHeight) {
            fWidth = std::max(event.width, 0);
            fHeight = std::max(event.height, 0);
            fCanvas.Resize(fWidth, fHeight);
            Resized();
        }
        break;
    case Type::kFocusChanged:
        FocusChanged(event.focused);
        break;
    case Type::kPointerEntered:
        PointerEntered(pointer);
        break;
    case Type::kPointerExited:
        PointerExited(pointer);
        break;
    case Type::kPointerPressed:
        fPressed = true;
        PointerPressed(pointer);
        break;
    case Type::kPointerReleased:
        fPressed = false;
        PointerReleased(pointer);
        break;
    case Type::kPointerMoved:
        if (fPressed || event.button != 0)
            PointerDragged(pointer);
        else
            PointerMoved(pointer);
        break;
    case Type::kPointerCaptureLost:
        fPressed = false; // its release goes to whoever took the pointer
        PointerCaptureLost();
        break;
    case Type::kWheel:
        Wheel(pointer);
        break;
    case Type::kKeyPressed:
        // The editor may end its edit, and so be deleted, inside HandleKey: nothing of it is
        // touched afterwards.
        if (fFocusedEditor != nullptr && fFocusedEditor->HandleKey(event.key, event.modifiers))
            break;
        KeyPressed(event.key, event.modifiers);
        break;
    case Type::kKeyReleased:
        KeyReleased(event.key, event.modifiers);
        break;
    case Type::kCloseRequested: {
        bool close = true;
        for (CloseRequestCallback& callback : fCloseCallbacks)
            close = callback() && close;
        if (close)
            CloseNativeWindow();
        break;
    }
    case Type::kExposed:
        fWholePending = true;
        fRedrawPending.store(true);
        break;
    case Type::kFilesEntered:
        fFilesInside = TakesFiles(event.paths);
        if (fFilesInside)
            FilesEntered(event.paths, event.x, event.y);
        break;
    case Type::kFilesMoved:
        if (fFilesInside)
            FilesMoved(event.x, event.y);
        break;
    case Type::kFilesExited:
        if (fFilesInside) {
            fFilesInside = false;
            FilesExited();
        }
        break;
    case Type::kFilesDropped:
        if (!fFilesInside) {
            if (!TakesFiles(event.paths))
                break;
            FilesEntered(event.paths, event.x, event.y);
        }
        fFilesInside = false;
        FilesDropped(event.paths, event.x, event.y);
        break;
    case Type::kDragEnded:
        if (fDragRunning) {
            fDragRunning = false;
            fDragOutPending = false;
            DragSourceEnded();
        }
        break;
    case Type::kUnmapped:
        ShownChanged(false);
        break;
    case Type::kMapped:
        ShownChanged(true);
        break;
    case Type::kNone:
        break;
    }
}

// ---- the loop ----

WindowKit::WindowKit()
{
    fWakeDescriptor = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

WindowKit::~WindowKit()
{
    StopEventThread();
    fFilter.reset(); // it may close windows of its own
    std::lock_guard<std::mutex> guard(fMutex);
    for (KitWindow* window : fWindows)
        window->fKit = nullptr;
    fWindows.clear();
    if (fReadyDescriptor >= 0)
        close(fReadyDescriptor);
    if (fDueTimer >= 0)
        close(fDueTimer);
    if (fWakeDescriptor >= 0)
        close(fWakeDescriptor);
}

void WindowKit::Wake()
{
    if (fWakeDescriptor < 0)
        return;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(fWakeDescriptor, &one, sizeof(one));
}

void WindowKit::DrainWake()
{
    uint64_t count = 0;
    while (fWakeDescriptor >= 0 && read(fWakeDescriptor, &count, sizeof(count)) > 0) {
    }
    std::lock_guard<std::mutex> guard(fWatchMutex);
    if (fDueTimer >= 0 && read(fDueTimer, &count, sizeof(count)) > 0)
        fDueArmed = false; // it went off: the pass runs what came due, FollowWork arms anew
}

void WindowKit::SetWakeHandler(std::function<bool()> handler)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fWakeHandler = std::move(handler);
}

void WindowKit::SetEventHandler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fEventHandler = std::move(handler);
}

void WindowKit::SetDeadlineHandler(std::function<int64()> handler)
{
    std::lock_guard<std::mutex> guard(fMutex);
    fDeadlineHandler = std::move(handler);
}

void WindowKit::AddWindow(KitWindow* window)
{
    if (window == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        if (std::find(fWindows.begin(), fWindows.end(), window) == fWindows.end())
            fWindows.push_back(window);
        window->fKit = this;
    }
    std::lock_guard<std::mutex> guard(fWatchMutex);
    FollowConnections();
}

void WindowKit::RemoveWindow(KitWindow* window)
{
    {
        std::lock_guard<std::mutex> guard(fMutex);
        fWindows.erase(std::remove(fWindows.begin(), fWindows.end(), window), fWindows.end());
        if (window != nullptr && window->fKit == this)
            window->fKit = nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(fWatchMutex);
        FollowConnections(); // while its backend's connection is still open
    }
    if (window != nullptr && fFilter != nullptr)
        fFilter->WindowGone(window);
}

void WindowKit::SetEventFilter(std::unique_ptr<KitEventFilter> filter)
{
    std::unique_ptr<KitEventFilter> previous = std::move(fFilter);
    fFilter = std::move(filter);
    // `previous` goes here: whatever windows it closes hear of the new filter.
}

int32 WindowKit::CountWindows() const
{
    std::lock_guard<std::mutex> guard(fMutex);
    return int32(fWindows.size());
}

void WindowKit::Dispatch()
{
    DrainWake();
    std::function<bool()> handler;
    std::function<void()> eventHandler;
    std::vector<KitWindow*> windows;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        handler = fWakeHandler;
        eventHandler = fEventHandler;
        windows = fWindows;
    }
    bool events = handler && handler();
    for (KitWindow* window : windows) {
        {
            std::lock_guard<std::mutex> guard(fMutex);
            if (std::find(fWindows.begin(), fWindows.end(), window) == fWindows.end())
                continue; // closed by an earlier call of this pass
        }
        events = window->DispatchEvents() || events;
    }
    if (events && eventHandler)
        eventHandler();
    FollowWork();
}

bool WindowKit::TakeEvent(KitWindow** window, WindowEvent* event)
{
    std::vector<KitWindow*> windows;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        windows = fWindows;
    }
    for (KitWindow* candidate : windows) {
        if (candidate->fBackend != nullptr && candidate->fBackend->NextEvent(*event)) {
            *window = candidate;
            return true;
        }
    }
    return false;
}

std::vector<int32> WindowKit::Descriptors() const
{
    std::vector<int32> descriptors;
    descriptors.push_back(fWakeDescriptor);
    std::lock_guard<std::mutex> guard(fMutex);
    for (const KitWindow* window : fWindows) {
        const int32 descriptor = window->fBackend->EventDescriptor();
        if (descriptor >= 0 && window->HasNativeWindow())
            descriptors.push_back(descriptor);
    }
    return descriptors;
}

int32 WindowKit::ReadyDescriptor()
{
    std::lock_guard<std::mutex> guard(fWatchMutex);
    if (fReadyDescriptor >= 0 || fWakeDescriptor < 0)
        return fReadyDescriptor;
    const int32 ready = epoll_create1(EPOLL_CLOEXEC);
    const int32 timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    const auto watch = [ready](int32 descriptor) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = descriptor;
        return epoll_ctl(ready, EPOLL_CTL_ADD, descriptor, &event) == 0;
    };
    if (ready < 0 || timer < 0 || !watch(fWakeDescriptor) || !watch(timer)) {
        if (ready >= 0)
            close(ready);
        if (timer >= 0)
            close(timer);
        return -1;
    }
    fReadyDescriptor = ready;
    fDueTimer = timer;
    FollowConnections();
    // Whatever is pending already (the window's first frame, a call due) makes it readable.
    Wake();
    return fReadyDescriptor;
}

void WindowKit::FollowConnections()
{
    if (fReadyDescriptor < 0)
        return;
    // Every window of the kit with a connection, a native window or not yet: Dispatch reads
    // all of them, and a window opened outside a Dispatch is watched from its AddWindow on.
    std::vector<Watched> wanted;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        for (KitWindow* window : fWindows) {
            const int32 descriptor =
                window->fBackend != nullptr ? window->fBackend->EventDescriptor() : -1;
            if (descriptor >= 0)
                wanted.push_back(Watched{window, descriptor});
        }
    }
    const auto holds = [](const std::vector<Watched>& list, const Watched& entry) {
        return std::any_of(list.begin(), list.end(), [&](const Watched& other) {
            return other.window == entry.window && other.descriptor == entry.descriptor;
        });
    };
    // Those that left first: a number the system handed out again after a broken connection
    // closed may come back below for another window.
    for (const Watched& entry : fWatched) {
        if (!holds(wanted, entry))
            epoll_ctl(fReadyDescriptor, EPOLL_CTL_DEL, entry.descriptor, nullptr);
    }
    for (const Watched& entry : wanted) {
        if (holds(fWatched, entry))
            continue;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = entry.descriptor;
        epoll_ctl(fReadyDescriptor, EPOLL_CTL_ADD, entry.descriptor, &event);
    }
    fWatched = std::move(wanted);
}

void WindowKit::FollowWork()
{
    std::function<int64()> deadline;
    std::vector<KitWindow*> windows;
    {
        std::lock_guard<std::mutex> guard(fWatchMutex);
        if (fReadyDescriptor < 0)
            return;
        FollowConnections();
    }
    {
        std::lock_guard<std::mutex> guard(fMutex);
        deadline = fDeadlineHandler;
        windows = fWindows;
    }
    // Events a backend read off its connection while it drew (a reply pulled them into its
    // queue) would not make the connection readable again: the wake stands for them.
    for (KitWindow* window : windows) {
        if (window->fBackend != nullptr && window->fBackend->HasQueuedEvents()) {
            Wake();
            break;
        }
    }
    const int64 due = deadline ? deadline() : -1;
    std::lock_guard<std::mutex> guard(fWatchMutex);
    ArmDueTimer(due);
}

void WindowKit::ArmDueTimer(int64 milliseconds)
{
    if (fDueTimer < 0)
        return;
    itimerspec spec{};
    if (milliseconds < 0) {
        if (fDueArmed)
            timerfd_settime(fDueTimer, 0, &spec, nullptr);
        fDueArmed = false;
        return;
    }
    const int64 at =
        os::MonotonicMicroseconds() + std::min(milliseconds, kLongestDueWaitMilliseconds) * 1000;
    if (fDueArmed && std::abs(at - fDueAt) < 1000)
        return; // the same call, still ahead
    // An absolute time on the clock MonotonicMicroseconds reads; never 0, which would disarm.
    spec.it_value.tv_sec = time_t(at / 1000000);
    spec.it_value.tv_nsec = long(at % 1000000) * 1000 + 1;
    timerfd_settime(fDueTimer, TFD_TIMER_ABSTIME, &spec, nullptr);
    fDueArmed = true;
    fDueAt = at;
}

int32 WindowKit::NextPollTimeout()
{
    std::function<int64()> deadline;
    std::vector<KitWindow*> windows;
    {
        std::lock_guard<std::mutex> guard(fMutex);
        deadline = fDeadlineHandler;
        windows = fWindows;
    }
    for (KitWindow* window : windows) {
        if (window->fBackend != nullptr && window->fBackend->HasQueuedEvents())
            return 0;
    }
    const int64 due = deadline ? deadline() : -1;
    if (due < 0)
        return -1;
    return int32(std::min(due, kLongestDueWaitMilliseconds));
}

void WindowKit::WaitForWork()
{
    const int32 timeout = NextPollTimeout();
    if (timeout == 0)
        return;
    std::vector<pollfd> polled;
    for (const int32 descriptor : Descriptors())
        polled.push_back(pollfd{descriptor, POLLIN, 0});
    poll(polled.data(), polled.size(), timeout);
}

void WindowKit::StartEventThread(std::function<void()> started)
{
    if (fThread.joinable())
        return;
    fStopThread.store(false);
    fThread = std::thread([this, started = std::move(started)] {
        os::NameCurrentThread("kv-window-kit");
        if (started)
            started();
        while (!fStopThread.load()) {
            Dispatch();
            fDispatches.fetch_add(1);
            if (!fStopThread.load())
                WaitForWork();
        }
    });
}

void WindowKit::StopEventThread()
{
    if (!fThread.joinable() || fThread.get_id() == std::this_thread::get_id())
        return;
    fStopThread.store(true);
    Wake();
    fThread.join();
}
