// PluginEditor.h — what the plug-in view asks of the plug-in's editor, and our one view
// extension (a snapshot of an offscreen editor, for kestrova-host).
//
// The plug-in implements PluginEditor; the view (PluginView.h) only translates host calls
// into these. All calls come on the host's UI thread except the resize-request handler,
// which the editor may call from any thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/vst3/Base.h"

namespace vst3 {

// A platform type of our own: attached(null, it) opens the editor without a screen.
constexpr const char* kPlatformTypeOffscreen = "KestrovaOffscreen";

class PluginEditor {
public:
    using ResizeRequest = std::function<void(int32 width, int32 height)>;

    virtual ~PluginEditor() = default;
    // `parent` is the host's X11 window id; 0 with `offscreen`. False: no editor opened.
    virtual bool OpenEditor(uintptr_t parent, bool offscreen) = 0;
    virtual void CloseEditor() = 0;
    virtual void GetEditorSize(int32* width, int32* height) = 0;
    virtual bool SetEditorSize(int32 width, int32 height) = 0; // the host resized the view
    virtual void ConstrainEditorSize(int32* width, int32* height) = 0;
    virtual bool IsEditorResizable() = 0;
    // How the editor's windows are served. With a host run loop the view hands the host
    // EditorDescriptor, one descriptor that stays the same while the editor is open and is
    // readable whenever the editor has work (an event on any of its windows, a wake, a call
    // come due), and calls ServeEditor when it is; ServeEditor leaves it readable while work
    // remains. Without a run loop the view calls UseOwnEventThread(true) after opening and
    // (false) before closing. -1: none, the view's timer then serves the editor.
    virtual int32 EditorDescriptor() = 0;
    virtual void ServeEditor() = 0;
    virtual void UseOwnEventThread(bool use) = 0;
    // Any thread: makes the editor's descriptor readable, so that the host's run loop calls
    // the view back on its UI thread.
    virtual void WakeEditor() {}
    // The editor asks for a new view size through this (any thread); empty to stop.
    virtual void SetResizeRequestHandler(ResizeRequest handler) = 0;
    // Writes the open editor's current image as a PNG file. kResultOk or kResultFalse.
    virtual tresult SaveEditorImage(const char* path) = 0;
};

class IViewSnapshot : public FUnknown {
public:
    static constexpr Uid kIID = MakeUid(0x4B455354, 0x524F5641, 0x56494557, 0x534E4150);

    virtual tresult saveSnapshot(const char* pngPath) = 0; // the view must be attached

protected:
    ~IViewSnapshot() = default;
};

} // namespace vst3
