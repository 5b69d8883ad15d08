#ifndef ORLO_TEST_PROCESS_HPP
#define ORLO_TEST_PROCESS_HPP

// orlo-run run as a user would, for the tests of the host program.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace OrloTest
{
/// orlo-run started with arguments; its standard output is read line by line, its standard
/// error at the end.
class Process
{
public:
    /// `environment` holds "NAME=value" entries; empty, orlo-run gets the test's own.
    explicit Process(const std::vector<std::string>& args, const std::string& workingFolder = "",
                     const std::vector<std::string>& environment = {})
    {
        int out[2];
        int err[2];
        if (pipe(out) != 0 || pipe(err) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        if (!workingFolder.empty())
            posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());

        std::vector<std::string> all{ORLO_RUN_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables = environment;
        std::vector<char*> envp;
        for (std::string& v : variables)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&mPid, ORLO_RUN_PATH, &actions, nullptr, argv.data(),
                                   environment.empty() ? environ : envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        if (rc != 0)
            throw std::runtime_error("cannot start orlo-run");
        mOut = fdopen(out[0], "r");
        mErr = fdopen(err[0], "r");
    }

    ~Process()
    {
        if (mPid > 0)
            wait();
    }

    /// The next line of standard output without its line end; false at the end of the output.
    bool readLine(std::string& line)
    {
        line.clear();
        int c;
        while ((c = std::fgetc(mOut)) != EOF && c != '\n')
            line.push_back(static_cast<char>(c));
        if (c == EOF && line.empty())
            return false;
        mStdout += line + "\n";
        return true;
    }

    /// Reads what is left and waits for the exit; returns the exit status.
    int wait()
    {
        std::string line;
        while (readLine(line)) {
        }
        int c;
        while ((c = std::fgetc(mErr)) != EOF)
            mStderr.push_back(static_cast<char>(c));
        std::fclose(mOut);
        std::fclose(mErr);
        int status = 0;
        while (waitpid(mPid, &status, 0) < 0 && errno == EINTR) {
        }
        mPid = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    /// Asks the program to end (SIGTERM).
    void terminate() const { kill(mPid, SIGTERM); }

    const std::string& out() const { return mStdout; }
    const std::string& err() const { return mStderr; }

private:
    pid_t mPid = 0;
    std::FILE* mOut = nullptr;
    std::FILE* mErr = nullptr;
    std::string mStdout;
    std::string mStderr;
};

/// Fails the test unless every one of `lines` is a whole line of `out`, in this order.
inline void expectLinesInOrder(const std::string& out, const std::vector<std::string>& lines)
{
    std::size_t from = 0;
    for (const std::string& line : lines) {
        const std::size_t at = out.find("\n" + line + "\n", from == 0 ? 0 : from - 1);
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << line << "\n" << out;
        from = at + line.size() + 2;
    }
}

// The lines of a script component class `name` that implements IComponent, with `body` inside.
inline std::string component(const std::string& name, const std::string& body)
{
    return "class " + name + " : IComponent {\n"
           "    Entity@ mEntity;\n"
           "    Entity@ get_Entity() const { return mEntity; }\n"
           "    void set_Entity(Entity@ e) { @mEntity = e; }\n" + body + "}\n";
}

// A main that registers the classes and makes one entity of each.
inline std::string mainMaking(const std::vector<std::string>& classes)
{
    std::string code = "void main() {\n";
    for (const std::string& name : classes)
        code += "    RegisterEntity(" + name + "(), array<string>());\n    CreateEntity(\"Script." + name + "\");\n";
    return code + "}\n";
}

/// The test's environment with `name` set to `value`, or without it when `value` is null.
inline std::vector<std::string> environmentWith(const std::string& name, const char* value)
{
    std::vector<std::string> variables;
    for (char** v = environ; *v; ++v)
        if (std::string(*v).rfind(name + "=", 0) != 0)
            variables.emplace_back(*v);
    if (value)
        variables.push_back(name + "=" + value);
    // An empty list would mean the test's own environment.
    if (variables.empty())
        variables.push_back("ORLO_TEST=1");
    return variables;
}
} // namespace OrloTest

#endif
