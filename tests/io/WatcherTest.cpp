#include "IoTest.hpp"

#include <orlo/Engine.hpp>
#include <orlo/FileSystem.hpp>

#include <ombrix/EntitySystem.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using IoTest::setModTime;
using Orlo::FileSystem;
using Strings = std::vector<std::string>;

// A host's view of a watcher: a real entity system carrying the engine's fixed-step message.
class WatcherTest : public IoTest::VfsTest
{
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        touch("watched/a.txt", 1000);
        touch("watched/b.txt", 1000);
        touch("watched/notes.log", 1000);
        touch("watched/sub/c.txt", 1000);
    }

    void TearDown() override
    {
        entities.reset();
        VfsTest::TearDown();
    }

    /// Writes a file of the watched folder's tree with the given modification time.
    void touch(const std::string& name, std::time_t seconds, const std::string& content = "x")
    {
        setModTime(data.write(name, content), seconds);
    }

    /// A watcher of "watched" for "*.txt", on an entity of the entity system.
    FileSystem::Watcher& addWatcher()
    {
        auto* watcher = static_cast<FileSystem::Watcher*>(entities->createComponent("Orlo.Filesystem.Watcher"));
        entities->addComponent(entities->createEntity(), watcher);
        return *watcher;
    }

    /// One fixed step, sent as the engine sends it.
    void step() { entities->sendGlobalMessage("Orlo.Core.Update", boost::any(1.0f / 33)); }

    std::unique_ptr<Ombrix::EntitySystem> entities = [] {
        auto system = std::make_unique<Ombrix::EntitySystem>();
        system->registerComponent("Orlo.Filesystem.Watcher",
                                  [] { return new FileSystem::Watcher("watched", "*.txt"); });
        return system;
    }();
};

TEST_F(WatcherTest, IsTheComponentNamedOrloFilesystemWatcher)
{
    EXPECT_EQ(FileSystem::Watcher("watched", "*").getName(), "Orlo.Filesystem.Watcher");
}

TEST_F(WatcherTest, FilesPresentAtConstructionAreRecordedNotReported)
{
    FileSystem::Watcher& watcher = addWatcher();
    step();
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{});
}

TEST_F(WatcherTest, ReportsNewAndChangedFilesOfTheFolderOnNextStep)
{
    FileSystem::Watcher& watcher = addWatcher();
    touch("watched/new.txt", 500);
    setModTime(data / "watched/b.txt", 2000);
    setModTime(data / "watched/notes.log", 2000);  // does not match the pattern
    setModTime(data / "watched/sub/c.txt", 2000);  // below the folder: not watched
    touch("watched/sub/d.txt", 2000);
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), (Strings{"b.txt", "new.txt"}));
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{}) << "nothing moved since the last step";
}

TEST_F(WatcherTest, ATimeMovingBackIsAChangeToo)
{
    FileSystem::Watcher& watcher = addWatcher();
    setModTime(data / "watched/a.txt", 2000);
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"a.txt"});
    setModTime(data / "watched/a.txt", 1000);
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"a.txt"});
}

TEST_F(WatcherTest, ChangesWaitUntilTakenAndAreNamedOnce)
{
    FileSystem::Watcher& watcher = addWatcher();
    setModTime(data / "watched/a.txt", 2000);
    step();
    setModTime(data / "watched/b.txt", 2000);
    setModTime(data / "watched/a.txt", 3000);
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), (Strings{"a.txt", "b.txt"}));
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{});
}

TEST_F(WatcherTest, ADeletedFileKeepsItsTimeUntilItReturnsWithAnother)
{
    FileSystem::Watcher& watcher = addWatcher();
    std::filesystem::remove(data / "watched/a.txt");
    EXPECT_NO_THROW(step());
    touch("watched/a.txt", 1000);
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{}) << "back with the time it had";
    setModTime(data / "watched/a.txt", 4000);
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"a.txt"});
}

TEST_F(WatcherTest, AFileSavedByRenameIsReported)
{
    FileSystem::Watcher& watcher = addWatcher();
    touch("watched/a.txt.swp", 3000, "new content");
    step();
    std::filesystem::rename(data / "watched/a.txt.swp", data / "watched/a.txt");
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"a.txt"});
}

TEST_F(WatcherTest, AListedEntryWhoseStatusCannotBeQueriedIsSkipped)
{
    // The folder listing names it, but its status query fails (PhysicsFS refuses ":" in a path),
    // just as for a file that vanishes between the listing and the query.
    FileSystem::Watcher& watcher = addWatcher();
    touch("watched/gone:soon.txt", 2000);
    setModTime(data / "watched/b.txt", 2000);
    EXPECT_NO_THROW(step());
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"b.txt"});
}

TEST_F(WatcherTest, KeepsItsTimesWhileTheFileSystemRestarts)
{
    FileSystem::Watcher& watcher = addWatcher();
    vfs.reset();
    EXPECT_NO_THROW(step());
    vfs = std::make_unique<FileSystem>("orlo-io-test");
    ASSERT_TRUE(FileSystem::mount(data.path(), "", true));
    setModTime(data / "watched/b.txt", 2000);
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"b.txt"});
}

TEST_F(WatcherTest, ATimeBeyondTheRangeOfMicrosecondsIsStillAChange)
{
    // tmpfs keeps any 64-bit time, so a real file can carry one whose microseconds overflow.
    char pattern[] = "/dev/shm/orlo-io-XXXXXX";
    if (!std::filesystem::is_directory("/dev/shm") || !mkdtemp(pattern))
        GTEST_SKIP() << "no tmpfs at /dev/shm";
    const std::unique_ptr<char, void (*)(char*)> removal(pattern, [](char* folder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    const std::string far = std::string(pattern) + "/far.txt";
    std::ofstream(far) << "x";
    setModTime(far, 1000);
    ASSERT_TRUE(FileSystem::mount(pattern, "watched", true));

    FileSystem::Watcher& watcher = addWatcher();
    const timespec times[2] = {{10'000'000'000'000, 0}, {10'000'000'000'000, 0}};
    if (utimensat(AT_FDCWD, far.c_str(), times, 0) != 0)
        GTEST_SKIP() << "/dev/shm refuses a time that far ahead";
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"far.txt"});
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{});
}

TEST(WatcherInEngine, ReportsChangesAfterAnUpdateWithoutRaisingOutOfIt)
{
    OrloTest::TempDir data;
    setModTime(data.write("watched/a.txt", "a"), 1000);
    Ombrix::EntitySystem entities;
    {
        Orlo::Engine engine(entities, 0);
        char program[] = "orlo-io-test";
        char* argv[] = {program, nullptr};
        engine.initialize(1, argv);
        ASSERT_TRUE(FileSystem::mount(data.path(), "", true));
        entities.registerComponent("Orlo.Filesystem.Watcher",
                                   [] { return new FileSystem::Watcher("watched", "*.txt"); });
        auto* watcher = static_cast<FileSystem::Watcher*>(entities.createComponent("Orlo.Filesystem.Watcher"));
        entities.addComponent(engine.getEngineID(), watcher);

        setModTime(data / "watched/a.txt", 2000);
        setModTime(data.write("watched/half:saved.txt", "listed, but its status cannot be queried"), 2000);
        EXPECT_NO_THROW(engine.update(0.05f)); // one fixed step
        EXPECT_EQ(watcher->takeChangedFiles(), Strings{"a.txt"});
    }
    // The engine entity and its watcher stay with the entity system, which outlives the engine.
}
} // namespace
