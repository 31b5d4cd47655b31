// NoteSelectionWalk.h — the body of ForEachVariationTarget (included by NoteSelection.h).
#pragma once

#include <algorithm>

#include "phrase/PhraseController.h"
#include "phrase/PhraseInstance.h"

template <typename Visit>
bool ForEachVariationTarget(const PhraseApplyTarget& target, Visit&& visit)
{
    if (target.window == nullptr) {
        if (target.instance != nullptr)
            visit(*target.instance);
        return false;
    }
    const PhraseRenderWindow& window = *target.window;
    if (window.instances == nullptr)
        return true;
    for (PhraseInstance* instance : *window.instances) {
        if (instance == nullptr)
            continue;
        if (int64(instance->position) + std::min(instance->preRoll, 0) >= window.end)
            break;
        if (instance->renderedLength <= 0)
            instance->renderedLength = instance->GetRootLength();
        if (int64(instance->position) + instance->renderedLength < window.start)
            continue;
        visit(*instance);
    }
    return true;
}
