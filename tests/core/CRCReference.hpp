#ifndef ORLO_TESTS_PERIPHERY_CRCREFERENCE_HPP
#define ORLO_TESTS_PERIPHERY_CRCREFERENCE_HPP

#include <cstdint>
#include <random>
#include <string>

namespace CRCReference
{
constexpr std::uint32_t CRC32 = 0xEDB88320;  // zlib, PNG, Ethernet
constexpr std::uint32_t CRC32C = 0x82F63B78; // Castagnoli
constexpr std::uint32_t CRC32K = 0xEB31D82E; // Koopman

// The reflected CRC register run over bytes one bit at a time, the slowest and plainest way.
inline std::uint32_t bitwiseRegister(std::uint32_t poly, std::uint32_t crc, const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? (crc >> 1) ^ poly : crc >> 1;
    }
    return crc;
}

// The checksum: the register started from 0xFFFFFFFF, inverted at the end.
inline std::uint32_t bitwise(std::uint32_t poly, const unsigned char* data, std::size_t size)
{
    return ~bitwiseRegister(poly, 0xFFFFFFFF, data, size);
}

inline std::uint32_t bitwise(std::uint32_t poly, const std::string& data)
{
    return bitwise(poly, reinterpret_cast<const unsigned char*>(data.data()), data.size());
}

// Bytes of every value, zero and the high half included, the same for every run.
inline std::string noise(std::size_t size, unsigned seed)
{
    std::mt19937 engine(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(engine() & 0xFF);
    return data;
}
} // namespace CRCReference

#endif
