// The kit's X error handler. Xlib keeps one error handler for the whole process, so the kit
// must share it with the host and every other library there: it is put in place once, in
// front of whatever handler it finds, and hands that handler every error that is not on one
// of the kit's connections. When the kit's last connection closes the handler found is put
// back, unless another one was installed over the kit's meanwhile (it may hand errors on to
// the kit's, which then stays and keeps passing them along). A handler that hands an error
// back to the kit's while the kit's is handing it on would loop: the second call swallows it.
//
// The I/O error handler (a connection broke) is shared the same way. Xlib's default prints
// and ends the process; for one of the kit's connections the kit's returns, and Xlib goes on
// to the connection's own exit handler (the backend's, which only notes it). Every other
// connection's I/O error goes to the handler found, which may end the process as before.
//
// Xlib calls the handler with the display unlocked, on whatever thread made the request;
// the list of connections has a mutex of its own, never held while Xlib is called.
#include "platform/window/X11ErrorTrap.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

struct Connection {
    Display* display;
    uint64 errors;
};

struct Trap {
    std::mutex mutex; // everything below
    std::vector<Connection> connections;
    XErrorHandler previous = nullptr;
    XIOErrorHandler previousIO = nullptr;
    bool installed = false;
    uint64 swallowed = 0;
};

Trap& TheTrap()
{
    static Trap trap;
    return trap;
}

thread_local bool tHandingOn = false;

int HandleError(Display* display, XErrorEvent* event)
{
    Trap& trap = TheTrap();
    XErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(trap.mutex);
        for (Connection& connection : trap.connections) {
            if (connection.display == display) {
                connection.errors++;
                trap.swallowed++;
                return 0;
            }
        }
        previous = trap.previous;
    }
    if (previous == nullptr || tHandingOn)
        return 0;
    tHandingOn = true;
    const int result = previous(display, event);
    tHandingOn = false;
    return result;
}

bool IsAdopted(Trap& trap, Display* display)
{
    for (const Connection& connection : trap.connections) {
        if (connection.display == display)
            return true;
    }
    return false;
}

int HandleIOError(Display* display)
{
    Trap& trap = TheTrap();
    XIOErrorHandler previous = nullptr;
    {
        std::lock_guard<std::mutex> guard(trap.mutex);
        if (IsAdopted(trap, display))
            return 0;
        previous = trap.previousIO;
    }
    if (previous == nullptr || tHandingOn)
        return 0;
    tHandingOn = true;
    const int result = previous(display);
    tHandingOn = false;
    return result;
}

} // namespace

void AdoptX11Connection(_XDisplay* display)
{
    if (display == nullptr)
        return;
    Trap& trap = TheTrap();
    std::lock_guard<std::mutex> guard(trap.mutex);
    trap.connections.push_back(Connection{display, 0});
    if (trap.connections.size() > 1 && trap.installed)
        return;
    const XErrorHandler found = XSetErrorHandler(HandleError);
    if (found != HandleError)
        trap.previous = found;
    const XIOErrorHandler foundIO = XSetIOErrorHandler(HandleIOError);
    if (foundIO != HandleIOError)
        trap.previousIO = foundIO;
    trap.installed = true;
}

void ReleaseX11Connection(_XDisplay* display)
{
    Trap& trap = TheTrap();
    std::lock_guard<std::mutex> guard(trap.mutex);
    auto at = std::find_if(trap.connections.begin(), trap.connections.end(),
                           [display](const Connection& c) { return c.display == display; });
    if (at == trap.connections.end())
        return;
    trap.connections.erase(at);
    if (!trap.connections.empty() || !trap.installed)
        return;
    const XErrorHandler current = XSetErrorHandler(trap.previous);
    if (current != HandleError) {
        XSetErrorHandler(current); // installed over the kit's: left as it is
        return;
    }
    const XIOErrorHandler currentIO = XSetIOErrorHandler(trap.previousIO);
    if (currentIO != HandleIOError) {
        XSetIOErrorHandler(currentIO);
        XSetErrorHandler(HandleError); // both stay, as they were put in together
        return;
    }
    trap.installed = false;
    trap.previous = nullptr;
    trap.previousIO = nullptr;
}

uint64 X11ErrorsOn(_XDisplay* display)
{
    Trap& trap = TheTrap();
    std::lock_guard<std::mutex> guard(trap.mutex);
    for (const Connection& connection : trap.connections) {
        if (connection.display == display)
            return connection.errors;
    }
    return 0;
}

uint64 X11ErrorsSwallowed()
{
    Trap& trap = TheTrap();
    std::lock_guard<std::mutex> guard(trap.mutex);
    return trap.swallowed;
}
