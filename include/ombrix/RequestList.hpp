#ifndef OMBRIX_REQUESTLIST_HPP
#define OMBRIX_REQUESTLIST_HPP

#include <ombrix/Message.hpp>

#include <cstddef>
#include <cstdint>
#include <vector>

/// \file
/// The request list of one id, as the entity system keeps it.

namespace Ombrix
{
/// A request list sorted by priority whose sends walk a snapshot. A send shares the current
/// version of the list instead of copying it; a change made while a send holds that version
/// goes to a fresh copy, so the send keeps seeing the list as it was when it began.
class RequestList
{
public:
    RequestList() = default;
    RequestList(RequestList&& other) noexcept;
    RequestList& operator=(RequestList&& other) noexcept;
    RequestList(const RequestList&) = delete;
    RequestList& operator=(const RequestList&) = delete;
    ~RequestList();

    /// The first entry, in call order.
    const RequestEntry* begin() const;
    /// One past the last entry.
    const RequestEntry* end() const;
    /// Number of entries.
    std::size_t size() const;
    /// True when the list holds no entry.
    bool empty() const;

    /// Inserts before the first entry whose priority is not less than the new one's.
    void insert(const RequestEntry& entry);
    /// Removes every entry of the component; returns how many were removed.
    std::size_t removeAll(const Component* component);
    /// Moves the component's first entry to a new priority; false when it has none.
    bool reprioritize(const Component* component, std::int32_t priority);

private:
    friend class EntitySystem;
    struct Version;
    class Share;

    /// The entries, unshared first when a send is walking them.
    std::vector<RequestEntry>& edit();

    Version* mVersion = nullptr;
};
} // namespace Ombrix

#endif
