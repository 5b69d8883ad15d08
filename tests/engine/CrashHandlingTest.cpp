// The engine's crash-dump service: created by initialize only with Flag_ExceptionHandling, and
// deleted (the handler removed) with the engine.
#include "EngineFixture.hpp"
#include "TempDir.hpp"

#include <orlo/ExceptionHandling.hpp>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace EngineTest
{
namespace
{
bool isFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What a segmentation fault runs now.
void* segvAction()
{
    struct sigaction action;
    ::sigaction(SIGSEGV, nullptr, &action);
    return (action.sa_flags & SA_SIGINFO) != 0 ? reinterpret_cast<void*>(action.sa_sigaction)
                                                : reinterpret_cast<void*>(action.sa_handler);
}

/// Runs each test in a fresh working directory, since the dump folder is made below it.
class CrashHandling : public EngineFixture
{
protected:
    void SetUp() override
    {
        ASSERT_NE(::getcwd(mPrevious, sizeof mPrevious), nullptr);
        ASSERT_EQ(::chdir(mWork.path().c_str()), 0);
    }
    void TearDown() override
    {
        EngineFixture::TearDown();
        ASSERT_EQ(::chdir(mPrevious), 0);
    }

    OrloTest::TempDir mWork;
    char mPrevious[4096] = {};
};

TEST_F(CrashHandling, WithoutTheFlagNothingIsInstalled)
{
    void* const before = segvAction();
    Orlo::Engine& e = makeInitialized(0);
    EXPECT_EQ(e.get<Orlo::ExceptionHandling>(), nullptr);
    EXPECT_FALSE(isFolder(mWork / "dumps"));
    EXPECT_EQ(segvAction(), before);
}

TEST_F(CrashHandling, WithTheFlagTheServiceLivesAsLongAsTheEngine)
{
    void* const before = segvAction();
    Orlo::Engine& e = makeInitialized(Orlo::Engine::Flag_ExceptionHandling);
    EXPECT_NE(e.get<Orlo::ExceptionHandling>(), nullptr);
    EXPECT_TRUE(isFolder(mWork / "dumps"));
    EXPECT_NE(segvAction(), before);
    // One handler at a time: while the engine's is installed, another is refused.
    EXPECT_THROW(Orlo::ExceptionHandling(), std::logic_error);

    engine.reset();
    EXPECT_EQ(segvAction(), before);
    // The engine removed its handler, so a new one (here a second engine's) installs again.
    Orlo::Engine& again = makeInitialized(Orlo::Engine::Flag_ExceptionHandling);
    EXPECT_NE(again.get<Orlo::ExceptionHandling>(), nullptr);
}
} // namespace
} // namespace EngineTest
