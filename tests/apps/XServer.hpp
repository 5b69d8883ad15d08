#ifndef ORLO_TEST_XSERVER_HPP
#define ORLO_TEST_XSERVER_HPP

#include <chrono>
#include <string>

namespace OrloTest
{
/// An Xvfb server of the test's own, on a free display number that the server picks, with a
/// client connection through which a test plays the user: it finds windows, gives them the
/// focus, presses keys (XTest) and asks windows to close, as a window manager would.
class XServer
{
public:
    /// Starts the server and connects to it; see started().
    XServer();
    /// Disconnects and ends the server.
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    /// Whether the server runs; when not, why not is in problem().
    bool started() const { return mConnection != nullptr; }
    const std::string& problem() const { return mProblem; }
    /// The display name for DISPLAY: ":N".
    const std::string& display() const { return mDisplay; }

    /// The top-level window whose name is `name`, waited for up to `timeout`; 0 when none came.
    unsigned long findWindow(const std::string& name, std::chrono::milliseconds timeout) const;
    /// Gives the keyboard focus to `window`, or to no window of any program with 0.
    void focus(unsigned long window) const;
    /// Presses (or releases) the key of the X key symbol named `key` ("Left", "a", "Escape").
    void key(const char* key, bool down) const;
    /// Asks the window to close, as its close button does.
    void requestClose(unsigned long window) const;

private:
    int mPid = 0;
    std::string mDisplay;
    std::string mProblem;
    void* mConnection = nullptr; // the Display* of Xlib, kept out of this header
};
} // namespace OrloTest

#endif
