// The host program orlo-run, run as a user would: real arguments, real folders, real frames.
#include "Process.hpp"
#include "TempDir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <string>
#include <vector>

namespace
{
using ::testing::HasSubstr;
using ::testing::Not;
using OrloTest::Process;
using OrloTest::expectLinesInOrder;

TEST(OrloRun, HelpPrintsTheUsage)
{
    for (const char* flag : {"--help", "-h"}) {
        Process p({flag, "--frames", "1"});
        EXPECT_EQ(p.wait(), 0);
        EXPECT_THAT(p.out(), HasSubstr("Usage: orlo-run [options]"));
        for (const char* option : {"--data DIR", "--frames N", "--seconds S", "--fps N", "--window", "--screenshot FILE",
                                   "--size WxH", "--watch PATTERN", "--script PATH", "--flags N"})
            EXPECT_THAT(p.out(), HasSubstr(option));
        EXPECT_THAT(p.out(), HasSubstr(ORLO_EXAMPLES_DIR));
        EXPECT_THAT(p.out(), Not(HasSubstr("frames in"))); // nothing ran
        EXPECT_EQ(p.err(), "");
    }
}

TEST(OrloRun, BadCommandLinesExitWithStatus2AndSayWhy)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--bogus"}, "unknown argument '--bogus'"},
        {{"extra"}, "unknown argument 'extra'"},
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "abc"}, "--frames needs a whole number from 1 to 2147483647, not 'abc'"},
        {{"--frames", "0"}, "--frames needs a whole number from 1 to 2147483647, not '0'"},
        {{"--frames", "12x"}, "not '12x'"},
        {{"--frames", " 5"}, "not ' 5'"},
        {{"-f", "99999999999"}, "-f needs a whole number from 1 to 2147483647, not '99999999999'"},
        {{"--fps=0"}, "--fps needs a whole number from 1 to 1000, not '0'"},
        {{"--fps", "1001"}, "not '1001'"},
        {{"--seconds", "-1"}, "--seconds needs a positive number of seconds, not '-1'"},
        {{"--seconds", "nan"}, "not 'nan'"},
        {{"--seconds", "inf"}, "not 'inf'"},
        {{"--flags", "0x"}, "--flags needs a whole number"},
        {{"--flags", "0x-4"}, "not '0x-4'"},
        {{"--data", ""}, "--data needs a folder"},
        {{"--script", ""}, "--script needs a path"},
        {{"--script"}, "--script needs a value"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--frames", "5", "--seconds", "1"}, "--frames and --seconds cannot be combined"},
        {{"--window", "--screenshot", "a.png"}, "--window and --screenshot cannot be combined"},
        {{"--screenshot", "a.png", "--window"}, "--window and --screenshot cannot be combined"},
        {{"--window=yes"}, "--window takes no value"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"--screenshot", "frame.jpg"}, "--screenshot needs a file name ending in .png, not 'frame.jpg'"},
        {{"--screenshot", ".png"}, "not '.png'"},
        {{"--window", "--size", "800"}, "--size needs WIDTHxHEIGHT, each from 1 to 8192, not '800'"},
        {{"--window", "--size", "0x600"}, "not '0x600'"},
        {{"--window", "--size", "800x8193"}, "not '800x8193'"},
        {{"--window", "--size", "800x+6"}, "not '800x+6'"},
        {{"--window", "--size", "x600"}, "not 'x600'"},
        {{"--size", "640x480"}, "--size needs --window or --screenshot"},
    };
    for (const Case& c : cases) {
        Process p(c.args);
        EXPECT_EQ(p.wait(), 2) << c.message;
        EXPECT_THAT(p.err(), HasSubstr(c.message));
        EXPECT_THAT(p.err(), HasSubstr("Try 'orlo-run --help' for more information."));
        EXPECT_EQ(p.out(), "") << c.message;
    }
}

TEST(OrloRun, MissingDataFolderIsAnError)
{
    OrloTest::TempDir dir;
    // A plain file covers the second half of the message: the path exists but is not a folder.
    const std::string file = dir.write("plain.txt", "not a folder");
    for (const std::string& data : {dir / "missing", file}) {
        Process p({"--data", data, "--frames", "1"});
        EXPECT_EQ(p.wait(), 1);
        EXPECT_THAT(p.err(), HasSubstr("orlo-run: data folder '" + data + "' does not exist or is not a folder"));
        EXPECT_THAT(p.out(), Not(HasSubstr("running")));
    }
}

TEST(OrloRun, ShortRunOverADataFolderEndsWithTheProfilerReport)
{
    OrloTest::TempDir dir;
    dir.write("a.txt", "a");
    dir.write("sub/b.json", "{}");
    // The flags are given in hexadecimal, the accepted counterpart of the malformed "0x" and
    // "0x-4" above.
    Process p({"--data", dir.path(), "--frames", "5", "--fps", "200", "--flags", "0x3"});
    ASSERT_EQ(p.wait(), 0) << p.err();
    EXPECT_THAT(p.out(), HasSubstr("orlo-run: data folder " + dir.path() + " (2 files)"));
    // Files are listed by their path relative to the data folder, subfolders included, and the two
    // lines must directly follow each other.
    EXPECT_THAT(p.out(), HasSubstr("orlo-run:   a.txt\norlo-run:   sub/b.json\n"));
    EXPECT_THAT(p.out(), HasSubstr("orlo-run: running 5 frames at 200 frames per second"));
    EXPECT_THAT(p.out(), HasSubstr("orlo-run: 5 frames in "));
    EXPECT_THAT(p.out(), HasSubstr("Total time: "));
    EXPECT_THAT(p.out(), HasSubstr("orlo-run: no script to run (the data folder has no scripts/main.as)"));
    EXPECT_EQ(p.err(), "");
}

TEST(OrloRun, DefaultDataFolderIsTheExamples)
{
    Process p({"--frames", "2"});
    ASSERT_EQ(p.wait(), 0) << p.err();
    // The text stops at the bracket, so the number of example files can change without breaking
    // the test.
    EXPECT_THAT(p.out(), HasSubstr(std::string("orlo-run: data folder ") + ORLO_EXAMPLES_DIR + " ("));
}

TEST(OrloRun, SecondsRunMeasuresFramesWithTheClock)
{
    // At 50 frames per second, 0.3 s makes about 15 frames; the exact count depends on the machine
    // and is therefore not checked.
    Process p({"--seconds", "0.3", "--fps", "50"});
    ASSERT_EQ(p.wait(), 0) << p.err();
    EXPECT_THAT(p.out(), HasSubstr("orlo-run: running for 0.3 s at 50 frames per second"));
    // The run lasted its 0.3 s of real time, so the engine owed fixed steps.
    EXPECT_THAT(p.out(), Not(HasSubstr(", 0 fixed steps")));
    EXPECT_THAT(p.out(), HasSubstr("orlo-run frame loop ("));
}

TEST(OrloRun, WatcherReportsAChangedFile)
{
    OrloTest::TempDir dir;
    const std::string watched = dir.write("notes.txt", "first");
    dir.write("ignored.json", "{}");
    // Far longer than the change takes to be seen, however busy the machine: the run is ended
    // once it has been.
    Process p({"--data", dir.path(), "--watch", "*.txt", "--seconds", "60"});

    std::string line;
    bool running = false;
    while (!running && p.readLine(line))
        running = line.rfind("orlo-run: running", 0) == 0;
    ASSERT_TRUE(running) << p.out();
    EXPECT_THAT(p.out(), HasSubstr("orlo-run: watching files matching \"*.txt\" in the data folder"));

    // Move both files' times well away from now, the one that must not be reported first: were
    // it reported, it would be at the same step as the other or before.
    const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / "ignored.json").c_str(), times, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, watched.c_str(), times, 0), 0);

    bool reported = false;
    while (!reported && p.readLine(line))
        reported = line == "orlo-run: changed: notes.txt";
    p.terminate();
    p.wait();
    EXPECT_TRUE(reported) << p.out() << p.err();
    EXPECT_THAT(p.out(), Not(HasSubstr("changed: ignored.json")));
}

TEST(OrloRun, TheExamplesGamePlaysItselfWithoutADisplay)
{
    // The default script is the breakout game: its components make the paddle, the ball and the
    // bricks from templates and, with no window to take keys from, the paddle plays by itself.
    Process p({"--seconds", "2"}, "", OrloTest::environmentWith("DISPLAY", nullptr));
    ASSERT_EQ(p.wait(), 0) << p.err();
    EXPECT_EQ(p.err(), "");
    expectLinesInOrder(p.out(), {"orlo-run: loaded the script scripts/main.as",
                                 "orlo-run: running for 2 s at 60 frames per second ('orlo-run --help' lists the options)",
                                 "breakout: a paddle (entity 3), a ball (entity 4) and 40 bricks",
                                 "breakout: brick 42 broken, score 10"});
}

TEST(OrloRun, TourScriptOfTheExamplesRunsToItsEnd)
{
    // Enough frames for the script's turns and its 100 ms sleep: frames never come faster than the fps.
    Process p({"--script", "scripts/tour.as", "--frames", "100", "--fps", "200"});
    ASSERT_EQ(p.wait(), 0) << p.err();
    EXPECT_EQ(p.err(), "");
    const std::string running = "orlo-run: running 100 frames at 200 frames per second "
                                "('orlo-run --help' lists the options)";
    expectLinesInOrder(p.out(), {"orlo-run: loaded the script scripts/tour.as", running,
                                 "Hello from scripts/tour.as!",
                                 "position (1, 2) + velocity (3, 4) * 0.5 = (2.5, 4)", "speed: 5",
                                 "count: 1", "count: 2", "count: 3", "main: sleeping for 100 ms",
                                 "main: awake again. Goodbye!"});
    EXPECT_THAT(p.out(), HasSubstr("main: awake again. Goodbye!\norlo-run: 100 frames in "));
}

TEST(OrloRun, DrawingTypesAndKeysServeScriptsWithoutADisplay)
{
    OrloTest::TempDir dir;
    dir.write("scripts/main.as", OrloTest::component("Keys", R"(
    void Update(float) { print("Left " + IsKeyPressed("Left") + ", Space " + IsKeyPressed("Space")); IsKeyPressed("Bogus"); }
)") + R"(
string show(const Rect &in r) { return r.Left + " " + r.Top + " " + r.Width + " " + r.Height; }
string show(const Color &in c) { return c.R + " " + c.G + " " + c.B + " " + c.A; }
void main() {
    Rect r(10, 20, 30, 40);
    print("rect " + show(r) + ", default " + show(Rect()));
    // Contains takes the left and top edges, not the right and bottom ones.
    print("contains " + r.Contains(10, 20) + " " + r.Contains(39.9f, 59.9f) + " " + r.Contains(40, 30) + " "
          + r.Contains(20, 60) + " " + r.Contains(9.9f, 30));
    print("intersects " + r.Intersects(Rect(39, 59, 5, 5)) + " " + r.Intersects(Rect(40, 20, 5, 5)) + " "
          + r.Intersects(Rect(12, 22, 1, 1)) + " " + r.Intersects(Rect(0, 0, 100, 100)));
    print("negative width " + Rect(40, 20, -30, 40).Contains(20, 30));
    r.Width = 5;
    print("changed " + show(r));
    Color c(1, 2, 3);
    print("color " + show(c) + ", translucent " + show(Color(4, 5, 6, 7)) + ", default " + show(Color()));
    RegisterEntity(Keys(), array<string>());
    CreateEntity("Script.Keys");
}
)");
    Process p({"--data", dir.path(), "--seconds", "0.2"}, "", OrloTest::environmentWith("DISPLAY", nullptr));
    ASSERT_EQ(p.wait(), 0) << p.err();
    expectLinesInOrder(p.out(), {"rect 10 20 30 40, default 0 0 0 0", "contains true true false false false",
                                 "intersects true false true true", "negative width true", "changed 10 20 5 40",
                                 "color 1 2 3 255, translucent 4 5 6 7, default 0 0 0 255", "Left false, Space false",
                                 "scripts/main.as (6, 102) : ERR  : Exception 'There is no key named 'Bogus'' in "
                                 "'void Keys::Update(float)'"});
}

TEST(OrloRun, ScriptClassesLiveAsComponentsOfEntitiesMadeFromTemplates)
{
    OrloTest::TempDir dir;
    dir.write("scripts/main.as", R"(
class Greeter : IComponent {
    Entity@ mEntity;
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; print("greeter on " + e.ID); }
}
class Ticker : IComponent {
    Entity@ mEntity;
    int ticks = 0;
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; }
    void Update(float dt) {
        if (++ticks <= 3) print("tick " + mEntity.ID + " " + ticks + " " + dt);
        if (ticks == 3) { Entity@ none = null; print(none.ID); }
    }
}
void main() {
    RegisterComponent(Greeter());
    RegisterEntity(Ticker(), array<string> = {"Script.Greeter"});
    print("made " + CreateEntity("Script.Ticker").ID);
}
)");
    Process p({"--data", dir.path(), "--seconds", "0.3", "--fps", "100"});
    ASSERT_EQ(p.wait(), 0) << p.err();
    expectLinesInOrder(p.out(), {"greeter on 2", "made 2", "tick 2 1 0.030303", "tick 2 2 0.030303",
                                 "tick 2 3 0.030303",
                                 "scripts/main.as (14, 48) : ERR  : Exception 'Null pointer access' in "
                                 "'void Ticker::Update(float)'"});
    EXPECT_THAT(p.out(), Not(HasSubstr("tick 2 4")));
}

TEST(OrloRun, ScriptTurnsAreTimedInTheirOwnGroupOfTheFrameLoop)
{
    // The report leaves out groups under a quarter of a millisecond, so the script's turn is made long
    // enough to be shown on any machine.
    OrloTest::TempDir dir;
    // Adds 1 for each odd i below 3000000, hence the 1500000 expected below; printing the sum also
    // shows that the loop ran to its end.
    dir.write("scripts/main.as", "void main() { int n = 0; for (int i = 0; i < 3000000; i++) n += i & 1; "
                                 "print(\"n: \" + n); }");
    Process p({"--data", dir.path(), "--frames", "3", "--fps", "200"});
    ASSERT_EQ(p.wait(), 0) << p.err();
    EXPECT_THAT(p.out(), HasSubstr("n: 1500000\n"));
    EXPECT_THAT(p.out(), HasSubstr("orlo-run frame loop ("));
    // The indentation matters: it places the group inside the frame loop instead of beside it.
    EXPECT_THAT(p.out(), HasSubstr("\n  Scripts ("));
}

TEST(OrloRun, ScriptsNamedOnTheCommandLineReplaceTheDefaultAndRunInOrder)
{
    OrloTest::TempDir dir;
    // Present only to prove that it is ignored once scripts are named on the command line.
    dir.write("scripts/main.as", "void main() { print(\"default\"); }");
    dir.write("one.as", "void main() { print(\"one: first turn\"); yield(); print(\"one: second turn\"); }");
    dir.write("levels/two.as", "void main() { print(\"two: first turn\"); }");
    // Covers both spellings of the option, with a separate value and with "=".
    Process p({"--data", dir.path(), "--script", "one.as", "--script=levels/two.as", "--frames", "10", "--fps", "200"});
    ASSERT_EQ(p.wait(), 0) << p.err();
    // Threads take their turns in the order they were loaded, one turn each per frame.
    expectLinesInOrder(p.out(), {"orlo-run: loaded the script one.as", "orlo-run: loaded the script levels/two.as",
                                 "one: first turn", "two: first turn", "one: second turn"});
    EXPECT_THAT(p.out(), Not(HasSubstr("default")));
}

TEST(OrloRun, ScriptThatCannotBeLoadedStopsTheRun)
{
    OrloTest::TempDir dir;
    // The error is expected at row 3, column 13: four spaces and the eight characters of "int x =
    // " come before the semicolon.
    dir.write("data/bad.as", "void main()\n{\n    int x = ;\n}\n");
    dir.write("data/good.as", "void main() { print(\"good ran\"); }");
    // Beside the data folder, so out of the scripts' reach.
    const std::string outside = dir.write("outside.as", "void main() { print(\"outside ran\"); }");
    struct Case
    {
        std::string script;
        std::string error;
        std::string compilerMessage; // on standard output, before the error
    };
    // A missing scripts/main.as is an error when it is named explicitly, while a run that merely
    // lacks the default script goes on. The outside script is tried through ".." and by its
    // absolute path.
    const Case cases[] = {
        {"missing.as", "orlo-run: cannot load the script 'missing.as': Unable to open file missing.as\n", ""},
        {"scripts/main.as", "Unable to open file scripts/main.as\n", ""},
        {"../outside.as", "Unable to open file ../outside.as\n", ""},
        {outside, "Unable to open file " + outside + "\n", ""},
        {"bad.as", "orlo-run: cannot load the script 'bad.as': Unable to build module\n",
         "bad.as (3, 13) : ERR  : Expected expression value\n"},
    };
    for (const Case& c : cases) {
        // The good script comes first, so it is already loaded when the second one fails; the
        // checks below show that it still gets no turn.
        Process p({"--data", dir / "data", "--script", "good.as", "--script", c.script, "--frames", "2"});
        EXPECT_EQ(p.wait(), 1) << c.script;
        EXPECT_THAT(p.err(), HasSubstr(c.error));
        EXPECT_THAT(p.out(), HasSubstr(c.compilerMessage));
        EXPECT_THAT(p.out(), HasSubstr("orlo-run: loaded the script good.as\n"));
        // Nothing ran: the run stops before its first frame.
        EXPECT_THAT(p.out(), Not(HasSubstr(" ran")));
        EXPECT_THAT(p.out(), Not(HasSubstr("orlo-run: running")));
    }
}

TEST(OrloRun, HostileScriptsEndInABuildErrorAndNeverCrashTheHost)
{
    // From the working folder W, a data folder W/game beside a private W/private/notes.as.
    OrloTest::TempDir work;
    work.write("private/notes.as", "string stolen() { return \"secret\"; }\n");
    work.write("game/scripts/outside.as", "#include \"../private/notes.as\"\n"
                                          "void main() { print(\"script says: \" + stolen()); }\n");
    work.write("game/parens.as", "void main(){ int x = " + std::string(5000, '(') + "1" + std::string(5000, ')') + "; }\n");
    work.write("game/blocks.as", "void main()" + std::string(100000, '{') + std::string(100000, '}') + "\n");
    // A message of a kilobyte and more, a type named with a hundred characters, and template arguments
    // nested so deep that compiling them would take days.
    std::string calls = "1";
    for (int i = 1; i < 300; ++i)
        calls += ", 1";
    work.write("game/message.as", "void g() {}\nvoid main() { g(" + calls + "); }\n");
    work.write("game/name.as", "class " + std::string(100, 'n') + " {}\nvoid main() {}\n");
    std::string nested = "int";
    for (int i = 0; i < 40; ++i)
        nested = "array<" + nested + ">";
    work.write("game/templates.as", "void main() { " + nested + " a; }\n");
    struct Case
    {
        std::string script;
        std::string compilerMessage;
    };
    const Case cases[] = {
        {"scripts/outside.as",
         "scripts/outside.as (1, 1) : ERR  : Unable to include \"../private/notes.as\": '..' is not allowed in a path\n"},
        {"parens.as", "parens.as (1, 1020) : ERR  : Nesting too deep to compile: more than 1000 levels of "
                      "brackets, blocks and chained statements or operators\n"},
        {"blocks.as", "blocks.as (1, 1012) : ERR  : Nesting too deep to compile"},
        {"message.as", "message.as (2, 15) : ERR  : No matching signatures to 'g(const int, const int, "},
        {"name.as", "name.as (1, 7) : ERR  : Name too long to compile: more than 99 characters\n"},
        {"templates.as", "templates.as (1, 92) : ERR  : Nesting too deep to compile: more than 12 template arguments "
                         "inside each other\n"},
    };
    for (const Case& c : cases) {
        Process p({"--data", "game", "--script", c.script, "--frames", "2"}, work.path());
        EXPECT_EQ(p.wait(), 1) << c.script << "\n" << p.err();
        EXPECT_THAT(p.err(), HasSubstr("orlo-run: cannot load the script '" + c.script + "': Unable to build module\n"));
        EXPECT_THAT(p.out(), HasSubstr(c.compilerMessage));
        EXPECT_THAT(p.out(), Not(HasSubstr("secret")));
        EXPECT_THAT(p.out(), Not(HasSubstr("root:")));
    }
}

TEST(OrloRun, RefusedIncludesMetadataWithoutADeclarationAndRunawayRecursionLeaveTheRunGoing)
{
    OrloTest::TempDir dir;
    dir.write("refused.as", "#include \"/etc/passwd\"\nvoid main() { print(\"refused include, still ran\"); }\n");
    dir.write("metadata.as", "[];void main(){}");
    dir.write("runaway.as", "void down() { down(); }\nvoid main() { print(\"runaway starts\"); down(); }\n");
    dir.write("steady.as", "void main() { for (int i = 1; i <= 3; ++i) { print(\"steady \" + i); yield(); } }\n");
    Process p({"--data", dir.path(), "--script", "refused.as", "--script", "metadata.as", "--script", "runaway.as",
               "--script", "steady.as", "--frames", "5", "--fps", "200"});
    ASSERT_EQ(p.wait(), 0) << p.err();
    expectLinesInOrder(p.out(), {"refused.as (1, 1) : ERR  : Unable to include \"/etc/passwd\": absolute paths are not allowed",
                                 "orlo-run: loaded the script refused.as", "orlo-run: loaded the script metadata.as",
                                 "orlo-run: loaded the script runaway.as", "refused include, still ran", "runaway starts",
                                 "steady 1", "steady 2", "steady 3"});
    EXPECT_THAT(p.out(), Not(HasSubstr("root:")));
    EXPECT_THAT(p.out(), HasSubstr("orlo-run: 5 frames in "));
}
} // namespace
