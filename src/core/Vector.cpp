/*
 * Float vectors of two and three components whose operators work component by component, the
 * compound forms changing the object in place. The geometry builds on them: a distance is the
 * length of a difference, a length the root of the squared length, and angles come from atan2, in
 * radians. A zero divisor follows float arithmetic to infinity or NaN; only Vector2::setLength
 * tests for one.
 */
#include <orlo/Vector.hpp>

#include <cmath>

namespace Orlo
{
namespace Math
{
Vector2 Vector2::operator+(const Vector2& other) const
{
    return Vector2(X + other.X, Y + other.Y);
}

Vector2 Vector2::operator-(const Vector2& other) const
{
    return Vector2(X - other.X, Y - other.Y);
}

Vector2 Vector2::operator*(const Vector2& other) const
{
    return Vector2(X * other.X, Y * other.Y);
}

Vector2 Vector2::operator/(const Vector2& other) const
{
    return Vector2(X / other.X, Y / other.Y);
}

Vector2 Vector2::operator*(float factor) const
{
    return Vector2(X * factor, Y * factor);
}

Vector2 Vector2::operator/(float divisor) const
{
    return Vector2(X / divisor, Y / divisor);
}

Vector2& Vector2::operator+=(const Vector2& other)
{
    X += other.X;
    Y += other.Y;
    return *this;
}

Vector2& Vector2::operator-=(const Vector2& other)
{
    X -= other.X;
    Y -= other.Y;
    return *this;
}

Vector2& Vector2::operator*=(const Vector2& other)
{
    X *= other.X;
    Y *= other.Y;
    return *this;
}

Vector2& Vector2::operator/=(const Vector2& other)
{
    X /= other.X;
    Y /= other.Y;
    return *this;
}

Vector2& Vector2::operator*=(float factor)
{
    X *= factor;
    Y *= factor;
    return *this;
}

Vector2& Vector2::operator/=(float divisor)
{
    X /= divisor;
    Y /= divisor;
    return *this;
}

// Exact comparison with no tolerance: results that differ by rounding are unequal, and a NaN
// component makes a vector unequal even to itself.
bool Vector2::operator==(const Vector2& other) const
{
    return X == other.X && Y == other.Y;
}

bool Vector2::operator!=(const Vector2& other) const
{
    return !(*this == other);
}

Vector2::operator sf::Vector2<float>() const
{
    return sf::Vector2<float>(X, Y);
}

Vector2 Vector2::componentwiseProduct(const Vector2& other) const
{
    return *this * other;
}

Vector2 Vector2::componentwiseQuotient(const Vector2& other) const
{
    return *this / other;
}

float Vector2::dotProduct(const Vector2& other) const
{
    return X * other.X + Y * other.Y;
}

float Vector2::getLength() const
{
    return std::sqrt(getLengthSquared());
}

float Vector2::getLengthSquared() const
{
    return X * X + Y * Y;
}

float Vector2::getDistance(const Vector2& other) const
{
    return (other - *this).getLength();
}

float Vector2::getDistanceSquared(const Vector2& other) const
{
    return (other - *this).getLengthSquared();
}

// Ranges from -pi to pi, with the signs of both components choosing the quadrant: (0, 1) gives
// pi/2 and (0, 0) gives 0.
float Vector2::getAngle() const
{
    return std::atan2(Y, X);
}

// Takes the direction from other to this vector: (1, 1) measured against (1, 0) gives pi/2.
float Vector2::getAngleTo(const Vector2& other) const
{
    return (*this - other).getAngle();
}

Vector2 Vector2::getNormalized() const
{
    return *this / getLength();
}

void Vector2::normalize()
{
    // Taken once beforehand, since dividing X would already change what getLength() returns for Y.
    const float length = getLength();
    X /= length;
    Y /= length;
}

void Vector2::setLength(float length)
{
    const float current = getLength();
    // A zero vector has no direction to scale along, so it stays zero whatever length is asked
    // for.
    if (current == 0.f)
        return;
    *this *= length / current;
}

void Vector2::setAngle(float angle)
{
    // Read before X and Y are overwritten, so that the new direction keeps the old length.
    const float length = getLength();
    X = std::cos(angle) * length;
    Y = std::sin(angle) * length;
}

void Vector2::rotate(float angle)
{
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // Y's formula needs the old X, which the next line replaces: without this copy, (1, 0) turned
    // by pi/2 would collapse to about (0, 0) instead of (0, 1).
    const float x = X;
    X = x * c - Y * s;
    Y = Y * c + x * s;
}

Vector2 Vector2::getRotated(float angle) const
{
    Vector2 copy(*this);
    copy.rotate(angle);
    return copy;
}

// A quarter turn against the positive direction of rotate(), without trigonometry: (1, 0) becomes
// (0, -1).
Vector2 Vector2::getPerpendicular() const
{
    return Vector2(Y, -X);
}

// t is not clamped: 0 gives a, 1 gives b, and values outside that range extrapolate. From (0, 0)
// to (10, 20), 0.25 gives (2.5, 5).
Vector2 Vector2::lerp(const Vector2& a, const Vector2& b, float t)
{
    return a * (1.f - t) + b * t;
}

Vector3 Vector3::operator+(const Vector3& other) const
{
    return Vector3(X + other.X, Y + other.Y, Z + other.Z);
}

Vector3 Vector3::operator-(const Vector3& other) const
{
    return Vector3(X - other.X, Y - other.Y, Z - other.Z);
}

Vector3 Vector3::operator*(const Vector3& other) const
{
    return Vector3(X * other.X, Y * other.Y, Z * other.Z);
}

Vector3 Vector3::operator/(const Vector3& other) const
{
    return Vector3(X / other.X, Y / other.Y, Z / other.Z);
}

Vector3 Vector3::operator*(float factor) const
{
    return Vector3(X * factor, Y * factor, Z * factor);
}

Vector3 Vector3::operator/(float divisor) const
{
    return Vector3(X / divisor, Y / divisor, Z / divisor);
}

Vector3& Vector3::operator+=(const Vector3& other)
{
    X += other.X;
    Y += other.Y;
    Z += other.Z;
    return *this;
}

Vector3& Vector3::operator-=(const Vector3& other)
{
    X -= other.X;
    Y -= other.Y;
    Z -= other.Z;
    return *this;
}

Vector3& Vector3::operator*=(const Vector3& other)
{
    X *= other.X;
    Y *= other.Y;
    Z *= other.Z;
    return *this;
}

Vector3& Vector3::operator/=(const Vector3& other)
{
    X /= other.X;
    Y /= other.Y;
    Z /= other.Z;
    return *this;
}

Vector3& Vector3::operator*=(float factor)
{
    X *= factor;
    Y *= factor;
    Z *= factor;
    return *this;
}

Vector3& Vector3::operator/=(float divisor)
{
    X /= divisor;
    Y /= divisor;
    Z /= divisor;
    return *this;
}

bool Vector3::operator==(const Vector3& other) const
{
    return X == other.X && Y == other.Y && Z == other.Z;
}

bool Vector3::operator!=(const Vector3& other) const
{
    return !(*this == other);
}

Vector3::operator Vector2() const
{
    return Vector2(X, Y);
}

Vector3 Vector3::componentwiseProduct(const Vector3& other) const
{
    return *this * other;
}

Vector3 Vector3::componentwiseQuotient(const Vector3& other) const
{
    return *this / other;
}

float Vector3::dotProduct(const Vector3& other) const
{
    return X * other.X + Y * other.Y + Z * other.Z;
}

// Operand order sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapped (0, 0, -1).
Vector3 Vector3::crossProduct(const Vector3& other) const
{
    return Vector3(Y * other.Z - Z * other.Y, Z * other.X - X * other.Z, X * other.Y - Y * other.X);
}

float Vector3::getLength() const
{
    return std::sqrt(getLengthSquared());
}

float Vector3::getLengthSquared() const
{
    return X * X + Y * Y + Z * Z;
}

float Vector3::getDistance(const Vector3& other) const
{
    return (other - *this).getLength();
}

float Vector3::getDistanceSquared(const Vector3& other) const
{
    return (other - *this).getLengthSquared();
}

float Vector3::getPolarAngle() const
{
    return std::atan2(Y, X);
}

float Vector3::getPolarAngleTo(const Vector3& other) const
{
    return (*this - other).getPolarAngle();
}

// Measured from the XY plane. The planar length is not negative, which keeps the result between
// -pi/2 and pi/2; (3, 4, 5) has planar length 5 and gives pi/4.
float Vector3::getElevationAngle() const
{
    return std::atan2(Z, std::sqrt(X * X + Y * Y));
}

float Vector3::getElevationAngleTo(const Vector3& other) const
{
    return (*this - other).getElevationAngle();
}

Vector3 Vector3::getNormalized() const
{
    return *this / getLength();
}

// Multiplies by one reciprocal where getNormalized() divides, so the two may differ in the last
// bits.
void Vector3::normalize()
{
    *this *= 1.f / getLength();
}

// The current length is the divisor, so the vector must not be zero; a negative length reverses
// the direction.
void Vector3::setLength(float length)
{
    *this *= length / getLength();
}

Vector3 Vector3::lerp(const Vector3& a, const Vector3& b, float t)
{
    return a * (1.f - t) + b * t;
}
} // namespace Math
} // namespace Orlo
