/*
 * Lays out a dump by handing out file offsets and filling them with positioned writes. Only
 * reserve() moves the end of the dump; writeAt() leaves it alone, so space set aside earlier can
 * be filled after later records. Once a write fails, offsets are still handed out but nothing more
 * is written, so callers can check ok() once at the end.
 */
#include "crash/DumpFile.hpp"

#include "crash/MinidumpWriter.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace Orlo
{
namespace Crash
{
Format::Location DumpFile::reserve(std::size_t size)
{
    // Rounds up to a multiple of 8: 13 becomes 16, while 16 stays. The skipped bytes are not
    // written.
    mPosition = (mPosition + 7u) & ~7u;
    const Format::Location location{static_cast<std::uint32_t>(size), mPosition};
    mPosition += static_cast<std::uint32_t>(size);
    return location;
}

Format::Location DumpFile::append(const void* data, std::size_t size)
{
    const Format::Location location = reserve(size);
    writeAt(location.rva, data, size);
    return location;
}

Format::Location DumpFile::appendList(std::uint32_t count, const void* records, std::size_t size)
{
    const Format::Location location = reserve(sizeof count + size);
    writeAt(location.rva, &count, sizeof count);
    writeAt(location.rva + static_cast<std::uint32_t>(sizeof count), records, size);
    return location;
}

void DumpFile::writeAt(std::uint32_t offset, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    while (mOk && size != 0) {
        const ssize_t written = pwrite(mFd, bytes, size, offset);
        if (written < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could spin without progress; a short write just
        // continues with the rest.
        if (written <= 0) {
            mOk = false;
            break;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint32_t>(written);
    }
}

std::size_t readOwnMemory(std::uint64_t address, void* buffer, std::size_t size)
{
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const long copied = syscall(SYS_process_vm_readv, static_cast<long>(getpid()), &local, 1L, &remote, 1L, 0L);
    // Only a missing or forbidden call leads to the fallback; another error, such as an unmapped
    // address, means nothing was read.
    if (copied >= 0 || (errno != ENOSYS && errno != EPERM))
        return copied > 0 ? static_cast<std::size_t>(copied) : 0;
    // A sandbox that forbids the call may still let the process read its own memory file.
    const int fd = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(fd, static_cast<char*>(buffer) + got, size - got, static_cast<off_t>(address + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    return got;
}

Format::Location appendString(DumpFile& file, MinidumpScratch& scratch, const char* text, std::size_t length)
{
    constexpr std::size_t capacity = sizeof scratch.name / sizeof scratch.name[0];
    std::size_t units = 2; // the length word
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    // Leaves room for a surrogate pair and the terminator; longer text is cut off here.
    while (p < end && units + 3 < capacity) {
        std::uint32_t code = *p++;
        int extra = code >= 0xf0 ? 3 : code >= 0xe0 ? 2 : code >= 0xc0 ? 1 : 0;
        if (extra != 0 && end - p >= extra) {
            // Strips the length marker from the lead byte: for e2 82 ac, extra is 2, the mask 0x0f
            // leaves 2, and the two following bytes make it 0x20ac.
            code &= 0x3fu >> extra;
            for (; extra != 0; --extra)
                code = (code << 6) | (*p++ & 0x3fu);
        }
        if (code >= 0x10000) {
            // Splits the code into a surrogate pair: 0x1f600 leaves 0xf600, which gives 0xd83d and
            // 0xde00.
            code -= 0x10000;
            scratch.name[units++] = static_cast<char16_t>(0xd800 + (code >> 10));
            scratch.name[units++] = static_cast<char16_t>(0xdc00 + (code & 0x3ff));
        } else {
            scratch.name[units++] = static_cast<char16_t>(code);
        }
    }
    // The prefix counts bytes without itself or the terminator: "ab" stores 4, though 10 bytes are
    // appended.
    const std::uint32_t bytes = static_cast<std::uint32_t>((units - 2) * 2);
    std::memcpy(&scratch.name[0], &bytes, sizeof bytes);
    scratch.name[units++] = u'\0';
    return file.append(scratch.name, units * 2);
}
} // namespace Crash
} // namespace Orlo
