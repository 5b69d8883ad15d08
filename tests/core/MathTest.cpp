/*
 * Checks the spinor, quaternion, angle and random helpers against values worked out by hand or by
 * the standard math functions. Results that floats hold exactly are compared with ==, while those
 * that pass through sines, roots or divisions go through the near overloads and a tolerance. The
 * quaternion tests build their turns with rotation and then confirm products, vector rotation and
 * slerp against each other. The random tests depend on std::srand: the same seed must come
 * directly before the draws that are to be repeated, because each draw moves the shared generator
 * on.
 */
#include <orlo/Math.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <set>
#include <type_traits>
#include <vector>

using Orlo::Math::Quaternion;
using Orlo::Math::Spinor;
using Orlo::Math::Vector3;

namespace
{
// Pi to float precision, kept apart from the library's own conversion constant, which is slightly
// smaller (see AngleConversion).
constexpr float Pi = 3.14159265358979f;

// Returns an AssertionResult so that a failed EXPECT_TRUE prints both values. A NaN component
// fails, because its comparison with the tolerance is false.
testing::AssertionResult near(const Spinor& s, float real, float imaginary, float tolerance = 1e-6f)
{
    if (std::fabs(s.Real - real) <= tolerance && std::fabs(s.Imaginary - imaginary) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << s.Real << ", " << s.Imaginary << ") is not (" << real << ", "
                                       << imaginary << ")";
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation. The slerp tests rely on that to tell which of the two was reached.
testing::AssertionResult near(const Quaternion& q, const Quaternion& e, float tolerance = 1e-6f)
{
    if (std::fabs(q.X - e.X) <= tolerance && std::fabs(q.Y - e.Y) <= tolerance && std::fabs(q.Z - e.Z) <= tolerance &&
        std::fabs(q.W - e.W) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << q.X << ", " << q.Y << ", " << q.Z << ", " << q.W << ") is not ("
                                       << e.X << ", " << e.Y << ", " << e.Z << ", " << e.W << ")";
}

testing::AssertionResult near(const Vector3& v, float x, float y, float z, float tolerance = 1e-6f)
{
    if (std::fabs(v.X - x) <= tolerance && std::fabs(v.Y - y) <= tolerance && std::fabs(v.Z - z) <= tolerance)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << v.X << ", " << v.Y << ", " << v.Z << ") is not (" << x << ", " << y
                                       << ", " << z << ")";
}

// The rotation by `angle` about the unit axis (x, y, z).
Quaternion rotation(float x, float y, float z, float angle)
{
    // Half the angle is used because a quaternion acts on a vector from both sides. A quarter turn
    // about z becomes (0, 0, 0.7071, 0.7071), which has unit length as long as the axis does.
    const float s = std::sin(angle / 2);
    return Quaternion(x * s, y * s, z * s, std::cos(angle / 2));
}
} // namespace

// Two and four floats with no padding or hidden members, so an array of either type is a plain run
// of floats.
static_assert(sizeof(Spinor) == 8 && sizeof(Quaternion) == 16);
static_assert(std::is_standard_layout_v<Spinor> && std::is_standard_layout_v<Quaternion>);

TEST(Spinor, AnglesAreDoubled)
{
    // The default spinor is zero, not the identity. Passing one float is read as an angle, and
    // angle 0 gives the identity (1, 0).
    EXPECT_TRUE(Spinor() == Spinor(0.f, 0.f));
    EXPECT_TRUE(Spinor(0.f) == Spinor(1.f, 0.f));
    EXPECT_EQ(Spinor(0.f).getAngle(), 0.f);
    // Spinor(a) holds cos a and sin a, and getAngle returns twice a: 2 goes in and 4 comes out.
    // The values stay between -pi and pi, because beyond that the sine and cosine no longer tell
    // which turn was meant.
    for (float a : {-3.1f, -1.5f, -0.1f, 0.25f, 1.f, 2.f, 3.f, 3.1415f}) {
        SCOPED_TRACE(a);
        EXPECT_TRUE(near(Spinor(a), std::cos(a), std::sin(a)));
        EXPECT_NEAR(Spinor(a).getAngle(), 2 * a, 1e-5f);
    }
}

TEST(Spinor, ComplexArithmetic)
{
    const Spinor a(1.f, 2.f), b(3.f, 4.f);
    // As complex numbers, (1 + 2i)(3 + 4i) = (3 - 8) + (4 + 6)i = -5 + 10i.
    EXPECT_TRUE(a * b == Spinor(-5.f, 10.f));
    EXPECT_TRUE(a + b == Spinor(4.f, 6.f));
    EXPECT_TRUE(a * 3.f == Spinor(3.f, 6.f));
    Spinor c = b;
    c *= 0.5f;
    EXPECT_TRUE(c == Spinor(1.5f, 2.f));
    EXPECT_EQ(a.dotProduct(b), 11.f);
    EXPECT_FALSE(Spinor(NAN, 0.f) == Spinor(NAN, 0.f));

    // Multiplying spinors adds their angles.
    EXPECT_TRUE(near(Spinor(0.4f) * Spinor(1.1f), std::cos(1.5f), std::sin(1.5f)));
}

TEST(Spinor, LengthAndInverse)
{
    const Spinor s(3.f, 4.f);
    EXPECT_EQ(s.getLengthSquared(), 25.f);
    EXPECT_EQ(s.getLength(), 5.f);
    EXPECT_TRUE(near(s.getNormalized(), 0.6f, 0.8f));
    Spinor t = s;
    t.normalize();
    EXPECT_TRUE(near(t, 0.6f, 0.8f));
    // The inverse is the conjugate divided by the squared length, here 25. For the unit spinor
    // further down the divisor is 1, which leaves the plain conjugate.
    EXPECT_TRUE(near(s.getInverted(), 3.f / 25, -4.f / 25));
    EXPECT_TRUE(near(s * s.getInverted(), 1.f, 0.f));

    const Spinor unit(0.7f);
    EXPECT_TRUE(near(unit.getInverted(), unit.Real, -unit.Imaginary));

    // A zero spinor has no direction, and normalizing it gives NaN in both parts rather than zero.
    // Code that may hold a zero length has to check before it normalizes.
    const Spinor zero = Spinor().getNormalized();
    EXPECT_TRUE(std::isnan(zero.Real) && std::isnan(zero.Imaginary));

    Spinor self(1.f, 2.f);
    Spinor& alias = self;
    self = alias;
    EXPECT_TRUE(self == Spinor(1.f, 2.f));
}

TEST(Spinor, Lerp)
{
    const Spinor a(1.f, 0.f), b(0.f, 1.f);
    EXPECT_TRUE(Spinor::lerp(a, b, 0.5f) == Spinor(0.5f, 0.5f));
    // The factor is not clamped: t = 2 goes on past b to a + 2(b - a) = (-1, 2).
    EXPECT_TRUE(Spinor::lerp(a, b, 2.f) == Spinor(-1.f, 2.f));
}

TEST(Spinor, SlerpTakesTheShorterArc)
{
    const Spinor from(1.f, 0.f), quarter(0.f, 1.f);
    EXPECT_TRUE(near(Spinor::slerp(from, quarter, 0.f), 1.f, 0.f));
    EXPECT_TRUE(near(Spinor::slerp(from, quarter, 1.f), 0.f, 1.f));
    EXPECT_TRUE(near(Spinor::slerp(from, quarter, 0.5f), std::sqrt(0.5f), std::sqrt(0.5f)));
    EXPECT_NEAR(Spinor::slerp(from, quarter, 0.3f).getLength(), 1.f, 1e-6f);

    // More than a quarter turn apart as complex numbers: the negation is reached instead.
    const Spinor far(-0.6f, 0.8f);
    // The dot product of the two is -0.6, so slerp heads for -far = (0.6, -0.8). Since a spinor's
    // angle is doubled, far and -far stand for the same rotation.
    EXPECT_TRUE(near(Spinor::slerp(from, far, 1.f), 0.6f, -0.8f));
    EXPECT_TRUE(near(Spinor::slerp(from, far, 0.f), 1.f, 0.f));

    // Nearly equal spinors are blended linearly, weights 1 - t and t.
    const Spinor close(0.01f);
    const Spinor blended = Spinor::slerp(from, close, 0.25f);
    // Exact comparison confirms the linear branch: it gives a real part of about 1 - 1.25e-5,
    // where a true slerp over this angle would give about 1 - 3.1e-6. The blend is not normalized
    // afterwards.
    EXPECT_EQ(blended.Real, from.Real * 0.75f + close.Real * 0.25f);
    EXPECT_EQ(blended.Imaginary, from.Imaginary * 0.75f + close.Imaginary * 0.25f);
}

TEST(Spinor, SlerpAngle)
{
    // Going up from 0 to 1.8 pi is the long way round; the short way goes down by 0.2 pi. Half of
    // that is -0.1 pi, returned as a negative angle and not wrapped to 1.9 pi.
    EXPECT_NEAR(Spinor::slerpAngle(0.f, 1.8f * Pi, 0.5f), -0.1f * Pi, 1e-5f);
    EXPECT_NEAR(Spinor::slerpAngle(0.5f, 2.f, 0.f), 0.5f, 1e-5f);
    EXPECT_NEAR(Spinor::slerpAngle(0.5f, 2.f, 1.f), 2.f, 1e-5f);
    // The two angles are 1.5 apart, less than pi, so the midpoint is their ordinary average.
    EXPECT_NEAR(Spinor::slerpAngle(0.5f, 2.f, 0.5f), 1.25f, 1e-5f);
}

TEST(Quaternion, HamiltonRules)
{
    // The constructor takes X, Y, Z and then W, so the real part comes last and one is (0, 0, 0,
    // 1).
    const Quaternion i(1.f, 0.f, 0.f, 0.f), j(0.f, 1.f, 0.f, 0.f), k(0.f, 0.f, 1.f, 0.f), one(0.f, 0.f, 0.f, 1.f);
    EXPECT_TRUE(i * i == -one);
    EXPECT_TRUE(j * j == -one);
    EXPECT_TRUE(k * k == -one);
    EXPECT_TRUE(i * j * k == -one);
    EXPECT_TRUE(i * j == k);
    EXPECT_TRUE(j * k == i);
    EXPECT_TRUE(k * i == j);
    // Swapping the factors flips the sign, so the order of a quaternion product matters wherever
    // it is used.
    EXPECT_TRUE(j * i == -k);

    const Quaternion a(1.f, 2.f, 3.f, 4.f), b(5.f, 6.f, 7.f, 8.f);
    // For X: 4*5 + 1*8 + 2*7 - 3*6 = 24. For W: 4*8 - 1*5 - 2*6 - 3*7 = -6.
    EXPECT_TRUE(a * b == Quaternion(24.f, 48.f, 48.f, -6.f));
    Quaternion c = a;
    // The right operand of *= becomes the right factor, so c turns into c * b and not b * c.
    c *= b;
    EXPECT_TRUE(c == a * b);
}

TEST(Quaternion, IdentityAndInverse)
{
    EXPECT_TRUE(Quaternion::Identity == Quaternion(0.f, 0.f, 0.f, 1.f));
    const Quaternion q(1.f, 2.f, 3.f, 4.f);
    EXPECT_TRUE(Quaternion::Identity * q == q);
    EXPECT_TRUE(q * Quaternion::Identity == q);
    EXPECT_TRUE(q.getConjugate() == Quaternion(-1.f, -2.f, -3.f, 4.f));
    // The squared length is 1 + 4 + 9 + 16 = 30, and the inverse is the conjugate divided by it.
    EXPECT_TRUE(near(q.getInverted(), Quaternion(-1.f, -2.f, -3.f, 4.f) / 30.f));
    EXPECT_TRUE(near(q * q.getInverted(), Quaternion::Identity));
    EXPECT_TRUE(near(q / q, Quaternion::Identity));
    Quaternion r = q;
    r.invert();
    EXPECT_TRUE(r == q.getInverted());

    // Division takes the divisor's inverse on the left: (b a) / b is a.
    const Quaternion b(0.5f, -1.f, 2.f, 1.5f);
    // The inverse of b cancels the b on the left and leaves q. Placed on the right it would give b
    // q b^-1, which is a different quaternion here.
    EXPECT_TRUE(near((b * q) / b, q, 1e-5f));
}

TEST(Quaternion, ComponentwiseOperations)
{
    const Quaternion q(1.f, -2.f, 3.f, -4.f);
    // A default quaternion is all zeros and therefore no rotation at all; code that wants a
    // neutral start needs Quaternion::Identity.
    EXPECT_TRUE(Quaternion() == Quaternion(0.f, 0.f, 0.f, 0.f));
    EXPECT_TRUE(Quaternion(1.f, 2.f, 3.f) == Quaternion(1.f, 2.f, 3.f, 0.f));
    EXPECT_TRUE(Quaternion(Vector3(1.f, 2.f, 3.f)) == Quaternion(1.f, 2.f, 3.f, 0.f));
    EXPECT_TRUE(q * 2.f == Quaternion(2.f, -4.f, 6.f, -8.f));
    EXPECT_TRUE(q / 2.f == Quaternion(0.5f, -1.f, 1.5f, -2.f));
    EXPECT_TRUE(-q == Quaternion(-1.f, 2.f, -3.f, 4.f));
    EXPECT_TRUE(q + Quaternion(1.f, 1.f, 1.f, 1.f) == Quaternion(2.f, -1.f, 4.f, -3.f));
    Quaternion r = q;
    r *= 3.f;
    EXPECT_TRUE(r == q * 3.f);
    r /= 3.f;
    EXPECT_TRUE(r == q);
    EXPECT_EQ(q.dotProduct(Quaternion(1.f, 1.f, 1.f, 1.f)), -2.f);
    EXPECT_EQ(q.getLengthSquared(), 30.f);
    EXPECT_EQ(Quaternion(1.f, 1.f, 1.f, 1.f).getLength(), 2.f);
    EXPECT_TRUE(Quaternion(0.f, 0.f, 0.f, 3.f).getNormalized() == Quaternion::Identity);
    r = Quaternion(2.f, 0.f, 0.f, 0.f);
    r.normalize();
    EXPECT_TRUE(r == Quaternion(1.f, 0.f, 0.f, 0.f));
    // Plain weights with no change of sign and no normalizing: 0.75q - 0.25q = 0.5q.
    EXPECT_TRUE(Quaternion::lerp(q, -q, 0.25f) == q * 0.5f);

    const Quaternion zero = Quaternion().getNormalized();
    EXPECT_TRUE(std::isnan(zero.X) && std::isnan(zero.Y) && std::isnan(zero.Z) && std::isnan(zero.W));
}

TEST(Quaternion, RotatesVectors)
{
    const Quaternion aboutZ = rotation(0.f, 0.f, 1.f, Pi / 2);
    const Quaternion aboutX = rotation(1.f, 0.f, 0.f, Pi / 2);
    // A positive quarter turn about z carries the x axis onto the y axis, which fixes the
    // direction of rotation.
    EXPECT_TRUE(near(aboutZ * Vector3(1.f, 0.f, 0.f), 0.f, 1.f, 0.f));
    EXPECT_TRUE(near(aboutZ * Vector3(0.f, 0.f, 5.f), 0.f, 0.f, 5.f));
    EXPECT_TRUE(near(aboutX * Vector3(0.f, 1.f, 0.f), 0.f, 0.f, 1.f));
    EXPECT_TRUE(near(Quaternion::Identity * Vector3(1.f, -2.f, 3.f), 1.f, -2.f, 3.f));
    // Only the direction of the quaternion counts; a product rotates by both, right one first.
    EXPECT_TRUE(near((aboutZ * 3.f) * Vector3(1.f, 0.f, 0.f), 0.f, 1.f, 0.f, 1e-5f));
    // Lies on neither axis, so swapping the two turns would give another result and fail the
    // comparison.
    const Vector3 v(0.3f, -1.2f, 2.f);
    const Vector3 both = (aboutX * aboutZ) * v, inTurn = aboutX * (aboutZ * v);
    EXPECT_TRUE(near(both, inTurn.X, inTurn.Y, inTurn.Z, 1e-5f));
}

TEST(Quaternion, Slerp)
{
    const Quaternion a = Quaternion::Identity, b = rotation(0.f, 0.f, 1.f, Pi / 2);
    EXPECT_TRUE(near(Quaternion::slerp(a, b, 0.f), a));
    EXPECT_TRUE(near(Quaternion::slerp(a, b, 1.f), b));
    EXPECT_TRUE(near(Quaternion::slerp(a, b, 0.5f), rotation(0.f, 0.f, 1.f, Pi / 4)));

    // Equal unit quaternions take the linear branch and give the same quaternion back.
    const Quaternion q = Quaternion(1.f, 2.f, 3.f, 4.f).getNormalized();
    // The angle between equal quaternions is 0, where the usual slerp weights would divide by a
    // sine of zero.
    EXPECT_TRUE(near(Quaternion::slerp(q, q, 0.7f), q));

    // A negative dot product is kept: the way round is the long one, not through -b.
    const Quaternion farB = -b;
    const Quaternion mid = Quaternion::slerp(a, farB, 0.5f);
    EXPECT_NEAR(mid.getLength(), 1.f, 1e-6f);
    // The dot product of a and farB is -0.7071, an angle of 135 degrees, so the midpoint must lie
    // 67.5 degrees from a. Spinor::slerp differs here, as it negates its target in such a case.
    EXPECT_NEAR(mid.dotProduct(a), std::cos(std::acos(a.dotProduct(farB)) / 2), 1e-6f);
    EXPECT_TRUE(near(Quaternion::slerp(a, farB, 1.f), farB));
}

TEST(Quaternion, SlerpBetweenOppositesStaysOnTheSphere)
{
    // Exactly opposite, opposite but for rounding (unit length missed by an ulp), and opposite
    // but for a turn too small to show in a float's direction.
    const Quaternion exact = rotation(0.f, 1.f, 0.f, 0.8f);
    const Quaternion rounded = Quaternion(1.f, 2.f, 3.f, 4.f).getNormalized();
    const Quaternion other = Quaternion(0.3f, -0.2f, 0.9f, 0.1f).getNormalized();
    struct Case
    {
        Quaternion a, b;
    };
    const Case cases[] = {
        {exact, -exact},
        {rounded, -rounded},
        {other, -other},
        {other, -(other + Quaternion(1e-7f, 0.f, 0.f, 0.f))},
    };
    for (const Case& c : cases) {
        // Rounding can push the dot product slightly below -1, where acos returns NaN. No upper
        // bound is needed, since these pairs are all close to -1.
        const float theta = std::acos(std::max(-1.f, c.a.dotProduct(c.b)));
        for (float t : {0.f, 0.25f, 0.5f, 0.75f, 1.f}) {
            SCOPED_TRACE(testing::Message() << c.a.X << " " << c.a.Y << ", t " << t);
            const Quaternion q = Quaternion::slerp(c.a, c.b, t);
            EXPECT_NEAR(q.getLength(), 1.f, 1e-6f);
            // Between exact opposites no single arc is the shortest, so only the angle from a is
            // checked, not the route. At t = 0.5 and theta = pi the result must be perpendicular
            // to a.
            EXPECT_NEAR(q.dotProduct(c.a), std::cos(t * theta), 1e-6f);
        }
        // The wider tolerance is due to acos being steep near -1: an error of 6e-8 in the dot
        // product can shift the angle by about 3.5e-4. The exact pair is held to the normal
        // tolerance after the loop.
        EXPECT_TRUE(near(Quaternion::slerp(c.a, c.b, 1.f), c.b, 1e-3f));
    }
    EXPECT_TRUE(near(Quaternion::slerp(exact, -exact, 1.f), -exact));
}

TEST(AngleConversion, UsesTheLibraryConstants)
{
    // Exact comparisons pin the library's factors, which are a little off the true ones: 180
    // degrees gives 3.1415904 instead of 3.1415927. For the same reason 90 degrees does not return
    // as exactly 90 after a round trip.
    EXPECT_EQ(Orlo::Math::degToRad(180.f), 3.1415904f);
    EXPECT_NE(Orlo::Math::degToRad(180.f), Pi);
    EXPECT_EQ(Orlo::Math::radToDeg(Orlo::Math::degToRad(90.f)), 90.000008f);
    EXPECT_EQ(Orlo::Math::degToRad(0.f), 0.f);
    EXPECT_EQ(Orlo::Math::radToDeg(1.f), 57.295826f);
}

namespace
{
// Passes the bounds on unchanged, reversed ones included. The values depend on the generator's
// current state, so callers seed it first.
std::vector<int> draws(int low, int high, int count)
{
    std::vector<int> values;
    for (int i = 0; i < count; ++i)
        values.push_back(Orlo::Math::randomint(low, high));
    return values;
}
} // namespace

TEST(Random, FollowsTheHostsSeed)
{
    std::srand(42);
    const std::vector<int> first = draws(0, 1000, 50);
    // Seeding again restarts the sequence, so the same fifty values must follow in the same order.
    std::srand(42);
    EXPECT_EQ(draws(0, 1000, 50), first);
    std::srand(43);
    EXPECT_NE(draws(0, 1000, 50), first);
}

TEST(Random, IntegerRangesAreInclusive)
{
    struct Case
    {
        int low, high;
        int lowest, highest; // the values every draw must lie between, both reached
    };
    const Case cases[] = {
        {5, 5, 5, 5},   {0, 1, 0, 1},   {-3, 3, -3, 3},
        {10, 3, 3, 10}, // reversed bounds are taken the other way round
        {3, 2, 2, 3},   // a reversed pair whose width would be zero
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX},
    };
    std::srand(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        std::set<int> seen;
        // The widest range has 8 values, so with 2000 draws it is practically certain that each
        // one turns up.
        for (int value : draws(c.low, c.high, 2000))
            seen.insert(value);
        EXPECT_EQ(*seen.begin(), c.lowest);
        EXPECT_EQ(*seen.rbegin(), c.highest);
        // Comparing the number of distinct values rules out gaps: for 10 and 3 there must be 10 -
        // 3 + 1 = 8 of them.
        EXPECT_EQ(seen.size(), static_cast<std::size_t>(c.highest - c.lowest + 1));
    }
}

TEST(Random, WideIntegerRangesStayDefined)
{
    // A width beyond int reaches only the first 32768 values from low, without overflow.
    std::srand(8);
    for (int value : draws(INT_MIN, INT_MAX, 2000)) {
        EXPECT_GE(value, INT_MIN);
        EXPECT_LE(value, INT_MIN + 32767);
    }
    // Reversed bounds are exchanged first, so these draws also start from INT_MIN.
    for (int value : draws(INT_MAX, INT_MIN, 200))
        EXPECT_LE(value, INT_MIN + 32767);
}

TEST(Random, EachHelperMapsOneDraw)
{
    // randomint(0, 32767) shows the draw r itself; every other range is r mod its width from
    // low, and random scales r / 32767 onto its range.
    for (unsigned seed : {1u, 2u, 3u, 1000u}) {
        SCOPED_TRACE(seed);
        for (int i = 0; i < 50; ++i) {
            // The same seed is set again before each helper, so all of them work from the same
            // first draw r and can be compared with it.
            std::srand(seed + 7919u * i);
            const int r = Orlo::Math::randomint(0, 32767);
            ASSERT_GE(r, 0);
            ASSERT_LE(r, 32767);
            std::srand(seed + 7919u * i);
            // The range from -5 to 94 has width 100: a draw of 32767 leaves remainder 67 and gives
            // 62.
            EXPECT_EQ(Orlo::Math::randomint(-5, 94), r % 100 - 5);
            std::srand(seed + 7919u * i);
            // The width of 100000 exceeds the largest draw, so the remainder is r itself and only
            // values from 1000 to 33767 can occur.
            EXPECT_EQ(Orlo::Math::randomint(1000, 100999), r + 1000); // wider than a draw
            std::srand(seed + 7919u * i);
            // The range has width 8, so r = 0 gives -2 and r = 32767 gives 6. Exact equality also
            // ties down the order of the float operations: divide, scale, then shift.
            EXPECT_EQ(Orlo::Math::random(-2.f, 6.f), static_cast<float>(r) / 32767.f * 8.f - 2.f);
        }
    }
}

TEST(Random, RealRangesReachBothBounds)
{
    std::srand(9);
    float lowest = 1.f, highest = 0.f;
    // Each bound comes from a single draw value out of 32768, so 400000 tries should meet each
    // about twelve times.
    for (int i = 0; i < 400000; ++i) {
        const float value = Orlo::Math::random(0.f, 1.f);
        lowest = std::min(lowest, value);
        highest = std::max(highest, value);
    }
    EXPECT_EQ(lowest, 0.f);
    EXPECT_EQ(highest, 1.f);

    for (int i = 0; i < 1000; ++i) {
        // A range of width zero must return its bound exactly, whatever was drawn.
        EXPECT_EQ(Orlo::Math::random(2.f, 2.f), 2.f);
        const float reversed = Orlo::Math::random(5.f, -1.f);
        EXPECT_GE(reversed, -1.f);
        EXPECT_LE(reversed, 5.f);
    }
}
