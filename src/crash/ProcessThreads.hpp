#ifndef ORLO_CRASH_PROCESSTHREADS_HPP
#define ORLO_CRASH_PROCESSTHREADS_HPP

#include "crash/MinidumpWriter.hpp"

#include <sys/types.h>

namespace Orlo
{
namespace Crash
{
/// Lists the threads of the process in `scratch.threads`, the crashing thread first and `skip`
/// (the thread that writes the dump) left out, and stops all the others so that their registers
/// and stacks hold still: each is sent a signal whose handler publishes its registers and waits.
/// A thread that has not answered within two seconds (within 0.2 seconds when it blocks that
/// signal) is marked unanswered, with its stack and instruction pointers where the kernel tells
/// them (while it waits in a system call); a thread that ended meanwhile is marked gone.
/// Allocates nothing and takes no lock.
void stopThreads(MinidumpScratch& scratch, const CrashInfo& crash, pid_t skip);

/// Lets the threads stopped by stopThreads go on and puts the stop signal's action back.
void resumeThreads(MinidumpScratch& scratch);
} // namespace Crash
} // namespace Orlo

#endif
