/*
 * Implements two small float vectors, an in-memory file and a counted entity, then describes them
 * to AngelScript. The registration helpers at the end bind the functions defined above them, so a
 * script call such as a.Length = 2 arrives in the matching native member. Most vector members are
 * built from a few basics: distances and normalising go through length, rotation goes through
 * angle, and compound operators go through the plain ones. File data lives in one byte buffer that
 * writes extend at the end and reads consume from a separate position. Files and entities are held
 * by reference count.
 */
#include "Shapes.hpp"

#include <orlo/ScriptEngine.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace AngelScript;

namespace Shapes
{
Vec2::Vec2() : x(0), y(0) {}
Vec2::Vec2(float x, float y) : x(x), y(y) {}
Vec2::Vec2(const Vec2& other) : x(other.x), y(other.y) {}
Vec2::~Vec2() {}
Vec2& Vec2::operator=(const Vec2& other)
{
    x = other.x;
    y = other.y;
    return *this;
}
Vec2 Vec2::operator*(const Vec2& o) const { return {x * o.x, y * o.y}; }
Vec2 Vec2::operator*(float s) const { return {x * s, y * s}; }
// The product is finished in a temporary before the assignment, so v *= v reads only old
// components. The other compound operators follow the same pattern.
Vec2& Vec2::operator*=(const Vec2& o) { return *this = *this * o; }
Vec2& Vec2::operator*=(float s) { return *this = *this * s; }
Vec2 Vec2::operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
Vec2 Vec2::operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
Vec2 Vec2::operator/(const Vec2& o) const { return {x / o.x, y / o.y}; }
Vec2 Vec2::operator/(float s) const { return {x / s, y / s}; }
Vec2& Vec2::operator/=(const Vec2& o) { return *this = *this / o; }
Vec2& Vec2::operator/=(float s) { return *this = *this / s; }
bool Vec2::operator==(const Vec2& o) const { return x == o.x && y == o.y; }
// Built on the difference vector: from (3, 4) to the origin that is (-3, -4), with squared length
// 25 and distance 5.
float Vec2::distance(const Vec2& o) const { return (o - *this).length(); }
float Vec2::distanceSquared(const Vec2& o) const { return (o - *this).lengthSquared(); }
float Vec2::length() const { return std::sqrt(lengthSquared()); }
float Vec2::lengthSquared() const { return x * x + y * y; }
// Keeps the direction and replaces the length: (3, 4) set to 10 becomes (0.6, 0.8) * 10 = (6, 8).
// The vector needs a direction to keep, so its length must not be zero.
void Vec2::setLength(float length) { *this = normalized() * length; }
float Vec2::angle() const { return std::atan2(y, x); }
// Rebuilds the vector from a unit direction and its present length. The whole right side is
// evaluated before the assignment, so length() still sees the old components.
void Vec2::setAngle(float angle) { *this = Vec2(std::cos(angle), std::sin(angle)) * length(); }
// A quarter turn that keeps the length: (3, 4) becomes (4, -3), and the dot product of the two is
// 0.
Vec2 Vec2::perpendicular() const { return {y, -x}; }
// The direction of the line from o to this point, not the angle between two directions: for (3, 4)
// and o = (3, 1) the difference is (0, 3), which gives pi/2.
float Vec2::angleTo(const Vec2& o) const { return (*this - o).angle(); }
// Angles are in radians, as atan2, cos and sin use them. The sum may leave the range of atan2
// without harm, because setAngle only takes its sine and cosine.
void Vec2::rotate(float angle) { setAngle(this->angle() + angle); }
Vec2 Vec2::rotated(float angle) const
{
    Vec2 copy(*this);
    copy.rotate(angle);
    return copy;
}
void Vec2::normalize() { *this = normalized(); }
// Precondition: a non-zero length. Dividing 0 by 0 gives NaN in both components, and normalize()
// and setLength() inherit this.
Vec2 Vec2::normalized() const { return *this / length(); }
float Vec2::dot(const Vec2& o) const { return x * o.x + y * o.y; }
Vec2 Vec2::cwp(const Vec2& o) const { return *this * o; }
Vec2 Vec2::cwq(const Vec2& o) const { return *this / o; }
Vec2 Vec2::lerp(const Vec2& from, const Vec2& to, float t) { return from + (to - from) * t; }

Vec3::Vec3() : x(0), y(0), z(0) {}
Vec3::Vec3(float x, float y, float z) : x(x), y(y), z(z) {}
Vec3::Vec3(const Vec3& other) : x(other.x), y(other.y), z(other.z) {}
Vec3::~Vec3() {}
Vec3& Vec3::operator=(const Vec3& other)
{
    x = other.x;
    y = other.y;
    z = other.z;
    return *this;
}
Vec3 Vec3::operator*(const Vec3& o) const { return {x * o.x, y * o.y, z * o.z}; }
Vec3 Vec3::operator*(float s) const { return {x * s, y * s, z * s}; }
Vec3& Vec3::operator*=(const Vec3& o) { return *this = *this * o; }
Vec3 Vec3::operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
Vec3 Vec3::operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
Vec3 Vec3::operator/(const Vec3& o) const { return {x / o.x, y / o.y, z / o.z}; }
Vec3 Vec3::operator/(float s) const { return {x / s, y / s, z / s}; }
Vec3& Vec3::operator/=(const Vec3& o) { return *this = *this / o; }
bool Vec3::operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
float Vec3::distance(const Vec3& o) const { return (o - *this).length(); }
float Vec3::distanceSquared(const Vec3& o) const { return (o - *this).lengthSquared(); }
float Vec3::length() const { return std::sqrt(lengthSquared()); }
float Vec3::lengthSquared() const { return x * x + y * y + z * z; }
void Vec3::setLength(float length) { *this = normalized() * length; }
Vec3 Vec3::normalized() const { return *this / length(); }
float Vec3::polarAngle() const { return std::atan2(y, x); }
// The angle above the xy plane, from the height and the length of the projection on that plane:
// (3, 4, 12) gives atan2(12, 5), about 1.18 radians.
float Vec3::elevationAngle() const { return std::atan2(z, std::sqrt(x * x + y * y)); }
float Vec3::polarAngleTo(const Vec3& o) const { return (*this - o).polarAngle(); }
float Vec3::elevationAngleTo(const Vec3& o) const { return (*this - o).elevationAngle(); }
void Vec3::normalize() { *this = normalized(); }
float Vec3::dot(const Vec3& o) const { return x * o.x + y * o.y + z * o.z; }
// The result is perpendicular to both operands and swapping them flips its sign. (3, 4, 12) with
// (-2, 0.5, 1) gives (4 - 6, -24 - 3, 1.5 + 8) = (-2, -27, 9.5).
Vec3 Vec3::cross(const Vec3& o) const { return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x}; }
Vec3 Vec3::cwp(const Vec3& o) const { return *this * o; }
Vec3 Vec3::cwq(const Vec3& o) const { return *this / o; }
Vec3 Vec3::lerp(const Vec3& from, const Vec3& to, float t) { return from + (to - from) * t; }

void construct(void* memory) { new (memory) Vec2(); }
// Placement new builds the value in storage the caller provides, so nothing is allocated here. The
// storage is the first parameter, which is why the registration uses asCALL_CDECL_OBJFIRST.
void construct(void* memory, float x, float y) { new (memory) Vec2(x, y); }
void construct(void* memory, float x, float y, float z) { new (memory) Vec3(x, y, z); }

// Virtual, so deleting a File through a Stream pointer still runs ~File and lowers sAlive.
Stream::~Stream() = default;

int File::sAlive = 0;

// No disk file is touched: path and mode are only stored, and the open flag is ignored.
File::File(const std::string& path, Mode mode, bool) : mPath(path), mMode(mode) { ++sAlive; }
File::~File() { --sAlive; }
// The whole buffer counts, including bytes already read, as reading moves mPosition but removes
// nothing.
long long File::getSize() { return static_cast<long long>(mBytes.size()); }

void File::readBytes(void* data, std::int64_t count)
{
    // A short read is cut to what is left: with 10 bytes and mPosition at 8, a request for 4
    // copies 2. File::read zero-initialises its value first, so the bytes not copied stay zero.
    const std::size_t n = std::min(static_cast<std::size_t>(count), mBytes.size() - mPosition);
    std::memcpy(data, mBytes.data() + mPosition, n);
    mPosition += n;
}

void File::writeBytes(const void* data, std::int64_t count)
{
    // Writes go to the end whatever mPosition is, so values written can be read back from the
    // start without a seek.
    mBytes.append(static_cast<const char*>(data), static_cast<std::size_t>(count));
}

File* fileFactory(const std::string& path, File::Mode mode, bool open) { return new File(path, mode, open); }

std::string fileReadString(File* file)
{
    std::string text;
    char c;
    do {
        // At the end of the buffer read<char> yields its zero-initialised value, so the loop also
        // ends when no terminator was stored. The zero is appended before the test and is thus
        // part of the returned string.
        c = file->read<char>(1);
        text += c;
    } while (c != 0);
    return text;
}

void fileWriteString(File* file, const std::string& text)
{
    // The extra byte is the terminator of c_str(), which fileReadString needs as its stop mark:
    // "ab" takes 3 bytes, an empty string takes 1.
    file->writeBytes(text.c_str(), static_cast<std::int64_t>(text.size() + 1));
}

File& fileAssign(File* self, const File& other)
{
    // Only the contents are taken over. Path, mode and reference count belong to the target object
    // and stay as they are, and reading restarts at the first byte.
    self->mBytes = other.mBytes;
    self->mPosition = 0;
    return *self;
}

Entity::Entity(std::uint32_t id) : ID(id) {}
void Entity::addRef() { ++mRefCount; }
void Entity::release()
{
    // The count starts at 1 for the creator, so one addRef needs two releases before the object
    // goes. It deletes itself, so an Entity must come from new, and nothing may touch a member
    // after the delete.
    if (--mRefCount == 0)
        delete this;
}

namespace
{
void registerVec2(Orlo::ScriptEngine& engine)
{
    auto vec = engine.registerObject<Vec2>("Vec2", 0x1F02);
    vec.registerProperty(&Vec2::x, "X");
    vec.registerProperty(&Vec2::y, "Y");
    vec.registerBehaviour(static_cast<void (*)(void*)>(&construct), asBEHAVE_CONSTRUCT, asCALL_CDECL_OBJLAST);
    vec.registerBehaviour(static_cast<void (*)(void*, float, float)>(&construct), asBEHAVE_CONSTRUCT,
                          asCALL_CDECL_OBJFIRST);
    vec.registerBehaviour(&destruct<Vec2>, asBEHAVE_DESTRUCT, asCALL_CDECL_OBJLAST);
    // The casts pick one overload each, as the address of an overloaded operator is ambiguous.
    // Both go under the same script name, and AngelScript chooses by argument type.
    vec.registerMethod(static_cast<Vec2 (Vec2::*)(const Vec2&) const>(&Vec2::operator*), "opMul");
    vec.registerMethod(static_cast<Vec2 (Vec2::*)(float) const>(&Vec2::operator*), "opMul");
    vec.registerMethod(static_cast<Vec2& (Vec2::*)(const Vec2&)>(&Vec2::operator*=), "opMulAssign");
    vec.registerMethod(static_cast<Vec2& (Vec2::*)(float)>(&Vec2::operator*=), "opMulAssign");
    vec.registerMethod(&Vec2::operator+, "opAdd");
    vec.registerMethod(&Vec2::operator-, "opSub");
    vec.registerMethod(static_cast<Vec2 (Vec2::*)(const Vec2&) const>(&Vec2::operator/), "opDiv");
    vec.registerMethod(static_cast<Vec2 (Vec2::*)(float) const>(&Vec2::operator/), "opDiv");
    vec.registerMethod(static_cast<Vec2& (Vec2::*)(const Vec2&)>(&Vec2::operator/=), "opDivAssign");
    vec.registerMethod(static_cast<Vec2& (Vec2::*)(float)>(&Vec2::operator/=), "opDivAssign");
    vec.registerMethod(&Vec2::operator=, "opAssign");
    vec.registerMethod(&Vec2::operator==, "opEquals");
    vec.registerMethod(&Vec2::distance, "Distance");
    vec.registerMethod(&Vec2::distanceSquared, "DistanceSquared");
    // The get_ and set_ prefixes turn these methods into script properties: reading a.Length calls
    // length(), assigning to it calls setLength().
    vec.registerMethod(&Vec2::length, "get_Length");
    vec.registerMethod(&Vec2::lengthSquared, "get_LengthSquared");
    vec.registerMethod(&Vec2::setLength, "set_Length");
    vec.registerMethod(&Vec2::angle, "get_Angle");
    vec.registerMethod(&Vec2::setAngle, "set_Angle");
    vec.registerMethod(&Vec2::perpendicular, "get_Perpendicular");
    vec.registerMethod(&Vec2::angleTo, "AngleTo");
    vec.registerMethod(&Vec2::rotate, "Rotate");
    vec.registerMethod(&Vec2::rotated, "GetRotated");
    vec.registerMethod(&Vec2::normalize, "Normalize");
    vec.registerMethod(&Vec2::normalized, "GetNormalized");
    vec.registerMethod(&Vec2::dot, "Dot");
    vec.registerMethod(&Vec2::cwp, "CWP");
    vec.registerMethod(&Vec2::cwq, "CWQ");
    // lerp is static, so asCALL_CDECL_OBJFIRST passes the script object as its first parameter:
    // a.Lerp(b, t) runs lerp(a, b, t).
    vec.registerMethod(&Vec2::lerp, "Lerp", asCALL_CDECL_OBJFIRST);
}

void registerVec3(Orlo::ScriptEngine& engine)
{
    auto vec = engine.registerObject<Vec3>("Vec3", 0x1F02);
    vec.registerProperty(&Vec3::x, "X");
    vec.registerProperty(&Vec3::y, "Y");
    vec.registerProperty(&Vec3::z, "Z");
    vec.registerBehaviour(static_cast<void (*)(void*)>(&construct), asBEHAVE_CONSTRUCT, asCALL_CDECL_OBJLAST);
    vec.registerBehaviour(static_cast<void (*)(void*, float, float, float)>(&construct), asBEHAVE_CONSTRUCT,
                          asCALL_CDECL_OBJFIRST);
    vec.registerBehaviour(&destruct<Vec3>, asBEHAVE_DESTRUCT, asCALL_CDECL_OBJLAST);
    vec.registerMethod(static_cast<Vec3 (Vec3::*)(const Vec3&) const>(&Vec3::operator*), "opMul");
    vec.registerMethod(static_cast<Vec3 (Vec3::*)(float) const>(&Vec3::operator*), "opMul");
    vec.registerMethod(&Vec3::operator*=, "opMulAssign");
    vec.registerMethod(&Vec3::operator+, "opAdd");
    vec.registerMethod(&Vec3::operator-, "opSub");
    vec.registerMethod(static_cast<Vec3 (Vec3::*)(const Vec3&) const>(&Vec3::operator/), "opDiv");
    vec.registerMethod(static_cast<Vec3 (Vec3::*)(float) const>(&Vec3::operator/), "opDiv");
    vec.registerMethod(&Vec3::operator/=, "opDivAssign");
    vec.registerMethod(&Vec3::operator=, "opAssign");
    vec.registerMethod(&Vec3::operator==, "opEquals");
    vec.registerMethod(&Vec3::distance, "Distance");
    vec.registerMethod(&Vec3::distanceSquared, "DistanceSquared");
    vec.registerMethod(&Vec3::length, "get_Length");
    vec.registerMethod(&Vec3::lengthSquared, "get_LengthSquared");
    vec.registerMethod(&Vec3::setLength, "set_Length");
    vec.registerMethod(&Vec3::normalized, "get_Normalized");
    vec.registerMethod(&Vec3::polarAngle, "get_PolarAngle");
    vec.registerMethod(&Vec3::elevationAngle, "get_ElevationAngle");
    vec.registerMethod(&Vec3::polarAngleTo, "PolarAngleTo");
    vec.registerMethod(&Vec3::elevationAngleTo, "ElevationAngleTo");
    vec.registerMethod(&Vec3::normalize, "Normalize");
    vec.registerMethod(&Vec3::dot, "Dot");
    vec.registerMethod(&Vec3::cross, "Cross");
    vec.registerMethod(&Vec3::cwp, "CWP");
    vec.registerMethod(&Vec3::cwq, "CWQ");
    vec.registerMethod(&Vec3::lerp, "Lerp", asCALL_CDECL_OBJFIRST);
}

void registerFile(Orlo::ScriptEngine& engine)
{
    // The enum comes before the file because the factory takes a FileMode, and AngelScript
    // resolves a declaration against types it already knows. The three values repeat those of
    // File::Mode and must change with them.
    auto mode = engine.registerEnum<File::Mode>("FileMode");
    mode["Read"] = 0;
    mode["Write"] = 1;
    mode["Append"] = 2;

    auto file = engine.registerObject<File>("File", asOBJ_REF);
    file.registerBehaviour(&Orlo::RefCount::addRef, asBEHAVE_ADDREF);
    file.registerBehaviour(&Orlo::RefCount::release, asBEHAVE_RELEASE);
    // The self pointer is supplied as the object, so the script signature names just the source
    // file.
    file.registerMethod(&fileAssign, "opAssign", "File& opAssign(const File &in)", asCALL_CDECL_OBJFIRST);
    // Plain asCALL_CDECL, since there is no object yet when the factory runs.
    file.registerBehaviour(&fileFactory, asBEHAVE_FACTORY, asCALL_CDECL);
    file.registerMethod(&File::getSize, "get_Size");
    // One instantiation per script type. The scripts pass the byte count along with the value, so
    // a whole int needs 4.
    file.registerMethod(&File::write<signed char>, "WriteChar");
    file.registerMethod(&File::write<int>, "WriteInt");
    file.registerMethod(&File::write<float>, "WriteFloat");
    file.registerMethod(&File::write<double>, "WriteDouble");
    file.registerMethod(&fileWriteString, "WriteString", asCALL_CDECL_OBJFIRST);
    file.registerMethod(&File::read<signed char>, "ReadChar");
    file.registerMethod(&File::read<int>, "ReadInt");
    file.registerMethod(&File::read<float>, "ReadFloat");
    file.registerMethod(&File::read<double>, "ReadDouble");
    file.registerMethod(&fileReadString, "ReadString", asCALL_CDECL_OBJFIRST);
}

void registerEntity(Orlo::ScriptEngine& engine)
{
    // No factory is registered, so scripts can hold and pass an Entity but cannot create one.
    auto entity = engine.registerObject<Entity>("Entity", asOBJ_REF);
    entity.registerBehaviour(&Entity::addRef, asBEHAVE_ADDREF);
    entity.registerBehaviour(&Entity::release, asBEHAVE_RELEASE);
    entity.registerProperty(&Entity::ID, "ID");
}
} // namespace

void registerShapes(Orlo::ScriptEngine& engine)
{
    registerVec2(engine);
    registerVec3(engine);
    registerFile(engine);
    registerEntity(engine);
}
} // namespace Shapes
