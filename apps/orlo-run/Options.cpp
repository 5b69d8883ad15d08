#include "Options.hpp"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <ostream>

#ifndef ORLO_EXAMPLES_DIR
#error "ORLO_EXAMPLES_DIR must name the examples folder"
#endif

namespace OrloRun
{
namespace
{
constexpr int MaxFps = 1000;
constexpr int MaxSide = 8192; // what a texture of most drivers can hold

long long parseInteger(const std::string& option, const std::string& text, long long low, long long high)
{
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* begin = text.c_str() + (hex ? 2 : 0);
    // strtoll would also take leading blanks and a plus sign; a command line should not.
    const unsigned char first = static_cast<unsigned char>(*begin == '-' && !hex ? begin[1] : begin[0]);
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(begin, &end, hex ? 16 : 10);
    if (!(hex ? std::isxdigit(first) : std::isdigit(first)) || *end != '\0' || errno == ERANGE || value < low
        || value > high)
        throw UsageError(option + " needs a whole number from " + std::to_string(low) + " to "
                         + std::to_string(high) + ", not '" + text + "'");
    return value;
}

double parseSeconds(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])) || *end != '\0' || errno == ERANGE
        || !std::isfinite(value) || value <= 0.0)
        throw UsageError(option + " needs a positive number of seconds, not '" + text + "'");
    return value;
}

void parseSize(const std::string& option, const std::string& text, Options& options)
{
    const std::size_t x = text.find('x');
    const auto side = [&](const std::string& part) -> int {
        if (part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        const int value = std::stoi(part);
        return value <= MaxSide ? value : 0;
    };
    const int width = x == std::string::npos ? 0 : side(text.substr(0, x));
    const int height = x == std::string::npos ? 0 : side(text.substr(x + 1));
    if (width < 1 || height < 1)
        throw UsageError(option + " needs WIDTHxHEIGHT, each from 1 to " + std::to_string(MaxSide) + ", not '"
                         + text + "'");
    options.width = width;
    options.height = height;
}
} // namespace

void printUsage(std::ostream& out)
{
    out << "Usage: orlo-run [options]\n"
           "\n"
           "Runs the Orlo engine and its scripts on a data folder in a real-time frame loop,\n"
           "then prints the profiler report. Without --window or --screenshot nothing is drawn\n"
           "and no display is needed.\n"
           "\n"
           "Options:\n"
           "  -d, --data DIR        data folder, mounted at the root of the virtual file system\n"
           "                        (default: "
        << ORLO_EXAMPLES_DIR
        << ")\n"
           "  -f, --frames N        run N frames (default: "
        << DefaultFrames
        << "; with --window, until it is closed)\n"
           "  -s, --seconds S       run for S seconds instead of a number of frames\n"
           "      --fps N           frames per second, 1 to "
        << MaxFps << " (default: " << DefaultFps
        << ")\n"
           "      --window          draw into a window; closing it or pressing Escape ends the\n"
           "                        run. A script file of the data folder that changes is loaded\n"
           "                        again at the next frame; one that no longer compiles leaves\n"
           "                        the running one in place\n"
           "      --screenshot FILE draw off-screen and write the last frame to FILE as a PNG.\n"
           "                        Each frame lasts exactly 1/fps seconds of game time and\n"
           "                        is drawn at once, so a run gives the same frames every time\n"
           "      --size WxH        the size of the window or the image (default: "
        << DefaultWidth << "x" << DefaultHeight
        << ")\n"
           "  -w, --watch PATTERN   watch the top of the data folder for files whose names match\n"
           "                        PATTERN (\"*\" any run, \"?\" one character) and report the\n"
           "                        files that appear or change\n"
           "      --script PATH     load the script at PATH, a path in the virtual file system\n"
           "                        (relative to the data folder); its \"void main()\" runs one\n"
           "                        turn per frame. Repeat it to load several scripts, in order\n"
           "                        (default: "
        << DefaultScript
        << ", when the data folder has it)\n"
           "      --flags N         engine flags, decimal or 0x hexadecimal (default: 0)\n"
           "  -h, --help            show this text and exit\n"
           "\n"
           "Exit status: 0 on success, 1 when the run fails (a missing data folder, a script that\n"
           "cannot be opened or does not compile, no display for --window or --screenshot, a\n"
           "screenshot that cannot be written), 2 for a bad command line.\n";
}

Options parseOptions(int argc, char** argv)
{
    Options options;
    options.dataDir = ORLO_EXAMPLES_DIR;
    bool sized = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::optional<std::string> inlineValue;
        if (arg.size() > 2 && arg[0] == '-' && arg[1] == '-') {
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                inlineValue = arg.substr(equals + 1);
                arg.erase(equals);
            }
        }
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw UsageError(arg + " needs a value");
            return argv[++i];
        };
        const bool flag = arg == "-h" || arg == "--help" || arg == "--window";

        if (arg == "-h" || arg == "--help") {
            options.help = true;
        } else if (arg == "-d" || arg == "--data") {
            options.dataDir = value();
            if (options.dataDir.empty())
                throw UsageError(arg + " needs a folder");
        } else if (arg == "-f" || arg == "--frames") {
            options.frames = parseInteger(arg, value(), 1, std::numeric_limits<int>::max());
        } else if (arg == "-s" || arg == "--seconds") {
            options.seconds = parseSeconds(arg, value());
        } else if (arg == "--fps") {
            options.fps = static_cast<int>(parseInteger(arg, value(), 1, MaxFps));
        } else if (arg == "-w" || arg == "--watch") {
            options.watchPattern = value();
        } else if (arg == "--script") {
            options.scripts.push_back(value());
            if (options.scripts.back().empty())
                throw UsageError(arg + " needs a path");
        } else if (arg == "--flags") {
            options.flags = static_cast<int>(
                parseInteger(arg, value(), std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
        } else if (arg == "--window" || arg == "--screenshot") {
            const Mode mode = arg == "--window" ? Mode::Window : Mode::Screenshot;
            if (options.mode != Mode::Headless && options.mode != mode)
                throw UsageError("--window and --screenshot cannot be combined");
            options.mode = mode;
            if (mode == Mode::Screenshot) {
                options.screenshot = value();
                const std::string& file = options.screenshot;
                if (file.size() < 5 || file.compare(file.size() - 4, 4, ".png") != 0)
                    throw UsageError(arg + " needs a file name ending in .png, not '" + file + "'");
            }
        } else if (arg == "--size") {
            parseSize(arg, value(), options);
            sized = true;
        } else {
            throw UsageError("unknown argument '" + std::string(argv[i]) + "'");
        }
        if (inlineValue && flag)
            throw UsageError(arg + " takes no value");
    }
    if (options.frames && options.seconds)
        throw UsageError("--frames and --seconds cannot be combined");
    if (sized && options.mode == Mode::Headless)
        throw UsageError("--size needs --window or --screenshot");
    return options;
}
} // namespace OrloRun
