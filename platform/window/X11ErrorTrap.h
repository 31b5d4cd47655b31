// X11ErrorTrap.h — the X error handler of the kit's connections. Xlib's default handler
// ends the process at the first protocol error of any connection; a window that the host
// destroyed under ours, or a drag source that went away, is not a reason to end the host.
//
// One handler for the whole process, installed when the first connection of the kit is
// adopted and the one found before it restored when the last is released. Errors on an
// adopted connection are counted and swallowed; every other connection's go to the handler
// that was there before. The I/O error handler (a broken connection) likewise: an adopted
// connection's returns, so that its own exit handler decides, where Xlib's default would end
// the process. Any thread.
#pragma once

#include "framework/Types.h"

struct _XDisplay; // Xlib's Display

void AdoptX11Connection(_XDisplay* display);   // right after XOpenDisplay
void ReleaseX11Connection(_XDisplay* display); // right after XCloseDisplay
// The errors swallowed on `display` so far (0 for a connection not adopted), and on all
// connections since the process started.
uint64 X11ErrorsOn(_XDisplay* display);
uint64 X11ErrorsSwallowed();
