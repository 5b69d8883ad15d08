#include "crash/MinidumpWriter.hpp"

#include "crash/DumpFile.hpp"
#include "crash/ProcessMaps.hpp"
#include "crash/SystemStreams.hpp"

#include <cstring>
#include <ctime>
#include <elf.h>

namespace Orlo
{
namespace Crash
{
namespace
{
using namespace Format;

constexpr std::uint32_t StreamCount = 7;
constexpr std::uint64_t RedZone = 128; // below the stack pointer, still in use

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
    out.contextFlags = ContextFull;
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


// The memory list of the dump. Readers refuse ranges that overlap, so a range that would reach
// into one already kept stops at its edge, and one whose anchor is already kept shares its bytes.
class MemoryRanges
{
public:
    MemoryRanges(DumpFile& file, MinidumpScratch& scratch) : mFile(file), mScratch(scratch) { mScratch.rangeCount = 0; }

    // Keeps [start, end), or as much of it around `anchor` (which it holds) as is readable and
    // not kept yet, reading through `buffer`; an empty descriptor when nothing could be read.
    MemoryDescriptor keep(std::uint64_t anchor, std::uint64_t start, std::uint64_t end, unsigned char* buffer)
    {
        for (std::size_t i = 0; i < mScratch.rangeCount; ++i) {
            const MemoryDescriptor& kept = mScratch.ranges[i];
            const std::uint64_t keptStart = kept.startOfMemoryRange;
            const std::uint64_t keptEnd = keptStart + kept.memory.dataSize;
            if (anchor >= keptStart && anchor < keptEnd) {
                const std::uint64_t from = start > keptStart ? start : keptStart;
                const std::uint64_t to = end < keptEnd ? end : keptEnd;
                return MemoryDescriptor{from, Location{static_cast<std::uint32_t>(to - from),
                                                       kept.memory.rva + static_cast<std::uint32_t>(from - keptStart)}};
            }
            if (keptEnd <= anchor && keptEnd > start)
                start = keptEnd;
            if (keptStart > anchor && keptStart < end)
                end = keptStart;
        }
        if (end <= start || mScratch.rangeCount == MinidumpScratch::RangeCapacity)
            return MemoryDescriptor{start, Location{0, 0}};
        const std::size_t copied = readOwnMemory(start, buffer, static_cast<std::size_t>(end - start));
        if (copied == 0)
            return MemoryDescriptor{start, Location{0, 0}};
        const MemoryDescriptor range{start, mFile.append(buffer, copied)};
        mScratch.ranges[mScratch.rangeCount++] = range;
        return range;
    }

private:
    DumpFile& mFile;
    MinidumpScratch& mScratch;
};

// A thread's stack from just below its pointer (the red zone, as far as it is mapped) up to the
// end of its mapping, at most StackCapacity bytes. After a stack overflow the pointer has just
// left the stack's lowest page, so the stack is the mapping right above it.
MemoryDescriptor keepStack(MemoryRanges& ranges, MinidumpScratch& scratch, std::uint64_t rsp)
{
    Mapping mapping;
    const bool onStack = findMapping(scratch, rsp, mapping) ||
                         findMappingAbove(scratch, rsp, MinidumpScratch::StackCapacity, mapping);
    if (!onStack || !mapping.readable)
        return MemoryDescriptor{rsp, Location{0, 0}};
    std::uint64_t start = mapping.start;
    if (rsp >= mapping.start && rsp - mapping.start >= RedZone)
        start = rsp - RedZone;
    const std::uint64_t end = mapping.end - start > MinidumpScratch::StackCapacity ? start + MinidumpScratch::StackCapacity
                                                                                   : mapping.end;
    return ranges.keep(rsp >= mapping.start ? rsp : mapping.start, start, end, scratch.stack);
}

// The code around the faulting instruction, within its mapping.
void keepCode(MemoryRanges& ranges, MinidumpScratch& scratch, std::uint64_t rip)
{
    Mapping mapping;
    if (!findMapping(scratch, rip, mapping) || !mapping.readable)
        return;
    const std::uint64_t half = MinidumpScratch::CodeBytes / 2;
    const std::uint64_t start = rip - mapping.start >= half ? rip - half : mapping.start;
    const std::uint64_t end = mapping.end - start > MinidumpScratch::CodeBytes ? start + MinidumpScratch::CodeBytes : mapping.end;
    ranges.keep(rip, start, end, scratch.code);
}

// Whether the slot is a thread to list besides the crashing one. A thread that did not answer
// and whose place the kernel could not tell (it runs with the stop signal blocked) is left out:
// a record without registers and stack is one that readers refuse.
bool listedBeside(const MinidumpScratch& scratch, const ThreadSlot& slot, pid_t crashing)
{
    if (slot.id == crashing)
        return false;
    const int state = slot.state.load();
    Mapping stack;
    return state == ThreadSlot::Stopped ||
           (state == ThreadSlot::Unanswered && slot.registersKnown && findMapping(scratch, slot.stackPointer, stack) &&
            stack.readable);
}

// The crashing thread first, with the registers and stack kept already, then every other
// thread that stopped (its registers when it stopped) or that waits in the kernel without
// answering (the stack and instruction pointers the kernel tells, nothing more).
Location appendThreadList(DumpFile& file, MinidumpScratch& scratch, MemoryRanges& ranges, const CrashInfo& crash,
                          const Thread& crashing)
{
    std::uint32_t count = 1;
    for (std::size_t i = 0; i < scratch.threadCount; ++i)
        count += listedBeside(scratch, scratch.threads[i], crash.threadId) ? 1 : 0;
    const Location list = file.reserve(sizeof count + count * sizeof(Thread));
    file.writeAt(list.rva, &count, sizeof count);
    std::uint32_t at = list.rva + static_cast<std::uint32_t>(sizeof count);
    file.writeAt(at, &crashing, sizeof crashing);

    for (std::size_t i = 0; i < scratch.threadCount && at + sizeof(Thread) < list.rva + list.dataSize; ++i) {
        const ThreadSlot& slot = scratch.threads[i];
        if (!listedBeside(scratch, slot, crash.threadId))
            continue;
        ContextAmd64 context;
        if (slot.state.load() == ThreadSlot::Stopped) {
            fillContext(context, *slot.context);
        } else {
            std::memset(&context, 0, sizeof context);
            context.contextFlags = ContextControl;
            context.rsp = slot.stackPointer;
            context.rip = slot.instructionPointer;
        }
        Thread thread;
        std::memset(&thread, 0, sizeof thread);
        thread.threadId = static_cast<std::uint32_t>(slot.id);
        thread.threadContext = file.append(&context, sizeof context);
        if (context.rsp != 0)
            thread.stack = keepStack(ranges, scratch, context.rsp);
        at += static_cast<std::uint32_t>(sizeof thread);
        file.writeAt(at, &thread, sizeof thread);
    }
    return list;
}

Location appendModuleList(DumpFile& file, MinidumpScratch& scratch, std::size_t& moduleCount)
{
    // The module names go first, so that the list can be written in one piece after them.
    moduleCount = collectModules(scratch);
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
    return file.appendList(static_cast<std::uint32_t>(listed), modules, listed * sizeof(Module));
}

Location appendException(DumpFile& file, const CrashInfo& crash, const ContextAmd64& context, Location contextLocation)
{
    ExceptionStream exception;
    std::memset(&exception, 0, sizeof exception);
    exception.threadId = static_cast<std::uint32_t>(crash.threadId);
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
    return file.append(&exception, sizeof exception);
}
} // namespace

bool writeMinidump(int fd, const CrashInfo& crash, MinidumpScratch& scratch)
{
    DumpFile file(fd, sizeof(Header) + StreamCount * sizeof(Directory));
    readMaps(scratch);
    MemoryRanges ranges(file, scratch);

    ContextAmd64 context;
    fillContext(context, *crash.context);
    Thread crashing;
    std::memset(&crashing, 0, sizeof crashing);
    crashing.threadId = static_cast<std::uint32_t>(crash.threadId);
    crashing.threadContext = file.append(&context, sizeof context);
    crashing.stack = keepStack(ranges, scratch, context.rsp);
    keepCode(ranges, scratch, context.rip);

    Directory directory[StreamCount];
    directory[0] = Directory{ThreadListStream, appendThreadList(file, scratch, ranges, crash, crashing)};
    directory[1] = Directory{ExceptionStreamType, appendException(file, crash, context, crashing.threadContext)};
    std::size_t moduleCount = 0;
    directory[2] = Directory{ModuleListStream, appendModuleList(file, scratch, moduleCount)};
    directory[3] = Directory{MemoryListStream, file.appendList(static_cast<std::uint32_t>(scratch.rangeCount), scratch.ranges,
                                                               scratch.rangeCount * sizeof(MemoryDescriptor))};
    directory[4] = Directory{SystemInfoStream, appendSystemInfo(file, scratch)};
    directory[5] = Directory{MiscInfoStream, appendMiscInfo(file, scratch)};
    directory[6] = Directory{MemoryInfoListStream, appendMemoryInfoList(file, scratch, moduleCount)};

    Header header;
    header.signature = Signature;
    header.version = Version;
    header.numberOfStreams = StreamCount;
    header.streamDirectoryRva = sizeof(Header);
    header.checkSum = 0;
    // The clock the process's start is reckoned on: time() reads a coarser one, which may still
    // show the second before.
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    header.timeDateStamp = static_cast<std::uint32_t>(now.tv_sec);
    header.flags = 0; // the normal kind of dump
    file.writeAt(sizeof(Header), directory, sizeof directory);
    file.writeAt(0, &header, sizeof header);
    return file.ok();
}
} // namespace Crash
} // namespace Orlo
