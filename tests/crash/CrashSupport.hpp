// What the crash-dump suites share: running a child that crashes on purpose, and reading the
// minidump it wrote.
#ifndef ORLO_TEST_CRASHSUPPORT_HPP
#define ORLO_TEST_CRASHSUPPORT_HPP

#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace CrashTest
{
extern const std::string Contact;
extern const char* const Prompt;

/// What the user is told after a written dump named `dumpName`, the prompt included.
std::string writtenText(const std::string& dumpName);

/// Writes to a page that cannot be written.
void crashSegv();

/// Installs the crash handler, then crashes by `crash`.
void installHandlerAnd(void (*crash)());

// ---- the child process ----------------------------------------------------------------------

struct ChildRun
{
    std::string output;
    pid_t pid = 0;
    int status = 0;
    bool waitedForEnter = false; // still running after the prompt, before any input came
};

enum class Answer
{
    Enter,     // the user presses Enter
    EndInput,  // standard input ends
    Nothing    // nothing is ever written; the child must not wait for it
};

/// Runs `body` in a child whose working directory is `dir`, with pipes for its standard input
/// and output, answering the prompt as `answer` says.
ChildRun runChild(const std::string& dir, const std::function<void()>& body, Answer answer);

/// The names in a folder, "." and ".." left out.
std::vector<std::string> listFolder(const std::string& path);

/// The path of the running program.
std::string executablePath();

/// The build id of the loaded object whose path holds `part`, as the loader sees it.
std::string loadedBuildId(const std::string& part);

// ---- reading a minidump ---------------------------------------------------------------------

struct Module
{
    std::uint64_t base;
    std::uint32_t size;
    std::string name;
    std::string codeView; // the code-view record
};

struct ThreadRecord
{
    std::uint32_t id;
    std::uint64_t stackStart;
    std::uint32_t stackSize;
    std::uint32_t stackRva;
    std::uint32_t contextSize;
    std::uint32_t contextRva;
};

struct MemoryRange
{
    std::uint64_t start;
    std::uint32_t size;
    std::uint32_t rva;
};

struct MemoryInfo
{
    std::uint64_t base;
    std::uint64_t allocationBase;
    std::uint64_t size;
    std::uint32_t state;
    std::uint32_t protect;
    std::uint32_t type;
};

struct Dump
{
    std::string bytes;

    template <typename T>
    T at(std::uint64_t offset) const
    {
        T value{};
        if (offset + sizeof(T) > bytes.size())
            throw std::out_of_range("read past the end of the dump at " + std::to_string(offset));
        std::memcpy(&value, bytes.data() + offset, sizeof(T));
        return value;
    }

    std::uint32_t u32(std::uint64_t offset) const;
    std::uint64_t u64(std::uint64_t offset) const;

    struct Stream
    {
        std::uint32_t size = 0;
        std::uint32_t rva = 0;
    };

    /// The stream of `type` from the directory; fails the test unless there is exactly one.
    Stream stream(std::uint32_t type) const;
    /// A length-prefixed UTF-16 string, narrowed (the tests only meet ASCII names).
    std::string text(std::uint32_t rva) const;

    std::vector<ThreadRecord> threads() const;
    std::vector<MemoryRange> memory() const;
    std::vector<MemoryInfo> memoryInfo() const;
    std::vector<Module> modules() const;

    /// The registers of a thread record: its context flags and two of its registers.
    std::uint32_t contextFlags(const ThreadRecord& thread) const { return u32(thread.contextRva + 48ull); }
    std::uint64_t rsp(const ThreadRecord& thread) const { return u64(thread.contextRva + 152ull); }
    std::uint64_t rip(const ThreadRecord& thread) const { return u64(thread.contextRva + 248ull); }
    /// Whether the thread's stack as kept holds the 8 bytes of `value`.
    bool stackHolds(const ThreadRecord& thread, std::uint64_t value) const;
    /// The module whose image holds `address`, or an empty name.
    Module moduleHolding(std::uint64_t address) const;
};

/// Checks the dump's structure and what it says about the crash of `process`; returns the
/// crashing thread.
std::uint32_t checkDump(const Dump& dump, int signal, pid_t process, bool overflow = false);
} // namespace CrashTest

#endif
