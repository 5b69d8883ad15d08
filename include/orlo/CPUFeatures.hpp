#ifndef ORLO_CPUFEATURES_HPP
#define ORLO_CPUFEATURES_HPP

#include <orlo/Export.hpp>

#include <cstdint>

namespace Orlo
{
class CPUFeaturesStartup;

/// \brief The instruction-set extensions of the processor, asked once when the library is loaded.
///
/// Every test reads a bit that the processor reported through CPUID, as it stands: none of them
/// asks the operating system whether it saves the wider registers. A processor that reports no
/// CPUID leaves at all answers No to everything.
///
/// \code
/// if (Orlo::CPUFeatures::hasSSE42())
///     useHardwareChecksums();
/// Orlo::CPUFeatures::print();   // the whole list on standard output
/// \endcode
struct ORLO_API CPUFeatures
{
    /// Does nothing: the class has no instance state.
    CPUFeatures& operator=(const CPUFeatures&) { return *this; }

    /// ADX: the add-with-carry extensions ADCX and ADOX.
    static bool hasADX();
    /// AES-NI: the AES round instructions.
    static bool hasAESNI();
    /// AVX: the 256-bit floating-point vector instructions.
    static bool hasAVX();
    /// AVX2: the 256-bit integer vector instructions.
    static bool hasAVX2();
    /// AVX-512 Foundation.
    static bool hasAVX512F();
    /// BMI2: the second bit-manipulation set.
    static bool hasBMI2();
    /// CLMUL: carry-less multiplication (PCLMULQDQ).
    static bool hasCLMUL();
    /// FMA3: the three-operand fused multiply-add.
    static bool hasFMA3();
    /// MMX.
    static bool hasMMX();
    /// RDRAND: the hardware random number instruction.
    static bool hasRDRAND();
    /// RDSEED: the hardware random seed instruction.
    static bool hasRDSEED();
    /// RDTSC: the time-stamp counter.
    static bool hasRDTSC();
    /// SHA: the SHA-1 and SHA-256 extensions.
    static bool hasSHA();
    /// SSE.
    static bool hasSSE();
    /// SSE2.
    static bool hasSSE2();
    /// SSE3.
    static bool hasSSE3();
    /// SSE4.1.
    static bool hasSSE41();
    /// SSE4.2, which brings the CRC-32C instruction.
    static bool hasSSE42();
    /// SSSE3.
    static bool hasSSSE3();

    /// The cache-line size in bytes: Intel's CLFLUSH line size or AMD's L1 data line size; 0 for
    /// any other vendor, or when the processor reports nothing.
    static unsigned guessCacheLineSize();

    /// Writes "CPU Features: ", then one "  NAME: Yes" or "  NAME: No" line per feature in
    /// alphabetical order, then an empty line, to std::cout.
    static void print();

private:
    friend class CPUFeaturesStartup;

    /// Bit (number mod 64) of word (number / 64) of the feature words.
    static bool hasFlag(std::uint64_t number);
    /// Asks the processor and fills the feature words; returns the cache-line guess.
    static unsigned init();

    static std::uint64_t sFlags[2];      ///< CPUID 1 EDX:ECX, then CPUID 7.0 EBX:ECX
    static std::uint32_t sCacheLineSize; ///< what init returned when the library was loaded
};
} // namespace Orlo

#endif
