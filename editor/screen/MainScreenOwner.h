// MainScreenOwner.h — what the main screen asks of the editor object that builds it: the
// window and its lock, the preview output and the plug-in unit, the window's smallest size
// after the page changed, and the two preferences the screen reads (besides what the option
// tabs ask, OptionTabsOwner). The editor object implements it and hands itself down through
// KestrovaMainScreen::Create; the screen sees nothing else of it, so this folder needs nothing
// from the folder above.
#pragma once

#include "editor/options/OptionTabsOwner.h"
#include "framework/Types.h"

class KestrovaPluginUnit;
class RTMidiOutput;
class UIElement;

class MainScreenOwner : public OptionTabsOwner {
public:
    // The window lock; without a window (closed) nothing else uses the document: true.
    virtual bool LockWindow() = 0;
    virtual void UnlockWindow() = 0;
    // The output the document's previews play through, and the unit the editor belongs to
    // (both outlive the screen).
    virtual RTMidiOutput* Output() const = 0;
    virtual KestrovaPluginUnit* Unit() const = 0;
    // The window's smallest size, measured again over every page, and the cheaper road after
    // `page` (the screen's) changed in place. Window lock held.
    virtual void FixSmallestSize() = 0;
    virtual void FixSmallestSizeIfGrown(UIElement* page) = 0;
    // The preferences "overlap" (how the roll lays out overlapping notes) and
    // "use_color_icons" (the toolbar's icons in colour when not 0), as they are now.
    virtual int32 NoteOverlap() const = 0;
    virtual bool UsesColorIcons() const = 0;
};
