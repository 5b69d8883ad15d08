#ifndef ORLO_CRASH_MINIDUMPWRITER_HPP
#define ORLO_CRASH_MINIDUMPWRITER_HPP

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

/// Memory set aside when the handler is installed, so that writing a dump allocates nothing:
/// the crashing thread may hold the allocator's lock.
struct MinidumpScratch
{
    static constexpr std::size_t MapsCapacity = 512 * 1024;
    static constexpr std::size_t StackCapacity = 64 * 1024;
    static constexpr std::size_t CodeBytes = 256;
    static constexpr std::size_t ModuleCapacity = 1024;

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
};

/// Writes a minidump of the crash described by `crash` to the open file `fd`: system
/// information, the exception with the crashing thread's registers, that thread with its
/// stack, the modules mapped from files, and the memory around the faulting instruction.
/// Returns false when the file could not be written in full.
bool writeMinidump(int fd, const CrashInfo& crash, MinidumpScratch& scratch);
} // namespace Crash
} // namespace Orlo

#endif
