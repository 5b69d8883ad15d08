#ifndef ORLO_CRC32_HPP
#define ORLO_CRC32_HPP

#include <orlo/Export.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Orlo
{
namespace FastMath
{
/// \brief 32-bit cyclic redundancy checks of byte strings, with a polynomial the host chooses once.
///
/// The standard reflected CRC-32: initial value 0xFFFFFFFF, bytes taken least significant bit
/// first, the final value inverted. Any polynomial runs at the processor's speed where it has
/// carry-less multiplication: 64 bytes at a time with VPCLMULQDQ where the processor and the
/// operating system support AVX-512, 16 bytes at a time with PCLMULQDQ otherwise. Without it,
/// CRC-32C runs on the processor's CRC-32 instruction (SSE4.2), which also serves it where only
/// PCLMULQDQ exists, and every other polynomial on lookup tables built for it (its 256-entry
/// table and 15 derived ones, for 16 bytes a step). Every way gives the same checksums.
///
/// \code
/// Orlo::FastMath::CRC32::setPolynomial(Orlo::FastMath::CRC32::Poly_CRC32C);
/// unsigned crc = Orlo::FastMath::CRC32::calculateCRC("123456789");   // 0xE3069283
///
/// // The CRC-32 of zlib and PNG, by its reflected polynomial:
/// Orlo::FastMath::CRC32::setPolynomial(static_cast<Orlo::FastMath::CRC32::Polynomial>(0xEDB88320));
/// \endcode
///
/// setPolynomial changes shared state: call it before any checksum, not while another thread
/// computes one. calculateCRC may then run on any number of threads.
class ORLO_API CRC32
{
public:
    /// A reflected (bit-reversed) generator polynomial; any value may be passed, not only these.
    enum Polynomial : std::uint32_t
    {
        Poly_None = 0,            ///< no polynomial: every checksum is 0
        Poly_CRC32C = 0x82F63B78, ///< CRC-32C (Castagnoli), the one of the processor's CRC-32 instruction
    };

    /// Does nothing: the class has no instance state.
    CRC32& operator=(const CRC32&) { return *this; }

    /// Chooses the polynomial, and the fastest way this processor computes it; choosing the
    /// current one again does nothing.
    static void setPolynomial(Polynomial poly);

    /// The checksum of the bytes of `data`; 0 for empty data or with Poly_None.
    static unsigned calculateCRC(const std::string& data);

private:
    /// Runs the bytes through `crc` with the processor's instructions chosen for the polynomial.
    ORLO_LOCAL static void hardwareCRC(const std::string& data, unsigned& crc);
    /// Runs the bytes through `crc` with the tables of the current polynomial.
    ORLO_LOCAL static void softwareCRC(const std::string& data, unsigned& crc);

    ORLO_LOCAL static Polynomial mPoly;       ///< initially Poly_None
    ORLO_LOCAL static bool mHardwarePossible; ///< the processor's instructions serve mPoly
    /// The polynomial's table, then 15 more, each one byte further on; null while the processor's
    /// instructions serve it.
    ORLO_LOCAL static std::unique_ptr<std::array<std::array<std::uint32_t, 256>, 16>> mPolyTable;
};
} // namespace FastMath
} // namespace Orlo

#endif
