#include <ombrix/EntitySystem.hpp>

#include "DispatchScope.hpp"
#include "TableGuard.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Ombrix
{
namespace
{
std::size_t index(NameKind kind)
{
    return static_cast<std::size_t>(kind);
}

template <typename Queue, typename Pred>
void eraseIf(Queue& queue, Pred pred)
{
    for (auto it = queue.begin(); it != queue.end();)
        it = pred(*it) ? queue.erase(it) : std::next(it);
}

void purge(RequestLock& lock, const Component* component)
{
    auto pair = [component](const std::pair<RequestKey, RequestEntry>& item) {
        return item.second.component == component;
    };
    eraseIf(lock.priorityChanges, [component](const PriorityChange& change) { return change.component == component; });
    eraseIf(lock.localRegistrations, pair);
    eraseIf(lock.localRemovals, pair);
    eraseIf(lock.globalRegistrations, pair);
    eraseIf(lock.globalRemovals, pair);
}
} // namespace

RequestLock::RequestLock() : frozen(false), owner(std::thread::id())
{
}

RequestLock::RequestLock(const RequestLock& other)
    : frozen(other.frozen.load()), priorityChanges(other.priorityChanges),
      localRegistrations(other.localRegistrations), localRemovals(other.localRemovals),
      globalRegistrations(other.globalRegistrations), globalRemovals(other.globalRemovals),
      owner(other.owner.load())
{
}

EntitySystem::EntitySystem(bool threadSafe)
    : mHasDeferred(false), mNextComponentId(1), mNextRequestId(1), mNextEntityId(1), mThreadSafe(threadSafe),
      mFreezeCount(0), mEntityCount(0), mComponentCount(0), mDispatchDepth(0), mGoneCount(0)
{
}

EntitySystem::~EntitySystem()
{
    destroyEverything();
}

void EntitySystem::destroyEverything()
{
    if (mThreadSafe) {
        // Another thread still holding an id frozen is inside its freeze: wait for it to end,
        // without the tables lock, which its unfreeze needs.
        const std::thread::id self = std::this_thread::get_id();
        std::vector<RequestLock*> frozen;
        {
            TableGuard guard(*this);
            frozen = frozenLocks();
        }
        for (RequestLock* lock : frozen) {
            if (lock->owner != self) {
                lock->mutex.lock();
                lock->mutex.unlock();
            }
        }
    }
    TableGuard guard(*this);
    // Everything is destroyed regardless; a callback that raises only ends its own notification.
    // A callback may freeze an id while things go, so every round releases the freezes again.
    do {
        releaseFreezes();
        try {
            runDeferred();
        } catch (...) {
        }
        // Oldest first; callbacks may create entities while others go, so repeat until none is left.
        std::vector<EntityId> ids;
        ids.reserve(mEntities.size());
        for (const auto& record : mEntities)
            ids.push_back(record.first);
        std::sort(ids.begin(), ids.end());
        for (EntityId id : ids) {
            while (findEntity(id) && mFreezeCount.load() == 0) {
                try {
                    destroyEntity(id);
                } catch (...) {
                }
            }
        }
    } while (!mEntities.empty() || !mDeferredComponents.empty() || mFreezeCount.load() > 0);
    if (mDispatchDepth == 0)
        endWalks();
}

std::vector<RequestLock*> EntitySystem::frozenLocks() const
{
    std::vector<RequestLock*> locks;
    for (const auto& record : mRequestLocks)
        if (record.second->frozen)
            locks.push_back(record.second.get());
    return locks;
}

// The ids this thread holds frozen are released without replaying what waited on them: the
// requests would be dropped with their components a moment later anyway.
void EntitySystem::releaseFreezes()
{
    for (RequestLock* lock : frozenLocks()) {
        lock->frozen = false;
        lock->owner = std::thread::id();
        lock->priorityChanges.clear();
        lock->localRegistrations.clear();
        lock->localRemovals.clear();
        lock->globalRegistrations.clear();
        lock->globalRemovals.clear();
        if (mThreadSafe)
            lock->mutex.unlock();
    }
    mFreezeCount = 0;
}

RequestId EntitySystem::getOrCreateId(NameKind kind, const std::string& name)
{
    TableGuard guard(*this);
    auto& ids = mNameIds[index(kind)];
    auto found = ids.find(name);
    if (found != ids.end())
        return found->second;
    const RequestId id = mNextRequestId;
    ids.emplace(name, id);
    mIdNames[index(kind)].emplace(id, name);
    ++mNextRequestId;
    return id;
}

RequestId EntitySystem::getId(NameKind kind, const std::string& name) const
{
    TableGuard guard(*this);
    const auto& ids = mNameIds[index(kind)];
    auto found = ids.find(name);
    return found == ids.end() ? 0 : found->second;
}

RequestLock* EntitySystem::findLock(RequestId id) const
{
    auto found = mRequestLocks.find(id);
    return found == mRequestLocks.end() ? nullptr : found->second.get();
}

RequestLock* EntitySystem::frozenLock(RequestId id) const
{
    if (mFreezeCount.load() == 0)
        return nullptr;
    RequestLock* lock = findLock(id);
    return lock && lock->frozen ? lock : nullptr;
}

RequestLock& EntitySystem::lockRecord(RequestId id)
{
    auto& slot = mRequestLocks[id];
    if (!slot)
        slot = std::make_unique<RequestLock>();
    return *slot;
}

bool EntitySystem::isFrozen(RequestId id) const
{
    TableGuard guard(*this);
    const RequestLock* lock = findLock(id);
    return lock && lock->frozen;
}

bool EntitySystem::isFrozen() const
{
    TableGuard guard(*this);
    return mFreezeCount.load() > 0;
}

void EntitySystem::freeze(RequestId id)
{
    TableGuard guard(*this);
    RequestLock& lock = lockRecord(id);
    if (mThreadSafe) {
        const std::thread::id self = std::this_thread::get_id();
        // This thread's own earlier freeze: freezes do not nest.
        if (lock.frozen && lock.owner == self)
            return;
        if (!lock.mutex.try_lock())
            guard.waitFor(lock.mutex);
        lock.owner = self;
    } else if (lock.frozen) {
        return;
    }
    ++mFreezeCount;
    lock.frozen = true;
}

void EntitySystem::unfreeze(RequestId id)
{
    TableGuard guard(*this);
    RequestLock* lock = findLock(id);
    if (!lock || !lock->frozen)
        throw std::runtime_error("Tried to unfreeze a request that wasn't frozen!");
    if (mThreadSafe && lock->owner != std::this_thread::get_id())
        throw std::runtime_error("Tried to unfreeze a request frozen by another thread!");

    // Whatever the replay raises, the id ends unfrozen and, in thread-safe mode, unlocked.
    struct Release
    {
        EntitySystem& system;
        RequestLock& lock;
        RequestLock& pending;
        ~Release()
        {
            system.mReplays.erase(std::find(system.mReplays.begin(), system.mReplays.end(), &pending));
            if (system.mThreadSafe)
                lock.mutex.unlock();
        }
    };

    if (--mFreezeCount < 0)
        mFreezeCount = 0;
    RequestLock pending;
    pending.priorityChanges.swap(lock->priorityChanges);
    pending.localRegistrations.swap(lock->localRegistrations);
    pending.localRemovals.swap(lock->localRemovals);
    pending.globalRegistrations.swap(lock->globalRegistrations);
    pending.globalRemovals.swap(lock->globalRemovals);
    lock->owner = std::thread::id();
    lock->frozen = false;
    mReplays.push_back(&pending);
    Release release{*this, *lock, pending};

    // All registrations before all removals: a removal queued before its registration still wins.
    auto replay = [](RequestLock::Queue& queue, auto operation) {
        while (!queue.empty()) {
            std::pair<RequestKey, RequestEntry> item = std::move(queue.front());
            queue.pop_front();
            operation(item.first, item.second);
        }
    };
    replay(pending.localRegistrations, [this](const RequestKey& k, const RequestEntry& e) { registerLocalRequest(k, e); });
    replay(pending.globalRegistrations, [this](const RequestKey& k, const RequestEntry& e) { registerGlobalRequest(k, e); });
    while (!pending.priorityChanges.empty()) {
        const PriorityChange change = pending.priorityChanges.front();
        pending.priorityChanges.pop_front();
        reprioritizeRequest(change.component, change.id, change.priority);
    }
    replay(pending.localRemovals, [this](const RequestKey& k, const RequestEntry& e) { removeLocalRequest(k, e); });
    replay(pending.globalRemovals, [this](const RequestKey& k, const RequestEntry& e) { removeGlobalRequest(k, e); });

    if (mFreezeCount.load() == 0 && mHasDeferred)
        runDeferred();
}

void EntitySystem::runDeferred()
{
    mHasDeferred = false;
    std::list<Component*> components;
    components.swap(mDeferredComponents);
    std::list<EntityId> entities;
    entities.swap(mDeferredEntities);

    // What is left when a destruction raises goes back to being an ordinary live object.
    struct Restore
    {
        EntitySystem& system;
        std::list<Component*>& components;
        std::list<EntityId>& entities;
        ~Restore()
        {
            system.mDeferredRuns.erase(
                std::find(system.mDeferredRuns.begin(), system.mDeferredRuns.end(), &components));
            for (Component* component : components)
                if (component)
                    component->mDestroyPending = false;
            for (EntityId id : entities)
                if (EntityRecord* record = system.findEntity(id))
                    record->destroyPending = false;
        }
    };
    mDeferredRuns.push_back(&components);
    Restore restore{*this, components, entities};

    while (!components.empty()) {
        Component* component = components.front();
        components.pop_front();
        // Null: deleted since it was deferred (release() clears its place).
        if (component) {
            component->mDestroyPending = false;
            destroyComponent(component);
        }
    }
    while (!entities.empty()) {
        const EntityId id = entities.front();
        entities.pop_front();
        // An entity already destroyed since it was deferred is not destroyed twice.
        if (EntityRecord* record = findEntity(id)) {
            record->destroyPending = false;
            destroyEntity(id);
        }
    }
}

void EntitySystem::dropQueued(const Component* component)
{
    if (mFreezeCount.load() == 0 && mReplays.empty())
        return;
    for (auto& record : mRequestLocks)
        if (record.second->frozen)
            purge(*record.second, component);
    for (RequestLock* pending : mReplays)
        purge(*pending, component);
}

void EntitySystem::componentDeleted(const Component* component)
{
    DispatchScope::componentDeleted(component);
}

// Takes a component out of the deferred destructions, leaving its place empty.
void EntitySystem::undefer(Component* component)
{
    if (!component->mDestroyPending)
        return;
    component->mDestroyPending = false;
    std::replace(mDeferredComponents.begin(), mDeferredComponents.end(), component, static_cast<Component*>(nullptr));
    for (std::list<Component*>* run : mDeferredRuns)
        std::replace(run->begin(), run->end(), component, static_cast<Component*>(nullptr));
}

void EntitySystem::release(Component* component)
{
    // A priority change can wait for a component on no entity; it must not outlive it.
    dropQueued(component);
    undefer(component);
    if (mDispatchDepth > 0) {
        // A walk may still hold this component in its snapshot: keep the memory until it ends,
        // and make the component invalid so that nothing can use it as a requester or sender.
        component->mRetired = true;
        component->mOwnerId = 0;
        mRetired.push_back(component);
        ++mGoneCount;
    } else {
        delete component;
    }
}

// The system's last walk has ended: nothing can hold a gone component any more.
void EntitySystem::endWalks()
{
    mDeleted.clear();
    releaseRetired();
}

void EntitySystem::releaseRetired()
{
    std::vector<Component*> retired;
    retired.swap(mRetired);
    for (Component* component : retired)
        delete component;
}
} // namespace Ombrix
