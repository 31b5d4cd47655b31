// HostEditor.h — kestrova-host opening the plug-in's editor for a run, as a user opening the
// plug-in's window would: the "editor" view attached offscreen before the transport plays
// and removed again before the run ends. A Kestrova plug-in plays its phrase only once its
// editor has opened.
#pragma once

#include <string>

#include "framework/Types.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PlugView.h"

namespace vst3 {
class IEditController;
}

class HostEditor {
public:
    static constexpr int32 kSettleMilliseconds = 250;

    HostEditor() = default;
    ~HostEditor(); // Close
    HostEditor(const HostEditor&) = delete;
    HostEditor& operator=(const HostEditor&) = delete;

    // Creates the view and attaches it offscreen (our own platform type; the plug-in serves
    // its window on an event thread of its own). kOK, or kFailed with `error` saying which
    // step refused.
    int32 Open(vst3::IEditController* controller, std::string& error);
    void Close(); // removes an attached view and lets it go
    // Waits the moment a user leaves between opening the window and pressing play: the
    // plug-in heard the host's tempo, meter and rate in the idle blocks before, and its
    // editor applies them on its own window thread (a pass every 20 ms or so). Nothing
    // when no view is open.
    void Settle() const;
    bool IsOpen() const { return fAttached; }

private:
    vst3::InterfacePtr<vst3::IPlugView> fView;
    bool fAttached = false;
};
