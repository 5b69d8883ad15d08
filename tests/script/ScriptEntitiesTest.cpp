// Scripts and the entity system: the Entity type, the IComponent interface, the functions that
// declare components and templates, and the callbacks of the update and draw hooks.
#include "ScriptedEngine.hpp"

#include <orlo/ScriptEntity.hpp>

#include <ombrix/Ombrix.hpp>

#include <SFML/Graphics/Rect.hpp>
#include <angelscript.h>
#include <scriptarray.h>

#include <boost/any.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace AngelScript;
using testing::ElementsAre;

namespace sf
{
// A declaration is enough, since the draw test passes only a pointer and never uses a render
// target.
class RenderTarget;
}

namespace
{
// What a script sees of an exception thrown by a native function it called.
const char* const AppException = "Caught an exception from the application";

using Fixture = ScriptedEngine::Fixture;

// The address of the module's global variable `name`.
void* global(asIScriptModule* module, const char* name)
{
    // A missing variable is reported as a failure and gives null. An ASSERT cannot be used in a
    // function that returns a value, so callers that dereference the result depend on the name
    // being right. For a handle the address is that of the handle itself, for an object it is that
    // of the object.
    const int index = module->GetGlobalVarIndexByName(name);
    EXPECT_GE(index, 0) << name;
    return index < 0 ? nullptr : module->GetAddressOfGlobalVar(static_cast<asUINT>(index));
}

class Named : public Ombrix::Component
{
public:
    explicit Named(const std::string& name) : Ombrix::Component(name) {}
};

// Replaces real components with named dummies whose factories write down each call. A template can
// then be checked by the order in which its components are made.
class TemplateTest : public Fixture
{
protected:
    void SetUp() override
    {
        // The base fixture must be set up first, as it provides the entity system that the loop
        // registers with.
        Fixture::SetUp();
        for (const char* name : {"Script.MyComp", "Script.Plain", "Sprite", "Physics"})
            entities->registerComponent(name, [this, name]() -> Ombrix::Component* {
                // The name is noted when the component is made, not when it is registered. The
                // lambda copies a pointer to a string literal, which stays valid after the loop.
                made.push_back(name);
                return new Named(name);
            });
    }

    // The components that instantiating the template `name` makes, in order.
    std::vector<std::string> instantiate(const std::string& name)
    {
        // Earlier instantiations are dropped, so the result covers this call alone.
        made.clear();
        EXPECT_NE(entities->instantiateTemplate(name), 0u) << name;
        return made;
    }

    // The strings of the module's array "names", and how many references it has.
    static std::pair<std::vector<std::string>, int> names(asIScriptModule* module)
    {
        // The array is read in place and no reference is taken, so the count returned is the one
        // the script side holds.
        auto* array = static_cast<CScriptArray*>(global(module, "names"));
        std::vector<std::string> strings;
        for (asUINT i = 0; i < array->GetSize(); ++i)
            strings.push_back(*static_cast<std::string*>(array->At(i)));
        return {strings, array->GetRefCount()};
    }

    std::vector<std::string> made;

    // Components: MyComp implements IComponent, Plain does not.
    static std::string withClasses(const std::string& body)
    {
        // MyComp has exactly the two accessors that IComponent asks for, otherwise the script
        // would not compile. The "@mEntity = e" stores the handle; without the @ it would be an
        // assignment to the entity's value.
        return "class MyComp : IComponent {\n"
               "  Entity@ mEntity;\n"
               "  Entity@ get_Entity() const { return mEntity; }\n"
               "  void set_Entity(Entity@ e) { @mEntity = e; }\n"
               "}\n"
               "class Plain {}\n" +
               body;
    }
};
} // namespace

TEST_F(Fixture, EntityIsAReferenceTypeWithCountingAndAnIdOnly)
{
    asITypeInfo* entity = scripts->getEngine().GetTypeInfoByName("Entity");
    ASSERT_NE(entity, nullptr);
    // The mask leaves only the two bits that tell reference types from value types, whatever other
    // flags are set.
    EXPECT_EQ(entity->GetFlags() & (asOBJ_REF | asOBJ_VALUE), asOBJ_REF);
    EXPECT_EQ(entity->GetSize(), sizeof(Orlo::ScriptEntity));
    EXPECT_EQ(scripts->getScriptTypeName<Orlo::ScriptEntity>(), "::Entity");
    // Without a factory scripts cannot create an entity, they can only be given one.
    EXPECT_EQ(entity->GetFactoryCount(), 0u);
    EXPECT_EQ(entity->GetMethodCount(), 0u);
    // Generated as "void f()": no parameters, nothing returned.
    std::vector<int> behaviours;
    for (asUINT i = 0; i < entity->GetBehaviourCount(); ++i) {
        asEBehaviours kind;
        asIScriptFunction* function = entity->GetBehaviourByIndex(i, &kind);
        EXPECT_EQ(function->GetParamCount(), 0u);
        EXPECT_EQ(function->GetReturnTypeId(), asTYPEID_VOID);
        behaviours.push_back(kind);
    }
    EXPECT_THAT(behaviours, ElementsAre(asBEHAVE_ADDREF, asBEHAVE_RELEASE));
    ASSERT_EQ(entity->GetPropertyCount(), 1u);
    EXPECT_STREQ(entity->GetPropertyDeclaration(0), "uint ID");
}

TEST_F(Fixture, RegistersTheInterfaceTheFunctionsAndTheHooks)
{
    asIScriptEngine& engine = scripts->getEngine();
    asITypeInfo* component = engine.GetTypeInfoByName("IComponent");
    ASSERT_NE(component, nullptr);
    // The flag shows that the interface is one for script classes to implement, not a native type.
    EXPECT_NE(component->GetFlags() & asOBJ_SCRIPT_OBJECT, 0u);
    ASSERT_EQ(component->GetMethodCount(), 2u);
    EXPECT_STREQ(component->GetMethodByIndex(0)->GetDeclaration(false), "Entity@ get_Entity() const");
    EXPECT_STREQ(component->GetMethodByIndex(1)->GetDeclaration(false), "void set_Entity(Entity@)");

    // The ?&in parameter takes a value of any type, so a wrong argument gets past the compiler and
    // is refused only when the function runs.
    for (const char* decl : {"void RegisterEntity(?&in, array<string>@)", "void RegisterComponent(?&in)",
                             "void RegisterTemplate(string &in, array<string>@)"})
        EXPECT_NE(engine.GetGlobalFunctionByDecl(decl), nullptr) << decl;

    const auto& hooks = scripts->getScriptHooks();
    ASSERT_EQ(hooks.size(), 2u);
    EXPECT_EQ(hooks.at("Orlo.Core.Update").declaration, "void Update(float)");
    // Render and Rect are not registered in this engine. The hook keeps its declaration as text,
    // so these types are needed only once a script with a Draw function is built.
    EXPECT_EQ(hooks.at("Orlo.Core.Draw").declaration, "void Draw(Render@,Rect,float)");
    EXPECT_TRUE(hooks.at("Orlo.Core.Update").callback);
    EXPECT_TRUE(hooks.at("Orlo.Core.Draw").callback);
}

TEST_F(Fixture, ScriptsHoldEntitiesOnlyByHandle)
{
    // Both a local Entity and a call to Entity() need a factory, and there is none. Assigning to
    // ID compiles, so the property is open to scripts for writing.
    const struct
    {
        const char* code;
        bool compiles;
    } cases[] = {
        {"Entity@ e; uint id(Entity@ x) { return x is null ? 0 : x.ID; }", true},
        {"void f() { Entity e; }", false},
        {"void f() { Entity@ e = Entity(); }", false},
        {"void f(Entity@ e) { e.ID = 3; }", true},
    };
    testing::internal::CaptureStdout(); // the compiler's messages for the refused scripts
    for (const auto& c : cases)
        EXPECT_EQ(build(c.code) != nullptr, c.compiles) << c.code;
    testing::internal::GetCapturedStdout();
}

TEST_F(Fixture, AScriptEntityLivesWhileScriptsHoldIt)
{
    auto* entity = new Orlo::ScriptEntity{};
    entity->ID = 42;
    EXPECT_EQ(entity->mRefCount, 1);
    entity->addRef();
    entity->release();
    EXPECT_EQ(entity->mRefCount, 1);

    // The global handle outlives the call. The reference for the parameter is given back when keep
    // returns, while the one in kept stays.
    asIScriptModule* module = build("Entity@ kept; uint keep(Entity@ e) { @kept = e; return e.ID; }");
    ASSERT_NE(module, nullptr);
    ScriptedEngine::Context context = prepare(module, "uint keep(Entity@)");
    ASSERT_TRUE(context);
    context->SetArgObject(0, entity);
    ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
    EXPECT_EQ(context->GetReturnDWord(), 42u);
    // The context is let go before counting, so a reference it might hold does not enter the
    // result.
    context.reset();
    EXPECT_EQ(entity->mRefCount, 2); // ours and the script's global
    // The entity survives giving up our reference because the script's global still holds it,
    // which is why its count can be read on the next line. After the module is discarded the
    // pointer must not be used.
    entity->release();
    EXPECT_EQ(entity->mRefCount, 1);
    // The module's global handle is the last reference: discarding it frees the entity.
    module->Discard();
    scripts->getEngine().GarbageCollect();
}

TEST_F(TemplateTest, RegisterComponentAcceptsOnlyIComponentClasses)
{
    // All four calls compile, thanks to the ?&in parameter. An object and a handle to it are both
    // accepted, while a class without the interface and a plain number raise an exception at run
    // time.
    asIScriptModule* module = build(withClasses("void component() { RegisterComponent(MyComp()); }\n"
                                                "void plain() { RegisterComponent(Plain()); }\n"
                                                "void number() { RegisterComponent(3); }\n"
                                                "void handle() { MyComp c; RegisterComponent(@c); }\n"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(run(module, "void component()"), asEXECUTION_FINISHED);
    EXPECT_EQ(run(module, "void handle()"), asEXECUTION_FINISHED);
    for (const char* decl : {"void plain()", "void number()"}) {
        // The text of the previous run is cleared, so an exception left over from plain() cannot
        // satisfy the check for number().
        lastException.clear();
        EXPECT_EQ(run(module, decl), asEXECUTION_EXCEPTION) << decl;
        EXPECT_EQ(lastException, AppException) << decl;
    }
}

TEST_F(TemplateTest, DeclaresTemplatesAndLeavesTheScriptsArrayAsItWas)
{
    // The first row adds the class's own component before the listed ones, the last shows that
    // order and duplicates are kept. Plain has a component registered under its name and is still
    // refused, because the script class does not implement IComponent.
    const struct
    {
        std::vector<std::string> names; // the script's array
        const char* call;
        const char* templateName;
        std::vector<std::string> components; // what the template makes; empty: no template
    } cases[] = {
        // The script class's own component comes first.
        {{"Sprite", "Physics"}, "RegisterEntity(MyComp(), names)", "Script.MyComp", {"Script.MyComp", "Sprite", "Physics"}},
        {{"Sprite"}, "RegisterEntity(Plain(), names)", "Script.Plain", {}},
        {{"Physics", "Sprite", "Physics"}, "RegisterTemplate('Game.Ship', names)", "Game.Ship", {"Physics", "Sprite", "Physics"}},
    };
    for (const auto& c : cases) {
        std::string list;
        // Builds the inside of a script array, for example 'Sprite', 'Physics'. AngelScript takes
        // single quotes for strings too, so nothing has to be escaped.
        for (const std::string& name : c.names)
            list += (list.empty() ? "'" : ", '") + name + "'";
        asIScriptModule* module = build(withClasses("array<string> names = {" + list + "};\n"
                                                    "void declare() { " + c.call + "; }\n"));
        ASSERT_NE(module, nullptr) << c.call;
        lastException.clear();
        if (c.components.empty()) {
            EXPECT_EQ(run(module, "void declare()"), asEXECUTION_EXCEPTION) << c.call;
            EXPECT_EQ(lastException, AppException) << c.call;
            // A refused call must leave no half-made template behind, so instantiating the name
            // throws.
            EXPECT_THROW(entities->instantiateTemplate(c.templateName), std::exception) << c.call;
        } else {
            ASSERT_EQ(run(module, "void declare()"), asEXECUTION_FINISHED) << c.call;
            EXPECT_EQ(instantiate(c.templateName), c.components) << c.call;
        }
        // The global's own reference is the only one: the call kept none.
        EXPECT_EQ(names(module), std::make_pair(c.names, 1)) << c.call;
    }
}

TEST_F(TemplateTest, ANullArrayIsAnEmptyList)
{
    // With null the entity template still gets its own component, while the bare template has none
    // and can be instantiated all the same.
    asIScriptModule* module = build(withClasses("void entity() { RegisterEntity(MyComp(), null); }\n"
                                                "void bare() { RegisterTemplate('Game.Empty', null); }\n"));
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(run(module, "void entity()"), asEXECUTION_FINISHED);
    ASSERT_EQ(run(module, "void bare()"), asEXECUTION_FINISHED);
    EXPECT_THAT(instantiate("Script.MyComp"), ElementsAre("Script.MyComp"));
    EXPECT_THAT(instantiate("Game.Empty"), ElementsAre());
}

TEST_F(TemplateTest, TemplatesNeedARunningEngine)
{
    asIScriptModule* module = build(withClasses("void declare() { RegisterTemplate('Game.Late', {'Sprite'}); }\n"));
    ASSERT_NE(module, nullptr);
    // A reference of ours keeps the script engine past the engine that made it.
    asIScriptEngine& engine = scripts->getEngine();
    engine.AddRef();
    // The context is made while the engine still stands, because the reset below ends the part
    // that RegisterTemplate needs.
    ScriptedEngine::Context context(engine.CreateContext());
    ASSERT_GE(context->Prepare(module->GetFunctionByDecl("void declare()")), 0);
    // The local variable named engine hides the fixture's member, hence the explicit this. The
    // pointer to the wrapper is cleared with it, so that it cannot be used after its owner is
    // gone.
    this->engine.reset();
    scripts = nullptr;
    EXPECT_EQ(context->Execute(), asEXECUTION_EXCEPTION);
    EXPECT_STREQ(context->GetExceptionString(), AppException);
    // The context goes first, while our reference still keeps its script engine alive.
    context.reset();
    engine.Release();
}

TEST_F(Fixture, UpdateHookPassesTheStepAndRuns)
{
    // The starting values -1 and 0 differ from what a single run leaves behind, so a callback that
    // does nothing is noticed.
    asIScriptModule* module = build("float seen = -1; int runs = 0;\n"
                                    "void Update(float dt) { seen = dt; ++runs; }\n");
    ASSERT_NE(module, nullptr);
    const auto& hook = scripts->getScriptHooks().at("Orlo.Core.Update");

    // The caller prepares the context with the hook's declaration. The callback then only sets the
    // arguments and executes.
    ScriptedEngine::Context context = prepare(module, hook.declaration);
    ASSERT_TRUE(context);
    Ombrix::Message message(Ombrix::MessageType::Custom, nullptr, 1.0f / 33);
    hook.callback(context.get(), message);
    EXPECT_EQ(context->GetState(), asEXECUTION_FINISHED);
    // Exact equality is right here: the float is passed through without any arithmetic.
    EXPECT_EQ(*static_cast<float*>(global(module, "seen")), 1.0f / 33);
    EXPECT_EQ(*static_cast<int*>(global(module, "runs")), 1);
    // The callback leaves the message unhandled, though the script ran.
    EXPECT_FALSE(message.handled);

    ScriptedEngine::Context unused = prepare(module, hook.declaration);
    // The payload is read before execution starts. An empty one throws bad_any_cast, the context
    // stays prepared and the script does not run a second time.
    Ombrix::Message empty(Ombrix::MessageType::Custom, nullptr, boost::any());
    EXPECT_THROW(hook.callback(unused.get(), empty), boost::bad_any_cast);
    EXPECT_EQ(unused->GetState(), asEXECUTION_PREPARED);
    EXPECT_EQ(*static_cast<int*>(global(module, "runs")), 1);
}

TEST_F(Fixture, DrawHookPassesTheMembersInOrder)
{
    // The host's render and rectangle types, which the draw declaration names.
    asIScriptEngine& engine = scripts->getEngine();
    // A reference type without counting needs no addRef or release, so scripts can keep a handle
    // to an object that knows nothing of them. The types must exist before the build, as the
    // script names them.
    ASSERT_GE(engine.RegisterObjectType("Render", 0, asOBJ_REF | asOBJ_NOCOUNT), 0);
    // The flag for all floats tells AngelScript how the native calling convention passes this
    // class by value. The size and the offsets come from sf::Rect itself, so both sides share one
    // layout.
    ASSERT_GE(engine.RegisterObjectType("Rect", sizeof(sf::Rect<float>),
                                        asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS | asOBJ_APP_CLASS_ALLFLOATS),
              0);
    ASSERT_GE(engine.RegisterObjectProperty("Rect", "float left", asOFFSET(sf::Rect<float>, left)), 0);
    ASSERT_GE(engine.RegisterObjectProperty("Rect", "float top", asOFFSET(sf::Rect<float>, top)), 0);
    ASSERT_GE(engine.RegisterObjectProperty("Rect", "float width", asOFFSET(sf::Rect<float>, width)), 0);
    ASSERT_GE(engine.RegisterObjectProperty("Rect", "float height", asOFFSET(sf::Rect<float>, height)), 0);

    asIScriptModule* module = build("Render@ target; Rect area; float alpha;\n"
                                    "void Draw(Render@ r, Rect rc, float a) { @target = r; area = rc; alpha = a; }\n");
    ASSERT_NE(module, nullptr);
    const auto& hook = scripts->getScriptHooks().at("Orlo.Core.Draw");
    ScriptedEngine::Context context = prepare(module, "void Draw(Render@,Rect,float)");
    ASSERT_TRUE(context);

    int surface = 0; // stands in for a render target: only its address travels
    auto* target = reinterpret_cast<sf::RenderTarget*>(&surface);
    // The payload type must match the callback's any_cast exactly, down to the pointer and the
    // template arguments. The four numbers of the rectangle all differ, so swapped members would
    // show.
    Ombrix::Message message(Ombrix::MessageType::Custom, nullptr,
                            Orlo::Event3<sf::RenderTarget*, sf::Rect<float>, float>{
                                target, sf::Rect<float>(1.5f, 2.5f, 30.0f, 40.0f), 0.25f});
    hook.callback(context.get(), message);
    ASSERT_EQ(context->GetState(), asEXECUTION_FINISHED);
    // The variable target is a handle, so its address leads to a stored pointer and needs one more
    // dereference than area does.
    EXPECT_EQ(*static_cast<void**>(global(module, "target")), static_cast<void*>(target));
    const auto& area = *static_cast<sf::Rect<float>*>(global(module, "area"));
    EXPECT_EQ(area, sf::Rect<float>(1.5f, 2.5f, 30.0f, 40.0f));
    EXPECT_EQ(*static_cast<float*>(global(module, "alpha")), 0.25f);

    ScriptedEngine::Context unused = prepare(module, "void Draw(Render@,Rect,float)");
    // A lone float is what the update hook expects. Here the cast to the three-part event fails
    // before the script is started, and the context stays prepared.
    Ombrix::Message wrong(Ombrix::MessageType::Custom, nullptr, 0.5f);
    EXPECT_THROW(hook.callback(unused.get(), wrong), boost::bad_any_cast);
    EXPECT_EQ(unused->GetState(), asEXECUTION_PREPARED);
}
