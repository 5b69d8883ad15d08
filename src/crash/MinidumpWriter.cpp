#include "crash/MinidumpWriter.hpp"

#include "crash/ProcessMaps.hpp"

#include <cerrno>
#include <cpuid.h>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace Orlo
{
namespace Crash
{
namespace
{
// The records of the public minidump format, laid out byte for byte as a reader expects them.
#pragma pack(push, 4)
struct Location
{
    std::uint32_t dataSize;
    std::uint32_t rva;
};

struct Header
{
    std::uint32_t signature;
    std::uint32_t version;
    std::uint32_t numberOfStreams;
    std::uint32_t streamDirectoryRva;
    std::uint32_t checkSum;
    std::uint32_t timeDateStamp;
    std::uint64_t flags;
};

struct Directory
{
    std::uint32_t streamType;
    Location location;
};

struct MemoryDescriptor
{
    std::uint64_t startOfMemoryRange;
    Location memory;
};

struct Thread
{
    std::uint32_t threadId;
    std::uint32_t suspendCount;
    std::uint32_t priorityClass;
    std::uint32_t priority;
    std::uint64_t teb;
    MemoryDescriptor stack;
    Location threadContext;
};

struct Module
{
    std::uint64_t baseOfImage;
    std::uint32_t sizeOfImage;
    std::uint32_t checkSum;
    std::uint32_t timeDateStamp;
    std::uint32_t moduleNameRva;
    std::uint32_t versionInfo[13];
    Location cvRecord;
    Location miscRecord;
    std::uint64_t reserved0;
    std::uint64_t reserved1;
};

struct Exception
{
    std::uint32_t exceptionCode;
    std::uint32_t exceptionFlags;
    std::uint64_t exceptionRecord;
    std::uint64_t exceptionAddress;
    std::uint32_t numberParameters;
    std::uint32_t unusedAlignment;
    std::uint64_t exceptionInformation[15];
};

struct ExceptionStream
{
    std::uint32_t threadId;
    std::uint32_t alignment;
    Exception exceptionRecord;
    Location threadContext;
};

struct SystemInfo
{
    std::uint16_t processorArchitecture;
    std::uint16_t processorLevel;
    std::uint16_t processorRevision;
    std::uint8_t numberOfProcessors;
    std::uint8_t productType;
    std::uint32_t majorVersion;
    std::uint32_t minorVersion;
    std::uint32_t buildNumber;
    std::uint32_t platformId;
    std::uint32_t csdVersionRva;
    std::uint16_t suiteMask;
    std::uint16_t reserved2;
    std::uint32_t vendorId[3];
    std::uint32_t versionInformation;
    std::uint32_t featureInformation;
    std::uint32_t amdExtendedCpuFeatures;
};

// The x86-64 register record (the AMD64 CONTEXT).
struct ContextAmd64
{
    std::uint64_t home[6];
    std::uint32_t contextFlags;
    std::uint32_t mxCsr;
    std::uint16_t cs, ds, es, fs, gs, ss;
    std::uint32_t eflags;
    std::uint64_t dr[6];
    std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip;
    unsigned char fltSave[512];
    unsigned char vectorRegister[26 * 16];
    std::uint64_t vectorControl;
    std::uint64_t debugControl;
    std::uint64_t lastBranchToRip;
    std::uint64_t lastBranchFromRip;
    std::uint64_t lastExceptionToRip;
    std::uint64_t lastExceptionFromRip;
};
#pragma pack(pop)

static_assert(sizeof(Header) == 32, "minidump header");
static_assert(sizeof(Directory) == 12, "stream directory entry");
static_assert(sizeof(Thread) == 48, "thread record");
static_assert(sizeof(Module) == 108, "module record");
static_assert(sizeof(ExceptionStream) == 168, "exception stream");
static_assert(sizeof(SystemInfo) == 56, "system information");
static_assert(sizeof(ContextAmd64) == 1232, "x86-64 register record");

constexpr std::uint32_t Signature = 0x504d444d; // "MDMP"
constexpr std::uint32_t Version = 0xa793;
constexpr std::uint32_t ThreadListStream = 3;
constexpr std::uint32_t ModuleListStream = 4;
constexpr std::uint32_t MemoryListStream = 5;
constexpr std::uint32_t ExceptionStreamType = 6;
constexpr std::uint32_t SystemInfoStream = 7;
constexpr std::uint32_t StreamCount = 5;
constexpr std::uint16_t ArchitectureAmd64 = 9;
constexpr std::uint32_t PlatformLinux = 0x8201;
constexpr std::uint32_t ContextAmd64Full = 0x0010000b; // control, integer and floating-point registers
constexpr std::uint64_t RedZone = 128;                 // below the stack pointer, still in use

// Appends records to the dump file, keeping each one's offset; the first failed write
// spoils the whole dump.
class DumpFile
{
public:
    explicit DumpFile(int fd, std::uint32_t start) : mFd(fd), mPosition(start), mOk(true) {}

    Location append(const void* data, std::size_t size)
    {
        mPosition = (mPosition + 7u) & ~7u;
        const Location location{static_cast<std::uint32_t>(size), mPosition};
        writeAt(mPosition, data, size);
        mPosition += static_cast<std::uint32_t>(size);
        return location;
    }

    // A count followed by records, as the list streams are laid out.
    Location appendList(std::uint32_t count, const void* records, std::size_t size)
    {
        const Location location = append(&count, sizeof count);
        // The records follow the count directly, with no padding.
        writeAt(mPosition, records, size);
        mPosition += static_cast<std::uint32_t>(size);
        return Location{static_cast<std::uint32_t>(4 + size), location.rva};
    }

    void writeAt(std::uint32_t offset, const void* data, std::size_t size)
    {
        const char* bytes = static_cast<const char*>(data);
        while (mOk && size != 0) {
            const ssize_t written = pwrite(mFd, bytes, size, offset);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                mOk = false;
                break;
            }
            bytes += written;
            size -= static_cast<std::size_t>(written);
            offset += static_cast<std::uint32_t>(written);
        }
    }

    bool ok() const { return mOk; }

private:
    int mFd;
    std::uint32_t mPosition;
    bool mOk;
};

// Copies memory of this process through the kernel, so an unmapped page gives a short count
// instead of a second fault, and the sanitizers' shadow memory is not consulted.
std::size_t readOwnMemory(std::uint64_t address, void* buffer, std::size_t size)
{
    iovec local{buffer, size};
    iovec remote{reinterpret_cast<void*>(address), size};
    const long copied = syscall(SYS_process_vm_readv, static_cast<long>(getpid()), &local, 1L, &remote, 1L, 0L);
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

// A length-prefixed UTF-16 string with its terminator, decoded from UTF-8 (a malformed byte
// stands for itself).
Location appendString(DumpFile& file, MinidumpScratch& scratch, const char* text, std::size_t length)
{
    constexpr std::size_t capacity = sizeof scratch.name / sizeof scratch.name[0];
    std::size_t units = 2; // the length word
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    while (p < end && units + 3 < capacity) {
        std::uint32_t code = *p++;
        int extra = code >= 0xf0 ? 3 : code >= 0xe0 ? 2 : code >= 0xc0 ? 1 : 0;
        if (extra != 0 && end - p >= extra) {
            code &= 0x3fu >> extra;
            for (; extra != 0; --extra)
                code = (code << 6) | (*p++ & 0x3fu);
        }
        if (code >= 0x10000) {
            code -= 0x10000;
            scratch.name[units++] = static_cast<char16_t>(0xd800 + (code >> 10));
            scratch.name[units++] = static_cast<char16_t>(0xdc00 + (code & 0x3ff));
        } else {
            scratch.name[units++] = static_cast<char16_t>(code);
        }
    }
    const std::uint32_t bytes = static_cast<std::uint32_t>((units - 2) * 2);
    std::memcpy(&scratch.name[0], &bytes, sizeof bytes);
    scratch.name[units++] = u'\0';
    return file.append(scratch.name, units * 2);
}

constexpr std::uint32_t CvSignatureElf = 0x4270454c; // "LEpB": an ELF build id follows

// The module's build id, read from its notes in memory, as the code-view record that lets a
// reader find the module's symbols; an empty location when the module has none.
Location appendBuildId(DumpFile& file, std::uint64_t base, std::uint64_t end)
{
    Elf64_Ehdr header;
    if (readOwnMemory(base, &header, sizeof header) != sizeof header || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr))
        return Location{0, 0};
    Elf64_Phdr headers[64];
    const std::size_t count = header.e_phnum < 64 ? header.e_phnum : 64;
    if (header.e_phoff > end - base ||
        readOwnMemory(base + header.e_phoff, headers, count * sizeof(Elf64_Phdr)) != count * sizeof(Elf64_Phdr))
        return Location{0, 0};
    // The first loaded segment starts at the module's base, whatever address it was linked at.
    std::uint64_t linked = ~std::uint64_t{0};
    for (std::size_t i = 0; i < count; ++i)
        if (headers[i].p_type == PT_LOAD && headers[i].p_vaddr < linked)
            linked = headers[i].p_vaddr;
    if (linked == ~std::uint64_t{0})
        return Location{0, 0};
    const std::uint64_t bias = base - (linked & ~std::uint64_t{0xfff});

    struct
    {
        std::uint32_t signature;
        unsigned char notes[1024];
    } record;
    for (std::size_t i = 0; i < count; ++i) {
        if (headers[i].p_type != PT_NOTE)
            continue;
        const std::size_t size = headers[i].p_memsz < sizeof record.notes ? headers[i].p_memsz : sizeof record.notes;
        const std::size_t got = readOwnMemory(bias + headers[i].p_vaddr, record.notes, size);
        // Notes in a segment aligned to 8 are padded to 8, others to 4.
        const std::size_t pad = headers[i].p_align == 8 ? 7 : 3;
        for (std::size_t at = 0; at + sizeof(Elf64_Nhdr) <= got;) {
            Elf64_Nhdr note;
            std::memcpy(&note, record.notes + at, sizeof note);
            const std::size_t name = at + sizeof note;
            const std::size_t desc = name + ((std::size_t{note.n_namesz} + pad) & ~pad);
            if (desc > got || note.n_descsz > got - desc)
                break;
            if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 && std::memcmp(record.notes + name, "GNU", 4) == 0 &&
                note.n_descsz != 0) {
                record.signature = CvSignatureElf;
                std::memmove(record.notes, record.notes + desc, note.n_descsz);
                return file.append(&record, sizeof record.signature + note.n_descsz);
            }
            at = desc + ((std::size_t{note.n_descsz} + pad) & ~pad);
        }
    }
    return Location{0, 0};
}

void fillContext(ContextAmd64& out, const ucontext_t& context)
{
    const greg_t* r = context.uc_mcontext.gregs;
    std::memset(&out, 0, sizeof out);
    out.contextFlags = ContextAmd64Full;
    out.rax = static_cast<std::uint64_t>(r[REG_RAX]);
    out.rcx = static_cast<std::uint64_t>(r[REG_RCX]);
    out.rdx = static_cast<std::uint64_t>(r[REG_RDX]);
    out.rbx = static_cast<std::uint64_t>(r[REG_RBX]);
    out.rsp = static_cast<std::uint64_t>(r[REG_RSP]);
    out.rbp = static_cast<std::uint64_t>(r[REG_RBP]);
    out.rsi = static_cast<std::uint64_t>(r[REG_RSI]);
    out.rdi = static_cast<std::uint64_t>(r[REG_RDI]);
    out.r8 = static_cast<std::uint64_t>(r[REG_R8]);
    out.r9 = static_cast<std::uint64_t>(r[REG_R9]);
    out.r10 = static_cast<std::uint64_t>(r[REG_R10]);
    out.r11 = static_cast<std::uint64_t>(r[REG_R11]);
    out.r12 = static_cast<std::uint64_t>(r[REG_R12]);
    out.r13 = static_cast<std::uint64_t>(r[REG_R13]);
    out.r14 = static_cast<std::uint64_t>(r[REG_R14]);
    out.r15 = static_cast<std::uint64_t>(r[REG_R15]);
    out.rip = static_cast<std::uint64_t>(r[REG_RIP]);
    out.eflags = static_cast<std::uint32_t>(r[REG_EFL]);
    // REG_CSGSFS packs cs, gs and fs in its low three 16-bit words.
    const std::uint64_t segments = static_cast<std::uint64_t>(r[REG_CSGSFS]);
    out.cs = static_cast<std::uint16_t>(segments);
    out.gs = static_cast<std::uint16_t>(segments >> 16);
    out.fs = static_cast<std::uint16_t>(segments >> 32);
    if (context.uc_mcontext.fpregs != nullptr) {
        // The kernel saves the FXSAVE image, which is the layout of the record's FltSave area.
        static_assert(sizeof(*context.uc_mcontext.fpregs) == sizeof out.fltSave, "FXSAVE image");
        std::memcpy(out.fltSave, context.uc_mcontext.fpregs, sizeof out.fltSave);
        out.mxCsr = context.uc_mcontext.fpregs->mxcsr;
    }
}

Location appendSystemInfo(DumpFile& file, MinidumpScratch& scratch)
{
    SystemInfo info;
    std::memset(&info, 0, sizeof info);
    info.processorArchitecture = ArchitectureAmd64;
    info.platformId = PlatformLinux;
    const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    info.numberOfProcessors = static_cast<std::uint8_t>(processors > 255 ? 255 : processors < 1 ? 1 : processors);

    unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0, &eax, &ebx, &ecx, &edx)) {
        info.vendorId[0] = ebx;
        info.vendorId[1] = edx;
        info.vendorId[2] = ecx;
    }
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx)) {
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
            if (*p != '.')
                break;
            ++p;
        }
        // "Linux <release> <version> <machine>", as a reader shows it in place of a service pack.
        char* text = scratch.maps; // the maps text is no longer needed here
        std::size_t length = 0;
        const char* const parts[] = {names.sysname, " ", names.release, " ", names.version, " ", names.machine};
        for (const char* part : parts) {
            const std::size_t partLength = std::strlen(part);
            if (length + partLength >= 1024)
                break;
            std::memcpy(text + length, part, partLength);
            length += partLength;
        }
        describe = text;
        describeLength = length;
    }
    info.csdVersionRva = appendString(file, scratch, describe, describeLength).rva;
    return file.append(&info, sizeof info);
}
} // namespace

bool writeMinidump(int fd, const CrashInfo& crash, MinidumpScratch& scratch)
{
    DumpFile file(fd, sizeof(Header) + StreamCount * sizeof(Directory));
    readMaps(scratch);

    ContextAmd64 context;
    fillContext(context, *crash.context);
    const Location contextLocation = file.append(&context, sizeof context);

    // The stack from just below the pointer (the red zone, as far as it is mapped) up to the
    // end of its mapping. After a stack overflow the pointer has just left the stack's lowest
    // page, so the stack is the mapping right above it.
    MemoryDescriptor memory[2];
    std::uint32_t memoryCount = 0;
    MemoryDescriptor stack{context.rsp, Location{0, 0}};
    Mapping mapping;
    const bool onStack = findMapping(scratch, context.rsp, mapping) ||
                         findMappingAbove(scratch, context.rsp, MinidumpScratch::StackCapacity, mapping);
    if (onStack && mapping.readable) {
        if (context.rsp < mapping.start)
            stack.startOfMemoryRange = mapping.start;
        else if (context.rsp - mapping.start >= RedZone)
            stack.startOfMemoryRange = context.rsp - RedZone;
        else
            stack.startOfMemoryRange = mapping.start;
        std::uint64_t size = mapping.end - stack.startOfMemoryRange;
        if (size > MinidumpScratch::StackCapacity)
            size = MinidumpScratch::StackCapacity;
        const std::size_t copied = readOwnMemory(stack.startOfMemoryRange, scratch.stack, static_cast<std::size_t>(size));
        if (copied != 0) {
            stack.memory = file.append(scratch.stack, copied);
            memory[memoryCount++] = stack;
        }
    }
    // The code around the faulting instruction, within its mapping. An instruction pointer that
    // went astray into the stack kept above is already there: readers refuse overlapping ranges.
    const std::uint64_t stackEnd = stack.startOfMemoryRange + stack.memory.dataSize;
    const bool inStack = memoryCount != 0 && context.rip >= stack.startOfMemoryRange && context.rip < stackEnd;
    if (!inStack && findMapping(scratch, context.rip, mapping) && mapping.readable) {
        const std::uint64_t half = MinidumpScratch::CodeBytes / 2;
        std::uint64_t codeStart = context.rip - mapping.start >= half ? context.rip - half : mapping.start;
        std::uint64_t codeEnd = mapping.end - codeStart > MinidumpScratch::CodeBytes ? codeStart + MinidumpScratch::CodeBytes : mapping.end;
        if (memoryCount != 0 && codeStart < stackEnd && stack.startOfMemoryRange < codeEnd) {
            if (context.rip < stack.startOfMemoryRange)
                codeEnd = stack.startOfMemoryRange;
            else
                codeStart = stackEnd;
        }
        const std::size_t copied = readOwnMemory(codeStart, scratch.code, static_cast<std::size_t>(codeEnd - codeStart));
        if (copied != 0)
            memory[memoryCount++] = MemoryDescriptor{codeStart, file.append(scratch.code, copied)};
    }

    Directory directory[StreamCount];

    Thread thread;
    std::memset(&thread, 0, sizeof thread);
    thread.threadId = static_cast<std::uint32_t>(crash.threadId);
    thread.stack = stack;
    thread.threadContext = contextLocation;
    directory[0] = Directory{ThreadListStream, file.appendList(1, &thread, sizeof thread)};

    ExceptionStream exception;
    std::memset(&exception, 0, sizeof exception);
    exception.threadId = thread.threadId;
    exception.exceptionRecord.exceptionCode = static_cast<std::uint32_t>(crash.signal);
    // The faulting address for a fault the processor raised; a signal that was sent (abort,
    // raise, kill) carries the sender's process and user in that place, so its instruction is kept.
    exception.exceptionRecord.exceptionAddress = context.rip;
    if (crash.info != nullptr) {
        exception.exceptionRecord.exceptionFlags = static_cast<std::uint32_t>(crash.info->si_code);
        if (crash.info->si_code > 0)
            exception.exceptionRecord.exceptionAddress = reinterpret_cast<std::uintptr_t>(crash.info->si_addr);
    }
    exception.threadContext = contextLocation;
    directory[1] = Directory{ExceptionStreamType, file.append(&exception, sizeof exception)};

    // The module names go first, so that the list can be written in one piece after them.
    const std::size_t moduleCount = collectModules(scratch);
    Module* modules = reinterpret_cast<Module*>(scratch.stack);
    const std::size_t listed = moduleCount < sizeof scratch.stack / sizeof(Module) ? moduleCount : sizeof scratch.stack / sizeof(Module);
    for (std::size_t i = 0; i < listed; ++i) {
        const MinidumpScratch::Module& found = scratch.modules[i];
        Module module;
        std::memset(&module, 0, sizeof module);
        module.baseOfImage = found.base;
        module.sizeOfImage = static_cast<std::uint32_t>(found.end - found.base);
        module.moduleNameRva = appendString(file, scratch, found.path, found.pathLength).rva;
        module.cvRecord = appendBuildId(file, found.base, found.end);
        std::memcpy(&modules[i], &module, sizeof module);
    }
    directory[2] = Directory{ModuleListStream, file.appendList(static_cast<std::uint32_t>(listed), modules, listed * sizeof(Module))};
    directory[3] = Directory{MemoryListStream, file.appendList(memoryCount, memory, memoryCount * sizeof(MemoryDescriptor))};
    directory[4] = Directory{SystemInfoStream, appendSystemInfo(file, scratch)};

    Header header;
    header.signature = Signature;
    header.version = Version;
    header.numberOfStreams = StreamCount;
    header.streamDirectoryRva = sizeof(Header);
    header.checkSum = 0;
    header.timeDateStamp = static_cast<std::uint32_t>(std::time(nullptr));
    header.flags = 0; // the normal kind of dump
    file.writeAt(sizeof(Header), directory, sizeof directory);
    file.writeAt(0, &header, sizeof header);
    return file.ok();
}
} // namespace Crash
} // namespace Orlo
