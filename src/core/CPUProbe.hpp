#ifndef ORLO_CORE_CPUPROBE_HPP
#define ORLO_CORE_CPUPROBE_HPP

#include <cstdint>
#include <initializer_list>
#include <iosfwd>

/// \file
/// The processor probe behind Orlo::CPUFeatures, apart from the statics it fills, so that what it
/// makes of a processor's CPUID answers can be checked for processors other than the host's. It
/// also keeps what the library's own code paths ask beyond the public tests: a few more feature
/// bits, and which register state the operating system saves.

namespace Orlo
{
namespace CPUProbe
{
/// The four registers that one CPUID query leaves.
struct Registers
{
    std::uint32_t eax, ebx, ecx, edx;
};

/// Runs one CPUID query: leaf and sub-leaf.
using Query = Registers (*)(std::uint32_t leaf, std::uint32_t subleaf);

/// What the probe learned: the two feature words and the cache-line guess in bytes.
struct Result
{
    std::uint64_t flags[2];
    unsigned cacheLineSize;
};

/// Bit numbers among the 128 feature bits: word 0 is leaf 1 (EDX low, ECX high), word 1 is leaf 7
/// sub-leaf 0 (EBX low, ECX high). The last two have no public test.
enum FeatureBit : unsigned
{
    Bit_ADX = 64 + 19,
    Bit_AESNI = 32 + 25,
    Bit_AVX = 32 + 28,
    Bit_AVX2 = 64 + 5,
    Bit_AVX512F = 64 + 16,
    Bit_BMI2 = 64 + 8,
    Bit_CLMUL = 32 + 1,
    Bit_FMA3 = 32 + 12,
    Bit_MMX = 23,
    Bit_RDRAND = 32 + 30,
    Bit_RDSEED = 64 + 18,
    Bit_RDTSC = 4,
    Bit_SHA = 64 + 29,
    Bit_SSE = 25,
    Bit_SSE2 = 26,
    Bit_SSE3 = 32 + 0,
    Bit_SSE41 = 32 + 19,
    Bit_SSE42 = 32 + 20,
    Bit_SSSE3 = 32 + 9,
    Bit_OSXSAVE = 32 + 27,         ///< the operating system has enabled XSAVE, and XGETBV with it
    Bit_VPCLMULQDQ = 64 + 32 + 10, ///< carry-less multiplication on every lane of a vector register
};

/// Register state components of XCR0, which XGETBV reads: the operating system saves a
/// component's registers on a context switch only where its bit is set, and an instruction that
/// uses the registers of a component it does not save faults.
enum StateBit : std::uint64_t
{
    State_X87 = 1u << 0,                              ///< x87 registers, always saved once XSAVE is enabled
    State_SSE = 1u << 1,                              ///< XMM registers
    State_AVX = 1u << 2,                              ///< upper halves of the YMM registers
    State_AVX512 = (1u << 5) | (1u << 6) | (1u << 7), ///< opmask registers, upper ZMM halves, ZMM16-31
};

/// One feature: the label of the printed list and its bit number among the 128 feature bits.
struct Feature
{
    const char* name;
    unsigned bit;
};

/// The features in printing order (alphabetical).
extern const Feature Features[19];

/// The host processor's CPUID instruction.
Registers hostQuery(std::uint32_t leaf, std::uint32_t subleaf);

/// Asks the processor behind `query` for its feature words and cache-line size.
Result probe(Query query);

/// Bit (number mod 64) of word (number / 64); false for a number beyond the 128 bits.
bool hasBit(const std::uint64_t (&flags)[2], std::uint64_t number);

/// XCR0, read with XGETBV. Only on a processor that reports OSXSAVE: elsewhere the instruction faults.
std::uint64_t hostSavedState();

/// Reads XCR0 through `read` where `flags` report OSXSAVE; 0 (nothing known to be saved) elsewhere,
/// without calling `read`.
std::uint64_t savedState(const std::uint64_t (&flags)[2], std::uint64_t (*read)());

/// A processor as the library's code paths see it: its feature words and the register state
/// that its operating system saves.
struct Processor
{
    std::uint64_t flags[2];
    std::uint64_t savedState;

    /// Whether every one of `bits` is set.
    bool has(std::initializer_list<FeatureBit> bits) const;
    /// Whether the operating system saves every component of `state`.
    bool saves(std::uint64_t state) const { return (savedState & state) == state; }
};

/// The host, as probed when the library was loaded.
const Processor& host();

/// Writes the feature list for `flags`: the title, one line per feature, an empty line.
void writeList(std::ostream& out, const std::uint64_t (&flags)[2]);
} // namespace CPUProbe
} // namespace Orlo

#endif
