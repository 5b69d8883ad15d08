#include <orlo/CPUFeatures.hpp>
#include <orlo/CRC32.hpp>

#include "core/CRC32Paths.hpp"

#include <nmmintrin.h>
#include <wmmintrin.h>

#include <climits>
#include <cstring>
#include <iterator>

static_assert(sizeof(unsigned) * CHAR_BIT == 32, "checksums are 32-bit unsigned values");
// Both paths read eight bytes at a time as one word and take its low byte first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word reads assume a little-endian processor");

namespace Orlo
{
namespace FastMath
{
namespace CRCPaths
{
namespace
{
inline std::uint64_t word(const unsigned char* data)
{
    std::uint64_t value;
    std::memcpy(&value, data, sizeof value);
    return value;
}

inline std::uint32_t step(const Table& table, std::uint32_t crc, unsigned char byte)
{
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

// --- Three CRC-32C streams side by side ----------------------------------------------------
//
// Each stream's register is advanced over the streams after it (powers of x, CRC32Paths.hpp)
// and the three are added.

struct Stream
{
    std::size_t length = 0;
    // Advancing by `length` bytes, one table per byte of the register.
    std::array<Table, 4> advance{};
    // x^(8 length - 33) and x^(16 length - 33): a carry-less product with one of them, folded
    // by the CRC-32C instruction (which multiplies by x^32) and the product's own extra x, is
    // the register advanced by one or two stream lengths.
    std::uint64_t once = 0;
    std::uint64_t twice = 0;
};

constexpr Stream makeStream(std::size_t length)
{
    Stream stream{};
    stream.length = length;
    std::array<std::uint32_t, 32> bit{}; // where the single bits go
    bit[31] = powerOfX(Castagnoli, 8 * length);
    for (int i = 31; i > 0; --i)
        bit[i - 1] = timesX(Castagnoli, bit[i]);
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t value = 0; value < 256; ++value) {
            std::uint32_t sum = 0;
            for (std::size_t b = 0; b < 8; ++b)
                if (value & (std::size_t(1) << b))
                    sum ^= bit[8 * k + b];
            stream.advance[k][value] = sum;
        }
    stream.once = powerOfX(Castagnoli, 8 * length - 33);
    stream.twice = powerOfX(Castagnoli, 16 * length - 33);
    return stream;
}

constexpr std::array<Stream, 4> Streams = {makeStream(StreamLengths[0]), makeStream(StreamLengths[1]),
                                           makeStream(StreamLengths[2]), makeStream(StreamLengths[3])};

inline std::uint32_t advance(const Stream& stream, std::uint32_t r)
{
    return stream.advance[0][r & 0xFF] ^ stream.advance[1][(r >> 8) & 0xFF] ^ stream.advance[2][(r >> 16) & 0xFF] ^
           stream.advance[3][r >> 24];
}

inline std::uint32_t joinByLookup(const Stream& stream, std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    return advance(stream, advance(stream, a) ^ b) ^ c;
}

// Kept out of line: it needs PCLMULQDQ, which the caller's code may not assume.
__attribute__((target("sse4.2,pclmul"), noinline)) std::uint32_t joinByMultiply(const Stream& stream, std::uint32_t a,
                                                                                 std::uint32_t b, std::uint32_t c)
{
    const __m128i first = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(a)),
                                               _mm_cvtsi64_si128(static_cast<long long>(stream.twice)), 0);
    const __m128i second = _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(b)),
                                                _mm_cvtsi64_si128(static_cast<long long>(stream.once)), 0);
    const auto product = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_xor_si128(first, second)));
    return static_cast<std::uint32_t>(_mm_crc32_u64(0, product)) ^ c;
}
} // namespace

Table makeTable(std::uint32_t poly)
{
    Table table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ poly : c >> 1;
        table[n] = c;
    }
    return table;
}

std::unique_ptr<Slices> makeSlices(std::uint32_t poly)
{
    auto slices = std::make_unique<Slices>();
    Slices& s = *slices;
    s[0] = makeTable(poly);
    for (std::size_t k = 1; k < s.size(); ++k)
        for (std::size_t n = 0; n < 256; ++n)
            s[k][n] = step(s[0], s[k - 1][n], 0);
    return slices;
}

std::uint32_t software(const Slices& s, const unsigned char* data, std::size_t size, std::uint32_t crc)
{
    // The register meets the first four bytes; every byte i of the 16 then still has 15 - i
    // bytes to travel, which is what slice 15 - i gives it in one lookup. Only the first eight
    // lookups wait for the register, so the second eight are summed on their own and the sums
    // are paired up: the chain from one step to the next is a few XORs, not sixteen.
    for (; size >= 16; data += 16, size -= 16) {
        const std::uint64_t low = word(data) ^ crc;
        const std::uint64_t high = word(data + 8);
        const std::uint32_t later = ((s[7][high & 0xFF] ^ s[6][(high >> 8) & 0xFF]) ^
                                     (s[5][(high >> 16) & 0xFF] ^ s[4][(high >> 24) & 0xFF])) ^
                                    ((s[3][(high >> 32) & 0xFF] ^ s[2][(high >> 40) & 0xFF]) ^
                                     (s[1][(high >> 48) & 0xFF] ^ s[0][high >> 56]));
        const std::uint32_t first = ((s[15][low & 0xFF] ^ s[14][(low >> 8) & 0xFF]) ^
                                     (s[13][(low >> 16) & 0xFF] ^ s[12][(low >> 24) & 0xFF])) ^
                                    ((s[11][(low >> 32) & 0xFF] ^ s[10][(low >> 40) & 0xFF]) ^
                                     (s[9][(low >> 48) & 0xFF] ^ s[8][low >> 56]));
        crc = first ^ later;
    }
    for (; size > 0; ++data, --size)
        crc = step(s[0], crc, *data);
    return crc;
}

namespace
{
// The blocks of three streams, longest first, while at least one block of the shortest fits;
// moves `data` and `size` past what it took. Kept apart so that short data, which never gets
// here, pays nothing for it.
__attribute__((target("sse4.2"), noinline)) std::uint32_t blocks(const unsigned char*& data, std::size_t& size,
                                                                 std::uint32_t crc, Join join)
{
    for (const Stream& stream : Streams) {
        const std::size_t length = stream.length;
        for (; size >= 3 * length; data += 3 * length, size -= 3 * length) {
            std::uint64_t a = crc;
            std::uint64_t b = 0;
            std::uint64_t c = 0;
            for (std::size_t i = 0; i < length; i += 8) {
                a = _mm_crc32_u64(a, word(data + i));
                b = _mm_crc32_u64(b, word(data + length + i));
                c = _mm_crc32_u64(c, word(data + 2 * length + i));
            }
            const auto a32 = static_cast<std::uint32_t>(a);
            const auto b32 = static_cast<std::uint32_t>(b);
            const auto c32 = static_cast<std::uint32_t>(c);
            crc = join == Join::CarrylessMultiply ? joinByMultiply(stream, a32, b32, c32)
                                                  : joinByLookup(stream, a32, b32, c32);
        }
    }
    return crc;
}
} // namespace

// Compiled for SSE4.2 alone, so the rest of the library still runs on any x86-64; called only
// once the processor has said it has SSE4.2. One CRC-32C instruction waits for the one before
// it on the same register, so long data runs as three streams whose instructions overlap, and
// the three values are joined at the end of each block.
__attribute__((target("sse4.2"))) std::uint32_t hardware(const unsigned char* data, std::size_t size,
                                                          std::uint32_t crc, Join join)
{
    if (size >= 3 * StreamLengths[std::size(StreamLengths) - 1])
        crc = blocks(data, size, crc, join);
    std::uint64_t rest = crc;
    for (; size >= 8; data += 8, size -= 8)
        rest = _mm_crc32_u64(rest, word(data));
    crc = static_cast<std::uint32_t>(rest);
    if (size >= 4) {
        std::uint32_t value;
        std::memcpy(&value, data, 4);
        crc = _mm_crc32_u32(crc, value);
        data += 4;
        size -= 4;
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

Join bestJoin()
{
    return CPUFeatures::hasCLMUL() ? Join::CarrylessMultiply : Join::Lookup;
}
} // namespace CRCPaths

namespace
{
// What setPolynomial chose and built for the processor paths, so that a checksum asks the
// processor nothing.
CRCPaths::Join sJoin = CRCPaths::Join::Lookup;
CRCPaths::FoldConstants sFold{};

// The processor paths behind one signature, each with what it needs of the above.
using Run = std::uint32_t (*)(const unsigned char* data, std::size_t size, std::uint32_t crc);

std::uint32_t runInstruction(const unsigned char* data, std::size_t size, std::uint32_t crc)
{
    return CRCPaths::hardware(data, size, crc, sJoin);
}

std::uint32_t runFold128(const unsigned char* data, std::size_t size, std::uint32_t crc)
{
    return CRCPaths::fold128(sFold, data, size, crc);
}

std::uint32_t runFold512(const unsigned char* data, std::size_t size, std::uint32_t crc)
{
    return CRCPaths::fold512(sFold, data, size, crc);
}

std::uint32_t runCastagnoli512(const unsigned char* data, std::size_t size, std::uint32_t crc)
{
    return CRCPaths::castagnoli512(sFold, data, size, crc);
}

Run runner(CRCPaths::Path path)
{
    switch (path) {
    case CRCPaths::Path::Instruction:
        return &runInstruction;
    case CRCPaths::Path::Fold128:
        return &runFold128;
    case CRCPaths::Path::Fold512:
        return &runFold512;
    case CRCPaths::Path::Castagnoli512:
        return &runCastagnoli512;
    case CRCPaths::Path::Table: // runs through softwareCRC
        break;
    }
    return nullptr;
}

// The processor path of the polynomial; null on the table path.
Run sRun = nullptr;
} // namespace

CRC32::Polynomial CRC32::mPoly = CRC32::Poly_None;
bool CRC32::mHardwarePossible = false;
std::unique_ptr<std::array<std::array<std::uint32_t, 256>, 16>> CRC32::mPolyTable;

void CRC32::setPolynomial(Polynomial poly)
{
    if (poly == mPoly)
        return;
    const CRCPaths::Path path = CRCPaths::choosePath(poly, CPUProbe::host());
    if (path != CRCPaths::Path::Table) {
        mPolyTable.reset();
        mPoly = poly;
        mHardwarePossible = true;
        sJoin = CRCPaths::bestJoin();
        sFold = CRCPaths::makeFoldConstants(poly);
        sRun = runner(path);
        return;
    }
    // Built before anything changes: should the allocation fail, the previous polynomial stays
    // whole with its tables.
    std::unique_ptr<CRCPaths::Slices> slices = CRCPaths::makeSlices(poly);
    mPolyTable = std::move(slices);
    mPoly = poly;
    mHardwarePossible = false;
    sRun = nullptr;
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
    crc = sRun(reinterpret_cast<const unsigned char*>(data.data()), data.size(), crc);
}

void CRC32::softwareCRC(const std::string& data, unsigned& crc)
{
    crc = CRCPaths::software(*mPolyTable, reinterpret_cast<const unsigned char*>(data.data()), data.size(), crc);
}
} // namespace FastMath
} // namespace Orlo
