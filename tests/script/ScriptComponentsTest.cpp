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
#include <cstdint>
#include <iostream>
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
        return printed([&] { manager->update(); });
    }

    // What `steps` fixed steps printed.
    std::string step(int steps = 1)
    {
        return printed([&] {
            for (int i = 0; i < steps; ++i)
                engine->update(OneStep);
        });
    }

    // What `work` printed; the capture ends however `work` ends.
    template <class Work>
    static std::string printed(Work&& work)
    {
        struct Capture
        {
            Capture() { CaptureStdout(); }
            ~Capture()
            {
                if (!done)
                    GetCapturedStdout();
            }
            bool done = false;
        } capture;
        work();
        capture.done = true;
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
        int state = 0;
        std::string output = printed([&] { state = context->Execute(); });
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

TEST(ScriptComponentsSwitch, AnEngineThatIsNotInitializedCannotHaveThem)
{
    Ombrix::EntitySystem entities;
    Orlo::Engine engine(entities, 0);
    try {
        Orlo::ScriptComponents components(engine);
        ADD_FAILURE() << "turned on without an initialized engine";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Script components need an initialized engine");
    }
}

TEST_F(WithoutTheService, RegistrationOnlyChecksAndNothingReadsTheHooks)
{
    EXPECT_EQ(load(std::string(Mover) + "void main() { RegisterEntity(Mover(), array<string>()); print('registered'); }"),
              "registered\n");
    EXPECT_EQ(errorOf([&] { entities->instantiateTemplate("Script.Mover"); }), "Can't create a non-existant component");
    EXPECT_EQ(scripts->getEngine().GetGlobalFunctionByDecl("Entity@ CreateEntity(const string &in)"), nullptr);
}

// A script function to call, and what the call gives.
struct CallCase
{
    const char* decl;
    const char* result;
};

// A script component class: the IComponent members, then `body`.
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
    const CallCase cases[] = {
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
    const CallCase cases[] = {
        {"void unknown()", "exception: Can't instantiate a template that doesn't exist"},
        {"void twice()", "exception: Can't destroy a non-existant entity"},
        {"void nothing()", "exception: Can't destroy a null entity"},
        {"void needy()", "exception: The entity of the template Needy lacked a component it requires"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(c.decl), c.result) << c.decl;
}
} // namespace

namespace
{
// A hook of the host's own: "Test.Ping" reaches "void Ping(int)" with the int of the message.
void registerPing(Orlo::ScriptEngine& scripts)
{
    scripts.registerScriptHook("Test.Ping", "void Ping(int)", [](asIScriptContext* context, Ombrix::Message& message) {
        context->SetArgDWord(0, static_cast<asDWORD>(boost::any_cast<int>(message.payload)));
        context->Execute();
    });
}

Ombrix::EntitySystem* gPinged = nullptr;

// A native function that scripts call to send a ping from inside a hooked method.
void sendPing(int value)
{
    gPinged->sendGlobalMessage("Test.Ping", boost::any(value));
}

// A native component that prints the messages it hears, at a priority of its choosing.
class Listener : public Ombrix::Component
{
public:
    Listener(std::string message, std::int32_t priority) : Ombrix::Component("Test.Listener"), mMessage(std::move(message)), mPriority(priority) {}
    void addedToEntity() override
    {
        const Ombrix::RequestEntry entry{this, [](Ombrix::Message&) { std::cout << "native" << std::endl; }, false, mPriority};
        mEntitySystem->registerGlobalRequest({Ombrix::NameKind::Message, mMessage}, entry);
    }

private:
    std::string mMessage;
    std::int32_t mPriority;
};
} // namespace

TEST_F(ScriptComponentsTest, HooksReachTheirMethodsInTheEntitySystemsOrderGloballyOrOnOneEntity)
{
    registerPing(*scripts);
    gPinged = entities.get();
    scripts->registerGlobalFunction(&sendPing, "SendPing", "void SendPing(int)");
    load(component("Pinger", "void Ping(int n) { print('ping ' + mEntity.ID + ' ' + n); if (n > 1) SendPing(n - 1); }") +
         component("Deaf", "void Ping(uint n) { print('wrong declaration'); } void Update(float) { print('deaf update'); }") +
         "void main() { RegisterComponent(Deaf()); RegisterEntity(Pinger(), array<string> = {'Script.Deaf'}); }\n");
    const Ombrix::EntityId first = entities->instantiateTemplate("Script.Pinger");
    const Ombrix::EntityId second = entities->instantiateTemplate("Script.Pinger");
    const std::string a = std::to_string(first);
    const std::string b = std::to_string(second);

    // The newest request comes first among equal priorities; a native request before them at -1.
    entities->registerComponent("Test.Listener", [] { return new Listener("Test.Ping", -1); });
    entities->addComponent(entities->createEntity(), "Test.Listener");
    EXPECT_EQ(printed([&] { entities->sendGlobalMessage("Test.Ping", boost::any(1)); }),
              "native\nping " + b + " 1\nping " + a + " 1\n");
    // A send to one entity reaches only its script components.
    Ombrix::Message message(Ombrix::MessageType::Custom, nullptr, boost::any(1));
    const Ombrix::RequestId ping = entities->getOrCreateId(Ombrix::NameKind::Message, "Test.Ping");
    EXPECT_EQ(printed([&] { entities->sendLocalMessage(first, ping, message); }), "ping " + a + " 1\n");
    // A hooked method may send again: each nested send delivers to all, on contexts of its own.
    EXPECT_EQ(printed([&] { entities->sendGlobalMessage("Test.Ping", boost::any(2)); }),
              "native\nping " + b + " 2\nnative\nping " + b + " 1\nping " + a + " 1\nping " + a + " 2\nnative\nping " + b
                  + " 1\nping " + a + " 1\n");
    EXPECT_EQ(step(), "deaf update\ndeaf update\n");
}

TEST_F(ScriptComponentsTest, AHookRegisteredOrReplacedLaterReachesTheComponentsThatLiveAlready)
{
    load(component("Pinger", "void Ping(int n) { print('ping ' + n); } void Ping(uint n) { print('uping ' + n); }") +
         "void main() { RegisterEntity(Pinger(), array<string>()); }\n");
    entities->instantiateTemplate("Script.Pinger");
    EXPECT_EQ(printed([&] { entities->sendGlobalMessage("Test.Ping", boost::any(3)); }), "");
    registerPing(*scripts);
    EXPECT_EQ(printed([&] { entities->sendGlobalMessage("Test.Ping", boost::any(3)); }), "ping 3\n");
    scripts->registerScriptHook("Test.Ping", "void Ping(uint)", [](asIScriptContext* context, Ombrix::Message& message) {
        context->SetArgDWord(0, static_cast<asDWORD>(boost::any_cast<int>(message.payload)));
        context->Execute();
    });
    EXPECT_EQ(printed([&] { entities->sendGlobalMessage("Test.Ping", boost::any(4)); }), "uping 4\n");
}

TEST_F(ScriptComponentsTest, AScriptExceptionEndsOnlyItsOwnCallAndIsReportedOnce)
{
    load(component("Good", "void Update(float) { print('good'); }") +
         "class Bad : IComponent {\n"
         "    Entity@ mEntity;\n"
         "    Entity@ get_Entity() const { return mEntity; }\n"
         "    void set_Entity(Entity@ e) { @mEntity = e; if (e !is null) { Entity@ none; print('' + none.ID); } }\n"
         "    void Update(float) { int[] empty; print('' + empty[1]); }\n"
         "}\n"
         "bool fragile = false;\n"
         "class Fragile : IComponent {\n"
         "    Fragile() { int zero = fragile ? 0 : 1; print('' + 1 / zero); }\n"
         "    Entity@ get_Entity() const { return null; } void set_Entity(Entity@) {}\n"
         "}\n"
         "void main() { RegisterComponent(Good()); RegisterComponent(Fragile()); fragile = true;"
         " RegisterEntity(Bad(), array<string> = {'Script.Good'}); }\n");
    std::string added = printed([&] { entities->instantiateTemplate("Script.Bad"); });
    EXPECT_EQ(added, "scripts/main.as (5, 80) : ERR  : Exception 'Null pointer access' in 'void Bad::set_Entity(Entity@)'\n");
    // Both hear the step, the good one (newer) first, and the bad one's exception ends only its own call.
    EXPECT_EQ(step(2), "good\nscripts/main.as (6, 39) : ERR  : Exception 'Index out of bounds' in 'void Bad::Update(float)'\n"
                       "good\nscripts/main.as (6, 39) : ERR  : Exception 'Index out of bounds' in 'void Bad::Update(float)'\n");
    std::string error;
    EXPECT_EQ(printed([&] { error = errorOf([&] { entities->createComponent("Script.Fragile"); }); }),
              "scripts/main.as (10, 45) : ERR  : Exception 'Divide by zero' in 'Fragile@ Fragile()'\n");
    EXPECT_EQ(error, "The constructor of the script component Script.Fragile failed");
}

TEST_F(ScriptComponentsTest, SleepAndYieldInsideACallOfTheServiceDoNothing)
{
    // main makes the entity inside its turn: set_Entity runs inside the pass, Update outside.
    EXPECT_EQ(load(R"(
class Restless : IComponent {
    Entity@ get_Entity() const { return null; }
    void set_Entity(Entity@ e) { if (e is null) return; print('set'); sleep(1000); yield(); createCoRoutine('co', null); print('set again'); }
    void Update(float) { print('update'); sleep(1000); yield(); print('update again'); }
}
void co(any@) { print('co-routine'); }
void main() {
    RegisterEntity(Restless(), array<string>());
    CreateEntity('Script.Restless');
    print('main goes on');
    yield();
    print('main again');
}
)"),
              "set\nset again\nmain goes on\n");
    EXPECT_EQ(pass(), "main again\n");
    EXPECT_EQ(step(), "update\nupdate again\n");
    EXPECT_EQ(pass(), "");
}

TEST_F(ScriptComponentsTest, AReloadedClassTakesOverItsLiveComponentsWithTheirValues)
{
    const std::string v1 = R"(
class Mover : IComponent {
    Entity@ mEntity; int steps = 0; string name = 'made by v1'; int hits = 5; Vec2 at(1, 2);
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; print('v1 set ' + e.ID); }
    void Update(float) { print('v1 ' + name + ' ' + ++steps); }
}
void main() { RegisterEntity(Mover(), array<string>()); }
)";
    // Same names: steps, name and at carry over; hits changed its type and does not.
    const std::string v2 = R"(
class Mover : IComponent {
    Entity@ mEntity; int steps = 0; string name = 'unnamed'; float hits = 0; Vec2 at;
    Entity@ get_Entity() const { return mEntity; }
    void set_Entity(Entity@ e) { @mEntity = e; print('v2 set ' + e.ID); }
    void Update(float) { print('v2 ' + name + ' ' + ++steps + ' ' + hits + ' ' + at.X + ' ' + at.Y); }
}
void main() { RegisterEntity(Mover(), array<string>()); }
)";
    load(v1);
    Ombrix::EntityId ship = 0;
    EXPECT_EQ(printed([&] { ship = entities->instantiateTemplate("Script.Mover"); }), "v1 set 2\n");
    EXPECT_EQ(step(), "v1 made by v1 1\n");

    // From the moment the module is replaced until its class comes back, nothing calls the old code.
    data.write("scripts/main.as", v2);
    object->loadFromFile("scripts/main.as");
    EXPECT_EQ(step(), "");
    EXPECT_EQ(errorOf([&] { entities->instantiateTemplate("Script.Mover"); }),
              "The script class of Script.Mover is gone with its module");
    EXPECT_EQ(pass(), "v2 set " + std::to_string(ship) + "\n");
    EXPECT_EQ(step(), "v2 made by v1 2 0 1 2\n");

    // A version without the class leaves its components silent; the class coming back wakes them.
    EXPECT_EQ(load("void main() {}"), "");
    EXPECT_EQ(step(), "");
    EXPECT_EQ(load(v2), "v2 set " + std::to_string(ship) + "\n");
    EXPECT_EQ(step(), "v2 made by v1 3 0 1 2\n");
    // New components are of the new class (entity 3 is the one the refused instantiation left).
    EXPECT_EQ(printed([&] { entities->instantiateTemplate("Script.Mover"); }), "v2 set " + std::to_string(ship + 2) + "\n");
}

TEST_F(ScriptComponentsTest, ComponentsAndEntitiesDestroyedFromInsideAHookedMethodAreNotCalledAgain)
{
    load(component("Doomed", "void Update(float) { print('update ' + mEntity.ID); DestroyEntity(mEntity); if (victim !is null) { DestroyEntity(victim); @victim = null; } }") +
         "Entity@ victim;\n"
         "void main() { RegisterEntity(Doomed(), array<string>()); }\n"
         "void make() { CreateEntity('Script.Doomed'); @victim = CreateEntity('Script.Doomed'); CreateEntity('Script.Doomed'); }\n");
    call("void make()");
    // The newest goes first: it destroys itself and the victim, which is then skipped.
    EXPECT_EQ(step(), "update 4\nupdate 2\n");
    EXPECT_EQ(step(), "");
}

TEST_F(ScriptComponentsTest, TurnedOffTheServiceLeavesSilentShellsAndCanBeTurnedOnAgain)
{
    load(std::string(Mover) + "void main() { RegisterEntity(Mover(), array<string>()); }\n"
                              "void make() { CreateEntity('Script.Mover'); }\n");
    Ombrix::EntityId ship = 0;
    EXPECT_EQ(printed([&] { ship = entities->instantiateTemplate("Script.Mover"); }), "Mover on 2\n");
    Ombrix::Component* loose = entities->createComponent("Script.Mover");
    components.reset();
    EXPECT_EQ(step(), "");
    EXPECT_EQ(errorOf([&] { entities->createComponent("Script.Mover"); }), "Script components are turned off");
    EXPECT_EQ(call("void make()"), "exception: Script components are turned off");
    EXPECT_EQ(errorOf([&] {
                  components = std::make_unique<Orlo::ScriptComponents>(*engine);
                  Orlo::ScriptComponents second(*engine);
              }),
              "Script components are turned on already");
    components.reset();

    // On again: the factory serves again once the class is registered; the shells stay silent.
    components = std::make_unique<Orlo::ScriptComponents>(*engine);
    EXPECT_EQ(errorOf([&] { entities->createComponent("Script.Mover"); }), "No script class is registered as Script.Mover");
    EXPECT_EQ(load(std::string(Mover) + "void main() { RegisterEntity(Mover(), array<string>()); }\n"), "");
    Ombrix::EntityId other = 0;
    EXPECT_EQ(printed([&] { other = entities->instantiateTemplate("Script.Mover"); }), "Mover on 3\n");
    EXPECT_EQ(step(), "Mover 3 0.030303\n");
    EXPECT_EQ(printed([&] { entities->destroyEntity(ship); }), "");
    delete loose;
}

TEST_F(ScriptComponentsTest, TheEngineMayGoBeforeTheServiceAndTheEntitySystem)
{
    load(std::string(Mover) + "Entity@ kept;\n"
                              "void main() { RegisterEntity(Mover(), array<string>()); @kept = CreateEntity('Script.Mover'); }\n");
    Ombrix::Component* loose = entities->createComponent("Script.Mover");
    EXPECT_EQ(step(), "Mover 2 0.030303\n");
    object.reset();
    manager.reset();
    // The script engine goes with the engine: every script object and entity handle is let go.
    engine.reset();
    Ombrix::Message message(Ombrix::MessageType::Custom, nullptr, boost::any(1.0f / 33));
    EXPECT_EQ(printed([&] { entities->sendGlobalMessage(entities->getOrCreateId(Ombrix::NameKind::Message, "Orlo.Core.Update"), message); }), "");
    components.reset();
    delete loose;
    entities.reset();
}

class ThreadSafeSystem : public ScriptComponentsTest
{
protected:
    ThreadSafeSystem()
    {
        engine.reset();
        entities = std::make_unique<Ombrix::EntitySystem>(true);
        engine = std::make_unique<Orlo::Engine>(*entities, 0);
    }

    // What `work` throws when another thread runs it.
    template <class Work>
    static std::string errorOnAnotherThread(Work&& work)
    {
        std::string text;
        std::thread([&] { text = errorOf(work); }).join();
        return text;
    }
};

TEST_F(ThreadSafeSystem, ScriptComponentsRefuseEveryOtherThread)
{
    load(std::string(Mover) + "void main() { RegisterEntity(Mover(), array<string>()); }\n");
    Ombrix::EntityId ship = 0;
    EXPECT_EQ(printed([&] { ship = entities->instantiateTemplate("Script.Mover"); }), "Mover on 2\n");
    const char* const refused = "Script components can only be used on the thread that turned them on";
    EXPECT_EQ(errorOnAnotherThread([&] { entities->instantiateTemplate("Script.Mover"); }), refused);
    EXPECT_EQ(errorOnAnotherThread([&] { entities->sendGlobalMessage("Orlo.Core.Update", boost::any(1.0f)); }), refused);
    EXPECT_EQ(step(), "Mover " + std::to_string(ship) + " 0.030303\n");
    // Destroyed there, it is not told; its script object is let go of here, at the next step.
    EXPECT_EQ(printed([&] { std::thread([&] { entities->destroyEntity(ship); }).join(); }), "");
    EXPECT_EQ(step(), "");
}

TEST_F(ScriptComponentsTest, AClassOfAModuleTheHostDiscardedItselfIsTakenOverByItsSuccessor)
{
    load(std::string(Mover) + "void main() { RegisterEntity(Mover(), array<string>()); }\n");
    EXPECT_EQ(printed([&] { entities->instantiateTemplate("Script.Mover"); }), "Mover on 2\n");
    scripts->getEngine().DiscardModule("scripts/main.as");
    // Loaded again under another name: not a replacement the service hears of, yet the class of
    // the discarded module no longer holds the name.
    EXPECT_EQ(load(std::string(Mover) + "void main() { RegisterEntity(Mover(), array<string>()); }\n", "scripts/again.as"),
              "Mover on 2\n");
    EXPECT_EQ(step(), "Mover 2 0.030303\n");
}
