#include "io/FolderNotifier.hpp"

#include "io/Generation.hpp"

#include <physfs.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace Orlo
{
namespace
{
// A folder's own removal, move, unmounting or attribute change (its permissions decide whether
// PhysicsFS may look inside).
constexpr std::uint32_t SelfEvents = IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
// Entries arriving or leaving.
constexpr std::uint32_t EntryEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;

constexpr std::uint32_t ParentMask = SelfEvents | IN_ONLYDIR;
constexpr std::uint32_t WaitingMask = SelfEvents | EntryEvents | IN_ONLYDIR;
// A write moves a file's time (IN_MODIFY), so does setting it (IN_ATTRIB).
constexpr std::uint32_t BackingMask = SelfEvents | EntryEvents | IN_MODIFY | IN_ONLYDIR;
constexpr std::uint32_t ArchiveMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

constexpr std::size_t EventBufferSize = 16 * (sizeof(inotify_event) + NAME_MAX + 1);

// File systems whose changes made elsewhere (on another machine, or below a user-space file
// system) raise no event here.
bool changesGoUnnotified(const std::string& path)
{
    struct statfs info;
    if (statfs(path.c_str(), &info) != 0)
        return true;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:     // NFS
    case 0x517BUL:     // SMB
    case 0xFF534D42UL: // CIFS
    case 0xFE534D42UL: // SMB2
    case 0x65735546UL: // FUSE
    case 0x01021997UL: // 9P
    case 0x00C36400UL: // Ceph
    case 0x5346414FUL: // AFS
    case 0x73757245UL: // Coda
        return true;
    default:
        return false;
    }
}

/// The parts of a path of the virtual file system as PhysicsFS reads it: separators at the start,
/// doubled or at the end are dropped. None when the path is refused (by PhysicsFS, or by the
/// file system service for a NUL byte).
std::optional<std::vector<std::string>> virtualParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        std::string part = path.substr(start, end - start);
        if (part == "." || part == ".." || part.find_first_of(std::string(":\\\0", 3)) != std::string::npos)
            return std::nullopt;
        if (!part.empty())
            parts.push_back(std::move(part));
        start = end + 1;
    }
    return parts;
}

/// The parts of a real absolute path, each non-empty.
std::vector<std::string> realParts(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string absolute(const std::string& path)
{
    if (!path.empty() && path.front() == '/')
        return path;
    const std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
    return cwd ? std::string(cwd.get()) + "/" + path : path;
}

struct FreeList
{
    void operator()(char** list) const { PHYSFS_freeList(list); }
};

struct SearchPathComparison
{
    const std::vector<std::string>* dirs;
    std::size_t index;
    bool differs;
};

void compareEntry(void* data, const char* dir)
{
    auto& comparison = *static_cast<SearchPathComparison*>(data);
    if (comparison.index >= comparison.dirs->size() || (*comparison.dirs)[comparison.index] != dir)
        comparison.differs = true;
    ++comparison.index;
}
} // namespace

FolderNotifier::FolderNotifier(const std::string& folder) : mFolder(folder)
{
    rebuild();
}

FolderNotifier::~FolderNotifier()
{
    closeInotify();
}

void FolderNotifier::collect(FolderChanges& changes)
{
    if (!mStale && !searchPathChanged()) {
        if (!mNotifying) {
            changes.everything = true;
            return;
        }
        if (mFd >= 0)
            readEvents(changes);
        if (!mStale)
            return;
    }
    // The watches are made before the caller rescans, so nothing that happens during the rescan
    // goes unseen.
    rebuild();
    changes.everything = true;
}

bool FolderNotifier::searchPathChanged() const
{
    const bool running = PHYSFS_isInit() != 0;
    if (running != mRunning || vfsGeneration() != mGeneration || mountCount() != mMountCount)
        return true;
    if (!running)
        return false;
    if ((PHYSFS_symbolicLinksPermitted() != 0) != mSymlinks)
        return true;
    SearchPathComparison comparison{&mDirs, 0, false};
    PHYSFS_getSearchPathCallback(compareEntry, &comparison);
    if (comparison.differs || comparison.index != mDirs.size())
        return true;
    for (std::size_t i = 0; i < mDirs.size(); ++i) {
        const char* mountPoint = PHYSFS_getMountPoint(mDirs[i].c_str());
        if (!mountPoint || mMountPoints[i] != mountPoint)
            return true;
    }
    // PhysicsFS reads a relative mount from the working folder of the moment.
    if (!mWorkingFolder.empty()) {
        char current[PATH_MAX];
        if (!getcwd(current, sizeof current) || mWorkingFolder != current)
            return true;
    }
    return false;
}

void FolderNotifier::rebuild()
{
    // A fresh instance drops the old watches and any event still queued for them.
    closeInotify();
    mRoles.clear();
    mStale = false;
    mNotifying = false;
    mDirs.clear();
    mMountPoints.clear();
    mGeneration = vfsGeneration();
    mMountCount = mountCount();
    mRunning = PHYSFS_isInit() != 0;
    if (!mRunning) {
        // No folder has entries until PhysicsFS runs again, which the next look notices.
        mNotifying = true;
        return;
    }
    mSymlinks = PHYSFS_symbolicLinksPermitted() != 0;
    if (const std::unique_ptr<char*, FreeList> list{PHYSFS_getSearchPath()}) {
        for (char** entry = list.get(); *entry; ++entry) {
            const char* mountPoint = PHYSFS_getMountPoint(*entry);
            mDirs.emplace_back(*entry);
            mMountPoints.emplace_back(mountPoint ? mountPoint : "");
        }
    }
    mWorkingFolder.clear();
    if (std::any_of(mDirs.begin(), mDirs.end(), [](const std::string& dir) { return dir.empty() || dir[0] != '/'; })) {
        const std::unique_ptr<char, void (*)(void*)> cwd(getcwd(nullptr, 0), std::free);
        mWorkingFolder = cwd ? cwd.get() : "/";
    }
    // A link may lead anywhere, where no watch of ours would see a change.
    if (mSymlinks)
        return;
    mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (mFd < 0)
        return;
    if (!watchBackings()) {
        closeInotify();
        mRoles.clear();
        return;
    }
    mNotifying = true;
}

bool FolderNotifier::watchBackings()
{
    const std::optional<std::vector<std::string>> parts = virtualParts(mFolder);
    if (!parts)
        return true; // PhysicsFS refuses the folder: it never has entries
    for (std::size_t i = 0; i < mDirs.size(); ++i) {
        const std::optional<std::vector<std::string>> mountParts = virtualParts(mMountPoints[i]);
        if (!mountParts || mountParts->size() > parts->size() ||
            !std::equal(mountParts->begin(), mountParts->end(), parts->begin()))
            continue; // contributes no file to the folder, at most a fixed sub-folder
        const std::string& dir = mDirs[i];
        struct stat info;
        const bool exists = stat(dir.c_str(), &info) == 0;
        if (exists && S_ISREG(info.st_mode)) {
            // PhysicsFS read the archive's directory when it was mounted; watching the file
            // itself is enough to be told of a change to it.
            mSeenReal.insert(dir);
            bool missing = false;
            if (!addWatch(dir, ArchiveMask, {Role::Archive, {}}, missing) || missing)
                return false;
            continue;
        }
        if (exists && S_ISDIR(info.st_mode))
            mSeenReal.insert(dir);
        else if (mSeenReal.count(dir) == 0)
            return false; // never a real folder or file (a mount from memory): nothing to watch
        // A folder, or one that was a folder and is gone: watch the way to where it would be.
        const std::string root = absolute(dir);
        std::string folder = root;
        for (auto part = parts->begin() + static_cast<std::ptrdiff_t>(mountParts->size()); part != parts->end();
             ++part)
            folder += "/" + *part;
        if (!watchFolder(folder, realParts(root).size()))
            return false;
    }
    return true;
}

// `firstOwnPart` parts of the path lead to the mounted folder; the parts after it are inside
// the mount, where PhysicsFS follows no symbolic link, so neither do the watches.
bool FolderNotifier::watchFolder(const std::string& path, std::size_t firstOwnPart)
{
    const std::vector<std::string> parts = realParts(path);
    std::string prefix = "/";
    std::string parent;
    for (std::size_t depth = 0;; ++depth) {
        const bool target = depth == parts.size();
        std::uint32_t mask = target ? BackingMask : ParentMask;
        if (depth > firstOwnPart)
            mask |= IN_DONT_FOLLOW;
        bool missing = false;
        if (!addWatch(prefix, mask, {target ? Role::Backing : Role::Parent, {}}, missing))
            return false;
        if (missing) {
            if (depth == 0)
                return false;
            // The deepest existing folder waits for the missing one.
            const std::uint32_t waiting = WaitingMask | (depth - 1 > firstOwnPart ? IN_DONT_FOLLOW : 0);
            bool parentMissing = false;
            return addWatch(parent, waiting, {Role::Waiting, parts[depth - 1]}, parentMissing) && !parentMissing &&
                   !changesGoUnnotified(parent);
        }
        if (target)
            return !changesGoUnnotified(prefix);
        parent = prefix;
        if (depth > 0)
            prefix += "/";
        prefix += parts[depth];
    }
}

bool FolderNotifier::addWatch(const std::string& path, std::uint32_t mask, Role role, bool& missing)
{
    // One inode watched for several reasons keeps one watch, with the masks added up.
    const int wd = inotify_add_watch(mFd, path.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) {
        missing = errno == ENOENT || errno == ENOTDIR;
        return missing;
    }
    mRoles[wd].push_back(std::move(role));
    return true;
}

void FolderNotifier::readEvents(FolderChanges& changes)
{
    if (mBuffer.empty())
        mBuffer.resize(EventBufferSize);
    for (;;) {
        const ssize_t size = read(mFd, mBuffer.data(), mBuffer.size());
        if (size < 0 && errno == EINTR)
            continue;
        if (size < 0) {
            if (errno != EAGAIN)
                mStale = true;
            return;
        }
        if (size == 0)
            return;
        const char* next = mBuffer.data();
        const char* const end = next + size;
        while (end - next >= static_cast<std::ptrdiff_t>(sizeof(inotify_event))) {
            inotify_event event;
            std::memcpy(&event, next, sizeof event);
            const char* const nameStart = next + sizeof event;
            next = nameStart + event.len;
            if (event.mask & IN_Q_OVERFLOW) {
                mStale = true;
                continue;
            }
            const auto roles = mRoles.find(event.wd);
            if (roles == mRoles.end())
                continue;
            const std::string name(nameStart, strnlen(nameStart, event.len));
            for (const Role& role : roles->second) {
                switch (role.kind) {
                case Role::Parent:
                    mStale |= name.empty();
                    break;
                case Role::Waiting:
                    mStale |= name.empty() || name == role.next;
                    break;
                case Role::Backing:
                    if (name.empty())
                        mStale = true;
                    else
                        changes.names.insert(name);
                    break;
                case Role::Archive:
                    mStale = true;
                    break;
                }
            }
        }
    }
}

void FolderNotifier::closeInotify() noexcept
{
    if (mFd >= 0)
        close(mFd);
    mFd = -1;
}
} // namespace Orlo
