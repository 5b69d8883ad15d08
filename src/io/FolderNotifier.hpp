#ifndef ORLO_IO_FOLDERNOTIFIER_HPP
#define ORLO_IO_FOLDERNOTIFIER_HPP

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Orlo
{
/// What may have changed in a folder of the virtual file system since the last look: either
/// some entry names of the folder, or anything at all.
struct FolderChanges
{
    bool everything = false;                  ///< rescan the whole folder
    std::unordered_set<std::string> names;    ///< entry names to look at again
};

/// Tells, cheaply, which entries of one folder of the virtual file system may have changed, from
/// the kernel's change notification (inotify) on the real folders and archives behind it.
///
/// Every mounted folder that contributes to the folder is watched, with its parents up to the
/// root, so that the folder appearing, vanishing or moving is noticed as well; a mounted archive
/// is watched as a file. A change of the search path (a mount added or removed, the virtual
/// file system restarted) is found by comparing it with the one the watches were made for, and
/// with the library's count of mounts. Whenever the watches are made again, everything is
/// reported.
///
/// Where notification cannot serve (no inotify instance or watch to be had, a backing that is
/// neither a real folder nor a real file, a network file system whose remote changes raise no
/// event, symbolic links permitted) every look reports everything, so its user polls.
///
/// Holds at most one inotify descriptor, closed with the object. Not thread-safe; never blocks.
class FolderNotifier
{
public:
    explicit FolderNotifier(const std::string& folder);
    ~FolderNotifier();
    FolderNotifier(const FolderNotifier&) = delete;
    FolderNotifier& operator=(const FolderNotifier&) = delete;

    /// Adds what may have changed since the last call (or since construction) to `changes`.
    void collect(FolderChanges& changes);
    /// Makes the next collect report everything.
    void invalidate() noexcept { mStale = true; }

private:
    /// Why a watch was made; one inotify watch may serve several reasons.
    struct Role
    {
        enum Kind
        {
            Parent,  ///< a folder above a backing: only its own removal, move or access matters
            Waiting, ///< the deepest existing folder on the way to a missing backing
            Backing, ///< a real folder behind the watched one: its entries are reported by name
            Archive  ///< a mounted archive file: any change of it reports everything
        };
        Kind kind;
        std::string next; ///< for Waiting: the missing entry whose arrival matters
    };

    bool searchPathChanged() const;
    void rebuild();
    bool watchBackings();
    bool watchFolder(const std::string& path, std::size_t firstOwnPart);
    bool addWatch(const std::string& path, std::uint32_t mask, Role role, bool& missing);
    void readEvents(FolderChanges& changes);
    void closeInotify() noexcept;

    std::string mFolder;                ///< the watched folder, as the watcher names it
    int mFd = -1;                       ///< the inotify instance, -1 when there is none
    bool mNotifying = false;            ///< false: every collect reports everything
    bool mStale = true;                 ///< the watches must be made again before the next look
    std::uint64_t mGeneration = 0;      ///< the virtual file system's generation the watches were made in
    std::uint64_t mMountCount = 0;      ///< the library's count of mounts then
    bool mRunning = false;              ///< whether PhysicsFS ran then
    bool mSymlinks = false;             ///< whether symbolic links were permitted then
    std::vector<std::string> mDirs;     ///< the search path the watches were made for
    std::vector<std::string> mMountPoints; ///< the mount point of each of mDirs
    std::string mWorkingFolder;         ///< the working folder then, when one of mDirs is relative; else empty
    std::unordered_map<int, std::vector<Role>> mRoles; ///< per watch descriptor
    std::unordered_set<std::string> mSeenReal;         ///< search path entries once seen on disk
    std::vector<char> mBuffer;          ///< for reading events
};
} // namespace Orlo

#endif
