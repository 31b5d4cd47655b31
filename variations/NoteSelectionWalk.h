// NoteSelectionWalk.h — the bodies of the track-window walks (included by NoteSelection.h).
#pragma once

#include <algorithm>

#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

// Finds the phrase instances a variation has to work on. A single target goes straight to the
// visitor, while a track window is walked by ForEachWindowInstance, which skips instances outside
// it and also passes the list index. The list must be ordered by start, because the walk ends at
// the first instance beginning at or past the window end.
template <typename Visit>
void ForEachWindowInstance(const PhraseRenderWindow& window, Visit&& visit)
{
    if (window.instances == nullptr)
        return;
    const TList<PhraseInstance*>& list = *window.instances;
    for (int32 index = 0; index < list.Count(); ++index) {
        PhraseInstance* instance = list.ItemAt(index);
        if (instance == nullptr)
            continue;
        // A negative pre-roll moves the start forward in time: position 1024 with pre-roll -64
        // starts at 960.
        if (int64(instance->position) + std::min(instance->preRoll, 0) >= window.end)
            break;
        // The overlap test below needs a length, so a missing one is taken from the root length
        // and stored in the instance.
        if (instance->renderedLength <= 0)
            instance->renderedLength = instance->GetRootLength();
        if (int64(instance->position) + instance->renderedLength < window.start)
            continue;
        visit(*instance, index);
    }
}

template <typename Visit>
bool ForEachVariationTarget(const PhraseApplyTarget& target, Visit&& visit)
{
    if (target.window == nullptr) {
        if (target.instance != nullptr)
            visit(*target.instance);
        return false;
    }
    ForEachWindowInstance(*target.window,
                          [&](PhraseInstance& instance, int32) { visit(instance); });
    return true;
}
