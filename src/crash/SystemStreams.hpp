#ifndef ORLO_CRASH_SYSTEMSTREAMS_HPP
#define ORLO_CRASH_SYSTEMSTREAMS_HPP

#include "crash/DumpFile.hpp"

#include <cstddef>

namespace Orlo
{
namespace Crash
{
/// The processor and the kernel: x86-64 Linux, the processor's identification and count, and
/// "Linux <release> <version> <machine>" in place of a service pack.
Format::Location appendSystemInfo(DumpFile& file, MinidumpScratch& scratch);

/// The process's id and, where /proc tells its start, its creation time and the processor time
/// it used.
Format::Location appendMiscInfo(DumpFile& file, MinidumpScratch& scratch);

/// One entry for every mapping of the maps already read into the scratch: its range, access
/// and kind (a module's image, another mapped file, or private memory). The scratch's module
/// table, `moduleCount` entries, tells images apart.
Format::Location appendMemoryInfoList(DumpFile& file, const MinidumpScratch& scratch, std::size_t moduleCount);
} // namespace Crash
} // namespace Orlo

#endif
