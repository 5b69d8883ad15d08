#ifndef ORLO_TESTS_SCRIPT_SHAPES_HPP
#define ORLO_TESTS_SCRIPT_SHAPES_HPP

// Native types with the shapes of the engine's bound types (vectors, a reference-counted file,
// an entity), so that their declarations can be generated, registered and used by real scripts.

#include <orlo/RefCount.hpp>

#include <cstdint>
#include <string>
#include <unordered_set>

namespace Orlo
{
class ScriptEngine;
}

namespace Shapes
{
struct Vec2
{
    float x, y;

    Vec2();
    Vec2(float x, float y);
    // User-provided, as the flags 0x1F02 promise AngelScript: such values are returned in memory.
    Vec2(const Vec2& other);
    ~Vec2();
    Vec2& operator=(const Vec2& other);

    Vec2 operator*(const Vec2& o) const;
    Vec2 operator*(float s) const;
    Vec2& operator*=(const Vec2& o);
    Vec2& operator*=(float s);
    Vec2 operator+(const Vec2& o) const;
    Vec2 operator-(const Vec2& o) const;
    Vec2 operator/(const Vec2& o) const;
    Vec2 operator/(float s) const;
    Vec2& operator/=(const Vec2& o);
    Vec2& operator/=(float s);
    bool operator==(const Vec2& o) const;
    float distance(const Vec2& o) const;
    float distanceSquared(const Vec2& o) const;
    float length() const;
    float lengthSquared() const;
    void setLength(float length);
    float angle() const;
    void setAngle(float angle);
    Vec2 perpendicular() const;
    float angleTo(const Vec2& o) const;
    void rotate(float angle);
    Vec2 rotated(float angle) const;
    void normalize();
    Vec2 normalized() const;
    float dot(const Vec2& o) const;
    Vec2 cwp(const Vec2& o) const;
    Vec2 cwq(const Vec2& o) const;
    static Vec2 lerp(const Vec2& from, const Vec2& to, float t);
};

struct Vec3
{
    float x, y, z;

    Vec3();
    Vec3(float x, float y, float z);
    Vec3(const Vec3& other);
    ~Vec3();
    Vec3& operator=(const Vec3& other);

    Vec3 operator*(const Vec3& o) const;
    Vec3 operator*(float s) const;
    Vec3& operator*=(const Vec3& o);
    Vec3 operator+(const Vec3& o) const;
    Vec3 operator-(const Vec3& o) const;
    Vec3 operator/(const Vec3& o) const;
    Vec3 operator/(float s) const;
    Vec3& operator/=(const Vec3& o);
    bool operator==(const Vec3& o) const;
    float distance(const Vec3& o) const;
    float distanceSquared(const Vec3& o) const;
    float length() const;
    float lengthSquared() const;
    void setLength(float length);
    Vec3 normalized() const;
    float polarAngle() const;
    float elevationAngle() const;
    float polarAngleTo(const Vec3& o) const;
    float elevationAngleTo(const Vec3& o) const;
    void normalize();
    float dot(const Vec3& o) const;
    Vec3 cross(const Vec3& o) const;
    Vec3 cwp(const Vec3& o) const;
    Vec3 cwq(const Vec3& o) const;
    static Vec3 lerp(const Vec3& from, const Vec3& to, float t);
};

void construct(void* memory);
void construct(void* memory, float x, float y);
void construct(void* memory, float x, float y, float z);
template <class V>
void destruct(void* memory)
{
    static_cast<V*>(memory)->~V();
}

// A stream interface ahead of the count, as the engine's file has one: the count's methods need
// their this-adjustment to reach it.
class Stream
{
public:
    virtual ~Stream();
    virtual long long getSize() = 0;
};

// A file over an in-memory buffer: values travel as their first `count` bytes.
class File : public Stream, public Orlo::RefCount
{
public:
    enum Mode : std::int32_t
    {
        Read = 0,
        Write = 1,
        Append = 2
    };

    File(const std::string& path, Mode mode, bool open);
    ~File() override;

    template <class T>
    T read(std::int64_t count)
    {
        T value{};
        readBytes(&value, count);
        return value;
    }
    template <class T>
    void write(const T& value, std::int64_t count)
    {
        writeBytes(&value, count);
    }
    long long getSize() override;

    void readBytes(void* data, std::int64_t count);
    void writeBytes(const void* data, std::int64_t count);

    std::string mPath;
    Mode mMode;
    std::string mBytes;
    std::size_t mPosition = 0;

    static int sAlive; // files not yet deleted
};

File* fileFactory(const std::string& path, File::Mode mode, bool open);
std::string fileReadString(File* file);
void fileWriteString(File* file, const std::string& text);

struct Entity
{
    explicit Entity(std::uint32_t id);
    void addRef();
    void release();

    std::uint32_t mReserved = 0;
    std::unordered_set<std::string> mComponents;
    std::uint32_t ID;
    std::int32_t mRefCount = 1;
};

// Registers Vec2, Vec3, FileMode, File and Entity the way the engine's bindings do: every
// declaration generated, with the calling conventions of those bindings.
void registerShapes(Orlo::ScriptEngine& engine);
} // namespace Shapes

#endif
