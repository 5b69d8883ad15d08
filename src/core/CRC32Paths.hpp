#ifndef ORLO_CORE_CRC32PATHS_HPP
#define ORLO_CORE_CRC32PATHS_HPP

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
} // namespace CRCPaths
} // namespace FastMath
} // namespace Orlo

#endif
