#include <orlo/CPUFeatures.hpp>

#include "core/CPUProbe.hpp"
#include "core/InitOrder.hpp"

#include <cpuid.h>
#include <immintrin.h>

#include <iostream>

namespace Orlo
{
using namespace CPUProbe;

namespace
{
// A vendor identification as CPUID leaf 0 leaves it in EBX, ECX and EDX.
struct Vendor
{
    std::uint32_t ebx, ecx, edx;

    bool is(const CPUProbe::Registers& leaf0) const
    {
        return leaf0.ebx == ebx && leaf0.ecx == ecx && leaf0.edx == edx;
    }
};

// Packs four characters with the first in the lowest byte, as CPUID does: "Genu" gives 0x756E6547.
// Going through `uint8_t` keeps a negative `char` from spreading its sign over the higher bytes.
constexpr std::uint32_t word(const char (&text)[5])
{
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

// The text runs through EBX, EDX, ECX, but the fields are in the order EBX, ECX, EDX, so the last
// four letters come second.
constexpr Vendor Intel{word("Genu"), word("ntel"), word("ineI")};
constexpr Vendor AMD{word("Auth"), word("cAMD"), word("enti")};

std::uint64_t pair(std::uint32_t low, std::uint32_t high)
{
    // Widened before the shift, because shifting a 32-bit value by 32 is undefined.
    return std::uint64_t(high) << 32 | low;
}
} // namespace

namespace CPUProbe
{
const Feature Features[19] = {
    {"ADX", Bit_ADX},       {"AESNI", Bit_AESNI},   {"AVX", Bit_AVX},       {"AVX2", Bit_AVX2},
    {"AVX512F", Bit_AVX512F}, {"BMI2", Bit_BMI2},   {"CLMUL", Bit_CLMUL},   {"FMA3", Bit_FMA3},
    {"MMX", Bit_MMX},       {"RDRAND", Bit_RDRAND}, {"RDSEED", Bit_RDSEED}, {"RDTSC", Bit_RDTSC},
    {"SHA", Bit_SHA},       {"SSE", Bit_SSE},       {"SSE2", Bit_SSE2},     {"SSE3", Bit_SSE3},
    {"SSE41", Bit_SSE41},   {"SSE42", Bit_SSE42},   {"SSSE3", Bit_SSSE3},
};

// Leaf 7 takes its sub-leaf from ECX, so the count form is needed to set that register.
Registers hostQuery(std::uint32_t leaf, std::uint32_t subleaf)
{
    Registers r{};
    __cpuid_count(leaf, subleaf, r.eax, r.ebx, r.ecx, r.edx);
    return r;
}

Result probe(Query query)
{
    Result result{{0, 0}, 0};
    const Registers leaf0 = query(0, 0);
    const std::uint32_t highestLeaf = leaf0.eax;
    if (highestLeaf == 0)
        return result;
    // The line size is read from a vendor-specific place; for any other vendor it stays 0.
    const bool intel = Intel.is(leaf0);
    const bool amd = AMD.is(leaf0);

    const Registers leaf1 = query(1, 0);
    result.flags[0] = pair(leaf1.edx, leaf1.ecx);
    // Bits 8 to 15 count units of 8 bytes: a value of 8 there means 64 bytes.
    if (intel)
        result.cacheLineSize = ((leaf1.ebx >> 8) & 0xFF) * 8;

    // A leaf above the highest may return another leaf's data, which would pass for features;
    // without leaf 7 its flags stay 0.
    if (highestLeaf >= 7) {
        const Registers leaf7 = query(7, 0);
        result.flags[1] = pair(leaf7.ebx, leaf7.ecx);
    }

    // Every AMD processor that reports CPUID has the L1 cache leaf, so the highest extended
    // leaf is not asked first.
    if (amd)
        result.cacheLineSize = query(0x80000005, 0).ecx & 0xFF;
    return result;
}

// Compiled for XSAVE alone, which brings XGETBV, and called only once the processor has said
// the operating system enabled it.
__attribute__((target("xsave"))) std::uint64_t hostSavedState()
{
    return _xgetbv(0);
}

std::uint64_t savedState(const std::uint64_t (&flags)[2], std::uint64_t (*read)())
{
    return hasBit(flags, Bit_OSXSAVE) ? read() : 0;
}

bool Processor::has(std::initializer_list<FeatureBit> bits) const
{
    for (FeatureBit bit : bits)
        if (!hasBit(flags, bit))
            return false;
    return true;
}

bool hasBit(const std::uint64_t (&flags)[2], std::uint64_t number)
{
    // Keeps the index within the two words. Bit 69 (AVX2), for example, is word 1, bit 5.
    if (number >= 128)
        return false;
    return (flags[number / 64] >> (number % 64)) & 1;
}

void writeList(std::ostream& out, const std::uint64_t (&flags)[2])
{
    out << "CPU Features: " << std::endl;
    for (const Feature& feature : Features)
        out << "  " << feature.name << ": " << (hasBit(flags, feature.bit) ? "Yes" : "No") << std::endl;
    out << std::endl;
}
} // namespace CPUProbe

// Constant initialisation happens before any constructor runs, so these zeros cannot overwrite
// what the startup object stores.
std::uint64_t CPUFeatures::sFlags[2] = {0, 0};
std::uint32_t CPUFeatures::sCacheLineSize = 0;

namespace
{
Processor sHost{{0, 0}, 0};
}

// Probes the processor while the library is loaded, before anything else in it can ask.
class CPUFeaturesStartup
{
public:
    CPUFeaturesStartup()
    {
        CPUFeatures::sCacheLineSize = CPUFeatures::init();
        sHost = {{CPUFeatures::sFlags[0], CPUFeatures::sFlags[1]}, savedState(CPUFeatures::sFlags, &hostSavedState)};
    }
};

namespace
{
CPUFeaturesStartup sCPUFeaturesStartup ORLO_INIT_ORDER(ORLO_INIT_CPU);
}

const Processor& CPUProbe::host()
{
    return sHost;
}

unsigned CPUFeatures::init()
{
    const CPUProbe::Result result = CPUProbe::probe(&CPUProbe::hostQuery);
    sFlags[0] = result.flags[0];
    sFlags[1] = result.flags[1];
    return result.cacheLineSize;
}

bool CPUFeatures::hasFlag(std::uint64_t number)
{
    return CPUProbe::hasBit(sFlags, number);
}

// clang-format off
bool CPUFeatures::hasADX() { return hasFlag(Bit_ADX); }
bool CPUFeatures::hasAESNI() { return hasFlag(Bit_AESNI); }
bool CPUFeatures::hasAVX() { return hasFlag(Bit_AVX); }
bool CPUFeatures::hasAVX2() { return hasFlag(Bit_AVX2); }
bool CPUFeatures::hasAVX512F() { return hasFlag(Bit_AVX512F); }
bool CPUFeatures::hasBMI2() { return hasFlag(Bit_BMI2); }
bool CPUFeatures::hasCLMUL() { return hasFlag(Bit_CLMUL); }
bool CPUFeatures::hasFMA3() { return hasFlag(Bit_FMA3); }
bool CPUFeatures::hasMMX() { return hasFlag(Bit_MMX); }
bool CPUFeatures::hasRDRAND() { return hasFlag(Bit_RDRAND); }
bool CPUFeatures::hasRDSEED() { return hasFlag(Bit_RDSEED); }
bool CPUFeatures::hasRDTSC() { return hasFlag(Bit_RDTSC); }
bool CPUFeatures::hasSHA() { return hasFlag(Bit_SHA); }
bool CPUFeatures::hasSSE() { return hasFlag(Bit_SSE); }
bool CPUFeatures::hasSSE2() { return hasFlag(Bit_SSE2); }
bool CPUFeatures::hasSSE3() { return hasFlag(Bit_SSE3); }
bool CPUFeatures::hasSSE41() { return hasFlag(Bit_SSE41); }
bool CPUFeatures::hasSSE42() { return hasFlag(Bit_SSE42); }
bool CPUFeatures::hasSSSE3() { return hasFlag(Bit_SSSE3); }
// clang-format on

unsigned CPUFeatures::guessCacheLineSize()
{
    // May be 0, so check it before dividing by it or aligning to it.
    return sCacheLineSize;
}

void CPUFeatures::print()
{
    CPUProbe::writeList(std::cout, sFlags);
}
} // namespace Orlo
