#include "VirtualDisplay.h"
#include "platform/window/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace {

// Servers started side by side race for display numbers, so the starts of every test process
// on the machine go one at a time. Only the start: once a server has written its number, its
// socket and lock file hold that number and the next start passes it by, so the test
// programs that ctest runs side by side keep their servers side by side too.
class StartLock {
public:
    StartLock() : fFile(open("/tmp/kestrova-xvfb-tests.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666))
    {
        if (fFile >= 0)
            flock(fFile, LOCK_EX);
    }
    ~StartLock()
    {
        if (fFile >= 0)
            close(fFile); // and with it the lock
    }
    StartLock(const StartLock&) = delete;
    StartLock& operator=(const StartLock&) = delete;

private:
    int fFile;
};

} // namespace

VirtualDisplay& VirtualDisplay::Get()
{
    static VirtualDisplay display;
    return display;
}

VirtualDisplay::~VirtualDisplay()
{
    if (fPid > 0) {
        kill(fPid, SIGTERM);
        waitpid(fPid, nullptr, 0);
    }
}

// Xvfb picks a free display number itself and writes it to the pipe (-displayfd), so test
// processes running side by side never share, or kill, one another's server.
VirtualDisplay::VirtualDisplay()
{
    const StartLock lock;
    Start({}, {});
}

VirtualDisplay::VirtualDisplay(const std::vector<std::string>& wrapper,
                               const std::vector<std::string>& arguments)
{
    const StartLock lock;
    Start(wrapper, arguments);
}

void VirtualDisplay::Start(const std::vector<std::string>& wrapper,
                           const std::vector<std::string>& arguments)
{
    int fds[2];
    if (pipe(fds) != 0)
        return;
    const std::string writeEnd = std::to_string(fds[1]);
    // -noreset: by default the server resets when its last client leaves, and a test
    // connecting during that reset is refused. The screen holds the editor at its default
    // 1200 x 600: the test extension's pointer cannot leave the screen.
    std::vector<std::string> args = wrapper;
    args.insert(args.end(), {"Xvfb", "-displayfd", writeEnd, "-screen", "0", "1280x720x24",
                             "-nolisten", "tcp", "-noreset"});
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const int spawned = posix_spawnp(&fPid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
        fPid = 0;
        close(fds[0]);
        return; // no Xvfb on this machine
    }
    std::string number;
    pollfd wait = {fds[0], POLLIN, 0};
    while (poll(&wait, 1, 5000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (!number.empty()) {
        fName = ":" + number;
        if (Display* display = XOpenDisplay(fName.c_str())) {
            XCloseDisplay(display);
            fRunning = true;
            return;
        }
    }
    kill(fPid, SIGTERM);
    waitpid(fPid, nullptr, 0);
    fPid = 0;
}

std::vector<unsigned long> ShownMenuWindows(Display* display)
{
    std::vector<unsigned long> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (display == nullptr)
        return found;
    // A window listed may be gone before its attributes are read (a closed menu's window
    // goes when the next menu opens): its BadWindow is swallowed, not Xlib's exit.
    AdoptX11Connection(display);
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; i++) {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
                attributes.override_redirect && attributes.map_state == IsViewable)
                found.push_back(children[i]);
        }
    }
    if (children != nullptr)
        XFree(children);
    XSync(display, False);
    ReleaseX11Connection(display);
    return found;
}
