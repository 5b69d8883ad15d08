#include <ombrix/Component.hpp>
#include <ombrix/EntitySystem.hpp>

#include <ostream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace Ombrix
{
namespace
{
constexpr const char* NoSystem = "Can't use a component that has no entity system";
constexpr const char* CantRegister = "Can't register a request from an invalid component";
constexpr const char* CantRemove = "Can't remove a request from an invalid component";

void registerRequest(EntitySystem& system, Component* self, NameKind kind, const std::string& name,
    RequestCallback callback, bool required, bool local)
{
    // The local flag alone picks the registry, so a removal has to pass the same flag as the
    // registration it is meant to undo.
    const RequestKey key{kind, name};
    const RequestEntry entry{self, std::move(callback), required, 0};
    if (local)
        system.registerLocalRequest(key, entry);
    else
        system.registerGlobalRequest(key, entry);
}
} // namespace

// A new component is not valid yet. createComponent fills in the system and the id, and
// addComponent later sets the owner.
Component::Component(const std::string& name)
    : mOwnerId(0), mEntitySystem(nullptr), mId(0), mName(name), mDestroyed(false), mDestroyPending(false),
      mRetired(false)
{
}

// The copy is a new object: it is not waiting for a destruction of the original's.
Component::Component(const Component& other)
    : mOwnerId(other.mOwnerId), mEntitySystem(other.mEntitySystem), mId(other.mId), mName(other.mName),
      mDestroyed(other.mDestroyed), mDestroyPending(false), mRetired(false)
{
}

// Sends in progress may still hold this component's requests: they must not call it again.
Component::~Component()
{
    EntitySystem::componentDeleted(this);
}

// The default does nothing. The system calls this once the component is listed on its entity but
// before ComponentAdded is announced, and skips that notice if the component goes during the call.
void Component::addedToEntity()
{
}

void Component::removedFromEntity()
{
}

ComponentId Component::getId() const
{
    return mId;
}

const std::string& Component::getName() const
{
    return mName;
}

EntityId Component::getOwnerId() const
{
    return mOwnerId;
}

bool Component::isValid() const
{
    // All four parts are needed. After removeComponent the owner is 0, so the component is invalid
    // although it keeps its id and system, and destroyComponent then releases it without a
    // ComponentRemoved notice.
    return mOwnerId != 0 && mId != 0 && mEntitySystem != nullptr && !mName.empty();
}

void Component::setDestroyed()
{
    mDestroyed = true;
}

void Component::setOwnerId(EntityId id)
{
    // This changes only the number and moves nothing between entities' lists. dropRequests finds
    // the entity through this number, so changing it on a listed component makes it look in the
    // wrong place.
    mOwnerId = id;
}

EntitySystem& Component::system(const char* invalidText) const
{
    // Only the pointer is tested, not isValid(), so a component that is on no entity can still get
    // through.
    if (!mEntitySystem)
        throw std::runtime_error(invalidText);
    return *mEntitySystem;
}

RequestId Component::getMessageId(const std::string& name)
{
    return system(NoSystem).getOrCreateId(NameKind::Message, name);
}

void Component::addComponent(Component* component)
{
    // Entity ids start at 1, so a component with owner 0 gets the system's exception for a missing
    // entity.
    system(NoSystem).addComponent(mOwnerId, component);
}

void Component::destroy()
{
    // Fetching the system first means a throw leaves the destroyed flag unchanged.
    // destroyComponent may delete this object before it returns, so no member may be used after
    // that call.
    EntitySystem& owner = system(NoSystem);
    mDestroyed = true;
    owner.destroyComponent(this);
}

void Component::changeRequestPriority(RequestId id, std::int32_t priority)
{
    system(NoSystem).reprioritizeRequest(this, id, priority);
}

void Component::requestMessage(const std::string& name, RequestCallback callback, bool local)
{
    registerRequest(system(CantRegister), this, NameKind::Message, name, std::move(callback), false, local);
}

void Component::requestComponent(const std::string& name, RequestCallback callback, bool local)
{
    registerRequest(system(CantRegister), this, NameKind::Component, name, std::move(callback), false, local);
}

void Component::requireComponent(const std::string& name, RequestCallback callback, bool local)
{
    registerRequest(system(CantRegister), this, NameKind::Component, name, std::move(callback), true, local);
}

void Component::unrequestMessage(const std::string& name, bool local)
{
    EntitySystem& owner = system(CantRemove);
    const RequestKey key{NameKind::Message, name};
    // The entry names the component and carries an empty callback, since nothing is called on
    // removal.
    const RequestEntry entry{this, RequestCallback(), false, 0};
    if (local)
        owner.removeLocalRequest(key, entry);
    else
        owner.removeGlobalRequest(key, entry);
}

void Component::sendGlobalMessage(RequestId id, const Message& message)
{
    sendGlobalQuery(id, message);
}

void Component::sendGlobalMessage(const std::string& name, const boost::any& payload)
{
    EntitySystem& owner = system("Invalid sender for global message");
    // A name not seen before gets a new id here instead of failing.
    const RequestId id = owner.getOrCreateId(NameKind::Message, name);
    Message message(MessageType::Custom, this, payload);
    owner.sendGlobalMessage(id, message);
}

Message Component::sendGlobalQuery(RequestId id, const Message& message)
{
    EntitySystem& owner = system(NoSystem);
    Message copy(message);
    owner.sendGlobalMessage(id, copy);
    return copy;
}

void Component::sendLocalMessage(RequestId id, const Message& message)
{
    sendQueryToEntity(mOwnerId, id, message);
}

void Component::sendMessageToEntity(EntityId entity, RequestId id, const Message& message)
{
    sendQueryToEntity(entity, id, message);
}

Message Component::sendLocalQuery(RequestId id, const Message& message)
{
    return sendQueryToEntity(mOwnerId, id, message);
}

Message Component::sendQueryToEntity(EntityId entity, RequestId id, const Message& message)
{
    EntitySystem& owner = system(NoSystem);
    Message copy(message);
    // With owner 0, as after removal from an entity, the local forms pass 0 as the target entity.
    owner.sendLocalMessage(entity, id, copy);
    return copy;
}

std::string Component::toString() const
{
    std::ostringstream text;
    text << "Component #" << mId << " \"" << mName << "\" owned by entity #" << mOwnerId;
    return text.str();
}

std::ostream& operator<<(std::ostream& stream, const Component& component)
{
    return stream << component.toString();
}
} // namespace Ombrix
