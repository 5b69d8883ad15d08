#ifndef ORLO_SCRIPTENTITY_HPP
#define ORLO_SCRIPTENTITY_HPP

#include <orlo/Export.hpp>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace Orlo
{
/// \brief The object behind the script type "Entity": an entity as scripts hold it, through
/// `Entity@` handles.
///
/// Scripts cannot create one; the host does, with `new`, and hands it to scripts. Each handle
/// holds one reference; the last `release` deletes the object. The count is not atomic.
///
/// \code
/// auto* entity = new Orlo::ScriptEntity{};    // count 1: the host's reference
/// entity->ID = ship;
/// context->SetArgObject(0, entity);           // the script's handle takes its own reference
/// entity->release();                          // the host lets go; the script keeps it alive
/// \endcode
struct ORLO_API ScriptEntity
{
    /// Adds one reference.
    void addRef();
    /// Drops one reference; the last one deletes the object.
    void release();

    std::uint32_t mUserWord = 0;               ///< Kept for the host; the library never reads it.
    std::unordered_set<std::string> mUserNames; ///< Kept for the host; the library never reads it.
    std::uint32_t ID = 0;                       ///< The entity's id; the script property "uint32 ID".
    std::int32_t mRefCount = 1;                 ///< References held; the creator holds the first.
};

/// \brief A message payload of three values, in the order of the template parameters.
///
/// The payload of "Orlo.Core.Draw" is `Event3<sf::RenderTarget*, sf::Rect<float>, float>`.
template <class A, class B, class C>
struct Event3
{
    A first;  ///< The first value.
    B second; ///< The second value.
    C third;  ///< The third value.
};
} // namespace Orlo

#endif
