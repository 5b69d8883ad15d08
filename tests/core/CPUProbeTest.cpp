// What the probe makes of CPUID answers, for made-up processors: vendors, leaf limits and the
// position of every feature bit; when it asks the operating system which registers it saves; and,
// on this processor, that the library keeps what it found.
#include "core/CPUProbe.hpp"

#include <orlo/CPUFeatures.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

using Orlo::CPUProbe::Registers;
using Orlo::CPUProbe::Result;

namespace
{
// The answers of a made-up processor, by leaf and sub-leaf; a leaf it does not list answers zeros.
std::map<std::pair<std::uint32_t, std::uint32_t>, Registers> gAnswers;

// The probe takes a plain function, which can't carry state, so the answers sit in a global.
// Looking up with find keeps a query from adding entries to the map.
Registers fakeQuery(std::uint32_t leaf, std::uint32_t subleaf)
{
    const auto it = gAnswers.find({leaf, subleaf});
    return it == gAnswers.end() ? Registers{0, 0, 0, 0} : it->second;
}

// Packs four characters with the first in the lowest byte, as CPUID does: "Genu" becomes
// 0x756E6547. The cast to an unsigned byte comes first so that a negative char can't spread its
// sign into the higher bytes.
constexpr std::uint32_t word(const char* text)
{
    return std::uint32_t(std::uint8_t(text[0])) | std::uint32_t(std::uint8_t(text[1])) << 8 |
           std::uint32_t(std::uint8_t(text[2])) << 16 | std::uint32_t(std::uint8_t(text[3])) << 24;
}

// Leaf 0 for a vendor string of 12 characters, which CPUID spreads over EBX, EDX, ECX.
Registers leaf0(std::uint32_t highestLeaf, const char* vendor)
{
    // The fields run EAX, EBX, ECX, EDX, so the last four characters come before the middle four.
    // For "GenuineIntel", EBX holds "Genu", ECX "ntel" and EDX "ineI".
    return Registers{highestLeaf, word(vendor), word(vendor + 8), word(vendor + 4)};
}

constexpr std::uint32_t All = 0xFFFFFFFF;

class CPUProbe : public testing::Test
{
protected:
    // The answers are global and outlive a test, so without this one made-up processor would leak
    // into the next.
    void SetUp() override { gAnswers.clear(); }

    static Result probe() { return Orlo::CPUProbe::probe(&fakeQuery); }

    // The printed list, line by line.
    static std::vector<std::string> lines(const Result& result)
    {
        std::ostringstream out;
        // Reading features back through the printed text lets the tests name them, without knowing
        // where each one sits in the flag words.
        Orlo::CPUProbe::writeList(out, result.flags);
        std::vector<std::string> lines;
        std::istringstream in(out.str());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    // The labels that the printed list answers with Yes.
    static std::vector<std::string> yes(const Result& result)
    {
        std::vector<std::string> names;
        for (const std::string& line : lines(result)) {
            const std::string suffix = ": Yes";
            // The size check comes first because the blank last line would make the unsigned
            // subtraction wrap. For "  ADX: Yes", 10 characters less the 5 of the suffix and 2 of
            // indent leave the 3 of "ADX".
            if (line.size() > suffix.size() && line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(line.substr(2, line.size() - suffix.size() - 2));
        }
        return names;
    }
};
} // namespace

TEST_F(CPUProbe, NoLeavesMeansNothingAtAll)
{
    // Leaf 0 reports 0 as the highest leaf. The leaves above it are filled with ones, so reading
    // either of them regardless would show up in the flags.
    gAnswers[{0, 0}] = leaf0(0, "GenuineIntel");
    gAnswers[{1, 0}] = {All, All, All, All};
    gAnswers[{7, 0}] = {All, All, All, All};
    const Result result = probe();
    EXPECT_EQ(result.flags[0], 0u);
    EXPECT_EQ(result.flags[1], 0u);
    EXPECT_EQ(result.cacheLineSize, 0u);
    EXPECT_TRUE(yes(result).empty());
}

TEST_F(CPUProbe, LeafSevenIsReadOnlyWhenReported)
{
    gAnswers[{1, 0}] = {All, All, All, All};
    gAnswers[{7, 0}] = {All, All, All, All};
    const std::vector<std::string> leaf1Features = {"AESNI", "AVX",  "CLMUL", "FMA3",  "MMX",   "RDRAND", "RDTSC",
                                                    "SSE",   "SSE2", "SSE3",  "SSE41", "SSE42", "SSSE3"};

    // With 6 as the highest leaf, the ones waiting in leaf 7 must be ignored, leaving the 13
    // features of leaf 1. Raising it to 7 adds ADX, AVX2, AVX512F, BMI2, RDSEED and SHA, which
    // makes 19.
    gAnswers[{0, 0}] = leaf0(6, "GenuineIntel");
    EXPECT_EQ(yes(probe()), leaf1Features);

    gAnswers[{0, 0}] = leaf0(7, "GenuineIntel");
    EXPECT_EQ(yes(probe()).size(), 19u);
}

TEST_F(CPUProbe, EveryFeatureComesFromItsOwnRegisterBit)
{
    struct Case
    {
        const char* name;
        std::uint32_t leaf;
        char reg;
        unsigned bit;
    };
    const Case cases[] = {
        {"ADX", 7, 'b', 19},    {"AESNI", 1, 'c', 25},  {"AVX", 1, 'c', 28},   {"AVX2", 7, 'b', 5},
        {"AVX512F", 7, 'b', 16}, {"BMI2", 7, 'b', 8},   {"CLMUL", 1, 'c', 1},  {"FMA3", 1, 'c', 12},
        {"MMX", 1, 'd', 23},    {"RDRAND", 1, 'c', 30}, {"RDSEED", 7, 'b', 18}, {"RDTSC", 1, 'd', 4},
        {"SHA", 7, 'b', 29},    {"SSE", 1, 'd', 25},    {"SSE2", 1, 'd', 26},  {"SSE3", 1, 'c', 0},
        {"SSE41", 1, 'c', 19},  {"SSE42", 1, 'c', 20},  {"SSSE3", 1, 'c', 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gAnswers.clear();
        gAnswers[{0, 0}] = leaf0(0xD, "AuthenticAMD");
        // Indexing creates the entry with all registers zero, so the line below sets the single
        // bit this processor has. Comparing with a one-name list then checks both that the bit
        // gives its feature and that it gives no other.
        Registers& regs = gAnswers[{c.leaf, 0}];
        (c.reg == 'b' ? regs.ebx : c.reg == 'c' ? regs.ecx : regs.edx) = 1u << c.bit;
        EXPECT_EQ(yes(probe()), std::vector<std::string>{c.name});
    }
}

TEST_F(CPUProbe, CacheLineGuessDependsOnTheVendor)
{
    // Leaf 1 EBX carries the CLFLUSH line size in bits 8-15, in units of 8 bytes; AMD's leaf
    // 0x80000005 ECX carries the L1 data line size in bytes in bits 0-7.
    gAnswers[{1, 0}] = {0, 0xFFFF08FF, 0, 1u << 26};
    // Only the low byte counts: 0x40 is 64 bytes. In leaf 1 above, the byte 0x08 times 8 also
    // gives 64, and the ones around it would spoil the result if they were not masked off.
    gAnswers[{0x80000005, 0}] = {0, 0, 0x20020140, 0};

    gAnswers[{0, 0}] = leaf0(0x16, "GenuineIntel");
    EXPECT_EQ(probe().cacheLineSize, 64u);

    gAnswers[{0, 0}] = leaf0(0x10, "AuthenticAMD");
    EXPECT_EQ(probe().cacheLineSize, 0x40u);

    // Another vendor, or a near miss of one of the two, gets no guess; its features still count.
    for (const char* vendor : {"CentaurHauls", "HygonGenuine", "GenuineIntem", "AuthenticAMX"}) {
        SCOPED_TRACE(vendor);
        // The last two names differ from a known vendor only in their final letter, which lands in
        // ECX, so a comparison that left out that register would be caught here. SSE2 is expected
        // because leaf 1 has just EDX bit 26 set.
        gAnswers[{0, 0}] = leaf0(0x10, vendor);
        const Result result = probe();
        EXPECT_EQ(result.cacheLineSize, 0u);
        EXPECT_EQ(yes(result), std::vector<std::string>{"SSE2"});
    }
}

TEST_F(CPUProbe, ListText)
{
    gAnswers[{0, 0}] = leaf0(7, "GenuineIntel");
    // ECX bits 20 and 0 are SSE42 and SSE3, and EDX bits 26 and 4 are SSE2 and RDTSC. With SHA
    // from leaf 7, that makes the five Yes lines below.
    gAnswers[{1, 0}] = {0, 0, (1u << 20) | (1u << 0), (1u << 26) | (1u << 4)};
    gAnswers[{7, 0}] = {0, 1u << 29, 0, 0};
    std::ostringstream out;
    Orlo::CPUProbe::writeList(out, probe().flags);
    EXPECT_EQ(out.str(), "CPU Features: \n"
                         "  ADX: No\n"
                         "  AESNI: No\n"
                         "  AVX: No\n"
                         "  AVX2: No\n"
                         "  AVX512F: No\n"
                         "  BMI2: No\n"
                         "  CLMUL: No\n"
                         "  FMA3: No\n"
                         "  MMX: No\n"
                         "  RDRAND: No\n"
                         "  RDSEED: No\n"
                         "  RDTSC: Yes\n"
                         "  SHA: Yes\n"
                         "  SSE: No\n"
                         "  SSE2: Yes\n"
                         "  SSE3: Yes\n"
                         "  SSE41: No\n"
                         "  SSE42: Yes\n"
                         "  SSSE3: No\n"
                         "\n");
}

TEST_F(CPUProbe, EveryFeatureGivesTwentyOneLines)
{
    const std::uint64_t every[2] = {~0ull, ~0ull};
    std::ostringstream out;
    Orlo::CPUProbe::writeList(out, every);
    std::vector<std::string> all;
    std::istringstream in(out.str());
    for (std::string line; std::getline(in, line);)
        all.push_back(line);
    // One heading, 19 features and a closing blank line. This has to be an ASSERT, since the
    // checks below index into the list and would run past a shorter one.
    ASSERT_EQ(all.size(), 21u);
    EXPECT_EQ(all.front(), "CPU Features: ");
    for (std::size_t i = 1; i < 20; ++i)
        EXPECT_EQ(all[i].substr(all[i].size() - 5), ": Yes") << all[i];
    EXPECT_EQ(all.back(), "");
}

TEST(CPUProbeBits, BeyondTheFeatureWordsIsNo)
{
    const std::uint64_t every[2] = {~0ull, ~0ull};
    // Two words of 64 bits hold bits 0 to 127, so this is the last one that can be set. 128 is the
    // first number past them and ~0ull the largest possible; both must answer false even with
    // every bit on.
    EXPECT_TRUE(Orlo::CPUProbe::hasBit(every, 127));
    EXPECT_FALSE(Orlo::CPUProbe::hasBit(every, 128));
    EXPECT_FALSE(Orlo::CPUProbe::hasBit(every, ~0ull));
}

TEST(CPUProbeState, XGETBVOnlyWhereTheSystemEnabledIt)
{
    // Executing XGETBV without OSXSAVE faults, so the probe must not even try.
    static int reads;
    reads = 0;
    const auto read = []() -> std::uint64_t {
        ++reads;
        return 0xE7;
    };
    const std::uint64_t osxsave = std::uint64_t(1) << (Orlo::CPUProbe::Bit_OSXSAVE % 64);
    const std::uint64_t without[2] = {~osxsave, ~0ull};
    EXPECT_EQ(Orlo::CPUProbe::savedState(without, read), 0u);
    EXPECT_EQ(reads, 0);
    const std::uint64_t with[2] = {osxsave, 0};
    EXPECT_EQ(Orlo::CPUProbe::savedState(with, read), 0xE7u);
    EXPECT_EQ(reads, 1);
}

TEST(CPUProbeHost, TheLibraryKeepsWhatTheProbeFindsOnThisProcessor)
{
    // Whatever the processor, the answers stored while the library loaded are the probe's for it,
    // feature by feature, both those of the public tests and those its own code paths ask for,
    // and so is the cache-line guess.
    const Result host = Orlo::CPUProbe::probe(&Orlo::CPUProbe::hostQuery);
    std::ostringstream listed;
    Orlo::CPUProbe::writeList(listed, host.flags);
    std::ostringstream printed;
    std::streambuf* const previous = std::cout.rdbuf(printed.rdbuf());
    Orlo::CPUFeatures::print();
    std::cout.rdbuf(previous);
    EXPECT_EQ(printed.str(), listed.str());
    EXPECT_EQ(Orlo::CPUFeatures::guessCacheLineSize(), host.cacheLineSize);
    EXPECT_EQ(Orlo::CPUProbe::host().flags[0], host.flags[0]);
    EXPECT_EQ(Orlo::CPUProbe::host().flags[1], host.flags[1]);
}

TEST(CPUProbeHost, SavedStateIsTheSystemsOwn)
{
    // XCR0 always has its x87 bit once the system has enabled XSAVE, so the host's state has it
    // exactly where the processor reports OSXSAVE: read from the register, not left at 0.
    const Orlo::CPUProbe::Processor& host = Orlo::CPUProbe::host();
    EXPECT_EQ(host.has({Orlo::CPUProbe::Bit_OSXSAVE}), host.saves(Orlo::CPUProbe::State_X87));
}
