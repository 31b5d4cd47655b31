// HostScreenshot.h — kestrova-host's --screenshot: the plug-in's editor view opened without
// a screen, its image saved as a PNG file.
#pragma once

#include <string>

#include "framework/Types.h"

namespace vst3 {
class IEditController;
}

// Creates the "editor" view, attaches it offscreen (our own platform type, see
// platform/vst3/PluginEditor.h), saves its snapshot to `path` and removes it again. kOK, or
// kFailed with `error` saying which step refused.
int32 SaveEditorScreenshot(vst3::IEditController* controller, const std::string& path,
                           std::string& error);
