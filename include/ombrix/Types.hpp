#ifndef OMBRIX_TYPES_HPP
#define OMBRIX_TYPES_HPP

#include <cstdint>

/// \file
/// Identifiers of the entity-component system. Every id is issued from its own counter that
/// starts at 1; 0 means none, and no id is ever reused.

namespace Ombrix
{
/// An entity, issued by EntitySystem::createEntity.
using EntityId = std::uint32_t;
/// A component made by EntitySystem::createComponent.
using ComponentId = std::uint32_t;
/// A message name or a component name; both kinds draw from one counter, so they never share an id.
using RequestId = std::uint32_t;

/// The two kinds of name a request can be for.
enum class NameKind : std::uint32_t
{
    Message = 0,  ///< names of messages ("Orlo.Core.Update")
    Component = 1 ///< names of components ("Orlo.Engine")
};
} // namespace Ombrix

#endif
