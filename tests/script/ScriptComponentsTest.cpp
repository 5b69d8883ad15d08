// Script classes as components of entities: their factories, the entities scripts see, the
// delivery of script hooks, and what happens when modules, the service or the engine go.
#include "TempDir.hpp"

#include <ombrix/Ombrix.hpp>
#include <orlo/Engine.hpp>
#include <orlo/FileSystem.hpp>
#include <orlo/ScriptComponents.hpp>
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptManager.hpp>
#include <orlo/ScriptObject.hpp>

#include <angelscript.h>

#include <boost/any.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace AngelScript;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace
{
// One frame long enough for exactly one fixed step of 1/33 s.
constexpr float OneStep = 0.0304f;

class ScriptComponentsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The script manager's clock counts from the library's loading; a pass at 0 ms runs nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void SetUp() override
    {
        char name[] = "script_component_tests";
        char* argv[] = {name, nullptr};
        engine->initialize(1, argv);
        ASSERT_TRUE(Orlo::FileSystem::mount(data.path(), "", true));
        scripts = engine->get<Orlo::ScriptEngine>();
        manager = std::make_unique<Orlo::ScriptManager>(*scripts);
        object = std::make_unique<Orlo::ScriptObject>(manager->createScriptObject());
        if (withService)
            components = std::make_unique<Orlo::ScriptComponents>(*engine);
    }

    void TearDown() override
    {
        components.reset();
        object.reset();
        manager.reset();
        engine.reset();
    }

    // Writes the script, loads it and runs one pass (its main); what that printed.
    std::string load(const std::string& code, const std::string& path = "scripts/main.as")
    {
        data.write(path, code);
        object->loadFromFile(path);
        return pass();
    }

    std::string pass()
    {
        CaptureStdout();
        manager->update();
        return GetCapturedStdout();
    }

    // What `steps` fixed steps printed.
    std::string step(int steps = 1)
    {
        CaptureStdout();
        for (int i = 0; i < steps; ++i)
            engine->update(OneStep);
        return GetCapturedStdout();
    }

    // What `work` printed.
    template <class Work>
    std::string printed(Work&& work)
    {
        CaptureStdout();
        work();
        return GetCapturedStdout();
    }

    // Runs the function `decl` of the loaded module on a context of its own: what it printed,
    // then "exception: <text>" when it stopped with one.
    std::string call(const std::string& decl, const std::string& path = "scripts/main.as")
    {
        asIScriptModule* module = scripts->getEngine().GetModule(path.c_str(), asGM_ONLY_IF_EXISTS);
        asIScriptFunction* function = module ? module->GetFunctionByDecl(decl.c_str()) : nullptr;
        if (!function)
            return "<no " + decl + ">";
        asIScriptContext* context = scripts->getEngine().CreateContext();
        context->Prepare(function);
        CaptureStdout();
        const int state = context->Execute();
        std::string output = GetCapturedStdout();
        if (state == asEXECUTION_EXCEPTION)
            output += std::string("exception: ") + context->GetExceptionString();
        context->Release();
        return output;
    }

    // The text of the std::runtime_error that `work` throws.
    template <class Work>
    static std::string errorOf(Work&& work)
    {
        try {
            work();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "<nothing thrown>";
    }

    bool withService = true;
    OrloTest::TempDir data;
    std::unique_ptr<Ombrix::EntitySystem> entities = std::make_unique<Ombrix::EntitySystem>();
    std::unique_ptr<Orlo::Engine> engine = std::make_unique<Orlo::Engine>(*entities, 0);
    Orlo::ScriptEngine* scripts = nullptr;
    std::unique_ptr<Orlo::ScriptManager> manager;
    std::unique_ptr<Orlo::ScriptObject> object;
    std::unique_ptr<Orlo::ScriptComponents> components;
};

const char* const Mover = R"(
class Mover : IComponent {
    Entity@ mEntity;
    float x = 0;
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; print(e is null ? "Mover left" : "Mover on " + e.ID); }
    void Update(float dt) { x += dt; print("Mover " + mEntity.ID + " " + x); }
}
)";

TEST_F(ScriptComponentsTest, ARegisteredClassIsAComponentThatHearsEveryFixedStep)
{
    EXPECT_EQ(load(std::string(Mover) + "void main() { RegisterEntity(Mover(), array<string>()); print('registered'); }"),
              "registered\n");

    Ombrix::EntityId ship = 0;
    const std::string added = printed([&] { ship = entities->instantiateTemplate("Script.Mover"); });
    ASSERT_NE(ship, 0u);
    EXPECT_EQ(added, "Mover on " + std::to_string(ship) + "\n");
    EXPECT_EQ(step(), "Mover " + std::to_string(ship) + " 0.030303\n");
    EXPECT_EQ(step(2), "Mover " + std::to_string(ship) + " 0.0606061\nMover " + std::to_string(ship) + " 0.0909091\n");

    // The name serves every way the entity system makes components.
    Ombrix::Component* made = entities->createComponent("Script.Mover");
    EXPECT_EQ(made->getName(), "Script.Mover");
    const Ombrix::EntityId other = entities->createEntity();
    EXPECT_EQ(printed([&] { entities->addComponent(other, made); }), "Mover on " + std::to_string(other) + "\n");
    EXPECT_EQ(printed([&] { entities->removeComponent(other, made); }), "Mover left\n");
    EXPECT_EQ(step(), "Mover " + std::to_string(ship) + " 0.121212\n");
    delete made;
    EXPECT_EQ(printed([&] { entities->destroyEntity(ship); }), "Mover left\n");
    EXPECT_EQ(step(), "");
}

class WithoutTheService : public ScriptComponentsTest
{
protected:
    WithoutTheService() { withService = false; }
};

TEST_F(WithoutTheService, RegistrationOnlyChecksAndNothingReadsTheHooks)
{
    EXPECT_EQ(load(std::string(Mover) + "void main() { RegisterEntity(Mover(), array<string>()); print('registered'); }"),
              "registered\n");
    EXPECT_EQ(errorOf([&] { entities->instantiateTemplate("Script.Mover"); }), "Can't create a non-existant component");
    EXPECT_EQ(scripts->getEngine().GetGlobalFunctionByDecl("Entity@ CreateEntity(const string &in)"), nullptr);
}

// Calls a method of a script component class that implements IComponent.
std::string component(const std::string& name, const std::string& body = "")
{
    return "class " + name + " : IComponent { Entity@ mEntity; Entity@ get_Entity() const { return mEntity; }"
           " void set_Entity(Entity@ e) { @mEntity = e; } " + body + " }\n";
}

TEST_F(ScriptComponentsTest, ClassesAreRefusedWithAScriptExceptionThatSaysWhy)
{
    entities->registerComponent("Script.Native", [] { return new Ombrix::Component("Script.Native"); });
    load(component("Native") + component("Plain") + component("Mover") +
         "class NoDefault : IComponent { NoDefault(int) {} Entity@ get_Entity() const { return null; }"
         " void set_Entity(Entity@) {} }\n"
         "class NotOne { }\n"
         "namespace other { " + component("Mover") + " }\n"
         "void noDefault() { RegisterComponent(NoDefault(1)); }\n"
         "void noDefaultEntity() { RegisterEntity(NoDefault(1), array<string>()); }\n"
         "void native() { RegisterComponent(Native()); }\n"
         "void notOne() { RegisterComponent(NotOne()); }\n"
         "void sameName() { RegisterComponent(Mover()); RegisterComponent(other::Mover()); }\n"
         "void twice() { RegisterComponent(Plain()); RegisterEntity(Plain(), array<string>()); RegisterComponent(Plain()); print('fine'); }\n");
    const struct
    {
        const char* decl;
        const char* result;
    } cases[] = {
        {"void noDefault()", "exception: A script component class needs a default constructor, and NoDefault has none"},
        {"void noDefaultEntity()", "exception: A script component class needs a default constructor, and NoDefault has none"},
        {"void native()", "exception: Registered components must have unique names"},
        {"void notOne()", "exception: Caught an exception from the application"},
        {"void sameName()", "exception: The component name Script.Mover belongs to another script class already"},
        {"void twice()", "fine\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.decl), c.result) << c.decl;
    // Nothing was made of the refused classes; the accepted ones serve.
    EXPECT_EQ(errorOf([&] { entities->instantiateTemplate("Script.NoDefault"); }),
              "Can't instantiate a template that doesn't exist");
    EXPECT_EQ(errorOf([&] { entities->createComponent("Script.NoDefault"); }), "Can't create a non-existant component");
    EXPECT_NE(entities->instantiateTemplate("Script.Plain"), 0u);
    delete entities->createComponent("Script.Mover");
}

TEST_F(ScriptComponentsTest, AnEntitysScriptComponentsShareOneEntityThatOutlivesIt)
{
    load(R"(
class A : IComponent {
    Entity@ mEntity;
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; if (e !is null) @kept = e; }
}
class B : A { }
Entity@ kept;
void main() { RegisterComponent(B()); RegisterEntity(A(), array<string> = {"Script.B"}); }
void check() {
    A@ a = cast<A>(GetComponent(kept, "Script.A"));
    A@ b = cast<A>(GetComponent(kept, "Script.B"));
    print((a.mEntity is b.mEntity) + " " + (a.mEntity is kept) + " " + kept.ID);
}
void after() { print("kept " + kept.ID + " " + (GetComponent(kept, "Script.A") is null)); }
)");
    const Ombrix::EntityId id = entities->instantiateTemplate("Script.A");
    EXPECT_EQ(call("void check()"), "true true " + std::to_string(id) + "\n");
    entities->destroyEntity(id);
    EXPECT_EQ(call("void after()"), "kept " + std::to_string(id) + " true\n");
}

TEST_F(ScriptComponentsTest, ScriptsMakeFindAndDestroyEntities)
{
    entities->registerTemplate("Rock", {});
    load(component("Ball", "int hits = 0; void Update(float) { hits++; }") + R"(
Entity@ ball;
Ball@ b;
void main() {
    RegisterEntity(Ball(), array<string>());
    @ball = CreateEntity("Script.Ball");
    @b = cast<Ball>(GetComponent(ball, "Script.Ball"));
    print((b !is null) + " " + (b.mEntity is ball) + " " + (GetComponent(ball, "Script.Rock") is null)
          + " " + (GetComponent(ball, "") is null) + " " + (GetComponent(null, "Script.Ball") is null));
    Entity@ rock = CreateEntity("Rock");
    print((rock.ID > ball.ID) + " " + (GetComponent(rock, "Script.Ball") is null));
}
void later() {
    print("hits " + b.hits);
    DestroyEntity(ball);
    print((GetComponent(ball, "Script.Ball") is null) + " " + (b.mEntity is null));
}
)");
    EXPECT_EQ(call("void main()"), "true true true true true\ntrue true\n");
    step(3);
    EXPECT_EQ(call("void later()"), "hits 3\ntrue true\n");
    EXPECT_EQ(step(), "");
}

TEST_F(ScriptComponentsTest, ScriptFunctionsRaiseTheEntitySystemsTexts)
{
    // A native component whose entity cannot be finalized without a partner.
    struct Needy : Ombrix::Component
    {
        Needy() : Ombrix::Component("Test.Needy") {}
        void addedToEntity() override { requireComponent("Test.Partner", [](Ombrix::Message&) {}, true); }
    };
    entities->registerComponent("Test.Needy", [] { return new Needy; });
    entities->registerTemplate("Needy", {"Test.Needy"});
    load(component("Ball") + R"(
void main() { RegisterEntity(Ball(), array<string>()); }
void unknown() { CreateEntity("Nope"); }
void twice() { Entity@ e = CreateEntity("Script.Ball"); DestroyEntity(e); DestroyEntity(e); }
void nothing() { DestroyEntity(null); }
void needy() { CreateEntity("Needy"); }
)");
    const struct
    {
        const char* decl;
        const char* result;
    } cases[] = {
        {"void unknown()", "exception: Can't instantiate a template that doesn't exist"},
        {"void twice()", "exception: Can't destroy a non-existant entity"},
        {"void nothing()", "exception: Can't destroy a null entity"},
        {"void needy()", "exception: The entity of the template Needy lacked a component it requires"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.decl), c.result) << c.decl;
}
} // namespace
