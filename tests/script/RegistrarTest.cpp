// The registrars against a real AngelScript engine: the generated declarations are accepted,
// scripts use what they registered, and refusals throw their texts.
#include "ScriptRun.hpp"
#include "Shapes.hpp"

#include <orlo/File.hpp>
#include <orlo/ScriptClass.hpp>
#include <orlo/Vector.hpp>

#include <scriptstdstring.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using namespace AngelScript;
using namespace Shapes;
using Orlo::Script::typeFlags;

namespace
{
class Registrars : public ::testing::Test
{
protected:
    // Strings are registered before the shapes, since members such as the File factory and
    // ReadString use the string type in their declarations.
    void SetUp() override
    {
        RegisterStdString(&scripts.getEngine());
        registerShapes(scripts);
    }

    asITypeInfo* typeInfo(const char* name) { return scripts.getEngine().GetTypeInfoByName(name); }

    // Returns the text of the std::runtime_error that the registration throws. If nothing is
    // thrown it returns "(accepted)", which matches no expected text, so a registration that goes
    // through by mistake fails the comparison. Exceptions of other types pass through to the test.
    template <class Registration>
    static std::string refusal(Registration registration)
    {
        try {
            registration();
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "(accepted)";
    }

    Orlo::ScriptEngine scripts;
};

// A run without a context gives -1, a value that none of the callers expects, so a script that
// failed to run cannot look like a correct result.
float resultOf(asIScriptModule* module, const std::string& decl)
{
    ScriptRun::Context context = ScriptRun::run(module, decl);
    return context ? context->GetReturnFloat() : -1;
}
} // namespace

TEST_F(Registrars, EveryBindingRegistrationIsAccepted)
{
    // A refused property passes silently, so the counts show that each one arrived.
    asITypeInfo* vec2 = typeInfo("Vec2");
    asITypeInfo* vec3 = typeInfo("Vec3");
    asITypeInfo* file = typeInfo("File");
    asITypeInfo* entity = typeInfo("Entity");
    // The pointers are checked together before the first use, as a missing type would otherwise be
    // dereferenced below.
    ASSERT_TRUE(vec2 && vec3 && file && entity);
    EXPECT_EQ(vec2->GetSize(), sizeof(Vec2));
    EXPECT_EQ(vec2->GetPropertyCount(), 2u);
    EXPECT_EQ(vec2->GetMethodCount(), 29u);
    EXPECT_EQ(vec2->GetBehaviourCount(), 3u); // two constructors and the destructor
    EXPECT_EQ(vec3->GetPropertyCount(), 3u);
    EXPECT_EQ(vec3->GetMethodCount(), 26u);
    EXPECT_EQ(file->GetMethodCount(), 12u);
    EXPECT_EQ(file->GetFactoryCount(), 1u);
    EXPECT_EQ(entity->GetPropertyCount(), 1u);
    EXPECT_EQ(typeInfo("FileMode")->GetEnumValueCount(), 3u);

    // A recorded name is the namespace, "::" and the type's name. For the global namespace the
    // first part is empty, which leaves the leading "::".
    EXPECT_EQ(scripts.getScriptTypeName<Vec2>(), "::Vec2");
    EXPECT_EQ(scripts.getScriptTypeName<File::Mode>(), "::FileMode");
    EXPECT_EQ(scripts.getScriptTypeName<Entity>(), "::Entity");
}

TEST_F(Registrars, ScriptsUseOperatorsPropertiesAndReturnedValues)
{
    // Length is read through get_Length and written through its setter, as if it were a member. In
    // operators() the vector c is (3, 4) + (3, 2) - (1, 1) = (5, 5) before the division. A failed
    // comparison there returns -1 instead of the sum 2.
    asIScriptModule* module = ScriptRun::build(scripts, R"(
        float readLength() { Vec2 a(3, 4); return a.Length; }
        float writeLength() { Vec2 a(3, 4); a.Length = 10; return a.X + a.Y; }
        float operators() {
            Vec2 a(3, 4);
            Vec2 b = a * 2;           // (6, 8)
            b *= Vec2(0.5f, 0.25f);   // (3, 2)
            Vec2 c = a + b - Vec2(1, 1);
            c /= 5;                   // (1, 1)
            return c == Vec2(1, 1) && c != Vec2(1, 2) ? c.X + c.Y : -1.0f;
        }
        float lerp() { Vec2 a(2, 4); return a.Lerp(Vec2(4, 8), 0.5f).Y; }
        float normalized() { return Vec2(3, 4).GetNormalized().Y + Vec2(1, 2).Perpendicular.Y; }
        float cross() { Vec3 z = Vec3(1, 0, 0).Cross(Vec3(0, 1, 0)); return z.Z + Vec3(0, 3, 4).Normalized.Z; }
        float assign() { Vec3 a; a = Vec3(1, 2, 3); a /= Vec3(1, 2, 1); return a.X + a.Y + a.Z; }
    )");
    ASSERT_NE(module, nullptr);
    EXPECT_FLOAT_EQ(resultOf(module, "float readLength()"), 5.0f);
    // Setting the length of (3, 4) from 5 to 10 doubles it to (6, 8), whose sum is 14.
    EXPECT_FLOAT_EQ(resultOf(module, "float writeLength()"), 14.0f);
    EXPECT_FLOAT_EQ(resultOf(module, "float operators()"), 2.0f);
    // Halfway from (2, 4) to (4, 8) lies (3, 6), and Y is 6.
    EXPECT_FLOAT_EQ(resultOf(module, "float lerp()"), 6.0f);
    // The normalized (3, 4) has Y = 0.8, and the perpendicular of (1, 2) contributes Y = -1.
    EXPECT_FLOAT_EQ(resultOf(module, "float normalized()"), 0.8f - 1.0f);
    // X axis cross Y axis is the Z axis, which gives 1. The vector (0, 3, 4) has length 5, so its
    // normalized Z adds 0.8.
    EXPECT_FLOAT_EQ(resultOf(module, "float cross()"), 1.8f);
    // Dividing (1, 2, 3) by (1, 2, 1) component by component gives (1, 1, 3), with the sum 5.
    EXPECT_FLOAT_EQ(resultOf(module, "float assign()"), 5.0f);
}

TEST_F(Registrars, ScriptsCountReferencesOfAReferenceType)
{
    // Two handles share one file, so what is written through g and through f adds up in the same
    // object. A copy of the file would leave f.Size without the integer.
    asIScriptModule* module = ScriptRun::build(scripts, R"(
        int64 write() {
            File@ f = File("data", FileMode::Write, true);
            File@ g = f;
            g.WriteInt(258, 4);
            f.WriteString("ab");
            return f.Size;
        }
        uint32 idOf(Entity@ e) { Entity@ copy = e; return copy.ID; }
    )");
    ASSERT_NE(module, nullptr);
    {
        // The context ends with this block, so the count of living files is read when nothing of
        // the run is left to hold one.
        ScriptRun::Context context = ScriptRun::run(module, "int64 write()");
        ASSERT_TRUE(context);
        // Seven bytes: four for the integer, two for the letters and one for the string's
        // terminator.
        EXPECT_EQ(context->GetReturnQWord(), 7u);
    }
    EXPECT_EQ(File::sAlive, 0); // the last release deleted the file

    auto* entity = new Entity(42);
    {
        ScriptRun::Context context = ScriptRun::prepare(module, "uint32 idOf(Entity@)");
        ASSERT_TRUE(context);
        // Arguments are set between Prepare and Execute. For a handle parameter AngelScript takes
        // a reference of its own here and gives it back when the function ends, so ours is not
        // used up.
        context->SetArgObject(0, entity);
        ASSERT_EQ(context->Execute(), asEXECUTION_FINISHED);
        EXPECT_EQ(context->GetReturnDWord(), 42u);
    }
    EXPECT_EQ(entity->mRefCount, 1); // every handle the script took was given back
    // Gives back the reference the entity was created with, after the count above has been read.
    entity->release();
}

TEST_F(Registrars, DefaultConventionFollowsThePointerKind)
{
    // A second engine is needed because the fixture's own already has File, registered with its
    // members. Here the members are registered anew, mostly without naming a calling convention.
    Orlo::ScriptEngine other;
    RegisterStdString(&other.getEngine());
    // The enum comes before the factory, whose generated declaration has to name the type of its
    // mode parameter.
    other.registerEnum<File::Mode>("FileMode")["Read"] = 0;
    auto file = other.registerObject<File>("File"); // flags 0: typeFlags gives asOBJ_REF
    EXPECT_NO_THROW(file.registerBehaviour(&fileFactory, asBEHAVE_FACTORY));          // asCALL_CDECL
    EXPECT_NO_THROW(file.registerBehaviour(&Orlo::RefCount::addRef, asBEHAVE_ADDREF)); // asCALL_THISCALL
    EXPECT_NO_THROW(file.registerBehaviour(&Orlo::RefCount::release, asBEHAVE_RELEASE));
    EXPECT_NO_THROW(file.registerMethod(&File::getSize, "get_Size"));
    // A plain function used as a method needs its convention spelled out: the file is passed as
    // its first argument.
    EXPECT_NO_THROW(file.registerMethod(&fileReadString, "ReadString", asCALL_CDECL_OBJFIRST));

    asIScriptModule* module = ScriptRun::build(other, R"(
        int64 size() { File@ f = File("x", FileMode::Read, false); return f.Size + f.ReadString().length(); }
    )");
    ASSERT_NE(module, nullptr);
    ScriptRun::Context context = ScriptRun::run(module, "int64 size()");
    ASSERT_TRUE(context);
    EXPECT_EQ(context->GetReturnQWord(), 1u); // an empty file: size 0, and ReadString gives the terminator
}

TEST_F(Registrars, RefusalsThrowTheTextOfTheirRegistration)
{
    // Vec2 is already registered by the fixture. Registering it again under the same name leaves
    // the type alone and gives an object through which more members can be added.
    auto vec = scripts.registerObject<Vec2>("Vec2", 0x1F02);
    struct Unnamed
    {
    };
    // The unfinished declaration cannot be parsed, so AngelScript returns a negative code and the
    // wrapper throws the text of the checked expression. The convention passed in does not show:
    // the text is the source of the call, not its values. A failed registration also invalidates
    // the engine's configuration, so no script is built in this test.
    EXPECT_EQ(refusal([&] { vec.registerBehaviour(&destruct<Vec2>, asBEHAVE_DESTRUCT, "void f(", asCALL_CDECL_OBJLAST); }),
              "Assertion \"mEng.getEngine().RegisterObjectBehaviour(objectName.c_str(), behaviour, decl.c_str(), "
              "asFUNCTION(f), (call>=0?call:asCALL_CDECL)) >= 0\" failed!");
    EXPECT_EQ(refusal([&] { vec.registerMethod(&Vec2::length, "get_Length", "float get_Length("); }),
              "Assertion \"mEng.getEngine().RegisterObjectMethod(objectName.c_str(), decl.c_str(), "
              "asSMethodPtr<sizeof(void (O::*)())>::Convert(f), (call>=0?call:asCALL_THISCALL)) >= 0\" failed!");
    // A plain function as a method needs the object's place spelled out: cdecl alone is refused.
    EXPECT_EQ(refusal([&] { vec.registerMethod(&Vec2::lerp, "Lerp"); }),
              "Assertion \"mEng.getEngine().RegisterObjectMethod(objectName.c_str(), decl.c_str(), "
              "asFUNCTION(f), (call>=0?call:asCALL_CDECL)) >= 0\" failed!");
    // Reference counting belongs to reference types, and Vec2 is a value type. The expected text
    // shows that a member function takes the asSMethodPtr path with asCALL_THISCALL as its
    // default, where a free function takes asFUNCTION.
    EXPECT_EQ(refusal([&] { vec.registerBehaviour(&Vec2::normalize, asBEHAVE_ADDREF); }),
              "Assertion \"mEng.getEngine().RegisterObjectBehaviour(objectName.c_str(), behaviour, decl.c_str(), "
              "asSMethodPtr<sizeof(void (O::*)())>::Convert(f), (call>=0?call:asCALL_THISCALL)) >= 0\" failed!");
    EXPECT_EQ(refusal([&] { scripts.registerGlobalFunction(&fileReadString, "broken", "::string broken("); }),
              "Couldn't register global function \"broken\" with the declaration \"::string broken(\"!");
    // Unnamed was never registered, so its recorded name is empty and the declaration has two
    // spaces where the name would be. The function pointer can be null because nothing calls it.
    EXPECT_EQ(refusal([&] { scripts.registerGlobalFunction(static_cast<void (*)(const Unnamed&)>(nullptr), "use"); }),
              "Couldn't register global function \"use\" with the declaration \"void use(const  & in)\"!");
}

TEST_F(Registrars, ARefusedPropertyIsIgnored)
{
    auto vec = scripts.registerObject<Vec2>("Vec2", 0x1F02);
    EXPECT_NO_THROW(vec.registerProperty(&Vec2::x, "X")); // the name is taken
    // The count stays at the two properties from the fixture, which is the only sign here that the
    // second X was not added.
    EXPECT_EQ(typeInfo("Vec2")->GetPropertyCount(), 2u);
}

TEST_F(Registrars, ASecondRegistrationOfATypeOnlyRenamesIt)
{
    // The engine keeps the type as Vec2 and only the name recorded by the wrapper changes. From
    // here on, declarations generated for this C++ type say ::Point, which no script type answers
    // to.
    auto renamed = scripts.registerObject<Vec2>("Point", 0x1F02);
    EXPECT_EQ(scripts.getScriptTypeName<Vec2>(), "::Point");
    EXPECT_EQ(typeInfo("Point"), nullptr);
    EXPECT_NE(typeInfo("Vec2"), nullptr);
    // Members registered on it name a script type that does not exist.
    EXPECT_THROW(renamed.registerMethod(&Vec2::length, "get_Length"), std::runtime_error);
}

TEST_F(Registrars, RegistrationsGoIntoTheOpenNamespace)
{
    struct Probe
    {
        float value() const { return 7; }
    };
    scripts.startNamespace("geo");
    // As a plain-data type, Probe can be created by scripts without a registered constructor or
    // destructor.
    auto probe = scripts.registerObject<Probe>("Probe", asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS);
    probe.registerMethod(&Probe::value, "get_Value");
    // The parameters are declared as ::Vec2, with the leading "::", so they are found in the
    // global namespace even while geo is open.
    scripts.registerGlobalFunction(&Vec2::lerp, "mix");
    scripts.endNamespace();

    // The object keeps the bare name and the engine looks it up in the open namespace. Members of
    // Probe must therefore be registered before endNamespace.
    EXPECT_EQ(probe.objectName, "Probe");
    EXPECT_EQ(scripts.getScriptTypeName<Probe>(), "geo::Probe");
    asIScriptModule* module = ScriptRun::build(scripts, R"(
        float value() { geo::Probe p; return p.Value + geo::mix(Vec2(0, 0), Vec2(2, 2), 0.5f).X; }
    )");
    ASSERT_NE(module, nullptr);
    // Probe gives 7, and halfway between (0, 0) and (2, 2) X is 1.
    EXPECT_FLOAT_EQ(resultOf(module, "float value()"), 8.0f);
}

TEST(TypeFlags, FollowTheNativeType)
{
    struct Floats
    {
        float a, b;
    };
    // The numbers are AngelScript's object type flags. A value type has 0x2, plain data adds 0x8
    // and a class 0x100. The bits 0x200 to 0x1000 stand for a constructor, destructor, assignment
    // and copy constructor, together 0x1F02.
    EXPECT_EQ(typeFlags<Orlo::Math::Vector2>(), 0x1F02);
    EXPECT_EQ(typeFlags<Orlo::Math::Vector3>(), 0x1F02);
    EXPECT_EQ(typeFlags<Orlo::File>(), 0x1);
    EXPECT_EQ(typeFlags<Vec2>(), 0x1F02);
    EXPECT_EQ(typeFlags<File>(), 0x1);
    // Entity lacks only the 0x200 bit of Vec2's flags, the one for a default constructor.
    EXPECT_EQ(typeFlags<Entity>(), 0x1D02);
    // Floats is a class of plain data: 0x2 + 0x8 + 0x100 = 0x10A. The bits for its special members
    // are left out, as they are for int below.
    EXPECT_EQ(typeFlags<Floats>(), 0x10A);
    EXPECT_EQ(typeFlags<int>(), 0xA);
    // With explicit arguments the native type no longer matters: int gets the flags of Vec2.
    EXPECT_EQ(typeFlags<int>(false, true, false, true, true, true, true), 0x1F02);
    // A true first argument makes a reference type, and the other arguments then add nothing.
    EXPECT_EQ(typeFlags<int>(true, true, true, true, true, true, true), 0x1);
    EXPECT_EQ(typeFlags<int>(false, false, false, false, false, false, false), 0x2);
}
