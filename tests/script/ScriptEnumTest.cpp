// Script enums: values by assignment, namespaces, and the refusal texts.
#include "ScriptRun.hpp"

#include <orlo/ScriptEnum.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace AngelScript;

namespace
{
// The enumerators are not read: the type serves as the key that ties a script name to a C++ type,
// and the tests assign the numbers by hand.
enum class Mode
{
    Read,
    Write,
    Append
};
enum class Side
{
    Left,
    Right
};

// Catches just std::runtime_error, so another exception still fails the calling test.
std::string failureOf(const std::function<void()>& registration)
{
    try {
        registration();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(accepted)";
}

int resultOf(Orlo::ScriptEngine& scripts, const std::string& code)
{
    asIScriptModule* module = ScriptRun::build(scripts, code);
    EXPECT_NE(module, nullptr) << code;
    // EXPECT_NE records the failure but goes on, so a null module has to be stopped here before it
    // is run.
    if (!module)
        return -1;
    ScriptRun::Context context = ScriptRun::run(module, "int value()");
    return context ? static_cast<int>(context->GetReturnDWord()) : -1;
}
} // namespace

TEST(ScriptEnum, ValuesAreRegisteredByAssignment)
{
    Orlo::ScriptEngine scripts;
    Orlo::Script::ASXEnum mode = scripts.registerEnum<Mode>("FileMode");
    mode["Read"] = 0;
    mode["Write"] = 1;
    mode["Append"] = 2;
    mode["Again"] = 2; // two names may share a number
    // Looking up an entry without assigning to it registers no value, which is why the count below
    // is 4 and not 5.
    auto unassigned = mode["Never"];

    EXPECT_EQ(scripts.getScriptTypeName<Mode>(), "::FileMode");
    asITypeInfo* type = scripts.getEngine().GetTypeInfoByName("FileMode");
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->GetEnumValueCount(), 4u);
    // 0 + 10 * 1 + 100 * 2 + 1000 * 2 = 2210; `Again` also shows that a value is found without its
    // enum's name.
    EXPECT_EQ(resultOf(scripts, "int value() { return FileMode::Read + 10 * FileMode::Write + 100 * FileMode::Append + 1000 * Again; }"),
              2210);
    EXPECT_EQ(unassigned.key, "Never");
}

TEST(ScriptEnum, GoesIntoTheOpenNamespace)
{
    Orlo::ScriptEngine scripts;
    scripts.startNamespace("ui");
    auto side = scripts.registerEnum<Side>("Side");
    side["Left"] = 3;
    side["Right"] = 4;
    scripts.endNamespace();
    // Built directly, with no C++ type attached, and after endNamespace, so this second "Side" is
    // global and does not clash with ui::Side.
    Orlo::Script::ASXEnum global(scripts, "Side");
    global["Left"] = 5;

    EXPECT_EQ(scripts.getScriptTypeName<Side>(), "ui::Side");
    // 4 * 10 + 5 = 45, so the two enums keep separate values for their names.
    EXPECT_EQ(resultOf(scripts, "int value() { return ui::Side::Right * 10 + ::Side::Left; }"), 45);
}

TEST(ScriptEnum, RefusalsThrowTheTextOfTheirRegistration)
{
    Orlo::ScriptEngine scripts;
    auto mode = scripts.registerEnum<Mode>("FileMode");
    auto read = mode["Read"];
    // The first assignment registers the name; assigning again is a second registration of it and
    // is refused, not an update.
    read = 0;
    EXPECT_EQ(failureOf([&] { read = 1; }),
              "Assertion \"mEng.getEngine().RegisterEnumValue(name.c_str(), key.c_str(), value) >= 0\" failed!");
    EXPECT_EQ(failureOf([&] { scripts.registerEnum<Side>("FileMode"); }),
              "Assertion \"eng.getEngine().RegisterEnum(name.c_str()) >= 0\" failed!");
    EXPECT_EQ(scripts.getScriptTypeName<Side>(), "::FileMode"); // recorded before the refusal
    EXPECT_EQ(failureOf([&] { Orlo::Script::ASXEnum(scripts, "Bad Name"); }),
              "Assertion \"eng.getEngine().RegisterEnum(name.c_str()) >= 0\" failed!");
    // The refused assignment and the refused enum left the first registration as it was, with
    // `Read` alone.
    EXPECT_EQ(scripts.getEngine().GetTypeInfoByName("FileMode")->GetEnumValueCount(), 1u);
}
