/*
 * Registers, removes and reprioritizes the requests of components, and delivers messages to them
 * through their callbacks. A change to a frozen id is queued on its lock instead of being made
 * here. Sends and notices walk a share of a list, so callbacks may change the tables meanwhile,
 * and a DispatchScope tells which requesters have gone since the walk began. Pointers and
 * iterators into the tables therefore must not be used across a callback without a new lookup.
 */
#include <ombrix/EntitySystem.hpp>

#include "DispatchScope.hpp"
#include "TableGuard.hpp"
#include "RequestListShare.hpp"

#include <algorithm>
#include <stdexcept>

namespace Ombrix
{
// Returns 0 when the change was queued, which callers take to mean that nothing is left to do now.
// The queue argument selects the list of the lock that receives it, so one check serves
// registrations and removals, global and local.
RequestId EntitySystem::admit(const RequestKey& key, const RequestEntry& entry, const char* invalidText,
    RequestLock::Queue RequestLock::*queue)
{
    // One whose destruction is under way is still valid while its removal is told, but any
    // request it registered then would outlive it.
    if (!entry.component || !entry.component->isValid() || entry.component->mRetired)
        throw std::runtime_error(invalidText);
    const RequestId id = getOrCreateId(key.kind, key.name);
    if (RequestLock* lock = frozenLock(id)) {
        ((*lock).*queue).emplace_back(key, entry);
        mHasDeferred = true;
        return 0;
    }
    return id;
}

EntityRecord* EntitySystem::findEntity(EntityId id) const
{
    if (id == 0)
        return nullptr;
    auto found = mEntities.find(id);
    return found == mEntities.end() ? nullptr : found->second.get();
}

void EntitySystem::registerGlobalRequest(const RequestKey& key, const RequestEntry& entry)
{
    TableGuard guard(*this);
    const RequestId id = admit(key, entry, "Can't register a request from an invalid component", &RequestLock::globalRegistrations);
    if (id == 0)
        return;
    Component* requester = entry.component;
    mGlobalRequests[id].insert(entry);
    // The name is added to the entity's required components only until that entity is finalized. A
    // requester on no entity still gets its global request, but adds no required name.
    if (entry.required) {
        EntityRecord* record = findEntity(requester->mOwnerId);
        if (record && !record->finalized)
            mRequiredComponents[record->id].push_back(key.name);
    }
    // One key is kept for each registration, duplicates included; removeGlobalRequest counts on
    // this when it takes keys back.
    mComponentRequests[requester->mId].push_back(key);
    // Reporting comes last because its callbacks may change the tables: by now the request is
    // fully recorded, and nothing looked up above is used afterwards.
    if (key.kind == NameKind::Component)
        reportExisting(entry, key.name, nullptr);
}

void EntitySystem::registerLocalRequest(const RequestKey& key, const RequestEntry& entry)
{
    TableGuard guard(*this);
    const RequestId id = admit(key, entry, "Can't register a request from an invalid component", &RequestLock::localRegistrations);
    if (id == 0)
        return;
    EntityRecord* record = findEntity(entry.component->mOwnerId);
    // Local lists live in the entity's record, so a component on no entity registers nothing here.
    if (!record)
        return;
    // Unlike a global request, a local one leaves no key in mComponentRequests, so
    // removeLocalRequest has none to take back.
    record->localRequests[id].insert(entry);
    if (entry.required && !record->finalized)
        mRequiredComponents[record->id].push_back(key.name);
    if (key.kind == NameKind::Component)
        reportExisting(entry, key.name, record);
}

void EntitySystem::reportExisting(const RequestEntry& entry, const std::string& name, EntityRecord* only)
{
    DispatchScope scope(*this);
    const Component* requester = entry.component;
    Message message(MessageType::ComponentAdded, nullptr, boost::any(nullptr));
    // Callbacks may add or destroy entities, which could invalidate an iterator over mEntities.
    // The ids are collected first and each is looked up again when its turn comes.
    std::vector<EntityId> ids;
    if (only) {
        ids.push_back(only->id);
    } else {
        ids.reserve(mEntities.size());
        for (const auto& record : mEntities)
            ids.push_back(record.first);
    }
    for (EntityId id : ids) {
        const EntityRecord* record = findEntity(id);
        if (!record)
            continue;
        auto list = record->components.find(name);
        if (list == record->components.end())
            continue;
        // This is a copy, since a callback may change the entity's own list during the loop.
        // Components added meanwhile are not in it.
        const std::vector<Component*> reported = list->second;
        for (Component* component : reported) {
            // Asked before each report, because an earlier callback may have ended the requester,
            // whose mId is read below.
            if (scope.went(requester))
                return;
            // Earlier reports may have removed or destroyed components of this list: only one
            // still on this entity is reported.
            record = findEntity(id);
            if (!record)
                break;
            list = record->components.find(name);
            if (list == record->components.end())
                break;
            if (std::find(list->second.begin(), list->second.end(), component) == list->second.end())
                continue;
            // A component that requests its own name is not told of itself.
            if (!component->isValid() || component->mId == requester->mId)
                continue;
            message.sender = component;
            entry.callback(message);
            // One message serves all the reports, so the flag is cleared for the next callback; a
            // handled report does not stop the rest.
            message.handled = false;
        }
    }
}

void EntitySystem::removeGlobalRequest(const RequestKey& key, const RequestEntry& entry)
{
    TableGuard guard(*this);
    const RequestId id = admit(key, entry, "Can't remove a request from an invalid component", &RequestLock::globalRemovals);
    if (id == 0)
        return;
    auto list = mGlobalRequests.find(id);
    if (list == mGlobalRequests.end())
        return;
    Component* requester = entry.component;
    // Only the component counts: all its entries under this id go, whatever callback or priority
    // the given entry holds.
    const std::size_t removed = list->second.removeAll(requester);
    if (list->second.empty())
        mGlobalRequests.erase(list);
    // With no global entry removed, the component's local requests under this id stay as well.
    if (removed == 0)
        return;
    // A global message request takes the same component's local requests for it along.
    if (key.kind == NameKind::Message) {
        if (EntityRecord* record = findEntity(requester->mOwnerId)) {
            auto local = record->localRequests.find(id);
            if (local != record->localRequests.end()) {
                local->second.removeAll(requester);
                if (local->second.empty())
                    record->localRequests.erase(local);
            }
        }
    }
    auto keys = mComponentRequests.find(requester->mId);
    if (keys == mComponentRequests.end())
        return;
    // Takes back as many equal keys as entries were removed: a request registered twice loses two
    // entries above and two keys here, while keys of other requests stay.
    for (std::size_t i = 0; i < removed; ++i) {
        auto first = std::find(keys->second.begin(), keys->second.end(), key);
        if (first == keys->second.end())
            break;
        keys->second.erase(first);
    }
    if (keys->second.empty())
        mComponentRequests.erase(keys);
}

void EntitySystem::removeLocalRequest(const RequestKey& key, const RequestEntry& entry)
{
    TableGuard guard(*this);
    const RequestId id = admit(key, entry, "Can't remove a request from an invalid component", &RequestLock::localRemovals);
    if (id == 0)
        return;
    EntityRecord* record = findEntity(entry.component->mOwnerId);
    if (!record)
        return;
    auto local = record->localRequests.find(id);
    if (local == record->localRequests.end())
        return;
    local->second.removeAll(entry.component);
    if (local->second.empty())
        record->localRequests.erase(local);
}

// Changes the component's first entry under this id in its entity's local list and in the global
// list, where it has one. A send already walking either list keeps the old order.
void EntitySystem::reprioritizeRequest(Component* component, RequestId id, std::int32_t priority)
{
    TableGuard guard(*this);
    if (RequestLock* lock = frozenLock(id)) {
        lock->priorityChanges.push_back(PriorityChange{component, id, priority});
        mHasDeferred = true;
        return;
    }
    if (!component)
        return;
    // A component on no entity has no local lists to look in; only the global step applies.
    if (EntityRecord* record = findEntity(component->mOwnerId)) {
        auto local = record->localRequests.find(id);
        if (local != record->localRequests.end())
            local->second.reprioritize(component, priority);
    }
    auto global = mGlobalRequests.find(id);
    if (global != mGlobalRequests.end())
        global->second.reprioritize(component, priority);
}

// Calls requesters in ascending priority until one leaves the message handled; sender then names
// that requester instead of the original sender. The flag is not cleared first, so a message that
// arrives handled stops after the first requester called.
void EntitySystem::dispatch(const RequestList& list, Message& message)
{
    DispatchScope scope(*this);
    // The share keeps this version alive and unchanged even if a callback erases the list from its
    // table, so the list must not be touched after this line. Requests added meanwhile wait for
    // the next send, and removed ones are still called in this walk unless their requester has
    // gone.
    const RequestList::Share share(list);
    for (const RequestEntry& entry : share) {
        // A requester destroyed or deleted earlier in this walk is skipped.
        if (scope.went(entry.component))
            continue;
        entry.callback(message);
        if (message.handled) {
            message.sender = entry.component;
            return;
        }
    }
}

void EntitySystem::sendGlobalMessage(RequestId id, Message& message)
{
    TableGuard guard(*this);
    // A null sender is accepted; only one that is given has to be valid.
    if (message.sender && !message.sender->isValid())
        throw std::runtime_error("Invalid sender for global message");
    auto list = mGlobalRequests.find(id);
    if (list != mGlobalRequests.end())
        dispatch(list->second, message);
}

void EntitySystem::sendLocalMessage(EntityId entity, RequestId id, Message& message)
{
    TableGuard guard(*this);
    EntityRecord* record = findEntity(entity);
    // A missing entity throws, while an entity without requests for this id simply leaves the
    // message undelivered.
    if (!record)
        throw std::runtime_error("Can't send a message to a non-existant entity");
    auto list = record->localRequests.find(id);
    if (list != record->localRequests.end())
        dispatch(list->second, message);
}

void EntitySystem::sendGlobalMessage(const std::string& name, const boost::any& payload)
{
    TableGuard guard(*this);
    Message message(MessageType::Custom, nullptr, payload);
    // The nested call takes the guard again, which only deepens the recursive lock. The message is
    // local, so the caller does not learn whether it was handled.
    sendGlobalMessage(getOrCreateId(NameKind::Message, name), message);
}

void EntitySystem::notify(MessageType type, Component* component, EntityId entity)
{
    const RequestId id = getId(NameKind::Component, component->mName);
    // Registering a request creates the id, so a name without one has no list to walk.
    if (id == 0)
        return;
    DispatchScope scope(*this);
    Message message(type, component, boost::any(nullptr));
    // Every requester is told: the handled flag neither stops nor is cleared between calls.
    auto global = mGlobalRequests.find(id);
    if (global != mGlobalRequests.end()) {
        const RequestList::Share share(global->second);
        for (const RequestEntry& entry : share) {
            if (entry.component == component || scope.went(entry.component))
                continue;
            entry.callback(message);
        }
    }
    // Looked up only after the global callbacks, since they may have destroyed the entity or
    // changed its lists.
    EntityRecord* record = findEntity(entity);
    if (!record)
        return;
    auto local = record->localRequests.find(id);
    if (local == record->localRequests.end())
        return;
    // A callback may destroy the entity and its lists during this walk; the share keeps the
    // entries, and neither record nor local is used again.
    const RequestList::Share share(local->second);
    for (const RequestEntry& entry : share) {
        if (scope.went(entry.component))
            continue;
        entry.callback(message);
    }
}
} // namespace Ombrix
