// Script text before the compiler: includes through the virtual file system, conditional
// sections, metadata and nesting limits; and the bound on a running script's call depth.
#include "ScriptFiles.hpp"

#include "script/ScriptPreprocessor.hpp"

#include <gtest/gtest.h>
#include <scriptarray.h>

#include <filesystem>
#include <functional>
#include <string>

using OrloTest::ScriptFiles;
using Orlo::Script::maxFunctionSize;
using Orlo::Script::maxLambdaDepth;
using Orlo::Script::maxNameLength;
using Orlo::Script::maxNestingDepth;
using Orlo::Script::maxTemplateDepth;

namespace
{
// Builds the nested and repeated script text used below; zero times gives an empty string.
std::string repeat(const std::string& text, std::size_t times)
{
    std::string out;
    // Reserving the final size avoids repeated reallocation, as some tests ask for 100000 copies.
    out.reserve(text.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Adds arrays to the base fixture and a load() whose empty result means success, so that one
// comparison can check either outcome.
class ScriptSource : public ScriptFiles
{
protected:
    // The base set-up goes first, since it mounts the folder and registers the string type. The
    // `true` makes array<T> the default array, without which scripts here could not write `int[]`.
    void SetUp() override
    {
        ScriptFiles::SetUp();
        // Scripts here declare arrays, nested ones among them, as the engine's scripts can.
        AngelScript::RegisterScriptArray(&scripts.getEngine(), true);
    }

    // Loads `path`; the exception's text, or "" when it loaded, and the console output in `output`.
    std::string load(const std::string& path, std::string& output)
    {
        // loadError overwrites the output on each call, so a test can pass the same string to
        // several loads and see the messages of the latest one.
        const std::string error = loadError(path, &output);
        return error == "<nothing thrown>" ? "" : error;
    }
};
} // namespace

TEST_F(ScriptSource, IncludesAreReadOnceEachRelativeToTheIncludingFile)
{
    data.write("scripts/main.as", "#include \"lib/a.as\"\n#include './lib/a.as'\n#include \"lib\\\\c.as\"\n"
                                  "#include \"main.as\"\nvoid main() { a(); b(); c(); }\n");
    data.write("scripts/lib/a.as", "#include \"b.as\"\nvoid a() { print('a'); }\n");
    // b includes a again, and the folder's files by a path with an empty and a "." part.
    data.write("scripts/lib/b.as", "#include \"a.as\"\n#include \"..//lib/./a.as\"\nvoid b() { print('b'); }\n");
    data.write("scripts/lib/c.as", "void c() { print('c'); }\n");
    std::string output;
    // b's "..//lib" is refused even though it would lead back into the same folder; the script
    // needs nothing from it, so it builds.
    EXPECT_EQ(load("scripts/main.as", output), "") << output;
    EXPECT_EQ(output, "scripts/lib/b.as (2, 1) : ERR  : Unable to include \"..//lib/./a.as\": '..' is not "
                      "allowed in a path\n");
    EXPECT_EQ(update(), "a\nb\nc\n");

    data.write("scripts/lib/b.as", "#include \"a.as\"\n#include \".//a.as\"\nvoid b() { print('b'); }\n");
    EXPECT_EQ(load("scripts/main.as", output), "") << output;
    EXPECT_EQ(output, "");
    EXPECT_EQ(update(), "a\nb\nc\n");
}

// Row and column count within the included file, not within the joined text: in `    int x = ;`
// the semicolon stands in column 13 of the third line.
TEST_F(ScriptSource, CompilerMessagesOfAnIncludedFileNameItsPath)
{
    data.write("levels/one.as", "#include \"shared/util.as\"\nvoid main() {}\n");
    data.write("levels/shared/util.as", "void util()\n{\n    int x = ;\n}\n");
    std::string output;
    EXPECT_EQ(load("levels/one.as", output), "Unable to build module");
    // Searches instead of comparing whole, as the compiler may write further lines around the
    // error.
    EXPECT_NE(output.find("levels/shared/util.as (3, 13) : ERR  : Expected expression value\n"), std::string::npos)
        << output;
}

TEST_F(ScriptSource, AnIncludeThatIsRefusedOrCannotBeReadIsReportedAndTheBuildDecides)
{
    OrloTest::TempDir outside;
    const std::string secret = outside.write("private/notes.as", "void stolen() { print('secret'); }\n");
    // Read, it would give the script what it calls: a refused path that names it is not read.
    data.write("scripts/inside.as", "void stolen() { print('inside'); }\n");
    std::filesystem::create_symlink(secret, data / "scripts/link.as");
    std::filesystem::create_directory_symlink(outside / "private", data / "scripts/linked");
    std::filesystem::create_directory(data / "scripts/folder");
    struct Case
    {
        std::string target;
        std::string message;
    };
    const Case cases[] = {
        {"../private/notes.as", "Unable to include \"../private/notes.as\": '..' is not allowed in a path"},
        {"sub/../../x.as", "Unable to include \"sub/../../x.as\": '..' is not allowed in a path"},
        {"sub/../inside.as", "Unable to include \"sub/../inside.as\": '..' is not allowed in a path"},
        {"..", "Unable to include \"..\": '..' is not allowed in a path"},
        {"/etc/passwd", "Unable to include \"/etc/passwd\": absolute paths are not allowed"},
        {"/scripts/inside.as", "Unable to include \"/scripts/inside.as\": absolute paths are not allowed"},
        {secret, "Unable to include \"" + secret + "\": absolute paths are not allowed"},
        {"\\\\etc\\\\passwd", "Unable to include \"\\\\etc\\\\passwd\": absolute paths are not allowed"},
        {"c:/x.as", "Unable to include \"c:/x.as\": ':' is not allowed in a path"},
        {"./", "Unable to open the included file \"scripts\""},
        {"missing.as", "Unable to open the included file \"scripts/missing.as\""},
        {"link.as", "Unable to open the included file \"scripts/link.as\""},
        {"linked/notes.as", "Unable to open the included file \"scripts/linked/notes.as\""},
        {"folder", "Unable to open the included file \"scripts/folder\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        const std::string directive = "// first line\n    #include \"" + c.target + "\"\n";
        const std::string reported = "scripts/main.as (2, 5) : ERR  : " + c.message + "\n";
        std::string output;
        // Reported at the directive, and nothing of it compiled: what the script calls is missing.
        data.write("scripts/main.as", directive + "void main() { stolen(); }\n");
        EXPECT_EQ(load("scripts/main.as", output), "Unable to build module");
        EXPECT_EQ(output, reported + "scripts/main.as (3, 1) : INFO : Compiling void main()\n"
                                     "scripts/main.as (3, 15) : ERR  : No matching symbol 'stolen'\n");
        EXPECT_EQ(update(), "");
        // Reported the same, and a script that needs nothing of it builds and runs.
        data.write("scripts/main.as", directive + "void main() { print('ran'); }\n");
        EXPECT_EQ(load("scripts/main.as", output), "");
        EXPECT_EQ(output, reported);
        EXPECT_EQ(update(), "ran\n");
    }

    // Each in the order its directive is met, the files depth first; a file named twice is tried once.
    data.write("scripts/main.as", "#include \"missing.as\"\n#include \"lib.as\"\n#include \"/abs.as\"\n"
                                  "void main() { lib(); }\n");
    data.write("scripts/lib.as", "#include 'missing.as'\n  #include 'gone.as'\nvoid lib() { print('lib'); }\n");
    std::string output;
    EXPECT_EQ(load("scripts/main.as", output), "");
    EXPECT_EQ(output, "scripts/main.as (1, 1) : ERR  : Unable to open the included file \"scripts/missing.as\"\n"
                      "scripts/lib.as (2, 3) : ERR  : Unable to open the included file \"scripts/gone.as\"\n"
                      "scripts/main.as (3, 1) : ERR  : Unable to include \"/abs.as\": absolute paths are not allowed\n");
    EXPECT_EQ(update(), "lib\n");

    // A file whose only code would have come from the missing one is an empty module.
    data.write("scripts/main.as", "#include \"missing.as\"\n");
    EXPECT_EQ(load("scripts/main.as", output), "");
    EXPECT_EQ(output, "scripts/main.as (1, 1) : ERR  : Unable to open the included file \"scripts/missing.as\"\n");
    EXPECT_NE(scripts.getEngine().GetModule("scripts/main.as", AngelScript::asGM_ONLY_IF_EXISTS), nullptr);
    EXPECT_EQ(update(), "");
}

// CLIENT and SERVER are defined and OTHER is not. Text under an undefined word must vanish before
// the compiler sees it, which the cases check by putting invalid script there.
TEST_F(ScriptSource, ConditionalSectionsKeepTheDefinedWordsOnly)
{
    struct Case
    {
        const char* name;
        const char* code;
        const char* printed;
    };
    // In the nested case the inner #endif closes `#if SERVER` alone, so the line after it is still
    // excluded by OTHER although SERVER is defined. In the second case the directives are inside a
    // string and comments, where they must stay plain text.
    const Case cases[] = {
        {"nested", "#if CLIENT\n#if OTHER\nnot compiled\n#if SERVER\nnor this\n#endif\nnor this\n#endif\n"
                   "void main() { print('client'); }\n#endif\n",
         "client\n"},
        {"directives in strings and comments", "void main() { print('#if OTHER'); /* #if OTHER */ print('ran'); }\n"
                                               "// #if OTHER\n",
         "#if OTHER\nran\n"},
        {"unterminated", "void main() { print('kept'); }\n#if OTHER\nnot compiled, to the end\n", "kept\n"},
        {"include inside an excluded section", "#if OTHER\n#include \"missing.as\"\n#endif\nvoid main() { print('ok'); }\n",
         "ok\n"},
        {"words in included files", "#include \"words.inc\"\nvoid main() { which(); }\n", "server\n"},
    };
    // which() is defined under both words, so keeping both sections would fail as a duplicate and
    // keeping neither would leave main without it.
    data.write("words.inc", "#if OTHER\nvoid which() { print('other'); }\n#endif\n"
                            "#if SERVER\nvoid which() { print('server'); }\n#endif\n");
    for (const Case& c : cases) {
        data.write("cond.as", c.code);
        std::string output;
        EXPECT_EQ(load("cond.as", output), "") << c.name << "\n" << output;
        EXPECT_EQ(update(), c.printed) << c.name;
    }

    // An "#endif" without its "#if", and an "#if" without a word, are left to the compiler.
    const struct
    {
        const char* code;
        // The start of the expected message, up to the severity; the wording after it belongs to
        // the compiler and is not checked.
        const char* place;
    } unmatched[] = {{"void main() {}\n#endif\n", "cond.as (2, 1) : ERR  : "}, {"#if\nvoid main() {}\n", "cond.as (1, 1) : ERR  : "}};
    for (const auto& c : unmatched) {
        data.write("cond.as", c.code);
        std::string output;
        EXPECT_EQ(load("cond.as", output), "Unable to build module") << c.code;
        EXPECT_NE(output.find(c.place), std::string::npos) << output;
    }
}

// Covers metadata before functions, classes, members, interfaces and enums, and also brackets that
// are empty, stacked, nested, or never closed.
TEST_F(ScriptSource, MetadataIsSetAsideWhateverItStandsBefore)
{
    // Each of these once tripped an assertion in the script builder, aborting the process.
    const char* const builds[] = {
        "[];void main(){ print('ran'); }",
        "[unmatched] void main() { print('ran'); }\n[nothing after it]",
        "[a][b] /* c */ [c [nested] \"]\"] void main() { print('ran'); }\n",
        "[type] class C { [prop] int v = 1; [method] void m() { print('ran'); } [getter] int p { get { return v; } } }\n"
        "[var] C c; void main() { c.m(); }\n",
        "namespace N { [var] int g = 0; [func] void f() { print('ran'); } }\nvoid main() { N::f(); }\n",
        "shared abstract class A { [m] void f() { print('ran'); } } class B : A {}\nvoid main() { B b; b.f(); }\n",
        "[type] interface I {} [type] enum E { one } [func] void f(int a = 1) {}\nvoid main() { print('ran'); }\n",
        "void main() { print('ran'); }\n[never closed\n",
    };
    // Building is not enough: each script must also print "ran" once, which shows that the code
    // after the metadata was not removed along with it.
    for (const char* code : builds) {
        data.write("meta.as", code);
        std::string output;
        EXPECT_EQ(load("meta.as", output), "") << code << "\n" << output;
        EXPECT_EQ(update(), "ran\n") << code;
    }

    // Brackets inside a body fail to build like any other error.
    data.write("meta.as", "void main() { [inside] int x; }\n");
    // `void main() { ` is 14 characters long, so the bracket is reported at column 15.
    std::string output;
    EXPECT_EQ(load("meta.as", output), "Unable to build module");
    EXPECT_NE(output.find("meta.as (1, 15) : ERR  : "), std::string::npos) << output;
}

// Covers text that turns blank before compilation: bare metadata, an excluded section, an include
// that holds metadata alone, and comments.
TEST_F(ScriptSource, TextWithoutCodeIsAnEmptyModule)
{
    // Like a blank file: built, nothing scheduled, and no build failure without a message.
    data.write("inc.as", "[only metadata]\n");
    for (const char* code : {"[]", "#if OTHER\nvoid main() { print('ran'); }\n#endif\n", "#include \"inc.as\"\n",
                             "// a comment\n/* and another */\n"}) {
        data.write("blanked.as", code);
        std::string output;
        EXPECT_EQ(load("blanked.as", output), "") << code;
        EXPECT_EQ(output, "") << code;
        // The module has to exist even so, just as for a file that was empty from the start.
        EXPECT_NE(scripts.getEngine().GetModule("blanked.as", AngelScript::asGM_ONLY_IF_EXISTS), nullptr) << code;
        EXPECT_EQ(update(), "") << code;
    }
}

// The two spaces before the directive make the column 3. Comparing the whole output shows that
// this is the one message.
TEST_F(ScriptSource, PragmaDirectivesAreRefused)
{
    data.write("pragma.as", "void main() {}\n  #pragma once\n");
    std::string output;
    EXPECT_EQ(load("pragma.as", output), "Unable to build module");
    EXPECT_EQ(output, "pragma.as (2, 3) : ERR  : Invalid #pragma directive\n");
}

// Each shape is tried just below the limit, one above it, and far above it.
TEST_F(ScriptSource, NestingIsRefusedBeyondTheLimitAndCompilesUpToIt)
{
    // Each shape nests `n` levels beyond a base of at most a few; the compiler takes one
    // native-stack descent or more for each.
    struct Shape
    {
        const char* name;
        // Returns a complete one-line script in which the construct is nested `n` deep.
        std::function<std::string(std::size_t)> code;
    };
    const Shape shapes[] = {
        {"parentheses", [](std::size_t n) { return "void main() { int x = " + repeat("(", n) + "1" + repeat(")", n) + "; }"; }},
        {"blocks", [](std::size_t n) { return "void main() " + repeat("{", n) + repeat("}", n); }},
        {"calls", [](std::size_t n) {
             return "int f(int a) { return a; } void main() { int x = " + repeat("f(", n) + "1" + repeat(")", n) + "; }";
         }},
        {"index brackets", [](std::size_t n) {
             return "void main() { array<int> a = {0}; int x = " + repeat("a[", n) + "0" + repeat("]", n) + "; }";
         }},
        {"initialisation lists", [](std::size_t n) { return "int[] a = " + repeat("{", n) + repeat("}", n) + ";"; }},
        {"statements without braces", [](std::size_t n) {
             // The three statement kinds share the count, with the remainder going to the last:
             // for 1001 that is 333 + 333 + 335, so the total is `n` whatever it divides by.
             return "void main() { bool b = false; " + repeat("if (b) ", n / 3) + repeat("while (b) ", n / 3) +
                    repeat("for (;;) ", n - 2 * (n / 3)) + "b = true; }";
         }},
        {"else-if chain", [](std::size_t n) {
             // No braces enclose each other here, yet each `else if` is a statement inside the
             // previous one's else, so a long chain is as deep as nested blocks.
             return "void main() { int b = 0; if (b == 0) {} " + repeat("else if (b == 1) {} ", n) + "}";
         }},
        {"do-while", [](std::size_t n) {
             // The `do`s come first and their conditions last, so all the loops are open around
             // the one assignment.
             return "void main() { bool b = false; " + repeat("do ", n) + "b = true;" + repeat(" while (b);", n) + " }";
         }},
        {"assignments", [](std::size_t n) { return "void main() { int x; x" + repeat(" = x", n) + "; }"; }},
        {"conditions", [](std::size_t n) { return "void main() { int x = " + repeat("true ? 1 : ", n) + "1; }"; }},
        {"namespaces", [](std::size_t n) { return repeat("namespace a {", n) + repeat("}", n) + " void main() {}"; }},
    };
    for (const Shape& shape : shapes) {
        std::string output;
        // Four levels are left for what a shape brings itself, such as the body of main and its
        // own brackets.
        data.write("deep.as", shape.code(maxNestingDepth - 4));
        // The result is ignored on purpose: the question is whether depth is the complaint,
        // whatever else the compiler makes of the shape.
        load("deep.as", output);
        EXPECT_EQ(output.find("Nesting too deep"), std::string::npos) << shape.name << "\n" << output.substr(0, 300);
        // The first value exceeds the limit with the smallest step; 100000 shows that the check
        // itself copes with such depth.
        for (std::size_t n : {maxNestingDepth + 1, std::size_t{100000}}) {
            data.write("deep.as", shape.code(n));
            EXPECT_EQ(load("deep.as", output), "Unable to build module") << shape.name << " " << n;
            // Searching backwards from position 0 can match only at the start, so this tests a
            // prefix: the first message must point into row 1, where the whole script stands.
            EXPECT_EQ(output.rfind("deep.as (1, ", 0), 0u) << shape.name;
            EXPECT_NE(output.find(" : ERR  : Nesting too deep to compile: more than 1000 levels of brackets, blocks "
                                  "and chained statements or operators\n"),
                      std::string::npos)
                << shape.name << " " << n << "\n" << output.substr(0, 300);
        }
    }
}

// These have a lower limit of their own, 64, because ordinary nesting of that depth is still
// accepted.
TEST_F(ScriptSource, NestedAnonymousFunctionsAreLimited)
{
    // For n = 1 this gives `F@ f = function() { F@ g = null;}; f(); print('ran');`. Calling f runs
    // the outermost function, which merely assigns its g, so "ran" is printed once at any depth.
    const auto code = [](std::size_t n) {
        return "funcdef void F(); void main() { F@ f = " + repeat("function() { F@ g = ", n) + "null;" +
               repeat("};", n) + " f(); print('ran'); }\n";
    };
    // Exactly the limit must still build and run.
    data.write("lambdas.as", code(maxLambdaDepth));
    std::string output;
    EXPECT_EQ(load("lambdas.as", output), "") << output.substr(0, 300);
    EXPECT_EQ(update(), "ran\n");

    // Over a hundred of them once crashed the compiler.
    for (std::size_t n : {maxLambdaDepth + 1, std::size_t{200}}) {
        data.write("lambdas.as", code(n));
        // Both depths stay far below the general nesting limit, so the message found below has to
        // come from the separate count of anonymous functions.
        EXPECT_EQ(load("lambdas.as", output), "Unable to build module");
        EXPECT_NE(output.find(" : ERR  : Nesting too deep to compile: more than 64 anonymous functions inside each other\n"),
                  std::string::npos)
            << output.substr(0, 300);
    }
}

TEST_F(ScriptSource, NestedTemplateArgumentsAreLimited)
{
    // Compile time doubles with each level: twenty-five took longer than a minute under sanitizers.
    const auto type = [](std::size_t n) { return repeat("array<", n) + "int" + repeat(" >", n); };
    struct Shape
    {
        const char* name;
        std::function<std::string(std::size_t)> code;
    };
    const Shape shapes[] = {
        {"global", [&](std::size_t n) { return type(n) + " g;\nvoid main() { print('ran'); }\n"; }},
        {"local", [&](std::size_t n) { return "void main() { " + type(n) + "@ a = null; print('ran'); }\n"; }},
        {"parameter", [&](std::size_t n) { return "void f(" + type(n) + "@ a) {}\nvoid main() { f(null); print('ran'); }\n"; }},
        {"handles", [&](std::size_t n) {
             // Puts a handle sign after each closing bracket, which type() cannot do, so the count
             // must carry on across the `@` between the levels.
             return "void main() { " + repeat("array< ", n) + "int" + repeat(" >@", n) + " a; print('ran'); }\n";
         }},
        {"cast", [&](std::size_t n) {
             // The type stands twice side by side, which must not add up, but the second time it
             // is inside the brackets of `cast<`, one level deeper than in the other shapes.
             return "void main() { " + type(n) + "@ a = cast<" + type(n) + " >(null); print('ran'); }\n";
         }},
    };
    for (const Shape& shape : shapes) {
        std::string output;
        // One less than the limit leaves room for the cast: 11 levels of array inside `cast<` make
        // 12, which is still accepted.
        data.write("templates.as", shape.code(maxTemplateDepth - 1));
        EXPECT_EQ(load("templates.as", output), "") << shape.name << "\n" << output.substr(0, 300);
        EXPECT_EQ(update(), "ran\n") << shape.name;
        // The second depth would take practically forever if the text reached the compiler, so the
        // refusal has to come first.
        for (std::size_t n : {maxTemplateDepth + 1, std::size_t{40}}) {
            data.write("templates.as", shape.code(n));
            EXPECT_EQ(load("templates.as", output), "Unable to build module") << shape.name << " " << n;
            EXPECT_NE(output.find(" : ERR  : Nesting too deep to compile: more than 12 template arguments inside "
                                  "each other\n"),
                      std::string::npos)
                << shape.name << " " << n << "\n" << output.substr(0, 300);
        }
    }

    // Comparisons and shifts are no template arguments, however many stand in a row.
    data.write("compare.as", "void main() { int a = 1; bool b = " + repeat("a < 2 && ", 40) + "a < 2 && " +
                                 repeat("(a << 1) < 4 && ", 40) + "true; if (b) print('ran'); }\n");
    std::string output;
    EXPECT_EQ(load("compare.as", output), "") << output.substr(0, 300);
    // With a = 1 both comparisons hold, 1 < 2 and (1 << 1) = 2 < 4, so the whole chain is true and
    // the line is printed.
    EXPECT_EQ(update(), "ran\n");
}

TEST_F(ScriptSource, CompilerMessagesOfAKilobyteAndMoreAreWrittenWhole)
{
    // Such messages once came out as "(null)" or crashed the host.
    std::string parameters = "int a0";
    // Grows in step with `parameters` but without the names, because the compiler's message lists
    // just the types. The loop adds 299 to the first, giving 300 parameters.
    std::string types = "int";
    for (int i = 1; i < 300; ++i) {
        parameters += ", int a" + std::to_string(i);
        types += ", int";
    }
    // Names of exactly the permitted length pass the name check and stretch the message as far as
    // a few parameters can.
    const std::string longest(maxNameLength, 'n');
    const std::string method(maxNameLength, 'm');
    struct Case
    {
        const char* name;
        std::string code;
        std::string message;
    };
    // The faulty `int x = ;` makes the compiler announce the function it is in, and that
    // announcement is the long line. In the last case it runs to 1225 characters after "Compiling
    // ": two names of 99, ten parameter types of 99 and the signs between them.
    const Case cases[] = {
        {"function with many parameters", "void g(" + parameters + ") { int x = ; }\n",
         "long.as (1, 1) : INFO : Compiling void g(" + types + ")\n"},
        {"call without a match", "void g() {}\nvoid main() { g(" + repeat("1, ", 299) + "1); }\n",
         "long.as (2, 15) : ERR  : No matching signatures to 'g(" + repeat("const int, ", 299) + "const int)'\n"},
        {"long names in a declaration", "class " + longest + " { void " + method + "(" + repeat(longest + "@ a, ", 9) +
                                            longest + "@ b) { int x = ; } }\n",
         "INFO : Compiling void " + longest + "::" + method + "(" + repeat(longest + "@, ", 9) + longest + "@)\n"},
    };
    for (const Case& c : cases) {
        data.write("long.as", c.code);
        std::string output;
        EXPECT_EQ(load("long.as", output), "Unable to build module") << c.name;
        // Looks for the expected text in one piece, so a message cut short or broken in the middle
        // is not found.
        EXPECT_NE(output.find(c.message), std::string::npos) << c.name << "\n" << output.substr(0, 500);
    }
}

// The limit covers the names of types and of variables alike, and is checked at 99, 100 and 5000
// characters.
TEST_F(ScriptSource, NamesAreRefusedBeyondTheLimit)
{
    // A type named with a hundred characters or more aborted the host inside the script library.
    struct Shape
    {
        const char* name;
        // Puts the given name into a script that both declares and uses it, so that a permitted
        // name is shown to work and not merely to parse.
        std::function<std::string(const std::string&)> code;
    };
    const Shape shapes[] = {
        {"class", [](const std::string& n) { return "class " + n + " {}\nvoid main() { " + n + " c; print('ran'); }\n"; }},
        {"interface", [](const std::string& n) { return "interface " + n + " {}\nvoid main() { " + n + "@ i; print('ran'); }\n"; }},
        {"enum", [](const std::string& n) { return "enum " + n + " { one }\nvoid main() { " + n + " e = one; print('ran'); }\n"; }},
        {"function type", [](const std::string& n) { return "funcdef void " + n + "();\nvoid main() { " + n + "@ f; print('ran'); }\n"; }},
        {"variable", [](const std::string& n) { return "void main() { int " + n + " = 1; print('ran'); }\n"; }},
    };
    for (const Shape& shape : shapes) {
        std::string output;
        // The longest permitted name must build and run in all the shapes.
        data.write("names.as", shape.code(std::string(maxNameLength, 'n')));
        EXPECT_EQ(load("names.as", output), "") << shape.name << "\n" << output.substr(0, 300);
        EXPECT_EQ(update(), "ran\n") << shape.name;
        for (std::size_t length : {maxNameLength + 1, std::size_t{5000}}) {
            // The comment moves the name to the second row, so the position checked below cannot
            // be right by merely pointing at the start of the file.
            data.write("names.as", "// a long name follows\n" + shape.code(std::string(length, 'n')));
            EXPECT_EQ(load("names.as", output), "Unable to build module") << shape.name << " " << length;
            EXPECT_EQ(output.rfind("names.as (2, ", 0), 0u) << shape.name << "\n" << output.substr(0, 300);
            EXPECT_NE(output.find(" : ERR  : Name too long to compile: more than 99 characters\n"), std::string::npos)
                << shape.name << " " << length << "\n" << output.substr(0, 300);
        }
    }
}

TEST_F(ScriptSource, FunctionBodiesAreRefusedBeyondTheirSize)
{
    // Each shape repeats an item that declares a variable or opens a scope; `marks` is how many
    // statements, blocks and commas one item counts. `crash` items aborted or crashed the host.
    struct Shape
    {
        const char* name;
        // Takes the index to give each item its own variable name; repeated names would fail for
        // another reason.
        std::function<std::string(std::size_t)> item;
        // Must agree with how the preprocessor counts, as the numbers of items below are derived
        // from it. A lambda item counts 3: the block and the two statements ending in semicolons.
        std::size_t marks;
        // Used as a second size over the limit, which must now be refused with the ordinary
        // message.
        std::size_t crash;
        const char* before; // text ahead of the body, whose "{" ends it on its second row
        // Closes the body and makes the script print "ran"; for the method it also adds a main
        // that calls it.
        const char* after;
    };
    const Shape shapes[] = {
        {"int locals", [](std::size_t i) { return "int a" + std::to_string(i) + " = 1;"; }, 1, 40000,
         "\nvoid main() {", " print('ran'); }\n"},
        {"double locals", [](std::size_t i) { return "double d" + std::to_string(i) + " = 1.5;"; }, 1, 17000,
         "\nvoid main() {", " print('ran'); }\n"},
        {"int locals in one declaration", [](std::size_t i) { return ", a" + std::to_string(i); }, 1, 40000,
         "\nvoid main() {", "; int b = 0; print('ran'); }\n"},
        {"scoped blocks", [](std::size_t i) { return "{ int b" + std::to_string(i) + " = 1; }"; }, 2, 33000,
         "\nvoid main() {", " print('ran'); }\n"},
        {"lambdas in locals", [](std::size_t i) {
             return "F@ f" + std::to_string(i) + " = function(x) { return x + 1; };";
         }, 3, 20000, "funcdef int F(int);\nvoid main() {", " print('ran'); }\n"},
        {"method of a class", [](std::size_t i) { return "int a" + std::to_string(i) + " = 1;"; }, 1, 40000,
         "class C {\nvoid m() {", " print('ran'); } }\nvoid main() { C c; c.m(); }\n"},
    };
    // Joins the text before the body, `n` numbered items and the text after it.
    const auto code = [](const Shape& shape, std::size_t n) {
        std::string body = shape.before;
        // The list of names needs a first one.
        if (shape.item(0).front() == ',')
            body += " int a";
        for (std::size_t i = 0; i < n; ++i)
            body += shape.item(i);
        return body + shape.after;
    };
    for (const Shape& shape : shapes) {
        std::string output;
        // Room for the print, the lists' last statement and a lambda's own marks.
        data.write("large.as", code(shape, (maxFunctionSize - 4) / shape.marks));
        // For the lambdas this is (2000 - 4) / 3 = 665 items with 1995 marks, and for the scoped
        // blocks 998 items with 1996, so the accepted size is close under the limit.
        EXPECT_EQ(load("large.as", output), "") << shape.name << "\n" << output.substr(0, 300);
        EXPECT_EQ(update(), "ran\n") << shape.name;
        // The division rounds down and one is added, which gives the smallest number of items over
        // the limit: 667 lambdas make 2001 marks, 1001 blocks make 2002.
        for (std::size_t n : {maxFunctionSize / shape.marks + 1, shape.crash}) {
            data.write("large.as", code(shape, n));
            EXPECT_EQ(load("large.as", output), "Unable to build module") << shape.name << " " << n;
            // The second row of the text up to the opening brace. Its length is the brace's
            // column: 13 for `void main() {` and 10 for `void m() {`.
            const std::string line = std::string(shape.before).substr(std::string(shape.before).find('\n') + 1);
            // Compared whole, so the refusal is the sole message and the place is the start of the
            // body, not the item that went over.
            EXPECT_EQ(output, "large.as (2, " + std::to_string(line.size()) +
                                  ") : ERR  : Function body too large to compile: more than 2000 statements, blocks "
                                  "and commas\n")
                << shape.name << " " << n;
        }
    }
}

// Both tables have three times as many entries as a body may have marks, so counting their commas
// would refuse them.
TEST_F(ScriptSource, LongInitialisationListsInsideAFunctionAreNotCounted)
{
    // A table of data declares one variable however long it is, nested lists included.
    std::string flat = "void main() { array<int> t = {";
    std::string nested = "void main() { array<array<int>> t = {";
    // The values cycle through 0 to 6, which gives results that can be worked out and that would
    // change if entries were lost.
    for (std::size_t i = 0; i < 3 * maxFunctionSize; ++i) {
        flat += (i ? "," : "") + std::to_string(i % 7);
        // The explicit std::string is needed because two C string pointers cannot be added.
        nested += std::string(i ? "," : "") + "{1, " + std::to_string(i % 7) + "}";
    }
    flat += "}; int s = 0; for (uint i = 0; i < t.length(); i++) s += t[i]; print('' + s); }\n";
    nested += "}; print('' + t.length() + ' ' + t[6][1]); }\n";
    std::string output;
    data.write("table.as", flat);
    EXPECT_EQ(load("table.as", output), "") << output.substr(0, 300);
    // 6000 entries are 857 full cycles of sum 21 plus a final 0, so the total is 857 * 21 = 17997.
    EXPECT_EQ(update(), "17997\n");
    data.write("table.as", nested);
    EXPECT_EQ(load("table.as", output), "") << output.substr(0, 300);
    // All 6000 rows are present, and row 6 is {1, 6}, so its second value is 6.
    EXPECT_EQ(update(), "6000 6\n");
}

// A call that leaves out an argument has the default compiled in its place; if that default calls
// the same function again without the argument, the expansion has no end.
TEST_F(ScriptSource, DefaultArgumentsLeadingBackToTheirFunctionAreRefused)
{
    // Each of these once recursed without end in the compiler, crashing the host.
    struct Case
    {
        const char* name;
        std::string code;
        // Where the name of the called function stands inside the default argument: `int f(int a =
        // ` has 14 characters, so the call is at column 15.
        std::string place;
        // The function called in the default argument.
        const char* named;
        // The function that the default argument belongs to, to which the chain returns. It equals
        // `named` when a function leads back to itself directly.
        const char* owner;
    };
    // In the last case one half of the circle is in inc.as, so it can be found only after the
    // include is joined in; the reported place is in the including file.
    const Case cases[] = {
        {"itself", "int f(int a = f()) { return 1; }\nvoid main() { f(); }\n", "defaults.as (1, 15)", "f", "f"},
        {"each other", "int g(int b = 1 + f()) { return 2; }\nint f(int a = g()) { return 1; }\nvoid main() { f(); }\n",
         "defaults.as (1, 19)", "f", "g"},
        {"constructor", "class C { C(int a, C@ b = C(1)) {} }\nvoid main() { C c(1); }\n", "defaults.as (1, 27)", "C", "C"},
        {"method", "class C { int m(int a, int b = m(1)) { return a; } }\nvoid main() { C c; c.m(1); }\n",
         "defaults.as (1, 32)", "m", "m"},
        {"across an include", "#include \"inc.as\"\nint f(int a = g()) { return 1; }\nvoid main() { f(); }\n",
         "defaults.as (2, 15)", "g", "f"},
    };
    // Used by the last case alone; the other scripts do not include it.
    data.write("inc.as", "int g(int b = f()) { return b; }\n");
    for (const Case& c : cases) {
        data.write("defaults.as", c.code);
        std::string output;
        EXPECT_EQ(load("defaults.as", output), "Unable to build module") << c.name;
        // One message for the whole circle, not one for each function in it.
        EXPECT_EQ(output, c.place + " : ERR  : Default argument names '" + c.named +
                              "', whose default arguments lead back to '" + c.owner + "'\n")
            << c.name;
    }

    // Default arguments naming other functions, variables and types keep working, chains of them too.
    data.write("defaults.as", "int two() { return 2; }\nconst int three = 3;\n"
                              "class P { int v; P(int x = two() + three) { v = x; } }\n"
                              "void show(int a = two(), P@ p = P(), int b = 1) { print(a + ' ' + p.v + ' ' + b); }\n"
                              "void main() { show(); int x = two(); }\n");
    std::string output;
    EXPECT_EQ(load("defaults.as", output), "") << output;
    // show() takes all its defaults: a = two() = 2, p.v = two() + three = 5 and b = 1. The
    // defaults of show and of P both reach two(), which is a shared end and not a circle.
    EXPECT_EQ(update(), "2 5 1\n");
}

// Loads a runaway script beside a well-behaved one and checks that stopping the first leaves the
// second, and later passes, undisturbed.
TEST_F(ScriptSource, RunawayRecursionStopsItsOwnThreadOnly)
{
    // `depth` is a global so that it can still be read after the thread has been stopped. 'never'
    // stands after the endless call, so seeing it would mean that the script went on.
    data.write("runaway.as", "int depth = 0;\nvoid down() { ++depth; down(); }\n"
                             "void main() { print('runaway starts'); down(); print('never'); }\n");
    // Recurses a thousand calls deep in each of three turns, so a bound set too low would stop
    // this legitimate script as well.
    data.write("steady.as", "int deep(int n) { return n == 0 ? 0 : 1 + deep(n - 1); }\n"
                            "void main() { for (int turn = 1; turn <= 3; ++turn) { print('steady ' + deep(1000)); yield(); } }\n");
    object.loadFromFile("runaway.as");
    object.loadFromFile("steady.as");
    // Runaway is loaded first and runs first, so steady's line shows that the same pass carried on
    // after the stop.
    EXPECT_EQ(update(), "runaway starts\nsteady 1000\n");
    EXPECT_EQ(update(), "steady 1000\n");
    EXPECT_EQ(update(), "steady 1000\n");
    // The third turn also ended in yield(), so this pass resumes the loop, finds it finished and
    // prints nothing.
    EXPECT_EQ(update(), "");
    // The runaway script went deep before it was stopped.
    int* depth = static_cast<int*>(scripts.getEngine()
                                       .GetModule("runaway.as", AngelScript::asGM_ONLY_IF_EXISTS)
                                       ->GetAddressOfGlobalVar(0));
    // A lower bound instead of an exact figure: recursion must be allowed to go deep, but the
    // depth at which it stops is not fixed here.
    EXPECT_GE(*depth, 9000);

    // While the module is built, a global's initialisation that recurses without end fails the build.
    data.write("global.as", "int down() { return down(); }\nint x = down();\nvoid main() {}\n");
    std::string output;
    EXPECT_EQ(load("global.as", output), "Unable to build module");
    // Globals are initialised during the build, so the stop surfaces as a build message and not as
    // the failure of a running thread.
    EXPECT_NE(output.find("Stack overflow"), std::string::npos) << output;
}
