/*
 * Builds messages that start out unhandled, and compares request keys by kind and name together,
 * so one name under two kinds gives different keys.
 */
#include <ombrix/Message.hpp>

#include <utility>

namespace Ombrix
{
Message::Message(MessageType type, Component* sender, boost::any payload)
    : type(type), sender(sender), payload(std::move(payload)), handled(false)
{
}

bool operator==(const RequestKey& left, const RequestKey& right)
{
    return left.kind == right.kind && left.name == right.name;
}

bool operator!=(const RequestKey& left, const RequestKey& right)
{
    return !(left == right);
}
} // namespace Ombrix
