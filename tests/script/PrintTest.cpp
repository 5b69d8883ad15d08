// Script printing and assertions, called natively and from running scripts.
#include "ScriptRun.hpp"

#include "script/ScriptPrint.hpp"

#include <orlo/ScriptClass.hpp>

#include <scriptstdstring.h>

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

using namespace AngelScript;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
namespace Script = Orlo::Script;

namespace
{
// The returned text holds just what the action wrote between the two calls. GoogleTest allows one
// stdout capture at a time, so the action must not capture on its own. An exception leaving the
// action would skip GetCapturedStdout and leave the capture open.
std::string outputOf(const std::function<void()>& action)
{
    CaptureStdout();
    action();
    return GetCapturedStdout();
}

class ScriptOutput : public ::testing::Test
{
protected:
    // The string type goes in first, because the declarations registered after it name it and
    // script literals such as "text" need it.
    void SetUp() override
    {
        RegisterStdString(&scripts.getEngine());
        Script::registerPrintFunctions(scripts);
        scripts.registerGlobalFunction(&Script::assert, "assert");
    }

    // GoogleTest builds a new fixture for each test, so no registration or module carries over to
    // the next one.
    Orlo::ScriptEngine scripts;
};
} // namespace

TEST(Print, WritesTheStreamFormOfEachTypeAndEndsTheLine)
{
    // The value 65 separates the overloads: a stream writes both char types as the character A and
    // a short as the number 65. With the default six significant digits 1234567.0f comes out as
    // 1.23457e+06, and 1.0 loses its fraction.
    const struct
    {
        std::function<void()> print;
        const char* output;
    } cases[] = {
        {[] { Script::print(std::string()); }, "\n"},
        {[] { Script::print(std::string("text")); }, "text\n"},
        {[] { Script::print(static_cast<signed char>(65)); }, "A\n"},
        {[] { Script::print(static_cast<unsigned char>(65)); }, "A\n"},
        {[] { Script::print(static_cast<short>(65)); }, "65\n"},
        {[] { Script::print(static_cast<unsigned short>(65535)); }, "65535\n"},
        {[] { Script::print(-1); }, "-1\n"},
        {[] { Script::print(4294967295u); }, "4294967295\n"},
        {[] { Script::print(0.1f); }, "0.1\n"},
        {[] { Script::print(1234567.0f); }, "1.23457e+06\n"},
        {[] { Script::print(2.5); }, "2.5\n"},
        {[] { Script::print(1.0); }, "1\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(outputOf(c.print), c.output);
}

TEST(Assert, ATrueConditionDoesNothing)
{
    EXPECT_EQ(outputOf([] { (Script::assert)(true, "never shown"); }), "");
}

TEST(Assert, AFalseConditionPrintsAndThrows)
{
    std::string thrown;
    // The exception is caught inside the action, so outputOf still reaches the end of its capture
    // and both texts can be compared.
    const std::string output = outputOf([&] {
        try {
            (Script::assert)(false, ""); // parenthesised: <cassert> defines a macro of that name
        } catch (const std::runtime_error& error) {
            thrown = error.what();
        }
    });
    // An empty message keeps the prefix with its trailing space. The printed line ends with a
    // newline, the exception text does not.
    EXPECT_EQ(output, "Assertion failed: \n");
    EXPECT_EQ(thrown, "Assertion failed: ");
}

TEST_F(ScriptOutput, ScriptsPickTheOverloadOfTheirArgument)
{
    // The conversions pick the script type and with it the overload: int8(65) must print A while
    // int16(65) prints 65.
    asIScriptModule* module = ScriptRun::build(scripts, R"(
        void main() {
            print("text");
            print(int8(65));
            print(uint8(66));
            print(int16(65));
            print(uint16(7));
            print(int32(-1));
            print(uint32(4294967295));
            print(0.1f);
            print(2.5);
        }
    )");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(outputOf([&] { ScriptRun::run(module, "void main()"); }), "text\nA\nB\n65\n7\n-1\n4294967295\n0.1\n2.5\n");
}

TEST_F(ScriptOutput, AFailedAssertStopsTheScriptWithOneLine)
{
    asIScriptModule* module = ScriptRun::build(scripts, R"(
        int reached = 0;
        void main() {
            assert(true, "fine");
            reached = 1;
            assert(false, "boom");
            reached = 2;
        }
    )");
    ASSERT_NE(module, nullptr);
    // The context is prepared here but executed inside the capture below, so that its result and
    // exception text can still be read afterwards.
    ScriptRun::Context context = ScriptRun::prepare(module, "void main()");
    ASSERT_TRUE(context);
    int result = 0;
    EXPECT_EQ(outputOf([&] { result = context->Execute(); }), "Assertion failed: boom\n");
    EXPECT_EQ(result, asEXECUTION_EXCEPTION);
    // AngelScript replaces a native exception with this fixed text, so the message "boom" is found
    // only in the printed line.
    EXPECT_STREQ(context->GetExceptionString(), "Caught an exception from the application");
    // The value 1 proves both halves: the true assert let the script go on, and the false one
    // ended it before the next assignment.
    EXPECT_EQ(*static_cast<int*>(module->GetAddressOfGlobalVar(module->GetGlobalVarIndexByName("reached"))), 1);
}
