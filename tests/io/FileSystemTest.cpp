/*
 * Starts and stops PhysicsFS through the service, then puts queries about folders, file kinds,
 * mounts and listings to it and compares the answers with real files on disk. The lifetime tests
 * create their own services, while the fixture-based ones start with a temporary folder already
 * mounted at the root. Each fixture adds to the one below it: first files and links, then names
 * that try the pattern matching. PhysicsFS is one global state per process, so a test that left it
 * running would make the next service's constructor throw.
 */
#include "CountingArchive.hpp"
#include "IoTest.hpp"

#include <orlo/FileSystem.hpp>

#include <physfs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using IoTest::thrownText;
using Orlo::FileSystem;
using Strings = std::vector<std::string>;

// Brings its own slashes, so an expected folder is a plain join: the test home, this text,
// "IoNames" and a last "/".
const std::string kShareDir = "/.local/share/";

TEST(FileSystemLifetime, RunsOneVirtualFileSystemAtATime)
{
    // Held by a raw pointer so that the shut-down can be placed between two checks of the global
    // state.
    auto* first = new FileSystem("orlo-io-test");
    EXPECT_NE(PHYSFS_isInit(), 0);
    // A constructor that throws leaves no object behind, so the destructor of the second service
    // never runs.
    EXPECT_EQ(thrownText([] { FileSystem second("orlo-io-test"); }),
              "Assertion \"PHYSFS_init(path.c_str()) != 0\" failed!");
    EXPECT_NE(PHYSFS_isInit(), 0) << "the refused second service must not stop the first one's";
    delete first;
    EXPECT_EQ(PHYSFS_isInit(), 0);

    // Starting once more shows that neither the refusal nor the first stop is final. This one ends
    // with the scope and leaves PhysicsFS stopped for the next test.
    FileSystem again("orlo-io-test");
    EXPECT_NE(PHYSFS_isInit(), 0);
}

TEST(FileSystemLifetime, ReportsARefusedShutDown)
{
    auto* service = new FileSystem("orlo-io-test");
    ASSERT_NE(PHYSFS_deinit(), 0); // stopped behind the service's back
    // The exception leaves the destructor itself. That works only while the destructor is declared
    // as allowed to throw; under the implicit noexcept the program would terminate here.
    EXPECT_EQ(thrownText([service] { delete service; }), "Assertion \"PHYSFS_deinit() != 0\" failed!");
}

TEST(FileSystemLifetime, ARefusedShutDownDuringUnwindingLetsTheFirstErrorThrough)
{
    try {
        FileSystem service("orlo-io-test");
        ASSERT_NE(PHYSFS_deinit(), 0);
        // Unwinding destroys the service, whose own shut-down must now fail because PhysicsFS is
        // already stopped. A second exception leaving the destructor at this moment would end the
        // program, so the destructor has to swallow its error.
        throw std::logic_error("the first error");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "the first error");
    }
    EXPECT_EQ(PHYSFS_isInit(), 0);
}

TEST(FileSystemLifetime, FoldersAndConfigurationNeedARunningFileSystem)
{
    // No service is created in this test. It relies on the earlier ones having stopped theirs, and
    // the checks below would prove nothing otherwise.
    ASSERT_EQ(PHYSFS_isInit(), 0);
    EXPECT_EQ(FileSystem::userDir(), "");
    EXPECT_EQ(FileSystem::baseDir(), "");
    OrloTest::TempDir folder;
    folder.write("a.txt", "a");
    // The folder exists and holds a file, so the refusal can only come from the stopped file
    // system.
    EXPECT_FALSE(FileSystem::mount(folder.path(), "", true));
    // The empty path names the root, which counts as a folder as soon as a file system runs.
    EXPECT_FALSE(FileSystem::isDirectory(""));
    EXPECT_FALSE(FileSystem::isFile("a.txt"));
    EXPECT_EQ(FileSystem::scanDirectory("", "*", true), Strings{}); // PhysicsFS's own listing would crash here
    EXPECT_EQ(thrownText([] { FileSystem::setApplicationInformation("Orlo Test Studio", "IoTest", ""); }),
              "Assertion \"PHYSFS_setSaneConfig(companyName.c_str(), appName.c_str(), (extName.empty() ? "
              "nullptr : extName.c_str()), 0, 0) != 0\" failed!");
}

class FileSystemTest : public IoTest::VfsTest
{
};

TEST_F(FileSystemTest, UserFolderFollowsTheApplicationInformation)
{
    // No name has been set here, so this is the library's default, which VfsTest::TearDown() puts
    // back after a test that changed it.
    EXPECT_EQ(FileSystem::userDir(), OrloTest::testHome() + kShareDir + "Orlo/");

    // Going through the fixture's helper marks the names as changed; a direct call would leave
    // them in place for later tests.
    nameApplication("IoNames");
    EXPECT_EQ(FileSystem::userDir(), OrloTest::testHome() + kShareDir + "IoNames/");
    EXPECT_TRUE(std::filesystem::is_directory(FileSystem::userDir()));
    EXPECT_EQ(PHYSFS_getWriteDir(), FileSystem::userDir());

    // PhysicsFS refuses an empty application name: the names stay as they were.
    EXPECT_EQ(thrownText([] { FileSystem::setApplicationInformation("Another Studio", "", "zip"); }),
              "Assertion \"PHYSFS_setSaneConfig(companyName.c_str(), appName.c_str(), (extName.empty() ? "
              "nullptr : extName.c_str()), 0, 0) != 0\" failed!");
    EXPECT_EQ(FileSystem::userDir(), OrloTest::testHome() + kShareDir + "IoNames/");
}

TEST_F(FileSystemTest, NamesThatCouldLeaveTheUserDataFolderAreRefused)
{
    using namespace std::string_literals;
    // Sets a known name first, so that there is a user folder and a write folder that a refused
    // call could disturb.
    nameApplication("IoBefore");
    const std::string before = FileSystem::userDir();
    const std::string share = OrloTest::testHome() + kShareDir;
    const std::string appText = "Invalid application name: it must be one folder name, not \".\" and without "
                                "\"..\", \"/\", \"\\\" or NUL characters";
    const std::string companyText = "Invalid company name: it must be one folder name, not \".\" and without "
                                    "\"..\", \"/\", \"\\\" or NUL characters";
    struct Case
    {
        std::string company;
        std::string app;
        std::string ext;
        std::string text;
    };
    // Each row spoils one argument only, so the text tells which check refused it. "Game..Two"
    // would stay inside the folder, yet ".." is refused anywhere in a name. The s suffix keeps
    // what follows a NUL: without it "Game\0/../../escaped" would shrink to the valid name "Game"
    // and be accepted.
    const Case cases[] = {
        {"Studio", "..", "", appText},
        {"Studio", ".", "", appText},
        {"Studio", "../../escaped", "", appText},
        {"Studio", "a/b", "", appText},
        {"Studio", "/tmp/orlo-escaped", "", appText},
        {"Studio", "a\\b", "", appText},
        {"Studio", "Game..Two", "", appText},
        {"Studio", "Game\0/../../escaped"s, "", appText},
        {"..", "Game", "", companyText},
        {"Studio/..", "Game", "", companyText},
        {"Stu\0dio"s, "Game", "", companyText},
        {"Studio", "Game", "zip\0/x"s, "Invalid archive extension: it must not hold NUL characters"},
    };
    // A directory iterator has no fixed order, so the names are sorted to make two listings
    // comparable.
    const auto entries = [&share] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(share))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> shareBefore = entries();
    for (const Case& c : cases) {
        // Called directly because the company and the extension vary too. The names are already
        // marked as changed, so they are restored even if a row were accepted by mistake.
        EXPECT_EQ(thrownText([&c] { FileSystem::setApplicationInformation(c.company, c.app, c.ext); }), c.text)
            << "company \"" << c.company << "\", application \"" << c.app << "\"";
        EXPECT_EQ(FileSystem::userDir(), before) << "the names stay as they were";
        EXPECT_EQ(PHYSFS_getWriteDir(), before) << "the write folder stays as it was";
    }
    EXPECT_EQ(entries(), shareBefore) << "no folder was created";
    // From the share folder, "../../escaped" climbs over "share" and ".local" and would end up
    // directly in the test home.
    EXPECT_FALSE(std::filesystem::exists(OrloTest::testHome() + "/escaped"));
    EXPECT_FALSE(std::filesystem::exists("/tmp/orlo-escaped"));

    // Plain names with dots, blanks and other punctuation stay accepted.
    nameApplication("My Game 1.2 (beta)");
    EXPECT_EQ(FileSystem::userDir(), share + "My Game 1.2 (beta)/");
    EXPECT_EQ(PHYSFS_getWriteDir(), FileSystem::userDir());
}

TEST_F(FileSystemTest, BaseFolderIsTheProgramsFolder)
{
    // The link names the running program's file. Dropping the file name also drops the slash
    // before it, which has to be put back to match baseDir().
    const std::string programFolder = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(FileSystem::baseDir(), programFolder);
}

TEST_F(FileSystemTest, MountsRealFoldersAtAMountPoint)
{
    OrloTest::TempDir other;
    other.write("maps/level1.map", "level");
    EXPECT_TRUE(FileSystem::mount(other.path(), "assets", true));
    EXPECT_TRUE(FileSystem::isFile("assets/maps/level1.map"));
    EXPECT_TRUE(FileSystem::isDirectory("assets/maps"));
    // The mount point is part of the path, so the same file must not show up at the root as well.
    EXPECT_FALSE(FileSystem::isFile("maps/level1.map"));
    EXPECT_FALSE(FileSystem::mount(other / "missing", "", true));
}

// Both answers are given because a missing path, a refused path and a link are neither file nor
// folder.
struct KindCase
{
    const char* path;
    bool file;
    bool folder;
};

class FileSystemKinds : public IoTest::VfsTest, public ::testing::WithParamInterface<KindCase>
{
protected:
    void SetUp() override
    {
        // The base goes first because it does the mounting; files written into the folder later
        // are still found. linkOutside() must run before a test body reads the secret's path.
        VfsTest::SetUp();
        data.write("a.txt", "a");
        data.write("sub/b.txt", "b");
        linkOutside();
    }
};

TEST_P(FileSystemKinds, TellsFilesFromFolders)
{
    const KindCase& c = GetParam();
    std::string path = c.path;
    // The parameter rows are built before any fixture exists, so the real path of the secret can
    // only be filled in here.
    if (path == "<absolute>")
        path = secret;
    EXPECT_EQ(FileSystem::isFile(path), c.file) << path;
    EXPECT_EQ(FileSystem::isDirectory(path), c.folder) << path;
}

// "sub/../a.txt" would lead back to an existing file but is refused, since ".." is not resolved. A
// leading or trailing slash, in contrast, changes nothing, and the empty path is the root.
INSTANTIATE_TEST_SUITE_P(Paths, FileSystemKinds,
                         ::testing::Values(KindCase{"a.txt", true, false}, KindCase{"/a.txt", true, false},
                                           KindCase{"sub/b.txt", true, false}, KindCase{"sub", false, true},
                                           KindCase{"sub/", false, true}, KindCase{"", false, true},
                                           KindCase{"missing.txt", false, false},
                                           KindCase{"sub/../a.txt", false, false},
                                           KindCase{"../secret.txt", false, false},
                                           KindCase{"<absolute>", false, false},
                                           KindCase{"link.txt", false, false}, KindCase{"linkdir", false, false},
                                           KindCase{"linkdir/secret.txt", false, false}));

// Runs once without a parameter, so GetParam() must not be called in it.
TEST_F(FileSystemKinds, APathHoldingANulNamesNothing)
{
    // Each text would name an existing file or folder if it were read only up to the NUL.
    using namespace std::string_literals;
    EXPECT_FALSE(FileSystem::isFile("a.txt\0.png"s));
    EXPECT_FALSE(FileSystem::isFile("sub/b.txt\0"s));
    EXPECT_FALSE(FileSystem::isDirectory("sub\0/b.txt"s));
    // This text is one character long. Cut at the NUL it would be empty, and so name the root,
    // which is a folder.
    EXPECT_FALSE(FileSystem::isDirectory("\0"s));
    EXPECT_EQ(FileSystem::scanDirectory("sub\0/deeper"s, "*", true), Strings{});
    EXPECT_EQ(FileSystem::scanDirectory("", "a.txt\0*"s, true), Strings{}) << "no entry name holds a NUL";

    OrloTest::TempDir other;
    other.write("c.txt", "c");
    EXPECT_FALSE(FileSystem::mount(other.path() + "\0/elsewhere"s, "", true));
    EXPECT_FALSE(FileSystem::mount(other.path(), "assets\0/x"s, true));
    // Had the NUL cut the texts, the first mount would have put c.txt at the root and the second
    // would have put it below "assets".
    EXPECT_FALSE(FileSystem::isFile("c.txt"));
    EXPECT_FALSE(FileSystem::isFile("assets/c.txt"));

    // The same texts without their NUL still work.
    EXPECT_TRUE(FileSystem::isFile("a.txt"));
    EXPECT_EQ(FileSystem::scanDirectory("sub", "*", true), Strings{"b.txt"});
    EXPECT_TRUE(FileSystem::mount(other.path(), "assets", true));
    EXPECT_TRUE(FileSystem::isFile("assets/c.txt"));
}

class FileSystemScan : public FileSystemKinds
{
protected:
    void SetUp() override
    {
        FileSystemKinds::SetUp();
        // Differs from "*.txt" by case alone, to show that matching heeds case.
        data.write("B.TXT", "B");
        data.write("c.log", "c");
        data.write("bad:name.txt", "listed, but PhysicsFS refuses the name as a path");
        data.write("sub/deeper/e.txt", "e");
        data.write("x.txt/inner.txt", "a folder whose name matches");
    }
};

TEST_F(FileSystemScan, ListsMatchingFilesOfTheFolderOnly)
{
    // The names bad:name.txt, link.txt and x.txt match too, but they are a refused path, a link
    // and a folder, so a.txt alone remains.
    EXPECT_EQ(FileSystem::scanDirectory("", "*.txt", false), Strings{"a.txt"});
    EXPECT_EQ(FileSystem::scanDirectory("", "*", false), (Strings{"B.TXT", "a.txt", "c.log"}));
    // The question mark stands for exactly one character, so bad:name.txt is out by its name and
    // x.txt by being a folder.
    EXPECT_EQ(FileSystem::scanDirectory("", "?.*", false), (Strings{"B.TXT", "a.txt", "c.log"}));
    EXPECT_EQ(FileSystem::scanDirectory("sub", "*", false), Strings{"b.txt"});
    EXPECT_EQ(FileSystem::scanDirectory("sub/", "*", false), Strings{"b.txt"});
    EXPECT_EQ(FileSystem::scanDirectory("", "", true), Strings{}) << "an empty pattern matches no entry name";
    EXPECT_EQ(FileSystem::scanDirectory("missing", "*", true), Strings{});
    EXPECT_EQ(FileSystem::scanDirectory("a.txt", "*", true), Strings{});
}

TEST_F(FileSystemScan, RecursiveScanNamesFilesByTheirPathBelowTheFolder)
{
    // Sub-folders are entered whatever their names and stand where they are enumerated; links
    // are neither files nor folders.
    EXPECT_EQ(FileSystem::scanDirectory("", "*.txt", true),
              (Strings{"a.txt", "sub/b.txt", "sub/deeper/e.txt", "x.txt/inner.txt"}));
    // The pattern is held against the entry's own name, "e.txt", and not against "deeper/e.txt",
    // which starts with a "d". The result is still given relative to "sub".
    EXPECT_EQ(FileSystem::scanDirectory("sub", "e*", true), Strings{"deeper/e.txt"});
}
TEST_F(FileSystemScan, QueriesTheStatusOfAnEntryOnlyWhenItMayBeListedOrEntered)
{
    // A folder of thousands of files is listed for a few names: only those may cost a query.
    IoTest::CountingArchive archive;
    // The entry match.txt fits the pattern but must not be listed, so it has to be queried before
    // it can be left out.
    archive.entries = {{"a.txt", 1000}, {"b.txt", 2000}, {"c.png", 1000}, {"d.png", 1000},
                       {"match.txt", -1}, {"other", -1}};
    archive.mount("counted");

    EXPECT_EQ(FileSystem::scanDirectory("counted", "*.txt", false), (Strings{"a.txt", "b.txt"}));
    // The other three names fail the pattern, and without recursion there is no reason to ask
    // about them. Comparing sets leaves order and repeats unchecked.
    EXPECT_EQ(archive.queriedNames(), (std::set<std::string>{"a.txt", "b.txt", "match.txt"}));

    // A recursive listing must learn which entries are folders, whatever their names.
    archive.queries.clear();
    EXPECT_EQ(FileSystem::scanDirectory("counted", "*.txt", true), (Strings{"a.txt", "b.txt"}));
    EXPECT_EQ(archive.queriedNames(),
              (std::set<std::string>{"a.txt", "b.txt", "c.png", "d.png", "match.txt", "other"}));
}
} // namespace
