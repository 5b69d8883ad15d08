// The main of every test program: nothing a test does may reach the real home folder.
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdlib.h>

namespace OrloTest
{
namespace
{
std::unique_ptr<TempDir> gHome;
}

const std::string& testHome()
{
    return gHome->path();
}
} // namespace OrloTest

int main(int argc, char** argv)
{
    OrloTest::gHome = std::make_unique<OrloTest::TempDir>();
    setenv("HOME", OrloTest::gHome->path().c_str(), 1);
    setenv("XDG_DATA_HOME", (OrloTest::gHome->path() + "/.local/share").c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    OrloTest::gHome.reset();
    return rc;
}
