#include "crash/ProcessThreads.hpp"

#include "crash/ProcessMaps.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace Orlo
{
namespace Crash
{
namespace
{
static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free,
              "a futex word must be a plain int");

constexpr std::int64_t Millisecond = 1000 * 1000;
// A thread that can answer does so within microseconds; the bound only keeps a thread that the
// scheduler holds from stalling the dump.
constexpr std::int64_t AnswerTime = 2000 * Millisecond;
// A thread that blocks the stop signal when asked may block it for a moment only (the thread
// library does around creating a thread), so it is waited for a little while.
constexpr std::int64_t BlockedAnswerTime = 200 * Millisecond;

// What the stop handler shares with the thread that writes the dump. Only set up while a dump
// is being written.
struct StopState
{
    std::atomic<MinidumpScratch*> scratch{nullptr};
    std::atomic<int> answered{0};
    std::atomic<int> released{0};
    std::atomic<int> inside{0}; // threads running the stop handler
    int signal = 0;
    bool installed = false;
    struct sigaction previous;
};
StopState sStop;

pid_t currentThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void futexWait(std::atomic<int>& word, int expected, const timespec* timeout)
{
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

void futexWake(std::atomic<int>& word)
{
    syscall(SYS_futex, reinterpret_cast<int*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

std::int64_t monotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs on a thread asked to stop: publishes its registers and waits until the dump is written.
void onStop(int, siginfo_t* info, void* context)
{
    const int savedErrno = errno;
    // The handler is installed only while a dump is written; anything but our own request is
    // not for it.
    if (info != nullptr && info->si_code == SI_TKILL && info->si_pid == getpid()) {
        sStop.inside.fetch_add(1);
        if (MinidumpScratch* scratch = sStop.scratch.load()) {
            const pid_t self = currentThread();
            for (std::size_t i = 0; i < scratch->threadCount; ++i) {
                ThreadSlot& slot = scratch->threads[i];
                if (slot.id != self)
                    continue;
                slot.context = static_cast<const ucontext_t*>(context);
                int expected = ThreadSlot::Signalled;
                if (slot.state.compare_exchange_strong(expected, ThreadSlot::Stopped)) {
                    sStop.answered.fetch_add(1);
                    futexWake(sStop.answered);
                    while (sStop.released.load() == 0)
                        futexWait(sStop.released, 0, nullptr);
                }
                break;
            }
        }
        sStop.inside.fetch_sub(1);
    }
    errno = savedErrno;
}

// "/proc/self/task/<id>/<file>" into `path`.
void taskPath(char (&path)[64], pid_t id, const char* file)
{
    char digits[16];
    std::size_t count = 0;
    for (unsigned long value = static_cast<unsigned long>(id); count == 0 || value != 0; value /= 10)
        digits[count++] = static_cast<char>('0' + value % 10);
    std::size_t length = 0;
    for (const char* p = "/proc/self/task/"; *p != '\0'; ++p)
        path[length++] = *p;
    while (count != 0)
        path[length++] = digits[--count];
    path[length++] = '/';
    for (const char* p = file; *p != '\0' && length + 1 < sizeof path; ++p)
        path[length++] = *p;
    path[length] = '\0';
}

void addThread(MinidumpScratch& scratch, pid_t id, int state, const ucontext_t* context)
{
    ThreadSlot& slot = scratch.threads[scratch.threadCount++];
    slot.id = id;
    slot.state.store(state);
    slot.context = context;
    slot.answersLate = false;
    slot.registersKnown = false;
    slot.stackPointer = 0;
    slot.instructionPointer = 0;
}

// The crashing thread first, then every other thread that /proc/self/task lists.
void listThreads(MinidumpScratch& scratch, const CrashInfo& crash, pid_t skip)
{
    scratch.threadCount = 0;
    addThread(scratch, crash.threadId, ThreadSlot::Crashed, crash.context);
    const int fd = open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    for (;;) {
        const long got = syscall(SYS_getdents64, fd, scratch.text, sizeof scratch.text);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Each entry: inode (8 bytes), offset (8), its own length (2), type (1), terminated name.
        for (long at = 0; at + 19 < got;) {
            std::uint16_t length = 0;
            std::memcpy(&length, scratch.text + at + 16, sizeof length);
            if (length == 0)
                break;
            long id = 0;
            const char* name = scratch.text + at + 19;
            for (; *name >= '0' && *name <= '9' && id < INT_MAX / 10; ++name)
                id = id * 10 + (*name - '0');
            if (*name == '\0' && id > 0 && id != crash.threadId && id != skip &&
                scratch.threadCount < MinidumpScratch::ThreadCapacity)
                addThread(scratch, static_cast<pid_t>(id), ThreadSlot::Signalled, nullptr);
            at += length;
        }
    }
    close(fd);
}

// The value after "<key>" on its line of a /proc status text, read as hexadecimal.
bool statusField(const char* text, const char* key, std::uint64_t& value)
{
    const std::size_t keyLength = std::strlen(key);
    for (const char* line = text; *line != '\0';) {
        if (std::strncmp(line, key, keyLength) == 0) {
            const char* p = line + keyLength;
            while (*p == ' ' || *p == '\t')
                ++p;
            value = 0;
            for (;; ++p) {
                const char c = *p;
                if (c >= '0' && c <= '9')
                    value = value * 16 + static_cast<std::uint64_t>(c - '0');
                else if (c >= 'a' && c <= 'f')
                    value = value * 16 + static_cast<std::uint64_t>(c - 'a' + 10);
                else
                    return true;
            }
        }
        const char* next = std::strchr(line, '\n');
        if (next == nullptr)
            break;
        line = next + 1;
    }
    return false;
}

// Whether the thread cannot answer at once: it blocks the stop signal, or a debugger holds it.
// False when its status cannot be read.
bool answersLate(MinidumpScratch& scratch, pid_t id, int signal)
{
    char path[64];
    taskPath(path, id, "status");
    if (readWholeFile(path, scratch.text, sizeof scratch.text) == 0)
        return false;
    const char* state = std::strstr(scratch.text, "\nState:\t");
    if (state != nullptr && (state[8] == 'T' || state[8] == 't'))
        return true;
    std::uint64_t blocked = 0;
    return statusField(scratch.text, "SigBlk:", blocked) && (blocked >> (signal - 1) & 1u) != 0;
}

// For a thread that did not stop: where it waits, from "nr args... sp pc" of its system call
// file ("-1 sp pc" when it waits outside a system call, "running" when the kernel cannot say).
// Marks the thread gone when its folder has vanished.
void describeUnanswered(MinidumpScratch& scratch, ThreadSlot& slot)
{
    char path[64];
    taskPath(path, slot.id, "syscall");
    errno = 0;
    const std::size_t length = readWholeFile(path, scratch.text, sizeof scratch.text);
    if (length == 0) {
        if (errno == ENOENT || errno == ESRCH)
            slot.state.store(ThreadSlot::Gone);
        return;
    }
    std::uint64_t values[2] = {0, 0};
    std::size_t found = 0;
    for (const char* p = scratch.text; (p = std::strstr(p, "0x")) != nullptr;) {
        p += 2;
        std::uint64_t value = 0;
        for (;; ++p) {
            if (*p >= '0' && *p <= '9')
                value = value * 16 + static_cast<std::uint64_t>(*p - '0');
            else if (*p >= 'a' && *p <= 'f')
                value = value * 16 + static_cast<std::uint64_t>(*p - 'a' + 10);
            else
                break;
        }
        values[0] = values[1];
        values[1] = value;
        ++found;
    }
    if (found >= 2 && values[0] != 0) {
        slot.registersKnown = true;
        slot.stackPointer = values[0];
        slot.instructionPointer = values[1];
    }
}
} // namespace

void stopThreads(MinidumpScratch& scratch, const CrashInfo& crash, pid_t skip)
{
    listThreads(scratch, crash, skip);
    if (scratch.threadCount < 2)
        return;

    // The highest real-time signals are the least used; the kernel never raises them itself.
    sStop.signal = SIGRTMAX - 1;
    sStop.answered.store(0);
    sStop.released.store(0);
    sStop.scratch.store(&scratch);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &onStop;
    action.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigfillset(&action.sa_mask);
    sStop.installed = sigaction(sStop.signal, &action, &sStop.previous) == 0;

    const pid_t process = getpid();
    for (std::size_t i = 1; i < scratch.threadCount; ++i) {
        ThreadSlot& slot = scratch.threads[i];
        if (!sStop.installed) {
            slot.state.store(ThreadSlot::Unanswered);
            continue;
        }
        slot.answersLate = answersLate(scratch, slot.id, sStop.signal);
        if (syscall(SYS_tgkill, static_cast<long>(process), static_cast<long>(slot.id), static_cast<long>(sStop.signal)) != 0)
            slot.state.store(errno == ESRCH ? ThreadSlot::Gone : ThreadSlot::Unanswered);
    }

    // Until every thread has answered; after a short while, until every thread that does not
    // block the signal has.
    const std::int64_t start = monotonicNanoseconds();
    for (;;) {
        // Read before the slots, so that an answer after the look at them ends the wait below.
        const int answered = sStop.answered.load();
        bool waiting = false;
        bool waitingPromptly = false;
        for (std::size_t i = 1; i < scratch.threadCount; ++i) {
            const ThreadSlot& slot = scratch.threads[i];
            if (slot.state.load() == ThreadSlot::Signalled) {
                waiting = true;
                waitingPromptly = waitingPromptly || !slot.answersLate;
            }
        }
        const std::int64_t elapsed = monotonicNanoseconds() - start;
        const std::int64_t limit = waitingPromptly ? AnswerTime : BlockedAnswerTime;
        if (!waiting || elapsed >= limit)
            break;
        const std::int64_t left = limit - elapsed;
        const timespec wait{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        futexWait(sStop.answered, answered, &wait);
    }

    for (std::size_t i = 1; i < scratch.threadCount; ++i) {
        ThreadSlot& slot = scratch.threads[i];
        int expected = ThreadSlot::Signalled;
        slot.state.compare_exchange_strong(expected, ThreadSlot::Unanswered);
        if (slot.state.load() == ThreadSlot::Unanswered)
            describeUnanswered(scratch, slot);
    }
}

void resumeThreads(MinidumpScratch&)
{
    if (!sStop.installed)
        return;
    sStop.released.store(1);
    futexWake(sStop.released);
    sStop.scratch.store(nullptr);
    // The stopped threads still read the shared state on their way out of the handler.
    const std::int64_t deadline = monotonicNanoseconds() + AnswerTime;
    const timespec pause{0, 1000 * 1000};
    while (sStop.inside.load() != 0 && monotonicNanoseconds() < deadline)
        nanosleep(&pause, nullptr);
    // Ignoring the signal drops it where it is still pending on a thread that blocks it, so that
    // the host's own action never sees our requests.
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(sStop.signal, &ignore, nullptr);
    sigaction(sStop.signal, &sStop.previous, nullptr);
    sStop.installed = false;
}
} // namespace Crash
} // namespace Orlo
