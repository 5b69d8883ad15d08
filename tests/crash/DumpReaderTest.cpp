// Real readers on a real dump: the small crash host dies with three threads alive, and lldb and
// a minidump stack walker must read what it wrote. Each test skips where its reader is missing.
#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <glob.h>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
const char* const Host = ORLO_CRASH_HOST;

struct Result
{
    int status = -1; // the exit code, or -1 when the command did not exit by itself
    std::string out;
    std::string err;
};

std::string quoted(const std::string& text)
{
    std::string result = "'";
    for (const char c : text)
        result += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return result + "'";
}

// Runs a shell command in `dir`, its outputs caught in files there.
Result run(const OrloTest::TempDir& dir, const std::string& command)
{
    const std::string out = dir / "command.out";
    const std::string err = dir / "command.err";
    const std::string line = "cd " + quoted(dir.path()) + " && { " + command + "; } >" + quoted(out) + " 2>" + quoted(err);
    const int status = std::system(line.c_str());
    Result result;
    result.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = OrloTest::readFile(out);
    result.err = OrloTest::readFile(err);
    return result;
}

bool executable(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program `name` on the PATH, or an empty string.
std::string onPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::istringstream folders(path != nullptr ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');)
        if (!folder.empty() && executable(folder + "/" + name))
            return folder + "/" + name;
    return "";
}

// The first path that `pattern` matches, or an empty string.
std::string firstMatch(const std::string& pattern)
{
    glob_t found{};
    std::string result;
    if (glob(pattern.c_str(), 0, nullptr, &found) == 0 && found.gl_pathc != 0)
        result = found.gl_pathv[0];
    globfree(&found);
    return result;
}

// Lines of `text` that a reader logged as errors about the dump. The stack walker's unwinder
// also logs, as errors, the rules it cannot apply to frames that it found by scanning the stack
// beyond the real ones (they name registers that such a frame does not give back); those say
// nothing about the dump and are left out.
std::vector<std::string> errorLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (line.find(": ERROR:") != std::string::npos && line.find("postfix_evaluator") == std::string::npos &&
            line.find("stackwalker") == std::string::npos)
            lines.push_back(line);
    return lines;
}

std::string joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// What the host left: its dump and its three thread ids (main, waiter, spinner).
struct Crash
{
    std::string dump;
    std::vector<std::string> ids;
    std::string pid() const { return ids.empty() ? "" : ids[0]; }
};

Crash crashTheHost(const OrloTest::TempDir& dir)
{
    const Result host = run(dir, "ulimit -c 0; printf '\\n' | " + quoted(Host));
    Crash crash;
    const std::string dump = firstMatch(dir / "dumps/*.dmp");
    if (dump.empty()) {
        ADD_FAILURE() << "the host wrote no dump; status " << host.status << ", output:\n" << host.out << host.err;
        return crash;
    }
    crash.dump = dump;
    std::istringstream ids(OrloTest::readFile(dir / "threads.txt"));
    for (std::string id; ids >> id;)
        crash.ids.push_back(id);
    EXPECT_EQ(crash.ids.size(), 3u);
    return crash;
}
} // namespace

TEST(DumpReaders, LldbShowsEveryThreadWithABacktraceThatNamesItsFunctions)
{
    const std::string lldb = onPath("lldb");
    if (lldb.empty())
        GTEST_SKIP() << "lldb is not installed (Debian package lldb)";
    OrloTest::TempDir dir;
    const Crash crash = crashTheHost(dir);
    if (crash.ids.size() != 3)
        return;

    // Debian's lldb looks for its Python part in a folder where it is not; pointed at the right
    // one, it prints no tracebacks.
    std::string environment;
    const std::string python = firstMatch("/usr/lib/llvm-*/lib/python3*/dist-packages/lldb/embedded_interpreter.py");
    if (!python.empty())
        environment = "PYTHONPATH=" + quoted(python.substr(0, python.rfind("/lldb/"))) + " ";
    const Result read = run(dir, environment + "timeout 120 " + quoted(lldb) + " -x -b -c " + quoted(crash.dump) + " " +
                                     quoted(Host) + " -o 'thread list' -o 'bt all' </dev/null");
    ASSERT_EQ(read.status, 0) << read.out << read.err;

    // "thread #N: tid = T, ..." from the list; then each backtrace under its "thread #N" line.
    std::map<std::string, std::string> idOf;
    std::map<std::string, std::string> backtraceOf;
    const std::regex listed(R"(^\s*\*?\s*thread #(\d+): tid = (\d+))");
    const std::regex header(R"(^\s*\*?\s*thread #(\d+)(,|$))");
    std::istringstream lines(read.out);
    std::string current;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_search(line, match, listed)) {
            idOf[match[1]] = match[2];
        } else if (std::regex_search(line, match, header)) {
            current = match[1];
            backtraceOf[current] += line + "\n";
        } else if (!current.empty()) {
            backtraceOf[current] += line + "\n";
        }
    }
    std::map<std::string, std::string> byId; // thread id -> its backtrace
    for (const auto& entry : idOf)
        byId[entry.second] = backtraceOf[entry.first];
    ASSERT_EQ(byId.size(), 3u) << read.out;

    const struct
    {
        std::size_t thread;
        std::vector<std::string> frames;
    } expected[] = {
        {0, {"stop reason = signal SIGSEGV", "`crashWhileOthersRun()", "`main"}},
        {1, {"`waitOnCondition()"}},
        {2, {"`spinForever()"}},
    };
    for (const auto& e : expected) {
        const std::string& id = crash.ids[e.thread];
        ASSERT_EQ(byId.count(id), 1u) << "thread " << id << " is missing:\n" << read.out;
        for (const std::string& frame : e.frames)
            EXPECT_NE(byId[id].find(frame), std::string::npos) << "thread " << id << ": " << frame << "\n" << byId[id];
    }
}

TEST(DumpReaders, TheStackWalkerWalksTheCrashToMainAndEveryStreamReadsWithoutAnError)
{
    const char* given = std::getenv("ORLO_DUMP_TOOLS");
    const std::string tools = given != nullptr && *given != '\0' ? given : ORLO_DUMP_TOOLS_DEFAULT;
    for (const char* tool : {"minidump_stackwalk", "minidump_dump", "dump_syms"})
        if (!executable(tools + "/" + tool))
            GTEST_SKIP() << "no " << tool << " in " << tools << " (npm package minidump; .ci/run installs it there)";
    OrloTest::TempDir dir;
    const Crash crash = crashTheHost(dir);
    if (crash.ids.size() != 3)
        return;

    // Every stream, the process record and the memory map among them, read without an error.
    const Result streams = run(dir, quoted(tools + "/minidump_dump") + " " + quoted(crash.dump));
    EXPECT_EQ(streams.status, 0) << streams.err;
    EXPECT_EQ(joined(errorLines(streams.err)), "");
    EXPECT_TRUE(std::regex_search(streams.out, std::regex("process_id += " + crash.pid() + "\n"))) << streams.out;
    EXPECT_TRUE(std::regex_search(streams.out, std::regex("MinidumpMemoryInfoList\n +info_count = [1-9]")));

    // The host's symbols where the walker looks for them: <name>/<id>/<name>.sym.
    const Result symbols = run(dir, quoted(tools + "/dump_syms") + " " + quoted(Host));
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    std::smatch module;
    const std::string firstLine = symbols.out.substr(0, symbols.out.find('\n'));
    ASSERT_TRUE(std::regex_match(firstLine, module, std::regex(R"(MODULE Linux x86_64 ([0-9A-F]+) (\S+))"))) << firstLine;
    const std::string folder = "symbols/" + module[2].str() + "/" + module[1].str();
    ASSERT_EQ(run(dir, "mkdir -p " + folder).status, 0);
    std::ofstream(dir / (folder + "/" + module[2].str() + ".sym")) << symbols.out;

    const Result walk = run(dir, quoted(tools + "/minidump_stackwalk") + " -m " + quoted(crash.dump) + " symbols");
    ASSERT_EQ(walk.status, 0) << walk.err;
    EXPECT_EQ(joined(errorLines(walk.err)), "");
    // "Crash|<reason>|<address>|<thread>", then "<thread>|<frame>|<module>|<function>|..." lines.
    std::smatch crashLine;
    ASSERT_TRUE(std::regex_search(walk.out, crashLine, std::regex(R"(\nCrash\|SIGSEGV[^|]*\|[^|]*\|(\d+)\n)"))) << walk.out;
    const std::string crashed = crashLine[1];
    std::set<std::string> threads;
    std::vector<std::string> functions; // of the crashing thread, frame by frame
    std::istringstream lines(walk.out);
    for (std::string line; std::getline(lines, line);) {
        std::smatch frame;
        if (!std::regex_match(line, frame, std::regex(R"((\d+)\|(\d+)\|([^|]*)\|([^|]*)\|.*)")))
            continue;
        threads.insert(frame[1]);
        if (frame[1] == crashed) {
            EXPECT_EQ(std::stoul(frame[2]), functions.size()) << line;
            functions.push_back(frame[4]);
        }
    }
    EXPECT_EQ(threads.size(), 3u) << walk.out;
    ASSERT_GE(functions.size(), 2u) << walk.out;
    EXPECT_EQ(functions[0], "crashWhileOthersRun()");
    EXPECT_EQ(functions[1], "main") << walk.out;
}
