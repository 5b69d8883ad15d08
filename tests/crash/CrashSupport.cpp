/*
 * Forks a child that crashes on purpose, plays the user at its prompt, and takes a minidump apart
 * to check it. runChild collects the child's output and exit status; the dump itself reaches this
 * code as the string in Dump::bytes, which the caller fills. Reads of single fields go through
 * Dump::at, which throws past the end, and the list readers build on stream, which finds a stream
 * by its type. checkDump ties it together: it takes the instruction pointer from the exception
 * stream first, then holds the memory list, threads, modules and memory map against it.
 */
#include "CrashSupport.hpp"

#include <orlo/ExceptionHandling.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <elf.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace CrashTest
{
const std::string Contact = "crash-reports@orlo.example";
// Shared on purpose: writtenText ends with it, and runChild searches the child's output for it to
// know when to answer.
const char* const Prompt = "Press enter to exit the game.\n";

std::string writtenText(const std::string& dumpName)
{
    return "The game crashed and a crashdump has been generated.\n"
           "You'll find the dump at 'dumps/" + dumpName + "', please send it to " + Contact +
           " or post it on the forum.\n"
           "I'd also appreciate a short text describing what you were doing at the time of the crash.\n"
           "\n" + Prompt;
}

__attribute__((noinline)) void crashSegv()
{
    // A fresh page without any access makes the fault certain, where a made-up address might be
    // mapped. The write is volatile so that it is not dropped as a store nobody reads.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile int*>(page) = 1;
}

void installHandlerAnd(void (*crash)())
{
    // A named local, so that it is still alive while crash runs; a temporary would be destroyed
    // before the call.
    Orlo::ExceptionHandling handling;
    crash();
}


// ---- the child process ----------------------------------------------------------------------

ChildRun runChild(const std::string& dir, const std::function<void()>& body, Answer answer)
{
    // The parent writes to in[1] and the child reads in[0]; the child writes to out[1] and the
    // parent reads out[0].
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    // Text still buffered at the fork would exist in both processes, and the child could flush its
    // copy into the pipe, ahead of the output under test.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const rlimit noCore{0, 0}; // the crashes on purpose leave no core files anywhere
        setrlimit(RLIMIT_CORE, &noCore);
        // Only standard input and output are redirected; standard error stays the parent's. The
        // child must also close its own copy of in[1], or its input would never end when the
        // parent closes the other one.
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        // Exit codes 98 and 99 tell a wrong folder and a body that returned without crashing from
        // a death by signal. _exit skips the exit handlers and stream flushing inherited from the
        // parent.
        if (chdir(dir.c_str()) != 0)
            _exit(98);
        body();
        _exit(99);
    }
    // While the parent held out[1] open, read would never report the end of the output, even after
    // the child's death.
    close(in[0]);
    close(out[1]);

    ChildRun run;
    run.pid = pid;
    // The output keeps the prompt once it has arrived, so without this flag each later round would
    // answer again on a closed pipe.
    bool answered = false;
    char buffer[4096];
    for (;;) {
        // The limit of 60000 ms counts anew for each wait, so it bounds the silence between two
        // pieces of output and not the whole run.
        pollfd fd{out[0], POLLIN, 0};
        // Only a guard against a child that hangs, so that the test fails instead of blocking.
        const int ready = poll(&fd, 1, 60000);
        if (ready <= 0) {
            kill(pid, SIGKILL);
            ADD_FAILURE() << "the child stopped answering; output so far:\n" << run.output;
            break;
        }
        const ssize_t got = read(out[0], buffer, sizeof buffer);
        // Zero means that every write end is closed, which is how a finished child normally ends
        // the loop.
        if (got <= 0)
            break;
        run.output.append(buffer, static_cast<std::size_t>(got));
        // The search covers all output so far and not just the buffer, since a prompt may arrive
        // split over two reads. With Answer::Nothing the input stays open and silent, so a child
        // that waits for it runs into the time limit.
        if (!answered && answer != Answer::Nothing && run.output.find(Prompt) != std::string::npos) {
            answered = true;
            int status = 0;
            // WNOHANG makes waitpid return 0 while the child still runs. This has to come before
            // the newline or the close, either of which could let the child go on and exit.
            run.waitedForEnter = waitpid(pid, &status, WNOHANG) == 0;
            if (answer == Answer::Enter && write(in[1], "\n", 1) != 1)
                ADD_FAILURE() << "could not answer the prompt";
            // For EndInput this close is the whole answer; for Enter it follows the newline. The
            // -1 keeps the cleanup after the loop from closing the descriptor twice.
            close(in[1]);
            in[1] = -1;
        }
    }
    if (in[1] >= 0)
        close(in[1]);
    close(out[0]);
    waitpid(pid, &run.status, 0);
    return run;
}

// A folder that cannot be opened gives an empty list, just like an empty one. Names come in the
// order of readdir, unsorted.
std::vector<std::string> listFolder(const std::string& path)
{
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

// Returns the raw bytes of the id, not hex digits, and an empty string if no object matches or the
// match has no such note. The first match decides.
std::string loadedBuildId(const std::string& part)
{
    struct Search
    {
        std::string part;
        std::string id;
    } search{part, {}};
    // The callback must convert to a plain function pointer, so it captures nothing and gets its
    // state through the data argument. Returning 0 moves on to the next object, 1 stops.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            Search& s = *static_cast<Search*>(data);
            const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
            if (name.find(s.part) == std::string::npos)
                return 0;
            for (int i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& ph = info->dlpi_phdr[i];
                if (ph.p_type != PT_NOTE)
                    continue;
                // Segment addresses are relative to where the object was loaded, so the load
                // address is added.
                const char* at = reinterpret_cast<const char*>(info->dlpi_addr + ph.p_vaddr);
                const char* end = at + ph.p_memsz;
                while (at + sizeof(ElfW(Nhdr)) <= end) {
                    ElfW(Nhdr) note;
                    std::memcpy(&note, at, sizeof note);
                    // Name and descriptor are each padded to a multiple of 4: a name of 5 bytes
                    // takes (5 + 3) & ~3 = 8. For "GNU" with its terminator that is 4, so the id
                    // starts 16 bytes after the note.
                    const char* desc = at + sizeof note + ((note.n_namesz + 3) & ~3u);
                    if (note.n_type == NT_GNU_BUILD_ID && std::string(at + sizeof note) == "GNU")
                        s.id.assign(desc, note.n_descsz);
                    at = desc + ((note.n_descsz + 3) & ~3u);
                }
            }
            return 1;
        },
        &search);
    return search.id;
}

std::string executablePath()
{
    char path[4096];
    // readlink adds no terminator, so the string is built from the returned length. Failure gives
    // an empty string.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}


// ---- reading a minidump ---------------------------------------------------------------------

namespace
{
constexpr std::uint32_t ContextControl = 0x00100001;
// Contains every bit of ContextControl, so a context that passes the full check passes the control
// check too.
constexpr std::uint32_t ContextFull = 0x0010000b;
constexpr std::uint32_t MemCommit = 0x1000;
constexpr std::uint32_t PageReadWrite = 0x04;
constexpr std::uint32_t PageExecuteReadWrite = 0x40;
constexpr std::uint32_t PageNoAccess = 0x01;
// A mask over four bits, not one value: PageExecuteReadWrite (0x40) meets it, PageReadWrite (0x04)
// does not.
constexpr std::uint32_t PageAnyExecute = 0xf0;
constexpr std::uint32_t MemPrivate = 0x20000;
constexpr std::uint32_t MemImage = 0x1000000;
} // namespace

std::uint32_t Dump::u32(std::uint64_t offset) const
{
    return at<std::uint32_t>(offset);
}

std::uint64_t Dump::u64(std::uint64_t offset) const
{
    return at<std::uint64_t>(offset);
}

// Each directory entry is 12 bytes: type, size, offset. With a directory at 32, entry 2 lies at 32
// + 24 = 56. A missing type fails the test but still returns zeros, so callers read on from offset
// 0; of duplicates the last is returned.
Dump::Stream Dump::stream(std::uint32_t type) const
{
    Stream found;
    int count = 0;
    const std::uint32_t streams = u32(8);
    const std::uint32_t directory = u32(12);
    for (std::uint32_t i = 0; i < streams; ++i) {
        const std::uint64_t entry = directory + i * 12ull;
        if (u32(entry) == type) {
            found = Stream{u32(entry + 4), u32(entry + 8)};
            ++count;
        }
    }
    EXPECT_EQ(count, 1) << "stream type " << type;
    return found;
}

std::string Dump::text(std::uint32_t rva) const
{
    // The length counts bytes, without the terminator: "Linux" has length 10, its units start at
    // rva + 4 and the terminator is at rva + 14.
    const std::uint32_t length = u32(rva);
    std::string result;
    for (std::uint32_t i = 0; i < length; i += 2)
        result += static_cast<char>(at<std::uint16_t>(rva + 4ull + i));
    EXPECT_EQ(at<std::uint16_t>(rva + 4ull + length), 0) << "string without its terminator";
    return result;
}

namespace
{
// The records of a list stream (a count, then records of `size` bytes), each made by `read`
// from its offset.
template <typename Read>
auto readList(const Dump& dump, std::uint32_t type, std::uint32_t size, Read read)
{
    const Dump::Stream list = dump.stream(type);
    const std::uint32_t count = dump.u32(list.rva);
    // The size must match exactly, with no padding after the count: two thread records of 48 bytes
    // make 4 + 96 = 100.
    EXPECT_EQ(list.size, 4 + count * size) << "stream type " << type;
    // The record type is whatever read returns; the call inside decltype is not executed.
    std::vector<decltype(read(std::uint64_t{0}))> records;
    for (std::uint32_t i = 0; i < count; ++i)
        records.push_back(read(list.rva + 4ull + i * size));
    return records;
}
} // namespace

std::vector<ThreadRecord> Dump::threads() const
{
    return readList(*this, 3, 48, [this](std::uint64_t record) {
        return ThreadRecord{u32(record), u64(record + 24), u32(record + 32), u32(record + 36), u32(record + 40), u32(record + 44)};
    });
}

std::vector<MemoryRange> Dump::memory() const
{
    return readList(*this, 5, 16, [this](std::uint64_t record) {
        return MemoryRange{u64(record), u32(record + 8), u32(record + 12)};
    });
}

std::vector<MemoryInfo> Dump::memoryInfo() const
{
    // Does not fit readList: the header is 16 bytes and its count has 64 bits. With three entries
    // the stream is 16 + 144 = 160 bytes, and the last entry starts at 112.
    const Stream list = stream(16);
    EXPECT_EQ(u32(list.rva), 16u);     // the header's size
    EXPECT_EQ(u32(list.rva + 4), 48u); // each entry's size
    const std::uint64_t count = u64(list.rva + 8);
    EXPECT_EQ(list.size, 16 + count * 48);
    std::vector<MemoryInfo> result;
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t entry = list.rva + 16ull + i * 48;
        result.push_back(MemoryInfo{u64(entry), u64(entry + 8), u64(entry + 24), u32(entry + 32), u32(entry + 36),
                                    u32(entry + 40)});
    }
    return result;
}

std::vector<Module> Dump::modules() const
{
    return readList(*this, 4, 108, [this](std::uint64_t record) {
        // The record stores the code view's size (76) before its offset (80), while substr wants
        // the offset first. An offset past the end of the dump makes substr throw.
        return Module{u64(record), u32(record + 8), text(u32(record + 20)), bytes.substr(u32(record + 80), u32(record + 76))};
    });
}

bool Dump::stackHolds(const ThreadRecord& thread, std::uint64_t value) const
{
    char pattern[sizeof value];
    std::memcpy(pattern, &value, sizeof value);
    // Widened to 64 bits so that the sum cannot wrap, and tested first because substr throws on a
    // start past the end. The search below matches at any byte offset, aligned or not.
    if (std::uint64_t{thread.stackRva} + thread.stackSize > bytes.size())
        return false;
    return bytes.substr(thread.stackRva, thread.stackSize).find(std::string(pattern, sizeof pattern)) != std::string::npos;
}

Module Dump::moduleHolding(std::uint64_t address) const
{
    // The end is exclusive: a module at 0x1000 of size 0x200 holds 0x11ff but not 0x1200. The
    // module list is parsed anew on each call.
    for (const Module& module : modules())
        if (module.base <= address && address < module.base + module.size)
            return module;
    return Module{0, 0, "", ""};
}

// The checks are EXPECTs, so one failure does not hide the next, but a field offset past the end
// of the dump still throws. Setting overflow relaxes a single check, the lower bound of the
// crashing thread's stack.
std::uint32_t checkDump(const Dump& dump, int signal, pid_t process, bool overflow)
{
    EXPECT_EQ(dump.bytes.substr(0, 4), "MDMP");
    // Only the low 16 bits are compared; the upper half may hold anything.
    EXPECT_EQ(dump.u32(4) & 0xffff, 0xa793u);
    const std::uint32_t streams = dump.u32(8);
    const std::uint32_t directory = dump.u32(12);
    const std::uint32_t written = dump.u32(20);
    EXPECT_EQ(streams, 7u);
    EXPECT_LE(directory + streams * 12ull, dump.bytes.size());
    for (std::uint32_t i = 0; i < streams; ++i) {
        const std::uint64_t entry = directory + i * 12ull;
        EXPECT_LE(std::uint64_t{dump.u32(entry + 8)} + dump.u32(entry + 4), dump.bytes.size()) << "stream " << i;
    }

    // The exception: the signal, and the registers of the thread it hit.
    const Dump::Stream exception = dump.stream(6);
    EXPECT_EQ(exception.size, 168u);
    const std::uint32_t threadId = dump.u32(exception.rva);
    EXPECT_EQ(dump.u32(exception.rva + 8), static_cast<std::uint32_t>(signal));
    const std::uint32_t contextSize = dump.u32(exception.rva + 160);
    const std::uint32_t context = dump.u32(exception.rva + 164);
    EXPECT_EQ(contextSize, 1232u);
    EXPECT_EQ(dump.u32(context + 48) & ContextFull, ContextFull);
    // Same offset as in Dump::rip, read directly because the thread records are not loaded yet.
    const std::uint64_t rip = dump.u64(context + 248);
    if (signal == SIGABRT) { // sent, not raised by the processor: no faulting address but the instruction
        EXPECT_EQ(dump.u64(exception.rva + 24), rip);
    }

    // The memory list: inside the file, and no two ranges overlap, which a reader refuses.
    const std::vector<MemoryRange> memory = dump.memory();
    bool codeListed = false;
    // Each pair is compared once, the later range against those before it. Ranges may touch: one
    // ending at 0x2000 and one starting there pass.
    for (std::size_t i = 0; i < memory.size(); ++i) {
        const MemoryRange& range = memory[i];
        EXPECT_LE(std::uint64_t{range.rva} + range.size, dump.bytes.size()) << "range " << i;
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_TRUE(range.start + range.size <= memory[j].start || memory[j].start + memory[j].size <= range.start)
                << "ranges " << j << " and " << i << " overlap";
        codeListed = codeListed || (range.start <= rip && rip < range.start + range.size);
    }
    EXPECT_TRUE(codeListed) << "the code around the fault";

    // The thread list: the crashing thread first, with the exception's registers; every thread
    // with registers and a stack around its pointer, whose bytes are those of the memory list.
    const std::vector<ThreadRecord> threads = dump.threads();
    // The checks below index threads[0], so an empty list has to end the function here.
    if (threads.empty()) {
        ADD_FAILURE() << "no thread listed";
        return 0;
    }
    EXPECT_EQ(threads[0].id, threadId);
    // The same offset, not merely equal registers: the thread record and the exception share one
    // context.
    EXPECT_EQ(threads[0].contextRva, context);
    for (std::size_t i = 0; i < threads.size(); ++i) {
        const ThreadRecord& thread = threads[i];
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(threads[j].id, thread.id) << "listed twice";
        EXPECT_EQ(thread.contextSize, 1232u) << thread.id;
        EXPECT_LE(std::uint64_t{thread.contextRva} + thread.contextSize, dump.bytes.size()) << thread.id;
        EXPECT_EQ(dump.contextFlags(thread) & ContextControl, ContextControl) << thread.id;
        EXPECT_GT(thread.stackSize, 0u) << thread.id;
        // After a stack overflow the crashing thread's pointer may be up to 64 KiB below the kept
        // bytes. The upper bound stays strict for every thread.
        const std::uint64_t pointer = dump.rsp(thread);
        // A pointer that has just run off its stack may lie a little below the stack kept.
        EXPECT_LE(thread.stackStart, i == 0 && overflow ? pointer + 64 * 1024 : pointer) << thread.id;
        EXPECT_LT(pointer, thread.stackStart + thread.stackSize) << thread.id;
        bool inMemoryList = false;
        // The last condition demands the same bytes in the file, not a second copy: if a range
        // starts at 0x7000 with rva 0x500, a stack starting at 0x7100 must have rva 0x600.
        for (const MemoryRange& range : memory)
            inMemoryList = inMemoryList || (range.start <= thread.stackStart &&
                                            thread.stackStart + thread.stackSize <= range.start + range.size &&
                                            thread.stackRva - range.rva == thread.stackStart - range.start);
        EXPECT_TRUE(inMemoryList) << "the stack of " << thread.id;
    }
    EXPECT_GT(threads[0].stackSize, 128u);

    // The modules: the test program and the library, one of them holding the instruction.
    bool program = false;
    bool library = false;
    for (const Module& module : dump.modules()) {
        // The path is that of the process running the check, which a forked child shares because
        // it runs the same executable.
        program = program || module.name == executablePath();
        if (module.name.find("/libOrlo_Core.so") != std::string::npos) {
            library = true;
            // "LEpB" and the build id, by which a reader finds the library's symbols.
            const std::string id = loadedBuildId("/libOrlo_Core.so");
            EXPECT_FALSE(id.empty());
            EXPECT_EQ(module.codeView, "LEpB" + id);
        }
    }
    EXPECT_TRUE(program);
    EXPECT_TRUE(library);
    const Module holder = dump.moduleHolding(rip);
    EXPECT_FALSE(holder.name.empty()) << "instruction at " << std::hex << rip;

    // The system: x86-64 Linux.
    const Dump::Stream system = dump.stream(7);
    EXPECT_EQ(system.size, 56u);
    EXPECT_EQ(dump.at<std::uint16_t>(system.rva), 9);
    EXPECT_EQ(dump.u32(system.rva + 20), 0x8201u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(dump.text(dump.u32(system.rva + 24)).rfind("Linux ", 0), 0u);

    // The process: its id, and a start (seconds since 1970) no later than the dump and not long
    // before it, for the child ran for a moment only.
    const Dump::Stream misc = dump.stream(15);
    EXPECT_EQ(misc.size, 24u);
    EXPECT_EQ(dump.u32(misc.rva), 24u);
    EXPECT_EQ(dump.u32(misc.rva + 4), 3u); // the id and the times are given
    EXPECT_EQ(dump.u32(misc.rva + 8), static_cast<std::uint32_t>(process));
    const std::uint32_t created = dump.u32(misc.rva + 12);
    EXPECT_LE(created, written);
    // Adding to the start avoids an unsigned subtraction that could wrap. A process created at
    // 1000 may have its dump written up to 1120.
    EXPECT_GE(created + 120ull, written);

    // The memory map: ascending, disjoint, committed; the instruction in an executable image of
    // its module, the crashing stack in private writable memory, every kept range accessible.
    const std::vector<MemoryInfo> map = dump.memoryInfo();
    EXPECT_GT(map.size(), 5u);
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i].state, MemCommit);
        EXPECT_GT(map[i].size, 0u);
        // Gaps between entries are allowed, overlaps are not: after an entry at 0x1000 of size
        // 0x1000 the next may start at 0x2000 or later.
        if (i != 0) {
            EXPECT_LE(map[i - 1].base + map[i - 1].size, map[i].base) << "entry " << i;
        }
    }
    // An address in no entry gives all zeros, so a missing code entry fails the protection and
    // type checks that follow.
    auto entryHolding = [&map](std::uint64_t address) {
        for (const MemoryInfo& entry : map)
            if (entry.base <= address && address < entry.base + entry.size)
                return entry;
        return MemoryInfo{0, 0, 0, 0, 0, 0};
    };
    const MemoryInfo code = entryHolding(rip);
    EXPECT_NE(code.protect & PageAnyExecute, 0u) << std::hex << code.protect;
    EXPECT_EQ(code.type, MemImage);
    // The code's entry may begin well inside the image, but its allocation base must be the start
    // of the whole module.
    EXPECT_EQ(code.allocationBase, holder.base);
    // Writable, and executable too where a loaded library asks for an executable stack (the
    // script library does).
    const MemoryInfo stack = entryHolding(threads[0].stackStart);
    EXPECT_TRUE(stack.protect == PageReadWrite || stack.protect == PageExecuteReadWrite) << std::hex << stack.protect;
    EXPECT_EQ(stack.type, MemPrivate);
    for (const MemoryRange& range : memory)
        EXPECT_NE(entryHolding(range.start).protect, PageNoAccess) << std::hex << range.start;
    return threadId;
}
} // namespace CrashTest
