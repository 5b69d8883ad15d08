#ifndef ORLO_CRASH_PROCESSMAPS_HPP
#define ORLO_CRASH_PROCESSMAPS_HPP

#include "crash/MinidumpWriter.hpp"

#include <cstddef>
#include <cstdint>

namespace Orlo
{
namespace Crash
{
/// One line of /proc/self/maps: "start-end perms offset dev inode   path".
struct Mapping
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t offset = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    bool shared = false;
    const char* path = nullptr; ///< into the maps text; not terminated
    std::size_t pathLength = 0;
};

/// Reads the file at `path` into `buffer` (as much as fits, terminated) and returns its length;
/// 0 with errno set when it cannot be opened. Allocates nothing.
std::size_t readWholeFile(const char* path, char* buffer, std::size_t capacity);

/// Reads /proc/self/maps into the scratch memory (as much as fits); false when nothing was read.
bool readMaps(MinidumpScratch& scratch);

/// The mapping after the one `cursor` stands at (0 for the first), moving `cursor` past it;
/// false after the last.
bool nextMapping(const MinidumpScratch& scratch, std::size_t& cursor, Mapping& mapping);

/// The mapping that holds `address`.
bool findMapping(const MinidumpScratch& scratch, std::uint64_t address, Mapping& found);

/// The first mapping that starts above `address`, no further than `distance` away.
bool findMappingAbove(const MinidumpScratch& scratch, std::uint64_t address, std::uint64_t distance, Mapping& found);

/// Fills the scratch's module table with the files mapped into the process and returns their
/// number: each module starts at the mapping of its file's offset 0 and runs over the mappings
/// of the same file that follow it.
std::size_t collectModules(MinidumpScratch& scratch);
} // namespace Crash
} // namespace Orlo

#endif
