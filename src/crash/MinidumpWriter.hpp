#ifndef ORLO_CRASH_MINIDUMPWRITER_HPP
#define ORLO_CRASH_MINIDUMPWRITER_HPP

#include "crash/MinidumpFormat.hpp"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

namespace Orlo
{
namespace Crash
{
/// What the signal handler hands over about a crash: the signal, its details and the
/// crashing thread's registers, all owned by the crashing thread, which waits meanwhile.
struct CrashInfo
{
    int signal = 0;
    const siginfo_t* info = nullptr;
    const ucontext_t* context = nullptr;
    pid_t threadId = 0;
};

/// One thread of the process while a dump is written.
struct ThreadSlot
{
    enum State : int
    {
        Signalled,  ///< asked to stop, no answer yet
        Stopped,    ///< waiting in the stop handler; `context` holds its registers
        Unanswered, ///< did not stop in time, or blocks the stop signal
        Crashed,    ///< the crashing thread; `context` holds its registers at the crash
        Gone        ///< ended while the dump was being begun
    };

    pid_t id;
    std::atomic<int> state;
    const ucontext_t* context;
    bool answersLate;    ///< blocked the stop signal when asked, or a debugger holds it
    bool registersKnown; ///< unanswered, but the kernel told where it waits in a system call
    std::uint64_t stackPointer;
    std::uint64_t instructionPointer;
};

/// Memory set aside when the handler is installed, so that writing a dump allocates nothing:
/// the crashing thread may hold the allocator's lock.
struct MinidumpScratch
{
    static constexpr std::size_t MapsCapacity = 512 * 1024;
    static constexpr std::size_t StackCapacity = 128 * 1024; ///< the most kept of each thread's stack
    static constexpr std::size_t CodeBytes = 256;
    static constexpr std::size_t ModuleCapacity = 1024;
    static constexpr std::size_t ThreadCapacity = 1024;
    static constexpr std::size_t RangeCapacity = ThreadCapacity + 1; ///< every stack and the code

    struct Module
    {
        std::uint64_t base;
        std::uint64_t end;
        const char* path;
        std::size_t pathLength;
    };

    char maps[MapsCapacity];
    std::size_t mapsLength;
    unsigned char stack[StackCapacity];
    unsigned char code[CodeBytes];
    Module modules[ModuleCapacity];
    char16_t name[4096];

    ThreadSlot threads[ThreadCapacity];
    std::size_t threadCount;
    char text[8192]; ///< the directory entries and the small /proc files read while stopping threads

    Format::MemoryDescriptor ranges[RangeCapacity]; ///< the memory list, in the order kept
    std::size_t rangeCount;
};

/// Writes a minidump of the crash described by `crash` to the open file `fd`: system and
/// process information, the exception with the crashing thread's registers, every thread in
/// `scratch.threads` with its registers and stack, the modules mapped from files, the memory
/// around the faulting instruction and the process's memory map. Returns false when the file
/// could not be written in full.
bool writeMinidump(int fd, const CrashInfo& crash, MinidumpScratch& scratch);
} // namespace Crash
} // namespace Orlo

#endif
