/*
 * Opens, reads, writes, copies and releases File objects over PhysicsFS and checks the outcome on
 * the real disk. A file's state shows in three ways: its truth value tells whether the path was
 * accepted, valid() whether it can be used or opened, and tell() gives -1 while there is no live
 * handle. Writing needs a write folder, so most writing tests name the application first, and it
 * needs a path that already exists. The last tests restart the file system under living files,
 * whose old handles must then never be used again.
 */
#include "IoTest.hpp"

#include <orlo/File.hpp>
#include <orlo/FileSystem.hpp>
#include <orlo/Logger.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

namespace
{
using IoTest::thrownText;
using Orlo::File;
using Orlo::FileSystem;
using OrloTest::readFile;

/// Lets Logger::StdOut write everything into a string for the scope, then puts the standard one back.
class StdOutCapture
{
public:
    // The buffer is a member and so already exists when the body hands out its address.
    StdOutCapture() { Orlo::Logger::StdOut = Orlo::Logger(&mBuffer, Orlo::Logger::Level_Debug); }
    // Runs before the buffer is destroyed, so the global logger never points at a dead one. It
    // sets fixed values and does not restore a saved logger, so captures must not be nested.
    ~StdOutCapture() { Orlo::Logger::StdOut = Orlo::Logger(std::cout.rdbuf(), Orlo::Logger::Level_Error); }
    std::string text() const { return mBuffer.str(); }

private:
    // The logger keeps using this object's address. A stringbuf cannot be copied, which keeps the
    // capture from being copied as well.
    std::stringbuf mBuffer;
};

std::string readAll(File& file)
{
    // Needs an open file at position 0, as the size covers the whole file while reading goes on
    // from the current position. For a closed file the size of -1 would turn into a huge length
    // and the string would throw.
    std::string text(static_cast<std::size_t>(file.getSize()), '\0');
    EXPECT_EQ(file.read(text.data(), static_cast<sf::Int64>(text.size())), static_cast<sf::Int64>(text.size()));
    return text;
}

class FileTest : public IoTest::VfsTest
{
protected:
    void SetUp() override
    {
        VfsTest::SetUp();
        data.write("hello.txt", "hello world");
        // Writing demands a path that exists in the search path, so this shipped file is what lets
        // the tests save a "config.txt".
        data.write("config.txt", "shipped");
        linkOutside();
    }

    /// Names the application and puts a file of the given content into its write folder.
    std::string saveInWriteFolder(const std::string& appName, const std::string& name, const std::string& content)
    {
        // Must come first: it creates the user folder that the path below is built from.
        nameApplication(appName);
        const std::string path = FileSystem::userDir() + name;
        // Written without File, which refuses to create new paths. The temporary stream closes at
        // the end of the statement, so the content is on disk before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(FileTest, NeedsARunningFileSystem)
{
    // Ends the service that the fixture started, leaving the constructor without a file system.
    vfs.reset();
    EXPECT_EQ(thrownText([] { File file("hello.txt", File::Read, true); }),
              "Assertion \"PHYSFS_isInit() != 0\" failed!");
}

TEST_F(FileTest, ReadsAsAnInputStream)
{
    File file("hello.txt", File::Read, true);
    // The calls go through the base class, the way a library that accepts an sf::InputStream makes
    // them.
    sf::InputStream& stream = file;
    ASSERT_TRUE(file.valid());
    EXPECT_EQ(file.path(), "hello.txt");
    EXPECT_EQ(stream.getSize(), 11);

    char buffer[32] = {};
    EXPECT_EQ(stream.read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(stream.tell(), 5);
    EXPECT_EQ(stream.seek(6), 6);
    EXPECT_EQ(stream.tell(), 6);
    // Position 6 of 11 leaves 5 bytes, although 32 are asked for.
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 5) << "fewer bytes at the end";
    EXPECT_EQ(std::string(buffer, 5), "world");
    // The end of the file gives 0, while -1 is kept for refused calls.
    EXPECT_EQ(stream.read(buffer, sizeof buffer), 0);

    EXPECT_EQ(stream.seek(-1), -1);
    EXPECT_EQ(stream.tell(), 11) << "a refused seek leaves the file open where it was";
    EXPECT_EQ(stream.read(buffer, -1), -1);
    EXPECT_EQ(stream.read(nullptr, 4), -1);
}

TEST_F(FileTest, AFileConstructedClosedOpensOnRequestAndAgainAfterClosing)
{
    File file("hello.txt", File::Read, false);
    // Valid does not mean open: the path is accepted and could be opened, but there is no handle
    // yet, so the calls below give -1.
    EXPECT_TRUE(file.valid());
    EXPECT_TRUE(static_cast<bool>(file));
    char byte = 0;
    EXPECT_EQ(file.read(&byte, 1), -1);
    EXPECT_EQ(file.seek(0), -1);
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(file.getSize(), -1);

    file.open();
    EXPECT_EQ(file.getSize(), 11);
    EXPECT_EQ(file.read(&byte, 1), 1);
    // A real second opening would start over and put the position back to 0.
    file.open();
    EXPECT_EQ(file.tell(), 1) << "opening an open file changes nothing";
    file.close();
    file.close();
    EXPECT_EQ(file.tell(), -1);
    file.open();
    EXPECT_EQ(file.tell(), 0);
}

TEST_F(FileTest, AMissingPathIsRefusedWithoutAWarning)
{
    StdOutCapture log;
    File file("missing.txt", File::Read, true);
    EXPECT_FALSE(static_cast<bool>(file));
    EXPECT_TRUE(!file);
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(file.getSize(), -1);
    // The refusal at construction is final; a later request does not look for the path again.
    file.open();
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(log.text(), "");
}

TEST_F(FileTest, AFolderIsRefusedLikeAMissingFileInEveryMode)
{
    // The root of the search path, a mounted folder by every spelling, and a folder that only the
    // write folder holds: none of them is a file of zeros, and none warns or creates anything.
    nameApplication("IoFolders");
    data.write("sub/inner.txt", "inner");
    std::filesystem::create_directory(FileSystem::userDir() + "saves");
    StdOutCapture log;
    // Six spellings in three modes make 18 files, and the one log must stay empty over all of
    // them.
    for (const char* path : {"", "/", "sub", "sub/", "/sub", "saves"}) {
        for (File::Mode mode : {File::Read, File::Write, File::Append}) {
            File file(path, mode, true);
            EXPECT_FALSE(static_cast<bool>(file)) << "mode " << mode << ", path \"" << path << "\"";
            EXPECT_FALSE(file.valid());
            EXPECT_EQ(file.getSize(), -1);
            char byte = 'x';
            EXPECT_EQ(file.read(&byte, 1), -1);
            // Nothing may come of this call; the checks after the loops look for its traces on
            // disk.
            file.write("pwned", 5);
        }
    }
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(readFile(data / "sub/inner.txt"), "inner");
    EXPECT_TRUE(std::filesystem::is_directory(FileSystem::userDir() + "saves"));
    EXPECT_TRUE(std::filesystem::is_empty(FileSystem::userDir() + "saves"));

    File inside("sub/inner.txt", File::Read, true); // the folder's files stay files
    EXPECT_EQ(readAll(inside), "inner");
}

TEST_F(FileTest, APathThatBecameAFolderIsRefusedWhenOpened)
{
    // Whether a path may be opened is decided at construction; each later opening (on request,
    // again after closing, by a copy) must still not open the folder that now stands there.
    struct Case
    {
        // Also selects how the file is constructed below, so the first text must stay the same in
        // both places.
        const char* what;
        // Returns the copy when the case makes one. A null pointer means that the original itself
        // was opened.
        std::function<std::unique_ptr<File>(File&)> openLater;
    };
    const Case cases[] = {
        {"opened on request", [](File& f) { f.open(); return std::unique_ptr<File>(); }},
        {"opened again after closing", [](File& f) { f.close(); f.open(); return std::unique_ptr<File>(); }},
        {"copied while open", [](File& f) { return std::make_unique<File>(f); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        data.write("became.txt", "file");
        // The first case alone starts closed. The other two hold a live handle while the file is
        // replaced by a folder.
        File original("became.txt", File::Read, std::string(c.what) != "opened on request");
        std::filesystem::remove(data / "became.txt");
        std::filesystem::create_directory(data / "became.txt");
        // Starts after the construction, so the text holds only what the later opening wrote.
        StdOutCapture log;
        const std::unique_ptr<File> copy = c.openLater(original);
        File& file = copy ? *copy : original;
        EXPECT_EQ(log.text(), "[WARN] Failed to load file \"became.txt\":\nnot a file\n");
        EXPECT_TRUE(!file);
        EXPECT_FALSE(file.valid());
        EXPECT_EQ(file.getSize(), -1);
        char byte = 'x';
        EXPECT_EQ(file.read(&byte, 1), -1);
        // Clears the name for the next round, which writes a plain file there again.
        std::filesystem::remove(data / "became.txt");
    }
}

TEST_F(FileTest, AFailedOpenWarnsAndRefusesTheFile)
{
    // The path exists, so the refusal comes from the missing write folder and not from a missing
    // file.
    data.write("h.txt", "kept");
    StdOutCapture log;
    File file("h.txt", File::Write, true); // no write folder has been set up
    EXPECT_EQ(log.text(), "[WARN] Failed to load file \"h.txt\":\nwrite directory is not set\n");
    EXPECT_TRUE(!file);
    EXPECT_FALSE(file.valid());
    file.open();
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(readFile(data / "h.txt"), "kept");
}

TEST_F(FileTest, ModesOutsideTheThreeAreNeverOpened)
{
    File file("hello.txt", static_cast<File::Mode>(3), true);
    // The path is fine and only the mode is not, so the truth value and valid() differ here.
    EXPECT_TRUE(static_cast<bool>(file));
    EXPECT_FALSE(file.valid());
    EXPECT_EQ(file.tell(), -1);
    EXPECT_EQ(File("hello.txt", static_cast<File::Mode>(-1), true).tell(), -1);
}

TEST_F(FileTest, PathsCannotReachOutsideTheSearchAndWriteFolders)
{
    // With no write folder, writing would fail for that reason alone and the paths would not be
    // tested.
    nameApplication("IoPaths");
    const std::string userDir = FileSystem::userDir();
    // The last text needs its length: 9 characters, the NUL and 14 more make 24. Without it the
    // string would end at "hello.txt", a path that may be opened.
    const std::string escapes[] = {
        "../secret.txt",
        "sub/../../secret.txt",
        "/../secret.txt",
        "..\\secret.txt",
        secret, // an absolute path of the real file system
        "link.txt",
        "linkdir/secret.txt",
        "../" + std::filesystem::path(outside.path()).filename().string() + "/secret.txt",
        std::string("hello.txt\0/../secret.txt", 24),
    };
    for (const std::string& path : escapes) {
        for (File::Mode mode : {File::Read, File::Write, File::Append}) {
            File file(path, mode, true);
            EXPECT_FALSE(static_cast<bool>(file)) << "mode " << mode << ", path " << path;
            file.write("pwned", 5);
            // Even a read of no bytes reports the refusal and not 0.
            EXPECT_EQ(file.read(nullptr, 0), -1);
        }
    }
    EXPECT_EQ(readFile(secret), "secret");
    EXPECT_EQ(readFile(data / "hello.txt"), "hello world");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(userDir), std::filesystem::directory_iterator()), 0)
        << "nothing was created in the write folder";

    // Links in the write folder are not followed either, even where the path exists elsewhere in
    // the search path.
    data.write("shared/secret.txt", "shipped");
    // The write folder is searched first, so this link stands before the shipped file of the same
    // name.
    std::filesystem::create_symlink(secret, userDir + "config.txt");
    std::filesystem::create_directory_symlink(outside.path(), userDir + "shared");
    for (const char* path : {"config.txt", "shared/secret.txt"}) {
        for (File::Mode mode : {File::Write, File::Append}) {
            // Both paths exist as shipped files, so a missing path cannot be the reason for the
            // refusal. If the link were followed, opening for writing would already empty the
            // secret.
            File file(path, mode, true);
            EXPECT_TRUE(!file) << "mode " << mode << ", path " << path;
            file.write("pwned", 5);
        }
    }
    EXPECT_EQ(readFile(secret), "secret");
    File shipped("config.txt", File::Read, true);
    EXPECT_EQ(readAll(shipped), "shipped") << "reading passes over the link to the shipped file";

    // A leading "/" is the root of the search path, not of the real file system.
    File rooted("/hello.txt", File::Read, true);
    EXPECT_EQ(readAll(rooted), "hello world");
}

TEST_F(FileTest, WritingGoesToTheWriteFolderOnly)
{
    nameApplication("IoWrite");
    {
        // The inner scope ends the file's life, which closes it and brings its data to disk before
        // the check.
        File file("config.txt", File::Write, true);
        ASSERT_TRUE(file.valid());
        file.write("saved", 5);
    }
    EXPECT_EQ(readFile(FileSystem::userDir() + "config.txt"), "saved");
    EXPECT_EQ(readFile(data / "config.txt"), "shipped");

    File back("config.txt", File::Read, true); // the write folder comes first in the search path
    EXPECT_EQ(readAll(back), "saved");
}

TEST_F(FileTest, WritingNeverCreatesANewPath)
{
    nameApplication("IoNew");
    // Unlike "config.txt", this name exists nowhere in the search path, so there is nothing to
    // write over.
    File file("brand-new.txt", File::Write, true);
    EXPECT_TRUE(!file);
    file.write("lost", 4);
    EXPECT_FALSE(std::filesystem::exists(FileSystem::userDir() + "brand-new.txt"));
}

TEST_F(FileTest, AppendingExtendsTheFileInTheWriteFolder)
{
    const std::string path = saveInWriteFolder("IoAppend", "log.txt", "one");
    File file("log.txt", File::Append, true);
    file.write("two", 3);
    file.flush();
    file.close();
    EXPECT_EQ(readFile(path), "onetwo");
}

TEST_F(FileTest, AFailedWriteIsPrinted)
{
    File reading("hello.txt", File::Read, true);
    File closed("hello.txt", File::Read, false);
    ::testing::internal::CaptureStdout();
    // This file has a handle that refuses writing, which is printed. The next one has no handle at
    // all and stays silent, so a single line is expected.
    reading.write("x", 1);
    closed.write("x", 1);
    // Text may still wait in the C library's buffer and has to go out before the capture is read.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "PhysFS, error on write: file open for reading\n");
    EXPECT_EQ(readFile(data / "hello.txt"), "hello world");
}

TEST_F(FileTest, ACopyOpensThePathAnewWithItsOwnCount)
{
    File original("hello.txt", File::Read, true);
    char buffer[8] = {};
    ASSERT_EQ(original.read(buffer, 6), 6);
    File copy(original);
    // Position 0 against the original's 6 shows that the two share no handle: reading from one
    // does not move the other.
    EXPECT_EQ(copy.tell(), 0);
    EXPECT_EQ(copy.read(buffer, 5), 5);
    EXPECT_EQ(std::string(buffer, 5), "hello");
    EXPECT_EQ(original.tell(), 6);

    const File closed("hello.txt", File::Read, false);
    File closedCopy(closed);
    EXPECT_TRUE(closedCopy.valid());
    EXPECT_EQ(closedCopy.tell(), -1);
    EXPECT_TRUE(!File(File("missing.txt", File::Read, true)));

    // A copy starts with one reference of its own: its single release deletes it.
    auto* shared = new File("hello.txt", File::Read, true);
    // Raises the count to two before the copy is made. A copy that took over this count would
    // survive its one release and leak.
    shared->addRef();
    (new File(*shared))->release();
    shared->release();
    shared->release();
}

TEST_F(FileTest, ACopyOfAFileOpenForWritingEmptiesIt)
{
    const std::string path = saveInWriteFolder("IoCopy", "save.txt", "old content");
    File writer("save.txt", File::Write, true);
    writer.write("new", 3);
    // The writer stays open, so without this the new bytes might not be on disk yet.
    writer.flush();
    EXPECT_EQ(readFile(path), "new");
    // The copy opens the same path in the same mode, and opening for writing empties the file.
    // Copying a writer therefore costs what has been written.
    File again(writer);
    EXPECT_EQ(readFile(path), "");
}

TEST_F(FileTest, AssignmentTakesTheSourcesPathAndOpenState)
{
    File target("hello.txt", File::Read, true);
    char buffer[4] = {};
    ASSERT_EQ(target.read(buffer, 3), 3);

    // The reference is the same object, so source and target share one address. An assignment that
    // closed its target first would lose position 3.
    File& alias = target;
    target = alias;
    EXPECT_EQ(target.tell(), 3) << "assigning a file to itself changes nothing";

    File closed("config.txt", File::Read, false);
    // The target's open handle is given up, since the source has none to reopen.
    target = closed;
    EXPECT_EQ(target.path(), "config.txt");
    EXPECT_TRUE(target.valid());
    EXPECT_EQ(target.tell(), -1);

    File open("hello.txt", File::Read, true);
    ASSERT_EQ(open.read(buffer, 2), 2);
    target = open;
    // The source stands at 2, but its position is not taken over: the path is opened anew.
    EXPECT_EQ(target.tell(), 0);
    EXPECT_EQ(readAll(target), "hello world");

    target = File("missing.txt", File::Read, true);
    EXPECT_TRUE(!target);
    EXPECT_EQ(target.tell(), -1);
}

TEST_F(FileTest, TheLastReleaseClosesTheFile)
{
    // Creates the empty file, because opening for writing needs an existing path.
    saveInWriteFolder("IoRelease", "save.txt", "");
    auto* file = new File("save.txt", File::Write, true);
    file->write("abc", 3);
    // The count goes from one to two and back to one, so the file must still be open with its 3
    // bytes written.
    file->addRef();
    file->release();
    EXPECT_EQ(file->tell(), 3);
    // PhysicsFS keeps its write folder while a file is open for writing in it.
    EXPECT_THROW(nameApplication("IoElsewhere"), std::runtime_error);
    // Drops the last reference, which deletes the object and closes its handle. The pointer must
    // not be used after this, and the write folder can change again.
    file->release();
    EXPECT_NO_THROW(nameApplication("IoElsewhere"));
}

TEST_F(FileTest, FilesOutliveTheFileSystemWithoutTouchingIt)
{
    saveInWriteFolder("IoShutDown", "save.txt", "");
    File reader("hello.txt", File::Read, true);
    File writer("save.txt", File::Write, true);
    // Lives on the heap so that its last release, and with it the closing, can happen after the
    // shut-down.
    auto* dropped = new File("hello.txt", File::Read, true);
    char buffer[16] = {};
    ASSERT_EQ(reader.read(buffer, 3), 3);

    vfs.reset(); // frees every handle
    // A list of pointers, because a list of files would copy them, and copying a file may open it.
    for (File* file : {&reader, &writer}) {
        EXPECT_FALSE(file->valid());
        EXPECT_EQ(file->read(buffer, 1), -1);
        EXPECT_EQ(file->seek(0), -1);
        EXPECT_EQ(file->tell(), -1);
        EXPECT_EQ(file->getSize(), -1);
        file->flush();
        file->close();
    }
    ::testing::internal::CaptureStdout();
    // With no live handle this prints nothing, unlike a write to a file open for reading.
    writer.write("lost", 4);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    dropped->release();

    // After a restart the old handles stay gone; the files open again on request.
    vfs = std::make_unique<FileSystem>("orlo-io-test");
    // Mounts end with the old file system, so the folder has to be mounted again before the reader
    // can find its path.
    ASSERT_TRUE(FileSystem::mount(data.path(), "", true));
    EXPECT_TRUE(reader.valid());
    EXPECT_EQ(reader.tell(), -1);
    EXPECT_EQ(reader.read(buffer, 1), -1);
    reader.open();
    EXPECT_EQ(readAll(reader), "hello world");
    File copy(writer);
    EXPECT_EQ(copy.tell(), -1) << "a file without a live handle is copied closed";
}

TEST_F(FileTest, AHandleFromBeforeARestartIsNeverClosed)
{
    File stale("hello.txt", File::Read, true);
    vfs.reset();
    vfs = std::make_unique<FileSystem>("orlo-io-test");
    ASSERT_TRUE(FileSystem::mount(data.path(), "", true));
    // PhysicsFS may well give the new file the memory of the handle it freed at shut-down.
    File fresh("config.txt", File::Read, true);
    // A close that went by the old pointer alone could hit the fresh file's handle if both share
    // an address.
    stale.close();
    // Assignment gives up the old handle too, so it needs the same care. The source is closed, so
    // no new handle comes into play.
    stale = File("hello.txt", File::Read, false);
    EXPECT_EQ(readAll(fresh), "shipped");
}

TEST(FileType, IsNamedFileForScripts)
{
    // A static call that needs no running file system, hence no fixture.
    EXPECT_EQ(File::type_string(), "File");
}
} // namespace
