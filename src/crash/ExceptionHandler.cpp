#include "crash/ExceptionHandler.hpp"

#include "crash/MinidumpWriter.hpp"
#include "crash/ProcessThreads.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace Orlo
{
namespace Crash
{
namespace
{
const int Signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t AltStackSize = 64 * 1024;

std::atomic<ExceptionHandler*> sInstalled{nullptr};

// 0: no crash yet; 1: a crash is being handled; 2: it has been handled and the actions restored.
std::atomic<int> sCrashState{0};
CrashInfo sCrash;

// An alternate stack that is still set on a thread other than the one that removed the handler.
char* sOrphanAltStack = nullptr;

pid_t currentThread()
{
    return static_cast<pid_t>(syscall(SYS_gettid));
}

void resetToDefault(int signal)
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Makes the signal come again once the handler returns: a fault repeats by itself when its
// instruction runs again; a signal that was sent (raise, abort, kill) is sent again.
void raiseAgain(int signal, const siginfo_t* info)
{
    if (info == nullptr || info->si_code <= 0)
        syscall(SYS_tgkill, static_cast<long>(getpid()), static_cast<long>(currentThread()), static_cast<long>(signal));
}

bool writeByte(int fd, char byte)
{
    for (;;) {
        const ssize_t n = write(fd, &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool readByte(int fd, char& byte)
{
    for (;;) {
        const ssize_t n = read(fd, &byte, 1);
        if (n == 1)
            return true;
        if (n < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// A version 4 GUID in the form 8-4-4-4-12 of lowercase hexadecimal digits.
void makeGuid(char* id)
{
    unsigned char bytes[16] = {};
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const long n = syscall(SYS_getrandom, bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        // No random source: the time and the process still give a name no earlier dump has.
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const std::uint64_t mix[2] = {static_cast<std::uint64_t>(now.tv_sec) ^ (static_cast<std::uint64_t>(getpid()) << 40),
                                      static_cast<std::uint64_t>(now.tv_nsec)};
        std::memcpy(bytes, mix, sizeof bytes);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);
    std::snprintf(id, 37, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0], bytes[1],
                  bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10], bytes[11],
                  bytes[12], bytes[13], bytes[14], bytes[15]);
}
} // namespace

ExceptionHandler::ExceptionHandler(const std::string& dumpFolder, Callback callback, void* context, int handlerTypes)
    : mDumpFolder(dumpFolder), mCallback(callback), mContext(context), mCaught(), mPrevious(), mPreviousAltStack(),
      mProcess(getpid()), mRequest{-1, -1}, mDone{-1, -1}, mThreadId(0)
{
    ExceptionHandler* none = nullptr;
    if (!sInstalled.compare_exchange_strong(none, this))
        throw std::logic_error("A crash handler is already installed");
    sCrashState.store(0);
    try {
        if (pipe2(mRequest, O_CLOEXEC) != 0 || pipe2(mDone, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "Cannot create the crash handler's pipes");
        mScratch.reset(new MinidumpScratch);

        // A stack overflow leaves no room to run the signal handler on the thread's own stack.
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && ((current.ss_flags & SS_DISABLE) != 0 || current.ss_size < AltStackSize)) {
            mAltStack.reset(new char[AltStackSize]);
            stack_t ours{};
            ours.ss_sp = mAltStack.get();
            ours.ss_size = AltStackSize;
            if (sigaltstack(&ours, &mPreviousAltStack) != 0)
                mAltStack.reset();
        }

        mThread = std::thread([this] { run(); });
    } catch (...) {
        release();
        throw;
    }

    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = &ExceptionHandler::onSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : Signals)
        sigaddset(&action.sa_mask, signal);
    for (int i = 0; i < SignalCount; ++i) {
        const int signal = Signals[i];
        const bool wanted = signal == SIGABRT ? (handlerTypes & (HandlerInvalidParameter | HandlerPureCall)) != 0
                                              : (handlerTypes & HandlerException) != 0;
        mCaught[i] = wanted && sigaction(signal, &action, &mPrevious[i]) == 0;
    }
}

ExceptionHandler::~ExceptionHandler()
{
    restoreActions(false);
    release();
}

void ExceptionHandler::release()
{
    if (mThread.joinable()) {
        writeByte(mRequest[1], 'q');
        mThread.join();
    }
    for (int* pipe : {mRequest, mDone}) {
        for (int i = 0; i < 2; ++i) {
            if (pipe[i] >= 0)
                close(pipe[i]);
            pipe[i] = -1;
        }
    }
    if (mAltStack) {
        stack_t current{};
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == mAltStack.get())
            sigaltstack(&mPreviousAltStack, nullptr);
        else
            sOrphanAltStack = mAltStack.release(); // still the stack of the thread that installed it
    }
    sInstalled.store(nullptr);
}

void ExceptionHandler::restoreActions(bool handled)
{
    for (int i = 0; i < SignalCount; ++i) {
        if (!mCaught[i])
            continue;
        if (handled)
            resetToDefault(Signals[i]);
        else
            sigaction(Signals[i], &mPrevious[i], nullptr);
        mCaught[i] = false;
    }
}

// Runs on the crashing thread, possibly on the alternate stack: only async-signal-safe calls.
void ExceptionHandler::onSignal(int signal, siginfo_t* info, void* context)
{
    // A previous action that repairs the fault lets the thread go on: it must find errno as it was.
    struct ErrnoGuard
    {
        int value = errno;
        ~ErrnoGuard() { errno = value; }
    } errnoGuard;

    ExceptionHandler* self = sInstalled.load();
    if (self == nullptr || getpid() != self->mProcess) {
        // Removed meanwhile, or inherited by a forked child whose handler thread does not exist.
        if (self != nullptr)
            self->restoreActions(false);
        else
            resetToDefault(signal);
        raiseAgain(signal, info);
        return;
    }

    int idle = 0;
    if (!sCrashState.compare_exchange_strong(idle, 1)) {
        if (currentThread() == self->mThreadId.load()) {
            // Writing the dump crashed: nothing is left to try.
            resetToDefault(signal);
        } else {
            // Another thread's crash is being handled; this one follows once it is over.
            const timespec pause{0, 10 * 1000 * 1000};
            while (sCrashState.load() != 2)
                nanosleep(&pause, nullptr);
        }
        raiseAgain(signal, info);
        return;
    }

    sCrash.signal = signal;
    sCrash.info = info;
    sCrash.context = static_cast<const ucontext_t*>(context);
    sCrash.threadId = currentThread();
    std::atomic_thread_fence(std::memory_order_release);
    char answer = 'p';
    if (!writeByte(self->mRequest[1], 'c') || !readByte(self->mDone[0], answer))
        answer = 'p';
    self->restoreActions(answer == 'h');
    sCrashState.store(2);
    raiseAgain(signal, info);
}

void ExceptionHandler::run()
{
    mThreadId.store(currentThread());
    // The host's own signals are not for this thread; a crash of it still reaches the handler.
    sigset_t blocked;
    sigfillset(&blocked);
    for (const int signal : Signals)
        sigdelset(&blocked, signal);
    pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    char request = 0;
    while (readByte(mRequest[0], request) && request == 'c') {
        std::atomic_thread_fence(std::memory_order_acquire);
        char id[37];
        const bool written = writeDump(id);
        bool handled = written;
        if (mCallback != nullptr) {
            try {
                handled = mCallback(mDumpFolder.c_str(), id, mContext, written);
            } catch (...) {
                handled = false;
            }
        }
        writeByte(mDone[1], handled ? 'h' : 'p');
    }
}

bool ExceptionHandler::writeDump(char* id)
{
    makeGuid(id);
    char path[4096];
    const int length = std::snprintf(path, sizeof path, "%s/%s.dmp", mDumpFolder.c_str(), id);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path)
        return false;
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // The other threads hold still while their registers and stacks are copied, and go on
    // before the callback, which may need a lock that one of them holds (the standard streams').
    stopThreads(*mScratch, sCrash, mThreadId.load());
    bool written = writeMinidump(fd, sCrash, *mScratch);
    resumeThreads(*mScratch);
    if (close(fd) != 0)
        written = false;
    if (!written)
        unlink(path); // a partial dump would only mislead whoever reads it
    return written;
}
} // namespace Crash
} // namespace Orlo
