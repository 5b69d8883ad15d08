#ifndef ORLO_MATH_HPP
#define ORLO_MATH_HPP

#include <orlo/Export.hpp>
#include <orlo/Vector.hpp>

namespace Orlo
{
namespace Math
{
/// \brief A 2D rotation held as the complex number Real + Imaginary i.
///
/// The spinor of an angle a is (cos a, sin a) and stands for the rotation by 2a, which is what
/// `getAngle` reports: interpolating spinors turns the angle smoothly the shorter way round.
/// Arithmetic is single precision; nothing checks for a zero length (normalising or inverting
/// a zero spinor gives NaN parts).
///
/// \code
/// float angle = Orlo::Math::Spinor::slerpAngle(0.f, 5.6549f, 0.5f);  // -0.314: the short way
/// \endcode
struct ORLO_API Spinor
{
    /// (0, 0).
    Spinor() : Real(0.f), Imaginary(0.f) {}
    /// (real, imaginary).
    Spinor(float real, float imaginary) : Real(real), Imaginary(imaginary) {}
    /// (cos angle, sin angle): the rotation by twice `angle`.
    explicit Spinor(float angle);
    /// Copies the parts.
    Spinor(const Spinor& other) : Real(other.Real), Imaginary(other.Imaginary) {}
    /// Does nothing.
    ~Spinor() {}
    /// Copies the parts (unless `other` is this spinor) and returns this spinor.
    Spinor& operator=(const Spinor& other)
    {
        if (this != &other) {
            Real = other.Real;
            Imaginary = other.Imaginary;
        }
        return *this;
    }

    /// The complex product: the sum of the two rotations.
    Spinor operator*(const Spinor& other) const;
    /// Both parts multiplied by `factor`.
    Spinor operator*(float factor) const;
    /// Multiplies both parts by `factor`, in place.
    Spinor& operator*=(float factor);
    /// The sum of the parts.
    Spinor operator+(const Spinor& other) const;
    /// True when both parts are equal (a NaN equals nothing).
    bool operator==(const Spinor& other) const;

    /// Real times other.Real plus Imaginary times other.Imaginary.
    float dotProduct(const Spinor& other) const;
    /// The rotation: 2 atan2(Imaginary, Real), from -2 pi to 2 pi.
    float getAngle() const;
    /// The multiplicative inverse: the conjugate divided by the squared length.
    Spinor getInverted() const;
    /// The square root of `getLengthSquared`.
    float getLength() const;
    /// Real squared plus Imaginary squared.
    float getLengthSquared() const;
    /// Both parts divided by the length.
    Spinor getNormalized() const;
    /// Divides both parts by the length, in place.
    void normalize();

    /// a (1 - t) + b t; t is not clamped and the result is not normalised.
    static Spinor lerp(const Spinor& a, const Spinor& b, float t);
    /// Spherical interpolation from `from` (t = 0) to `to` or its negation (t = 1), along the
    /// shorter arc; nearly equal spinors are interpolated linearly.
    static Spinor slerp(const Spinor& from, const Spinor& to, float t);
    /// The angle from `a` (t = 0) to `b` (t = 1), turning the shorter way round.
    static float slerpAngle(float a, float b, float t);

    float Real;      ///< The real part.
    float Imaginary; ///< The imaginary part.
};

/// \brief A quaternion X i + Y j + Z k + W, the 3D rotation type.
///
/// Products follow Hamilton's rules; arithmetic is single precision and nothing checks for a
/// zero length (normalising or inverting a zero quaternion gives NaN components).
///
/// \code
/// using Orlo::Math::Quaternion;
/// const float half = 0.5f * 1.5707963f;                                // a quarter turn...
/// Quaternion turn(0.f, 0.f, std::sin(half), std::cos(half));            // ...about Z
/// Orlo::Math::Vector3 v = turn * Orlo::Math::Vector3(1.f, 0.f, 0.f);    // about (0, 1, 0)
/// \endcode
struct ORLO_API Quaternion
{
    /// (0, 0, 0, 0).
    Quaternion() : X(0.f), Y(0.f), Z(0.f), W(0.f) {}
    /// (x, y, z, w).
    Quaternion(float x, float y, float z, float w) : X(x), Y(y), Z(z), W(w) {}
    /// (x, y, z, 0).
    Quaternion(float x, float y, float z) : X(x), Y(y), Z(z), W(0.f) {}
    /// (v.X, v.Y, v.Z, 0).
    explicit Quaternion(const Vector3& v) : X(v.X), Y(v.Y), Z(v.Z), W(0.f) {}
    /// Copies the components.
    Quaternion(const Quaternion& other) : X(other.X), Y(other.Y), Z(other.Z), W(other.W) {}
    /// Copies the components (unless `other` is this quaternion) and returns this quaternion.
    Quaternion& operator=(const Quaternion& other)
    {
        if (this != &other) {
            X = other.X;
            Y = other.Y;
            Z = other.Z;
            W = other.W;
        }
        return *this;
    }

    /// The Hamilton product, this quaternion on the left.
    Quaternion operator*(const Quaternion& other) const;
    /// Replaces this quaternion with the Hamilton product this * `other`.
    Quaternion& operator*=(const Quaternion& other);
    /// All components multiplied by `factor`.
    Quaternion operator*(float factor) const;
    /// Multiplies all components by `factor`, in place.
    Quaternion& operator*=(float factor);
    /// All components divided by `divisor`.
    Quaternion operator/(float divisor) const;
    /// Divides all components by `divisor`, in place.
    Quaternion& operator/=(float divisor);
    /// The inverse of `other` times this quaternion: conjugate(other) * this / |other|^2.
    Quaternion operator/(const Quaternion& other) const;
    /// `v` rotated by this quaternion, q (v, 0) q^-1; for a unit quaternion q (v, 0) conjugate(q).
    Vector3 operator*(const Vector3& v) const;
    /// All components negated.
    Quaternion operator-() const;
    /// The componentwise sum.
    Quaternion operator+(const Quaternion& other) const;
    /// True when all four components are equal (a NaN equals nothing).
    bool operator==(const Quaternion& other) const;

    /// The sum of the products of like components.
    float dotProduct(const Quaternion& other) const;
    /// (-X, -Y, -Z, W).
    Quaternion getConjugate() const;
    /// The conjugate divided by the squared length.
    Quaternion getInverted() const;
    /// Replaces this quaternion with `getInverted`.
    void invert();
    /// The square root of `getLengthSquared`.
    float getLength() const;
    /// The sum of the four squared components.
    float getLengthSquared() const;
    /// All components divided by the length.
    Quaternion getNormalized() const;
    /// Divides all components by the length, in place.
    void normalize();

    /// a (1 - t) + b t; t is not clamped and the result is not normalised.
    static Quaternion lerp(const Quaternion& a, const Quaternion& b, float t);
    /// Spherical interpolation from `a` (t = 0) to `b` (t = 1). A negative dot product is not
    /// flipped, so quaternions more than a right angle apart go the long way round; nearly
    /// equal ones are interpolated linearly and normalised.
    static Quaternion slerp(const Quaternion& a, const Quaternion& b, float t);

    static const Quaternion Identity; ///< (0, 0, 0, 1), no rotation.

    float X; ///< The i component.
    float Y; ///< The j component.
    float Z; ///< The k component.
    float W; ///< The scalar part.
};

/// `degrees` times 0.01745328 (slightly below pi / 180: degToRad(180) is 3.1415904).
ORLO_API float degToRad(float degrees);
/// `radians` times 57.295826 (slightly above 180 / pi: radToDeg(degToRad(90)) is 90.000008).
ORLO_API float radToDeg(float radians);

/// A number from `low` to `high`, both reachable, from the C library's rand() (never seeded
/// here: srand decides the sequence). With `high` below `low` it still lies between the two.
ORLO_API float random(float low, float high);
/// A whole number from `low` to `high`, both included, from rand(); values near `low` are
/// slightly more frequent, and only the first 32768 values of a wider range are reached.
/// With `high` below `low`, the bounds are taken the other way round.
ORLO_API int randomint(int low, int high);
} // namespace Math
} // namespace Orlo

#endif
