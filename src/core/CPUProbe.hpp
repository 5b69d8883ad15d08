#ifndef ORLO_CORE_CPUPROBE_HPP
#define ORLO_CORE_CPUPROBE_HPP

#include <cstdint>
#include <iosfwd>

/// \file
/// The processor probe behind Orlo::CPUFeatures, apart from the statics it fills, so that what it
/// makes of a processor's CPUID answers can be checked for processors other than the host's.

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

/// Writes the feature list for `flags`: the title, one line per feature, an empty line.
void writeList(std::ostream& out, const std::uint64_t (&flags)[2]);
} // namespace CPUProbe
} // namespace Orlo

#endif
