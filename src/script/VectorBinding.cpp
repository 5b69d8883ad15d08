/*
 * Gives scripts the two- and three-component vector classes as the value types Vec2 and Vec3. For
 * each type the engine first gets the name and flags, which yields a builder object; fields,
 * constructors, destructor, operators and named methods are then added through that builder. Small
 * free functions create and destroy vectors in memory the engine supplies, while the rest binds
 * the native members directly, with casts where a C++ name is overloaded. The two registrations
 * are written out separately because their sets of members differ.
 */
#include <orlo/ScriptVector.hpp>

#include <orlo/ScriptEngine.hpp>
#include <orlo/Vector.hpp>

#include <new>

namespace Orlo
{
namespace Script
{
namespace
{
using Math::Vector2;
using Math::Vector3;
using namespace AngelScript;

// asOBJ_VALUE | asOBJ_APP_CLASS with its constructor, destructor, assignment and copy bits:
// the vectors are classes with user-written special members, which native calls must know.
constexpr int VectorFlags = 0x1F02;
// Adding or removing a user-written special member in either vector class changes its computed
// flags and stops the build here, before the engine could pass such values by the wrong native
// convention.
static_assert(VectorFlags == typeFlags<Vector2>() && VectorFlags == typeFlags<Vector3>(),
              "the vectors' flags follow from their special members");

// Builds a default vector in place with placement new, so nothing is allocated here; a null
// address is left alone.
template <class V>
void construct(void* memory)
{
    if (memory)
        new (memory) V();
}

// The object's memory comes first and the script's arguments follow, which is why this overload is
// registered with asCALL_CDECL_OBJFIRST.
void construct(void* memory, float x, float y)
{
    if (memory)
        new (memory) Vector2(x, y);
}

void construct(void* memory, float x, float y, float z)
{
    if (memory)
        new (memory) Vector3(x, y, z);
}

// Ends the object's lifetime without freeing its memory, the counterpart of the placement new in
// construct.
template <class V>
void destruct(void* memory)
{
    static_cast<V*>(memory)->~V();
}

// The operators and members that share a name, picked by their exact signatures.
template <class V>
struct Ops
{
    using Binary = V (V::*)(const V&) const;
    using Scaled = V (V::*)(float) const;
    using BinaryAssign = V& (V::*)(const V&);
    using ScaledAssign = V& (V::*)(float);
    using Lerp = V (*)(const V&, const V&, float);
};

void registerVec2(ScriptEngine& engine)
{
    using O = Ops<Vector2>;
    // The type has to be registered before its members, since every later call goes through the
    // object returned here.
    auto vec = engine.registerObject<Vector2>("Vec2", VectorFlags);
    vec.registerProperty(&Vector2::X, "X");
    vec.registerProperty(&Vector2::Y, "Y");
    // The memory address is the only argument, so passing the object last puts it in the same
    // place as passing it first.
    vec.registerBehaviour(static_cast<void (*)(void*)>(&construct<Vector2>), asBEHAVE_CONSTRUCT, asCALL_CDECL_OBJLAST);
    vec.registerBehaviour(static_cast<void (*)(void*, float, float)>(&construct), asBEHAVE_CONSTRUCT,
                          asCALL_CDECL_OBJFIRST);
    vec.registerBehaviour(&destruct<Vector2>, asBEHAVE_DESTRUCT, asCALL_CDECL_OBJLAST);
    // Two overloads share the script name opMul: this one takes a vector and the next a float, and
    // the engine picks by the operand's type.
    vec.registerMethod(static_cast<O::Binary>(&Vector2::operator*), "opMul");
    vec.registerMethod(static_cast<O::Scaled>(&Vector2::operator*), "opMul");
    vec.registerMethod(static_cast<O::BinaryAssign>(&Vector2::operator*=), "opMulAssign");
    vec.registerMethod(static_cast<O::ScaledAssign>(&Vector2::operator*=), "opMulAssign");
    // No cast is needed while the operator has a single member overload; a second one would make
    // this address ambiguous and break the build.
    vec.registerMethod(&Vector2::operator+, "opAdd");
    vec.registerMethod(&Vector2::operator-, "opSub");
    vec.registerMethod(static_cast<O::Binary>(&Vector2::operator/), "opDiv");
    vec.registerMethod(static_cast<O::Scaled>(&Vector2::operator/), "opDiv");
    vec.registerMethod(static_cast<O::BinaryAssign>(&Vector2::operator/=), "opDivAssign");
    vec.registerMethod(static_cast<O::ScaledAssign>(&Vector2::operator/=), "opDivAssign");
    vec.registerMethod(&Vector2::operator=, "opAssign");
    vec.registerMethod(&Vector2::operator==, "opEquals");
    vec.registerMethod(&Vector2::getDistance, "Distance");
    vec.registerMethod(&Vector2::getDistanceSquared, "DistanceSquared");
    // The get_ and set_ prefixes in this group follow AngelScript's naming for property accessors.
    // Length has both directions, while LengthSquared and Perpendicular can only be read.
    vec.registerMethod(&Vector2::getLength, "get_Length");
    vec.registerMethod(&Vector2::getLengthSquared, "get_LengthSquared");
    vec.registerMethod(&Vector2::setLength, "set_Length");
    vec.registerMethod(&Vector2::getAngle, "get_Angle");
    vec.registerMethod(&Vector2::setAngle, "set_Angle");
    vec.registerMethod(&Vector2::getPerpendicular, "get_Perpendicular");
    vec.registerMethod(&Vector2::getAngleTo, "AngleTo");
    vec.registerMethod(&Vector2::rotate, "Rotate");
    vec.registerMethod(&Vector2::getRotated, "GetRotated");
    vec.registerMethod(&Vector2::normalize, "Normalize");
    vec.registerMethod(&Vector2::getNormalized, "GetNormalized");
    vec.registerMethod(&Vector2::dotProduct, "Dot");
    vec.registerMethod(&Vector2::componentwiseProduct, "CWP");
    vec.registerMethod(&Vector2::componentwiseQuotient, "CWQ");
    // The script object is lerp's first operand.
    vec.registerMethod(static_cast<O::Lerp>(&Vector2::lerp), "Lerp", asCALL_CDECL_OBJFIRST);
}

void registerVec3(ScriptEngine& engine)
{
    using O = Ops<Vector3>;
    auto vec = engine.registerObject<Vector3>("Vec3", VectorFlags);
    vec.registerProperty(&Vector3::X, "X");
    vec.registerProperty(&Vector3::Y, "Y");
    vec.registerProperty(&Vector3::Z, "Z");
    vec.registerBehaviour(static_cast<void (*)(void*)>(&construct<Vector3>), asBEHAVE_CONSTRUCT, asCALL_CDECL_OBJLAST);
    vec.registerBehaviour(static_cast<void (*)(void*, float, float, float)>(&construct), asBEHAVE_CONSTRUCT,
                          asCALL_CDECL_OBJFIRST);
    vec.registerBehaviour(&destruct<Vector3>, asBEHAVE_DESTRUCT, asCALL_CDECL_OBJLAST);
    vec.registerMethod(static_cast<O::Binary>(&Vector3::operator*), "opMul");
    vec.registerMethod(static_cast<O::Scaled>(&Vector3::operator*), "opMul");
    // For Vec3, *= and /= are bound with a vector operand only, whereas Vec2 binds the float forms
    // as well.
    vec.registerMethod(static_cast<O::BinaryAssign>(&Vector3::operator*=), "opMulAssign");
    vec.registerMethod(&Vector3::operator+, "opAdd");
    vec.registerMethod(&Vector3::operator-, "opSub");
    vec.registerMethod(static_cast<O::Binary>(&Vector3::operator/), "opDiv");
    vec.registerMethod(static_cast<O::Scaled>(&Vector3::operator/), "opDiv");
    vec.registerMethod(static_cast<O::BinaryAssign>(&Vector3::operator/=), "opDivAssign");
    vec.registerMethod(&Vector3::operator=, "opAssign");
    vec.registerMethod(&Vector3::operator==, "opEquals");
    vec.registerMethod(&Vector3::getDistance, "Distance");
    vec.registerMethod(&Vector3::getDistanceSquared, "DistanceSquared");
    vec.registerMethod(&Vector3::getLength, "get_Length");
    vec.registerMethod(&Vector3::getLengthSquared, "get_LengthSquared");
    vec.registerMethod(&Vector3::setLength, "set_Length");
    // Bound as a getter here, while Vec2 offers the same native member as the plain method
    // GetNormalized; scripts depend on these exact names.
    vec.registerMethod(&Vector3::getNormalized, "get_Normalized");
    vec.registerMethod(&Vector3::getPolarAngle, "get_PolarAngle");
    vec.registerMethod(&Vector3::getElevationAngle, "get_ElevationAngle");
    vec.registerMethod(&Vector3::getPolarAngleTo, "PolarAngleTo");
    vec.registerMethod(&Vector3::getElevationAngleTo, "ElevationAngleTo");
    vec.registerMethod(&Vector3::normalize, "Normalize");
    vec.registerMethod(&Vector3::dotProduct, "Dot");
    vec.registerMethod(&Vector3::crossProduct, "Cross");
    vec.registerMethod(&Vector3::componentwiseProduct, "CWP");
    vec.registerMethod(&Vector3::componentwiseQuotient, "CWQ");
    // Here lerp is reached through a plain function pointer, so the script object has to fill its
    // first parameter: a.Lerp(b, 0.5f) calls lerp(a, b, 0.5f).
    vec.registerMethod(static_cast<O::Lerp>(&Vector3::lerp), "Lerp", asCALL_CDECL_OBJFIRST);
}
} // namespace

void registerVectorMath(ScriptEngine& engine)
{
    registerVec2(engine);
    registerVec3(engine);
}
} // namespace Script
} // namespace Orlo
