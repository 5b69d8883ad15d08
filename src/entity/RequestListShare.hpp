#ifndef OMBRIX_SRC_REQUESTLISTSHARE_HPP
#define OMBRIX_SRC_REQUESTLISTSHARE_HPP

#include <ombrix/RequestList.hpp>

#include <cstddef>
#include <vector>

namespace Ombrix
{
// One version of a request list. The list itself holds one share; every send walking this
// version holds another, and the version is never changed while more than one share exists.
struct RequestList::Version
{
    std::vector<RequestEntry> entries;
    std::size_t shares = 1;
};

// A send's hold on the version of a list that was current when the send began. The counts are
// plain integers: they change only inside the system's operations, which run one at a time
// (under the tables lock in thread-safe mode).
class RequestList::Share
{
public:
    explicit Share(const RequestList& list) : mVersion(list.mVersion)
    {
        if (mVersion)
            ++mVersion->shares;
    }
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share()
    {
        if (mVersion && --mVersion->shares == 0)
            delete mVersion;
    }

    const RequestEntry* begin() const { return mVersion ? mVersion->entries.data() : nullptr; }
    const RequestEntry* end() const
    {
        return mVersion ? mVersion->entries.data() + mVersion->entries.size() : nullptr;
    }

private:
    Version* mVersion;
};
} // namespace Ombrix

#endif
