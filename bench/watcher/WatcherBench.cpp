// One fixed step of Orlo::Engine::update with a folder watcher on a folder of N files (every one
// matching its pattern), with nothing changed and with one file changed before each step, next to
// the same step with no watcher at all: the difference is the watcher's own work per step.
//
// The "Polling" rows create their watcher while the process may open no more descriptors, so it
// cannot set up change notification and polls instead: the watcher's polling path on the same folder.
#include <ombrix/Ombrix.hpp>
#include <orlo/Orlo.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr float StepTime = 1.0f / 33.0f;

void setModTime(const std::string& path, std::time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
        throw std::runtime_error("cannot set the time of " + path);
}

/// A temporary folder of `count` files named f0000000.txt and up, made once per size and
/// removed when the program ends.
class Folder
{
public:
    explicit Folder(long count)
    {
        char pattern[] = "/tmp/orlo-bench-watcher-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary folder");
        mPath = pattern;
        for (long i = 0; i < count; ++i) {
            const std::string file = fileName(i);
            std::ofstream(file) << "x";
            setModTime(file, 1000);
        }
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(mPath, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return mPath; }
    std::string fileName(long i) const
    {
        char name[32];
        std::snprintf(name, sizeof name, "/f%07ld.txt", i);
        return mPath + name;
    }

    static const Folder& ofSize(long count)
    {
        static std::map<long, std::unique_ptr<Folder>> folders;
        std::unique_ptr<Folder>& folder = folders[count];
        if (!folder)
            folder = std::make_unique<Folder>(count);
        return *folder;
    }

private:
    std::string mPath;
};

/// While it lives, and when asked to, no further descriptor can be opened.
class DescriptorLimit
{
public:
    explicit DescriptorLimit(bool active) : mActive(active)
    {
        if (!mActive)
            return;
        getrlimit(RLIMIT_NOFILE, &mSaved);
        // The lowest free number is the one the next descriptor gets (standard input may be closed).
        const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowestFree);
        rlimit limit = mSaved;
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);
        if (lowestFree < 0 || setrlimit(RLIMIT_NOFILE, &limit) != 0)
            throw std::runtime_error("cannot limit the descriptors");
    }
    ~DescriptorLimit()
    {
        if (mActive)
            setrlimit(RLIMIT_NOFILE, &mSaved);
    }
    DescriptorLimit(const DescriptorLimit&) = delete;
    DescriptorLimit& operator=(const DescriptorLimit&) = delete;

private:
    bool mActive;
    rlimit mSaved{};
};

/// An initialized engine with the folder mounted at the root, and a watcher of the root for
/// "*.txt" on an entity when asked for. The first frame runs no step; every later frame of
/// 1/33 s runs exactly one.
struct Stage
{
    Stage(const Folder& folder, bool withWatcher, bool polling)
    {
        char program[] = "bench-watcher";
        char* argv[] = {program, nullptr};
        engine = std::make_unique<Orlo::Engine>(entities, 0);
        engine->initialize(1, argv);
        if (!Orlo::FileSystem::mount(folder.path(), "", true))
            throw std::runtime_error("cannot mount " + folder.path());
        if (withWatcher) {
            const DescriptorLimit noMoreDescriptors(polling);
            entities.registerComponent("Orlo.Filesystem.Watcher",
                                       [] { return new Orlo::FileSystem::Watcher("", "*.txt"); });
            Ombrix::Component* component = entities.createComponent("Orlo.Filesystem.Watcher");
            entities.addComponent(entities.createEntity(), component);
            watcher = static_cast<Orlo::FileSystem::Watcher*>(component);
        }
        engine->update(StepTime);
        if (polling) {
            // Out of descriptors, the watcher could not list its folder either: the first step
            // finds every file new.
            engine->update(StepTime);
            watcher->takeChangedFiles();
        }
    }

    Ombrix::EntitySystem entities;
    std::unique_ptr<Orlo::Engine> engine;
    Orlo::FileSystem::Watcher* watcher = nullptr;
};

// Arguments: the number of files, and whether one of them changes before each step.
void runWatchedStep(benchmark::State& state, bool polling)
{
    const long count = state.range(0);
    const bool changing = state.range(1) != 0;
    const Folder& folder = Folder::ofSize(count);
    const std::string changed = folder.fileName(count / 2);
    Stage stage(folder, true, polling);
    long long reported = 0;
    std::time_t time = 2000;
    for (auto _ : state) {
        if (changing)
            setModTime(changed, ++time);
        stage.engine->update(StepTime);
        reported += static_cast<long long>(stage.watcher->takeChangedFiles().size());
    }
    setModTime(changed, 1000);
    if (reported != (changing ? static_cast<long long>(state.iterations()) : 0))
        state.SkipWithError("the watcher did not report exactly the changes made");
}

void WatcherStep(benchmark::State& state)
{
    runWatchedStep(state, false);
}

void PollingStep(benchmark::State& state)
{
    runWatchedStep(state, true);
}

// The floor: the same step with the same folder mounted and no watcher.
void StepWithoutWatcher(benchmark::State& state)
{
    Stage stage(Folder::ofSize(10), false, false);
    for (auto _ : state)
        stage.engine->update(StepTime);
}

// What the change itself costs (one time set on a file), included in the rows with a change.
void ChangeAlone(benchmark::State& state)
{
    const std::string file = Folder::ofSize(10).fileName(5);
    std::time_t time = 2000;
    for (auto _ : state)
        setModTime(file, ++time);
    setModTime(file, 1000);
}

void sizes(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"files", "changed"});
    for (long count : {10L, 1000L, 100000L})
        for (long changing : {0L, 1L})
            b->Args({count, changing});
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(WatcherStep)->Apply(sizes);
BENCHMARK(PollingStep)->Apply(sizes);
BENCHMARK(StepWithoutWatcher)->Unit(benchmark::kMicrosecond);
BENCHMARK(ChangeAlone)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
