// UIFlyingTextControl.h — the in-place text editor that floats over a rectangle of a window
// while the user types a value or a name. It is no element of the window's tree: it wraps
// the window kit's text editor (KitTextEditor), which it makes on the application thread,
// fills with the text, places over the rectangle and gives the keyboard focus. Enter,
// Escape and every change go to the window's in-place editing, which owns the control and
// ends it with ForceClose.
//
// Threads: the kit editor is made, changed and deleted on the application thread only, and
// its callbacks run there. GetText and ForceClose come from whichever thread ends the edit
// (the window holds its editing lock then): GetText answers from the text the control keeps
// (the opening text until the first change, then each change's), so it never reaches into
// the kit editor, whether that exists yet or not.
#pragma once

#include <functional>
#include <memory>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"
#include "ui/core/UIWindowRoles.h"

class KitTextEditor;
class UIWindowBase;

class UIFlyingTextControl : public UIInPlaceEditor {
public:
    using ResultFunction = std::function<bool(bool accepted, UIFlyingTextControl* control)>;

    // Theme values the kit editor is drawn with.
    static constexpr int32 kEditorRounding = 0;
    static constexpr uint32 kEditorSelection = 0xFF0094FF;
    static constexpr uint32 kEditorBorderID = 0xED0000;

    UIFlyingTextControl();
    ~UIFlyingTextControl() override;

    // The window's in-place editing (UIInPlaceEditor).
    PString GetText() override;
    void GoNonBlocking(ResultCallback result) override; // over the window of `user`
    void ForceClose() override;

    // Opens the kit editor on the window's application thread and returns at once; Escape
    // calls `result` with false. Status is -1 from here until ForceClose.
    void GoNonBlocking(UIWindowBase* window, ResultFunction result);

    int32 Status() const;
    bool IsClosed() const;
    // The kit editor; application thread only, null before the set-up ran and after close.
    KitTextEditor* KitEditor() const;
    // The editor's font in points: the interface size for 0, the magnitude otherwise, over
    // the window's scale factor.
    static float EditorPointSize(float fontSize, float scaleFactor);

    // Set before GoNonBlocking; the window's StartEditing fills them from its arguments.
    PString text;
    PString defaultText;
    float fontSize = 0;        // 0: the interface font size
    PRect frame;               // window pixels
    uint32 flags = 0;          // bit 0: one line
    Callback commit = nullptr; // Enter, with key 0
    Callback change = nullptr; // every change, with key 0
    void* user = nullptr;      // handed to both (the window)

private:
    struct Shared;

    void SetUpOnApplicationThread();

    // What the kit side shares with the control; the kit editor's callbacks and the queued
    // application-thread calls hold it, so it outlives a control deleted meanwhile.
    std::shared_ptr<Shared> fShared;
    UIWindowBase* fWindow = nullptr; // borrowed
};

// The window factory of the in-place editor: a UIFlyingTextControl from the window's
// set-up. Registered once at start-up (the plug-in unit), before any window edits.
void RegisterFlyingTextControl();
UIInPlaceEditor* MakeFlyingTextControl(UIWindowBase* window, const UIInPlaceEditorSetup& setup);
