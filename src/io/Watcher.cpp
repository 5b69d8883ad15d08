#include <orlo/FileSystem.hpp>

#include "io/DirectoryScan.hpp"
#include "io/FolderNotifier.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>

namespace Orlo
{
namespace
{
// An archive may claim any time at all; the product must not overflow.
std::int64_t toMicroseconds(std::int64_t seconds)
{
    std::int64_t microseconds = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t(1000000), &microseconds))
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return microseconds;
}

// Records a file's time; a new file or a moved time is appended to `changed`, when given.
void noteTime(std::unordered_map<std::string, std::int64_t>& times, const std::string& name, std::int64_t seconds,
              std::vector<std::string>* changed)
{
    const std::int64_t time = toMicroseconds(seconds);
    const auto [entry, isNew] = times.try_emplace(name, time);
    if (isNew || entry->second != time) {
        entry->second = time;
        if (changed)
            changed->push_back(name);
    }
}

// Each watcher's change notification, kept beside the watcher so that the exported class keeps
// the layout that hosts were compiled against.
class Notifiers
{
public:
    void add(const FileSystem::Watcher* watcher, std::unique_ptr<FolderNotifier> notifier)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mNotifiers[watcher] = std::move(notifier);
    }

    void remove(const FileSystem::Watcher* watcher)
    {
        std::unique_ptr<FolderNotifier> removed;
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto entry = mNotifiers.find(watcher);
        if (entry != mNotifiers.end()) {
            removed = std::move(entry->second);
            mNotifiers.erase(entry);
        }
    }

    /// Null when the watcher has none (its notifier could not be made).
    FolderNotifier* of(const FileSystem::Watcher* watcher)
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        const auto entry = mNotifiers.find(watcher);
        return entry == mNotifiers.end() ? nullptr : entry->second.get();
    }

private:
    std::mutex mMutex;
    std::unordered_map<const FileSystem::Watcher*, std::unique_ptr<FolderNotifier>> mNotifiers;
};

// Never destroyed: a watcher may outlive the library's static objects (a host's static entity system).
Notifiers& notifiers()
{
    static Notifiers* const all = new Notifiers;
    return *all;
}
} // namespace

FileSystem::Watcher::Watcher(const std::string& path, const std::string& pattern)
    : Ombrix::Component("Orlo.Filesystem.Watcher"), mPath(path), mPattern(pattern)
{
    // Watching starts before the first listing, so a change made while it runs is seen too.
    auto notifier = std::make_unique<FolderNotifier>(mPath);
    updateList(nullptr);
    notifiers().add(this, std::move(notifier));
}

FileSystem::Watcher::Watcher(const Watcher& other)
    : Ombrix::Component(other), mPath(other.mPath), mPattern(other.mPattern), mModTimes(other.mModTimes),
      mPending(other.mPending), mPendingNames(other.mPendingNames)
{
    // The copied times are as current as the original's last step; what changed since then
    // was told to the original, so the copy's first step lists the folder again.
    auto notifier = std::make_unique<FolderNotifier>(mPath);
    notifier->invalidate();
    notifiers().add(this, std::move(notifier));
}

FileSystem::Watcher::~Watcher()
{
    notifiers().remove(this);
}

void FileSystem::Watcher::addedToEntity()
{
    requestMessage("Orlo.Core.Update", &Watcher::fixedUpdate, false);
}

std::vector<std::string> FileSystem::Watcher::takeChangedFiles()
{
    std::vector<std::string> taken;
    taken.swap(mPending);
    mPendingNames.clear();
    return taken;
}

void FileSystem::Watcher::fixedUpdate(const Ombrix::Message&)
{
    FolderChanges changes;
    if (FolderNotifier* notifier = notifiers().of(this))
        notifier->collect(changes);
    else
        changes.everything = true;

    std::vector<std::string> changed;
    if (changes.everything) {
        updateList(&changed);
    } else if (!changes.names.empty()) {
        // Only these entries can have moved; a listing would give them in name order.
        std::vector<std::string> names(changes.names.begin(), changes.names.end());
        std::sort(names.begin(), names.end());
        std::int64_t seconds = 0;
        for (const std::string& name : names) {
            if (scanEntry(mPath, name, mPattern, seconds))
                noteTime(mModTimes, name, seconds, &changed);
        }
    }
    for (std::string& name : changed) {
        if (mPendingNames.insert(name).second)
            mPending.push_back(std::move(name));
    }
}

bool FileSystem::Watcher::updateList(std::vector<std::string>* changed)
{
    // The time comes from the listing's own status query: a second query could find the file
    // gone (an editor saving by rename), and such a file is simply not in this step's listing.
    for (const ScannedFile& file : scanFiles(mPath, mPattern, false))
        noteTime(mModTimes, file.name, file.modTime, changed);
    return changed && !changed->empty();
}
} // namespace Orlo
