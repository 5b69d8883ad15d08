#ifndef ORLO_CORE_CRC32PATHS_HPP
#define ORLO_CORE_CRC32PATHS_HPP

#include <array>
#include <cstddef>
#include <cstdint>

/// \file
/// The two ways Orlo::FastMath::CRC32 runs bytes through a running checksum, apart from the
/// polynomial it keeps, so that both can be compared on any input.

namespace Orlo
{
namespace FastMath
{
namespace CRCPaths
{
using Table = std::array<std::uint32_t, 256>;

/// The lookup table of a reflected polynomial.
Table makeTable(std::uint32_t poly);

/// Runs `size` bytes through `crc` with `table`; returns the new running value.
std::uint32_t software(const Table& table, const unsigned char* data, std::size_t size, std::uint32_t crc);

/// Runs `size` bytes through `crc` with the CRC-32C instruction. Only on a processor with SSE4.2.
std::uint32_t hardware(const unsigned char* data, std::size_t size, std::uint32_t crc);
} // namespace CRCPaths
} // namespace FastMath
} // namespace Orlo

#endif
