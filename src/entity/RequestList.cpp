/*
 * Keeps request entries in ascending priority in a version that the list and running sends share.
 * Reads use the current version directly, while changes go through edit(), which leaves a version
 * to the sends still holding it and continues on a copy. A null version stands for an empty list,
 * and the last holder to let go deletes the version.
 */
#include <ombrix/RequestList.hpp>

#include "RequestListShare.hpp"

#include <algorithm>
#include <utility>

namespace Ombrix
{
namespace
{
void insertSorted(std::vector<RequestEntry>& entries, RequestEntry entry)
{
    // Before the first entry whose priority is not less: among equal priorities the newest comes first.
    auto place = std::lower_bound(entries.begin(), entries.end(), entry.priority,
        [](const RequestEntry& existing, std::int32_t priority) { return existing.priority < priority; });
    entries.insert(place, std::move(entry));
}
} // namespace

RequestList::RequestList(RequestList&& other) noexcept : mVersion(std::exchange(other.mVersion, nullptr))
{
}

RequestList& RequestList::operator=(RequestList&& other) noexcept
{
    if (this != &other) {
        // The old share is dropped when this block ends, so a version that a send still walks
        // lives on until that send is done.
        RequestList old(std::move(*this));
        mVersion = std::exchange(other.mVersion, nullptr);
    }
    return *this;
}

RequestList::~RequestList()
{
    if (mVersion && --mVersion->shares == 0)
        delete mVersion;
}

const RequestEntry* RequestList::begin() const
{
    return mVersion ? mVersion->entries.data() : nullptr;
}

const RequestEntry* RequestList::end() const
{
    return mVersion ? mVersion->entries.data() + mVersion->entries.size() : nullptr;
}

std::size_t RequestList::size() const
{
    return mVersion ? mVersion->entries.size() : 0;
}

bool RequestList::empty() const
{
    return size() == 0;
}

std::vector<RequestEntry>& RequestList::edit()
{
    if (!mVersion) {
        mVersion = new Version;
    } else if (mVersion->shares > 1) {
        // A send is walking this version: it keeps it, and the list moves on to a copy.
        Version* copy = new Version{mVersion->entries, 1};
        --mVersion->shares;
        mVersion = copy;
    }
    return mVersion->entries;
}

void RequestList::insert(const RequestEntry& entry)
{
    insertSorted(edit(), entry);
}

std::size_t RequestList::removeAll(const Component* component)
{
    auto owned = [component](const RequestEntry& entry) { return entry.component == component; };
    // Counting first means that a component without entries here never causes a copy of a shared
    // version.
    const std::size_t count = static_cast<std::size_t>(std::count_if(begin(), end(), owned));
    if (count != 0) {
        std::vector<RequestEntry>& entries = edit();
        entries.erase(std::remove_if(entries.begin(), entries.end(), owned), entries.end());
    }
    return count;
}

// Moves only the first entry found for the component; further entries of its own keep their
// priority.
bool RequestList::reprioritize(const Component* component, std::int32_t priority)
{
    const RequestEntry* found = std::find_if(begin(), end(),
        [component](const RequestEntry& entry) { return entry.component == component; });
    if (found == end())
        return false;
    // edit() may switch to a copy, leaving the pointer in the old version, but the index fits
    // both.
    const auto index = found - begin();
    std::vector<RequestEntry>& entries = edit();
    RequestEntry moved = std::move(entries[static_cast<std::size_t>(index)]);
    entries.erase(entries.begin() + index);
    moved.priority = priority;
    // The moved entry goes ahead of those already at its new priority: with 1, 2, 2, raising the
    // first to 2 puts it before both others.
    insertSorted(entries, std::move(moved));
    return true;
}
} // namespace Ombrix
