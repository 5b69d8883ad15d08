// The host processor's answers, checked against what the kernel found in /proc/cpuinfo.
#include <orlo/CPUFeatures.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// The first processor's "flags" and "vendor_id" lines of /proc/cpuinfo.
struct KernelView
{
    bool read = false;
    std::set<std::string> flags;
    std::string vendor;
};

// If the file can't be opened or has no "flags" line, `read` stays false, which lets a caller tell
// "unknown" from "no features".
KernelView kernelView()
{
    KernelView view;
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        // Extracting with >> drops the padding before the colon and keeps just the first word, so
        // "model name" becomes "model" and can't match either key.
        std::istringstream key(line.substr(0, colon));
        std::string name;
        key >> name;
        std::istringstream value(line.substr(colon + 1));
        if (name == "vendor_id" && view.vendor.empty()) {
            value >> view.vendor;
        } else if (name == "flags" && !view.read) {
            for (std::string flag; value >> flag;)
                view.flags.insert(flag);
            // Later processors repeat the line; setting this makes the loop ignore them.
            view.read = true;
        }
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

TEST(CPUFeatures, AgreeWithTheKernel)
{
    const KernelView view = kernelView();
    if (!view.read)
        GTEST_SKIP() << "no flags in /proc/cpuinfo";
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run names every
    // feature that disagrees.
    for (const Feature& feature : Features)
        EXPECT_EQ(feature.test(), view.flags.count(feature.kernel) == 1) << feature.label;
    // Every x86-64 processor has these.
    EXPECT_TRUE(CPUFeatures::hasSSE() && CPUFeatures::hasSSE2() && CPUFeatures::hasMMX());
}

TEST(CPUFeatures, PrintListsTheTestsInOrder)
{
    std::string expected = "CPU Features: \n";
    for (const Feature& feature : Features)
        expected += std::string("  ") + feature.label + ": " + (feature.test() ? "Yes" : "No") + "\n";
    expected += "\n";
    EXPECT_EQ(printed(), expected);
}

TEST(CPUFeatures, CacheLineGuessMatchesTheSystem)
{
    const std::string vendor = kernelView().vendor;
    const long systemLine = sysconf(_SC_LEVEL1_DCACHE_LINESIZE);
    if (vendor == "GenuineIntel" || vendor == "AuthenticAMD") {
        // sysconf gives 0 or -1 when it has no answer, which leaves nothing to compare with.
        if (systemLine <= 0)
            GTEST_SKIP() << "the C library does not know the line size";
        EXPECT_EQ(CPUFeatures::guessCacheLineSize(), static_cast<unsigned>(systemLine));
    } else {
        EXPECT_EQ(CPUFeatures::guessCacheLineSize(), 0u) << vendor;
    }
}
