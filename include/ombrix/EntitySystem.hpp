#ifndef OMBRIX_ENTITYSYSTEM_HPP
#define OMBRIX_ENTITYSYSTEM_HPP

#include <ombrix/Component.hpp>
#include <ombrix/Message.hpp>
#include <ombrix/RequestList.hpp>
#include <ombrix/Types.hpp>

#include <boost/any.hpp>

#include <array>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

/// \file
/// The entity system: owner of entities, components, names, requests, factories and templates.

namespace Ombrix
{
/// One live entity: its components by name and its local request lists.
struct EntityRecord
{
    EntityId id;                                                     ///< the entity's id
    bool finalized;                                                  ///< set by finalizeEntity
    std::unordered_map<std::string, std::vector<Component*>> components; ///< by name, in order of addition
    std::unordered_map<RequestId, RequestList> localRequests;       ///< local request lists, by priority
    bool destroyPending;                                             ///< waiting in the deferred destructions
};

/// A priority change asked for while its id was frozen.
struct PriorityChange
{
    Component* component;  ///< the requester
    RequestId id;          ///< the request id
    std::int32_t priority; ///< the new priority
};

/// The freeze record of one request id: the flag, the lock of the thread-safe mode and the
/// request operations held back while the id is frozen.
struct RequestLock
{
    using Queue = std::list<std::pair<RequestKey, RequestEntry>>;

    RequestLock();
    /// Copies the flag and the queues; the copy gets a mutex of its own.
    RequestLock(const RequestLock& other);
    RequestLock& operator=(const RequestLock&) = delete;

    std::atomic<bool> frozen;                ///< the id is frozen
    std::recursive_mutex mutex;              ///< held from freeze to unfreeze in thread-safe mode
    std::list<PriorityChange> priorityChanges; ///< priority changes asked for while frozen
    Queue localRegistrations;                ///< local requests registered while frozen
    Queue localRemovals;                     ///< local requests removed while frozen
    Queue globalRegistrations;               ///< global requests registered while frozen
    Queue globalRemovals;                    ///< global requests removed while frozen
    std::atomic<std::thread::id> owner;      ///< the thread holding the freeze (thread-safe mode)
};

/// Owns everything in the entity-component system.
///
/// Names are turned into request ids once (getOrCreateId); components register requests for
/// message names or component names, globally or on their own entity, and sends call the
/// matching requests in ascending priority (the most recently registered first among equal
/// priorities) until one marks the message handled. A send walks the request list as it was
/// when the send began: requests registered, removed or reprioritized by its callbacks take
/// effect from the next send. A component destroyed by a callback is not called by the rest of
/// that send, and its memory is released once no send is running; nor is one that a callback
/// takes off its entity and deletes (a removed component is the caller's).
///
/// \code
/// Ombrix::EntitySystem system(false);
/// system.registerComponent("Game.Mover", [] { return new Mover; });
/// system.registerTemplate("Game.Ship", {"Game.Mover"});
/// Ombrix::EntityId ship = system.instantiateTemplate("Game.Ship");
/// system.sendGlobalMessage("Orlo.Core.Update", boost::any(1.0f / 33));
/// system.destroyEntity(ship);
/// \endcode
///
/// Every operation runs on the caller's thread. In plain mode they must not run on two threads
/// at once, and nothing is locked. In thread-safe mode each id's freeze is also a lock held by
/// the freezing thread until it unfreezes the id, and every operation holds one lock over the
/// system's tables while it runs, its callbacks included: operations of several threads take
/// turns, and a callback may call into the system again. A freeze that has to wait for another
/// thread lets go of the tables lock while it waits, so the holder of the id can go on; a
/// callback must not otherwise wait for another thread that uses the same system. A send of
/// another thread may still hold a component that this thread took off its entity: end such a
/// component with destroyComponent, which keeps its memory until those sends are over, rather
/// than with `delete`.
class EntitySystem
{
public:
    /// Makes an empty system; with threadSafe set, freezing an id also locks it for the freezing thread.
    explicit EntitySystem(bool threadSafe = false);
    EntitySystem(const EntitySystem&) = delete;
    EntitySystem& operator=(const EntitySystem&) = delete;
    /// Destroys every live entity (notifications included), even while ids are frozen: frozen ids
    /// are released first, their held-back request operations dropped and the waiting
    /// destructions run. In thread-safe mode it first waits for ids frozen by other threads.
    ~EntitySystem();

    /// The id of a name of the given kind, issuing the next id when the name has none yet.
    RequestId getOrCreateId(NameKind kind, const std::string& name);
    /// The id of a name of the given kind, or 0 when it has none; never issues one.
    RequestId getId(NameKind kind, const std::string& name) const;
    /// Whether the id is frozen.
    bool isFrozen(RequestId id) const;
    /// Whether any id is frozen.
    bool isFrozen() const;

    /// Registers a global request; for a component name it reports the existing components to it.
    /// Raises "Can't register a request from an invalid component".
    void registerGlobalRequest(const RequestKey& key, const RequestEntry& entry);
    /// Registers a request on the requester's own entity; for a component name it reports that
    /// entity's existing components. Raises "Can't register a request from an invalid component".
    void registerLocalRequest(const RequestKey& key, const RequestEntry& entry);
    /// Removes the requester's global requests for the key (for a message name, its local ones too).
    /// Raises "Can't remove a request from an invalid component".
    void removeGlobalRequest(const RequestKey& key, const RequestEntry& entry);
    /// Removes the requester's requests for the key on its own entity.
    /// Raises "Can't remove a request from an invalid component".
    void removeLocalRequest(const RequestKey& key, const RequestEntry& entry);
    /// Moves the component's first request for the id, local and global, to a new priority
    /// (before the requests that already have it).
    void reprioritizeRequest(Component* component, RequestId id, std::int32_t priority);

    /// Calls the global requests of the id with the message, until one marks it handled.
    /// Raises "Invalid sender for global message" when the sender is set and not valid.
    void sendGlobalMessage(RequestId id, Message& message);
    /// Calls the requests of the id on one entity with the message, until one marks it handled.
    /// Raises "Can't send a message to a non-existant entity".
    void sendLocalMessage(EntityId entity, RequestId id, Message& message);
    /// Sends a Custom message without sender and with a copy of the payload to the global requests of a name.
    void sendGlobalMessage(const std::string& name, const boost::any& payload);

    /// Creates an empty, unfinalized entity.
    EntityId createEntity();
    /// Marks the entity finalized; destroys it and returns false when a component it requires is missing.
    /// Raises "Can't finalize a non-existant entity".
    bool finalizeEntity(EntityId entity);
    /// Destroys the entity with all its components (later, while an id is frozen).
    /// Raises "Can't destroy a non-existant entity".
    void destroyEntity(EntityId entity);
    /// Places a component on an entity; the system owns it from then on. Raises "Can't add a null
    /// component", "Can't add a component to several entities" or "Can't add a component to a
    /// non-existant entity".
    void addComponent(EntityId entity, Component* component);
    /// Creates a component of the name from its factory and places it on the entity.
    void addComponent(EntityId entity, const std::string& name);
    /// Takes a component off its entity, dropping its requests; the caller owns it again, and a
    /// destruction of it that waits for an unfreeze no longer happens. Raises
    /// "Can't remove a component from a non-existant entity" or
    /// "Can't remove a component from an entity that doesn't contain it".
    void removeComponent(EntityId entity, Component* component);
    /// Destroys a component (later, while an id is frozen); one on no entity is simply deleted.
    void destroyComponent(Component* component);
    /// Registers the factory of a component name. Raises "Registered components must have unique names".
    void registerComponent(const std::string& name, ComponentFactory factory);
    /// Makes and numbers a component from the factory of the name; the caller owns it. Raises
    /// "Can't create a non-existant component", or "The factory function for <name> creates
    /// components of type <other>", or "The factory function for <name> returned no component".
    Component* createComponent(const std::string& name);
    /// Stores (or replaces) a template: the component names of an entity, in order.
    void registerTemplate(const std::string& name, const std::vector<std::string>& components);
    /// Creates an entity with the template's components and finalizes it; 0 when finalizing destroyed
    /// it. Raises "Can't instantiate a template that doesn't exist".
    EntityId instantiateTemplate(const std::string& name);
    /// The entity's components of a name, in order of addition; for the empty name all of them,
    /// name by name in no defined order of names. Raises "Can't check for components on a non-existant entity".
    std::vector<Component*> findComponents(EntityId entity, const std::string& name) const;

    /// Freezes an id: its request operations wait until it is unfrozen, and destructions wait until
    /// no id is frozen. Freezes do not nest. In thread-safe mode, waits while another thread holds it.
    void freeze(RequestId id);
    /// Unfreezes an id and replays what waited for it; the last unfreeze runs the waiting destructions.
    /// Raises "Tried to unfreeze a request that wasn't frozen!", and in thread-safe mode
    /// "Tried to unfreeze a request frozen by another thread!".
    void unfreeze(RequestId id);

private:
    friend class Component;
    struct DispatchScope;
    class TableGuard;

    // The tables lock of the thread-safe mode: recursive, and let go of whole by a freeze that
    // has to wait (TableGuard in the sources).
    struct TableLock
    {
        std::mutex mutex;
        std::atomic<std::thread::id> owner{std::thread::id()};
        unsigned depth = 0;
    };

    RequestLock* findLock(RequestId id) const;
    RequestLock* frozenLock(RequestId id) const;
    RequestLock& lockRecord(RequestId id);
    EntityRecord* findEntity(EntityId id) const;
    RequestId admit(const RequestKey& key, const RequestEntry& entry, const char* invalidText,
        RequestLock::Queue RequestLock::*queue);
    void dispatch(const RequestList& list, Message& message);
    void notify(MessageType type, Component* component, EntityId entity);
    void reportExisting(const RequestEntry& entry, const std::string& name, EntityRecord* only);
    void dropRequests(Component* component);
    void dropQueued(const Component* component);
    void destroyNow(Component* component);
    bool deferDestruction(EntityRecord& record);
    void destroyListed(EntityRecord& record, Component* component);
    void release(Component* component);
    void releaseRetired();
    void endWalks();
    void undefer(Component* component);
    static void componentDeleted(const Component* component);
    void runDeferred();
    void destroyEverything();
    std::vector<RequestLock*> frozenLocks() const;
    void releaseFreezes();

    std::unordered_map<RequestId, std::unique_ptr<RequestLock>> mRequestLocks;
    std::list<Component*> mDeferredComponents;
    std::list<EntityId> mDeferredEntities;
    bool mHasDeferred;
    ComponentId mNextComponentId;
    RequestId mNextRequestId;
    EntityId mNextEntityId;
    std::array<std::unordered_map<std::string, RequestId>, 2> mNameIds;
    std::array<std::unordered_map<RequestId, std::string>, 2> mIdNames;
    std::unordered_map<std::string, ComponentFactory> mFactories;
    std::unordered_map<std::string, std::vector<std::string>> mTemplates;
    std::unordered_map<EntityId, std::vector<std::string>> mRequiredComponents;
    std::unordered_map<RequestId, RequestList> mGlobalRequests;
    std::unordered_map<ComponentId, std::vector<RequestKey>> mComponentRequests;
    std::unordered_map<EntityId, std::unique_ptr<EntityRecord>> mEntities;
    bool mThreadSafe;
    std::atomic<std::int32_t> mFreezeCount;
    std::int32_t mEntityCount;
    std::int32_t mComponentCount;

    mutable TableLock mTables;               ///< every table and record, in thread-safe mode
    int mDispatchDepth;                      ///< sends and reports running
    std::vector<Component*> mRetired;        ///< destroyed during a dispatch, deleted when none runs
    std::uint64_t mGoneCount;                ///< components retired or deleted while walks ran
    std::vector<std::pair<const Component*, std::uint64_t>> mDeleted; ///< deleted during walks, with their count
    std::vector<RequestLock*> mReplays;      ///< queues taken out by unfreezes still replaying them
    std::vector<std::list<Component*>*> mDeferredRuns; ///< deferred destructions being run
};
} // namespace Ombrix

#endif
