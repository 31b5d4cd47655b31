// DragEnds.h — every way a drag the window holds can end, for the editor's drag tests to run
// one table over: the release at the last point, Escape, a lost grab and the native window
// unmapped (a test that goes on afterwards shows the window again). Each end is driven
// through the test window's synthetic events (TestPlatformWindow.h).
#pragma once

#include <functional>
#include <vector>

#include "TestPlatformWindow.h"
#include "ui/core/UIDrag.h"

struct DragEndCase {
    const char* name;
    std::function<void(TestPlatformWindow* window, PPoint last)> end;
};

inline const std::vector<DragEndCase>& DragEnds()
{
    static const std::vector<DragEndCase> ends = {
        {"the release", [](TestPlatformWindow* w, PPoint last) { SendRelease(w, last); }},
        {"Escape", [](TestPlatformWindow* w, PPoint) { SendKey(w, kKitEscape); }},
        {"a lost grab",
         [](TestPlatformWindow* w, PPoint) { w->EndPointerCapture(UIDragEnd::kLost); }},
        {"the window unmapped",
         [](TestPlatformWindow* w, PPoint) { w->NoteNativeWindowShown(false); }},
    };
    return ends;
}
