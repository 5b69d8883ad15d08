#include <orlo/CPUFeatures.hpp>
#include <orlo/CRC32.hpp>

#include "core/CRC32Paths.hpp"

#include <nmmintrin.h>

#include <climits>
#include <cstring>

static_assert(sizeof(unsigned) * CHAR_BIT == 32, "checksums are 32-bit unsigned values");

namespace Orlo
{
namespace FastMath
{
namespace CRCPaths
{
namespace
{
inline std::uint32_t step(const Table& table, std::uint32_t crc, unsigned char byte)
{
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}
} // namespace

Table makeTable(std::uint32_t poly)
{
    Table table;
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
        table[n] = c;
    }
    return table;
}

std::uint32_t software(const Table& table, const unsigned char* data, std::size_t size, std::uint32_t crc)
{
    for (; size >= 16; data += 16, size -= 16) {
        crc = step(table, crc, data[0]);
        crc = step(table, crc, data[1]);
        crc = step(table, crc, data[2]);
        crc = step(table, crc, data[3]);
        crc = step(table, crc, data[4]);
        crc = step(table, crc, data[5]);
        crc = step(table, crc, data[6]);
        crc = step(table, crc, data[7]);
        crc = step(table, crc, data[8]);
        crc = step(table, crc, data[9]);
        crc = step(table, crc, data[10]);
        crc = step(table, crc, data[11]);
        crc = step(table, crc, data[12]);
        crc = step(table, crc, data[13]);
        crc = step(table, crc, data[14]);
        crc = step(table, crc, data[15]);
    }
    for (; size > 0; ++data, --size)
        crc = step(table, crc, *data);
    return crc;
}

// Compiled for SSE4.2 alone, so the rest of the library still runs on any x86-64; called only
// once the processor has said it has SSE4.2. Words are read with memcpy: the bytes of a string
// carry no alignment, and the instruction takes a word's low byte first, as the bytes lie.
__attribute__((target("sse4.2"))) std::uint32_t hardware(const unsigned char* data, std::size_t size,
                                                          std::uint32_t crc)
{
    for (; size > 0 && reinterpret_cast<std::uintptr_t>(data) % 8 != 0; ++data, --size)
        crc = _mm_crc32_u8(crc, *data);
    for (; size >= 4; data += 4, size -= 4) {
        std::uint32_t word;
        std::memcpy(&word, data, 4);
        crc = _mm_crc32_u32(crc, word);
    }
    if (size >= 2) {
        std::uint16_t half;
        std::memcpy(&half, data, 2);
        crc = _mm_crc32_u16(crc, half);
        data += 2;
        size -= 2;
    }
    if (size > 0)
        crc = _mm_crc32_u8(crc, *data);
    return crc;
}
} // namespace CRCPaths

CRC32::Polynomial CRC32::mPoly = CRC32::Poly_None;
bool CRC32::mHardwarePossible = false;
std::unique_ptr<std::array<std::uint32_t, 256>> CRC32::mPolyTable;

void CRC32::setPolynomial(Polynomial poly)
{
    if (poly == mPoly)
        return;
    if (poly == Poly_CRC32C && CPUFeatures::hasSSE42()) {
        mPolyTable.reset();
        mPoly = poly;
        mHardwarePossible = true;
        return;
    }
    // Built on the stack, then copied to the heap before anything changes: should the allocation
    // fail, the previous polynomial stays whole with its table.
    const CRCPaths::Table table = CRCPaths::makeTable(poly);
    mPolyTable = std::make_unique<CRCPaths::Table>(table);
    mPoly = poly;
    mHardwarePossible = false;
}

unsigned CRC32::calculateCRC(const std::string& data)
{
    if (data.empty() || mPoly == Poly_None)
        return 0;
    unsigned crc = 0xFFFFFFFF;
    if (mHardwarePossible)
        hardwareCRC(data, crc);
    else
        softwareCRC(data, crc);
    return ~crc;
}

void CRC32::hardwareCRC(const std::string& data, unsigned& crc)
{
    crc = CRCPaths::hardware(reinterpret_cast<const unsigned char*>(data.data()), data.size(), crc);
}

void CRC32::softwareCRC(const std::string& data, unsigned& crc)
{
    crc = CRCPaths::software(*mPolyTable, reinterpret_cast<const unsigned char*>(data.data()), data.size(), crc);
}
} // namespace FastMath
} // namespace Orlo
