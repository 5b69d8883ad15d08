#ifndef ORLO_FILESYSTEM_HPP
#define ORLO_FILESYSTEM_HPP

#include <orlo/Export.hpp>

#include <ombrix/Component.hpp>
#include <ombrix/Message.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/// \file
/// The engine's service over the virtual file system (PhysicsFS), and the folder watcher.

namespace Orlo
{
/// Starts the virtual file system for as long as it lives, and gives static access to its
/// configuration, folders and listings. Files themselves are opened with Orlo::File.
///
/// The engine creates the one instance in Engine::initialize and deletes it with the engine.
/// Paths on the virtual file system use "/" and are relative to the search path; PhysicsFS
/// refuses "..", ":" and "\\" in them and never follows symbolic links.
///
/// \code
/// Orlo::FileSystem::setApplicationInformation("My Studio", "MyGame", "");  // write folder: userDir()
/// Orlo::FileSystem::mount("data", "", true);
/// for (const std::string& name : Orlo::FileSystem::scanDirectory("scripts", "*.as", false))
///     load("scripts/" + name);
/// \endcode
class ORLO_API FileSystem
{
public:
    class Watcher;

    /// Starts the virtual file system with the program path (the host's argv[0]).
    /// Throws std::runtime_error "Assertion \"PHYSFS_init(path.c_str()) != 0\" failed!" when
    /// PhysicsFS refuses, for instance because it is running already.
    explicit FileSystem(const std::string& path);
    /// Shuts the virtual file system down; every file still open loses its handle.
    /// Throws std::runtime_error "Assertion \"PHYSFS_deinit() != 0\" failed!" when PhysicsFS
    /// refuses, unless another exception is already on its way out.
    ~FileSystem() noexcept(false);
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    /// Makes userDir() the write folder, puts it at the front of the search path and the program's
    /// folder at the end, followed by the archives with the extension `extName` (none when empty).
    /// Throws std::runtime_error "Assertion \"PHYSFS_setSaneConfig(...) != 0\" failed!" (the
    /// call as written) when PhysicsFS refuses; the names then stay as they were. A company or
    /// application name that is not one plain folder name ("." or holding "..", "/", "\\" or a
    /// NUL byte), or an extension holding a NUL byte, is refused first with std::runtime_error
    /// "Invalid company name: ...", "Invalid application name: ..." or "Invalid archive extension: ...".
    static void setApplicationInformation(const std::string& companyName, const std::string& appName,
                                          const std::string& extName);
    /// The per-user folder of the current company and application names ("Pellimor Studios",
    /// "Orlo" until setApplicationInformation succeeds), created if missing; empty on failure or
    /// when the virtual file system is not running.
    static std::string userDir();
    /// The folder of the program; empty when the virtual file system is not running.
    static std::string baseDir();
    /// Adds a folder or archive of the real file system to the search path at `mountPoint`
    /// ("" for the root), at the end when `appendToPath` is true; false when PhysicsFS refuses or
    /// is not running.
    static bool mount(const std::string& newDir, const std::string& mountPoint, bool appendToPath);
    /// Whether the path names a regular file in the search path (false while PhysicsFS is not
    /// running). Here and in every member that takes a path or pattern, one holding a NUL byte
    /// names nothing: it is neither a file nor a folder, mounts nothing and lists nothing.
    static bool isFile(const std::string& path);
    /// Whether the path names a folder in the search path (false while PhysicsFS is not running).
    static bool isDirectory(const std::string& path);
    /// The regular files of a folder whose names match the wildcard pattern ("*" any run, "?" one
    /// character, case-sensitive), in PhysicsFS's (alphabetical) order. With `recursive`, sub-folders are entered
    /// (whatever their names) and their files are named by their path below `dir` ("sub/a.txt").
    /// Entries that vanish while being listed are left out; nothing while PhysicsFS is not running.
    static std::vector<std::string> scanDirectory(const std::string& dir, const std::string& pattern,
                                                  bool recursive);

private:
    std::string mArgv0; ///< the program path given to PhysicsFS
};

/// A component that watches one folder of the virtual file system: on every fixed step
/// ("Orlo.Core.Update") it notes each matching file of the folder (not of its sub-folders) that
/// appeared or whose modification time (in whole seconds) moved since the step before.
///
/// The files present at construction are recorded, not reported. A file that is deleted keeps
/// its last time; when it comes back with another time it is reported again.
///
/// The kernel's change notification (inotify) tells the watcher which files to look at again,
/// so a step costs next to nothing while nothing changes, whatever the size of the folder; the
/// mounted folders and archives behind the watched folder are followed as the search path
/// changes. Where notification cannot serve (no inotify instance to be had, a mount from
/// memory, a network file system, symbolic links permitted), the watcher lists its folder on
/// every step instead, with the same results. Each watcher holds one inotify descriptor while
/// it lives; the watcher creates no thread and never blocks.
///
/// \code
/// // Components must come from a factory: one made with a bare `new` is not valid.
/// entities.registerComponent("Orlo.Filesystem.Watcher",
///     [] { return new Orlo::FileSystem::Watcher("scripts", "*.as"); });
/// auto* watcher = static_cast<Orlo::FileSystem::Watcher*>(
///     entities.createComponent("Orlo.Filesystem.Watcher"));
/// entities.addComponent(entities.createEntity(), watcher);
/// // ... after each Engine::update:
/// for (const std::string& name : watcher->takeChangedFiles())
///     reload("scripts/" + name);
/// \endcode
class ORLO_API FileSystem::Watcher : public Ombrix::Component
{
public:
    /// Watches `path` for files whose names match `pattern` (the syntax of scanDirectory), and
    /// records the times of the files that are there now. Its component name is
    /// "Orlo.Filesystem.Watcher".
    Watcher(const std::string& path, const std::string& pattern);
    /// Copies the folder, the pattern, the recorded times and the changes not yet taken.
    Watcher(const Watcher& other);
    ~Watcher() override;

    /// Requests "Orlo.Core.Update" globally, at priority 0, to rescan on every fixed step.
    void addedToEntity() override;

    /// The files that appeared or changed since the last call, each named once, in the order
    /// they were first noticed; the watcher forgets them.
    std::vector<std::string> takeChangedFiles();

private:
    /// Rescans the folder; the step's length in the payload is not needed.
    void fixedUpdate(const Ombrix::Message& message);
    /// Rescans the folder and records every file's time; appends the new and changed files to
    /// `changed` unless it is null, and returns whether `changed` is non-empty afterwards.
    bool updateList(std::vector<std::string>* changed);

    std::string mPath;                                  ///< the watched folder
    std::string mPattern;                               ///< the pattern a file name must match
    std::unordered_map<std::string, std::int64_t> mModTimes; ///< last time seen per name, microseconds
    std::vector<std::string> mPending;                  ///< changes not yet taken, in order
    std::unordered_set<std::string> mPendingNames;      ///< the names in mPending
};
} // namespace Orlo

#endif
