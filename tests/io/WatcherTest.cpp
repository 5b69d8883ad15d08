#include "CountingArchive.hpp"
#include "IoTest.hpp"

#include <orlo/Engine.hpp>
#include <orlo/FileSystem.hpp>

#include <ombrix/EntitySystem.hpp>

#include <gtest/gtest.h>

#include <physfs.h>

#include <cctype>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
using IoTest::setModTime;
using Orlo::FileSystem;
using Strings = std::vector<std::string>;

/// While it lives, the process can open no further descriptor: a watcher made meanwhile cannot
/// set up change notification and lists its folder on every step instead.
class NoNewDescriptors
{
public:
    NoNewDescriptors()
    {
        // The saved limits serve twice: as the template for the lowered limit below and as what
        // the destructor puts back.
        getrlimit(RLIMIT_NOFILE, &mSaved);
        // The lowest free number is the one the next descriptor gets (standard input may be closed).
        const int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // Closing the probe frees its number again. With the soft limit set to that number, the
        // next descriptor would be one past the highest allowed: if the probe got 7, the limit
        // becomes 7 and only numbers 0 to 6 may be handed out. Descriptors already open stay
        // usable.
        close(lowestFree);
        rlimit limit = mSaved;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor can
        // raise the soft one again without privileges.
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);
        EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    }
    ~NoNewDescriptors() { setrlimit(RLIMIT_NOFILE, &mSaved); }
    // A copy would restore the limit a second time, at the end of its own life, so copying is
    // ruled out.
    NoNewDescriptors(const NoNewDescriptors&) = delete;
    NoNewDescriptors& operator=(const NoNewDescriptors&) = delete;

private:
    rlimit mSaved{};
};

/// The descriptors this process has open, and how many of them are inotify instances.
struct Descriptors
{
    int all = 0;
    int inotify = 0;
    bool operator==(const Descriptors& other) const { return all == other.all && inotify == other.inotify; }
};

// Counts by listing the process's own descriptor folder and reading where each link points. If the
// folder cannot be opened, both counts stay 0.
Descriptors openDescriptors()
{
    Descriptors open;
    DIR* const folder = opendir("/proc/self/fd");
    if (!folder)
        return open;
    while (const dirent* entry = readdir(folder)) {
        // Skips "." and "..", and the descriptor that this listing itself holds. That one is
        // closed before returning, so counting it would make every result one too high.
        if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == dirfd(folder))
            continue;
        ++open.all;
        // readlink writes no terminating NUL. The zeroed buffer and the size less one guarantee
        // that the text ends. A longer target is cut off at 63 characters and cannot equal the
        // short inotify name.
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target) == "anon_inode:inotify")
            ++open.inotify;
    }
    closedir(folder);
    return open;
}

// A host's view of a watcher: a real entity system carrying the engine's fixed-step message.
class WatcherTest : public IoTest::VfsTest
{
protected:
    // The base fixture must be set up first, since touch() writes into its data folder. All files
    // start at time 1000, so a test makes a change by setting any other time.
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
        // Destroys the entity system and its watchers before the base fixture takes down what it
        // set up.
        entities.reset();
        VfsTest::TearDown();
    }

    /// Writes a file of the watched folder's tree with the given modification time.
    void touch(const std::string& name, std::time_t seconds, const std::string& content = "x")
    {
        setModTime(data.write(name, content), seconds);
    }

public:
    // The change cases further down are free lambdas that hold only a WatcherTest reference, so
    // they need public ways to the protected touch() and data.
    void touchFile(const std::string& name, std::time_t seconds) { touch(name, seconds); }
    std::string dataPath(const std::string& name) const { return data / name; }

protected:

    /// A watcher of "watched" for "*.txt", on an entity of the entity system.
    FileSystem::Watcher& addWatcher()
    {
        // The cast holds because the factory registered under this name, at the end of this class,
        // returns a FileSystem::Watcher. The component must sit on an entity to receive the global
        // step message.
        auto* watcher = static_cast<FileSystem::Watcher*>(entities->createComponent("Orlo.Filesystem.Watcher"));
        entities->addComponent(entities->createEntity(), watcher);
        return *watcher;
    }

    /// The same watcher, made where change notification cannot be had. (Made after another
    /// component, since the undefined-behaviour sanitizer needs a descriptor to check the first.)
    FileSystem::Watcher& addPollingWatcher()
    {
        Ombrix::Component* component = nullptr;
        {
            // The limit covers the construction alone. It is lifted before the component is added,
            // so later steps can open the folder and list it.
            const NoNewDescriptors limit;
            component = entities->createComponent("Orlo.Filesystem.Watcher");
        }
        entities->addComponent(entities->createEntity(), component);
        return *static_cast<FileSystem::Watcher*>(component);
    }

    /// One fixed step, sent as the engine sends it.
    void step() { entities->sendGlobalMessage("Orlo.Core.Update", boost::any(1.0f / 33)); }

    // The factory below reads these two members at each createComponent call. A test that wants
    // another folder or pattern must set them before addWatcher(); watchers already made keep
    // theirs.
    std::string watchedFolder = "watched"; ///< the folder of the watchers made from now on
    std::string watchedPattern = "*.txt";  ///< their pattern
    // Held by pointer so that TearDown can destroy it early. It is declared after the two strings
    // because its factory reads them through the captured fixture.
    std::unique_ptr<Ombrix::EntitySystem> entities = [this] {
        auto system = std::make_unique<Ombrix::EntitySystem>();
        system->registerComponent("Orlo.Filesystem.Watcher",
                                  [this] { return new FileSystem::Watcher(watchedFolder, watchedPattern); });
        return system;
    }();
};

TEST_F(WatcherTest, IsTheComponentNamedOrloFilesystemWatcher)
{
    EXPECT_EQ(FileSystem::Watcher("watched", "*").getName(), "Orlo.Filesystem.Watcher");
}

TEST_F(WatcherTest, FilesPresentAtConstructionAreRecordedNotReported)
{
    // a.txt and b.txt match the pattern and were there first. Their times are the starting point,
    // so neither of the two steps has anything to tell.
    FileSystem::Watcher& watcher = addWatcher();
    step();
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{});
}

TEST_F(WatcherTest, ReportsNewAndChangedFilesOfTheFolderOnNextStep)
{
    FileSystem::Watcher& watcher = addWatcher();
    // Time 500 is older than that of every other file here: a file counts as new because its name
    // is unknown, not because its time is recent.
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
    // 1000 is less than the recorded 2000, yet it is reported: times are compared for being
    // different, not for being later.
    setModTime(data / "watched/a.txt", 1000);
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"a.txt"});
}

TEST_F(WatcherTest, ChangesWaitUntilTakenAndAreNamedOnce)
{
    FileSystem::Watcher& watcher = addWatcher();
    setModTime(data / "watched/a.txt", 2000);
    step();
    // Nothing is taken between the two steps, so a.txt changes twice while it is still waiting. It
    // must appear once, and the second take must find the list emptied.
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
    // The recorded time of 1000 outlives the deletion. That is why the file's return with 1000 is
    // silent below, while 4000 is reported.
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
    // The name ends in ".swp" and so does not match "*.txt". Renaming keeps the modification time,
    // so a.txt jumps from 1000 to 3000 at the second step.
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
    // A second, ordinary change in the same step shows that the failed query costs only its own
    // entry and not the rest of the folder.
    setModTime(data / "watched/b.txt", 2000);
    EXPECT_NO_THROW(step());
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"b.txt"});
}

TEST_F(WatcherTest, KeepsItsTimesWhileTheFileSystemRestarts)
{
    FileSystem::Watcher& watcher = addWatcher();
    // With the file system gone, a step must neither throw nor forget. Had the recorded times been
    // lost, a.txt, still at 1000, would be reported as new beside b.txt after the restart.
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
    // Removes the temporary folder on every way out, including the skip below, which returns from
    // the middle of the test. The error code overload keeps the deleter from throwing.
    const std::unique_ptr<char, void (*)(char*)> removal(pattern, [](char* folder) {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
    const std::string far = std::string(pattern) + "/far.txt";
    std::ofstream(far) << "x";
    // Gives the file an ordinary time before the watcher is made, so that the far time set
    // afterwards is a change and not the starting point.
    setModTime(far, 1000);
    ASSERT_TRUE(FileSystem::mount(pattern, "watched", true));

    FileSystem::Watcher& watcher = addWatcher();
    // 10^13 seconds are 10^19 microseconds, more than the 9.22 * 10^18 that a signed 64-bit number
    // holds. The whole seconds still fit, and the change must be noticed through them.
    const timespec times[2] = {{10'000'000'000'000, 0}, {10'000'000'000'000, 0}};
    if (utimensat(AT_FDCWD, far.c_str(), times, 0) != 0)
        GTEST_SKIP() << "/dev/shm refuses a time that far ahead";
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"far.txt"});
    // The far time must also be recorded as it is, or the file would count as changed again at
    // every step.
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{});
}

/// What a watcher must report, found the plain way: the folder listed on every step and each
/// file's time compared with the last one seen.
class Listing
{
public:
    // Runs one step and drops its result, which records the files present now, just as a watcher
    // does when it is made.
    Listing(const std::string& folder, const std::string& pattern) : mFolder(folder), mPattern(pattern) { step(); }

    Strings step()
    {
        Strings changed;
        for (const std::string& name : FileSystem::scanDirectory(mFolder, mPattern, false)) {
            PHYSFS_Stat stat;
            // A file that is listed but cannot be queried is passed over, and its earlier time
            // stays recorded.
            if (PHYSFS_stat((mFolder + "/" + name).c_str(), &stat) == 0)
                continue;
            // try_emplace leaves an existing entry alone. With 1000 recorded and 2000 found, isNew
            // is false and the entry still reads 1000, so the comparison sees the difference
            // before the new time is stored. Entries are never erased, so a deleted file keeps its
            // last time here too.
            const auto [entry, isNew] = mTimes.try_emplace(name, stat.modtime);
            if (isNew || entry->second != stat.modtime) {
                entry->second = stat.modtime;
                changed.push_back(name);
            }
        }
        return changed;
    }

private:
    std::string mFolder;
    std::string mPattern;
    std::map<std::string, PHYSFS_sint64> mTimes;
};

// A watcher on an entity, beside a plain listing of the same folder: both must tell the same
// changes at the same steps.
class WatcherPairTest : public WatcherTest
{
protected:
    void SetUp() override
    {
        // The files must exist before the watcher and the listing are made. Both then start from
        // the same recorded times, with no edit between them.
        WatcherTest::SetUp();
        watcher = &addWatcher();
        listing = std::make_unique<Listing>("watched", "*.txt");
    }

    /// Runs one step and checks what the watcher reports and what the listing finds.
    void expectStep(const Strings& expected, const std::string& note = "")
    {
        // Watcher and listing must advance together. If one of them skipped a step, it would
        // report an older change later and the two would no longer agree.
        step();
        EXPECT_EQ(watcher->takeChangedFiles(), expected) << "reported by the watcher; " << note;
        EXPECT_EQ(listing->step(), expected) << "found by listing; " << note;
    }

    // Belongs to the entity system and is gone once TearDown has reset that.
    FileSystem::Watcher* watcher = nullptr;
    std::unique_ptr<Listing> listing;
};

// One edit and what both sides must report for it. The text in "what" also gives the test its
// name, so it must stay unique once reduced to letters and digits.
struct ChangeCase
{
    const char* what;
    std::function<void(WatcherTest&)> change;
    Strings reported;
};

// GoogleTest finds this function by its name and namespace and prints a failing case's text with
// it instead of the raw bytes of the struct.
void PrintTo(const ChangeCase& change, std::ostream* out)
{
    *out << change.what;
}

class WatcherChangeTest : public WatcherPairTest, public ::testing::WithParamInterface<ChangeCase>
{
};

TEST_P(WatcherChangeTest, IsNoticedOnceAtTheFirstStepAfterIt)
{
    // The step before the edit shows that nothing was pending, and the one after the report shows
    // that the change is not told twice.
    expectStep({});
    GetParam().change(*this);
    expectStep(GetParam().reported);
    expectStep({});
}

void rename(const WatcherTest& test, const std::string& from, const std::string& to)
{
    std::filesystem::rename(test.dataPath(from), test.dataPath(to));
}

// Each case runs on a fresh fixture, with a.txt and b.txt at 1000. The edits of one case all
// happen between two steps, so only their end result counts.
INSTANTIATE_TEST_SUITE_P(
    Changes, WatcherChangeTest,
    ::testing::Values(
        ChangeCase{"created", [](WatcherTest& t) { t.touchFile("watched/new.txt", 500); }, {"new.txt"}},
        ChangeCase{"written",
                   [](WatcherTest& t) { std::ofstream(t.dataPath("watched/a.txt"), std::ios::app) << "more"; },
                   {"a.txt"}},
        ChangeCase{"time set", [](WatcherTest& t) { setModTime(t.dataPath("watched/b.txt"), 2000); }, {"b.txt"}},
        ChangeCase{"saved by rename",
                   [](WatcherTest& t) {
                       // The temporary name does not match the pattern. What the watcher must
                       // notice is the rename, which brings the time 3000 to a.txt.
                       t.touchFile("watched/a.txt.tmp", 3000);
                       rename(t, "watched/a.txt.tmp", "watched/a.txt");
                   },
                   {"a.txt"}},
        ChangeCase{"moved in from elsewhere",
                   [](WatcherTest& t) {
                       // The file already has the time 1000 when it arrives, like the others. It
                       // is reported because its name was not recorded before.
                       t.touchFile("elsewhere/moved.txt", 1000);
                       rename(t, "elsewhere/moved.txt", "watched/moved.txt");
                   },
                   {"moved.txt"}},
        ChangeCase{"deleted and made again with another time",
                   [](WatcherTest& t) {
                       // Both edits fall between the same two steps, so the deletion itself is
                       // never seen as such; what counts is 1500 against the recorded 1000.
                       std::filesystem::remove(t.dataPath("watched/a.txt"));
                       t.touchFile("watched/a.txt", 1500);
                   },
                   {"a.txt"}},
        ChangeCase{"deleted and made again with its time",
                   [](WatcherTest& t) {
                       // Notification sees a deletion and a creation, but the time ends where it
                       // was. The watcher has to compare times and not report every event it
                       // receives.
                       std::filesystem::remove(t.dataPath("watched/a.txt"));
                       t.touchFile("watched/a.txt", 1000);
                   },
                   {}},
        ChangeCase{"rewritten within the same second",
                   [](WatcherTest& t) {
                       std::ofstream(t.dataPath("watched/a.txt"), std::ios::app) << "more";
                       // PhysicsFS gives modification times in whole seconds, so 1000.6 s reads as
                       // 1000, the time already recorded. A listing cannot see this edit, and the
                       // watcher must not claim to.
                       const timespec times[2] = {{1000, 600'000'000}, {1000, 600'000'000}};
                       ASSERT_EQ(utimensat(AT_FDCWD, t.dataPath("watched/a.txt").c_str(), times, 0), 0);
                   },
                   {}},
        ChangeCase{"deleted", [](WatcherTest& t) { std::filesystem::remove(t.dataPath("watched/a.txt")); }, {}},
        ChangeCase{"renamed away", [](WatcherTest& t) { rename(t, "watched/a.txt", "watched/a.old"); }, {}},
        ChangeCase{"renamed to another matching name",
                   [](WatcherTest& t) { rename(t, "watched/a.txt", "watched/renamed.txt"); },
                   {"renamed.txt"}},
        ChangeCase{"not matching", [](WatcherTest& t) { t.touchFile("watched/new.log", 2000); }, {}},
        ChangeCase{"in a sub-folder", [](WatcherTest& t) { setModTime(t.dataPath("watched/sub/c.txt"), 2000); }, {}},
        ChangeCase{"a folder named like a file",
                   [](WatcherTest& t) { std::filesystem::create_directory(t.dataPath("watched/dir.txt")); },
                   {}},
        ChangeCase{"a link named like a file",
                   [](WatcherTest& t) {
                       // PhysicsFS leaves symbolic links out unless PHYSFS_permitSymbolicLinks has
                       // turned them on, so the link is no file to either side.
                       std::filesystem::create_symlink(t.dataPath("watched/a.txt"), t.dataPath("watched/link.txt"));
                   },
                   {}},
        ChangeCase{"several at once, listed by name",
                   [](WatcherTest& t) {
                       // The files are made out of order, and the report must be sorted by byte
                       // value: "B" comes before any small letter, and "a.b.txt" before "a.txt"
                       // because "b" is less than "t" at the first difference.
                       t.touchFile("watched/z.txt", 1000);
                       t.touchFile("watched/B.txt", 1000);
                       setModTime(t.dataPath("watched/a.txt"), 900);
                       t.touchFile("watched/a.b.txt", 1000);
                   },
                   {"B.txt", "a.b.txt", "a.txt", "z.txt"}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in such names. "saved by rename"
        // becomes "savedbyrename".
        std::string name;
        for (const char* c = info.param.what; *c; ++c) {
            // std::isalnum is undefined for negative values, which a plain char can hold, hence
            // the cast.
            if (std::isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        }
        return name;
    });

TEST_F(WatcherPairTest, ChangesMadeBetweenStepsInAnyOrderAreToldLikeAListingTellsThem)
{
    // Random edits of a few names (times, contents, deletions, renames, folders, mounts) between
    // steps: whatever notification reports must be what a listing of the folder finds.
    OrloTest::TempDir second;
    // The fixed seed gives the same edits on every run, so a failing step can be reached again.
    std::mt19937 random(20261227);
    // d.log does not match the pattern, so renames also carry files into and out of the watched
    // set.
    const Strings names = {"a.txt", "b.txt", "c.txt", "d.log", "e.txt"};
    auto pick = [&](const Strings& from) { return from[random() % from.size()]; };
    auto path = [&](const std::string& name) { return data / ("watched/" + name); };
    bool mounted = false;
    for (int stepNumber = 0; stepNumber < 300; ++stepNumber) {
        // Between 0 and 3 edits. Steps without any are wanted too, since nothing may be reported
        // for them.
        const int edits = static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            const std::string name = pick(names);
            // Many edits cannot succeed, such as removing or renaming a name that is absent just
            // then. Such a failure merely leaves the folder as it is.
            std::error_code ignored;
            switch (random() % 8) {
            case 0:
            case 1:
                // With only the times 1000, 1001 and 1002 to draw from, a file often gets back the
                // very time already recorded, which must stay silent.
                touch("watched/" + name, 1000 + static_cast<std::time_t>(random() % 3));
                break;
            case 2:
                std::filesystem::remove(path(name), ignored);
                break;
            case 3:
                std::filesystem::rename(path(name), path(pick(names)), ignored);
                break;
            case 4:
                // A file of that name has to go first, because create_directory does not replace
                // one.
                std::filesystem::remove(path(name), ignored);
                std::filesystem::create_directory(path(name), ignored);
                break;
            case 5:
                std::filesystem::remove(path(name), ignored); // a folder, when empty
                break;
            case 6:
                // Writes to the second folder whether or not it is mounted. Changes there may thus
                // come to light only with a later mount.
                setModTime(second.write(name, "x"), 1000 + static_cast<std::time_t>(random() % 3));
                break;
            default:
                // Mounts the second folder, or unmounts it if it is mounted. The random flag puts
                // it behind or in front of the first, so its files are sometimes hidden and
                // sometimes hide others.
                if (mounted)
                    ASSERT_NE(PHYSFS_unmount(second.path().c_str()), 0);
                else
                    ASSERT_TRUE(FileSystem::mount(second.path(), "watched", random() % 2 == 0));
                mounted = !mounted;
                break;
            }
        }
        SCOPED_TRACE("step " + std::to_string(stepNumber));
        step();
        const Strings found = listing->step();
        // Stops at the first difference; the trace above adds the step number to the message.
        ASSERT_EQ(watcher->takeChangedFiles(), found);
    }
}

TEST_F(WatcherPairTest, SeesMountsAddedAfterItWasMade)
{
    OrloTest::TempDir later;
    setModTime(later.write("x.txt", "x"), 1000);
    // Mounted behind the data folder, this b.txt stays hidden by the one already there. Only x.txt
    // comes into view.
    setModTime(later.write("b.txt", "shadowed by the first mount"), 3000);
    ASSERT_TRUE(FileSystem::mount(later.path(), "watched", true));
    expectStep({"x.txt"});
    setModTime(later / "x.txt", 2000);
    expectStep({"x.txt"}); // the new mount is watched as well

    OrloTest::TempDir first;
    // This folder is mounted in front, so the visible b.txt changes from time 1000 to 4000
    // although the file in the data folder was not touched.
    setModTime(first.write("watched/b.txt", "put in front of the others"), 4000);
    ASSERT_TRUE(FileSystem::mount(first.path(), "", false));
    expectStep({"b.txt"});
    setModTime(first / "watched/b.txt", 5000);
    setModTime(data / "watched/b.txt", 6000); // hidden behind the front one
    expectStep({"b.txt"});

    // Uncovers the data folder's b.txt at 6000. The last time recorded under that name was 5000,
    // from the front file, so it counts as changed.
    ASSERT_NE(PHYSFS_unmount(first.path().c_str()), 0);
    expectStep({"b.txt"}, "the hidden file shows again, with its own time");
}

/// Works in another folder while it lives.
class WorkingFolder
{
public:
    // The old folder is saved in the initializer list, before the body changes it. The working
    // folder belongs to the whole process, so nested objects must end in reverse order, as scopes
    // make them do.
    explicit WorkingFolder(const std::string& folder) : mSaved(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    ~WorkingFolder() { std::filesystem::current_path(mSaved); }
    WorkingFolder(const WorkingFolder&) = delete;
    WorkingFolder& operator=(const WorkingFolder&) = delete;

private:
    std::filesystem::path mSaved;
};

TEST_F(WatcherPairTest, FollowsARelativeMountWhenTheWorkingFolderChanges)
{
    OrloTest::TempDir first;
    OrloTest::TempDir second;
    // The two files share one relative path but have different times, so a step shows which of
    // them the mount is reading.
    setModTime(first.write("rel/x.txt", "x"), 1000);
    setModTime(second.write("rel/x.txt", "x"), 2000);
    {
        const WorkingFolder inFirst(first.path());
        ASSERT_TRUE(FileSystem::mount("rel", "watched", true));
        expectStep({"x.txt"});
        {
            const WorkingFolder inSecond(second.path());
            // Nothing was written here: x.txt goes from 1000 to 2000 only because "rel" is now
            // resolved against the second folder.
            expectStep({"x.txt"}, "the mount now reads the other folder");
            setModTime(second / "rel/x.txt", 3000);
            expectStep({"x.txt"}, "and is watched there");
        }
        // The inner scope has ended, so the working folder is the first one again. The recorded
        // 3000 came from the other file, and 4000 differs from it.
        setModTime(first / "rel/x.txt", 4000);
        expectStep({"x.txt"}, "back in the first folder");
    }
    ASSERT_NE(PHYSFS_unmount("rel"), 0);
}

TEST_F(WatcherPairTest, KeepsWorkingWhenTheWatchedFolderGoesAndComesBack)
{
    std::filesystem::remove_all(data / "watched");
    EXPECT_NO_THROW(expectStep({}));
    // a.txt comes back with its recorded 1000 and stays silent; only the unknown new.txt is
    // reported.
    touch("watched/a.txt", 1000);
    touch("watched/new.txt", 1000);
    expectStep({"new.txt"});
    setModTime(data / "watched/new.txt", 2000);
    expectStep({"new.txt"}, "the folder made again is watched again");

    // Moved away: what happens in it now is elsewhere.
    std::filesystem::rename(data / "watched", data / "moved");
    expectStep({});
    // inotify follows a folder itself and not its path, so a watch set earlier could still tell of
    // this change. It must not be reported while the folder has another name.
    setModTime(data / "moved/a.txt", 3000);
    expectStep({});
    std::filesystem::rename(data / "moved", data / "watched");
    // a.txt returned with 3000 against its recorded 1000, while new.txt still has the 2000 already
    // reported.
    expectStep({"a.txt"});
}

TEST_F(WatcherPairTest, KeepsWorkingWhenItsMountIsRemovedOrItsMountedFolderDeleted)
{
    ASSERT_NE(PHYSFS_unmount(data.path().c_str()), 0);
    EXPECT_NO_THROW(expectStep({}));
    // Unseen for now, so the recorded time stays 1000. That is why a.txt from the next mount, at
    // 2000, counts as changed.
    setModTime(data / "watched/a.txt", 2000);
    expectStep({}, "no longer in the search path");

    OrloTest::TempDir mounted;
    const std::string root = mounted / "root";
    setModTime(mounted.write("root/a.txt", "a"), 2000);
    ASSERT_TRUE(FileSystem::mount(root, "watched", true));
    expectStep({"a.txt"}, "the mounted folder's own file, with another time");
    std::filesystem::remove_all(root);
    EXPECT_NO_THROW(expectStep({}));
    // Writing the file makes the deleted root folder again as a new one. No mount call follows, so
    // the watcher has to pick it up by itself at the next step.
    setModTime(mounted.write("root/a.txt", "back"), 2500);
    expectStep({"a.txt"}, "the mounted folder made again");
    setModTime(root + "/a.txt", 2600);
    expectStep({"a.txt"});
}

/// Writes a zip archive of empty stored files with the given names, all of 2020-06-15 12:30.
void writeZip(const std::string& path, const Strings& names)
{
    // Local headers go straight into the archive while the central records gather apart, because
    // the central directory has to follow all the local entries.
    std::string archive;
    std::string directory;
    // Appends the lowest byte first, as zip requires: 0x04034b50 in 4 bytes becomes 50 4b 03 04,
    // which begins with the letters "PK".
    auto put = [](std::string& out, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    // The DOS format keeps hours from bit 11, minutes from bit 5 and half seconds below: 12:30
    // gives 24576 + 960 = 25536. The date counts years from 1980: 20480 + 192 + 15 = 20687.
    const std::uint32_t time = (12u << 11) | (30u << 5);
    const std::uint32_t date = ((2020u - 1980u) << 9) | (6u << 5) | 15u;
    for (const std::string& name : names) {
        // Must be taken before the local header is appended. A header has 30 bytes plus the name,
        // so after "z.txt" the second entry starts at 35.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        put(archive, 0x04034b50, 4); // local header: version, flags, stored, time, date, crc, sizes
        put(archive, 10, 2), put(archive, 0, 2), put(archive, 0, 2), put(archive, time, 2), put(archive, date, 2);
        // Checksum and both sizes are 0, which is right for an empty file: the CRC-32 of no bytes
        // is 0.
        put(archive, 0, 4), put(archive, 0, 4), put(archive, 0, 4);
        put(archive, static_cast<std::uint32_t>(name.size()), 2), put(archive, 0, 2);
        archive += name;
        put(directory, 0x02014b50, 4); // central header: the same, with its place in the archive
        put(directory, 20, 2), put(directory, 10, 2), put(directory, 0, 2), put(directory, 0, 2);
        put(directory, time, 2), put(directory, date, 2);
        put(directory, 0, 4), put(directory, 0, 4), put(directory, 0, 4);
        put(directory, static_cast<std::uint32_t>(name.size()), 2), put(directory, 0, 2), put(directory, 0, 2);
        put(directory, 0, 2), put(directory, 0, 2), put(directory, 0, 4), put(directory, offset, 4);
        directory += name;
    }
    // Taken before the directory is joined on, since the end record must say where it starts.
    // Three names of five letters give 3 * 35 = 105.
    const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    put(archive, 0x06054b50, 4); // end of the central directory
    put(archive, 0, 2), put(archive, 0, 2);
    const auto count = static_cast<std::uint32_t>(names.size());
    // The count is stored twice: for this disk and for the whole archive, which here are the same.
    put(archive, count, 2), put(archive, count, 2);
    put(archive, static_cast<std::uint32_t>(directory.size()), 4), put(archive, directoryOffset, 4), put(archive, 0, 2);
    // The temporary stream is closed at the end of this statement, so the archive is complete on
    // disk when the function returns.
    std::ofstream(path, std::ios::binary) << archive;
}

TEST_F(WatcherPairTest, AnArchiveMountedInTheFolderIsWatchedAsAFile)
{
    const std::string pack = outside / "pack.zip";
    writeZip(pack, {"z.txt", "y.txt", "x.log"});
    const int instances = openDescriptors().inotify;
    ASSERT_TRUE(FileSystem::mount(pack, "watched", true));
    expectStep({"y.txt", "z.txt"});
    EXPECT_EQ(openDescriptors().inotify, instances) << "still told by notification, not listing";
    setModTime(data / "watched/a.txt", 2000);
    expectStep({"a.txt"});

    // PhysicsFS read the archive's directory when it was mounted: a new archive in its place
    // changes nothing that a listing finds, until it is mounted again.
    writeZip(pack, {"w.txt", "z.txt"});
    expectStep({});
    ASSERT_NE(PHYSFS_unmount(pack.c_str()), 0);
    ASSERT_TRUE(FileSystem::mount(pack, "watched", true));
    expectStep({"w.txt"});
    const std::string unnotified = IoTest::notificationUnavailable(data / "watched");
    if (!unnotified.empty())
        GTEST_SKIP() << "the watcher listed its folder, so staying with notification was not checked: " << unnotified;
}

TEST_F(WatcherTest, AFolderReachedThroughALinkIsWatchedWhileLinksArePermitted)
{
    // Behind the link, the folder's changes happen where no watch of the mounted folder sees them.
    OrloTest::TempDir target;
    setModTime(target.write("inner/t.txt", "t"), 1000);
    std::filesystem::create_directory_symlink(target.path(), data / "linked");
    // The switch is global in PhysicsFS. It has to be on while the watcher is made and stepped,
    // and it is turned off again before the result is checked.
    PHYSFS_permitSymbolicLinks(1);
    // Set before addWatcher(), because the factory reads the folder at that moment.
    watchedFolder = "linked/inner";
    FileSystem::Watcher& watcher = addWatcher();
    setModTime(target / "inner/t.txt", 2000);
    step();
    PHYSFS_permitSymbolicLinks(0);
    EXPECT_EQ(watcher.takeChangedFiles(), Strings{"t.txt"});
}

TEST_F(WatcherTest, AFolderOrPatternHoldingNulWatchesNothing)
{
    // A listing names nothing for them; a change told by notification must not either.
    const std::pair<std::string, std::string> cases[] = {{std::string("watched\0/x", 10), "*.txt"},
                                                         {"watched", std::string("*.txt\0.log", 10)}};
    for (const auto& [folder, pattern] : cases) {
        watchedFolder = folder;
        watchedPattern = pattern;
        FileSystem::Watcher& watcher = addWatcher();
        // The sizes make the edits differ between the rounds: new15.txt and time 2005 in the
        // first, new17.txt and 2010 in the second. Each round thus has a new file and a changed
        // one that could be reported wrongly.
        touch("watched/new" + std::to_string(folder.size() + pattern.size()) + ".txt", 1000);
        setModTime(data / "watched/b.txt", 2000 + static_cast<std::time_t>(pattern.size()));
        step();
        EXPECT_EQ(watcher.takeChangedFiles(), Strings{}) << "pattern of " << pattern.size() << " bytes";
    }
}

TEST_F(WatcherTest, AWatcherMadeWithNoDescriptorToSpareListsItsFolderOnEveryStep)
{
    FileSystem::Watcher& notified = addWatcher();
    FileSystem::Watcher& polling = addPollingWatcher();
    step();
    EXPECT_EQ(notified.takeChangedFiles(), Strings{});
    EXPECT_EQ(polling.takeChangedFiles(), (Strings{"a.txt", "b.txt"}))
        << "with no descriptor, the folder could not be listed when the watcher was made either";
    setModTime(data / "watched/b.txt", 2000);
    touch("watched/new.txt", 1000);
    step();
    EXPECT_EQ(notified.takeChangedFiles(), (Strings{"b.txt", "new.txt"}));
    EXPECT_EQ(polling.takeChangedFiles(), (Strings{"b.txt", "new.txt"}));
    const std::string unnotified = IoTest::notificationUnavailable(data / "watched");
    if (!unnotified.empty())
        GTEST_SKIP() << "both watchers listed their folder: " << unnotified;
}

TEST_F(WatcherTest, ABackingThatIsNoRealFolderIsListedOnEveryStepQueryingMatchingNamesOnly)
{
    IoTest::CountingArchive archive;
    // Names of its own: "a.txt" and "b.txt" are found in the real folder first.
    archive.entries = {{"k.txt", 1000}, {"l.png", 1000}};
    archive.mount("watched");
    FileSystem::Watcher& watcher = addWatcher();
    // Forgets the queries made while the watcher recorded its starting times, so that only those
    // of the coming step are counted.
    archive.queries.clear();
    // These changes are made in memory, where no inotify watch can see them. Only listing finds
    // them, and neither l.png nor n.png may cost a status query.
    archive.entries["k.txt"] = 2000;
    archive.entries["m.txt"] = 1000;
    archive.entries["n.png"] = 1000;
    step();
    EXPECT_EQ(watcher.takeChangedFiles(), (Strings{"k.txt", "m.txt"}));
    EXPECT_EQ(archive.queriedNames(), (std::set<std::string>{"k.txt", "m.txt"}));
}

/// Initializes the engine, mounts `folder` at the root and registers the factory of watchers of
/// "watched" for "*.txt".
void startWithWatchers(Orlo::Engine& engine, Ombrix::EntitySystem& entities, const std::string& folder)
{
    char program[] = "orlo-io-test";
    // An argument vector ends with a null pointer and holds writable strings, hence the local
    // array instead of a literal.
    char* argv[] = {program, nullptr};
    engine.initialize(1, argv);
    ASSERT_TRUE(FileSystem::mount(folder, "", true));
    entities.registerComponent("Orlo.Filesystem.Watcher", [] { return new FileSystem::Watcher("watched", "*.txt"); });
}

TEST(WatcherDescriptors, EachNotifyingWatcherHoldsOneInotifyInstanceUntilItIsDestroyed)
{
    const Descriptors before = openDescriptors();
    std::string unnotified;
    {
        OrloTest::TempDir data;
        setModTime(data.write("watched/a.txt", "a"), 1000);
        Ombrix::EntitySystem entities;
        Orlo::Engine engine(entities, 0);
        startWithWatchers(engine, entities, data.path());
        for (int i = 0; i < 3; ++i)
            entities.addComponent(entities.createEntity(), entities.createComponent("Orlo.Filesystem.Watcher"));
        const FileSystem::Watcher standalone("watched", "*");
        const FileSystem::Watcher copy(standalone);
        Ombrix::Component* polling = nullptr;
        {
            const NoNewDescriptors limit;
            polling = entities.createComponent("Orlo.Filesystem.Watcher");
        }
        entities.addComponent(entities.createEntity(), polling);
        unnotified = IoTest::notificationUnavailable(data / "watched");
        if (unnotified.empty()) {
            EXPECT_EQ(openDescriptors().inotify, before.inotify + 5) << "three on entities, one alone, one copy";
        }

        setModTime(data / "watched/a.txt", 2000);
        ASSERT_NO_THROW(engine.update(0.05f));
        // A changed search path makes the watches again, in a new instance; the watcher that
        // had none tries again then, and gets one.
        ASSERT_NE(PHYSFS_unmount(data.path().c_str()), 0);
        ASSERT_NO_THROW(engine.update(0.05f));
        if (unnotified.empty()) {
            EXPECT_EQ(openDescriptors().inotify, before.inotify + 6);
        }
    }
    EXPECT_EQ(openDescriptors(), before) << "the engine and every watcher are gone";
    if (!unnotified.empty())
        GTEST_SKIP() << "the instances were not counted: " << unnotified;
}

/// An initialized engine over an entity system, with "watched/a.txt" (time 1000) in its mounted
/// folder and a watcher of "watched" for "*.txt" on an entity. The entity system outlives the
/// engine, as a host's does.
struct EngineWithWatcher
{
    explicit EngineWithWatcher(bool onEngineEntity)
    {
        // The file must be there before the watcher is made, so that its time 1000 is recorded and
        // not reported. The factory is registered before createComponent asks for it.
        setModTime(data.write("watched/a.txt", "a"), 1000);
        engine = std::make_unique<Orlo::Engine>(entities, 0);
        startWithWatchers(*engine, entities, data.path());
        watcher = static_cast<FileSystem::Watcher*>(entities.createComponent("Orlo.Filesystem.Watcher"));
        entities.addComponent(onEngineEntity ? engine->getEngineID() : entities.createEntity(), watcher);
    }

    // Members are destroyed in reverse order: the engine first, then the entity system with the
    // watcher, and the folder last.
    OrloTest::TempDir data;
    Ombrix::EntitySystem entities;
    std::unique_ptr<Orlo::Engine> engine;
    FileSystem::Watcher* watcher = nullptr;
};

TEST(WatcherInEngine, ReportsChangesAfterAnUpdateWithoutRaisingOutOfIt)
{
    // The engine entity and its watcher stay with the entity system, which outlives the engine.
    EngineWithWatcher host(true);
    setModTime(host.data / "watched/a.txt", 2000);
    // The ":" makes the status query fail for a listed name. The update must not throw for it, and
    // a.txt must still be reported.
    setModTime(host.data.write("watched/half:saved.txt", "listed, but its status cannot be queried"), 2000);
    EXPECT_NO_THROW(host.engine->update(0.05f)); // one fixed step
    EXPECT_EQ(host.watcher->takeChangedFiles(), Strings{"a.txt"});
}

TEST(WatcherInEngine, NoticesAChangeAtTheFirstFixedStepAfterItAndOnlyOnce)
{
    EngineWithWatcher host(false);
    Orlo::Engine& engine = *host.engine;
    FileSystem::Watcher* const watcher = host.watcher;
    const OrloTest::TempDir& data = host.data;

    engine.update(0.01f); // 10,000 us: no step due
    setModTime(data / "watched/a.txt", 2000);
    engine.update(0.01f); // 20,000 us: still none
    EXPECT_EQ(watcher->takeChangedFiles(), Strings{}) << "no step has run since the change";
    // b.txt is made after a.txt was changed, but before any step has run, so the first step
    // reports both together.
    setModTime(data.write("watched/b.txt", "b"), 1000);
    engine.update(0.02f); // 40,000 us: one step
    EXPECT_EQ(watcher->takeChangedFiles(), (Strings{"a.txt", "b.txt"}));

    setModTime(data / "watched/a.txt", 3000);
    // With steps of 1/33 s, about 30,303 us, some 9,697 us are left over from before. Together
    // with 100,000 that makes 109,697, enough for three steps; only the first may report the
    // change.
    engine.update(0.1f); // three steps in one frame
    EXPECT_EQ(watcher->takeChangedFiles(), Strings{"a.txt"});
    engine.update(0.1f);
    EXPECT_EQ(watcher->takeChangedFiles(), Strings{});
}
} // namespace
