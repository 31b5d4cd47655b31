// Layer fades: timed tasks on the window's task thread that move a layer's opacity from a
// start to a target, invalidate the layer's area and, at the end, may close the layer.
//
// A second fade asked for while one runs on the same layer is merged into the running one
// and continues from the layer's current opacity, so the opacity never jumps; spans that only
// touch (the new start at the old end) are not merged. A request names its layer by id and
// looks it up at every step, so a layer closed meanwhile (by a press, by Quit, by its linked
// layer) is never touched again: the step finds nothing and its task ends. A fade of no
// length gets an end equal to its start and so ends at its first pass with the target set.
#include "framework/PTime.h"
#include "ui/core/UIElement.h"
#include "ui/core/UIWindowBase.h"

task_handle UIWindowBase::AnimateLayer(layer_id id, uint64 start, uint64 duration, bool fade,
                                       float from, float to, int32 unused1, int32 unused2,
                                       const PRect& startFrame, const PRect& targetFrame,
                                       bool closeAtEnd, bool deleteElement, bool easeOut)
{
    // The stack is read under the window lock: the task thread closes layers too.
    if (!TryLockWindow())
        return nullptr;
    layer_info* layer = FindLayer(id);
    if (layer == nullptr) {
        UnlockWindow();
        return nullptr;
    }
    auto request = std::make_unique<UILayerAnimation>();
    request->layer = id;
    request->window = this;
    request->duration = duration;
    request->fade = fade;
    request->startOpacity = from;
    request->targetOpacity = to;
    request->startFrame = startFrame;
    request->targetFrame = targetFrame;
    request->closeAtEnd = closeAtEnd;
    request->deleteElement = deleteElement;
    request->easeOut = easeOut;
    layer->animating = true;
    task_handle task = AddAnimationTask(start, duration, std::move(request));
    UnlockWindow();
    return task;
}

task_handle UIWindowBase::FadeOutLayer(layer_id id, float from, const PRect& startFrame,
                                       const PRect& targetFrame)
{
    return AnimateLayer(id, uint64(PSystemTime()), kFadeOutDuration, true, from, 0, 0, 0,
                        startFrame, targetFrame, true, true, false);
}

task_handle UIWindowBase::AddAnimationTask(uint64 start, uint64 duration,
                                           std::unique_ptr<UILayerAnimation> request)
{
    if (request == nullptr || !fTaskLock.TryLock())
        return nullptr;
    StartTaskThreadLocked();
    const uint64 end = start + duration;

    for (UIWindowTask* task : fTasks) {
        UILayerAnimation* running = task->animation.get();
        if (running == nullptr || task->cancelled || running->layer != request->layer ||
            task->end == 0 || start < task->start || start >= task->end)
            continue;
        if (request->fade) {
            const layer_info* layer = FindLayer(running->layer);
            running->startOpacity =
                running->fade && layer != nullptr ? layer->opacity : request->startOpacity;
            running->targetOpacity = request->targetOpacity;
            running->fade = true;
        }
        task->start = start;
        task->end = end;
        running->duration = duration;
        running->closeAtEnd = running->closeAtEnd || request->closeAtEnd;
        running->deleteElement = running->deleteElement || request->deleteElement;
        fTaskLock.Unlock();
        return task; // the new request goes
    }

    auto task = std::make_unique<UIWindowTask>();
    task->callback = &AnimationStep;
    task->user = request.get();
    task->animation = std::move(request);
    task->start = start;
    task->end = end;
    UIWindowTask* handle = task.get();
    fTasks.AddItem(task.release()); // the list's from here on
    const bool first = fTasks.Count() == 1;
    fTaskLock.Unlock();
    if (first)
        WakeTaskThread();
    return handle;
}

void UIWindowBase::CancelLayerAnimations(layer_id id)
{
    if (!fTaskLock.TryLock())
        return;
    for (int32 i = fTasks.Count() - 1; i >= 0; i--) {
        UIWindowTask* task = fTasks.ItemAt(i);
        if (task->animation == nullptr || task->animation->layer != id)
            continue;
        if (fRunningTasks)
            task->cancelled = true; // a step of this thread is on the list's walk
        else
            RemoveTaskLocked(i);
    }
    fTaskLock.Unlock();
}

bool UIWindowBase::AnimationStep(void* user, uint64 elapsed)
{
    UILayerAnimation* request = static_cast<UILayerAnimation*>(user);
    UIWindowBase* window = request->window;
    layer_info* layer = window->FindLayer(request->layer);
    if (layer == nullptr)
        return false; // closed meanwhile
    request->frameCounter++;
    PRect area;
    if (layer->element != nullptr)
        area = layer->element->Frame();
    else if ((layer->flags & kLayerShade) != 0)
        area = window->Bounds();
    else
        return false;

    const bool last = elapsed >= request->duration;
    const double fraction =
        request->duration == 0 ? 1.0 : double(elapsed) / double(request->duration);
    bool changed = false;
    if (request->fade) {
        const float before = layer->opacity;
        layer->opacity = last ? request->targetOpacity
                              : float(request->startOpacity +
                                      (request->targetOpacity - request->startOpacity) * fraction);
        layer->opacityDirection = request->targetOpacity - request->startOpacity;
        changed = layer->opacity != before;
    }
    if (last) {
        if (request->closeAtEnd) {
            if (window->TryLockWindow()) {
                if ((layer->flags & kLayerModal) != 0)
                    area = window->Bounds();
                window->CloseLayerLocked(layer, request->deleteElement);
                window->Invalidate(area);
                window->UnlockWindow();
            }
            return false;
        }
        layer->animating = false;
        window->Invalidate(area);
        return false;
    }
    if (changed)
        window->Invalidate(area);
    return true;
}
