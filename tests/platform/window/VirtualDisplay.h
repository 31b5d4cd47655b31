// VirtualDisplay.h — one Xvfb for the whole test program of this folder, on a display
// number of its own, started on first use and stopped at exit; the X11 tests skip when none
// can be started.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct _XDisplay; // Xlib's Display

class VirtualDisplay {
public:
    static VirtualDisplay& Get();
    // A server of a test's own beside the shared one, with `arguments` after the usual ones,
    // run through `wrapper` when one is given (such as "unshare --ipc"). Not running when it
    // could not be started.
    VirtualDisplay(const std::vector<std::string>& wrapper,
                   const std::vector<std::string>& arguments);
    bool IsRunning() const { return fRunning; }
    const char* Name() const { return fName.c_str(); }
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

private:
    VirtualDisplay();
    void Start(const std::vector<std::string>& wrapper, const std::vector<std::string>& arguments);

    pid_t fPid = 0;
    std::string fName;
    bool fRunning = false;
};

// The pop-up menu windows shown on `display`: mapped top-level windows outside the window
// manager (override-redirect).
std::vector<unsigned long> ShownMenuWindows(_XDisplay* display);

#define REQUIRE_DISPLAY()                                                                          \
    if (!VirtualDisplay::Get().IsRunning())                                                        \
    GTEST_SKIP() << "no Xvfb could be started"
