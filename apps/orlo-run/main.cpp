// orlo-run: the host program. It owns the entity system, builds the engine around it, mounts a
// data folder, loads scripts into a script manager and drives both in a frame loop, drawing the
// script components into a window or an off-screen image when asked, then prints the profiler
// report.
#include "LiveScripts.hpp"
#include "Options.hpp"
#include "Sanitizers.hpp"
#include "Watchers.hpp"

#include "Frame.hpp"
#include "ScriptDrawing.hpp"

#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <SFML/Graphics/RenderTexture.hpp>
#include <SFML/Graphics/RenderWindow.hpp>
#include <SFML/System/Err.hpp>
#include <SFML/Window/Event.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using OrloRun::Mode;
using OrloRun::Options;

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;
constexpr std::size_t ListedFiles = 10; // files of the data folder named at the start

// Converts through a floating-point duration, so the fraction survives: 16666 microseconds become
// about 0.016666 s.
float toSeconds(std::chrono::microseconds duration)
{
    return std::chrono::duration<float>(duration).count();
}

const char* modeOption(Mode mode)
{
    return mode == Mode::Window ? "--window" : "--screenshot";
}

/// Where the frames are drawn: nothing, a window or an off-screen texture.
struct Target
{
    std::unique_ptr<sf::RenderWindow> window;
    std::unique_ptr<sf::RenderTexture> texture;

    sf::RenderTarget* get() const
    {
        if (window)
            return window.get();
        return texture.get();
    }

    void display()
    {
        if (window)
            window->display();
        else if (texture)
            texture->display();
    }
};

/// Opens the window or the texture of the mode; false (after saying why) when it cannot.
bool openTarget(const Options& options, Target& target)
{
    const auto width = static_cast<unsigned int>(options.width);
    const auto height = static_cast<unsigned int>(options.height);
    // SFML remarks on what the driver lacks (vertical sync, under Xvfb); that matters only when
    // the target cannot be had.
    std::ostringstream remarks;
    std::streambuf* const err = sf::err().rdbuf(remarks.rdbuf());
    bool opened = false;
    if (options.mode == Mode::Window) {
        target.window = std::make_unique<sf::RenderWindow>(sf::VideoMode(width, height), "orlo-run",
                                                           sf::Style::Titlebar | sf::Style::Close);
        opened = target.window->isOpen();
    } else {
        target.texture = std::make_unique<sf::RenderTexture>();
        opened = target.texture->create(width, height);
    }
    sf::err().rdbuf(err);
    if (!opened)
        std::cerr << remarks.str() << "orlo-run: cannot open " << (target.window ? "a window" : "an off-screen image")
                  << " of " << width << "x" << height << "\n";
    return opened;
}

/// Takes the window's events: false once it is closed or Escape is pressed.
bool handleEvents(sf::RenderWindow& window, Orlo::Engine& engine)
{
    sf::Event event;
    while (window.pollEvent(event)) {
        switch (event.type) {
        case sf::Event::Closed:
            return false;
        case sf::Event::KeyPressed:
            if (event.key.code == sf::Keyboard::Escape)
                return false;
            break;
        case sf::Event::GainedFocus:
            engine.setFocused(true);
            break;
        case sf::Event::LostFocus:
            engine.setFocused(false);
            break;
        default:
            break;
        }
    }
    return true;
}

int run(const Options& options, int argc, char** argv)
{
    std::error_code error;
    const std::filesystem::path dataDir = std::filesystem::absolute(options.dataDir, error);
    if (error || !std::filesystem::is_directory(dataDir, error)) {
        std::cerr << "orlo-run: data folder '" << options.dataDir << "' does not exist or is not a folder\n";
        return ExitFailure;
    }
    if (options.mode != Mode::Headless) {
        const std::string problem = OrloHost::displayProblem();
        if (!problem.empty()) {
            std::cerr << "orlo-run: " << modeOption(options.mode) << " needs an X display, but " << problem << "\n";
            return ExitFailure;
        }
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
    // In every mode, so that the same scripts compile with and without a display; before the
    // components, which bind Draw(Render@,Rect,float) by those types.
    OrloHost::ScriptDrawing drawing(engine);
    // Script classes registered with RegisterEntity or RegisterComponent become components.
    Orlo::ScriptComponents scriptComponents(engine);
    // Declared after the engine, so its script threads are released before the script engine.
    Orlo::ScriptManager scripts(*scriptEngine);
    std::vector<std::string> scriptPaths = options.scripts;
    if (scriptPaths.empty() && Orlo::FileSystem::isFile(OrloRun::DefaultScript))
        scriptPaths.push_back(OrloRun::DefaultScript);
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
        std::cout << "orlo-run: no script to run (the data folder has no " << OrloRun::DefaultScript << ")\n";

    OrloRun::Watchers watchers(entities);
    Orlo::FileSystem::Watcher* watcher = nullptr;
    if (options.watchPattern) {
        watcher = &watchers.add("", *options.watchPattern);
        std::cout << "orlo-run: watching files matching \"" << *options.watchPattern << "\" in the data folder\n";
    }
    std::unique_ptr<OrloRun::LiveScripts> live;
    if (options.mode == Mode::Window) {
        live = std::make_unique<OrloRun::LiveScripts>(*scriptEngine, scripts, watchers);
        for (const std::string& path : scriptPaths)
            live->follow(path);
    }

    Target target;
    if (options.mode != Mode::Headless) {
        if (!openTarget(options, target))
            return ExitFailure;
        OrloRun::keepGraphicsDriverLoaded();
    }
    if (sf::RenderTarget* frameTarget = target.get())
        engine.storeRT(*frameTarget);
    // Only a window of this run has the keyboard, and only while it has the focus.
    engine.setFocused(target.window && target.window->hasFocus());

    // Off-screen, frames come one after the other, each as long as at the frame rate.
    const bool realTime = options.mode != Mode::Screenshot;
    const float fixedFrame = 1.0f / static_cast<float>(options.fps);
    long long frameLimit = std::numeric_limits<long long>::max();
    if (options.frames)
        frameLimit = *options.frames;
    else if (options.seconds && !realTime)
        frameLimit = std::max(1LL, std::llround(*options.seconds * options.fps));
    else if (!options.seconds && options.mode != Mode::Window)
        frameLimit = OrloRun::DefaultFrames;
    const bool timed = options.seconds && realTime;

    if (timed)
        std::cout << "orlo-run: running for " << *options.seconds << " s";
    else if (frameLimit == std::numeric_limits<long long>::max())
        std::cout << "orlo-run: running until the window is closed";
    else
        std::cout << "orlo-run: running " << frameLimit << " frames";
    std::cout << " at " << options.fps << " frames per second";
    if (options.mode == Mode::Window)
        std::cout << ", in a window of " << options.width << "x" << options.height;
    else if (options.mode == Mode::Screenshot)
        std::cout << ", drawn off-screen at " << options.width << "x" << options.height;
    std::cout << " ('orlo-run --help' lists the options)" << std::endl;

    const std::chrono::microseconds frameLength(1000000 / options.fps);
    const std::chrono::microseconds runLength(timed ? static_cast<long long>(*options.seconds * 1e6) : 0);

    Orlo::Time::Clock runClock;
    Orlo::Time::Clock frameClock;
    auto nextFrame = Orlo::Time::ClockImpl::now() + frameLength;
    long long frames = 0;
    {
        Orlo::Profiling::Block loop("orlo-run frame loop");
        while (frames < frameLimit && (!timed || runClock.getTime() < runLength)) {
            if (target.window && !handleEvents(*target.window, engine))
                break;
            const float dt = realTime ? toSeconds(frameClock.restart()) : fixedFrame;
            engine.update(dt);
            if (live)
                live->reloadChanged();
            {
                Orlo::Profiling::Block scripting("Scripts");
                scripts.update();
            }
            if (sf::RenderTarget* frameTarget = target.get()) {
                Orlo::Profiling::Block drawingBlock("Draw");
                OrloHost::drawFrame(entities, *frameTarget, dt);
                target.display();
            }
            ++frames;
            if (watcher) {
                for (const std::string& name : watcher->takeChangedFiles())
                    std::cout << "orlo-run: changed: " << name << std::endl;
            }
            if (!realTime)
                continue;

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

    if (target.texture) {
        if (!target.texture->getTexture().copyToImage().saveToFile(options.screenshot)) {
            std::cerr << "orlo-run: cannot write the screenshot '" << options.screenshot << "'\n";
            return ExitFailure;
        }
        std::cout << "orlo-run: wrote the last frame to " << options.screenshot << "\n";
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
        options = OrloRun::parseOptions(argc, argv);
    } catch (const OrloRun::UsageError& e) {
        std::cerr << "orlo-run: " << e.what() << "\n"
                  << "Try 'orlo-run --help' for more information.\n";
        return ExitUsage;
    }
    if (options.help) {
        OrloRun::printUsage(std::cout);
        return 0;
    }

    try {
        return run(options, argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "orlo-run: error: " << e.what() << "\n";
        return ExitFailure;
    }
}
