#ifndef ORLO_DATA_JSONNUMBERS_HPP
#define ORLO_DATA_JSONNUMBERS_HPP

#include "data/Pow5Table.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

// The ways from a number's decimal digits to the double nearest to them.

// The powers of ten that are exact doubles.
constexpr double kExactPowersOfTen[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                          1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// nearestDoubleFast for the products left in doubt: one 80-bit operation for exponents up to 27.
bool nearestDoubleWide(std::uint64_t significand, int exponent, double& result);

// The double nearest to `significand` (not 0) times 10 to the `exponent` (within the table's
// range) from the product of the significand and the power of five's 128 leading bits, unless
// that product leaves the rounding in doubt or the result is no normal double: then false.
inline bool nearestDoubleOfProduct(std::uint64_t significand, int exponent, double& result)
{
    __extension__ typedef unsigned __int128 Wide;
    const Pow5Entry& power = kPow5Table[exponent - kPow5Lowest];
    // the significand with its top bit set; 10^q is 5^q * 2^q
    const int shift = __builtin_clzll(significand);
    const std::uint64_t w = significand << shift;
    // The top 128 bits H of w * T (T the power's truncated significand), below the exact product
    // by less than 2 in their last place: w * (T + d) - w * T < 2^64.
    const Wide upper = static_cast<Wide>(w) * power.high;
    const Wide lower = static_cast<Wide>(w) * power.low;
    const Wide product = upper + static_cast<std::uint64_t>(lower >> 64);
    std::uint64_t high = static_cast<std::uint64_t>(product >> 64);
    const std::uint64_t low = static_cast<std::uint64_t>(product);
    // 54 bits from the leading one: the double's 53 and the rounding bit; `tailMask` covers the
    // bits of `high` below them, which with `low` make the tail
    const int top = static_cast<int>(high >> 63);
    const int dropped = 10 - (top ^ 1);
    const std::uint64_t tailMask = (std::uint64_t{1} << dropped) - 1u;
    const std::uint64_t tailHigh = high & tailMask;
    std::uint64_t bits = high >> dropped;
    const std::uint64_t roundBit = bits & 1u;
    // In doubt: a tail within 2 of carrying into the kept bits, or a rounding bit over a tail
    // that may be exactly zero (a tie).
    if ((tailHigh == tailMask && low >= ~std::uint64_t{0} - 1u) || (roundBit != 0 && tailHigh == 0 && low <= 1u))
        return false;
    // the value is bits * 2^(128 + dropped + b + q - shift); rounding halves the 54 bits, and the
    // double's exponent is that of the leading one
    bits = (bits >> 1) + roundBit;
    int binaryExponent = 128 + dropped + power.exponent + exponent - shift + 1 + 52;
    if (bits == (std::uint64_t{1} << 53)) {
        bits >>= 1;
        ++binaryExponent;
    }
    const int biased = binaryExponent + 1023;
    if (biased < 1 || biased > 2046)
        return false;
    const std::uint64_t word = (static_cast<std::uint64_t>(biased) << 52) | (bits & ((std::uint64_t{1} << 52) - 1u));
    std::memcpy(&result, &word, sizeof result);
    return true;
}

// The double nearest to `significand` times 10 to the `exponent`, when a short way is sure of it:
// true and `result` set, else false and `result` untouched.
inline bool nearestDoubleFast(std::uint64_t significand, int exponent, double& result)
{
    // Both factors exact as doubles: one correctly rounded operation, the fewest instructions.
    if (significand <= (std::uint64_t{1} << 53) && exponent >= -22 && exponent <= 22) {
        const double s = static_cast<double>(significand);
        result = exponent >= 0 ? s * kExactPowersOfTen[exponent] : s / kExactPowersOfTen[-exponent];
        return true;
    }
    if (significand != 0 && exponent >= kPow5Lowest && exponent <= kPow5Highest &&
        nearestDoubleOfProduct(significand, exponent, result))
        return true;
    return nearestDoubleWide(significand, exponent, result);
}

// The double nearest to the digits `integer` (`integerCount` of them) followed by the digits
// `fraction` (`fractionCount`, at most 16), times 10 to the `exponent`; infinity beyond the largest
// double. The integer digits, leading zeros dropped, are at most 308.
double nearestDoubleOfText(const char* integer, std::size_t integerCount, const char* fraction,
                           std::size_t fractionCount, int exponent);

#endif
