// UIWindowRoles.h — parts a widget can play that the window has to know about.
//
// The window sits below the widget set in the link order, yet its layers, its hit test and
// its in-place editing each need one thing from a widget built above it: the bubble's
// pointer, the opener button's state, the tab images, the text editor. A widget takes on
// the role by deriving from the page here; the window finds it with dynamic_cast (or, for
// the editor, through the platform window that makes it). Without one the window's step
// is skipped.
#pragma once

#include <functional>

#include "framework/PString.h"
#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

// A layer element whose pointer triangle stays on its anchor when the layout pass moves the
// layer (the speech-bubble layer). Window lock held for all three.
class UIBubbleRole {
public:
    virtual ~UIBubbleRole() = default;
    virtual int32 PointerSide() const = 0;    // 0 left, 1 top, 2 right, 3 bottom, -1 none
    virtual float PointerOffsetY() const = 0; // the pointer's base point below the top edge
    virtual void ShiftPointerY(float delta) = 0;
};

// A button that opened a layer: when the layer closes the button goes back to 0, writes 0
// to the variable bound to it, and forgets that it was pressed. Window lock held.
class UILayerOpenerRole {
public:
    virtual ~UILayerOpenerRole() = default;
    virtual void ResetAfterLayerClosed() = 0;
};

// An element of layout kind 6 (the tab group) that is hit only where one of its visible tab
// images has a pixel of non-zero alpha. Window lock held.
class UIPixelHitRole {
public:
    virtual ~UIPixelHitRole() = default;
    virtual bool HitsOpaquePixel(PPoint point) = 0;
};

// The one in-place text editor of a window. The window makes it through its platform window
// (UIWindowBase::CreateInPlaceEditor) and owns it; the editor model holds its text from the
// start, so GetText is valid at once, whether or not the kit's editor exists yet. Any thread
// (the editor serialises its own text); callbacks come on the application thread.
class UIInPlaceEditor {
public:
    using ResultCallback = std::function<bool(bool accepted)>;
    using Callback = void (*)(UIInPlaceEditor* editor, char key, void* user);

    virtual ~UIInPlaceEditor() = default;
    virtual PString GetText() = 0;
    // Opens the editor without waiting for it (its kit part is made on the application
    // thread); `result` is called with false on Escape.
    virtual void GoNonBlocking(ResultCallback result) = 0;
    virtual void ForceClose() = 0; // closes without any callback; any thread
};

// What CreateInPlaceEditor is given.
struct UIInPlaceEditorSetup {
    PRect frame;
    PString text;
    PString defaultText;
    uint32 flags = 0;                              // bit 0 one line; see StartEditing
    UIInPlaceEditor::Callback committed = nullptr; // Enter
    UIInPlaceEditor::Callback changed = nullptr;   // every text change, with the key
    void* user = nullptr;                          // the window
};
