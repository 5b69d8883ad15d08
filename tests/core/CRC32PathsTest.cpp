// The hardware and the table path, byte for byte, at every start alignment and over many lengths.
#include <orlo/CPUFeatures.hpp>

#include "core/CRC32Paths.hpp"

#include "CRCReference.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace Paths = Orlo::FastMath::CRCPaths;

namespace
{
std::uint32_t viaTable(const Paths::Table& table, const unsigned char* data, std::size_t size)
{
    return ~Paths::software(table, data, size, 0xFFFFFFFF);
}

std::uint32_t viaHardware(const unsigned char* data, std::size_t size)
{
    return ~Paths::hardware(data, size, 0xFFFFFFFF);
}

// A buffer whose start is 64-byte aligned, so that `data + offset` has a known alignment.
struct Buffer
{
    alignas(64) unsigned char bytes[4200];

    explicit Buffer(unsigned seed)
    {
        const std::string noise = CRCReference::noise(sizeof bytes, seed);
        std::memcpy(bytes, noise.data(), sizeof bytes);
    }
};
} // namespace

TEST(CRCTable, KnownEntriesAndCheckValues)
{
    // Entries of the table that zlib publishes for its polynomial.
    const Paths::Table table = Paths::makeTable(CRCReference::CRC32);
    EXPECT_EQ(table[0], 0x00000000u);
    EXPECT_EQ(table[1], 0x77073096u);
    EXPECT_EQ(table[128], 0xEDB88320u);
    EXPECT_EQ(table[255], 0x2D02EF8Du);
    for (std::uint32_t entry : Paths::makeTable(0))
        EXPECT_EQ(entry, 0u);

    const unsigned char check[] = "123456789";
    EXPECT_EQ(viaTable(Paths::makeTable(CRCReference::CRC32C), check, 9), 0xE3069283u);
    EXPECT_EQ(viaTable(table, check, 9), 0xCBF43926u);
}

TEST(CRCTable, AgreesWithTheBitwiseReference)
{
    static const Buffer buffer(4);
    for (std::uint32_t poly : {CRCReference::CRC32C, CRCReference::CRC32, CRCReference::CRC32K, 0x80000000u, 1u}) {
        const Paths::Table table = Paths::makeTable(poly);
        for (std::size_t offset = 0; offset < 16; ++offset)
            for (std::size_t size : {0, 1, 2, 3, 5, 15, 16, 17, 32, 33, 47, 1000}) {
                const unsigned char* data = buffer.bytes + offset;
                ASSERT_EQ(viaTable(table, data, size), CRCReference::bitwise(poly, data, size))
                    << std::hex << poly << std::dec << " offset " << offset << " size " << size;
            }
    }
}

TEST(CRCHardware, AgreesWithTheTableAtEveryAlignment)
{
    if (!Orlo::CPUFeatures::hasSSE42())
        GTEST_SKIP() << "no SSE4.2 on this processor";
    static const Buffer buffer(5);
    const Paths::Table table = Paths::makeTable(CRCReference::CRC32C);
    for (std::size_t offset = 0; offset < 16; ++offset)
        for (std::size_t size = 0; size <= 80; ++size) {
            const unsigned char* data = buffer.bytes + offset;
            ASSERT_EQ(viaHardware(data, size), viaTable(table, data, size)) << "offset " << offset << " size " << size;
        }
    for (std::size_t size : {255, 256, 257, 1021, 4096, 4099}) {
        const unsigned char* data = buffer.bytes + 3;
        EXPECT_EQ(viaHardware(data, size), viaTable(table, data, size)) << "size " << size;
    }
    const unsigned char check[] = "123456789";
    EXPECT_EQ(viaHardware(check, 9), 0xE3069283u);
}

TEST(CRCHardware, SplitsCarryTheRunningValue)
{
    // A checksum run in two pieces equals the one of the whole, wherever the cut falls: the
    // second piece starts at any alignment with a running value the first left.
    static const Buffer buffer(6);
    const Paths::Table table = Paths::makeTable(CRCReference::CRC32C);
    const bool hardware = Orlo::CPUFeatures::hasSSE42();
    const std::size_t size = 61;
    const unsigned char* data = buffer.bytes + 1;
    const std::uint32_t whole = viaTable(table, data, size);
    for (std::size_t cut = 0; cut <= size; ++cut) {
        const std::uint32_t first = Paths::software(table, data, cut, 0xFFFFFFFF);
        EXPECT_EQ(~Paths::software(table, data + cut, size - cut, first), whole) << "cut " << cut;
        if (hardware) {
            const std::uint32_t head = Paths::hardware(data, cut, 0xFFFFFFFF);
            EXPECT_EQ(~Paths::hardware(data + cut, size - cut, head), whole) << "cut " << cut;
        }
    }
}
