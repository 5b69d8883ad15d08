// The wrapper: compiler messages, namespaces and recorded names, script hooks, and the one
// release of the AngelScript engine.
#include "ScriptRun.hpp"

#include <orlo/Profiling.hpp>
#include <orlo/ScriptEngine.hpp>

#include <ombrix/Message.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

using namespace AngelScript;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
// Alpha, Beta and Gamma are empty because only their identity counts: the wrapper records script
// names by C++ type, without the type being registered with AngelScript.
struct Alpha
{
};
struct Beta
{
};
struct Gamma
{
};
} // namespace

TEST(ScriptEngine, PrintsEachMessageAsOneAlignedLine)
{
    // The labels are filled up to four characters, so that the second colon lines up. The value 3
    // lies outside the named message types and falls back to the error label.
    const struct
    {
        asEMsgType type;
        const char* line;
    } cases[] = {
        {asMSGTYPE_WARNING, "main.as (3, 7) : WARN : unused\n"},
        {asMSGTYPE_ERROR, "main.as (3, 7) : ERR  : unused\n"},
        {asMSGTYPE_INFORMATION, "main.as (3, 7) : INFO : unused\n"},
        {static_cast<asEMsgType>(3), "main.as (3, 7) : ERR  : unused\n"}, // any other type
    };
    Orlo::ScriptEngine scripts;
    for (const auto& c : cases) {
        CaptureStdout();
        // WriteMessage sends the text straight to the engine's message callback, so the format is
        // tested without compiling a script.
        scripts.getEngine().WriteMessage("main.as", 3, 7, c.type, "unused");
        EXPECT_EQ(GetCapturedStdout(), c.line);
    }
}

TEST(ScriptEngine, CompilerMessagesReachStandardOutput)
{
    Orlo::ScriptEngine scripts;
    CaptureStdout();
    // The call to an undeclared function makes the build fail with a null module. The error is at
    // column 15, since "void main() { " takes up the first 14.
    EXPECT_EQ(ScriptRun::build(scripts, "void main() { missing(); }"), nullptr);
    EXPECT_EQ(GetCapturedStdout(), "test (1, 1) : INFO : Compiling void main()\n"
                                   "test (1, 15) : ERR  : No matching symbol 'missing'\n");
}

TEST(ScriptEngine, TimesItsConstructionUnderTheLibraryVersion)
{
    Orlo::ScriptEngine scripts;
    std::vector<std::string> groups;
    // The loop relies on group ids being handed out without gaps from 0 and on an empty name for
    // an id not in use. Other groups may be present, so the check below asks only that this one is
    // among them.
    for (unsigned short id = 0; !Orlo::Profiling::getName(id).empty(); ++id)
        groups.push_back(Orlo::Profiling::getName(id));
    EXPECT_THAT(groups, testing::Contains("Script Engine (AngelScript v.2.35.1)"));
}

TEST(ScriptEngine, GetAndSetMethodsAreProperties)
{
    Orlo::ScriptEngine scripts;
    // In mode 2 AngelScript treats get_ and set_ methods as properties for registered types and
    // script classes alike, without the property keyword.
    EXPECT_EQ(scripts.getEngine().GetEngineProperty(asEP_PROPERTY_ACCESSOR_MODE), 2u);
}

TEST(ScriptEngine, RecordsNamesInTheOpenNamespace)
{
    Orlo::ScriptEngine scripts;
    // A type that was never recorded gives an empty name, not an exception.
    EXPECT_EQ(scripts.getScriptTypeName<Alpha>(), "");

    scripts.setScriptTypeName<Alpha>("A");
    scripts.startNamespace("first");
    scripts.startNamespace("ns"); // replaces, does not nest
    EXPECT_STREQ(scripts.getEngine().GetDefaultNamespace(), "ns");
    scripts.setScriptTypeName<Beta>("B");
    // Ending the namespace leads back to the global one and not to "first", which was replaced and
    // is not remembered.
    scripts.endNamespace();
    EXPECT_STREQ(scripts.getEngine().GetDefaultNamespace(), "");
    scripts.setScriptTypeName<Gamma>("C");

    EXPECT_EQ(scripts.getScriptTypeName<Alpha>(), "::A");
    EXPECT_EQ(scripts.getScriptTypeName<Beta>(), "ns::B");
    EXPECT_EQ(scripts.getScriptTypeName<Gamma>(), "::C");

    // Recording a type again overwrites its name, so a type has one name at a time.
    scripts.setScriptTypeName<Alpha>("Renamed");
    EXPECT_EQ(scripts.getScriptTypeName<Alpha>(), "::Renamed");
}

TEST(ScriptEngine, FindsTypesByTheirQualifiedName)
{
    Orlo::ScriptEngine scripts;
    // Two C++ types share the short name Vec2 and differ only in their namespace, so the lookups
    // below must tell them apart by the full name.
    scripts.setScriptTypeName<Alpha>("Vec2");
    scripts.startNamespace("ns");
    scripts.setScriptTypeName<Beta>("Vec2");
    scripts.endNamespace();

    EXPECT_EQ(scripts.getUnqualifiedType("::Vec2"), std::type_index(typeid(Alpha)));
    EXPECT_EQ(scripts.getUnqualifiedType("ns::Vec2"), std::type_index(typeid(Beta)));
    // Only a complete match counts. The name without its "::" and the shortened "::Vec" both give
    // the type void, the answer for an unknown name.
    EXPECT_EQ(scripts.getUnqualifiedType("Vec2"), std::type_index(typeid(void)));
    EXPECT_EQ(scripts.getUnqualifiedType("::Vec"), std::type_index(typeid(void)));
}

TEST(ScriptEngine, KeepsOneHookPerMessage)
{
    Orlo::ScriptEngine scripts;
    float seen = 0;
    // This callback would set -1. It is replaced by the next registration for the same message,
    // together with its declaration, so seen ends at 0.5.
    scripts.registerScriptHook("Orlo.Core.Update", "void Update(float)",
                               [&](asIScriptContext*, Ombrix::Message&) { seen = -1; });
    scripts.registerScriptHook("Orlo.Core.Update", "void Tick(float)",
                               [&](asIScriptContext*, Ombrix::Message& message) { seen = boost::any_cast<float>(message.payload); });
    // A hook may be registered with an empty callback, and it still counts as an entry of its own.
    scripts.registerScriptHook("Orlo.Core.Draw", "void Draw(Render@,Rect,float)", {});

    const auto& hooks = scripts.getScriptHooks();
    ASSERT_EQ(hooks.size(), 2u);
    const auto& update = hooks.at("Orlo.Core.Update");
    EXPECT_EQ(update.declaration, "void Tick(float)");
    Ombrix::Message message(Ombrix::MessageType::Custom, nullptr, 0.5f);
    // The context can be null because this callback reads only the message.
    update.callback(nullptr, message);
    EXPECT_EQ(seen, 0.5f);
}

TEST(ScriptEngine, ReleasesItsEngineExactlyOnce)
{
    // A copied or moved wrapper would mean two owners of one engine and a second release, so all
    // four operations are ruled out at compile time.
    static_assert(!std::is_copy_constructible_v<Orlo::ScriptEngine> && !std::is_copy_assignable_v<Orlo::ScriptEngine>);
    static_assert(!std::is_move_constructible_v<Orlo::ScriptEngine> && !std::is_move_assignable_v<Orlo::ScriptEngine>);

    asIScriptEngine* engine = nullptr;
    {
        Orlo::ScriptEngine scripts;
        engine = &scripts.getEngine();
        engine->AddRef(); // keep it alive past the wrapper
    }
    // The wrapper gave back its one reference: ours is the last.
    EXPECT_EQ(engine->Release(), 0);
}
