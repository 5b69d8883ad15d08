// Crash dumps are tested on child processes that crash on purpose with the handler installed,
// each inside its own temporary working directory; the parent reads what they printed and wrote.
#include <orlo/ExceptionHandling.hpp>

#include "CrashSupport.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cxxabi.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace CrashTest;

// Builds the complete message, so that tests can compare a child's whole output and notice any
// extra line. The default argument is the contact in force when the host has set none.
std::string failureLine(const std::string& contact = Contact)
{
    return "The game crashed, and failed to write a crashdump. Please report this ASAP to the forums or to " + contact +
           ", and tell me what you were doing at the time of the crash.\n";
}

// ---- ways to crash --------------------------------------------------------------------------

__attribute__((noinline)) void crashBus()
{
    // Mapping an empty file succeeds, but touching a page that lies wholly beyond its end raises
    // SIGBUS, not SIGSEGV.
    const int fd = open("empty.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    *static_cast<volatile int*>(page) = 1; // beyond the end of the empty file
}

__attribute__((noinline)) void crashFpe()
{
    // Clears ecx and divides by it. Division by zero in C++ is undefined and could be optimized
    // away, whereas this x86 instruction does raise SIGFPE.
    asm volatile("xor %%ecx, %%ecx\n\tdiv %%ecx" ::: "eax", "ecx", "edx");
}

__attribute__((noinline)) void crashIll()
{
    // On x86 this compiles to an undefined instruction, which raises SIGILL.
    __builtin_trap();
}

__attribute__((noinline)) void crashAbort()
{
    std::abort();
}

// What a call of a pure virtual function runs; the call itself is undefined behaviour, which
// the optimizer is free to remove, so the test calls its target directly.
__attribute__((noinline)) void crashPureVirtual()
{
    __cxxabiv1::__cxa_pure_virtual();
}

// Exit status by which a child reports that the filter could not be installed; the parent then
// skips the test.
constexpr int SandboxUnavailable = 97;

// As in a sandbox that forbids reading another process's memory: every thread of the process
// gets EPERM from process_vm_readv, so the dump's memory has to come another way.
__attribute__((noinline)) void crashSegvInSandbox()
{
    // Loads the system call number and compares it. On a match execution falls through to the line
    // that returns EPERM; otherwise it jumps over that line and the call is allowed.
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    // An unprivileged process may install a filter only after giving up the right to gain
    // privileges. TSYNC extends the filter to threads that are already running; without it only
    // the calling thread and those it starts later would be bound.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
        _exit(SandboxUnavailable);
    crashSegv();
}

// Being volatile, it has to be read at each call, so the compiler cannot conclude that the
// recursion never ends. Depth counts up from 0 and does not meet -1.
volatile int gNeverReached = -1;

__attribute__((noinline)) int overflowStack(int depth)
{
    if (depth == gNeverReached)
        return 0;
    // Each frame takes at least a kilobyte, so a stack of 8 MB is used up within 8192 calls.
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    // Reading pad after the call keeps the frame in use, so the recursion cannot be turned into a
    // loop that needs no stack.
    return overflowStack(depth + 1) + pad[0];
}

void crashStackOverflow()
{
    // The main thread's stack grows up to its limit, which the machine sets: without one (ulimit
    // -s unlimited) it would grow through gigabytes before it met another mapping.
    rlimit stack{};
    constexpr rlim_t Bounded = 8 * 1024 * 1024;
    if (getrlimit(RLIMIT_STACK, &stack) == 0 && (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur > Bounded)) {
        stack.rlim_cur = Bounded;
        setrlimit(RLIMIT_STACK, &stack);
    }
    overflowStack(0);
}

// A signal action that was there before the handler: it says so and ends the child.
void passedOn(int)
{
    // Runs inside a signal handler, where printf and exit are not allowed, so it uses write and
    // _exit. Status 3 tells the parent that this action ran, 4 that its text could not be written.
    const char text[] = "passed on\n";
    if (write(1, text, sizeof text - 1) < 0)
        _exit(4);
    _exit(3);
}

struct CrashCase
{
    const char* name;
    void (*crash)();
    int signal;
    Answer answer;
    bool overflow = false; // the stack pointer may have just left its stack
};

// GoogleTest finds this function by argument type and uses it to describe the parameter; otherwise
// it would print the bytes of the struct.
void PrintTo(const CrashCase& c, std::ostream* os)
{
    *os << c.name;
}

class CrashDump : public ::testing::TestWithParam<CrashCase>
{
};
} // namespace

TEST_P(CrashDump, WritesADumpTellsTheUserAndWaitsForEnter)
{
    const CrashCase& c = GetParam();
    OrloTest::TempDir dir;
    const ChildRun run = runChild(dir.path(), [&] { installHandlerAnd(c.crash); }, c.answer);
    // Has to come before the checks on the dump: a child that gave up early left none, and that
    // would count as a failure.
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == SandboxUnavailable)
        GTEST_SKIP() << "this kernel gives no system call filter";

    const std::vector<std::string> dumps = listFolder(dir / "dumps");
    ASSERT_EQ(dumps.size(), 1u) << "status " << run.status << ", output:\n" << run.output;
    // The pattern is that of a random UUID: the third group starts with the version, 4, and the
    // fourth with 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.dmp")))
        << dumps[0];
    EXPECT_EQ(run.output, writtenText(dumps[0]));
    EXPECT_TRUE(run.waitedForEnter);
    // Handled: the process ends by its own signal, not by the next handler.
    ASSERT_TRUE(WIFSIGNALED(run.status)) << "status " << run.status;
    EXPECT_EQ(WTERMSIG(run.status), c.signal);

    struct stat info{};
    ASSERT_EQ(stat((dir / "dumps/" + dumps[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u); // process memory is for its user alone

    Dump dump{OrloTest::readFile(dir / "dumps/" + dumps[0])};
    ASSERT_GE(dump.bytes.size(), 32u);
    // On Linux the main thread's id equals the process id, so the pid is what the dump must name.
    EXPECT_EQ(checkDump(dump, c.signal, run.pid, c.overflow), static_cast<std::uint32_t>(run.pid)); // the main thread
}

// A pure virtual call ends in std::terminate and from there in abort, so SIGABRT is expected for
// it too. Abort is the one case answered with EndInput instead of Enter.
INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashDump,
    ::testing::Values(CrashCase{"Segv", crashSegv, SIGSEGV, Answer::Enter}, CrashCase{"Bus", crashBus, SIGBUS, Answer::Enter},
                      CrashCase{"SegvInSandbox", crashSegvInSandbox, SIGSEGV, Answer::Enter},
                      CrashCase{"Fpe", crashFpe, SIGFPE, Answer::Enter}, CrashCase{"Ill", crashIll, SIGILL, Answer::Enter},
                      CrashCase{"Abort", crashAbort, SIGABRT, Answer::EndInput},
                      CrashCase{"PureVirtualCall", crashPureVirtual, SIGABRT, Answer::Enter},
                      CrashCase{"StackOverflow", crashStackOverflow, SIGSEGV, Answer::Enter, true}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

TEST(CrashDumpFailure, APrintsOneLineAndPassesTheCrashOnWithoutWaiting)
{
    OrloTest::TempDir dir;
    // A plain file with the folder's name leaves nowhere to put a dump, which forces the failure
    // path.
    dir.write("dumps", "a file where the folder should be");
    const ChildRun run = runChild(
        dir.path(),
        [] {
            // Must precede the installation, because the handler passes a crash on to the action
            // it found in place.
            std::signal(SIGSEGV, passedOn);
            installHandlerAnd(crashSegv);
        },
        Answer::Nothing);
    EXPECT_EQ(run.output, failureLine() + "passed on\n");
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    // The file in the way must survive unchanged, and no partial dump may appear beside it.
    EXPECT_EQ(OrloTest::readFile(dir / "dumps"), "a file where the folder should be");
    EXPECT_EQ(listFolder(dir.path()), std::vector<std::string>{"dumps"});
}

// ---- installing and removing, in this process ----------------------------------------------

namespace
{
// Makes `path` the working directory for the object's lifetime.
class WorkingDirectory
{
public:
    // If this throws, the object was never completed and its destructor does not run, so there is
    // no attempt to return to an empty path.
    explicit WorkingDirectory(const std::string& path)
    {
        char previous[4096];
        if (getcwd(previous, sizeof previous) == nullptr || chdir(path.c_str()) != 0)
            throw std::runtime_error("cannot change the working directory");
        mPrevious = previous;
    }
    ~WorkingDirectory()
    {
        // Reports a failure instead of throwing, since an exception leaving a destructor would end
        // the test program.
        if (chdir(mPrevious.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << mPrevious;
    }

private:
    std::string mPrevious;
};

// The word struct is required here because a function of the same name hides the type.
struct sigaction currentAction(int signal)
{
    struct sigaction action;
    sigaction(signal, nullptr, &action);
    return action;
}
} // namespace

TEST(ExceptionHandling, CreatesTheFolderWithTheUmaskAndRestoresTheSignalActions)
{
    OrloTest::TempDir dir;
    // Declared after the temporary folder and so destroyed before it: the process has left the
    // folder by the time dir goes away.
    WorkingDirectory cwd(dir.path());
    // The mask removes write access for the group and all access for others, so 0777 becomes the
    // 0750 checked below. It applies to the whole process and is put back afterwards.
    const mode_t previousMask = umask(027);
    const int signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
    std::vector<struct sigaction> before;
    for (const int signal : signals)
        before.push_back(currentAction(signal));
    {
        Orlo::ExceptionHandling handling;
        struct stat info{};
        ASSERT_EQ(stat("dumps", &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0750u);
        for (const int signal : signals) {
            const struct sigaction now = currentAction(signal);
            // SA_ONSTACK lets the handler run on an alternate stack, without which an overflowed
            // stack would leave it no room. SA_SIGINFO selects the handler form that receives
            // details of the signal.
            EXPECT_TRUE((now.sa_flags & SA_SIGINFO) != 0 && (now.sa_flags & SA_ONSTACK) != 0) << signal;
            EXPECT_NE(reinterpret_cast<void*>(now.sa_sigaction), reinterpret_cast<void*>(before[0].sa_sigaction));
        }
    }
    umask(previousMask);
    for (std::size_t i = 0; i < before.size(); ++i) {
        const struct sigaction now = currentAction(signals[i]);
        EXPECT_EQ(reinterpret_cast<void*>(now.sa_sigaction), reinterpret_cast<void*>(before[i].sa_sigaction)) << signals[i];
        EXPECT_EQ(now.sa_flags & (SA_SIGINFO | SA_ONSTACK), before[i].sa_flags & (SA_SIGINFO | SA_ONSTACK)) << signals[i];
    }
}

TEST(ExceptionHandling, AnExistingFolderIsFineAndOnlyOneHandlerAtATime)
{
    OrloTest::TempDir dir;
    dir.write("dumps/old.dmp", "kept");
    WorkingDirectory cwd(dir.path());
    Orlo::ExceptionHandling first;
    EXPECT_EQ(OrloTest::readFile("dumps/old.dmp"), "kept");
    try {
        // Signal actions belong to the whole process, so two handlers would compete for the same
        // ones; the constructor refuses with std::logic_error.
        Orlo::ExceptionHandling second;
        ADD_FAILURE() << "a second handler was installed";
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "A crash handler is already installed");
    }
}

TEST(ExceptionHandling, ARemovedHandlerWritesNoDump)
{
    OrloTest::TempDir dir;
    const ChildRun run = runChild(
        dir.path(),
        [] {
            std::signal(SIGSEGV, passedOn);
            { Orlo::ExceptionHandling handling; }
            { Orlo::ExceptionHandling again; } // a handler can be installed again once removed
            // Both handlers are gone, so the action set at the start must be back in place and
            // print the only output.
            crashSegv();
        },
        Answer::Nothing);
    EXPECT_EQ(run.output, "passed on\n");
    EXPECT_TRUE(listFolder(dir / "dumps").empty());
}

TEST(ExceptionHandling, AForkedChildPassesItsCrashesOnAndLeavesTheParentsHandlerAlone)
{
    OrloTest::TempDir dir;
    const ChildRun run = runChild(
        dir.path(),
        [] {
            std::signal(SIGSEGV, passedOn);
            Orlo::ExceptionHandling handling;
            // Text still buffered at the fork would be copied into the grandchild and could come
            // out twice.
            std::fflush(nullptr);
            const pid_t grandchild = fork();
            if (grandchild == 0)
                crashSegv();
            int status = 0;
            // Waiting fixes the order of the output: the grandchild's text comes before the line
            // printed next.
            waitpid(grandchild, &status, 0);
            std::printf("grandchild exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            std::fflush(stdout);
            // Leaves without running the handler's destructor or flushing streams, which is why
            // stdout is flushed just before.
            _exit(0);
        },
        Answer::Nothing);
    // The inherited handler has no thread of its own in the forked process: the crash goes to
    // the action that was there before, and the parent's handler thread never hears of it.
    EXPECT_EQ(run.output, "passed on\ngrandchild exit 3\n");
    EXPECT_TRUE(listFolder(dir / "dumps").empty());
}

TEST(ExceptionHandling, TheHostSetsTheSupportContactAndAnEmptyOneRestoresTheDefault)
{
    EXPECT_EQ(Orlo::ExceptionHandling::getSupportContact(), Contact);
    OrloTest::TempDir dir;
    dir.write("dumps", "not a folder");
    const ChildRun run = runChild(
        dir.path(),
        [] {
            std::signal(SIGSEGV, passedOn);
            // Set in the child's copy of the process only, so the parent still has the default and
            // sets the contact again below for its own checks.
            Orlo::ExceptionHandling::setSupportContact("bugs@game.example");
            installHandlerAnd(crashSegv);
        },
        Answer::Nothing);
    EXPECT_EQ(run.output, failureLine("bugs@game.example") + "passed on\n");

    Orlo::ExceptionHandling::setSupportContact("bugs@game.example");
    EXPECT_EQ(Orlo::ExceptionHandling::getSupportContact(), "bugs@game.example");
    // Also puts the default back for tests that run later in this process.
    Orlo::ExceptionHandling::setSupportContact("");
    EXPECT_EQ(Orlo::ExceptionHandling::getSupportContact(), Contact);
}
