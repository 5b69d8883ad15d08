#ifndef ORLO_SCRIPTVECTOR_HPP
#define ORLO_SCRIPTVECTOR_HPP

#include <orlo/Export.hpp>

/// \file
/// The vector types for scripts: "Vec2" and "Vec3" over Orlo::Math::Vector2 and Vector3.

namespace Orlo
{
class ScriptEngine;

namespace Script
{
/// Registers "Vec2" and "Vec3" as value types: their components X, Y (and Z) as properties, the
/// operators *, *=, +, -, /, /=, = and ==, and the geometric methods of the native vectors
/// (Length, LengthSquared, Distance, Dot, Lerp and the rest). Throws std::runtime_error when
/// AngelScript refuses a behaviour or method; what was registered before stays.
///
/// \code
/// Orlo::Script::registerVectorMath(scripts);
/// // in a script: Vec2 v(3, 4); float l = v.Length; v *= 2; Vec2 m = v.Lerp(Vec2(), 0.5f);
/// \endcode
ORLO_API void registerVectorMath(ScriptEngine& engine);
} // namespace Script
} // namespace Orlo

#endif
