/*
 * Checks the 2D and 3D float vectors: arithmetic, products, lengths, angles, rotation,
 * interpolation and conversions. Exact expectations go through a pair of helpers that compare
 * component by component and tell signed zeros apart, so inputs there are chosen to give results
 * without rounding doubts. Results of trigonometry are mostly compared with a tolerance instead.
 * The memory layout is fixed by assertions at compile time.
 */
#include <orlo/Vector.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

using Orlo::Math::Vector2;
using Orlo::Math::Vector3;

namespace
{
constexpr float Pi = 3.14159265358979f;
const float NaN = std::numeric_limits<float>::quiet_NaN();
const float Inf = std::numeric_limits<float>::infinity();

// Exact comparison that tells -0 from 0 and lets NaN match NaN, so results are checked bit for bit.
bool same(float a, float b)
{
    // NaN is unequal even to itself, so it has to be settled before the comparison below.
    if (std::isnan(a) || std::isnan(b))
        return std::isnan(a) && std::isnan(b);
    // The == operator takes 0 and -0 as equal; only the sign bit separates them.
    return a == b && std::signbit(a) == std::signbit(b);
}

// Returning an AssertionResult instead of a bool lets a failed EXPECT_TRUE print the actual and
// the expected components.
testing::AssertionResult is(const Vector2& v, float x, float y)
{
    if (same(v.X, x) && same(v.Y, y))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << v.X << ", " << v.Y << ") is not (" << x << ", " << y << ")";
}

testing::AssertionResult is(const Vector3& v, float x, float y, float z)
{
    if (same(v.X, x) && same(v.Y, y) && same(v.Z, z))
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "(" << v.X << ", " << v.Y << ", " << v.Z << ") is not (" << x << ", "
                                       << y << ", " << z << ")";
}
} // namespace

// The script binding registers the components by offset and relies on this layout.
static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12);
// The language guarantees offsetof only for standard-layout types, so the offset checks below
// depend on this one.
static_assert(std::is_standard_layout_v<Vector2> && std::is_standard_layout_v<Vector3>);
static_assert(offsetof(Vector3, Y) == 4 && offsetof(Vector3, Z) == 8);

TEST(Vector2, ArithmeticIsComponentwise)
{
    const Vector2 a(6.f, -8.f), b(2.f, 4.f);
    EXPECT_TRUE(is(Vector2(), 0.f, 0.f));
    EXPECT_TRUE(is(a + b, 8.f, -4.f));
    EXPECT_TRUE(is(a - b, 4.f, -12.f));
    EXPECT_TRUE(is(a * b, 12.f, -32.f));
    EXPECT_TRUE(is(a / b, 3.f, -2.f));
    EXPECT_TRUE(is(a * 0.5f, 3.f, -4.f));
    EXPECT_TRUE(is(a / 2.f, 3.f, -4.f));
    EXPECT_TRUE(is(a.componentwiseProduct(b), 12.f, -32.f));
    EXPECT_TRUE(is(a.componentwiseQuotient(b), 3.f, -2.f));

    // Each step works on the result of the one before, from (6, -8) to (8, -4) and back, then on
    // to (12, -32), so an operator that returned the right value without storing it would fail at
    // the next step.
    Vector2 v = a;
    // Equal addresses show that the operator returns the vector itself, not a copy, which chained
    // updates rely on.
    EXPECT_EQ(&(v += b), &v);
    EXPECT_TRUE(is(v, 8.f, -4.f));
    EXPECT_TRUE(is(v -= b, 6.f, -8.f));
    EXPECT_TRUE(is(v *= b, 12.f, -32.f));
    EXPECT_TRUE(is(v /= b, 6.f, -8.f));
    EXPECT_TRUE(is(v *= 2.f, 12.f, -16.f));
    EXPECT_TRUE(is(v /= 4.f, 3.f, -4.f));
    v = v;
    EXPECT_TRUE(is(v, 3.f, -4.f));
}

TEST(Vector3, ArithmeticIsComponentwiseOnAllThreeComponents)
{
    const Vector3 a(6.f, -8.f, 10.f), b(2.f, 4.f, 5.f);
    EXPECT_TRUE(is(Vector3(), 0.f, 0.f, 0.f));
    EXPECT_TRUE(is(a + b, 8.f, -4.f, 15.f));
    EXPECT_TRUE(is(a - b, 4.f, -12.f, 5.f));
    EXPECT_TRUE(is(a * b, 12.f, -32.f, 50.f));
    EXPECT_TRUE(is(a / b, 3.f, -2.f, 2.f));
    EXPECT_TRUE(is(a * 0.5f, 3.f, -4.f, 5.f));
    EXPECT_TRUE(is(a / 2.f, 3.f, -4.f, 5.f));
    EXPECT_TRUE(is(a.componentwiseProduct(b), 12.f, -32.f, 50.f));
    EXPECT_TRUE(is(a.componentwiseQuotient(b), 3.f, -2.f, 2.f));

    Vector3 v = a;
    EXPECT_EQ(&(v += b), &v);
    EXPECT_TRUE(is(v, 8.f, -4.f, 15.f));
    EXPECT_TRUE(is(v -= b, 6.f, -8.f, 10.f));
    EXPECT_TRUE(is(v *= b, 12.f, -32.f, 50.f));
    EXPECT_TRUE(is(v /= b, 6.f, -8.f, 10.f));
    EXPECT_TRUE(is(v *= 2.f, 12.f, -16.f, 20.f));
    EXPECT_TRUE(is(v /= 4.f, 3.f, -4.f, 5.f));
}

TEST(Vectors, DivisionByZeroFollowsIeeeRules)
{
    // Each component is divided on its own: 1 / 0 is infinity and 0 / 0 is NaN.
    EXPECT_TRUE(is(Vector2(1.f, 0.f) / Vector2(0.f, 0.f), Inf, NaN));
    EXPECT_TRUE(is(Vector2(-1.f, 2.f) / 0.f, -Inf, Inf));
    EXPECT_TRUE(is(Vector3(1.f, 0.f, -1.f) / 0.f, Inf, NaN, -Inf));
    Vector3 v(1.f, 1.f, 1.f);
    v /= Vector3(1.f, 0.f, 1.f);
    EXPECT_TRUE(is(v, 1.f, Inf, 1.f));
}

TEST(Vectors, EqualityIsIeeeComparisonOfEveryComponent)
{
    // Here -0 equals 0, unlike in the helper above, so the operators are called directly.
    EXPECT_TRUE(Vector2(0.f, 1.f) == Vector2(-0.f, 1.f));
    EXPECT_TRUE(Vector2(1.f, 2.f) != Vector2(1.f, 3.f));
    // One NaN component makes a vector unequal to itself, so comparing addresses first as a
    // shortcut would change the result.
    const Vector2 nan2(NaN, 0.f);
    EXPECT_FALSE(nan2 == nan2);
    EXPECT_TRUE(nan2 != nan2);

    EXPECT_TRUE(Vector3(1.f, 2.f, 3.f) == Vector3(1.f, 2.f, 3.f));
    EXPECT_TRUE(Vector3(1.f, 2.f, 3.f) != Vector3(1.f, 2.f, 4.f));
    const Vector3 nan3(0.f, 0.f, NaN);
    EXPECT_FALSE(nan3 == nan3);
    EXPECT_TRUE(nan3 != nan3);
}

TEST(Vectors, ProductsLengthsAndDistances)
{
    // The components give whole roots, so lengths can be compared exactly: 9 + 16 = 25 gives 5,
    // and for the 3D vector 4 + 9 + 36 = 49 gives 7.
    const Vector2 a(3.f, 4.f);
    EXPECT_EQ(a.dotProduct(Vector2(2.f, -1.f)), 2.f);
    EXPECT_EQ(a.getLengthSquared(), 25.f);
    EXPECT_EQ(a.getLength(), 5.f);
    EXPECT_EQ(Vector2(1.f, 1.f).getDistance(Vector2(4.f, 5.f)), 5.f);
    EXPECT_EQ(Vector2(1.f, 1.f).getDistanceSquared(Vector2(4.f, 5.f)), 25.f);

    const Vector3 b(2.f, 3.f, 6.f);
    EXPECT_EQ(b.dotProduct(Vector3(1.f, 1.f, 1.f)), 11.f);
    EXPECT_EQ(b.getLengthSquared(), 49.f);
    EXPECT_EQ(b.getLength(), 7.f);
    EXPECT_EQ(Vector3(1.f, 1.f, 1.f).getDistance(Vector3(3.f, 4.f, 7.f)), 7.f);
    EXPECT_EQ(Vector3(1.f, 1.f, 1.f).getDistanceSquared(Vector3(3.f, 4.f, 7.f)), 49.f);

    EXPECT_TRUE(is(Vector3(1.f, 0.f, 0.f).crossProduct(Vector3(0.f, 1.f, 0.f)), 0.f, 0.f, 1.f));
    // Worked out: 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3. Swapping the operands would
    // flip every sign.
    EXPECT_TRUE(is(Vector3(1.f, 2.f, 3.f).crossProduct(Vector3(4.f, 5.f, 6.f)), -3.f, 6.f, -3.f));
}

TEST(Vectors, AnglesAreAtan2OfTheComponents)
{
    struct Case
    {
        Vector2 v;
        float angle;
    };
    // On the negative X axis the sign of a zero Y decides the result: (-1, 0) gives pi and (-1,
    // -0) gives -pi, so both are listed.
    const Case cases[] = {
        {Vector2(1.f, 0.f), 0.f},
        {Vector2(0.f, 1.f), std::atan2(1.f, 0.f)},
        {Vector2(-1.f, 0.f), std::atan2(0.f, -1.f)},
        {Vector2(-1.f, -0.f), std::atan2(-0.f, -1.f)},
        {Vector2(0.f, 0.f), 0.f},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same(c.v.getAngle(), c.angle)) << c.v.X << ", " << c.v.Y;
        // The polar angle ignores Z, so a Z of 5 must not change it.
        EXPECT_TRUE(same(Vector3(c.v, 5.f).getPolarAngle(), c.angle)) << c.v.X << ", " << c.v.Y;
    }
    EXPECT_FLOAT_EQ(Vector2(-1.f, 0.f).getAngle(), Pi);
    EXPECT_FLOAT_EQ(Vector2(-1.f, -0.f).getAngle(), -Pi);

    // Seen from (1, 0), the origin lies at pi.
    EXPECT_FLOAT_EQ(Vector2(0.f, 0.f).getAngleTo(Vector2(1.f, 0.f)), Pi);
    EXPECT_FLOAT_EQ(Vector3(0.f, 0.f, 0.f).getPolarAngleTo(Vector3(1.f, 0.f, 7.f)), Pi);

    EXPECT_FLOAT_EQ(Vector3(0.f, 0.f, 1.f).getElevationAngle(), Pi / 2);
    EXPECT_EQ(Vector3(1.f, 0.f, 0.f).getElevationAngle(), 0.f);
    // The horizontal part (3, 4) has length 5, the same as Z, which makes 45 degrees.
    EXPECT_FLOAT_EQ(Vector3(3.f, 4.f, 5.f).getElevationAngle(), Pi / 4);
    // The difference is (0, 0, -2): the point lies straight below the one it is seen from.
    EXPECT_FLOAT_EQ(Vector3(1.f, 1.f, 0.f).getElevationAngleTo(Vector3(1.f, 1.f, 2.f)), -Pi / 2);
}

TEST(Vectors, NormalizingAZeroVectorGivesNaN)
{
    // The length is zero, so the components become 0 / 0. Callers that cannot use NaN must rule
    // out zero vectors first.
    EXPECT_TRUE(is(Vector2().getNormalized(), NaN, NaN));
    Vector2 v2;
    v2.normalize();
    EXPECT_TRUE(is(v2, NaN, NaN));
    EXPECT_TRUE(is(Vector3().getNormalized(), NaN, NaN, NaN));
    Vector3 v3;
    v3.normalize();
    EXPECT_TRUE(is(v3, NaN, NaN, NaN));

    EXPECT_TRUE(is(Vector2(3.f, -4.f).getNormalized(), 0.6f, -0.8f));
    Vector3 unit(0.f, 3.f, 4.f);
    unit.normalize();
    EXPECT_FLOAT_EQ(unit.getLength(), 1.f);
    EXPECT_FLOAT_EQ(unit.Y, 0.6f);
}

TEST(Vectors, SetLengthScalesAndTreatsZeroVectorsDifferentlyIn2DAnd3D)
{
    Vector2 v2(3.f, 4.f);
    v2.setLength(10.f);
    EXPECT_TRUE(is(v2, 6.f, 8.f));
    // A zero vector has no direction to stretch. In 2D it stays zero, while the 3D one below turns
    // into NaN, so code moved from one type to the other needs its own check.
    Vector2 zero2;
    zero2.setLength(10.f);
    EXPECT_TRUE(is(zero2, 0.f, 0.f));

    Vector3 v3(2.f, 3.f, 6.f);
    v3.setLength(14.f);
    EXPECT_TRUE(is(v3, 4.f, 6.f, 12.f));
    Vector3 zero3;
    zero3.setLength(10.f);
    EXPECT_TRUE(is(zero3, NaN, NaN, NaN));
}

TEST(Vector2, RotationTurnsTowardTheYAxis)
{
    Vector2 v(2.f, 0.f);
    v.rotate(Pi / 2);
    // The float nearest to pi/2 has a cosine slightly off zero, and a relative comparison with 0
    // would reject it, hence the absolute tolerance.
    EXPECT_NEAR(v.X, 0.f, 1e-6f);
    EXPECT_FLOAT_EQ(v.Y, 2.f);

    const Vector2 original(1.f, 2.f);
    const Vector2 turned = original.getRotated(Pi);
    EXPECT_TRUE(is(original, 1.f, 2.f));
    EXPECT_FLOAT_EQ(turned.X, -1.f);
    EXPECT_FLOAT_EQ(turned.Y, -2.f);

    // Both new components come from the old ones.
    Vector2 diagonal(1.f, 1.f);
    // X becomes cos - sin = 0 and Y becomes sin + cos, about 1.414. Computing Y from the already
    // changed X would give only about 0.707.
    diagonal.rotate(Pi / 4);
    EXPECT_NEAR(diagonal.X, 0.f, 1e-6f);
    EXPECT_FLOAT_EQ(diagonal.Y, std::sqrt(2.f));
}

TEST(Vector2, SetAngleKeepsTheLength)
{
    Vector2 v(0.f, -5.f);
    v.setAngle(0.f);
    EXPECT_TRUE(is(v, 5.f, 0.f));
    v.setAngle(Pi);
    EXPECT_FLOAT_EQ(v.X, -5.f);
    EXPECT_FLOAT_EQ(v.getLength(), 5.f);
}

TEST(Vector2, PerpendicularFlipsTheSignOfX)
{
    // (x, y) becomes (y, -x), so an X of 0 comes back as -0 in Y, as the next line expects.
    EXPECT_TRUE(is(Vector2(1.f, 0.f).getPerpendicular(), 0.f, -1.f));
    EXPECT_TRUE(is(Vector2(0.f, 1.f).getPerpendicular(), 1.f, -0.f));
    EXPECT_TRUE(is(Vector2(-2.f, 3.f).getPerpendicular(), 3.f, 2.f));
}

TEST(Vectors, LerpInterpolatesAndExtrapolates)
{
    const Vector2 a(1.f, 2.f), b(3.f, -2.f);
    EXPECT_TRUE(is(Vector2::lerp(a, b, 0.f), 1.f, 2.f));
    EXPECT_TRUE(is(Vector2::lerp(a, b, 1.f), 3.f, -2.f));
    EXPECT_TRUE(is(Vector2::lerp(a, b, 0.5f), 2.f, 0.f));
    // The factor is not clamped: at 2, X is 1 + 2*2 = 5 and Y is 2 - 2*4 = -6. A negative factor
    // runs backwards past the first vector.
    EXPECT_TRUE(is(Vector2::lerp(a, b, 2.f), 5.f, -6.f));
    EXPECT_TRUE(is(Vector2::lerp(a, b, -1.f), -1.f, 6.f));

    const Vector3 c(0.f, 1.f, 2.f), d(1.f, 1.f, 4.f);
    EXPECT_TRUE(is(Vector3::lerp(c, d, 0.5f), 0.5f, 1.f, 3.f));
    EXPECT_TRUE(is(Vector3::lerp(c, d, 2.f), 2.f, 1.f, 6.f));
}

TEST(Vectors, ConversionsKeepTheComponents)
{
    const Vector3 v(0.1f, -7.3f, 2.f);
    // The implicit conversion drops Z, so the way back has to be given a new one.
    const Vector2 flat = v;
    EXPECT_TRUE(is(flat, 0.1f, -7.3f));
    EXPECT_TRUE(is(Vector3(flat, 9.f), 0.1f, -7.3f, 9.f));

    const sf::Vector2<float> sfml = Vector2(1.5f, -2.5f);
    EXPECT_EQ(sfml.x, 1.5f);
    EXPECT_EQ(sfml.y, -2.5f);
}
