// Crash dumps are tested on child processes that crash on purpose with the handler installed,
// each inside its own temporary working directory; the parent reads what they printed and wrote.
#include <orlo/ExceptionHandling.hpp>

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cxxabi.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <link.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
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
const std::string Contact = "crash-reports@orlo.example";
std::string failureLine(const std::string& contact = Contact)
{
    return "The game crashed, and failed to write a crashdump. Please report this ASAP to the forums or to " + contact +
           ", and tell me what you were doing at the time of the crash.\n";
}
const char* const Prompt = "Press enter to exit the game.\n";

std::string writtenText(const std::string& dumpName)
{
    return "The game crashed and a crashdump has been generated.\n"
           "You'll find the dump at 'dumps/" + dumpName + "', please send it to " + Contact +
           " or post it on the forum.\n"
           "I'd also appreciate a short text describing what you were doing at the time of the crash.\n"
           "\n" + Prompt;
}

// ---- ways to crash --------------------------------------------------------------------------

__attribute__((noinline)) void crashSegv()
{
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

__attribute__((noinline)) void crashBus()
{
    const int fd = open("empty.bin", O_RDWR | O_CREAT | O_TRUNC, 0600);
    void* page = mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    *static_cast<volatile int*>(page) = 1; // beyond the end of the empty file
}

__attribute__((noinline)) void crashFpe()
{
    asm volatile("xor %%ecx, %%ecx\n\tdiv %%ecx" ::: "eax", "ecx", "edx");
}

__attribute__((noinline)) void crashIll()
{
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

constexpr int SandboxUnavailable = 97;

// As in a sandbox that forbids reading another process's memory: every thread of the process
// gets EPERM from process_vm_readv, so the dump's memory has to come another way.
__attribute__((noinline)) void crashSegvInSandbox()
{
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_process_vm_readv, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) != 0)
        _exit(SandboxUnavailable);
    crashSegv();
}

volatile int gNeverReached = -1;

__attribute__((noinline)) int overflowStack(int depth)
{
    if (depth == gNeverReached)
        return 0;
    volatile char pad[1024];
    pad[0] = static_cast<char>(depth);
    return overflowStack(depth + 1) + pad[0];
}

void crashStackOverflow()
{
    overflowStack(0);
}

void crashOnOtherThread()
{
    std::thread([] { crashSegv(); }).join();
}

// ---- the child process ----------------------------------------------------------------------

struct ChildRun
{
    std::string output;
    pid_t pid = 0;
    int status = 0;
    bool waitedForEnter = false; // still running after the prompt, before any input came
};

enum class Answer
{
    Enter,     // the user presses Enter
    EndInput,  // standard input ends
    Nothing    // nothing is ever written; the child must not wait for it
};

// Runs `body` in a child whose working directory is `dir`, with pipes for its standard input
// and output, answering the prompt as `answer` says.
ChildRun runChild(const std::string& dir, const std::function<void()>& body, Answer answer)
{
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const rlimit noCore{0, 0}; // the crashes on purpose leave no core files anywhere
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        if (chdir(dir.c_str()) != 0)
            _exit(98);
        body();
        _exit(99);
    }
    close(in[0]);
    close(out[1]);

    ChildRun run;
    run.pid = pid;
    bool answered = false;
    char buffer[4096];
    for (;;) {
        pollfd fd{out[0], POLLIN, 0};
        // Only a guard against a child that hangs, so that the test fails instead of blocking.
        const int ready = poll(&fd, 1, 60000);
        if (ready <= 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the child stopped answering; output so far:\n" << run.output;
            break;
        }
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        if (got <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(got));
        if (!answered && answer != Answer::Nothing && run.output.find(Prompt) != std::string::npos) {
            answered = true;
            int status = 0;
            run.waitedForEnter = waitpid(pid, &status, WNOHANG) == 0;
            if (answer == Answer::Enter && write(in[1], "\n", 1) != 1)
                ADD_FAILURE() << "could not answer the prompt";
            close(in[1]);
            in[1] = -1;
        }
    }
    if (in[1] >= 0)
        close(in[1]);
    close(out[0]);
    waitpid(pid, &run.status, 0);
    return run;
}

std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// ---- reading a minidump ---------------------------------------------------------------------

struct Dump
{
    std::string bytes;

    template <typename T>
    T at(std::uint64_t offset) const
    {
        T value{};
        if (offset + sizeof(T) > bytes.size())
            throw std::out_of_range("read past the end of the dump at " + std::to_string(offset));
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    std::uint32_t u32(std::uint64_t offset) const { return at<std::uint32_t>(offset); }
    std::uint64_t u64(std::uint64_t offset) const { return at<std::uint64_t>(offset); }

    struct Stream
    {
        std::uint32_t size = 0;
        std::uint32_t rva = 0;
    };

    // The stream of `type` from the directory; fails the test unless there is exactly one.
    Stream stream(std::uint32_t type) const
    {
        Stream found;
        int count = 0;
        const std::uint32_t streams = u32(8);
        const std::uint32_t directory = u32(12);
        for (std::uint32_t i = 0; i < streams; ++i) {
            const std::uint64_t entry = directory + i * 12ull;
            if (u32(entry) == type) {
                found = Stream{u32(entry + 4), u32(entry + 8)};
                ++count;
            }
        }
        EXPECT_EQ(count, 1) << "stream type " << type;
        return found;
    }

    // A length-prefixed UTF-16 string, narrowed (the tests only meet ASCII names).
    std::string text(std::uint32_t rva) const
    {
        const std::uint32_t length = u32(rva);
        std::string result;
        for (std::uint32_t i = 0; i < length; i += 2)
            result += static_cast<char>(at<std::uint16_t>(rva + 4ull + i));
        EXPECT_EQ(at<std::uint16_t>(rva + 4ull + length), 0) << "string without its terminator";
        return result;
    }
};

struct Module
{
    std::uint64_t base;
    std::uint32_t size;
    std::string name;
    std::string codeView; // the code-view record
};

// The build id of the loaded object whose path holds `part`, as the loader sees it.
std::string loadedBuildId(const std::string& part)
{
    struct Search
    {
        std::string part;
        std::string id;
    } search{part, {}};
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            Search& s = *static_cast<Search*>(data);
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find(s.part) == std::string::npos)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE)
                    continue;
                const char* at = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                const char* end = at + ph.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    ElfW(Nhdr) note;
                    std::memcpy(&note, at, sizeof note);
                    const char* desc = at + sizeof note + ((note.n_namesz + 3) & ~3u);
                    if (note.n_type == NT_GNU_BUILD_ID && std::string(at + sizeof note) == "GNU")
                        s.id.assign(desc, note.n_descsz);
                    at = desc + ((note.n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        &search);
    return search.id;
}

std::string executablePath()
{
    char path[4096];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// Checks the dump's structure and what it says about the crash; returns the crashing thread.
std::uint32_t checkDump(const Dump& dump, int signal, bool overflow = false)
{
    EXPECT_EQ(dump.bytes.substr(0, 4), "MDMP");
    EXPECT_EQ(dump.u32(4) & 0xffff, 0xa793u);
    const std::uint32_t streams = dump.u32(8);
    const std::uint32_t directory = dump.u32(12);
    EXPECT_EQ(streams, 5u);
    EXPECT_LE(directory + streams * 12ull, dump.bytes.size());
    for (std::uint32_t i = 0; i < streams; ++i) {
        const std::uint64_t entry = directory + i * 12ull;
        EXPECT_LE(std::uint64_t{dump.u32(entry + 8)} + dump.u32(entry + 4), dump.bytes.size()) << "stream " << i;
    }

    // The exception: the signal, and the registers of the thread it hit.
    const Dump::Stream exception = dump.stream(6);
    EXPECT_EQ(exception.size, 168u);
    const std::uint32_t threadId = dump.u32(exception.rva);
    EXPECT_EQ(dump.u32(exception.rva + 8), static_cast<std::uint32_t>(signal));
    const std::uint32_t contextSize = dump.u32(exception.rva + 160);
    const std::uint32_t context = dump.u32(exception.rva + 164);
    EXPECT_EQ(contextSize, 1232u);
    EXPECT_EQ(dump.u32(context + 48) & 0x0010000bu, 0x0010000bu);
    const std::uint64_t rsp = dump.u64(context + 152);
    const std::uint64_t rip = dump.u64(context + 248);
    if (signal == SIGABRT) { // sent, not raised by the processor: no faulting address but the instruction
        EXPECT_EQ(dump.u64(exception.rva + 24), rip);
    }

    // The thread list holds that thread with the same registers and a stack around its pointer.
    const Dump::Stream threads = dump.stream(3);
    EXPECT_EQ(dump.u32(threads.rva), 1u);
    const std::uint64_t thread = threads.rva + 4ull;
    EXPECT_EQ(dump.u32(thread), threadId);
    const std::uint64_t stackStart = dump.u64(thread + 24);
    const std::uint32_t stackSize = dump.u32(thread + 32);
    const std::uint32_t stackRva = dump.u32(thread + 36);
    EXPECT_EQ(dump.u32(thread + 44), context);
    EXPECT_GT(stackSize, 128u);
    // A pointer that has just run off its stack may lie a little below the stack kept.
    EXPECT_LE(stackStart, overflow ? rsp + 64 * 1024 : rsp);
    EXPECT_LT(rsp, stackStart + stackSize);
    EXPECT_LE(std::uint64_t{stackRva} + stackSize, dump.bytes.size());

    // The memory list names the stack and the code around the faulting instruction.
    const Dump::Stream memory = dump.stream(5);
    const std::uint32_t ranges = dump.u32(memory.rva);
    EXPECT_EQ(memory.size, 4 + ranges * 16);
    bool stackListed = false;
    bool codeListed = false;
    for (std::uint32_t i = 0; i < ranges; ++i) {
        const std::uint64_t start = dump.u64(memory.rva + 4ull + i * 16);
        const std::uint32_t size = dump.u32(memory.rva + 12ull + i * 16);
        EXPECT_LE(std::uint64_t{dump.u32(memory.rva + 16ull + i * 16)} + size, dump.bytes.size()) << "range " << i;
        for (std::uint32_t j = 0; j < i; ++j) {
            const std::uint64_t other = dump.u64(memory.rva + 4ull + j * 16);
            EXPECT_TRUE(start + size <= other || other + dump.u32(memory.rva + 12ull + j * 16) <= start)
                << "ranges " << j << " and " << i << " overlap"; // a reader refuses such a list
        }
        stackListed = stackListed || (start == stackStart && size == stackSize);
        codeListed = codeListed || (start <= rip && rip < start + size);
    }
    EXPECT_TRUE(stackListed);
    EXPECT_TRUE(codeListed);

    // The modules: the test program and the library, one of them holding the instruction.
    const Dump::Stream modules = dump.stream(4);
    const std::uint32_t moduleCount = dump.u32(modules.rva);
    EXPECT_EQ(modules.size, 4 + moduleCount * 108);
    std::vector<Module> list;
    for (std::uint32_t i = 0; i < moduleCount; ++i) {
        const std::uint64_t record = modules.rva + 4ull + i * 108;
        list.push_back(Module{dump.u64(record), dump.u32(record + 8), dump.text(dump.u32(record + 20)),
                              dump.bytes.substr(dump.u32(record + 80), dump.u32(record + 76))});
    }
    bool program = false;
    bool library = false;
    bool holdsRip = false;
    for (const Module& module : list) {
        program = program || module.name == executablePath();
        if (module.name.find("/libOrlo_Core.so") != std::string::npos) {
            library = true;
            // "LEpB" and the build id, by which a reader finds the library's symbols.
            const std::string id = loadedBuildId("/libOrlo_Core.so");
            EXPECT_FALSE(id.empty());
            EXPECT_EQ(module.codeView, "LEpB" + id);
        }
        holdsRip = holdsRip || (module.base <= rip && rip < module.base + module.size);
    }
    EXPECT_TRUE(program);
    EXPECT_TRUE(library);
    EXPECT_TRUE(holdsRip) << "instruction at " << std::hex << rip;

    // The system: x86-64 Linux.
    const Dump::Stream system = dump.stream(7);
    EXPECT_EQ(system.size, 56u);
    EXPECT_EQ(dump.at<std::uint16_t>(system.rva), 9);
    EXPECT_EQ(dump.u32(system.rva + 20), 0x8201u);
    EXPECT_EQ(dump.text(dump.u32(system.rva + 24)).rfind("Linux ", 0), 0u);
    return threadId;
}

void installHandlerAnd(void (*crash)())
{
    Orlo::ExceptionHandling handling;
    crash();
}

// A signal action that was there before the handler: it says so and ends the child.
void passedOn(int)
{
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
    if (WIFEXITED(run.status) && WEXITSTATUS(run.status) == SandboxUnavailable)
        GTEST_SKIP() << "this kernel gives no system call filter";

    const std::vector<std::string> dumps = listFolder(dir / "dumps");
    ASSERT_EQ(dumps.size(), 1u) << "status " << run.status << ", output:\n" << run.output;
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
    EXPECT_EQ(checkDump(dump, c.signal, c.overflow), static_cast<std::uint32_t>(run.pid)); // the main thread
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashDump,
    ::testing::Values(CrashCase{"Segv", crashSegv, SIGSEGV, Answer::Enter}, CrashCase{"Bus", crashBus, SIGBUS, Answer::Enter},
                      CrashCase{"SegvInSandbox", crashSegvInSandbox, SIGSEGV, Answer::Enter},
                      CrashCase{"Fpe", crashFpe, SIGFPE, Answer::Enter}, CrashCase{"Ill", crashIll, SIGILL, Answer::Enter},
                      CrashCase{"Abort", crashAbort, SIGABRT, Answer::EndInput},
                      CrashCase{"PureVirtualCall", crashPureVirtual, SIGABRT, Answer::Enter},
                      CrashCase{"StackOverflow", crashStackOverflow, SIGSEGV, Answer::Enter, true}),
    [](const ::testing::TestParamInfo<CrashCase>& info) { return std::string(info.param.name); });

TEST(CrashDumpThreads, ACrashOnAnotherThreadNamesThatThread)
{
    OrloTest::TempDir dir;
    const ChildRun run = runChild(dir.path(), [] { installHandlerAnd(crashOnOtherThread); }, Answer::Enter);
    const std::vector<std::string> dumps = listFolder(dir / "dumps");
    ASSERT_EQ(dumps.size(), 1u) << "status " << run.status << ", output:\n" << run.output;
    EXPECT_EQ(run.output, writtenText(dumps[0]));
    ASSERT_TRUE(WIFSIGNALED(run.status));
    EXPECT_EQ(WTERMSIG(run.status), SIGSEGV);
    const std::uint32_t thread = checkDump(Dump{OrloTest::readFile(dir / "dumps/" + dumps[0])}, SIGSEGV);
    EXPECT_NE(thread, static_cast<std::uint32_t>(run.pid)); // not the main thread, whose id is the process's
    EXPECT_NE(thread, 0u);
}

TEST(CrashDumpFailure, APrintsOneLineAndPassesTheCrashOnWithoutWaiting)
{
    OrloTest::TempDir dir;
    dir.write("dumps", "a file where the folder should be");
    const ChildRun run = runChild(
        dir.path(),
        [] {
            std::signal(SIGSEGV, passedOn);
            installHandlerAnd(crashSegv);
        },
        Answer::Nothing);
    EXPECT_EQ(run.output, failureLine() + "passed on\n");
    ASSERT_TRUE(WIFEXITED(run.status)) << "status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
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
    explicit WorkingDirectory(const std::string& path)
    {
        char previous[4096];
        if (getcwd(previous, sizeof previous) == nullptr || chdir(path.c_str()) != 0)
            throw std::runtime_error("cannot change the working directory");
        mPrevious = previous;
    }
    ~WorkingDirectory()
    {
        if (chdir(mPrevious.c_str()) != 0)
            ADD_FAILURE() << "cannot return to " << mPrevious;
    }

private:
    std::string mPrevious;
};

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
    WorkingDirectory cwd(dir.path());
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
            std::fflush(nullptr);
            const pid_t grandchild = fork();
            if (grandchild == 0)
                crashSegv();
            int status = 0;
            waitpid(grandchild, &status, 0);
            std::printf("grandchild exit %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
            std::fflush(stdout);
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
            Orlo::ExceptionHandling::setSupportContact("bugs@game.example");
            installHandlerAnd(crashSegv);
        },
        Answer::Nothing);
    EXPECT_EQ(run.output, failureLine("bugs@game.example") + "passed on\n");

    Orlo::ExceptionHandling::setSupportContact("bugs@game.example");
    EXPECT_EQ(Orlo::ExceptionHandling::getSupportContact(), "bugs@game.example");
    Orlo::ExceptionHandling::setSupportContact("");
    EXPECT_EQ(Orlo::ExceptionHandling::getSupportContact(), Contact);
}
