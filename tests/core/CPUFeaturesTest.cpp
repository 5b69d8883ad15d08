// The host processor's answers, checked against what holds on every machine: the features every
// x86-64 processor has, and the flags the kernel reports in /proc/cpuinfo. The kernel leaves out
// features it will not use (RDSEED and RDRAND on some AMD parts, AVX and AVX-512 when it does
// not save their registers, features a hypervisor or "clearcpuid=" masks), so a flag it reports
// must be reported here, but not the other way round. What the probe makes of each CPUID bit is
// checked on recorded answers (CPUProbeTest.cpp).
#include <orlo/CPUFeatures.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

using Orlo::CPUFeatures;

namespace
{
struct Feature
{
    const char* label;    // as the printed list names it
    const char* kernel;   // as /proc/cpuinfo names it
    bool (*test)();
};

const Feature Features[] = {
    {"ADX", "adx", &CPUFeatures::hasADX},
    {"AESNI", "aes", &CPUFeatures::hasAESNI},
    {"AVX", "avx", &CPUFeatures::hasAVX},
    {"AVX2", "avx2", &CPUFeatures::hasAVX2},
    {"AVX512F", "avx512f", &CPUFeatures::hasAVX512F},
    {"BMI2", "bmi2", &CPUFeatures::hasBMI2},
    {"CLMUL", "pclmulqdq", &CPUFeatures::hasCLMUL},
    {"FMA3", "fma", &CPUFeatures::hasFMA3},
    {"MMX", "mmx", &CPUFeatures::hasMMX},
    {"RDRAND", "rdrand", &CPUFeatures::hasRDRAND},
    {"RDSEED", "rdseed", &CPUFeatures::hasRDSEED},
    {"RDTSC", "tsc", &CPUFeatures::hasRDTSC},
    {"SHA", "sha_ni", &CPUFeatures::hasSHA},
    {"SSE", "sse", &CPUFeatures::hasSSE},
    {"SSE2", "sse2", &CPUFeatures::hasSSE2},
    {"SSE3", "pni", &CPUFeatures::hasSSE3},
    {"SSE41", "sse4_1", &CPUFeatures::hasSSE41},
    {"SSE42", "sse4_2", &CPUFeatures::hasSSE42},
    {"SSSE3", "ssse3", &CPUFeatures::hasSSSE3},
};

// The flags that every processor's "flags" line of /proc/cpuinfo lists: a flag missing on one
// processor is not counted, in case their lines differ.
struct KernelView
{
    bool read = false;
    std::set<std::string> flags;
};

KernelView kernelView()
{
    KernelView view;
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream key(line.substr(0, colon));
        std::string name;
        key >> name;
        if (name != "flags")
            continue;
        std::istringstream value(line.substr(colon + 1));
        std::set<std::string> flags;
        for (std::string flag; value >> flag;)
            flags.insert(flag);
        if (view.read) {
            std::set<std::string> common;
            for (const std::string& flag : flags)
                if (view.flags.count(flag) != 0)
                    common.insert(flag);
            flags.swap(common);
        }
        view.flags = std::move(flags);
        view.read = true;
    }
    return view;
}

std::string printed()
{
    std::ostringstream out;
    std::streambuf* const previous = std::cout.rdbuf(out.rdbuf());
    CPUFeatures::print();
    std::cout.rdbuf(previous);
    return out.str();
}
} // namespace

TEST(CPUFeatures, EveryFlagTheKernelReportsIsReported)
{
    const KernelView view = kernelView();
    if (!view.read)
        GTEST_SKIP() << "no flags in /proc/cpuinfo";
    for (const Feature& feature : Features) {
        if (view.flags.count(feature.kernel) != 0) {
            EXPECT_TRUE(feature.test()) << feature.label << ": the kernel reports " << feature.kernel;
        }
    }
}

TEST(CPUFeatures, WhatEveryX86_64ProcessorHasIsReported)
{
    EXPECT_TRUE(CPUFeatures::hasMMX());
    EXPECT_TRUE(CPUFeatures::hasSSE());
    EXPECT_TRUE(CPUFeatures::hasSSE2());
}

TEST(CPUFeatures, PrintListsTheTestsInOrder)
{
    std::string expected = "CPU Features: \n";
    for (const Feature& feature : Features)
        expected += std::string("  ") + feature.label + ": " + (feature.test() ? "Yes" : "No") + "\n";
    expected += "\n";
    EXPECT_EQ(printed(), expected);
}
