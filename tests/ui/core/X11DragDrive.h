// X11DragDrive.h — a drag on a platform window under the test display, driven through the
// X server's test extension while a host run-loop stand-in serves the window kit: the button
// goes down at the press point, then for a while the pointer moves step by step, and each
// step must be shown by the server (the window's surface, drawn with nothing pending, with
// what the step should have changed) before the next one is sent. Meanwhile the stand-in's
// own timer must keep running: a press handler that kept the thread would stop it.
#pragma once

#include <functional>
#include <vector>

#include "framework/Types.h"
#include "ui/core/UIGeometry.h"

class HostLoopStandIn;
class UIWindowBase;
struct _XDisplay; // Xlib's Display

// A connection of the test's own to the display, to drive its pointer and read what it shows.
struct X11TestServer {
    explicit X11TestServer(const char* name);
    ~X11TestServer();
    X11TestServer(const X11TestServer&) = delete;
    X11TestServer& operator=(const X11TestServer&) = delete;
    bool HasTestExtension() const;
    // Waits until the window's native window is viewable; its X window, 0 when it never was.
    unsigned long WaitViewable(UIWindowBase* window) const;
    _XDisplay* display = nullptr;
};

struct X11DragDrive {
    _XDisplay* display = nullptr;
    unsigned long native = 0; // the window's X window
    UIWindowBase* window = nullptr;
    HostLoopStandIn* loop = nullptr;
    PRect band; // the rows compared (the whole window when invalid): where the steps draw

    // Moves the server's pointer to a point of the window (no wait).
    void MoveTo(PPoint point) const;
    void Button(bool down) const; // the primary button
    // Whether the server shows the window's surface as drawn with nothing pending while
    // `reached` holds (both under the window lock); waited for up to `timeout` microseconds.
    // The microseconds it took, -1 when it never did.
    int64 WaitShown(const std::function<bool()>& reached, int64 timeout = 3000000) const;

    struct Result {
        int32 steps = 0;          // sent
        int32 firstNotShown = -1; // the first step the server never showed; -1: none
        int64 slowestShown = 0;   // microseconds from a step sent to it shown
        int64 timerCalls = 0;     // the stand-in's own timer during the drag
        int64 longestGap = 0;     // between two of its calls, microseconds
        int64 longestHeldGap = 0; // the same as the loop held it (HostLoopStandIn.h)
        int64 longestDispatch = 0;
    };
    static constexpr int32 kLeastSteps = 61;

    // The button down at `from`, then steps of at most `interval` apart for `duration`
    // microseconds and kLeastSteps steps at least (at(i): where step i goes; reached(i): what
    // the model shows once it was handled, under the window lock), each waited for until
    // shown; then the button up.
    Result Drag(PPoint from, int64 duration, int64 interval,
                const std::function<PPoint(int32 step)>& at,
                const std::function<bool(int32 step)>& reached) const;

    // What a drag of 3 s at 30 ms a step must have done: every step shown (kLeastSteps at
    // least), the stand-in's timer served every 10 ms with no gap over 20 ms as the loop held
    // it (and, on the wall clock, none near the drag's length whatever the machine's load);
    // printed too. A run whose only fault is a gap is run again, twice at most, and the last
    // is checked: other load that stalls the X server or the loop a moment shows in one run, a
    // handler that keeps the thread in every one. `drag` starts from wherever the run before
    // left things, so it puts back what its checks start from.
    static void ExpectFollowedAndFree(const std::function<Result()>& drag, const char* what);

private:
    bool Shows(const std::vector<uint32>& surface, int32 width, int32 height) const;
};
