// The host processor's answers, checked against what holds on every machine: the features every
// x86-64 processor has, and the flags the kernel reports in /proc/cpuinfo. The kernel leaves out
// features it will not use (RDSEED and RDRAND on some AMD parts, AVX and AVX-512 when it does
// not save their registers, features a hypervisor or "clearcpuid=" masks), so a flag it reports
// must be reported here, but not the other way round. What the probe makes of each CPUID bit is
// checked on recorded answers (CPUProbeTest.cpp).
#include <orlo/CPUFeatures.hpp>

#include <gtest/gtest.h>

#include <cpuid.h>

#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>

using Orlo::CPUFeatures;

namespace
{
// Each row ties one test function to the two spellings it is checked under. The kernel test looks
// up the second name, while the print test compares only the first.
struct Feature
{
    const char* label;    // as the printed list names it
    const char* kernel;   // as /proc/cpuinfo names it
    bool (*test)();
};

// Row order matters: the print test walks this array to build the expected text, so a row out of
// place fails even if its answer is right.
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

// The text with its blanks at either end dropped and each run of them inside made one.
std::string squeezed(const std::string& text)
{
    std::istringstream words(text);
    std::string result;
    for (std::string word; words >> word;)
        result += (result.empty() ? "" : " ") + word;
    return result;
}

// The processor's name as CPUID gives it (leaves 0x80000002 to 0x80000004), or "" without them.
std::string brandString()
{
    unsigned regs[12] = {};
    if (__get_cpuid_max(0x80000000, nullptr) < 0x80000004)
        return "";
    for (unsigned i = 0; i < 3; ++i)
        __get_cpuid(0x80000002 + i, &regs[4 * i], &regs[4 * i + 1], &regs[4 * i + 2], &regs[4 * i + 3]);
    char text[sizeof regs + 1] = {};
    std::memcpy(text, regs, sizeof regs);
    return squeezed(text);
}

// The flags that every processor's "flags" line of /proc/cpuinfo lists (a flag missing on one
// processor is not counted, in case their lines differ), and the names they are given.
struct KernelView
{
    bool read = false;
    std::set<std::string> flags;
    std::set<std::string> models;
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
        std::getline(key >> std::ws, name);
        name = squeezed(name);
        if (name == "model name")
            view.models.insert(squeezed(line.substr(colon + 1)));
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
    // The list goes to std::cout, so its buffer is swapped for a local one. It must be put back
    // before `out` is destroyed, or std::cout would keep a dangling pointer.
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
    // Under an emulator, the kernel's list describes the machine, and CPUID another processor.
    const std::string brand = brandString();
    for (const std::string& model : view.models)
        if (!brand.empty() && model != brand)
            GTEST_SKIP() << "the kernel lists \"" << model << "\", CPUID answers for \"" << brand << "\"";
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
