// Kept apart: Xlib's header defines macros (None, Status, Bool) that SFML's and ours would meet.
#include "Frame.hpp"

#include <X11/Xlib.h>

#include <cstdlib>

namespace OrloHost
{
std::string displayProblem()
{
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name)
        return "DISPLAY is not set (on a machine without a display, run it under xvfb-run)";
    Display* display = XOpenDisplay(name);
    if (!display)
        return std::string("the display '") + name + "' cannot be opened";
    XCloseDisplay(display);
    return "";
}
} // namespace OrloHost
