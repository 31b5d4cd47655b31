// HostEditor.h — kestrova-host opening the plug-in's editor for a run, as a user opening the
// plug-in's window would: the "editor" view attached before the transport plays and removed
// again before the run ends, offscreen, or (--display) in a window of the host's on an X
// display, embedded as a workstation embeds it. A Kestrova plug-in plays its phrase only
// once its editor has opened.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/Types.h"
#include "platform/vst3/InterfaceSupport.h"
#include "platform/vst3/PlugView.h"
#include "tools/host/HostOptions.h"

class HostViewFrame;
class HostWindow;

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
    // Creates the view and opens it in `window` (connected, borrowed until Close), as a
    // workstation does: a window of the view's size, our frame with its run loop set, the
    // view attached with the window's id ("X11EmbedWindowID"), the editor's window embedded
    // and drawn. From then on this thread serves the editor (Settle, Click, ServeOnce).
    // kOK, or kFailed with `error`.
    int32 OpenInWindow(vst3::IEditController* controller, HostWindow& window, std::string& error);
    void Close(); // removes an attached view and lets it go; the window stays

    // Waits the moment a user leaves between opening the window and pressing play: the
    // plug-in heard the host's tempo, meter and rate in the idle blocks before, and its
    // editor applies them on its own window thread (a pass every 20 ms or so). In a window
    // the run loop is served meanwhile. Nothing when no view is open.
    void Settle();
    // In a window: one pass of the run loop that does not wait (between audio blocks).
    void ServeOnce();
    // In a window: waits until the editor has drawn what it was asked (HostWindow::Settle).
    int32 WaitUntilDrawn(std::string& error);
    // In a window: a click at the point, once handled and drawn. kOK, or kFailed with `error`.
    int32 Click(const HostClick& click, std::string& error);
    // In a window: the clicks in order, each handled and drawn before the next, however long
    // a pop-up menu one opens may hold this thread (HostWindow::Clicks); `handled` hears of each
    // on the clicks' own thread. kOK, or kFailed with `error`.
    int32 Clicks(const std::vector<HostClick>& clicks,
                 const std::function<void(const HostClick&)>& handled, std::string& error);
    // In a window: serves the editor until the host's window is asked to close, at most
    // `seconds` (HostWindow::HoldUntilClosed). kOK when it was asked, kFailed on time out.
    int32 Hold(int32 seconds);
    // In a window: the window as the X server shows it, saved as a PNG file. kOK, or kFailed.
    int32 SaveWindowImage(const std::string& path, std::string& error);

    bool IsOpen() const { return fAttached; }
    vst3::IPlugView* View() const { return fView.Get(); } // null when none was made
    bool IsInWindow() const { return fWindow != nullptr; }
    uintptr_t WindowHandle() const; // the host's window and the editor's in it; 0 without
    uintptr_t ClientHandle() const;
    // The view's size as it says now (0 x 0 when none is open).
    void Size(int32* width, int32* height) const;

private:
    void Serve(int32 milliseconds);

    vst3::InterfacePtr<vst3::IPlugView> fView;
    HostViewFrame* fFrame = nullptr; // one reference while in a window
    HostWindow* fWindow = nullptr;   // borrowed while in a window
    bool fAttached = false;
};
