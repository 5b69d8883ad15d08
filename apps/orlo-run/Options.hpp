#ifndef ORLO_RUN_OPTIONS_HPP
#define ORLO_RUN_OPTIONS_HPP

#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace OrloRun
{
constexpr int DefaultFrames = 120;
constexpr int DefaultFps = 60;
constexpr int DefaultWidth = 800;
constexpr int DefaultHeight = 600;
constexpr const char* DefaultScript = "scripts/main.as";

/// Where the frames go.
enum class Mode
{
    Headless,   ///< nowhere: no display needed, no draw message sent
    Window,     ///< a window, in real time, until it is closed
    Screenshot, ///< an off-screen image; the last frame is written as a PNG
};

struct Options
{
    std::string dataDir;
    std::optional<long long> frames;
    std::optional<double> seconds;
    int fps = DefaultFps;
    std::optional<std::string> watchPattern;
    std::vector<std::string> scripts; // empty: the default script, when the data folder has it
    int flags = 0;
    Mode mode = Mode::Headless;
    std::string screenshot; // the PNG file of Mode::Screenshot
    int width = DefaultWidth;
    int height = DefaultHeight;
    bool help = false;
};

/// A command-line mistake: reported with the usage hint and exit code 2.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/// Reads the command line; throws UsageError.
Options parseOptions(int argc, char** argv);
void printUsage(std::ostream& out);
} // namespace OrloRun

#endif
