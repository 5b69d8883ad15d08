#ifndef ORLO_TESTS_IO_IOTEST_HPP
#define ORLO_TESTS_IO_IOTEST_HPP

#include "TempDir.hpp"

#include <orlo/FileSystem.hpp>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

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
