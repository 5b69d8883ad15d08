// orlo-run: the host program. It owns the entity system, builds the engine around it, mounts a
// data folder, loads scripts into a script manager and drives both in a real-time frame loop,
// then prints the profiler report.
#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#ifndef ORLO_EXAMPLES_DIR
#error "ORLO_EXAMPLES_DIR must name the examples folder"
#endif

namespace
{
constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;
constexpr int DefaultFrames = 120;
constexpr int DefaultFps = 60;
constexpr int MaxFps = 1000;
constexpr std::size_t ListedFiles = 10; // files of the data folder named at the start
constexpr const char* DefaultScript = "scripts/main.as";

struct Options
{
    std::string dataDir = ORLO_EXAMPLES_DIR;
    std::optional<long long> frames;
    std::optional<double> seconds;
    int fps = DefaultFps;
    std::optional<std::string> watchPattern;
    std::vector<std::string> scripts; // empty: the default script, when the data folder has it
    int flags = 0;
    bool help = false;
};

/// A command-line mistake: reported with the usage hint and exit code 2.
struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

void printUsage(std::ostream& out)
{
    out << "Usage: orlo-run [options]\n"
           "\n"
           "Runs the Orlo engine and its scripts on a data folder in a real-time frame loop,\n"
           "then prints the profiler report.\n"
           "\n"
           "Options:\n"
           "  -d, --data DIR        data folder, mounted at the root of the virtual file system\n"
           "                        (default: "
        << ORLO_EXAMPLES_DIR
        << ")\n"
           "  -f, --frames N        run N frames (default: "
        << DefaultFrames
        << ")\n"
           "  -s, --seconds S       run for S seconds instead of a number of frames\n"
           "      --fps N           frames per second, 1 to "
        << MaxFps << " (default: " << DefaultFps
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
           "cannot be opened or does not compile), 2 for a bad command line.\n";
}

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

Options parseOptions(int argc, char** argv)
{
    Options options;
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
        } else {
            throw UsageError("unknown argument '" + std::string(argv[i]) + "'");
        }
        if (inlineValue && (arg == "-h" || arg == "--help"))
            throw UsageError(arg + " takes no value");
    }
    if (options.frames && options.seconds)
        throw UsageError("--frames and --seconds cannot be combined");
    return options;
}

float toSeconds(std::chrono::microseconds duration)
{
    return std::chrono::duration<float>(duration).count();
}

int run(const Options& options, int argc, char** argv)
{
    std::error_code error;
    const std::filesystem::path dataDir = std::filesystem::absolute(options.dataDir, error);
    if (error || !std::filesystem::is_directory(dataDir, error)) {
        std::cerr << "orlo-run: data folder '" << options.dataDir << "' does not exist or is not a folder\n";
        return ExitFailure;
    }

    Ombrix::EntitySystem entities;
    Orlo::Engine engine(entities, options.flags);

    long long fixedSteps = 0;
    engine.addHook("FixedUpdate", "orlo-run").call([&fixedSteps](Orlo::Engine&) { ++fixedSteps; });
    engine.initialize(argc, argv);

    if (!Orlo::FileSystem::mount(dataDir.string(), "", true)) {
        std::cerr << "orlo-run: cannot mount the data folder '" << dataDir.string() << "'\n";
        return ExitFailure;
    }
    const std::vector<std::string> files = Orlo::FileSystem::scanDirectory("", "*", true);
    std::cout << "orlo-run: data folder " << dataDir.string() << " (" << files.size()
              << (files.size() == 1 ? " file" : " files") << ") mounted at the root of the virtual file system\n";
    for (std::size_t i = 0; i < files.size() && i < ListedFiles; ++i)
        std::cout << "orlo-run:   " << files[i] << "\n";
    if (files.size() > ListedFiles)
        std::cout << "orlo-run:   ... and " << files.size() - ListedFiles << " more\n";

    Orlo::ScriptEngine* scriptEngine = engine.get<Orlo::ScriptEngine>();
    if (!scriptEngine)
        throw std::runtime_error("the engine has no script engine after initialize");
    // Script classes registered with RegisterEntity or RegisterComponent become components.
    Orlo::ScriptComponents scriptComponents(engine);
    // Declared after the engine, so its script threads are released before the script engine.
    Orlo::ScriptManager scripts(*scriptEngine);
    std::vector<std::string> scriptPaths = options.scripts;
    if (scriptPaths.empty() && Orlo::FileSystem::isFile(DefaultScript))
        scriptPaths.push_back(DefaultScript);
    for (const std::string& path : scriptPaths) {
        Orlo::ScriptObject script = scripts.createScriptObject();
        try {
            script.loadFromFile(path);
        } catch (const std::exception& e) {
            // The compiler's messages went to standard output; let them come before the verdict.
            std::cout.flush();
            std::cerr << "orlo-run: cannot load the script '" << path << "': " << e.what() << "\n";
            return ExitFailure;
        }
        std::cout << "orlo-run: loaded the script " << path << "\n";
    }
    if (scriptPaths.empty())
        std::cout << "orlo-run: no script to run (the data folder has no " << DefaultScript << ")\n";

    Orlo::FileSystem::Watcher* watcher = nullptr;
    if (options.watchPattern) {
        const std::string pattern = *options.watchPattern;
        entities.registerComponent("Orlo.Filesystem.Watcher",
                                   [pattern]() -> Ombrix::Component* { return new Orlo::FileSystem::Watcher("", pattern); });
        Ombrix::Component* component = entities.createComponent("Orlo.Filesystem.Watcher");
        entities.addComponent(entities.createEntity(), component);
        watcher = static_cast<Orlo::FileSystem::Watcher*>(component);
        std::cout << "orlo-run: watching files matching \"" << pattern << "\" in the data folder\n";
    }

    if (options.seconds)
        std::cout << "orlo-run: running for " << *options.seconds << " s";
    else
        std::cout << "orlo-run: running " << options.frames.value_or(DefaultFrames) << " frames";
    std::cout << " at " << options.fps << " frames per second ('orlo-run --help' lists the options)" << std::endl;

    const std::chrono::microseconds frameLength(1000000 / options.fps);
    const std::chrono::microseconds runLength(
        options.seconds ? static_cast<long long>(*options.seconds * 1e6) : 0);
    const long long frameLimit = options.seconds ? std::numeric_limits<long long>::max()
                                                 : options.frames.value_or(DefaultFrames);

    Orlo::Time::Clock runClock;
    Orlo::Time::Clock frameClock;
    auto nextFrame = Orlo::Time::ClockImpl::now() + frameLength;
    long long frames = 0;
    {
        Orlo::Profiling::Block loop("orlo-run frame loop");
        while (frames < frameLimit && (!options.seconds || runClock.getTime() < runLength)) {
            engine.update(toSeconds(frameClock.restart()));
            {
                Orlo::Profiling::Block scripting("Scripts");
                scripts.update();
            }
            ++frames;
            if (watcher) {
                for (const std::string& name : watcher->takeChangedFiles())
                    std::cout << "orlo-run: changed: " << name << std::endl;
            }

            Orlo::Profiling::Block sleeping("Sleep");
            const auto now = Orlo::Time::ClockImpl::now();
            if (nextFrame > now) {
                Orlo::Time::sleep(nextFrame);
                nextFrame += frameLength;
            } else {
                // Running late: start the frame rhythm again from now rather than rushing.
                nextFrame = now + frameLength;
            }
        }
    }

    std::ostringstream elapsed;
    elapsed << std::fixed << std::setprecision(3) << toSeconds(runClock.getTime());
    std::cout << "orlo-run: " << frames << (frames == 1 ? " frame" : " frames") << " in " << elapsed.str()
              << " s, " << fixedSteps << (fixedSteps == 1 ? " fixed step" : " fixed steps") << " of 1/33 s\n"
              << "orlo-run: profiler report (time per group, and its share of the group above):\n";
    Orlo::Profiling::print();
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "orlo-run: " << e.what() << "\n"
                  << "Try 'orlo-run --help' for more information.\n";
        return ExitUsage;
    }
    if (options.help) {
        printUsage(std::cout);
        return 0;
    }

    try {
        return run(options, argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "orlo-run: error: " << e.what() << "\n";
        return ExitFailure;
    }
}
