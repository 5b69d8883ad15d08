#ifndef ORLO_DATA_JSONNUMBERS_HPP
#define ORLO_DATA_JSONNUMBERS_HPP

#include <cstddef>
#include <cstdint>

// The two ways from a number's decimal digits to the double nearest to them.

// The powers of ten that are exact doubles.
constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// nearestDoubleFast for what the double way does not cover: a significand beyond 53 bits or an
// exponent beyond 22.
bool nearestDoubleWide(std::uint64_t significand, int exponent, double& result);

// The double nearest to `significand` times 10 to the `exponent`, when a short way is sure of it:
// true and `result` set, else false and `result` untouched.
inline bool nearestDoubleFast(std::uint64_t significand, int exponent, double& result)
{
    // Both factors exact as doubles: one correctly rounded operation.
    if (significand <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        const double s = static_cast<double>(significand);
        result = exponent >= 0 ? s * kExactPowersOfTen[exponent] : s / kExactPowersOfTen[-exponent];
        return true;
    }
    return nearestDoubleWide(significand, exponent, result);
}

// The double nearest to the digits `integer` (`integerCount` of them) followed by the digits
// `fraction` (`fractionCount`, at most 16), times 10 to the `exponent`; infinity beyond the largest
// double. The integer digits, leading zeros dropped, are at most 308.
double nearestDoubleOfText(const char* integer, std::size_t integerCount, const char* fraction,
                           std::size_t fractionCount, int exponent);

#endif
