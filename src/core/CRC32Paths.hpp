#ifndef ORLO_CORE_CRC32PATHS_HPP
#define ORLO_CORE_CRC32PATHS_HPP

#include "core/CPUProbe.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

/// \file
/// The ways Orlo::FastMath::CRC32 runs bytes through a running checksum, apart from the
/// polynomial it keeps, so that every one can be compared with the others on any input.
///
/// Running values here are the register itself: the caller starts it (0xFFFFFFFF for a checksum
/// of its own) and inverts the end result.

namespace Orlo
{
namespace FastMath
{
namespace CRCPaths
{
using Table = std::array<std::uint32_t, 256>;

/// CRC-32C (Castagnoli), reflected: the polynomial of the processor's CRC-32 instruction.
constexpr std::uint32_t Castagnoli = 0x82F63B78;

// --- Powers of x modulo a polynomial -----------------------------------------------------------
//
// In the reflected form bit i of a register stands for x^(31 - i), so multiplying by x is a
// right shift, reduced by the polynomial when bit 0 falls out. Running a register r over n zero
// bytes multiplies it by x^(8n) modulo the polynomial; that map is linear, so it is known from
// where it sends the 32 single bits, and a checksum of A followed by B is the one of A advanced
// over B's length, XOR the one of B started from 0.

/// The register times x, modulo the reflected polynomial `poly`.
constexpr std::uint32_t timesX(std::uint32_t poly, std::uint32_t r)
{
    return (r >> 1) ^ ((r & 1) ? poly : 0);
}

/// x^n modulo the reflected polynomial `poly`, reflected (x^0 is bit 31).
constexpr std::uint32_t powerOfX(std::uint32_t poly, std::size_t n)
{
    std::uint32_t r = 0x80000000;
    for (; n > 0; --n)
        r = timesX(poly, r);
    return r;
}

/// Slice k holds, for every byte value, the register after that byte followed by k zero bytes,
/// started from 0; slice 0 is the polynomial's ordinary table. Sixteen slices take 16 bytes
/// per step with 16 independent lookups instead of a chain of 16.
using Slices = std::array<Table, 16>;

/// The lookup table of a reflected polynomial.
Table makeTable(std::uint32_t poly);

/// The sixteen slices of a reflected polynomial, on the heap (16 KiB).
std::unique_ptr<Slices> makeSlices(std::uint32_t poly);

/// Runs `size` bytes through `crc` with the slices of a polynomial; returns the new running value.
std::uint32_t software(const Slices& slices, const unsigned char* data, std::size_t size, std::uint32_t crc);

/// How the CRC-32C instruction path joins the running values of its three interleaved streams.
enum class Join
{
    Lookup,            ///< tables that advance a value over a stream's length; any SSE4.2 processor
    CarrylessMultiply, ///< one PCLMULQDQ per stream; only on a processor that has it (CLMUL)
};

/// The instruction path takes data in blocks of three streams of one of these lengths, the longest
/// that fits first; what is left after the shortest runs as one stream.
constexpr std::size_t StreamLengths[] = {4096, 1024, 256, 64};

/// Runs `size` bytes through `crc` with the CRC-32C instruction. Only on a processor with SSE4.2,
/// and with Join::CarrylessMultiply only where it also has CLMUL.
std::uint32_t hardware(const unsigned char* data, std::size_t size, std::uint32_t crc, Join join);

/// The fastest join this processor offers.
Join bestJoin();

// --- Folding with carry-less multiplication ----------------------------------------------------

/// What folding needs of a polynomial: powers of x modulo it and its Barrett reduction.
///
/// A 16-byte lane of data is the polynomial whose highest term is bit 0 of its first byte. It
/// moves 16 k bytes further on (is multiplied by x^(128 k)) as two carry-less products, each
/// half of the lane with a power of x modulo the polynomial, whose 96-bit sum stands for the
/// same remainder and is added (XOR) to the lane found there. Constants are reflected 32-bit
/// remainders shifted left by one, the bit that the reflected product of two 64-bit halves
/// leaves unused.
struct FoldConstants
{
    /// The farthest a lane moves in one step, in lanes: four registers of four.
    static constexpr std::size_t MaxLanes = 16;

    /// Entry MaxLanes - k moves a lane 16 k bytes on (k = 0, all zeros, drops it): the
    /// multipliers of its low half, x^(128 k + 32), and of its high half, x^(128 k - 32).
    /// Descending, so that the four lanes of a 64-byte register, each one lane farther from the
    /// end than the next, find their multipliers side by side.
    alignas(64) std::uint64_t ahead[MaxLanes + 1][2];
    /// x^96 and x^64: reduce the last lane to 64 bits.
    std::uint64_t reduce[2];
    /// Barrett reduction of 64 bits: the quotient x^64 / P (33 bits) and P itself (33 bits).
    std::uint64_t barrett[2];

    /// The multipliers that move a lane k lanes on, followed by those for k - 1, k - 2, ...
    const std::uint64_t* by(std::size_t k) const { return ahead[MaxLanes - k]; }
};

/// The constants of the reflected polynomial `poly`.
FoldConstants makeFoldConstants(std::uint32_t poly);

/// Runs `size` bytes through `crc` by folding 16-byte lanes, eight at a time, with PCLMULQDQ;
/// any polynomial, a Barrett reduction at the end. Only on a processor with CLMUL, SSSE3 and
/// SSE4.1.
std::uint32_t fold128(const FoldConstants& constants, const unsigned char* data, std::size_t size, std::uint32_t crc);

/// As fold128, folding 64-byte registers, four at a time, with VPCLMULQDQ. Only where runs()
/// says so for Path::Fold512: it needs AVX-512 of the processor and of the operating system.
std::uint32_t fold512(const FoldConstants& constants, const unsigned char* data, std::size_t size, std::uint32_t crc);

/// CRC-32C: the CRC-32C instruction below CastagnoliFoldFrom bytes, fold512 from there on, ended
/// by two CRC-32C instructions in place of the Barrett reduction. `constants` are CRC-32C's. Only
/// where fold512 runs.
std::uint32_t castagnoli512(const FoldConstants& constants, const unsigned char* data, std::size_t size,
                            std::uint32_t crc);

/// From this many bytes on castagnoli512 folds: below, its lanes would be built byte by byte.
constexpr std::size_t CastagnoliFoldFrom = 16;

// --- Choosing a path ---------------------------------------------------------------------------

/// The ways a checksum can run, each a function above.
enum class Path
{
    Table,         ///< software(): any processor, any polynomial
    Instruction,   ///< hardware(): CRC-32C with SSE4.2
    Fold128,       ///< fold128(): CLMUL, SSSE3 and SSE4.1
    Fold512,       ///< fold512(): AVX-512 and VPCLMULQDQ, with the operating system saving their state
    Castagnoli512, ///< castagnoli512(): CRC-32C, what Fold512 needs
};

/// The path's name as the enumeration spells it ("Fold512").
const char* name(Path path);

/// Whether `processor` can run `path` for the reflected polynomial `poly`.
bool runs(Path path, std::uint32_t poly, const CPUProbe::Processor& processor);

/// The fastest path that `processor` runs for `poly`: folding on the widest registers it has, else
/// the table. For CRC-32C the instruction comes before folding on 16-byte lanes, which it outruns
/// at every length but the shortest (bench/crc32).
Path choosePath(std::uint32_t poly, const CPUProbe::Processor& processor);
} // namespace CRCPaths
} // namespace FastMath
} // namespace Orlo

#endif
