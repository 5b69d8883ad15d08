/*
 * Takes a snapshot of the process's memory map as text and answers questions from it: which
 * mapping holds an address or lies just above it, and which files are loaded as modules. readMaps
 * has to run first, since the lookups parse scratch.maps afresh on each call. Nothing is
 * allocated, and paths are not copied: they point into that text, without a terminator, and hold
 * only until it is read again.
 */
#include "crash/ProcessMaps.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Orlo
{
namespace Crash
{
namespace
{
// Leaves p on the first character that is not a lowercase hex digit, so the caller can check the
// separator. "1f-" gives 1 * 16 + 15 = 31 with p on the dash; no digits give 0 with p unmoved.
std::uint64_t parseHex(const char*& p, const char* end)
{
    std::uint64_t value = 0;
    for (; p < end; ++p) {
        const char c = *p;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
}

void skipField(const char*& p, const char* end)
{
    while (p < end && *p != ' ')
        ++p;
    while (p < end && *p == ' ')
        ++p;
}

// Walks the maps text line by line; false at its end.
bool parseNext(const char*& cursor, const char* end, Mapping& mapping)
{
    while (cursor < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor)));
        if (lineEnd == nullptr)
            lineEnd = end;
        const char* p = cursor;
        // Moved on before the line is parsed, so that a malformed line is passed over instead of
        // being met again forever.
        cursor = lineEnd < end ? lineEnd + 1 : end;

        mapping = Mapping{};
        mapping.start = parseHex(p, lineEnd);
        if (p >= lineEnd || *p != '-')
            continue;
        ++p;
        mapping.end = parseHex(p, lineEnd);
        if (p < lineEnd && *p == ' ')
            ++p;
        if (lineEnd - p >= 4) {
            mapping.readable = p[0] == 'r';
            mapping.writable = p[1] == 'w';
            mapping.executable = p[2] == 'x';
            mapping.shared = p[3] == 's';
        }
        // p still stands on the permission letters, which this steps over.
        skipField(p, lineEnd);
        mapping.offset = parseHex(p, lineEnd);
        skipField(p, lineEnd); // offset
        skipField(p, lineEnd); // device
        skipField(p, lineEnd); // inode
        // The rest of the line, so a path may contain spaces; its length is 0 for a mapping
        // without a name.
        mapping.path = p;
        mapping.pathLength = static_cast<std::size_t>(lineEnd - p);
        return true;
    }
    return false;
}

// Takes the first match in the text's order, which the kernel keeps ascending by address; found is
// left alone when nothing matches.
template <typename Predicate>
bool findFirst(const MinidumpScratch& scratch, Mapping& found, Predicate matches)
{
    const char* cursor = scratch.maps;
    const char* end = scratch.maps + scratch.mapsLength;
    Mapping mapping;
    while (parseNext(cursor, end, mapping)) {
        if (matches(mapping)) {
            found = mapping;
            return true;
        }
    }
    return false;
}
} // namespace

// Keeps one byte for the terminator, so capacity must be at least 1 and a longer file is cut. A
// result of 0 means either an empty file or one that could not be opened.
std::size_t readWholeFile(const char* path, char* buffer, std::size_t capacity)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        buffer[0] = '\0';
        return 0;
    }
    std::size_t length = 0;
    // One read may return only part of a /proc file, so reading goes on until the end, an error or
    // a full buffer.
    while (length < capacity - 1) {
        const ssize_t got = read(fd, buffer + length, capacity - 1 - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    close(fd);
    buffer[length] = '\0';
    return length;
}

bool readMaps(MinidumpScratch& scratch)
{
    scratch.mapsLength = readWholeFile("/proc/self/maps", scratch.maps, MinidumpScratch::MapsCapacity);
    return scratch.mapsLength != 0;
}

// The cursor is an offset into the text: start at 0 and pass it back unchanged.
bool nextMapping(const MinidumpScratch& scratch, std::size_t& cursor, Mapping& mapping)
{
    const char* at = scratch.maps + cursor;
    const bool found = parseNext(at, scratch.maps + scratch.mapsLength, mapping);
    cursor = static_cast<std::size_t>(at - scratch.maps);
    return found;
}

// Joins the segments of one file into one module. A file at 0x1000-0x2000 with offset 0, then at
// 0x2000-0x5000 with offset 0x1000, becomes 0x1000-0x5000.
std::size_t collectModules(MinidumpScratch& scratch)
{
    std::size_t count = 0;
    const char* cursor = scratch.maps;
    const char* end = scratch.maps + scratch.mapsLength;
    Mapping mapping;
    while (parseNext(cursor, end, mapping)) {
        if (mapping.pathLength == 0 || mapping.path[0] != '/')
            continue;
        if (count != 0) {
            MinidumpScratch::Module& last = scratch.modules[count - 1];
            if (last.pathLength == mapping.pathLength && std::memcmp(last.path, mapping.path, mapping.pathLength) == 0 &&
                mapping.offset != 0 && mapping.start >= last.end) {
                last.end = mapping.end;
                continue;
            }
        }
        // A module opens only at file offset 0, where the ELF header lies that appendBuildId reads
        // at its base.
        if (mapping.offset != 0 || count == MinidumpScratch::ModuleCapacity)
            continue;
        scratch.modules[count++] = MinidumpScratch::Module{mapping.start, mapping.end, mapping.path, mapping.pathLength};
    }
    return count;
}

bool findMapping(const MinidumpScratch& scratch, std::uint64_t address, Mapping& found)
{
    return findFirst(scratch, found, [address](const Mapping& m) { return address >= m.start && address < m.end; });
}

bool findMappingAbove(const MinidumpScratch& scratch, std::uint64_t address, std::uint64_t distance, Mapping& found)
{
    // Comparing first keeps the unsigned subtraction from wrapping for mappings below the address.
    return findFirst(scratch, found,
                     [address, distance](const Mapping& m) { return m.start > address && m.start - address <= distance; });
}
} // namespace Crash
} // namespace Orlo
