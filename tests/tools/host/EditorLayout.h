// EditorLayout.h — where the editor lays out what a test clicks through kestrova-host: the
// plug-in made in the test's own process from the same libraries the module is built of, its
// editor wired in as the module's first entry wires it, its view opened offscreen at a given
// size through the VST3 interface, and the editor asked where its controls lie. The module
// the host loads runs the same code at the same size, so the answer holds for its window.
#pragma once

#include "framework/Types.h"
#include "tools/host/HostOptions.h"

// The middle of the main tab group's tab labelled `label` in an editor of `width` x
// `height` (a point that hits that tab), in the editor's coordinates. False when the editor
// could not be opened at that size or has no such tab. The plug-in takes its data folder
// from XDG_DATA_HOME, which the caller points at a folder of the test's own.
bool FindMainTab(const char* label, int32 width, int32 height, HostClick* middle);
