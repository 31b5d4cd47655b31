// KestrovaPluginView.h — the plug-in's editor as the VST3 view sees it: the window kit of the
// plug-in's application, the editor window ("appwindow") embedded in the host's window or
// opened offscreen, its size and limits, and who serves it.
//
// Each open makes a window and hands it to the plug-in unit (AttachWindow): the first open
// makes the editor object with its main screen in it, later ones put the kept editor back.
// Closing gives the window back to the unit, which keeps the editor's contents. Without an
// editor (none registered, or the start failed) the window shows an empty themed root.
// Host UI thread for every call, as the view makes them.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/vst3/PluginEditor.h"
#include "plugin/KestrovaPluginUnit.h"

class PApplication;
class UIApplicationKit;
class UIPlatformWindow;
class WindowKit;

class KestrovaPluginView : public vst3::PluginEditor {
public:
    static constexpr uint32 kBackgroundColor = 0xF00000; // the theme's base background entry

    // `application` and `unit` are borrowed: the plug-in's, kept as long as the view's
    // editor. The window opens at the unit's stored frame.
    KestrovaPluginView(PApplication* application, KestrovaPluginUnit* unit, int32 minWidth,
                       int32 minHeight, int32 maxWidth, int32 maxHeight);
    ~KestrovaPluginView() override; // closes an open editor

    bool OpenEditor(uintptr_t parent, bool offscreen) override;
    void CloseEditor() override;
    void GetEditorSize(int32* width, int32* height) override;
    bool SetEditorSize(int32 width, int32 height) override;
    void ConstrainEditorSize(int32* width, int32* height) override;
    bool IsEditorResizable() override { return true; }
    int32 EditorDescriptor() override;
    void ServeEditor() override;
    void UseOwnEventThread(bool use) override;
    void WakeEditor() override;
    void SetResizeRequestHandler(ResizeRequest handler) override;
    vst3::tresult SaveEditorImage(const char* path) override;

    UIPlatformWindow* Window() const { return fWindow; }
    bool IsOpen() const { return fWindow != nullptr; }
    bool HasUnitEditor() const { return fUnitHoldsWindow; } // the unit's editor holds it

private:
    void EnsureKit(bool offscreen);
    void Settle(); // waits until the application thread drew what is pending
    void AskHostToResize(int32 width, int32 height); // through the handler the host gave
    void MinimumSize(int32* width, int32* height);   // the view's, raised to its contents'
    void MeasureContents(); // raises the contents' minimum to what the open window needs

    void OpenWithoutEditor(bool offscreen);

    PApplication* fApplication;
    KestrovaPluginUnit* fUnit;
    float fWidth;
    float fHeight;
    int32 fMinWidth;
    int32 fMinHeight;
    int32 fRefusedWidth = 0; // the size below the minimum the host gave last, once asked for more
    int32 fRefusedHeight = 0;
    int32 fMaxWidth;
    int32 fMaxHeight;
    int32 fContentMinWidth = 0; // the largest any screen of an open window needed
    int32 fContentMinHeight = 0;
    std::unique_ptr<UIApplicationKit> fKit;
    bool fKitOffscreen = false;
    std::atomic<WindowKit*> fWakeKit{nullptr}; // fKit's, for WakeEditor on any thread
    bool fWantsOwnThread = false;
    UIPlatformWindow* fWindow = nullptr; // quit by CloseEditor, or by the unit's editor
    bool fUnitHoldsWindow = false;       // the unit's editor took the window
    std::mutex fResizeMutex;
    ResizeRequest fResizeRequest; // fResizeMutex
};
