#include <orlo/FileSystem.hpp>

#include "io/DirectoryScan.hpp"

#include <limits>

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
} // namespace

FileSystem::Watcher::Watcher(const std::string& path, const std::string& pattern)
    : Ombrix::Component("Orlo.Filesystem.Watcher"), mPath(path), mPattern(pattern)
{
    updateList(nullptr);
}

FileSystem::Watcher::Watcher(const Watcher& other) = default;

FileSystem::Watcher::~Watcher() = default;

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
    std::vector<std::string> changed;
    updateList(&changed);
    for (std::string& name : changed) {
        if (mPendingNames.insert(name).second)
            mPending.push_back(std::move(name));
    }
}

bool FileSystem::Watcher::updateList(std::vector<std::string>* changed)
{
    // The time comes from the listing's own status query: a second query could find the file
    // gone (an editor saving by rename), and such a file is simply not in this step's listing.
    for (const ScannedFile& file : scanFiles(mPath, mPattern, false)) {
        const std::int64_t time = toMicroseconds(file.modTime);
        const auto [entry, isNew] = mModTimes.try_emplace(file.name, time);
        if (isNew || entry->second != time) {
            entry->second = time;
            if (changed)
                changed->push_back(file.name);
        }
    }
    return changed && !changed->empty();
}
} // namespace Orlo
