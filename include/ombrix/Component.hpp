#ifndef OMBRIX_COMPONENT_HPP
#define OMBRIX_COMPONENT_HPP

#include <ombrix/Message.hpp>
#include <ombrix/Types.hpp>

#include <boost/any.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

/// \file
/// The base class of every component.

namespace Ombrix
{
class EntitySystem;

/// A named piece of behaviour that lives on one entity and talks to the rest of the system
/// through messages only.
///
/// A component is made by a factory registered with EntitySystem::registerComponent, numbered by
/// EntitySystem::createComponent and placed on an entity with EntitySystem::addComponent; from
/// then on it is valid and owned by the system. Derived components register their requests in
/// addedToEntity:
///
/// \code
/// class Mover : public Ombrix::Component
/// {
/// public:
///     Mover() : Component("Game.Mover") {}
///     void addedToEntity() override { requestMessage("Orlo.Core.Update", &Mover::update, false); }
///     void update(const Ombrix::Message& message) { step(boost::any_cast<float>(message.payload)); }
/// };
/// \endcode
///
/// A component on an entity is ended through the system (destroy, EntitySystem::destroyComponent),
/// never by `delete` from outside. One taken off with EntitySystem::removeComponent is the
/// caller's, who may delete it at any time, from a callback too: sends in progress then skip it
/// (in thread-safe mode, while other threads may be sending, end it with destroyComponent instead).
///
/// The members that forward to the entity system raise std::runtime_error when the component
/// has no system (it was not made by createComponent): the request members with the system's
/// texts for an invalid component, the send by name with "Invalid sender for global message",
/// and the others with "Can't use a component that has no entity system".
class Component
{
public:
    /// Makes a component of the given name, on no entity, with no system and no id.
    explicit Component(const std::string& name);
    /// Copies the owner, system, id, name and destroyed flag as they are.
    Component(const Component& other);
    Component& operator=(const Component&) = delete;
    virtual ~Component();

    /// Called each time the component has been placed on an entity, before anybody is told of it.
    virtual void addedToEntity();
    /// Called each time the component leaves its entity (taken off, or destroyed), once its
    /// requests are gone and before anybody is told of it; getOwnerId is 0 by then when it was
    /// taken off, and still the entity when it is being destroyed.
    virtual void removedFromEntity();

    /// The component's id; 0 until createComponent numbers it.
    ComponentId getId() const;
    /// The component's name, fixed at construction.
    const std::string& getName() const;
    /// The entity the component is on, or 0.
    EntityId getOwnerId() const;
    /// True when the component is on an entity, has an id and a system, and a non-empty name.
    bool isValid() const;
    /// Marks the component destroyed.
    void setDestroyed();
    /// Sets the entity the component is on (0 for none).
    void setOwnerId(EntityId id);

    /// The id of a message name, issuing one when the name has none yet.
    RequestId getMessageId(const std::string& name);
    /// Puts another component on this component's entity.
    void addComponent(Component* component);
    /// Marks this component destroyed and has the system destroy it (later, while an id is frozen).
    void destroy();
    /// Moves this component's request for the id to another priority.
    void changeRequestPriority(RequestId id, std::int32_t priority);

    /// Registers a request for a message name, globally or on this component's entity only.
    void requestMessage(const std::string& name, RequestCallback callback, bool local);
    /// Registers a request for a message name that calls a member function of the derived class.
    template <typename Derived>
    void requestMessage(const std::string& name, void (Derived::*method)(const Message&), bool local);
    /// Registers a request to hear of components of a name being added or removed.
    void requestComponent(const std::string& name, RequestCallback callback, bool local);
    /// Like requestComponent; the entity must also hold such a component when it is finalized.
    void requireComponent(const std::string& name, RequestCallback callback, bool local);
    /// Removes this component's requests for a message name (a global removal ends the local ones too).
    void unrequestMessage(const std::string& name, bool local);

    /// Sends a copy of the message to the global requesters of the id.
    void sendGlobalMessage(RequestId id, const Message& message);
    /// Sends a Custom message with this component as sender and a copy of the payload, globally.
    void sendGlobalMessage(const std::string& name, const boost::any& payload);
    /// Sends a copy of the message globally and returns that copy as the callbacks left it.
    Message sendGlobalQuery(RequestId id, const Message& message);
    /// Sends a copy of the message to the local requesters on this component's entity.
    void sendLocalMessage(RequestId id, const Message& message);
    /// Sends a copy of the message to the local requesters on the given entity.
    void sendMessageToEntity(EntityId entity, RequestId id, const Message& message);
    /// Sends a copy of the message on this component's entity and returns it as the callbacks left it.
    Message sendLocalQuery(RequestId id, const Message& message);
    /// Sends a copy of the message on the given entity and returns it as the callbacks left it.
    Message sendQueryToEntity(EntityId entity, RequestId id, const Message& message);

    /// "Component #<id> \"<name>\" owned by entity #<owner>".
    std::string toString() const;

protected:
    EntityId mOwnerId;            ///< the entity the component is on; 0 when on none
    EntitySystem* mEntitySystem;  ///< the system that created it; null until createComponent
    ComponentId mId;              ///< 0 until createComponent
    std::string mName;            ///< the component name; equals the name its factory is registered under
    bool mDestroyed;              ///< set when the component's destruction is asked for

private:
    friend class EntitySystem;

    EntitySystem& system(const char* invalidText) const;

    bool mDestroyPending; ///< waiting in the system's deferred destructions
    bool mRetired;        ///< being destroyed, or destroyed during a dispatch and deleted once none runs
};

/// Writes the component's toString text to the stream.
std::ostream& operator<<(std::ostream& stream, const Component& component);

/// The factory of a component: makes a new one with `new` and hands it over.
using ComponentFactory = std::function<Component*()>;

template <typename Derived>
void Component::requestMessage(const std::string& name, void (Derived::*method)(const Message&), bool local)
{
    Derived* self = static_cast<Derived*>(this);
    requestMessage(name, [self, method](Message& message) { (self->*method)(message); }, local);
}
} // namespace Ombrix

#endif
