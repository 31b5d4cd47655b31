// The plug-in view: host calls into the plug-in's editor, and the serving of the editor's
// windows through the host's run loop (the kit's descriptors, and a timer while work is due
// that no descriptor announces) or, when the host offers none, through the kit's own event
// thread. A descriptor the editor no longer has (its window's connection broke and was
// closed) leaves the run loop after the serve that closed it, before the host polls again.
//
// resizeView may make the host call onSize back at once, inside the request; fResizing lets
// that call through without re-sending the size it is answering.
#include "platform/vst3/PluginView.h"

#include <algorithm>
#include <cstring>

#include "framework/PThread.h"

namespace vst3 {

PluginView::PluginView(PluginEditor* editor, FUnknown* owner, FUnknown* hostContext,
                       std::atomic<int32>* views)
    : fEditor(editor), fOwner(owner), fHostContext(hostContext), fViews(views)
{
    if (fOwner != nullptr)
        fOwner->addRef();
    if (fHostContext != nullptr)
        fHostContext->addRef();
}

PluginView::~PluginView()
{
    if (fAttached)
        removed();
    if (fViews != nullptr)
        fViews->fetch_sub(1, std::memory_order_acq_rel); // before the owner may go
    if (fHostContext != nullptr)
        fHostContext->release();
    if (fOwner != nullptr)
        fOwner->release();
}

tresult PluginView::queryInterface(const TUID iid, void** obj)
{
    if (!BeginQuery(iid, obj))
        return kInvalidArgument;
    if (ProvideInterface<FUnknown, IPlugView>(this, iid, obj) ||
        ProvideInterface<IPlugView>(this, iid, obj) ||
        ProvideInterface<IEventHandler>(this, iid, obj) ||
        ProvideInterface<ITimerHandler>(this, iid, obj) ||
        ProvideInterface<IViewSnapshot>(this, iid, obj))
        return kResultOk;
    return kNoInterface;
}

tresult PluginView::isPlatformTypeSupported(FIDString type)
{
    if (type == nullptr)
        return kInvalidArgument;
    return std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0 ||
                   std::strcmp(type, kPlatformTypeOffscreen) == 0
               ? kResultOk
               : kResultFalse;
}

IRunLoop* PluginView::FindRunLoop()
{
    void* found = nullptr;
    if (fFrame != nullptr && fFrame->queryInterface(IRunLoop::kIID.bytes, &found) == kResultOk &&
        found != nullptr)
        return static_cast<IRunLoop*>(found);
    found = nullptr;
    if (fHostContext != nullptr &&
        fHostContext->queryInterface(IRunLoop::kIID.bytes, &found) == kResultOk && found != nullptr)
        return static_cast<IRunLoop*>(found);
    return nullptr;
}

tresult PluginView::attached(void* parent, FIDString type)
{
    if (fAttached || isPlatformTypeSupported(type) != kResultOk)
        return kResultFalse;
    const bool offscreen = std::strcmp(type, kPlatformTypeOffscreen) == 0;
    if (!offscreen && parent == nullptr)
        return kInvalidArgument;
    fHostThread = CurrentThreadID();
    fRunLoop = offscreen ? nullptr : FindRunLoop();
    if (fRunLoop == nullptr)
        fEditor->UseOwnEventThread(true); // before the window is made, so it is made there
    // Before the open: the editor may ask for another size while it lays itself out.
    fEditor->SetResizeRequestHandler(
        [this](int32 width, int32 height) { RequestResize(width, height); });
    if (!fEditor->OpenEditor(reinterpret_cast<uintptr_t>(parent), offscreen)) {
        fEditor->SetResizeRequestHandler(nullptr);
        if (fRunLoop == nullptr)
            fEditor->UseOwnEventThread(false);
        if (fRunLoop != nullptr) {
            fRunLoop->release();
            fRunLoop = nullptr;
        }
        return kResultFalse;
    }
    fAttached = true;
    FollowDescriptors();
    ScheduleTimer();
    return kResultOk;
}

tresult PluginView::removed()
{
    if (!fAttached)
        return kResultFalse;
    fEditor->SetResizeRequestHandler(nullptr);
    if (fRunLoop != nullptr) {
        if (fTimerInterval != 0)
            fRunLoop->unregisterTimer(static_cast<ITimerHandler*>(this));
        fTimerInterval = 0;
        fRunLoop->unregisterEventHandler(static_cast<IEventHandler*>(this));
        fDescriptors.clear();
    }
    fEditor->CloseEditor();
    if (fRunLoop != nullptr) {
        fRunLoop->release();
        fRunLoop = nullptr;
    } else {
        fEditor->UseOwnEventThread(false);
    }
    fAttached = false;
    std::lock_guard<std::mutex> guard(fResizeMutex);
    fResizePending = false;
    return kResultOk;
}

tresult PluginView::getSize(ViewRect* size)
{
    if (size == nullptr)
        return kInvalidArgument;
    DeliverPendingResize();
    int32 width = 0, height = 0;
    fEditor->GetEditorSize(&width, &height);
    *size = ViewRect{0, 0, width, height};
    return kResultOk;
}

tresult PluginView::onSize(ViewRect* newSize)
{
    if (newSize == nullptr)
        return kInvalidArgument;
    const int32 width = newSize->right - newSize->left;
    const int32 height = newSize->bottom - newSize->top;
    if (width <= 0 || height <= 0)
        return kInvalidArgument;
    return fEditor->SetEditorSize(width, height) ? kResultOk : kResultFalse;
}

tresult PluginView::setFrame(IPlugFrame* frame)
{
    fFrame = frame;
    return kResultOk;
}

tresult PluginView::canResize()
{
    return fEditor->IsEditorResizable() ? kResultOk : kResultFalse;
}

tresult PluginView::checkSizeConstraint(ViewRect* rect)
{
    if (rect == nullptr)
        return kInvalidArgument;
    int32 width = rect->right - rect->left;
    int32 height = rect->bottom - rect->top;
    fEditor->ConstrainEditorSize(&width, &height);
    rect->right = rect->left + width;
    rect->bottom = rect->top + height;
    return kResultOk;
}

void PluginView::onFDIsSet(FileDescriptor fd)
{
    onTimer();
}

void PluginView::onTimer()
{
    if (!fAttached)
        return;
    fEditor->ServeEditor();
    DeliverPendingResize();
    FollowDescriptors();
    ScheduleTimer();
}

void PluginView::FollowDescriptors()
{
    if (fRunLoop == nullptr || !fAttached)
        return;
    // A pop-up menu's windows come and go with connections of their own: the run loop must
    // hear of their descriptors, or the menu's events would wait for the next timer. A window
    // whose connection broke has closed its descriptor, which the run loop must no longer
    // poll (nor a file that gets its number next). A handler is unregistered whole.
    std::vector<int32> wanted = fEditor->EditorDescriptors();
    if (wanted == fDescriptors)
        return;
    fRunLoop->unregisterEventHandler(static_cast<IEventHandler*>(this));
    for (const int32 descriptor : wanted)
        fRunLoop->registerEventHandler(static_cast<IEventHandler*>(this), descriptor);
    fDescriptors = std::move(wanted);
}

void PluginView::ScheduleTimer()
{
    if (fRunLoop == nullptr || !fAttached)
        return;
    bool resizePending;
    {
        std::lock_guard<std::mutex> guard(fResizeMutex);
        resizePending = fResizePending;
    }
    // Work due soon gets the short interval; work due later a longer one, shortened once it
    // comes near. Changing only between these few keeps the host's timer list quiet.
    const int64 due = resizePending ? 0 : fEditor->EditorDueInMilliseconds();
    TimerInterval wanted = 0;
    if (due >= 0) {
        wanted = due <= int64(kSlowTimerMilliseconds)      ? kTimerMilliseconds
                 : due <= int64(kSlowestTimerMilliseconds) ? kSlowTimerMilliseconds
                                                           : kSlowestTimerMilliseconds;
    }
    if (wanted == fTimerInterval)
        return;
    if (fTimerInterval != 0)
        fRunLoop->unregisterTimer(static_cast<ITimerHandler*>(this));
    fTimerInterval = 0;
    if (wanted != 0 &&
        fRunLoop->registerTimer(static_cast<ITimerHandler*>(this), wanted) == kResultOk)
        fTimerInterval = wanted;
}

tresult PluginView::saveSnapshot(const char* pngPath)
{
    if (!fAttached || pngPath == nullptr)
        return kResultFalse;
    return fEditor->SaveEditorImage(pngPath);
}

void PluginView::RequestResize(int32 width, int32 height)
{
    {
        std::lock_guard<std::mutex> guard(fResizeMutex);
        fPendingSize = ViewRect{0, 0, width, height};
        fResizePending = true;
    }
    if (CurrentThreadID() == fHostThread) {
        DeliverPendingResize();
        ScheduleTimer(); // a size the frame could not take yet waits for the timer
    } else {
        fEditor->WakeEditor(); // the run loop calls back on the host's UI thread
    }
}

void PluginView::DeliverPendingResize()
{
    if (fResizing || fFrame == nullptr)
        return;
    ViewRect size;
    {
        std::lock_guard<std::mutex> guard(fResizeMutex);
        if (!fResizePending)
            return;
        fResizePending = false;
        size = fPendingSize;
    }
    fResizing = true;
    fFrame->resizeView(this, &size);
    fResizing = false;
}

} // namespace vst3
