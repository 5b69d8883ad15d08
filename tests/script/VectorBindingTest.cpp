// "Vec2" and "Vec3" in real scripts: every registered member reaches the native operation it
// names, and the two types differ where their native classes do.
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptVector.hpp>
#include <orlo/Vector.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace AngelScript;
using Orlo::Math::Vector2;
using Orlo::Math::Vector3;

namespace
{
// CreateContext hands its caller a reference, which Release gives back. unique_ptr skips the
// deleter for a null pointer, so an empty Context needs no check here.
struct ContextRelease
{
    void operator()(asIScriptContext* context) const { context->Release(); }
};
using Context = std::unique_ptr<asIScriptContext, ContextRelease>;

// One script function per case; `expected` is the native operation on the same operands. An
// expression with statements in front ("a.Normalize(); return a") is taken as the whole body.
template <class Expected>
struct Case
{
    std::string expression;
    Expected expected;
};

// Builds one function per case, named by type and index, and checkCases composes the same names to
// find them. With type Vec2, case 1 "a * b" becomes Vec2 Vec2Case1() { Vec2 a(3, 4); Vec2 b(-2,
// 0.5f); return a * b; }. Each function declares its own operands, so a case that changes a cannot
// affect the next.
template <class Expected>
std::string functions(const std::string& type, const std::string& operands, const std::vector<Case<Expected>>& cases)
{
    std::string code;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string& e = cases[i].expression;
        // A semicolon marks an expression that brings its own return, so only the closing
        // semicolon is added: "a.Length = 2; return a" gets no second return.
        const std::string body = e.find(';') == std::string::npos ? "return " + e + ";" : e + ";";
        code += type + " " + type + "Case" + std::to_string(i) + "() { " + operands + " " + body + " }\n";
    }
    return code;
}

// Puts both vector types into the same form, so that checkCases can compare them in one loop.
std::vector<float> components(const Vector2& v)
{
    return {v.X, v.Y};
}

std::vector<float> components(const Vector3& v)
{
    return {v.X, v.Y, v.Z};
}

// GoogleTest creates a new fixture for each test, so each one gets its own engine. Within a test,
// compiles() must come before run(), because the two share the module named "vectors".
class VectorBinding : public ::testing::Test
{
protected:
    void SetUp() override { Orlo::Script::registerVectorMath(scripts); }

    asITypeInfo* type(const char* name) { return scripts.getEngine().GetTypeInfoByName(name); }

    bool compiles(const std::string& code)
    {
        // asGM_ALWAYS_CREATE discards the previous module of that name, so functions of an earlier
        // build cannot satisfy a later lookup.
        asIScriptModule* module = scripts.getEngine().GetModule("vectors", asGM_ALWAYS_CREATE);
        module->AddScriptSection("vectors", code.c_str(), code.size());
        // Build reports script errors as a negative value. That makes a rejected script an
        // ordinary false, which the negative test relies on.
        return module->Build() >= 0;
    }

    // Runs `decl` of the module last built; the context holds the return value.
    Context run(const std::string& decl)
    {
        asIScriptModule* module = scripts.getEngine().GetModule("vectors");
        // GetModule without a flag does not create anything and returns null when nothing was
        // built, so that case ends in the same failure as an unknown declaration.
        asIScriptFunction* function = module ? module->GetFunctionByDecl(decl.c_str()) : nullptr;
        EXPECT_NE(function, nullptr) << decl;
        // EXPECT_NE records the failure but carries on, and the ASSERT macros cannot be used in a
        // function that returns a value. Hence the explicit exit, and the callers' own check of
        // the context.
        if (!function)
            return nullptr;
        // A fresh context for each call. It owns a returned object, so it has to outlive any
        // pointer obtained from GetReturnObject.
        Context context(scripts.getEngine().CreateContext());
        EXPECT_GE(context->Prepare(function), 0);
        EXPECT_EQ(context->Execute(), asEXECUTION_FINISHED) << decl;
        return context;
    }

    // Compiles the cases on the operands, runs each and compares with the native results.
    template <class V>
    void checkCases(const std::string& type, const std::string& operands, const std::vector<Case<V>>& vectors,
                    const std::vector<Case<float>>& floats)
    {
        // Both groups go into one build, since a second call of compiles() would replace the first
        // module. Their names cannot clash: one group starts with the vector type, the other with
        // float.
        ASSERT_TRUE(compiles(functions(type, operands, vectors) + functions("float", operands, floats)));
        for (std::size_t i = 0; i < vectors.size(); ++i) {
            Context context = run(type + " " + type + "Case" + std::to_string(i) + "()");
            ASSERT_TRUE(context);
            ASSERT_NE(context->GetReturnObject(), nullptr);
            // The returned object is read as the native class V, so the registered type must have
            // exactly its layout. The floats are copied out while the context is still alive.
            const std::vector<float> got = components(*static_cast<const V*>(context->GetReturnObject()));
            const std::vector<float> expected = components(vectors[i].expected);
            for (std::size_t k = 0; k < got.size(); ++k)
                EXPECT_FLOAT_EQ(got[k], expected[k]) << vectors[i].expression << ", component " << k;
        }
        for (std::size_t i = 0; i < floats.size(); ++i) {
            Context context = run("float floatCase" + std::to_string(i) + "()");
            ASSERT_TRUE(context);
            // Floats come back by value, so there is no object to check for null here.
            EXPECT_FLOAT_EQ(context->GetReturnFloat(), floats[i].expected) << floats[i].expression;
        }
    }

    // Overloads share a name and so appear once each: the two multiplications of a type give opMul
    // twice.
    static std::vector<std::string> methodNames(asITypeInfo* info)
    {
        std::vector<std::string> names;
        for (asUINT i = 0; i < info->GetMethodCount(); ++i)
            names.push_back(info->GetMethodByIndex(i)->GetName());
        return names;
    }

    // Contexts made by run() are locals of the helpers, so they are released before the fixture
    // destroys this engine.
    Orlo::ScriptEngine scripts;
};

TEST_F(VectorBinding, RegistersBothValueTypesWithTheirMembersInOrder)
{
    asITypeInfo* vec2 = type("Vec2");
    asITypeInfo* vec3 = type("Vec3");
    ASSERT_TRUE(vec2 && vec3);
    // Two floats of 4 bytes and three of them: no padding or hidden member may creep in, as
    // scripts and native code share the same memory.
    EXPECT_EQ(vec2->GetSize(), 8u);
    EXPECT_EQ(vec3->GetSize(), 12u);
    // The mask keeps the low 13 bits, so flags above them do not affect the comparison.
    EXPECT_EQ(vec2->GetFlags() & 0x1FFF, 0x1F02u);
    EXPECT_EQ(vec3->GetFlags() & 0x1FFF, 0x1F02u);
    // The leading :: pins the name to the global namespace.
    EXPECT_EQ(scripts.getScriptTypeName<Vector2>(), "::Vec2");
    EXPECT_EQ(scripts.getScriptTypeName<Vector3>(), "::Vec3");

    const char* name = nullptr;
    int offset = -1;
    // Property indexes start at 0, so 1 is Y, after one float, and 2 is Z, after two. Name and
    // offset are joined so that a failure shows both.
    vec2->GetProperty(1, &name, nullptr, nullptr, nullptr, &offset);
    EXPECT_EQ(std::string(name) + "@" + std::to_string(offset), "Y@4");
    vec3->GetProperty(2, &name, nullptr, nullptr, nullptr, &offset);
    EXPECT_EQ(std::string(name) + "@" + std::to_string(offset), "Z@8");

    // The comparison covers order and repeats as well as names, so adding, dropping or moving a
    // registration means changing this list too.
    EXPECT_EQ(methodNames(vec2),
              (std::vector<std::string>{"opMul", "opMul", "opMulAssign", "opMulAssign", "opAdd", "opSub", "opDiv",
                                        "opDiv", "opDivAssign", "opDivAssign", "opAssign", "opEquals", "Distance",
                                        "DistanceSquared", "get_Length", "get_LengthSquared", "set_Length",
                                        "get_Angle", "set_Angle", "get_Perpendicular", "AngleTo", "Rotate",
                                        "GetRotated", "Normalize", "GetNormalized", "Dot", "CWP", "CWQ", "Lerp"}));
    // Not the Vec2 list with additions: the compound operators have one form each, and the
    // normalised copy is a property, get_Normalized, instead of the method GetNormalized.
    EXPECT_EQ(methodNames(vec3),
              (std::vector<std::string>{"opMul", "opMul", "opMulAssign", "opAdd", "opSub", "opDiv", "opDiv",
                                        "opDivAssign", "opAssign", "opEquals", "Distance", "DistanceSquared",
                                        "get_Length", "get_LengthSquared", "set_Length", "get_Normalized",
                                        "get_PolarAngle", "get_ElevationAngle", "PolarAngleTo", "ElevationAngleTo",
                                        "Normalize", "Dot", "Cross", "CWP", "CWQ", "Lerp"}));
    // Native const members are plain methods for scripts too.
    for (asITypeInfo* info : {vec2, vec3})
        for (asUINT i = 0; i < info->GetMethodCount(); ++i)
            EXPECT_FALSE(info->GetMethodByIndex(i)->IsReadOnly()) << info->GetMethodByIndex(i)->GetDeclaration();
    // Both constructors and the destructor; the default constructor and the destructor share "void f()".
    EXPECT_EQ(vec2->GetBehaviourCount(), 3u);
    EXPECT_EQ(vec3->GetBehaviourCount(), 3u);
    // The native lerp takes both end points, while the script form takes only the target, because
    // the object itself is the start.
    EXPECT_NE(vec3->GetMethodByDecl("Vec3 Lerp(const Vec3&in, float)"), nullptr);
}

TEST_F(VectorBinding, Vec2MembersReachTheirNativeOperations)
{
    // All components are non-zero, so the componentwise divisions stay finite. A NaN would never
    // compare equal, even to itself.
    const Vector2 a(3.f, 4.f);
    const Vector2 b(-2.f, 0.5f);
    // Must repeat the values of a and b above, since the script builds its own operands from this
    // text.
    const std::string operands = "Vec2 a(3, 4); Vec2 b(-2, 0.5f);";
    // The helpers take their vector by value and return the changed copy, so the constant a stays
    // valid for the remaining cases.
    auto scaled = [](Vector2 v, float length) { v.setLength(length); return v; };
    auto turned = [](Vector2 v, float angle) { v.setAngle(angle); return v; };
    auto normal = [](Vector2 v) { v.normalize(); return v; };
    // Compound operators are run on a copy for the same reason. Each overload gets its own helper,
    // as the vector and the float form are separate registrations.
    auto timesVec = [&] { Vector2 v = a; v *= b; return v; };
    auto timesFloat = [&] { Vector2 v = a; v *= 3.f; return v; };
    auto byVec = [&] { Vector2 v = a; v /= b; return v; };
    auto byFloat = [&] { Vector2 v = a; v /= 4.f; return v; };
    auto rotated = [&] { Vector2 v = a; v.rotate(0.7f); return v; };
    // Literals such as the 3 in "a * 3" are integers in the script and convert to float, which
    // selects the float overload. "Vec2(b.X, a.Y)" reads both properties and must give (-2, 4), so
    // swapped offsets or arguments would show.
    const std::vector<Case<Vector2>> vectors = {
        {"Vec2()", Vector2()},
        {"a * b", a * b},
        {"a * 3", a * 3.f},
        {"a *= b", timesVec()},
        {"a *= 3", timesFloat()},
        {"a + b", a + b},
        {"a - b", a - b},
        {"a / b", a / b},
        {"a / 4", a / 4.f},
        {"a /= b", byVec()},
        {"a /= 4", byFloat()},
        {"a = b", b},
        {"a.Perpendicular", a.getPerpendicular()},
        {"a.GetRotated(0.7f)", a.getRotated(0.7f)},
        {"a.GetNormalized()", a.getNormalized()},
        {"a.CWP(b)", a.componentwiseProduct(b)},
        {"a.CWQ(b)", a.componentwiseQuotient(b)},
        {"a.Lerp(b, 0.25f)", Vector2::lerp(a, b, 0.25f)},
        {"Vec2(b.X, a.Y)", Vector2(b.X, a.Y)},
        // The mutating members, observed through the vector they changed.
        {"a.Length = 2; return a", scaled(a, 2.f)},
        {"a.Angle = -1; return a", turned(a, -1.f)},
        {"a.Rotate(0.7f); return a", rotated()},
        {"a.Normalize(); return a", normal(a)},
    };
    // Comparisons are turned into 1 or 0 to fit the float cases. AngelScript derives != from
    // opEquals, so the first of them covers both operators, and the second makes sure that
    // different vectors do not compare equal.
    const std::vector<Case<float>> floats = {
        {"a.Distance(b)", a.getDistance(b)},
        {"a.DistanceSquared(b)", a.getDistanceSquared(b)},
        {"a.Length", a.getLength()},
        {"a.LengthSquared", a.getLengthSquared()},
        {"a.Angle", a.getAngle()},
        {"a.AngleTo(b)", a.getAngleTo(b)},
        {"a.Dot(b)", a.dotProduct(b)},
        {"a == Vec2(3, 4) && a != b ? 1.0f : 0.0f", 1.f},
        {"a == b ? 1.0f : 0.0f", 0.f},
    };
    checkCases("Vec2", operands, vectors, floats);
}

TEST_F(VectorBinding, Vec3MembersReachTheirNativeOperations)
{
    // The squares 9, 16 and 144 sum to 169, so the length is a whole 13, and z is large enough
    // that leaving it out would change the result.
    const Vector3 a(3.f, 4.f, 12.f);
    const Vector3 b(-2.f, 0.5f, 1.f);
    const std::string operands = "Vec3 a(3, 4, 12); Vec3 b(-2, 0.5f, 1);";
    auto scaled = [](Vector3 v, float length) { v.setLength(length); return v; };
    auto normal = [](Vector3 v) { v.normalize(); return v; };
    auto timesVec = [&] { Vector3 v = a; v *= b; return v; };
    auto byVec = [&] { Vector3 v = a; v /= b; return v; };
    // There is no case for a compound operator with a float, as Vec3 has none. The last test of
    // the file checks that scripts are refused it.
    const std::vector<Case<Vector3>> vectors = {
        {"Vec3()", Vector3()},
        {"a * b", a * b},
        {"a * 3", a * 3.f},
        {"a *= b", timesVec()},
        {"a + b", a + b},
        {"a - b", a - b},
        {"a / b", a / b},
        {"a / 4", a / 4.f},
        {"a /= b", byVec()},
        {"a = b", b},
        {"a.Normalized", a.getNormalized()},
        {"a.Cross(b)", a.crossProduct(b)},
        {"a.CWP(b)", a.componentwiseProduct(b)},
        {"a.CWQ(b)", a.componentwiseQuotient(b)},
        {"a.Lerp(b, 0.25f)", Vector3::lerp(a, b, 0.25f)},
        {"a.Length = 2; return a", scaled(a, 2.f)},
        {"a.Normalize(); return a", normal(a)},
    };
    // The final case compares with a vector that differs in z alone, so an equality that looked at
    // just x and y would fail.
    const std::vector<Case<float>> floats = {
        {"a.Distance(b)", a.getDistance(b)},
        {"a.DistanceSquared(b)", a.getDistanceSquared(b)},
        {"a.Length", a.getLength()},
        {"a.LengthSquared", a.getLengthSquared()},
        {"a.PolarAngle", a.getPolarAngle()},
        {"a.ElevationAngle", a.getElevationAngle()},
        {"a.PolarAngleTo(b)", a.getPolarAngleTo(b)},
        {"a.ElevationAngleTo(b)", a.getElevationAngleTo(b)},
        {"a.Dot(b)", a.dotProduct(b)},
        {"a == Vec3(3, 4, 12) && a != Vec3(3, 4, 0) ? 1.0f : 0.0f", 1.f},
    };
    checkCases("Vec3", operands, vectors, floats);
}

// Checks absence by compiling: each body is meant to fail because of the one member it uses, so
// the rest of it has to stay valid script. EXPECT rather than ASSERT lets the loop report every
// body that wrongly compiles.
TEST_F(VectorBinding, EachTypeOffersOnlyTheMembersOfItsNativeClass)
{
    for (const char* body : {"Vec3 a; a *= 2.0f;", "Vec3 a; a /= 2.0f;", "Vec3 a; a.Rotate(1);",
                             "Vec3 a; Vec3 b = a.GetRotated(1);", "Vec3 a; Vec3 b = a.GetNormalized();",
                             "Vec3 a; float f = a.Angle;", "Vec2 a; Vec2 b = a.Normalized;",
                             "Vec2 a; Vec2 b = a.Cross(a);", "Vec2 a; float z = a.Z;"})
        EXPECT_FALSE(compiles(std::string("void f() { ") + body + " }")) << body;
}
} // namespace
