#include <orlo/Math.hpp>

#include "core/InitOrder.hpp"

#include <cmath>
#include <cstdlib>

namespace Orlo
{
namespace Math
{
Spinor::Spinor(float angle) : Real(std::cos(angle)), Imaginary(std::sin(angle))
{
}

Spinor Spinor::operator*(const Spinor& other) const
{
    return Spinor(Real * other.Real - Imaginary * other.Imaginary, Real * other.Imaginary + other.Real * Imaginary);
}

Spinor Spinor::operator*(float factor) const
{
    return Spinor(Real * factor, Imaginary * factor);
}

Spinor& Spinor::operator*=(float factor)
{
    Real *= factor;
    Imaginary *= factor;
    return *this;
}

Spinor Spinor::operator+(const Spinor& other) const
{
    return Spinor(Real + other.Real, Imaginary + other.Imaginary);
}

bool Spinor::operator==(const Spinor& other) const
{
    return Real == other.Real && Imaginary == other.Imaginary;
}

float Spinor::dotProduct(const Spinor& other) const
{
    return Real * other.Real + Imaginary * other.Imaginary;
}

float Spinor::getAngle() const
{
    return 2.f * std::atan2(Imaginary, Real);
}

Spinor Spinor::getInverted() const
{
    const float lengthSquared = getLengthSquared();
    return Spinor(Real / lengthSquared, -Imaginary / lengthSquared);
}

float Spinor::getLength() const
{
    return std::sqrt(getLengthSquared());
}

float Spinor::getLengthSquared() const
{
    return Real * Real + Imaginary * Imaginary;
}

Spinor Spinor::getNormalized() const
{
    const float length = getLength();
    return Spinor(Real / length, Imaginary / length);
}

void Spinor::normalize()
{
    *this = getNormalized();
}

Spinor Spinor::lerp(const Spinor& a, const Spinor& b, float t)
{
    return a * (1.f - t) + b * t;
}

Spinor Spinor::slerp(const Spinor& from, const Spinor& to, float t)
{
    float cosine = from.dotProduct(to);
    Spinor target = to;
    // The negated spinor is the same rotation; taking it makes the arc the shorter one.
    if (cosine < 0.f) {
        cosine = -cosine;
        target = Spinor(-to.Real, -to.Imaginary);
    }
    float fromWeight = 1.f - t;
    float toWeight = t;
    if (static_cast<double>(1.f - cosine) > 0.001) {
        const float omega = std::acos(cosine);
        const float sine = std::sin(omega);
        fromWeight = std::sin((1.f - t) * omega) / sine;
        toWeight = std::sin(t * omega) / sine;
    }
    return Spinor(from.Real * fromWeight + target.Real * toWeight, from.Imaginary * fromWeight + target.Imaginary * toWeight);
}

float Spinor::slerpAngle(float a, float b, float t)
{
    return slerp(Spinor(a * 0.5f), Spinor(b * 0.5f), t).getAngle();
}

const Quaternion Quaternion::Identity ORLO_INIT_ORDER(ORLO_INIT_QUATERNION)(0.f, 0.f, 0.f, 1.f);

Quaternion Quaternion::operator*(const Quaternion& o) const
{
    return Quaternion(W * o.X + X * o.W + Y * o.Z - Z * o.Y, W * o.Y - X * o.Z + Y * o.W + Z * o.X,
                      W * o.Z + X * o.Y - Y * o.X + Z * o.W, W * o.W - X * o.X - Y * o.Y - Z * o.Z);
}

Quaternion& Quaternion::operator*=(const Quaternion& other)
{
    return *this = *this * other;
}

Quaternion Quaternion::operator*(float factor) const
{
    return Quaternion(X * factor, Y * factor, Z * factor, W * factor);
}

Quaternion& Quaternion::operator*=(float factor)
{
    return *this = *this * factor;
}

Quaternion Quaternion::operator/(float divisor) const
{
    return Quaternion(X / divisor, Y / divisor, Z / divisor, W / divisor);
}

Quaternion& Quaternion::operator/=(float divisor)
{
    return *this = *this / divisor;
}

Quaternion Quaternion::operator/(const Quaternion& other) const
{
    return other.getConjugate() * *this / other.getLengthSquared();
}

Vector3 Quaternion::operator*(const Vector3& v) const
{
    const Quaternion rotated = *this * Quaternion(v) * getInverted();
    return Vector3(rotated.X, rotated.Y, rotated.Z);
}

Quaternion Quaternion::operator-() const
{
    return Quaternion(-X, -Y, -Z, -W);
}

Quaternion Quaternion::operator+(const Quaternion& other) const
{
    return Quaternion(X + other.X, Y + other.Y, Z + other.Z, W + other.W);
}

bool Quaternion::operator==(const Quaternion& other) const
{
    return X == other.X && Y == other.Y && Z == other.Z && W == other.W;
}

float Quaternion::dotProduct(const Quaternion& other) const
{
    return X * other.X + Y * other.Y + Z * other.Z + W * other.W;
}

Quaternion Quaternion::getConjugate() const
{
    return Quaternion(-X, -Y, -Z, W);
}

Quaternion Quaternion::getInverted() const
{
    return getConjugate() / getLengthSquared();
}

void Quaternion::invert()
{
    *this = getInverted();
}

float Quaternion::getLength() const
{
    return std::sqrt(getLengthSquared());
}

float Quaternion::getLengthSquared() const
{
    return X * X + Y * Y + Z * Z + W * W;
}

Quaternion Quaternion::getNormalized() const
{
    return *this / getLength();
}

void Quaternion::normalize()
{
    *this = getNormalized();
}

Quaternion Quaternion::lerp(const Quaternion& a, const Quaternion& b, float t)
{
    return a * (1.f - t) + b * t;
}

Quaternion Quaternion::slerp(const Quaternion& a, const Quaternion& b, float t)
{
    float d = a.dotProduct(b);
    if (d > 0.9995f)
        return lerp(a, b, t).getNormalized();
    if (d < -1.f)
        d = -1.f;
    const float theta = std::acos(d) * t;
    Quaternion v = b + -(a * d);
    // With b (all but) opposite a, what is left of v is rounding, mostly along a, and would pull
    // the result off the sphere and through zero: keep only its part at right angles to a, and
    // when none is left, any quaternion at right angles to a leads from a to b.
    if (d < -0.9995f) {
        const float lengthSquared = a.getLengthSquared();
        v = v + -(a * (v.dotProduct(a) / lengthSquared));
        if (v.getLengthSquared() <= 1e-12f * lengthSquared)
            v = Quaternion(-a.Y, a.X, -a.W, a.Z);
    }
    v.normalize();
    return a * std::cos(theta) + v * std::sin(theta);
}

float degToRad(float degrees)
{
    return degrees * 0.01745328f;
}

float radToDeg(float radians)
{
    return radians * 57.295826f;
}

namespace
{
// A whole number from 0 to 32767 from the C library's generator, whatever its range: the top
// 15 bits of a wider one, whose low bits are the weakest.
int draw()
{
    constexpr long long span = static_cast<long long>(RAND_MAX) + 1;
    static_assert(span % 32768 == 0, "the generator's range splits into 32768 equal parts");
    return static_cast<int>(std::rand() / (span / 32768));
}
} // namespace

float random(float low, float high)
{
    return static_cast<float>(draw()) / 32767.f * (high - low) + low;
}

int randomint(int low, int high)
{
    // Reversed bounds are swapped, so the width is never zero or negative; it is counted in 64
    // bits, so a range as wide as int itself does not overflow.
    if (high < low) {
        const int lowest = high;
        high = low;
        low = lowest;
    }
    const long long width = static_cast<long long>(high) - low + 1;
    return static_cast<int>(draw() % width + low);
}
} // namespace Math
} // namespace Orlo
