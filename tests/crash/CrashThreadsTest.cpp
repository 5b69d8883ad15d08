// What a dump keeps of the threads besides the crashing one. Each child crashes with other
// threads alive, in the states a game's threads are found in: asleep in the kernel, running,
// with signals blocked, on stacks that share one mapping.
#include <orlo/ExceptionHandling.hpp>

#include "CrashSupport.hpp"
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <linux/futex.h>
#include <map>
#include <pthread.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
using namespace CrashTest;

constexpr std::uint32_t ContextControl = 0x00100001;
constexpr std::uint32_t ContextFull = 0x0010000b;

pid_t currentThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

// ---- workers --------------------------------------------------------------------------------

enum class Activity
{
    WaitsInKernel,    // asleep in a system call for good
    Spins,            // running its own code for good
    BlocksForAMoment  // blocks every signal until one is sent to it, then lets them in and spins
};

enum class Stack
{
    Own,         // the stack the thread library gives it
    SharedLow,   // the lower half of a mapping that another worker's stack shares
    SharedHigh   // the upper half
};

struct WorkerCase
{
    const char* name;
    Activity activity;
    bool blocksSignals;
    Stack stack;
    int mapping; // which shared mapping, for a shared stack
    // What the dump holds of it: listed or not, and with every register or only the stack and
    // instruction pointers (all the kernel tells of a thread that cannot be asked).
    bool listed;
    bool allRegisters;
};

// Created in this order, so the workers sharing a mapping are met low then high on the first
// mapping and high then low on the second.
const WorkerCase Workers[] = {
    {"waits in the kernel", Activity::WaitsInKernel, false, Stack::Own, 0, true, true},
    {"spins", Activity::Spins, false, Stack::Own, 0, true, true},
    {"blocks signals and waits in the kernel", Activity::WaitsInKernel, true, Stack::Own, 0, true, false},
    {"blocks signals and spins", Activity::Spins, true, Stack::Own, 0, false, false},
    {"spins low on the first shared mapping", Activity::Spins, false, Stack::SharedLow, 0, true, true},
    {"spins high on the first shared mapping", Activity::Spins, false, Stack::SharedHigh, 0, true, true},
    {"spins high on the second shared mapping", Activity::Spins, false, Stack::SharedHigh, 1, true, true},
    {"spins low on the second shared mapping", Activity::Spins, false, Stack::SharedLow, 1, true, true},
    {"blocks signals for a moment as the crash begins", Activity::BlocksForAMoment, false, Stack::Own, 0, true, true},
};
constexpr std::size_t WorkerCount = sizeof Workers / sizeof Workers[0];
constexpr std::size_t SharedHalf = 64 * 1024;

// A value each worker keeps on its own stack, to tell its stack in the dump.
std::uint64_t marker(std::size_t worker)
{
    return 0x4f726c6f00000000ull + worker;
}

struct WorkerState
{
    const WorkerCase* what = nullptr;
    std::uint64_t marker = 0;
    std::atomic<pid_t> id{0};
};

std::atomic<int> gNeverWoken{0};

__attribute__((noinline)) void waitInKernel(WorkerState& state)
{
    volatile std::uint64_t onStack = state.marker;
    state.id.store(currentThread());
    for (;;)
        syscall(SYS_futex, &gNeverWoken, FUTEX_WAIT_PRIVATE, 0, nullptr, nullptr, 0);
    (void)onStack;
}

__attribute__((noinline)) void spin(WorkerState& state)
{
    volatile std::uint64_t onStack = state.marker;
    state.id.store(currentThread());
    while (onStack == state.marker) {
    }
}

// Whether a signal waits for this thread. (glibc's sigisemptyset misses the real-time ones.)
bool signalPending()
{
    sigset_t pending;
    sigpending(&pending);
    for (int signal = 1; signal <= SIGRTMAX; ++signal)
        if (sigismember(&pending, signal) == 1)
            return true;
    return false;
}

__attribute__((noinline)) void blockForAMoment(WorkerState& state)
{
    volatile std::uint64_t onStack = state.marker;
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    state.id.store(currentThread());
    // Lets the signals in once the handler's request waits, and not before: blocked when asked,
    // whatever the time the handler takes to ask, and soon after, not at the end of a pause that
    // spends part of the handler's wait.
    const timespec moment{0, 1000 * 1000};
    while (!signalPending())
        nanosleep(&moment, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    while (onStack == state.marker) {
    }
}

void* runWorker(void* argument)
{
    WorkerState& state = *static_cast<WorkerState*>(argument);
    if (state.what->blocksSignals) {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
    }
    switch (state.what->activity) {
    case Activity::WaitsInKernel:
        waitInKernel(state);
        break;
    case Activity::Spins:
        spin(state);
        break;
    case Activity::BlocksForAMoment:
        blockForAMoment(state);
        break;
    }
    return nullptr;
}

// The thread's state letter from /proc: 'S' once it sleeps in the kernel.
char taskState(pid_t id)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(id) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// The child: starts every worker, waits until each is in place, writes "threads.txt" (one id a
// line, in the table's order), then crashes on the main thread.
void crashAmongWorkers()
{
    Orlo::ExceptionHandling handling;
    char* shared[2];
    for (char*& mapping : shared)
        mapping = static_cast<char*>(
            mmap(nullptr, 2 * SharedHalf, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    static WorkerState states[WorkerCount];
    for (std::size_t i = 0; i < WorkerCount; ++i) {
        states[i].what = &Workers[i];
        states[i].marker = marker(i);
        pthread_attr_t attributes;
        pthread_attr_init(&attributes);
        if (Workers[i].stack != Stack::Own)
            pthread_attr_setstack(&attributes, shared[Workers[i].mapping] + (Workers[i].stack == Stack::SharedHigh ? SharedHalf : 0),
                                  SharedHalf);
        pthread_t thread;
        if (pthread_create(&thread, &attributes, runWorker, &states[i]) != 0)
            _exit(90);
        pthread_attr_destroy(&attributes);
        while (states[i].id.load() == 0)
            sched_yield();
    }
    // Only a sleeping thread's place can be read from the kernel, so wait until they sleep.
    for (std::size_t i = 0; i < WorkerCount; ++i)
        while (Workers[i].activity == Activity::WaitsInKernel && taskState(states[i].id.load()) != 'S')
            sched_yield();
    std::ofstream ids("threads.txt");
    for (const WorkerState& state : states)
        ids << state.id.load() << '\n';
    ids.close();
    crashSegv();
}

std::vector<pid_t> readIds(const std::string& path)
{
    std::istringstream text(OrloTest::readFile(path));
    std::vector<pid_t> ids;
    for (pid_t id; text >> id;)
        ids.push_back(id);
    return ids;
}

// Runs `body` in a child that crashes and writes one dump; gives the child and its dump.
std::pair<ChildRun, Dump> crashChild(const OrloTest::TempDir& dir, void (*body)())
{
    ChildRun run = runChild(dir.path(), [body] { body(); }, Answer::Enter);
    const std::vector<std::string> dumps = listFolder(dir / "dumps");
    if (dumps.size() != 1) {
        ADD_FAILURE() << "status " << run.status << ", output:\n" << run.output;
        return {run, Dump{}};
    }
    EXPECT_EQ(run.output, writtenText(dumps[0]));
    EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGSEGV) << "status " << run.status;
    return {run, Dump{OrloTest::readFile(dir / "dumps/" + dumps[0])}};
}

void crashOnOtherThread()
{
    std::thread([] { crashSegv(); }).join();
}

std::atomic<int> gHoldingOutput{0};

// Holds the standard output's lock for a while, as a thread in the middle of printing does,
// then sleeps.
void holdOutputLock()
{
    flockfile(stdout);
    gHoldingOutput.store(1);
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    do
        clock_gettime(CLOCK_MONOTONIC, &now);
    while ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) < 300 * 1000 * 1000L);
    funlockfile(stdout);
    for (;;)
        pause();
}

void crashWhileAnotherThreadHoldsTheOutput()
{
    Orlo::ExceptionHandling handling;
    std::thread(holdOutputLock).detach();
    while (gHoldingOutput.load() == 0)
        sched_yield();
    crashSegv();
}
} // namespace

TEST(CrashDumpThreads, EveryThreadThatCanBeReadIsListedWithItsOwnRegistersAndStack)
{
    OrloTest::TempDir dir;
    const auto [run, dump] = crashChild(dir, crashAmongWorkers);
    if (dump.bytes.empty())
        return;
    const std::vector<pid_t> ids = readIds(dir / "threads.txt");
    ASSERT_EQ(ids.size(), WorkerCount);
    EXPECT_EQ(checkDump(dump, SIGSEGV, run.pid), static_cast<std::uint32_t>(run.pid));

    std::map<std::uint32_t, ThreadRecord> listed;
    for (const ThreadRecord& thread : dump.threads())
        listed.emplace(thread.id, thread);
    // The main thread and the workers the table lists; never the handler's own thread.
    std::set<std::uint32_t> expected{static_cast<std::uint32_t>(run.pid)};
    for (std::size_t i = 0; i < WorkerCount; ++i)
        if (Workers[i].listed)
            expected.insert(static_cast<std::uint32_t>(ids[i]));
    std::set<std::uint32_t> found;
    for (const auto& entry : listed)
        found.insert(entry.first);
    EXPECT_EQ(found, expected);

    for (std::size_t i = 0; i < WorkerCount; ++i) {
        const WorkerCase& c = Workers[i];
        SCOPED_TRACE(c.name);
        const auto record = listed.find(static_cast<std::uint32_t>(ids[i]));
        if (!c.listed || record == listed.end())
            continue;
        const ThreadRecord& thread = record->second;
        if (c.allRegisters)
            EXPECT_EQ(dump.contextFlags(thread) & ContextFull, ContextFull);
        else
            EXPECT_EQ(dump.contextFlags(thread), ContextControl);
        // Where it was: in the C library's system call for a sleeper, in this program for a spinner.
        const std::string module = dump.moduleHolding(dump.rip(thread)).name;
        if (c.activity == Activity::WaitsInKernel) {
            EXPECT_NE(module.find("/libc.so"), std::string::npos) << module;
        } else if (c.activity == Activity::Spins) {
            EXPECT_EQ(module, executablePath());
        }
        EXPECT_TRUE(dump.stackHolds(thread, marker(i))) << "its own stack, with the value it keeps there";
    }
}

TEST(CrashDumpThreads, ACrashOnAnotherThreadNamesThatThreadAndListsTheMainThreadToo)
{
    OrloTest::TempDir dir;
    const auto [run, dump] = crashChild(dir, [] { installHandlerAnd(crashOnOtherThread); });
    if (dump.bytes.empty())
        return;
    const std::uint32_t thread = checkDump(dump, SIGSEGV, run.pid);
    EXPECT_NE(thread, static_cast<std::uint32_t>(run.pid)); // not the main thread, whose id is the process's
    EXPECT_NE(thread, 0u);
    const std::vector<ThreadRecord> threads = dump.threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[1].id, static_cast<std::uint32_t>(run.pid));
    EXPECT_EQ(dump.contextFlags(threads[1]) & ContextFull, ContextFull);
}

// The other threads hold still while the dump is written and go on before the user is told:
// one stopped while it held the standard output's lock would otherwise keep the message back.
TEST(CrashDumpThreads, AThreadStoppedWhileHoldingTheOutputLockGoesOnBeforeTheUserIsTold)
{
    OrloTest::TempDir dir;
    const auto [run, dump] = crashChild(dir, crashWhileAnotherThreadHoldsTheOutput);
    if (dump.bytes.empty())
        return;
    checkDump(dump, SIGSEGV, run.pid);
    EXPECT_EQ(dump.threads().size(), 2u);
}
