/*
 * Describes the machine, the process and its address space as three records of a dump file. Each
 * append function gathers its facts from system calls, the CPUID instruction or /proc text, fills
 * a zeroed record and writes it, handing back the record's location. The system and process
 * records use the scratch's text buffer as working space, so its earlier contents are lost. The
 * memory list instead depends on maps and a module table that must already be in the scratch.
 * Facts that cannot be obtained leave their fields zero rather than stopping the record.
 */
#include "crash/SystemStreams.hpp"

#include "crash/MinidumpWriter.hpp"
#include "crash/ProcessMaps.hpp"

#include <cpuid.h>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Orlo
{
namespace Crash
{
namespace
{
// The process's start in clock ticks since boot: the 22nd field of /proc/self/stat, counted
// after the command name, which is in parentheses and may itself hold spaces and parentheses.
bool processStartTicks(MinidumpScratch& scratch, std::uint64_t& ticks)
{
    if (readWholeFile("/proc/self/stat", scratch.text, sizeof scratch.text) == 0)
        return false;
    // The last parenthesis ends the name even in "7 (a) b) S 1", because the fields after it hold
    // none.
    const char* p = std::strrchr(scratch.text, ')');
    if (p == nullptr)
        return false;
    ++p;
    // After the name: state is field 3, so the start is the 20th field from here.
    for (int field = 3; field < 22; ++field) {
        // Each round passes one field, so 19 rounds skip fields 3 to 21 and leave `p` just before
        // field 22.
        while (*p == ' ')
            ++p;
        while (*p != ' ' && *p != '\0')
            ++p;
        if (*p == '\0')
            return false;
    }
    while (*p == ' ')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    // Written only once a digit is seen, so a failed parse leaves the caller's value alone.
    ticks = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        ticks = ticks * 10 + static_cast<std::uint64_t>(*p - '0');
    return true;
}

// The page constants have no write-only form, so a writable mapping counts as readable too: "-w-p"
// gives PageReadWrite and "-wxp" PageExecuteReadWrite.
std::uint32_t protection(const Mapping& mapping)
{
    if (mapping.executable)
        return mapping.writable ? Format::PageExecuteReadWrite
                                : mapping.readable ? Format::PageExecuteRead : Format::PageExecute;
    if (mapping.writable)
        return Format::PageReadWrite;
    return mapping.readable ? Format::PageReadOnly : Format::PageNoAccess;
}
} // namespace

Format::Location appendSystemInfo(DumpFile& file, MinidumpScratch& scratch)
{
    Format::SystemInfo info;
    // The version numbers below are built up by adding digits to these zeros.
    std::memset(&info, 0, sizeof info);
    info.processorArchitecture = Format::ArchitectureAmd64;
    info.platformId = Format::PlatformLinux;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    // Clamped before narrowing to 8 bits: 300 processors become 255 where a bare cast would give
    // 44, and a failed query (-1) becomes 1.
    info.numberOfProcessors = static_cast<std::uint8_t>(processors > 255 ? 255 : processors < 1 ? 1 : processors);

    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        // The twelve characters of the vendor name come in the order EBX, EDX, ECX.
        info.vendorId[0] = ebx;
        info.vendorId[1] = edx;
        info.vendorId[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
        // For eax 0x906EA the family is 6, the model 0xE plus 0x90, so 0x9E, and the stepping 0xA,
        // which makes the revision 0x9E0A.
        unsigned int family = (eax >> 8) & 0xf;
        unsigned int model = (eax >> 4) & 0xf;
        if (family == 0xf)
            family += (eax >> 20) & 0xff;
        if (family >= 0x6)
            model += ((eax >> 16) & 0xf) << 4;
        info.processorLevel = static_cast<std::uint16_t>(family);
        info.processorRevision = static_cast<std::uint16_t>((model << 8) | (eax & 0xf));
        info.versionInformation = eax;
        info.featureInformation = edx;
    }

    utsname names;
    const char* describe = "";
    std::size_t describeLength = 0;
    if (uname(&names) == 0) {
        // The release "6.1.0-13-amd64" gives major, minor and build numbers.
        const char* p = names.release;
        std::uint32_t* numbers[] = {&info.majorVersion, &info.minorVersion, &info.buildNumber};
        for (std::uint32_t* part : numbers) {
            while (*p >= '0' && *p <= '9')
                *part = *part * 10 + static_cast<std::uint32_t>(*p++ - '0');
            // The '-' after "6.1.0" ends the parse; a release with fewer parts leaves the
            // remaining numbers 0.
            if (*p != '.')
                break;
            ++p;
        }
        char* text = scratch.text;
        std::size_t length = 0;
        const char* const parts[] = {names.sysname, " ", names.release, " ", names.version, " ", names.machine};
        for (const char* part : parts) {
            const std::size_t partLength = std::strlen(part);
            // Only whole parts are copied, and the text carries no terminator, so its length
            // travels with it.
            if (length + partLength >= sizeof scratch.text)
                break;
            std::memcpy(text + length, part, partLength);
            length += partLength;
        }
        describe = text;
        describeLength = length;
    }
    // The string goes into the file first because the record stores its position; when uname
    // fails, it is empty.
    info.csdVersionRva = appendString(file, scratch, describe, describeLength).rva;
    return file.append(&info, sizeof info);
}

Format::Location appendMiscInfo(DumpFile& file, MinidumpScratch& scratch)
{
    Format::MiscInfo info;
    std::memset(&info, 0, sizeof info);
    info.sizeOfInfo = sizeof info;
    info.flags1 = Format::MiscProcessId;
    info.processId = static_cast<std::uint32_t>(getpid());

    std::uint64_t startTicks = 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    timespec now{}, sinceBoot{};
    rusage usage{};
    // The order matters: the tick rate is checked before it divides, and one failure leaves all
    // times zero with their flag unset.
    if (ticksPerSecond > 0 && processStartTicks(scratch, startTicks) && clock_gettime(CLOCK_REALTIME, &now) == 0 &&
        clock_gettime(CLOCK_BOOTTIME, &sinceBoot) == 0 && getrusage(RUSAGE_SELF, &usage) == 0) {
        // Both values count from boot: 250000 ticks at 100 a second is 2500, so 10000 seconds
        // after boot the process is 7500 seconds old.
        const std::int64_t age = static_cast<std::int64_t>(sinceBoot.tv_sec) -
                                 static_cast<std::int64_t>(startTicks / static_cast<std::uint64_t>(ticksPerSecond));
        info.processCreateTime = static_cast<std::uint32_t>(static_cast<std::int64_t>(now.tv_sec) - (age > 0 ? age : 0));
        info.processUserTime = static_cast<std::uint32_t>(usage.ru_utime.tv_sec);
        info.processKernelTime = static_cast<std::uint32_t>(usage.ru_stime.tv_sec);
        info.flags1 |= Format::MiscProcessTimes;
    }
    return file.append(&info, sizeof info);
}

Format::Location appendMemoryInfoList(DumpFile& file, const MinidumpScratch& scratch, std::size_t moduleCount)
{
    Mapping mapping;
    std::size_t count = 0;
    // A first pass counts the mappings, since the header holds their number and the whole list is
    // reserved as one block.
    for (std::size_t cursor = 0; nextMapping(scratch, cursor, mapping);)
        ++count;

    const Format::MemoryInfoListHeader header{sizeof(Format::MemoryInfoListHeader), sizeof(Format::MemoryInfo), count};
    const Format::Location location = file.reserve(sizeof header + count * sizeof(Format::MemoryInfo));
    file.writeAt(location.rva, &header, sizeof header);

    std::uint32_t at = location.rva + static_cast<std::uint32_t>(sizeof header);
    std::size_t written = 0;
    // The bound on `written` keeps the second pass inside the reserved block.
    for (std::size_t cursor = 0; written < count && nextMapping(scratch, cursor, mapping); ++written) {
        Format::MemoryInfo entry;
        std::memset(&entry, 0, sizeof entry);
        entry.baseAddress = mapping.start;
        entry.allocationBase = mapping.start;
        entry.regionSize = mapping.end - mapping.start;
        entry.state = Format::MemCommit;
        entry.protect = protection(mapping);
        // The maps show only the present access, so it stands in for the access at allocation.
        entry.allocationProtect = entry.protect;
        // Names such as "[heap]" do not start with '/', so those mappings stay private unless
        // shared.
        const bool fromFile = mapping.pathLength != 0 && mapping.path[0] == '/';
        entry.type = mapping.shared || fromFile ? Format::MemMapped : Format::MemPrivate;
        for (std::size_t i = 0; i < moduleCount; ++i) {
            const MinidumpScratch::Module& module = scratch.modules[i];
            // The end is exclusive: with a module at 0x1000 to 0x5000, a mapping at 0x3000 gets
            // allocation base 0x1000, while one at 0x5000 keeps its own.
            if (mapping.start >= module.base && mapping.start < module.end) {
                entry.type = Format::MemImage;
                entry.allocationBase = module.base;
                break;
            }
        }
        file.writeAt(at, &entry, sizeof entry);
        at += static_cast<std::uint32_t>(sizeof entry);
    }
    return location;
}
} // namespace Crash
} // namespace Orlo
