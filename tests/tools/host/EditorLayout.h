// EditorLayout.h — where the editor lays out what a test clicks through kestrova-host: an
// editor made in the test's own process, as the plug-in view makes one (offscreen, over a
// data folder of its own, at a given size), asked where its controls lie. The module the
// host loads runs the same code at the same size, so the answer holds for its window too.
#pragma once

#include "framework/Types.h"
#include "tools/host/HostOptions.h"

// The middle of the main tab group's tab labelled `label` in an editor of `width` x
// `height` (the point that hits that tab), in the editor's coordinates. False when the
// editor could not be made or has no such tab.
bool FindMainTab(const char* label, int32 width, int32 height, HostClick* middle);
