// The plug-in view: host calls into the plug-in's editor, and the serving of the editor's
// windows through the host's run loop or, when the host offers none, through the kit's own
// event thread.
//
// The run loop gets one descriptor (the editor's, which stands for all its windows and
// wakes) and one timer, both at attached, and loses them at removed; nothing in between
// touches the host's lists. Hosts' loops differ, and the timer is what makes the view work
// in the faulty ones:
//   host                                        the timer's call
//   calls onFDIsSet when the descriptor is      returns at once, but for one look at the
//   readable                                    descriptor about a second (kHostCheckTicks)
//   polls descriptors only while a timer runs   the same: our timer keeps it polling
//   never reports the descriptor (its select    looks at the descriptor with a poll that does
//   leaves out the highest), or stopped         not wait and serves the editor when it is
//                                               readable, at the host's timer period
// The view trusts a host once it calls back for the descriptor, and stops trusting it when
// one look finds the descriptor readable and the next still does, with no call in between.
//
// Every handler may be called in any order, also re-entrantly from inside a serve (a host
// that runs its loop inside resizeView) or after removed: such a call does nothing.
//
// resizeView may make the host call onSize back at once, inside the request; fResizing lets
// that call through without re-sending the size it is answering.
#include "platform/vst3/PluginView.h"

#include <poll.h>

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
    if (fRunLoop != nullptr) {
        fDescriptor = fEditor->EditorDescriptor();
        fHandlerRegistered =
            fDescriptor >= 0 && fRunLoop->registerEventHandler(static_cast<IEventHandler*>(this),
                                                               fDescriptor) == kResultOk;
        if (fRunLoop->registerTimer(static_cast<ITimerHandler*>(this), kTimerMilliseconds) ==
            kResultOk)
            fTimerInterval = kTimerMilliseconds;
    }
    return kResultOk;
}

tresult PluginView::removed()
{
    if (!fAttached)
        return kResultFalse;
    fAttached = false; // a handler the host still calls does nothing from here on
    fEditor->SetResizeRequestHandler(nullptr);
    if (fRunLoop != nullptr) {
        if (fTimerInterval != 0)
            fRunLoop->unregisterTimer(static_cast<ITimerHandler*>(this));
        if (fHandlerRegistered)
            fRunLoop->unregisterEventHandler(static_cast<IEventHandler*>(this));
    }
    fTimerInterval = 0;
    fHandlerRegistered = false;
    fDescriptor = -1;
    fHostServes = false;
    fSuspect = false;
    fTicksSinceCheck = 0;
    fEditor->CloseEditor();
    if (fRunLoop != nullptr) {
        fRunLoop->release();
        fRunLoop = nullptr;
    } else {
        fEditor->UseOwnEventThread(false);
    }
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
    if (!fAttached || fServing)
        return;
    if (fd == fDescriptor && fHandlerRegistered) {
        fHostCalls++;
        fHostServes = true;
    }
    // Some hosts call every handler whenever any descriptor is ready (or writable): a call
    // for nothing costs a look, not a pass of the kit.
    if (DescriptorReady())
        Serve();
}

void PluginView::onTimer()
{
    if (!fAttached || fServing)
        return;
    bool resizePending;
    {
        std::lock_guard<std::mutex> guard(fResizeMutex);
        resizePending = fResizePending;
    }
    if (fHostServes && !HostStoppedCalling()) {
        if (resizePending) // one the frame could not take yet
            DeliverPendingResize();
        return;
    }
    if (resizePending || DescriptorReady())
        Serve();
}

bool PluginView::HostStoppedCalling()
{
    if (fSuspect) {
        fSuspect = false;
        if (fHostCalls == fCallsAtSuspicion && DescriptorReady()) {
            fHostServes = false; // readable a whole timer period, and no call came
            return true;
        }
        return false;
    }
    if (++fTicksSinceCheck < kHostCheckTicks)
        return false;
    fTicksSinceCheck = 0;
    if (DescriptorReady()) {
        fSuspect = true;
        fCallsAtSuspicion = fHostCalls;
    }
    return false;
}

bool PluginView::DescriptorReady() const
{
    if (fDescriptor < 0 || !fHandlerRegistered)
        return true; // nothing to look at: every call serves
    fLooks++;
    pollfd polled{fDescriptor, POLLIN, 0};
    return poll(&polled, 1, 0) > 0 && (polled.revents & POLLIN) != 0;
}

void PluginView::Serve()
{
    // The host may let the view go inside one of our calls to it (a resize it answers by
    // closing the editor): the view stays until the serve is over.
    addRef();
    fServing = true;
    fServes++;
    fEditor->ServeEditor();
    DeliverPendingResize();
    fServing = false;
    release();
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
        DeliverPendingResize(); // a size the frame cannot take yet waits for the timer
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
