#include <ombrix/EntitySystem.hpp>

#include "DispatchScope.hpp"
#include "TableGuard.hpp"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace Ombrix
{
EntityId EntitySystem::createEntity()
{
    TableGuard guard(*this);
    const EntityId id = mNextEntityId;
    auto record = std::make_unique<EntityRecord>();
    record->id = id;
    record->finalized = false;
    record->destroyPending = false;
    mEntities.emplace(id, std::move(record));
    ++mNextEntityId;
    ++mEntityCount;
    return id;
}

bool EntitySystem::finalizeEntity(EntityId entity)
{
    TableGuard guard(*this);
    EntityRecord* record = findEntity(entity);
    if (!record)
        throw std::runtime_error("Can't finalize a non-existant entity");
    record->finalized = true;
    auto required = mRequiredComponents.find(entity);
    if (required == mRequiredComponents.end())
        return true;
    const bool missing = std::any_of(required->second.begin(), required->second.end(), [record](const std::string& name) {
        auto list = record->components.find(name);
        return list == record->components.end() || list->second.empty();
    });
    if (!missing)
        return true;
    destroyEntity(entity);
    return false;
}

void EntitySystem::destroyEntity(EntityId entity)
{
    TableGuard guard(*this);
    EntityRecord* record = findEntity(entity);
    if (!record)
        throw std::runtime_error("Can't destroy a non-existant entity");
    if (deferDestruction(*record))
        return;
    std::vector<std::string> names;
    names.reserve(record->components.size());
    for (const auto& list : record->components)
        names.push_back(list.first);
    // Callbacks told of a removal may do anything to this entity, destroying it included, so the
    // record is looked up afresh at every step.
    for (const std::string& name : names) {
        record = findEntity(entity);
        if (!record)
            return;
        auto list = record->components.find(name);
        if (list == record->components.end())
            continue;
        const std::vector<Component*> components = list->second;
        for (Component* component : components) {
            record = findEntity(entity);
            if (!record)
                return;
            list = record->components.find(name);
            if (list != record->components.end()
                && std::find(list->second.begin(), list->second.end(), component) != list->second.end())
                destroyListed(*record, component);
        }
    }
    // Components a callback put on the entity while it was being taken down go with it.
    for (;;) {
        record = findEntity(entity);
        if (!record)
            return;
        // A callback that froze an id meanwhile holds back the rest, like any destruction.
        if (deferDestruction(*record))
            return;
        auto left = std::find_if(record->components.begin(), record->components.end(),
            [](const auto& list) { return !list.second.empty(); });
        if (left == record->components.end())
            break;
        destroyListed(*record, left->second.front());
    }
    mRequiredComponents.erase(entity);
    mEntities.erase(entity);
    --mEntityCount;
}

bool EntitySystem::deferDestruction(EntityRecord& record)
{
    if (mFreezeCount.load() == 0)
        return false;
    // Asked for twice while frozen, the entity is still destroyed once.
    if (!record.destroyPending) {
        record.destroyPending = true;
        mDeferredEntities.push_back(record.id);
    }
    mHasDeferred = true;
    return true;
}

void EntitySystem::destroyListed(EntityRecord& record, Component* component)
{
    // One that is listed but not valid (an empty name, an owner cleared by hand) is simply
    // deleted by destroyComponent: take it off the list first so that nothing points to it.
    if (!component->isValid()) {
        auto list = record.components.find(component->mName);
        if (list != record.components.end())
            list->second.erase(std::remove(list->second.begin(), list->second.end(), component), list->second.end());
    }
    destroyComponent(component);
}

void EntitySystem::addComponent(EntityId entity, Component* component)
{
    TableGuard guard(*this);
    if (!component)
        throw std::runtime_error("Can't add a null component");
    if (component->mOwnerId != 0)
        throw std::runtime_error("Can't add a component to several entities");
    EntityRecord* record = findEntity(entity);
    if (!record)
        throw std::runtime_error("Can't add a component to a non-existant entity");
    component->mOwnerId = entity;
    record->components[component->mName].push_back(component);
    // addedToEntity may destroy the component (or its entity), or take it off and delete it:
    // nobody is then told of an addition whose removal they have already heard of.
    DispatchScope scope(*this);
    component->addedToEntity();
    if (!scope.went(component))
        notify(MessageType::ComponentAdded, component, entity);
}

void EntitySystem::addComponent(EntityId entity, const std::string& name)
{
    TableGuard guard(*this);
    // Checked before the factory runs, so that a missing entity does not cost a component nobody gets.
    if (!findEntity(entity))
        throw std::runtime_error("Can't add a component to a non-existant entity");
    Component* component = createComponent(name);
    if (!findEntity(entity)) {
        delete component;
        throw std::runtime_error("Can't add a component to a non-existant entity");
    }
    addComponent(entity, component);
}

void EntitySystem::removeComponent(EntityId entity, Component* component)
{
    TableGuard guard(*this);
    EntityRecord* record = findEntity(entity);
    if (!record)
        throw std::runtime_error("Can't remove a component from a non-existant entity");
    auto list = component ? record->components.find(component->mName) : record->components.end();
    if (list == record->components.end()
        || std::find(list->second.begin(), list->second.end(), component) == list->second.end())
        throw std::runtime_error("Can't remove a component from an entity that doesn't contain it");
    dropRequests(component);
    // The caller owns it again: a destruction asked for while frozen no longer waits for it.
    undefer(component);
    component->mOwnerId = 0;
    // The caller may delete it from removedFromEntity: nobody is then told of it.
    DispatchScope scope(*this);
    component->removedFromEntity();
    if (!scope.went(component))
        notify(MessageType::ComponentRemoved, component, entity);
}

void EntitySystem::dropRequests(Component* component)
{
    auto keys = mComponentRequests.find(component->mId);
    if (keys != mComponentRequests.end()) {
        for (const RequestKey& key : keys->second) {
            const RequestId id = getId(key.kind, key.name);
            auto list = id == 0 ? mGlobalRequests.end() : mGlobalRequests.find(id);
            if (list == mGlobalRequests.end())
                continue;
            list->second.removeAll(component);
            if (list->second.empty())
                mGlobalRequests.erase(list);
        }
        mComponentRequests.erase(keys);
    }
    // Requests still waiting on a frozen id are this component's requests too.
    dropQueued(component);
    EntityRecord* record = findEntity(component->mOwnerId);
    if (!record)
        return;
    auto list = record->components.find(component->mName);
    if (list != record->components.end()) {
        auto found = std::find(list->second.begin(), list->second.end(), component);
        if (found != list->second.end())
            list->second.erase(found);
    }
    for (auto local = record->localRequests.begin(); local != record->localRequests.end();) {
        local->second.removeAll(component);
        local = local->second.empty() ? record->localRequests.erase(local) : std::next(local);
    }
}

void EntitySystem::destroyComponent(Component* component)
{
    TableGuard guard(*this);
    // Null, being destroyed, or destroyed earlier in a walk that is still running: nothing to do.
    if (!component || component->mRetired)
        return;
    if (!component->isValid()) {
        release(component);
        return;
    }
    component->mDestroyed = true;
    if (mFreezeCount.load() > 0) {
        // Asked for twice while frozen, the component is still destroyed once.
        if (!component->mDestroyPending) {
            component->mDestroyPending = true;
            mDeferredComponents.push_back(component);
        }
        mHasDeferred = true;
        return;
    }
    destroyNow(component);
}

void EntitySystem::destroyNow(Component* component)
{
    // The component goes even when a callback told of its removal raises.
    struct Release
    {
        EntitySystem& system;
        Component* component;
        ~Release()
        {
            --system.mComponentCount;
            system.release(component);
        }
    };
    const EntityId entity = component->mOwnerId;
    dropRequests(component);
    // A callback told of this removal that destroys the component again does nothing.
    component->mRetired = true;
    Release release{*this, component};
    component->removedFromEntity();
    notify(MessageType::ComponentRemoved, component, entity);
}

void EntitySystem::registerComponent(const std::string& name, ComponentFactory factory)
{
    TableGuard guard(*this);
    if (mFactories.count(name) != 0)
        throw std::runtime_error("Registered components must have unique names");
    mFactories.emplace(name, std::move(factory));
}

Component* EntitySystem::createComponent(const std::string& name)
{
    TableGuard guard(*this);
    auto factory = mFactories.find(name);
    if (factory == mFactories.end())
        throw std::runtime_error("Can't create a non-existant component");
    Component* component = factory->second();
    if (!component)
        throw std::runtime_error("The factory function for " + name + " returned no component");
    if (component->mName != name) {
        std::string text = "The factory function for " + name + " creates components of type " + component->mName;
        delete component;
        throw std::runtime_error(text);
    }
    ++mComponentCount;
    component->mEntitySystem = this;
    component->mId = mNextComponentId;
    ++mNextComponentId;
    return component;
}

void EntitySystem::registerTemplate(const std::string& name, const std::vector<std::string>& components)
{
    TableGuard guard(*this);
    mTemplates[name] = components;
}

EntityId EntitySystem::instantiateTemplate(const std::string& name)
{
    TableGuard guard(*this);
    auto found = mTemplates.find(name);
    if (found == mTemplates.end())
        throw std::runtime_error("Can't instantiate a template that doesn't exist");
    // A copy: the components' code may register templates while they are added.
    const std::vector<std::string> components = found->second;
    const EntityId entity = createEntity();
    for (const std::string& component : components)
        addComponent(entity, component);
    return finalizeEntity(entity) ? entity : 0;
}

std::vector<Component*> EntitySystem::findComponents(EntityId entity, const std::string& name) const
{
    TableGuard guard(*this);
    const EntityRecord* record = findEntity(entity);
    if (!record)
        throw std::runtime_error("Can't check for components on a non-existant entity");
    std::vector<Component*> found;
    if (name.empty()) {
        for (const auto& list : record->components)
            found.insert(found.end(), list.second.begin(), list.second.end());
        return found;
    }
    auto list = record->components.find(name);
    if (list != record->components.end())
        found = list->second;
    return found;
}
} // namespace Ombrix
