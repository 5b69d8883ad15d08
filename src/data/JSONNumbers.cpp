#include "data/JSONNumbers.hpp"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

bool nearestDoubleWide(std::uint64_t significand, int exponent, double& result)
{
#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
    // With a 64-bit significand both factors are still exact up to 10^27, so the one operation is
    // within half a unit of the 64-bit result. Rounding that to 53 bits gives the nearest double
    // unless the result is itself a midpoint between two doubles (its 11 extra bits are 10000000000):
    // only then could the exact value lie on the other side.
    if (exponent >= -27 && exponent <= 27) {
        static constexpr long double powers[28] = {
            1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L, 1e11L, 1e12L, 1e13L,
            1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L, 1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L};
        const long double s = static_cast<long double>(significand);
        const long double wide = exponent >= 0 ? s * powers[exponent]
                                               : s / powers[-exponent];
        std::uint64_t bits;
        std::memcpy(&bits, &wide, sizeof bits);
        if ((bits & 0x7FFu) == 0x400u)
            return false;
        result = static_cast<double>(wide);
        return true;
    }
#endif
    return false;
}

// The exact way: the significant digits and the exponent as a text for the standard conversion,
// which rounds to nearest for any number of digits.
double nearestDoubleOfText(const char* integer, std::size_t integerCount, const char* fraction,
                           std::size_t fractionCount, int exponent)
{
    // up to 308 integer digits (leading zeros dropped), 16 fraction digits and an exponent
    char text[400];
    while (integerCount > 0 && *integer == '0') {
        ++integer;
        --integerCount;
    }
    std::memcpy(text, integer, integerCount);
    std::memcpy(text + integerCount, fraction, fractionCount);
    std::size_t length = integerCount + fractionCount;
    text[length++] = 'e';
    length += static_cast<std::size_t>(std::snprintf(text + length, sizeof text - length, "%d", exponent));
    double result = 0.0;
    const std::from_chars_result read = std::from_chars(text, text + length, result);
    if (read.ec == std::errc::result_out_of_range)
        result = HUGE_VAL;
    return result;
}
