#include "IoTest.hpp"

#include <orlo/FileSystem.hpp>

#include <physfs.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
using IoTest::thrownText;
using Orlo::FileSystem;
using Strings = std::vector<std::string>;

const std::string kShareDir = "/.local/share/";

TEST(FileSystemLifetime, RunsOneVirtualFileSystemAtATime)
{
    auto* first = new FileSystem("orlo-io-test");
    EXPECT_NE(PHYSFS_isInit(), 0);
    EXPECT_EQ(thrownText([] { FileSystem second("orlo-io-test"); }),
              "Assertion \"PHYSFS_init(path.c_str()) != 0\" failed!");
    EXPECT_NE(PHYSFS_isInit(), 0) << "the refused second service must not stop the first one's";
    delete first;
    EXPECT_EQ(PHYSFS_isInit(), 0);

    FileSystem again("orlo-io-test");
    EXPECT_NE(PHYSFS_isInit(), 0);
}

TEST(FileSystemLifetime, ReportsARefusedShutDown)
{
    auto* service = new FileSystem("orlo-io-test");
    ASSERT_NE(PHYSFS_deinit(), 0); // stopped behind the service's back
    EXPECT_EQ(thrownText([service] { delete service; }), "Assertion \"PHYSFS_deinit() != 0\" failed!");
}

TEST(FileSystemLifetime, ARefusedShutDownDuringUnwindingLetsTheFirstErrorThrough)
{
    try {
        FileSystem service("orlo-io-test");
        ASSERT_NE(PHYSFS_deinit(), 0);
        throw std::logic_error("the first error");
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "the first error");
    }
    EXPECT_EQ(PHYSFS_isInit(), 0);
}

TEST(FileSystemLifetime, FoldersAndConfigurationNeedARunningFileSystem)
{
    ASSERT_EQ(PHYSFS_isInit(), 0);
    EXPECT_EQ(FileSystem::userDir(), "");
    EXPECT_EQ(FileSystem::baseDir(), "");
    OrloTest::TempDir folder;
    folder.write("a.txt", "a");
    EXPECT_FALSE(FileSystem::mount(folder.path(), "", true));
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
    EXPECT_EQ(FileSystem::userDir(), OrloTest::testHome() + kShareDir + "Orlo/");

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

TEST_F(FileSystemTest, BaseFolderIsTheProgramsFolder)
{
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
    EXPECT_FALSE(FileSystem::isFile("maps/level1.map"));
    EXPECT_FALSE(FileSystem::mount(other / "missing", "", true));
}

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
    if (path == "<absolute>")
        path = secret;
    EXPECT_EQ(FileSystem::isFile(path), c.file) << path;
    EXPECT_EQ(FileSystem::isDirectory(path), c.folder) << path;
}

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

class FileSystemScan : public FileSystemKinds
{
protected:
    void SetUp() override
    {
        FileSystemKinds::SetUp();
        data.write("B.TXT", "B");
        data.write("c.log", "c");
        data.write("bad:name.txt", "listed, but PhysicsFS refuses the name as a path");
        data.write("sub/deeper/e.txt", "e");
        data.write("x.txt/inner.txt", "a folder whose name matches");
    }
};

TEST_F(FileSystemScan, ListsMatchingFilesOfTheFolderOnly)
{
    EXPECT_EQ(FileSystem::scanDirectory("", "*.txt", false), Strings{"a.txt"});
    EXPECT_EQ(FileSystem::scanDirectory("", "*", false), (Strings{"B.TXT", "a.txt", "c.log"}));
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
    EXPECT_EQ(FileSystem::scanDirectory("sub", "e*", true), Strings{"deeper/e.txt"});
}
} // namespace
