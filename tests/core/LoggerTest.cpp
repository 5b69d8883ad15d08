/*
 * Points loggers at std::stringbuf objects and compares the exact characters that arrive, which
 * covers prefix, truncation, newline and the lines dropped by level. Copies, moves, assignments
 * and setStream are checked through getStream and through the buffer in which the next message
 * lands. The shared StdOut and StdErr loggers are probed through re-pointed copies first, then
 * through gtest's capture of the real streams. Static assertions fix which argument types may
 * follow a format, and a closing table sends accepted ones through real formatting. Loggers hold
 * only a pointer to their buffer, so the tests keep it alive while they log.
 */
#include <orlo/Logger.hpp>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

using Orlo::Logger;

namespace
{
// Writes one message of each level and returns what reached the buffer.
std::string allLevels(Logger& log, std::stringbuf& buffer)
{
    // The calls run from the most severe level to the least, so a logger's level shows as the
    // point where the output stops. The result also includes anything the buffer held before the
    // call.
    log.fatal("f");
    log.error("e");
    log.warn("w");
    log.info("i");
    log.debug("d");
    return buffer.str();
}
} // namespace

TEST(Logger, WritesPrefixTextAndNewline)
{
    std::stringbuf buffer;
    Logger log(&buffer, Logger::Level_Info);
    log.info("x=%d", 5);
    EXPECT_EQ(buffer.str(), "[INFO] x=5\n");
}

TEST(Logger, WritesEveryLevelUpToItsOwnAndDropsTheRest)
{
    struct Case
    {
        Logger::Level level;
        const char* written;
    };
    // Each row extends the one above by a single line, which shows that a logger's own level is
    // still written and the next one is not.
    const Case cases[] = {
        {Logger::Level_Fatal, "[FATAL] f\n"},
        {Logger::Level_Error, "[FATAL] f\n[ERROR] e\n"},
        {Logger::Level_Warn, "[FATAL] f\n[ERROR] e\n[WARN] w\n"},
        {Logger::Level_Info, "[FATAL] f\n[ERROR] e\n[WARN] w\n[INFO] i\n"},
        {Logger::Level_Debug, "[FATAL] f\n[ERROR] e\n[WARN] w\n[INFO] i\n[DEBUG] d\n"},
    };
    for (const Case& c : cases) {
        std::stringbuf buffer;
        Logger log(&buffer, c.level);
        EXPECT_EQ(allLevels(log, buffer), c.written) << "logger level " << int(c.level);
    }
}

TEST(Logger, InfoOnAWarnLoggerLeavesTheBufferEmpty)
{
    std::stringbuf buffer;
    Logger log(&buffer, Logger::Level_Warn);
    log.info("x=%d", 5);
    EXPECT_EQ(buffer.str(), "");
}

TEST(Logger, DroppedMessageIsNeverFormatted)
{
    // %s with a null pointer would crash if the message were formatted.
    std::stringbuf buffer;
    Logger log(&buffer, Logger::Level_Error);
    log.debug("%s", static_cast<const char*>(nullptr));
    EXPECT_EQ(buffer.str(), "");
}

TEST(Logger, TextIsCutToTheFormatLengthPlus32)
{
    std::stringbuf buffer;
    Logger log(&buffer, Logger::Level_Info);
    const std::string forty(40, 'a');
    // The format "%s" has 2 characters, so the limit is 2 + 32 = 34 and six of the forty letters
    // are lost. Prefix and newline lie outside the limit and stay whole.
    log.error("%s", forty.c_str());
    EXPECT_EQ(buffer.str(), "[ERROR] " + std::string(34, 'a') + "\n");
}

TEST(Logger, TextIsNeverLongerThan512)
{
    std::stringbuf buffer;
    Logger log(&buffer, Logger::Level_Info);
    std::string format(600, 'b');
    // The format length plus 32 would allow 632 characters, but the cap of 512 applies first. The
    // 'c' at index 520 lies past that cap and must not show up in the output.
    format[520] = 'c';
    log.warn(format);
    EXPECT_EQ(buffer.str(), "[WARN] " + std::string(512, 'b') + "\n");

    std::stringbuf exact;
    Logger exactLog(&exact, Logger::Level_Info);
    const std::string hundred(100, 'y');
    // Here both limits meet: the format has 478 + 2 = 480 characters, and 480 + 32 = 512. After
    // the 478 letters z there is room for 34 of the hundred letters y.
    exactLog.info(std::string(478, 'z') + "%s", hundred.c_str());
    EXPECT_EQ(exact.str(), "[INFO] " + std::string(478, 'z') + std::string(34, 'y') + "\n");
}

TEST(Logger, PercentCOfZeroWritesANulCharacter)
{
    std::stringbuf buffer;
    Logger log(&buffer, Logger::Level_Info);
    log.info("a%cb", 0);
    // The length 11 counts 7 characters of prefix, then a, the NUL, b and the newline. Without it
    // the expected string would end at the NUL.
    EXPECT_EQ(buffer.str(), std::string("[INFO] a\0b\n", 11));
}

TEST(Logger, DefaultLoggerIsAtWarnLevelAndSilentUntilGivenAStream)
{
    Logger log;
    EXPECT_EQ(log.getStream(), nullptr);
    // Text logged without a stream is discarded, not kept for later: "lost" is missing from the
    // buffer that is attached next.
    log.fatal("lost");

    std::stringbuf buffer;
    log.setStream(&buffer);
    EXPECT_EQ(allLevels(log, buffer), "[FATAL] f\n[ERROR] e\n[WARN] w\n");
}

TEST(Logger, SetStreamRepointsTheLoggerAtASecondBuffer)
{
    std::stringbuf first, second;
    Logger log(&first, Logger::Level_Info);
    log.info("one");
    log.setStream(&second);
    EXPECT_EQ(log.getStream(), &second);
    log.info("two");
    EXPECT_EQ(first.str(), "[INFO] one\n");
    EXPECT_EQ(second.str(), "[INFO] two\n");
}

TEST(Logger, NullBufferWritesNothingAndSetStreamRecoversTheLogger)
{
    Logger log(nullptr, Logger::Level_Debug);
    log.error("into nothing");
    EXPECT_EQ(log.getStream(), nullptr);

    std::stringbuf buffer;
    log.setStream(&buffer);
    log.error("back");
    EXPECT_EQ(buffer.str(), "[ERROR] back\n");
}

TEST(Logger, MovedFromLoggerWritesNothing)
{
    std::stringbuf buffer;
    Logger source(&buffer, Logger::Level_Info);
    // The move hands over both the buffer and the level, and leaves the source with a null stream.
    // Logging through the source afterwards is still allowed and writes nothing.
    Logger target(std::move(source));
    source.error("lost");
    target.info("kept");
    EXPECT_EQ(source.getStream(), nullptr);
    EXPECT_EQ(buffer.str(), "[INFO] kept\n");
}

TEST(Logger, CopyWritesIntoTheSameBufferAndOutlivesTheSource)
{
    std::stringbuf buffer;
    // Held on the heap so that it can be destroyed in the middle of the test while the copy goes
    // on writing.
    auto source = std::make_unique<Logger>(&buffer, Logger::Level_Warn);
    Logger copy(*source);
    EXPECT_EQ(copy.getStream(), &buffer);
    source->warn("a");
    source.reset();
    copy.warn("b");
    copy.info("dropped at the source's level");
    EXPECT_EQ(buffer.str(), "[WARN] a\n[WARN] b\n");

    // Re-pointing the copy leaves the source where it was.
    Logger original(&buffer, Logger::Level_Warn);
    Logger other(original);
    std::stringbuf elsewhere;
    other.setStream(&elsewhere);
    EXPECT_EQ(original.getStream(), &buffer);
}

TEST(Logger, AssignmentTakesLevelAndBufferOfTheSource)
{
    std::stringbuf before, after;
    // Starts at the strictest level, so the debug line below can only get through if assignment
    // replaced the level as well as the buffer.
    Logger target(&before, Logger::Level_Fatal);
    const Logger source(&after, Logger::Level_Debug);
    target = source;
    EXPECT_EQ(target.getStream(), &after);
    target.debug("d");
    EXPECT_EQ(after.str(), "[DEBUG] d\n");
    EXPECT_EQ(before.str(), "");

    // A logger made from a level alone has no stream, and assigning it takes away the stream that
    // the target had.
    target = Logger(Logger::Level_Info);
    EXPECT_EQ(target.getStream(), nullptr);
}

TEST(Logger, SharedLoggersWriteToTheStandardStreamsAtTheirLevels)
{
    EXPECT_EQ(Logger::StdOut.getStream(), std::cout.rdbuf());
    EXPECT_EQ(Logger::StdErr.getStream(), std::cerr.rdbuf());

    // A copy keeps the level, so the levels can be read from what a copy lets through.
    std::stringbuf out, err;
    // Copies are re-pointed instead of the shared loggers themselves, which must stay attached to
    // the standard streams for the captures below and for other users in the program.
    Logger stdOut(Logger::StdOut), stdErr(Logger::StdErr);
    stdOut.setStream(&out);
    stdErr.setStream(&err);
    EXPECT_EQ(allLevels(stdOut, out), "[FATAL] f\n[ERROR] e\n");
    EXPECT_EQ(allLevels(stdErr, err), "[FATAL] f\n[ERROR] e\n[WARN] w\n[INFO] i\n");

    // The capture sees what really leaves through standard output. StdOut stops at errors, so the
    // warning must be absent; StdErr, captured next, goes as far as info.
    testing::internal::CaptureStdout();
    Logger::StdOut.warn("hidden");
    Logger::StdOut.error("shown %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[ERROR] shown 1\n");

    testing::internal::CaptureStderr();
    Logger::StdErr.debug("hidden");
    Logger::StdErr.info("shown %d", 2);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[INFO] shown 2\n");
}

namespace
{
enum Plain
{
    PlainSeven = 7
};
// Unlike Plain, this type has no implicit conversion to int, so it needs acceptance of its own.
// Its underlying type int is what %d reads.
enum class Scoped : int
{
    Nine = 9
};
// Trivially copyable, so it shows that the argument check refuses class types as such and not just
// those with constructors or destructors, like std::string.
struct TwoFloats
{
    float x, y;
};
} // namespace

// What may follow a format, decided at compile time (the refusal itself is checked by compiling
// LoggerArgumentCheck.cpp, which must fail with the logger's own text).
static_assert(Logger::isPrintfArgument<int> && Logger::isPrintfArgument<const long long&> &&
                  Logger::isPrintfArgument<unsigned char> && Logger::isPrintfArgument<bool> &&
                  Logger::isPrintfArgument<double&&> && Logger::isPrintfArgument<char>,
              "numbers of every kind, by value or by reference");
static_assert(Logger::isPrintfArgument<Plain> && Logger::isPrintfArgument<const Scoped&>, "enumerations");
static_assert(Logger::isPrintfArgument<const char*> && Logger::isPrintfArgument<const char (&)[6]> &&
                  Logger::isPrintfArgument<void*> && Logger::isPrintfArgument<std::nullptr_t> &&
                  Logger::isPrintfArgument<int (*)(int)>,
              "pointers, string literals and nullptr");
static_assert(!Logger::isPrintfArgument<std::string> && !Logger::isPrintfArgument<const std::string&> &&
                  !Logger::isPrintfArgument<std::string_view> && !Logger::isPrintfArgument<TwoFloats> &&
                  !Logger::isPrintfArgument<std::stringbuf&> && !Logger::isPrintfArgument<int TwoFloats::*>,
              "class objects (trivially copyable or not) and member pointers are refused");

TEST(Logger, FormatsEveryKindOfArgumentThatPrintfReads)
{
    struct Case
    {
        const char* expected;
        // A function pointer lets each row make its own call with its own argument types. Only
        // lambdas without captures convert to it, which is why name below is static.
        void (*write)(Logger&);
    };
    static const char name[] = "array";
    // The narrow arguments (unsigned char, bool, float) must arrive as the int or double that the
    // conversions read. "(nil)" is how glibc prints a null pointer for %p.
    static const Case cases[] = {
        {"-3 4 255 1", [](Logger& log) { log.info("%d %u %d %d", -3, 4u, static_cast<unsigned char>(255), true); }},
        {"9000000000 x 2.50 0.25",
         [](Logger& log) { log.info("%lld %c %.2f %.2f", 9000000000LL, 'x', 2.5, 0.25f); }},
        {"7 9", [](Logger& log) { log.info("%d %d", PlainSeven, Scoped::Nine); }},
        {"text array", [](Logger& log) { log.info("%s %s", "text", name); }},
        {"(nil) (nil)", [](Logger& log) { log.info("%p %p", nullptr, static_cast<void*>(nullptr)); }},
        {"held c_str", [](Logger& log) {
             // Both pointers stay valid during the call: held lives until the lambda returns, and
             // the temporary string lives until the end of the full expression containing the
             // call.
             const std::string held = "held";
             log.info("%s %s", held.c_str(), std::string("c_str").c_str());
         }},
    };
    for (const Case& c : cases) {
        std::stringbuf buffer;
        Logger log(&buffer, Logger::Level_Info);
        c.write(log);
        EXPECT_EQ(buffer.str(), std::string("[INFO] ") + c.expected + "\n");
    }
}
