#ifndef ORLO_CRASH_DUMPFILE_HPP
#define ORLO_CRASH_DUMPFILE_HPP

#include "crash/MinidumpFormat.hpp"

#include <cstddef>
#include <cstdint>

namespace Orlo
{
namespace Crash
{
struct MinidumpScratch;

/// Appends records to a dump file, keeping each one's offset; the first failed write spoils the
/// whole dump. Allocates nothing.
class DumpFile
{
public:
    /// Records start at `start`, after the header and the stream directory.
    DumpFile(int fd, std::uint32_t start) : mFd(fd), mPosition(start), mOk(true) {}

    /// Writes `size` bytes at the next offset aligned to 8.
    Format::Location append(const void* data, std::size_t size);
    /// A count followed directly by records, as the list streams are laid out.
    Format::Location appendList(std::uint32_t count, const void* records, std::size_t size);
    /// Sets `size` bytes aside at the next offset aligned to 8, to be filled with writeAt.
    Format::Location reserve(std::size_t size);
    void writeAt(std::uint32_t offset, const void* data, std::size_t size);

    bool ok() const { return mOk; }

private:
    int mFd;
    std::uint32_t mPosition;
    bool mOk;
};

/// Copies memory of this process through the kernel, so that an unmapped page gives a short
/// count instead of a second fault, and the sanitizers' shadow memory is not consulted.
std::size_t readOwnMemory(std::uint64_t address, void* buffer, std::size_t size);

/// Appends a length-prefixed UTF-16 string with its terminator, decoded from UTF-8 (a malformed
/// byte stands for itself), built in the scratch's name buffer.
Format::Location appendString(DumpFile& file, MinidumpScratch& scratch, const char* text, std::size_t length);
} // namespace Crash
} // namespace Orlo

#endif
