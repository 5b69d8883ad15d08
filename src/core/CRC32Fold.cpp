// The carry-less multiplication paths of Orlo::FastMath::CRC32, for any polynomial, and the choice
// among all of its paths.
#include "core/CRC32Paths.hpp"

#include <immintrin.h>

#include <cstring>

// The instruction sets of the kernels. Each helper is compiled for the narrowest set that has its
// instructions and is inlined into kernels whose sets include it; nothing outside a kernel runs
// one of these instructions, so the library still runs on any x86-64.
#define ORLO_CLMUL "pclmul,sse4.1"
#define ORLO_VPCLMUL "avx512f,vpclmulqdq,pclmul"

namespace Orlo
{
namespace FastMath
{
namespace CRCPaths
{
namespace
{
// Bit k of `value` moved to bit bits - 1 - k.
std::uint64_t reflect(std::uint64_t value, unsigned bits)
{
    std::uint64_t result = 0;
    for (unsigned k = 0; k < bits; ++k)
        if ((value >> k) & 1)
            result |= std::uint64_t(1) << (bits - 1 - k);
    return result;
}

// Powers of x modulo the polynomial as multipliers (reflected, then shifted left by one), asked
// for in increasing order, each computed from the one before.
class Powers
{
public:
    explicit Powers(std::uint32_t poly) : mPoly(poly) {}

    std::uint64_t multiplier(std::size_t n)
    {
        for (; mN < n; ++mN)
            mPower = timesX(mPoly, mPower);
        return std::uint64_t(mPower) << 1;
    }

private:
    std::uint32_t mPoly;
    std::size_t mN = 0;
    std::uint32_t mPower = 0x80000000;
};

// The quotient of x^64 by the polynomial, reflected over its 33 bits (x^32 is bit 0).
std::uint64_t quotient(std::uint32_t poly)
{
    // Long division in the plain order, bit k standing for x^k. Its first step, x^32 of the
    // quotient, leaves x^64 + P x^32, which fits in 64 bits.
    const std::uint64_t plain = reflect(poly, 32);
    const std::uint64_t divisor = (std::uint64_t(1) << 32) | plain;
    std::uint64_t rest = plain << 32;
    std::uint64_t result = std::uint64_t(1) << 32;
    for (unsigned i = 63; i >= 32; --i)
        if ((rest >> i) & 1) {
            result |= std::uint64_t(1) << (i - 32);
            rest ^= divisor << (i - 32);
        }
    return reflect(result, 33);
}

inline __m128i load(const void* at)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// Shuffle masks (0x80 clears a byte): the 16 bytes at Shifts + 16 + t move a lane t bytes down,
// the 16 at Shifts + t move its first t bytes to its end.
alignas(16) constexpr unsigned char Shifts[48] = {
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
    0,    1,    2,    3,    4,    5,    6,    7,    8,    9,    10,   11,   12,   13,   14,   15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
};

// --- 16-byte lanes -----------------------------------------------------------------------------

__attribute__((target(ORLO_CLMUL), always_inline)) inline __m128i fold(__m128i lane, __m128i by)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(lane, by, 0x00), _mm_clmulepi64_si128(lane, by, 0x11));
}

__attribute__((target(ORLO_CLMUL), always_inline)) inline __m128i fold(__m128i lane, const FoldConstants& constants,
                                                                       std::size_t lanes)
{
    return fold(lane, load(constants.by(lanes)));
}

// `count` lanes (at least one) from `data` on, each moved to the position of the last, added.
__attribute__((target(ORLO_CLMUL), always_inline)) inline __m128i gather(const FoldConstants& constants,
                                                                         const unsigned char* data, std::size_t count)
{
    __m128i sum = load(data + 16 * (count - 1));
    for (std::size_t i = 0; i + 1 < count; ++i)
        sum = _mm_xor_si128(sum, fold(load(data + 16 * i), constants, count - 1 - i));
    return sum;
}

// The lane followed by the last `size` bytes (1 to 15), as one lane: the lane's first `size`
// bytes move 16 bytes on, and the rest of it joins the new bytes. Those are the end of one load of
// the data's last 16 bytes, in bounds since the lane came before them.
__attribute__((target(ORLO_CLMUL), always_inline)) inline __m128i foldTail(const FoldConstants& constants,
                                                                           __m128i lane, const unsigned char* data,
                                                                           std::size_t size)
{
    const __m128i down = load(Shifts + 16 + size);
    const __m128i rest = _mm_blendv_epi8(_mm_shuffle_epi8(lane, down), load(data + size - 16), down);
    return _mm_xor_si128(fold(_mm_shuffle_epi8(lane, load(Shifts + size)), constants, 1), rest);
}

__attribute__((target(ORLO_CLMUL), always_inline)) inline __m128i withTail(const FoldConstants& constants,
                                                                           __m128i lane, const unsigned char* data,
                                                                           std::size_t size)
{
    return size == 0 ? lane : foldTail(constants, lane, data, size);
}

// The lane followed by the remaining `size` bytes, as one lane, 16 bytes at a time.
__attribute__((target(ORLO_CLMUL), always_inline)) inline __m128i foldRest(const FoldConstants& constants,
                                                                           __m128i lane, const unsigned char* data,
                                                                           std::size_t size)
{
    const __m128i by1 = load(constants.by(1));
    for (; size >= 16; data += 16, size -= 16)
        lane = _mm_xor_si128(fold(lane, by1), load(data));
    return withTail(constants, lane, data, size);
}

// At least 4 bytes started from `crc` as one lane: the checksum is the remainder of that lane
// times x^32.
__attribute__((target(ORLO_CLMUL), always_inline)) inline __m128i lanes128(const FoldConstants& constants,
                                                                           const unsigned char* data, std::size_t size,
                                                                           std::uint32_t crc)
{
    if (size < 16) {
        // Leading zero bytes add nothing to a remainder: the data go to the end of a lane, with
        // the register over their first four bytes, as over the first bytes of longer data.
        unsigned char bytes[16] = {};
        std::memcpy(bytes + 16 - size, data, size);
        std::uint32_t head;
        std::memcpy(&head, bytes + 16 - size, 4);
        head ^= crc;
        std::memcpy(bytes + 16 - size, &head, 4);
        return load(bytes);
    }
    const __m128i first = _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
    if (size < 128)
        return foldRest(constants, first, data + 16, size - 16);

    // Eight lanes, each folded over the 128 bytes to its next load, so that the products of
    // one lane overlap with those of the others.
    __m128i x0 = first, x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48), x4 = load(data + 64),
            x5 = load(data + 80), x6 = load(data + 96), x7 = load(data + 112);
    const __m128i by8 = load(constants.by(8));
    for (data += 128, size -= 128; size >= 128; data += 128, size -= 128) {
        x0 = _mm_xor_si128(fold(x0, by8), load(data));
        x1 = _mm_xor_si128(fold(x1, by8), load(data + 16));
        x2 = _mm_xor_si128(fold(x2, by8), load(data + 32));
        x3 = _mm_xor_si128(fold(x3, by8), load(data + 48));
        x4 = _mm_xor_si128(fold(x4, by8), load(data + 64));
        x5 = _mm_xor_si128(fold(x5, by8), load(data + 80));
        x6 = _mm_xor_si128(fold(x6, by8), load(data + 96));
        x7 = _mm_xor_si128(fold(x7, by8), load(data + 112));
    }
    const __m128i near = _mm_xor_si128(_mm_xor_si128(fold(x4, constants, 3), fold(x5, constants, 2)),
                                       _mm_xor_si128(fold(x6, constants, 1), x7));
    const __m128i far = _mm_xor_si128(_mm_xor_si128(fold(x0, constants, 7), fold(x1, constants, 6)),
                                      _mm_xor_si128(fold(x2, constants, 5), fold(x3, constants, 4)));
    return foldRest(constants, _mm_xor_si128(near, far), data, size);
}

// The remainder of 64 bits (the low half of `value`, highest term in bit 0) modulo the
// polynomial, by Barrett's method: the quotient is the top 32 bits times x^64 / P, cut to its
// own top 32 bits; the remainder is the value plus quotient times P.
__attribute__((target(ORLO_CLMUL), always_inline)) inline std::uint32_t barrett(const FoldConstants& constants,
                                                                                __m128i value)
{
    const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
    const __m128i factors = load(constants.barrett);
    const __m128i q = _mm_clmulepi64_si128(_mm_and_si128(value, low32), factors, 0x00);
    const __m128i product = _mm_clmulepi64_si128(_mm_and_si128(q, low32), factors, 0x10);
    return static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(value, product), 1));
}

// The remainder of the lane times x^32: its high-order half goes 96 bits on and joins the rest,
// whose top 32 bits then go 64 bits on, which leaves 64 bits for the Barrett reduction.
__attribute__((target(ORLO_CLMUL), always_inline)) inline std::uint32_t reduce(const FoldConstants& constants,
                                                                               __m128i lane)
{
    const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
    const __m128i factors = load(constants.reduce);
    const __m128i bits96 = _mm_xor_si128(_mm_clmulepi64_si128(lane, factors, 0x00), _mm_srli_si128(lane, 8));
    const __m128i bits64 =
        _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(bits96, low32), factors, 0x10), _mm_srli_si128(bits96, 4));
    return barrett(constants, bits64);
}

// Fewer than 4 bytes: the register over the data, then the 32 zero bits that make the remainder
// the checksum, fit in 64 bits.
__attribute__((target(ORLO_CLMUL), always_inline)) inline std::uint32_t fewBytes(const FoldConstants& constants,
                                                                                 const unsigned char* data,
                                                                                 std::size_t size, std::uint32_t crc)
{
    std::uint64_t value = std::uint64_t(crc) << (32 - 8 * size);
    for (std::size_t i = 0; i < size; ++i)
        value ^= std::uint64_t(data[i]) << (8 * (4 - size + i));
    return barrett(constants, _mm_cvtsi64_si128(static_cast<long long>(value)));
}

// The checksum of a lane with the CRC-32C instruction, which takes a register over 8 bytes times
// x^64 modulo CRC-32C at once: for CRC-32C's constants only.
__attribute__((target("sse4.2"), always_inline)) inline std::uint32_t reduceByInstruction(__m128i lane)
{
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lane));
    const auto high = static_cast<std::uint64_t>(_mm_extract_epi64(lane, 1));
    return static_cast<std::uint32_t>(_mm_crc32_u64(_mm_crc32_u64(0, low), high));
}

// --- 64-byte registers -------------------------------------------------------------------------

__attribute__((target(ORLO_VPCLMUL), always_inline)) inline __m512i load512(const void* at)
{
    return _mm512_loadu_si512(at);
}

// The masked forms of the broadcast and the extraction: GCC 12 warns that the plain ones read an
// uninitialised value (the "undefined" register they start from).
__attribute__((target(ORLO_VPCLMUL), always_inline)) inline __m512i wide(const std::uint64_t* pair)
{
    return _mm512_maskz_broadcast_i32x4(0xFFFF, load(pair));
}

template <int Index>
__attribute__((target(ORLO_VPCLMUL), always_inline)) inline __m128i lane(__m512i lanes)
{
    return _mm512_maskz_extracti32x4_epi32(0xF, lanes, Index);
}

__attribute__((target(ORLO_VPCLMUL), always_inline)) inline __m512i fold(__m512i lanes, __m512i by)
{
    return _mm512_xor_si512(_mm512_clmulepi64_epi128(lanes, by, 0x00), _mm512_clmulepi64_epi128(lanes, by, 0x11));
}

// The register's four lanes moved to the position `lanes` lanes after its last one, each by its
// own distance.
__attribute__((target(ORLO_VPCLMUL), always_inline)) inline __m512i fold(__m512i lanes, const FoldConstants& constants,
                                                                         std::size_t distance)
{
    return fold(lanes, load512(constants.by(distance + 3)));
}

__attribute__((target(ORLO_VPCLMUL), always_inline)) inline __m512i foldOnto(__m512i lanes, __m512i by,
                                                                             const unsigned char* next)
{
    return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(lanes, by, 0x00),
                                     _mm512_clmulepi64_epi128(lanes, by, 0x11), load512(next), 0x96);
}

__attribute__((target(ORLO_VPCLMUL), always_inline)) inline __m128i addLanes(__m512i lanes)
{
    return _mm_xor_si128(_mm_xor_si128(lane<0>(lanes), lane<1>(lanes)), _mm_xor_si128(lane<2>(lanes), lane<3>(lanes)));
}

// As lanes128, four lanes to a register, four registers at a time.
__attribute__((target(ORLO_VPCLMUL), always_inline)) inline __m128i lanes512(const FoldConstants& constants,
                                                                             const unsigned char* data,
                                                                             std::size_t size, std::uint32_t crc)
{
    if (size < 64)
        return lanes128(constants, data, size, crc);
    __m512i lanes = _mm512_xor_si512(load512(data), _mm512_zextsi128_si512(_mm_cvtsi32_si128(static_cast<int>(crc))));
    if (size >= 256) {
        __m512i x1 = load512(data + 64), x2 = load512(data + 128), x3 = load512(data + 192);
        const __m512i by16 = wide(constants.by(16));
        for (data += 256, size -= 256; size >= 256; data += 256, size -= 256) {
            lanes = foldOnto(lanes, by16, data);
            x1 = foldOnto(x1, by16, data + 64);
            x2 = foldOnto(x2, by16, data + 128);
            x3 = foldOnto(x3, by16, data + 192);
        }
        lanes = _mm512_ternarylogic_epi64(fold(lanes, wide(constants.by(12))), fold(x1, wide(constants.by(8))),
                                          _mm512_xor_si512(fold(x2, wide(constants.by(4))), x3), 0x96);
    } else {
        data += 64;
        size -= 64;
    }
    const __m512i by4 = wide(constants.by(4));
    for (; size >= 64; data += 64, size -= 64)
        lanes = foldOnto(lanes, by4, data);
    // The register's lanes and the whole lanes left, each moved at once to the last of them; where
    // none is left, the register's last lane stays (its multipliers are zeros).
    const std::size_t count = size / 16;
    const __m128i last = count == 0 ? lane<3>(lanes) : gather(constants, data, count);
    const __m128i sum = _mm_xor_si128(addLanes(fold(lanes, constants, count)), last);
    return withTail(constants, sum, data + 16 * count, size % 16);
}
} // namespace

FoldConstants makeFoldConstants(std::uint32_t poly)
{
    FoldConstants constants{};
    Powers powers(poly);
    constants.reduce[1] = powers.multiplier(64);
    constants.reduce[0] = powers.multiplier(96);
    for (std::size_t k = 1; k <= FoldConstants::MaxLanes; ++k) {
        constants.ahead[FoldConstants::MaxLanes - k][1] = powers.multiplier(128 * k - 32);
        constants.ahead[FoldConstants::MaxLanes - k][0] = powers.multiplier(128 * k + 32);
    }
    constants.barrett[0] = quotient(poly);
    constants.barrett[1] = (std::uint64_t(poly) << 1) | 1;
    return constants;
}

__attribute__((target(ORLO_CLMUL))) std::uint32_t fold128(const FoldConstants& constants, const unsigned char* data,
                                                          std::size_t size, std::uint32_t crc)
{
    if (size < 4)
        return fewBytes(constants, data, size, crc);
    return reduce(constants, lanes128(constants, data, size, crc));
}

__attribute__((target(ORLO_VPCLMUL))) std::uint32_t fold512(const FoldConstants& constants, const unsigned char* data,
                                                            std::size_t size, std::uint32_t crc)
{
    if (size < 4)
        return fewBytes(constants, data, size, crc);
    return reduce(constants, lanes512(constants, data, size, crc));
}

__attribute__((target(ORLO_VPCLMUL))) std::uint32_t castagnoli512(const FoldConstants& constants,
                                                                  const unsigned char* data, std::size_t size,
                                                                  std::uint32_t crc)
{
    if (size < CastagnoliFoldFrom)
        return hardware(data, size, crc, Join::CarrylessMultiply);
    return reduceByInstruction(lanes512(constants, data, size, crc));
}

const char* name(Path path)
{
    switch (path) {
    case Path::Table:
        return "Table";
    case Path::Instruction:
        return "Instruction";
    case Path::Fold128:
        return "Fold128";
    case Path::Fold512:
        return "Fold512";
    case Path::Castagnoli512:
        return "Castagnoli512";
    }
    return "?";
}

bool runs(Path path, std::uint32_t poly, const CPUProbe::Processor& processor)
{
    using namespace CPUProbe;
    const bool castagnoli = poly == Castagnoli;
    const bool instruction = processor.has({Bit_SSE42});
    const bool clmul = processor.has({Bit_CLMUL, Bit_SSSE3, Bit_SSE41});
    // The 64-byte kernels are compiled for AVX-512 Foundation and what it includes (AVX2, AVX,
    // SSE4.2), and their registers fault unless the operating system saves them.
    const bool vpclmul = clmul &&
                         processor.has({Bit_VPCLMULQDQ, Bit_AVX512F, Bit_AVX2, Bit_AVX, Bit_SSE42, Bit_OSXSAVE}) &&
                         processor.saves(State_SSE | State_AVX | State_AVX512);
    switch (path) {
    case Path::Table:
        return true;
    case Path::Instruction:
        return castagnoli && instruction;
    case Path::Fold128:
        return clmul;
    case Path::Fold512:
        return vpclmul;
    case Path::Castagnoli512:
        return castagnoli && vpclmul;
    }
    return false;
}

Path choosePath(std::uint32_t poly, const CPUProbe::Processor& processor)
{
    for (Path path : {Path::Castagnoli512, Path::Fold512, Path::Instruction, Path::Fold128})
        if (runs(path, poly, processor))
            return path;
    return Path::Table;
}
} // namespace CRCPaths
} // namespace FastMath
} // namespace Orlo
