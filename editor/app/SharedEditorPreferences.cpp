// The shared preferences without a source of their own, behind one lock.
#include "editor/app/SharedEditorPreferences.h"

#include <mutex>

namespace {

std::mutex sMutex;
SharedEditorPreferences sPreferences; // sMutex

} // namespace

SharedEditorPreferences GetSharedEditorPreferences()
{
    std::lock_guard<std::mutex> guard(sMutex);
    return sPreferences;
}

void SetSharedEditorPreferences(const SharedEditorPreferences& preferences)
{
    std::lock_guard<std::mutex> guard(sMutex);
    sPreferences = preferences;
}

void ResetSharedEditorPreferences()
{
    SetSharedEditorPreferences(SharedEditorPreferences());
}
