#ifndef ORLO_TESTS_IO_IOTEST_HPP
#define ORLO_TESTS_IO_IOTEST_HPP

#include "TempDir.hpp"

#include <orlo/FileSystem.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <linux/magic.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace IoTest
{
/// The text of the std::runtime_error that `action` throws, or a note that it threw none.
template <typename Action>
std::string thrownText(Action&& action)
{
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "<nothing thrown>";
}

/// Sets a real file's modification time to `seconds` since the epoch.
inline void setModTime(const std::string& path, std::time_t seconds)
{
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

/// Why the kernel cannot tell a watcher of `folder` of its changes on this machine, or "" when it
/// can: no inotify instance to be had (the user's limit reached, or none in this kernel), a
/// folder on the way that cannot be watched, or a file system whose changes made elsewhere raise
/// no event here (network and user-space ones), where watchers list their folder instead.
inline std::string notificationUnavailable(const std::string& folder)
{
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0)
        return std::string("no inotify instance to be had: ") + std::strerror(errno);
    std::string reason;
    for (std::filesystem::path at = std::filesystem::absolute(folder);; at = at.parent_path()) {
        if (inotify_add_watch(fd, at.c_str(), IN_CREATE) < 0) {
            reason = "inotify cannot watch " + at.string() + ": " + std::strerror(errno);
            break;
        }
        if (at == at.root_path())
            break;
    }
    close(fd);
    if (!reason.empty())
        return reason;
    struct statfs info;
    if (statfs(folder.c_str(), &info) != 0)
        return "the file system of " + folder + " cannot be told";
    switch (static_cast<unsigned long>(info.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case CIFS_SUPER_MAGIC:
    case SMB2_SUPER_MAGIC:
    case FUSE_SUPER_MAGIC:
    case V9FS_MAGIC:
    case CEPH_SUPER_MAGIC:
    case AFS_SUPER_MAGIC:
    case CODA_SUPER_MAGIC:
        return folder + " is on a network or user-space file system";
    default:
        return "";
    }
}

/// A running virtual file system with a fresh temporary folder mounted at the root of the search
/// path. The application names are put back to the library's defaults afterwards, so no test
/// sees the names another one chose.
class VfsTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(Orlo::FileSystem::mount(data.path(), "", true)); }

    void TearDown() override
    {
        if (!namesChanged)
            return;
        if (!vfs)
            vfs = std::make_unique<Orlo::FileSystem>("orlo-io-test");
        Orlo::FileSystem::setApplicationInformation("Pellimor Studios", "Orlo", "");
    }

    /// Names the application (so its user folder becomes the write folder) for this test only.
    void nameApplication(const std::string& appName)
    {
        namesChanged = true;
        Orlo::FileSystem::setApplicationInformation("Orlo Test Studio", appName, "");
    }

    /// Puts "secret.txt" in a folder outside the search path, with the links "link.txt" to it and
    /// "linkdir" to its folder in the mounted one.
    void linkOutside()
    {
        secret = outside.write("secret.txt", "secret");
        std::filesystem::create_symlink(secret, data / "link.txt");
        std::filesystem::create_directory_symlink(outside.path(), data / "linkdir");
    }

    OrloTest::TempDir data;
    OrloTest::TempDir outside;
    std::string secret;
    std::unique_ptr<Orlo::FileSystem> vfs = std::make_unique<Orlo::FileSystem>("orlo-io-test");
    bool namesChanged = false;
};
} // namespace IoTest

#endif
