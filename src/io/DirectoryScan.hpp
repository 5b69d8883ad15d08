#ifndef ORLO_IO_DIRECTORYSCAN_HPP
#define ORLO_IO_DIRECTORYSCAN_HPP

#include <cstdint>
#include <string>
#include <vector>

namespace Orlo
{
/// One regular file found by scanFiles.
struct ScannedFile
{
    std::string name;     ///< the entry name, prefixed with its sub-folder path when found below the folder
    std::int64_t modTime; ///< PhysicsFS's modification time in whole seconds (-1 when unknown)
};

/// The regular files of a folder of the virtual file system whose entry names match the pattern,
/// in enumeration order, each sub-folder's files (when `recursive`) where the sub-folder stands.
/// The status of an entry is queried once, by this scan, and only when its name matches or (when
/// `recursive`) it may be a sub-folder: an entry whose query fails (it vanished after the
/// enumeration, or its name is not a legal path) is not a file and is left out. Nothing when the
/// folder cannot be enumerated or the virtual file system is not running.
std::vector<ScannedFile> scanFiles(const std::string& folder, const std::string& pattern, bool recursive);

/// Whether scanFiles of `folder` with `pattern`, not recursive, would list the entry `name` now,
/// by the same rules; if so, `seconds` receives its modification time (-1 when unknown). The
/// name is matched before its status is queried.
bool scanEntry(const std::string& folder, const std::string& name, const std::string& pattern, std::int64_t& seconds);

/// The folder and an entry name inside it, joined with PhysicsFS's separator.
std::string joinPath(const std::string& folder, const std::string& name);
} // namespace Orlo

#endif
