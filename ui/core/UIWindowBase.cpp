// The window's life cycle (construction, the first layout in Run, Quit), its lock, the
// element interface, the root element and the task thread that runs timed work.
//
// Quit is the delicate part. It closes the layers and tells the task thread to stop, then
// closes the window lock's gate to every thread but its own and takes the lock once, so
// whoever is inside the tree (a drawing pass, a due task) finishes first and nobody enters
// again; then it waits for the task thread to end before it deletes anything the thread
// might touch. No fixed sleep stands in for that wait.
//
// The task thread wakes for what is due: the next 20 ms pass while a task runs every pass, a
// task queued for later at its time, a sleeping task when its wake is raised; with none of
// these it sleeps until someone queues or wakes something. It sleeps through
// PSleepUntilWoken and reads PSystemTime, so a test that installs a PManualClock decides when
// each pass runs; a task queued from another thread ends the pause at once.
#include "ui/core/UIWindowBase.h"

#include <algorithm>
#include <cmath>

#include "framework/PApplication.h"
#include "framework/PMessage.h"
#include "framework/PThread.h"
#include "framework/PTime.h"
#include "framework/PTimerQueue.h"
#include "framework/Status.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIIcons.h"

namespace {

constexpr int32 kNormalPriority = 10;
constexpr int64 kHelpTimerPeriod = 1024000;
constexpr int64 kWidgetTimerPeriod = 256000;

// Every live window, for the look-ups by native handle (the application wake; drags between
// windows). A window joins at construction and leaves when Quit marks it dead, before any
// part of it is destroyed.
std::mutex sWindowListMutex;
TList<UIWindowBase*>& WindowList()
{
    static TList<UIWindowBase*> list; // borrowed entries; sWindowListMutex
    return list;
}

void LeaveWindowList(UIWindowBase* window)
{
    std::lock_guard<std::mutex> guard(sWindowListMutex);
    WindowList().RemoveItem(window);
}

uint64 Now()
{
    return uint64(PSystemTime());
}

} // namespace

UIWindowBase::UIWindowBase(const PRect& frame, const char* name, uint32 look, uint32 feel,
                           uint32 flags)
    : PLooper(name), fFlags(flags), fFrameGiven(frame)
{
    std::lock_guard<std::mutex> guard(sWindowListMutex);
    WindowList().AddItem(this);
}

UIWindowBase::~UIWindowBase()
{
    sWindowBeingDestroyed = this;
    LeaveWindowList(this);
    StopTaskThread(); // only when Quit was skipped; otherwise long done
    if (fAuxiliaryLooper != nullptr) {
        fAuxiliaryLooper->SetLockOwner(CurrentThreadID());
        fAuxiliaryLooper->Quit();
        fAuxiliaryLooper = nullptr;
    }
    StopTimerQueues(); // only when Quit was skipped
    fEditor.reset();   // EndEditing in Quit closed it; no other thread reaches it now
    delete fRoot;
    fRoot = nullptr;
    for (layer_info* layer : fLayers)
        FreeLayer(layer);
    fLayers.FreeStorage();
    for (UIWindowTask* task : fTasks)
        delete task; // not run again
    fTasks.FreeStorage();
    SaveIconCache(); // a window going is a moment no click waits on
}

void UIWindowBase::Quit()
{
    fQuittingWindow = true;
    EndPointerCapture(UIDragEnd::kWindowGone); // while the drag's trees still stand
    if (fQuitHandler)
        fQuitHandler(this);
    EndEditing(false);

    // Every layer, top first, with its element and its handlers; also when the lock is
    // refused, since nothing may stay behind.
    while (fLayers.Count() > 0) {
        const bool locked = TryLockWindow();
        layer_info* top = fLayers.ItemAt(fLayers.Count() - 1);
        if (locked)
            UnlockWindow();
        CloseLayer(top, true, true);
    }

    // From here on only this thread gets the lock; taking it once waits out the holder.
    const uint32 self = CurrentThreadID();
    fWindowLock.SetGate(self);
    if (fWindowLock.TryLock())
        fWindowLock.Unlock();
    StopTaskThread();
    {
        std::lock_guard<std::mutex> guard(fCallGate->mutex);
        fCallGate->open = false; // calls still queued to the application thread are dropped
    }

    // The platform window goes first: its events are handed out on the application thread
    // under the window lock, which the gate now refuses, and the application thread ends the
    // one it may be delivering before it deletes the window, so no handler still runs in an
    // element deleted below.
    DeleteWindow();
    if (fRoot != nullptr && fWindowLock.TryLock()) {
        fRoot->DeleteAllChildren(false);
        fWindowLock.Unlock();
    }

    fAlive = false;
    LeaveWindowList(this);
    // Before the window is deleted: a timer that fires meanwhile (the pop-up help's) calls
    // the window, which would be half destroyed.
    StopTimerQueues();
    SetLockOwner(self);
    if (fWindowLock.TryLock())
        fWindowLock.Unlock();
    PLooper::Quit(); // deletes this window
}

int32 UIWindowBase::Run()
{
    if (ThreadID() != 0)
        return 0;
    if (GetParentHandle() == 0 && fRoot != nullptr && TryLockWindow()) {
        const float s = GetScaleFactor();
        fRoot->MeasureChildren();
        float width = fRoot->PreferredWidth();
        float height = fRoot->PreferredHeight();
        if (fRequestedSize.x > 0 && fRequestedSize.y > 0) {
            width = fRequestedSize.x;
            height = fRequestedSize.y;
        }
        if (fRequestedOrigin.x >= 0 && fRequestedOrigin.y >= 0)
            MoveTo(fRequestedOrigin);
        width = std::min(fRoot->MaxWidth(), width);
        height = std::min(fRoot->MaxHeight(), height);
        fRoot->ResizeTo(width, height, true);
        SetSizeLimits(std::floor(fRoot->MinWidth() / s), std::floor(fRoot->MaxWidth() / s),
                      std::floor(fRoot->MinHeight() / s), std::floor(fRoot->MaxHeight() / s));
        ResizeWindowLocked(std::floor(width / s), std::floor(height / s));
        fRoot->LayoutChildren(width, height);
        Invalidate(fRoot->Frame());
        fLaidOut = true;
        UnlockWindow();
    }
    return PLooper::Run();
}

void UIWindowBase::SetLockOwner(uint32 threadID)
{
    fWindowLock.SetGate(threadID);
    PLooper::SetLockOwner(threadID);
}

bool UIWindowBase::MessageReceived(PMessage* message)
{
    RandomContextScope random(RandomState());
    if (message->What() == kQuitRequest) {
        // Outside the window lock: a quit closes the lock's gate and waits out its holder.
        if ((fFlags & kWindowHidesOnQuitRequest) != 0) {
            Hide();
            const uint8 no = 0;
            message->ReplaceData("quit", 'BOOL', 1, &no);
        }
        return PLooper::MessageReceived(message);
    }
    // The looper's door into the tree: every other message is handled under the window
    // lock, as the kit's events and the task passes are. A window being torn down refuses
    // it, and the message is dropped.
    if (!TryLockWindow())
        return false;
    bool quit = false;
    if (message->What() == kWindowSizeMessage)
        ResizeWindowLocked(float(message->GetInt32("w")), float(message->GetInt32("h")));
    else
        quit = PLooper::MessageReceived(message);
    UnlockWindow();
    return quit;
}

void UIWindowBase::Start()
{
    Run();
    OpenWindow();
}

// ---- platform operations: the headless answers ----

PPoint UIWindowBase::ConvertToScreen(PPoint point)
{
    const PRect frame = Frame();
    return PPoint{point.x + frame.left, point.y + frame.top};
}

PPoint UIWindowBase::ConvertFromScreen(PPoint point)
{
    const PRect frame = Frame();
    return PPoint{point.x - frame.left, point.y - frame.top};
}

PRect UIWindowBase::Bounds()
{
    return PRect{0, 0, fFrameGiven.Width(), fFrameGiven.Height()};
}

PRect UIWindowBase::Frame()
{
    return fFrameGiven;
}

void UIWindowBase::MoveTo(PPoint point) {}

bool UIWindowBase::ResizeTo(float width, float height, bool invalidate)
{
    return false;
}

void UIWindowBase::SetSizeLimits(float minWidth, float maxWidth, float minHeight, float maxHeight)
{
    ReplaceSizeLimits(minWidth, maxWidth, minHeight, maxHeight);
}

bool UIWindowBase::ReplaceSizeLimits(float minWidth, float maxWidth, float minHeight,
                                     float maxHeight)
{
    const float limits[4] = {maxWidth, maxHeight, minWidth, minHeight};
    std::lock_guard<std::mutex> guard(fSizeLimitsMutex);
    if (std::equal(limits, limits + 4, fSizeLimits))
        return false;
    std::copy(limits, limits + 4, fSizeLimits);
    return true;
}

void UIWindowBase::GetSizeLimits(float* minWidth, float* maxWidth, float* minHeight,
                                 float* maxHeight)
{
    std::lock_guard<std::mutex> guard(fSizeLimitsMutex);
    if (maxWidth != nullptr)
        *maxWidth = fSizeLimits[0];
    if (maxHeight != nullptr)
        *maxHeight = fSizeLimits[1];
    if (minWidth != nullptr)
        *minWidth = fSizeLimits[2];
    if (minHeight != nullptr)
        *minHeight = fSizeLimits[3];
}

PString UIWindowBase::Title()
{
    return PString(Name());
}

void UIWindowBase::SetTitle(const char* title) {}
void UIWindowBase::Activate() {}
void UIWindowBase::SetAlwaysOnTop(bool onTop) {}
void UIWindowBase::OpenWindow() {}
void UIWindowBase::Hide() {}

bool UIWindowBase::IsInputBlocked()
{
    return false;
}

bool UIWindowBase::HasKeyboardFocus()
{
    return false;
}

void UIWindowBase::SetActive(bool active)
{
    if (fActivationHandler)
        fActivationHandler(this, active);
}

void UIWindowBase::AllocateSurface(int32 width, int32 height) {}

PBitmap* UIWindowBase::GetSurface()
{
    return nullptr;
}

void UIWindowBase::RequestRedraw(PRect area) {}
void UIWindowBase::PrepareImmediateDrawing() {}
void UIWindowBase::PrepareSurfaceAreas(const UIDirtyAreas&) {}
void UIWindowBase::FlushImmediateDrawing(PRect area) {}

bool UIWindowBase::CanDrawImmediately()
{
    return true;
}

void UIWindowBase::DeleteWindow() {}

uintptr_t UIWindowBase::GetNativeHandle()
{
    return 0;
}

uintptr_t UIWindowBase::GetParentHandle()
{
    return 0;
}

void UIWindowBase::EndPlatformEditing(bool accepted) {}
void UIWindowBase::PlatformSmoothResize() {}

void UIWindowBase::RunOnApplicationThread(std::function<void()> function)
{
    if (!function)
        return;
    if (fApplication == nullptr) {
        function();
        return;
    }
    // A queued call runs only while the window's call gate is open; Quit closes it, waiting
    // for a call that is running (whose window lock is refused by then, so it cannot block).
    // It runs under the window lock, as every other road into the window does.
    fApplication->PostDeferredCall([this, gate = fCallGate, function = std::move(function)] {
        std::lock_guard<std::mutex> guard(gate->mutex);
        if (!gate->open || !TryLockWindow())
            return;
        {
            RandomContextScope random(RandomState());
            function();
        }
        UnlockWindow();
    });
}

float UIWindowBase::GetScaleFactor()
{
    return 1;
}

void UIWindowBase::GetLargestWindowSize(float* width, float* height)
{
    *width = 64000;
    *height = 64000;
}

void UIWindowBase::SetPlatformCursor(const UICursor* cursor) {}

namespace {
std::atomic<UIWindowBase::InPlaceEditorFactory> sInPlaceEditorFactory{nullptr};
} // namespace

UIInPlaceEditor* UIWindowBase::CreateInPlaceEditor(const UIInPlaceEditorSetup& setup)
{
    const InPlaceEditorFactory factory = sInPlaceEditorFactory.load(std::memory_order_acquire);
    return factory != nullptr ? factory(this, setup) : nullptr;
}

void UIWindowBase::SetInPlaceEditorFactory(InPlaceEditorFactory factory)
{
    sInPlaceEditorFactory.store(factory, std::memory_order_release);
}

UIWindowBase::InPlaceEditorFactory UIWindowBase::GetInPlaceEditorFactory()
{
    return sInPlaceEditorFactory.load(std::memory_order_acquire);
}

void UIWindowBase::StartDrag(PMessage* message, PBitmap* image, PPoint* hotSpot, void* pointer) {}

void UIWindowBase::WakeApplicationThread(PApplication* application)
{
    application->PostMessage(kRunDueCallsMessage);
}

// ---- the element interface ----

bool UIWindowBase::IsLockInService() const
{
    return IsAlive();
}

bool UIWindowBase::LockWindow()
{
    return fWindowLock.TryLock();
}

void UIWindowBase::UnlockWindow()
{
    fWindowLock.Unlock();
}

bool UIWindowBase::TryLockWindowNoWait()
{
    return IsAlive() && fWindowLock.TryLockNoWait();
}

bool UIWindowBase::TryLockWindow()
{
    return IsAlive() && fWindowLock.TryLock();
}

void UIWindowBase::Invalidate(const PRect& area, int32 mode)
{
    PRect rect = area;
    Invalidate(rect, mode);
}

void UIWindowBase::SuspendPainting()
{
    if (!TryLockWindow())
        return;
    fPaintBlock--;
    UnlockWindow();
}

void UIWindowBase::ResumePainting()
{
    if (!TryLockWindow())
        return;
    fPaintBlock++;
    UnlockWindow();
}

bool UIWindowBase::IsLayoutPending() const
{
    return fLayout.rootRequested || fLayout.layersRequested;
}

bool UIWindowBase::IsWindowHidden() const
{
    return const_cast<UIWindowBase*>(this)->IsInputBlocked();
}

void UIWindowBase::RemoveGlobalListener(UIElement* element)
{
    while (fMoveListeners.RemoveItem(element)) {
    }
    while (fDownListeners.RemoveItem(element)) {
    }
    while (fUpListeners.RemoveItem(element)) {
    }
    while (fShownListeners.RemoveItem(element)) {
    }
}

void UIWindowBase::GetDefaultInsets(float insets[4]) const
{
    for (int32 i = 0; i < 4; i++)
        insets[i] = 0;
}

// ---- window operations ----

void UIWindowBase::SetRootElement(UIElement* root, bool deletePrevious, bool resizeWindowToRoot)
{
    if (!TryLockWindow())
        return;
    const float s = GetScaleFactor();
    if (fRoot != nullptr) {
        UIElement::DetachFromWindow(fRoot);
        if (deletePrevious)
            delete fRoot;
    }
    fRoot = root;
    if (root != nullptr) {
        PPoint origin{0, 0};
        root->MoveTo(origin, true);
        if (resizeWindowToRoot) {
            ResizeTo(std::floor(root->Frame().Width() / s), std::floor(root->Frame().Height() / s),
                     true);
        } else {
            const PRect bounds = Bounds();
            root->ResizeTo(bounds.Width(), bounds.Height(), true);
        }
        if (UIWindowInterface* previous = root->Window(); previous != nullptr && previous != this)
            previous->Invalidate(root->Frame());
        UIElement::AttachToWindow(root, this);
        if (resizeWindowToRoot) {
            root->SetPreferredSize(root->Frame().Width(), root->Frame().Height());
        } else {
            root->MeasureChildren();
            const PRect bounds = Bounds();
            root->SetPreferredSize(bounds.Width(), bounds.Height());
        }
    }
    UnlockWindow();
}

void UIWindowBase::SetRequestedFrame(const PRect& frame)
{
    const float s = GetScaleFactor();
    fRequestedOrigin = PPoint{frame.left, frame.top};
    fRequestedSize = PPoint{std::ceil(s * frame.Width()), std::ceil(s * frame.Height())};
}

bool UIWindowBase::ResizeWindowLocked(float width, float height)
{
    const bool locked = TryLockWindow();
    const bool resized = ResizeTo(width, height, true);
    if (locked)
        UnlockWindow();
    return resized;
}

void UIWindowBase::SetActivationHandler(ActivationHandler handler)
{
    fActivationHandler = std::move(handler);
}

void UIWindowBase::SetMinimumSizeOverrides(float width, float height)
{
    fLayout.minWidthOverride = width;
    fLayout.minHeightOverride = height;
}

PTimerQueue::CallDoor UIWindowBase::TimerDoor()
{
    // The timer threads' door into the window: a timer runs under the window lock, as every
    // other road does; a window being torn down refuses it (Quit closes the gate before it
    // stops the queues, so a timer waiting here gives up instead of holding up their end).
    return [this](const std::function<void()>& call) {
        if (!TryLockWindow())
            return false;
        {
            RandomContextScope random(RandomState());
            call();
        }
        UnlockWindow();
        return true;
    };
}

PTimerQueue* UIWindowBase::TimerQueue()
{
    std::lock_guard<std::mutex> guard(fTimerQueueMutex);
    if (fTimerQueue == nullptr)
        fTimerQueue = new PTimerQueue(kHelpTimerPeriod, TimerDoor());
    return fTimerQueue;
}

void UIWindowBase::StopTimerQueues()
{
    PTimerQueue* queues[2] = {nullptr, nullptr};
    {
        std::lock_guard<std::mutex> guard(fTimerQueueMutex);
        std::swap(queues[0], fTimerQueue);
        std::swap(queues[1], fWidgetTimerQueue);
    }
    for (PTimerQueue* queue : queues)
        delete queue; // waits out a timer that is running (it may ask for the queue)
}

PTimerQueue* UIWindowBase::WidgetTimerQueue()
{
    std::lock_guard<std::mutex> guard(fTimerQueueMutex);
    if (fWidgetTimerQueue == nullptr)
        fWidgetTimerQueue = new PTimerQueue(kWidgetTimerPeriod, TimerDoor());
    return fWidgetTimerQueue;
}

bool UIWindowBase::WithLiveWindow(uintptr_t nativeHandle,
                                  const std::function<void(UIWindowBase*)>& use)
{
    std::lock_guard<std::mutex> guard(sWindowListMutex);
    for (UIWindowBase* window : WindowList()) {
        if (window->IsAlive() && window->GetNativeHandle() == nativeHandle) {
            use(window);
            return true;
        }
    }
    return false;
}

// ---- tasks ----

void UIWindowTaskWake::Wake()
{
    fRaised.store(true, std::memory_order_release);
    fPause.Wake();
}

task_handle UIWindowBase::AddTask(std::function<bool(uint64 elapsed)> function, uint64 delay)
{
    auto task = std::make_unique<UIWindowTask>();
    task->function = std::move(function);
    return QueueTask(std::move(task), delay);
}

task_handle UIWindowBase::AddWakeableTask(std::function<UITaskStep(uint64 elapsed)> step,
                                          uint64 nap)
{
    auto task = std::make_unique<UIWindowTask>();
    task->step = std::move(step);
    task->nap = nap;
    return QueueTask(std::move(task));
}

task_handle UIWindowBase::QueueTask(std::unique_ptr<UIWindowTask> task, uint64 delay)
{
    task->start = Now() + delay;
    if (!fTaskLock.TryLock())
        return nullptr;
    StartTaskThreadLocked();
    UIWindowTask* handle = task.get();
    fTasks.AddItem(task.release()); // the list's from here on
    fTaskLock.Unlock();
    WakeTaskThread(); // it may sleep with every other task asleep
    return handle;
}

int32 UIWindowBase::CountTasks()
{
    if (!fTaskLock.TryLock())
        return 0;
    int32 count = 0;
    for (UIWindowTask* task : fTasks)
        count += task->cancelled ? 0 : 1;
    fTaskLock.Unlock();
    return count;
}

bool UIWindowBase::StartTaskThreadLocked()
{
    if (fTaskThread != nullptr)
        return true;
    if (fTaskThreadQuit)
        return false;
    auto thread =
        std::make_unique<PThread>("window tasks", &TaskThreadEntry, kNormalPriority, this);
    if (thread->Resume() != kOK)
        return false; // the tasks stay queued, never run
    fTaskThread = thread.release();
    return true;
}

void UIWindowBase::WakeTaskThread()
{
    // A task queued from outside runs in a pass of its own at once. One that a pass queues
    // is looked at when the pass is over: one due at once runs in that pass already, one
    // that runs every pass waits for the next in its period (a task that queued its
    // successor would otherwise keep the thread busy).
    if (CurrentThreadID() != fTaskThreadID.load(std::memory_order_acquire))
        fTaskWake->fPause.Wake();
}

int64 UIWindowBase::NextTaskTimeLocked(int64 now, int64 nextTick, bool ticking,
                                       bool* everyPass) const
{
    const bool raised = fTaskWake->fRaised.load(std::memory_order_acquire);
    int64 next = -1;
    *everyPass = false;
    for (const UIWindowTask* task : fTasks) {
        if (task->cancelled || (task->sleeping && !raised && task->napEnd == 0))
            continue;
        int64 at = now; // a sleeping task whose wake is raised runs in the next pass
        if (task->sleeping && !raised) {
            at = int64(task->napEnd);
        } else if (!task->started) {
            at = int64(task->start);
        } else if (!task->sleeping) {
            *everyPass = true;
            at = ticking ? nextTick : now;
        }
        next = next < 0 ? at : std::min(next, at);
    }
    return next < 0 ? -1 : std::max(next, now);
}

bool UIWindowBase::TaskCalled(const UIWindowTask& task, bool raised, bool periodPass, uint64 now)
{
    if (task.sleeping)
        return raised || (task.napEnd != 0 && now >= task.napEnd);
    return periodPass || !task.started;
}

bool UIWindowBase::TaskDue(bool periodPass)
{
    if (!fTaskLock.TryLock())
        return false;
    const uint64 now = Now();
    const bool raised = fTaskWake->fRaised.load(std::memory_order_acquire);
    bool due = false;
    for (int32 i = 0; i < fTasks.Count() && !due; i++) {
        const UIWindowTask* task = fTasks.ItemAt(i);
        due = !task->cancelled && now >= task->start && TaskCalled(*task, raised, periodPass, now);
    }
    fTaskLock.Unlock();
    return due;
}

void UIWindowBase::StopTaskThread()
{
    PThread* thread = nullptr;
    if (fTaskLock.TryLock()) {
        fTaskThreadQuit = true;
        thread = fTaskThread;
        fTaskThread = nullptr;
        fTaskLock.Unlock();
    }
    if (thread == nullptr)
        return;
    WakeTaskThread();
    thread->WaitForExit();
    delete thread;
}

int32 UIWindowBase::TaskThreadEntry(void* window)
{
    static_cast<UIWindowBase*>(window)->TaskThreadMain();
    return 0;
}

void UIWindowBase::TaskThreadMain()
{
    fTaskThreadID.store(CurrentThreadID(), std::memory_order_release);
    int64 nextTick = 0;
    bool ticking = false; // nextTick stands: the tasks that run every pass keep their period
    while (!fTaskThreadQuit) {
        int64 now = PSystemTime();
        int64 due = -1;
        bool everyPass = false;
        if (fTaskLock.TryLock()) {
            due = NextTaskTimeLocked(now, nextTick, ticking, &everyPass);
            fTaskLock.Unlock();
        }
        ticking = ticking && everyPass;
        if (due != now) {
            // Until the next task is due, or with none awake until work comes (no timer at
            // all). Work queued from another thread, or a wake raised, ends the sleep at once:
            // a posted step (a wheel turn's, a pressed look's end) runs when it is posted.
            PSleepUntilWoken(due < 0 ? -1 : due - now, fTaskWake->fPause);
            continue;
        }
        if (fTaskThreadQuit || !IsAlive())
            break;
        if (!ticking) {
            nextTick = now; // the first pass of a run of them
            ticking = true;
        }
        const bool periodPass = now >= nextTick;
        // A pass with nothing due (a task for later) leaves the window lock alone: taking it
        // there made the thread that draws a click's frame wait for this one.
        if (TaskDue(periodPass)) {
            if (!fWindowLock.TryLock())
                break;
            RunDueTasks(periodPass);
            fWindowLock.Unlock();
        }
        if (periodPass) {
            now = PSystemTime();
            nextTick += int64(kTaskPeriod);
            if (now >= nextTick)
                nextTick = now + int64(kLateTaskPause);
        }
    }
}

void UIWindowBase::RunDueTasks(bool periodPass)
{
    if (!fTaskLock.TryLock())
        return;
    RandomContextScope random(RandomState());
    const uint64 now = Now();
    const bool raised = fTaskWake->fRaised.exchange(false, std::memory_order_acq_rel);
    fRunningTasks = true;
    // Only appends and cancel marks can happen during a call, so the index stays right.
    for (int32 i = 0; i < fTasks.Count();) {
        UIWindowTask* task = fTasks.ItemAt(i);
        if (task->cancelled || now < task->start || !TaskCalled(*task, raised, periodPass, now)) {
            i++;
            continue;
        }
        task->started = true;
        bool remove;
        const auto call = [task, now](uint64 elapsed) {
            if (task->step) {
                const UITaskStep step = task->step(elapsed);
                task->sleeping = step == UITaskStep::kSleep || step == UITaskStep::kNap;
                task->napEnd = step == UITaskStep::kNap && task->nap > 0 ? now + task->nap : 0;
                return step != UITaskStep::kDone;
            }
            if (task->function)
                return task->function(elapsed);
            return task->callback != nullptr && task->callback(task->user, elapsed);
        };
        if (task->end != 0 && now >= task->end) {
            call(task->end - task->start);
            remove = true;
        } else {
            remove = !call(now - task->start);
        }
        if (remove)
            RemoveTaskLocked(i);
        else
            i++;
    }
    fRunningTasks = false;
    SweepCancelledTasksLocked();
    fTaskLock.Unlock();
}

void UIWindowBase::CancelTask(task_handle task)
{
    if (task == nullptr || !fTaskLock.TryLock())
        return;
    for (int32 i = 0; i < fTasks.Count(); i++) {
        if (fTasks.ItemAt(i) != task)
            continue;
        task->cancelled = true;
        if (!fRunningTasks)
            SweepCancelledTasksLocked();
        break;
    }
    fTaskLock.Unlock();
}

void UIWindowBase::RemoveTaskLocked(int32 index)
{
    delete fTasks.DetachItemAt(index);
}

void UIWindowBase::SweepCancelledTasksLocked()
{
    for (int32 i = fTasks.Count() - 1; i >= 0; i--) {
        if (fTasks.ItemAt(i)->cancelled)
            RemoveTaskLocked(i);
    }
}
