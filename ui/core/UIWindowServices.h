// UIWindowServices.h — the start-up wiring of the interface layers below the windows.
//
// The element base, the icons and the application object sit below the fonts and the
// windows in the link order, so they call what they need from above through hooks. The
// plug-in object calls RegisterWindowServices once while it is being built, before the first
// window opens; until then each hook keeps its safe stand-in (the 12 px interface size, the
// default icon size, the message 2024 posted to the application's own looper). Calling it
// again does no harm.
#pragma once

#include "framework/Types.h"

class PApplication;

// Registers: the interface font size for the element base (PFontManager's scaled size), the
// line height the icons take for size 0 (the font manager's interface line), and the wake of
// the application's deferred calls (message 2024) through the window whose native handle
// the application holds.
void RegisterWindowServices();

// Registers the desktop's message boxes (zenity or kdialog, see platform/dialogs) as the
// message-box reporter unless a reporter is registered already, and the X display's
// keyboard as the keyboard state (GetModifierKeys). The plug-in calls it beside
// RegisterWindowServices; tools and tests that must never wait for a user do not.
void RegisterDesktopServices();

// The registered wake: wakes the application's window kit when it has one; otherwise hands
// the message to the live window with that native handle, or, when none is alive, posts it
// to the application's own looper.
void WakeApplicationWindow(uintptr_t windowHandle, uint32 message, PApplication* application);
