/*
 * Gives the byte layout and the constants from which writeMinidump composes a dump. The Header at
 * offset 0 leads to an array of Directory entries, and each entry gives a stream's type and where
 * its data lies. Records refer to one another by file offset, not by pointer, so one is completed
 * only after the data it refers to has a place in the file. They are written as raw memory, which
 * makes member order, width and packing part of the file format.
 */
#ifndef ORLO_CRASH_MINIDUMPFORMAT_HPP
#define ORLO_CRASH_MINIDUMPFORMAT_HPP

#include <cstdint>

namespace Orlo
{
namespace Crash
{
namespace Format
{
// The records of the public minidump format, laid out byte for byte as a reader expects them.
#pragma pack(push, 4)
struct Location
{
    // Bytes of data and their offset from the start of the file. The writer uses 0, 0 for data
    // that is absent, such as a stack it could not read.
    std::uint32_t dataSize;
    std::uint32_t rva;
};

// Written last, over the front of the file. With seven directory entries, header and directory
// take 32 + 7 * 12 = 116 bytes.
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

// Pairs an address in the crashed process with the place of its bytes in the file. A thread's
// stack and the memory list may name the same bytes, which are then stored once.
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
    // Only an offset, for the string in the file carries its own length.
    std::uint32_t moduleNameRva;
    std::uint32_t versionInfo[13];
    Location cvRecord;
    Location miscRecord;
    // Packing to 4 matters here: these words start at offset 92, and natural alignment would move
    // them to 96 and grow the record from 108 bytes to 112.
    std::uint64_t reserved0;
    std::uint64_t reserved1;
};

struct Exception
{
    // The writer puts the signal number here and its si_code in exceptionFlags.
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
    // The same location as in the crashing thread's own record, so its registers are stored once.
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

// The first version of the process record: its id and times, each valid by a bit of flags1.
struct MiscInfo
{
    // Lets a reader tell this 24-byte version from later, longer ones.
    std::uint32_t sizeOfInfo;
    std::uint32_t flags1;
    std::uint32_t processId;
    std::uint32_t processCreateTime; // seconds since 1970
    std::uint32_t processUserTime;   // seconds
    std::uint32_t processKernelTime; // seconds
};

// Unlike the thread and module lists, which start with a bare 32-bit count, this list states its
// own sizes: entries start 16 bytes in and follow each other every 48.
struct MemoryInfoListHeader
{
    std::uint32_t sizeOfHeader;
    std::uint32_t sizeOfEntry;
    std::uint64_t numberOfEntries;
};

struct MemoryInfo
{
    std::uint64_t baseAddress;
    std::uint64_t allocationBase;
    std::uint32_t allocationProtect;
    std::uint32_t alignment1;
    std::uint64_t regionSize;
    std::uint32_t state;
    std::uint32_t protect;
    std::uint32_t type;
    std::uint32_t alignment2;
};

// The x86-64 register record (the AMD64 CONTEXT).
struct ContextAmd64
{
    std::uint64_t home[6];
    std::uint32_t contextFlags;
    // Also present inside fltSave; fillContext sets both from the same saved state.
    std::uint32_t mxCsr;
    std::uint16_t cs, ds, es, fs, gs, ss;
    std::uint32_t eflags;
    std::uint64_t dr[6];
    std::uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    std::uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
    std::uint64_t rip;
    // Must start at offset 256: the fields up to eflags take 72 bytes, dr 48, the sixteen general
    // registers 128 and rip 8.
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

// A member added, dropped or resized stops the build here. Two members of equal width that change
// places do not, so order has to be checked by eye.
static_assert(sizeof(Header) == 32, "minidump header");
static_assert(sizeof(Directory) == 12, "stream directory entry");
static_assert(sizeof(MemoryDescriptor) == 16, "memory descriptor");
static_assert(sizeof(Thread) == 48, "thread record");
static_assert(sizeof(Module) == 108, "module record");
static_assert(sizeof(ExceptionStream) == 168, "exception stream");
static_assert(sizeof(SystemInfo) == 56, "system information");
static_assert(sizeof(MiscInfo) == 24, "process record");
static_assert(sizeof(MemoryInfoListHeader) == 16, "memory information list header");
static_assert(sizeof(MemoryInfo) == 48, "memory information entry");
static_assert(sizeof(ContextAmd64) == 1232, "x86-64 register record");

// Stored low byte first, so the file begins with the letters in reading order.
constexpr std::uint32_t Signature = 0x504d444d; // "MDMP"
constexpr std::uint32_t Version = 0xa793;

constexpr std::uint32_t ThreadListStream = 3;
constexpr std::uint32_t ModuleListStream = 4;
constexpr std::uint32_t MemoryListStream = 5;
// Named apart from the other stream types because ExceptionStream is already the record.
constexpr std::uint32_t ExceptionStreamType = 6;
constexpr std::uint32_t SystemInfoStream = 7;
constexpr std::uint32_t MiscInfoStream = 15;
constexpr std::uint32_t MemoryInfoListStream = 16;

constexpr std::uint16_t ArchitectureAmd64 = 9;
constexpr std::uint32_t PlatformLinux = 0x8201;

constexpr std::uint32_t ContextArchitecture = 0x00100000; // the x86-64 record
// For threads of which only the stack and instruction pointers are known; ContextFull would pass
// their zeroed general registers off as real values.
constexpr std::uint32_t ContextControl = ContextArchitecture | 0x1; // rip, rsp, flags and segments
constexpr std::uint32_t ContextFull = ContextArchitecture | 0xb;    // control, integer and floating-point registers

constexpr std::uint32_t MiscProcessId = 0x1;
constexpr std::uint32_t MiscProcessTimes = 0x2;

// Memory states, protections and kinds as the memory information list names them.
constexpr std::uint32_t MemCommit = 0x1000;
// Each protection is one whole value, not a set of bits to combine: readable and executable is
// 0x20, not 0x02 | 0x10.
constexpr std::uint32_t PageNoAccess = 0x01;
constexpr std::uint32_t PageReadOnly = 0x02;
constexpr std::uint32_t PageReadWrite = 0x04;
constexpr std::uint32_t PageExecute = 0x10;
constexpr std::uint32_t PageExecuteRead = 0x20;
constexpr std::uint32_t PageExecuteReadWrite = 0x40;
constexpr std::uint32_t MemPrivate = 0x20000;
constexpr std::uint32_t MemMapped = 0x40000;
constexpr std::uint32_t MemImage = 0x1000000;

// The id's length is not stored: it is the record's dataSize less these 4 bytes, so 24 means a
// 20-byte id.
constexpr std::uint32_t CvSignatureElf = 0x4270454c; // "LEpB": an ELF build id follows
} // namespace Format
} // namespace Crash
} // namespace Orlo

#endif
