// The source side of a file drag for the tests: XDND client messages sent to the target, and
// the selection requests for the uri-list answered, on a connection of the source's own.
#include "XdndDragSource.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include "VirtualDisplay.h"

// Plays the source half of a drag and drop from the test's own thread. The constructor opens a
// connection, makes a window, interns the atoms and claims the drag selection; the test then calls
// Send for each message and Serve to take in what the target sent back. Nothing runs in between,
// so a target waiting for the data gets it only while Serve is being called. If the display can't
// be opened the connection stays null, and IsOpen must be checked first, since Send, Serve and
// Vanish use it unguarded.
DragSource::DragSource(const char* list) : fList(list)
{
    fDisplay = XOpenDisplay(VirtualDisplay::Get().Name());
    if (fDisplay == nullptr)
        return;
    fWindow = XCreateSimpleWindow(fDisplay, DefaultRootWindow(fDisplay), 0, 0, 10, 10, 0, 0, 0);
    fSelection = XInternAtom(fDisplay, "XdndSelection", False);
    fUriList = XInternAtom(fDisplay, "text/uri-list", False);
    fCopy = XInternAtom(fDisplay, "XdndActionCopy", False);
    fStatus = XInternAtom(fDisplay, "XdndStatus", False);
    fFinished = XInternAtom(fDisplay, "XdndFinished", False);
    XSetSelectionOwner(fDisplay, fSelection, fWindow, CurrentTime);
    // The round trip makes sure the server knows the window and the selection's owner before a
    // target on another connection asks for either.
    XSync(fDisplay, False);
}

DragSource::~DragSource()
{
    if (fDisplay != nullptr) {
        // After Vanish the window is gone, and destroying it again would raise a BadWindow error.
        if (!fVanished)
            XDestroyWindow(fDisplay, fWindow);
        XCloseDisplay(fDisplay);
    }
}

void DragSource::Vanish()
{
    if (fVanished)
        return;
    XDestroyWindow(fDisplay, fWindow);
    XSync(fDisplay, False);
    fVanished = true;
}

void DragSource::Send(unsigned long target, const char* type, long l1, long l2, long l3, long l4)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = XInternAtom(fDisplay, type, False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(fWindow);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    XSendEvent(fDisplay, target, False, NoEventMask, &event);
    XFlush(fDisplay);
}

void DragSource::Serve()
{
    // XPending doesn't block, so Serve returns once the queue is empty; a test waiting for a reply
    // has to call it repeatedly.
    while (XPending(fDisplay) > 0) {
        XEvent event;
        XNextEvent(fDisplay, &event);
        if (event.type == SelectionRequest) {
            const XSelectionRequestEvent& request = event.xselectionrequest;
            XEvent reply{};
            reply.xselection.type = SelectionNotify;
            reply.xselection.requestor = request.requestor;
            reply.xselection.selection = request.selection;
            reply.xselection.target = request.target;
            reply.xselection.time = request.time;
            // None tells the requestor that the conversion was refused; it stays for every target
            // but the uri-list, and such a request is still answered and counted.
            reply.xselection.property = None;
            if (request.target == fUriList) {
                // The data must be on the requestor's window before the notify goes out, as the
                // requestor reads it on that event. Format 8 counts bytes, without the terminating
                // null.
                XChangeProperty(
                    fDisplay, request.requestor, request.property, fUriList, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(fList.data()), int(fList.size()));
                reply.xselection.property = request.property;
            }
            XSendEvent(fDisplay, request.requestor, False, NoEventMask, &reply);
            XFlush(fDisplay);
            requests++;
        } else if (event.type == ClientMessage && event.xclient.message_type == fStatus) {
            statuses++;
            // Bit 0 is the accept flag: an l[1] of 3 counts as accepted, 2 as refused. The latest
            // status overwrites the one before.
            statusAccepted = (event.xclient.data.l[1] & 1) != 0;
        } else if (event.type == ClientMessage && event.xclient.message_type == fFinished) {
            finished++;
            finishedAccepted = (event.xclient.data.l[1] & 1) != 0;
            finishedAction = event.xclient.data.l[2];
        }
    }
}
