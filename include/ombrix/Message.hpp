#ifndef OMBRIX_MESSAGE_HPP
#define OMBRIX_MESSAGE_HPP

#include <ombrix/Types.hpp>

#include <boost/any.hpp>

#include <cstdint>
#include <functional>
#include <string>

/// \file
/// Messages and the records a request is made of.

namespace Ombrix
{
class Component;

/// What kind of message a Message is.
enum class MessageType : std::uint32_t
{
    ComponentAdded = 0,   ///< a component of a requested name was added (or existed when the request was made)
    ComponentRemoved = 1, ///< a component of a requested name was removed or destroyed
    Custom = 2            ///< a message sent by name, with a payload of the sender's choosing
};

/// A message handed to request callbacks. Callbacks may change every field; a callback that
/// sets `handled` stops the dispatch, and `sender` then becomes its requester.
struct Message
{
    /// Builds a message that is not handled yet.
    Message(MessageType type, Component* sender, boost::any payload);

    MessageType type;   ///< what kind of message
    Component* sender;  ///< the sending component, or null; after a stopped dispatch, the handler's component
    boost::any payload; ///< the message's value, read with boost::any_cast
    bool handled;       ///< set by a callback to stop the dispatch
};

/// The callback of a request; it receives the message being dispatched.
using RequestCallback = std::function<void(Message&)>;

/// What a request is for: a message name or a component name.
struct RequestKey
{
    NameKind kind;    ///< kind of the name
    std::string name; ///< the name
};

/// Two keys are equal when both their kind and their name are equal.
bool operator==(const RequestKey& left, const RequestKey& right);
/// Negation of operator==.
bool operator!=(const RequestKey& left, const RequestKey& right);

/// One registered request.
struct RequestEntry
{
    Component* component;     ///< the requester; requests are matched to their owner by this pointer
    RequestCallback callback; ///< called with the message
    bool required;            ///< component requests only: the requester's entity must hold that component when finalized
    std::int32_t priority;    ///< lower values are called first
};
} // namespace Ombrix

#endif
