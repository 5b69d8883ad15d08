#ifndef ORLO_VECTOR_HPP
#define ORLO_VECTOR_HPP

#include <orlo/Export.hpp>

#include <SFML/System/Vector2.hpp>

namespace Orlo
{
namespace Math
{
/// \brief A 2D vector of single-precision floats (known to scripts as "Vec2").
///
/// Plain public fields; all arithmetic is in float and follows IEEE rules, so a division by zero
/// gives an infinity and nothing is reported. Angles are in radians.
///
/// \code
/// Orlo::Math::Vector2 velocity(3.f, 4.f);
/// float speed = velocity.getLength();          // 5
/// velocity.setLength(10.f);                    // (6, 8)
/// velocity.rotate(3.14159265f / 2);            // about (-8, 6): toward the Y axis
/// \endcode
struct ORLO_API Vector2
{
    /// (0, 0).
    Vector2() : X(0.f), Y(0.f) {}
    /// (x, y).
    Vector2(float x, float y) : X(x), Y(y) {}
    /// Copies the components.
    Vector2(const Vector2& other) : X(other.X), Y(other.Y) {}
    /// Does nothing.
    ~Vector2() {}
    /// Copies the components (unless `other` is this vector) and returns this vector.
    Vector2& operator=(const Vector2& other)
    {
        if (this != &other) {
            X = other.X;
            Y = other.Y;
        }
        return *this;
    }

    /// Componentwise sum.
    Vector2 operator+(const Vector2& other) const;
    /// Componentwise difference: this minus `other`.
    Vector2 operator-(const Vector2& other) const;
    /// Componentwise product.
    Vector2 operator*(const Vector2& other) const;
    /// Componentwise quotient: this divided by `other`.
    Vector2 operator/(const Vector2& other) const;
    /// Both components multiplied by `factor`.
    Vector2 operator*(float factor) const;
    /// Both components divided by `divisor`.
    Vector2 operator/(float divisor) const;
    /// Adds `other` componentwise, in place.
    Vector2& operator+=(const Vector2& other);
    /// Subtracts `other` componentwise, in place.
    Vector2& operator-=(const Vector2& other);
    /// Multiplies by `other` componentwise, in place.
    Vector2& operator*=(const Vector2& other);
    /// Divides by `other` componentwise, in place.
    Vector2& operator/=(const Vector2& other);
    /// Multiplies both components by `factor`, in place.
    Vector2& operator*=(float factor);
    /// Divides both components by `divisor`, in place.
    Vector2& operator/=(float divisor);
    /// True when both components are equal (a NaN equals nothing).
    bool operator==(const Vector2& other) const;
    /// The negation of `operator==`.
    bool operator!=(const Vector2& other) const;
    /// (X, Y) as an SFML vector.
    operator sf::Vector2<float>() const;

    /// The same as `operator*` with a vector.
    Vector2 componentwiseProduct(const Vector2& other) const;
    /// The same as `operator/` with a vector.
    Vector2 componentwiseQuotient(const Vector2& other) const;
    /// X times other.X plus Y times other.Y.
    float dotProduct(const Vector2& other) const;
    /// The square root of `getLengthSquared`.
    float getLength() const;
    /// X squared plus Y squared.
    float getLengthSquared() const;
    /// The length of `other` minus this.
    float getDistance(const Vector2& other) const;
    /// The squared length of `other` minus this.
    float getDistanceSquared(const Vector2& other) const;
    /// atan2(Y, X), from -pi to pi.
    float getAngle() const;
    /// The angle of this minus `other`: the direction in which this vector lies, seen from `other`.
    float getAngleTo(const Vector2& other) const;
    /// This divided by its length (NaN components for a zero vector).
    Vector2 getNormalized() const;
    /// Divides both components by the length (NaN components for a zero vector).
    void normalize();
    /// Scales to `length`; a zero vector stays unchanged.
    void setLength(float length);
    /// Keeps the length and points the vector at `angle`.
    void setAngle(float angle);
    /// Turns the vector by `angle`; a positive angle turns from the X axis toward the Y axis.
    void rotate(float angle);
    /// A copy turned by `angle`, as by `rotate`.
    Vector2 getRotated(float angle) const;
    /// (Y, -X): the vector turned a quarter toward negative angles.
    Vector2 getPerpendicular() const;

    /// a * (1 - t) + b * t; t is not clamped, so values outside 0..1 extrapolate.
    static Vector2 lerp(const Vector2& a, const Vector2& b, float t);

    float X; ///< First component.
    float Y; ///< Second component.
};

/// \brief A 3D vector of single-precision floats (known to scripts as "Vec3").
///
/// Like `Vector2` over three components; angles are the polar angle in the X-Y plane and the
/// elevation above it.
struct ORLO_API Vector3
{
    /// (0, 0, 0).
    Vector3() : X(0.f), Y(0.f), Z(0.f) {}
    /// (x, y, z).
    Vector3(float x, float y, float z) : X(x), Y(y), Z(z) {}
    /// (xy.X, xy.Y, z).
    Vector3(const Vector2& xy, float z) : X(xy.X), Y(xy.Y), Z(z) {}
    /// Copies the components.
    Vector3(const Vector3& other) : X(other.X), Y(other.Y), Z(other.Z) {}
    /// Does nothing.
    ~Vector3() {}
    /// Copies the components (unless `other` is this vector) and returns this vector.
    Vector3& operator=(const Vector3& other)
    {
        if (this != &other) {
            X = other.X;
            Y = other.Y;
            Z = other.Z;
        }
        return *this;
    }

    /// Componentwise sum.
    Vector3 operator+(const Vector3& other) const;
    /// Componentwise difference: this minus `other`.
    Vector3 operator-(const Vector3& other) const;
    /// Componentwise product.
    Vector3 operator*(const Vector3& other) const;
    /// Componentwise quotient: this divided by `other`.
    Vector3 operator/(const Vector3& other) const;
    /// All components multiplied by `factor`.
    Vector3 operator*(float factor) const;
    /// All components divided by `divisor`.
    Vector3 operator/(float divisor) const;
    /// Adds `other` componentwise, in place.
    Vector3& operator+=(const Vector3& other);
    /// Subtracts `other` componentwise, in place.
    Vector3& operator-=(const Vector3& other);
    /// Multiplies by `other` componentwise, in place.
    Vector3& operator*=(const Vector3& other);
    /// Divides by `other` componentwise, in place.
    Vector3& operator/=(const Vector3& other);
    /// Multiplies all components by `factor`, in place.
    Vector3& operator*=(float factor);
    /// Divides all components by `divisor`, in place.
    Vector3& operator/=(float divisor);
    /// True when all three components are equal (a NaN equals nothing).
    bool operator==(const Vector3& other) const;
    /// The negation of `operator==`.
    bool operator!=(const Vector3& other) const;
    /// (X, Y); Z is dropped.
    operator Vector2() const;

    /// The same as `operator*` with a vector.
    Vector3 componentwiseProduct(const Vector3& other) const;
    /// The same as `operator/` with a vector.
    Vector3 componentwiseQuotient(const Vector3& other) const;
    /// The sum of the products of like components.
    float dotProduct(const Vector3& other) const;
    /// The cross product, this x `other`.
    Vector3 crossProduct(const Vector3& other) const;
    /// The square root of `getLengthSquared`.
    float getLength() const;
    /// The sum of the squared components.
    float getLengthSquared() const;
    /// The length of `other` minus this.
    float getDistance(const Vector3& other) const;
    /// The squared length of `other` minus this.
    float getDistanceSquared(const Vector3& other) const;
    /// atan2(Y, X): the angle in the X-Y plane, from -pi to pi.
    float getPolarAngle() const;
    /// The polar angle of this minus `other`.
    float getPolarAngleTo(const Vector3& other) const;
    /// atan2(Z, length in the X-Y plane), from -pi/2 to pi/2.
    float getElevationAngle() const;
    /// The elevation angle of this minus `other`.
    float getElevationAngleTo(const Vector3& other) const;
    /// This divided by its length (NaN components for a zero vector).
    Vector3 getNormalized() const;
    /// Multiplies all components by 1 / length (NaN components for a zero vector).
    void normalize();
    /// Scales to `length`; a zero vector gets NaN components.
    void setLength(float length);

    /// a * (1 - t) + b * t; t is not clamped, so values outside 0..1 extrapolate.
    static Vector3 lerp(const Vector3& a, const Vector3& b, float t);

    float X; ///< First component.
    float Y; ///< Second component.
    float Z; ///< Third component.
};
} // namespace Math
} // namespace Orlo

#endif
