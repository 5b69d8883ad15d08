#include "XServer.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

extern char** environ;

namespace OrloTest
{
namespace
{
constexpr int StartTimeoutMs = 20000;

Display* asDisplay(void* connection)
{
    return static_cast<Display*>(connection);
}

// The display number the server writes to `fd` once it is ready; empty when it did not in time.
std::string readDisplayNumber(int fd)
{
    std::string number;
    pollfd wait{fd, POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (poll(&wait, 1, static_cast<int>(left.count())) <= 0)
            break;
        char c = 0;
        const ssize_t n = read(fd, &c, 1);
        if (n <= 0 || c == '\n')
            break;
        number.push_back(c);
    }
    return number;
}
} // namespace

XServer::XServer()
{
    int ready[2];
    if (pipe(ready) != 0) {
        mProblem = "no pipe for Xvfb";
        return;
    }
    fcntl(ready[0], F_SETFD, FD_CLOEXEC);
    std::vector<std::string> args{"Xvfb", "-displayfd", std::to_string(ready[1]), "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The server ends with the test, however the test ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int quiet = open("/dev/null", O_RDWR);
        dup2(quiet, STDIN_FILENO);
        dup2(quiet, STDOUT_FILENO);
        dup2(quiet, STDERR_FILENO);
        execvp("Xvfb", argv.data());
        _exit(127);
    }
    ::close(ready[1]);
    if (pid < 0) {
        ::close(ready[0]);
        mProblem = "cannot start a process for Xvfb";
        return;
    }
    mPid = pid;
    const std::string number = readDisplayNumber(ready[0]);
    ::close(ready[0]);
    if (number.empty()) {
        // A server that could not start closes its end as it ends: give it a moment to be seen gone.
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < 100 && ended == 0; ++i) {
            ended = waitpid(mPid, &status, WNOHANG);
            if (ended == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == mPid) {
            mPid = 0;
            mProblem = WIFEXITED(status) && WEXITSTATUS(status) == 127
                           ? "Xvfb is not installed (Debian's xvfb provides it)"
                           : "Xvfb ended without giving a display";
        } else {
            mProblem = "Xvfb gave no display within " + std::to_string(StartTimeoutMs / 1000) + " s";
        }
        return;
    }
    mDisplay = ":" + number;
    mConnection = XOpenDisplay(mDisplay.c_str());
    int event = 0, error = 0, major = 0, minor = 0;
    if (!mConnection)
        mProblem = "cannot connect to Xvfb on " + mDisplay;
    else if (!XTestQueryExtension(asDisplay(mConnection), &event, &error, &major, &minor))
        mProblem = "Xvfb on " + mDisplay + " has no XTest extension";
    if (!mProblem.empty() && mConnection) {
        XCloseDisplay(asDisplay(mConnection));
        mConnection = nullptr;
    }
}

XServer::~XServer()
{
    if (mConnection)
        XCloseDisplay(asDisplay(mConnection));
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        int status = 0;
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

unsigned long XServer::findWindow(const std::string& name, std::chrono::milliseconds timeout) const
{
    Display* display = asDisplay(mConnection);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    do {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count && !found; ++i) {
                char* title = nullptr;
                XWindowAttributes attributes;
                if (XFetchName(display, children[i], &title) && title) {
                    if (name == title && XGetWindowAttributes(display, children[i], &attributes)
                        && attributes.map_state == IsViewable)
                        found = children[i];
                    XFree(title);
                }
            }
            if (children)
                XFree(children);
        }
        if (found)
            return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return 0;
}

void XServer::focus(unsigned long window) const
{
    Display* display = asDisplay(mConnection);
    XSetInputFocus(display, window ? window : DefaultRootWindow(display), RevertToPointerRoot, CurrentTime);
    XSync(display, False);
}

void XServer::key(const char* key, bool down) const
{
    Display* display = asDisplay(mConnection);
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
    XSync(display, False);
}

void XServer::requestClose(unsigned long window) const
{
    Display* display = asDisplay(mConnection);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}
} // namespace OrloTest
