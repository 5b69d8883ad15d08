// Declarations generated from native signatures: every text the engine's bindings produce, and
// the composition rules behind them.
#include "Shapes.hpp"

#include <orlo/ScriptClass.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace AngelScript;
using Orlo::Script::ASXTypeString;
using Orlo::Script::generateDeclaration;
using namespace Shapes;

namespace
{
// Equals none of AngelScript's calling conventions, so no parameter is dropped from the text.
// Member functions use it, since their object is not in the parameter list.
constexpr int Default = -1;
// With these two the native function takes the object as an ordinary parameter, first or last. A
// script passes it implicitly, so the declaration has to leave that parameter out.
constexpr int ObjFirst = asCALL_CDECL_OBJFIRST;
constexpr int ObjLast = asCALL_CDECL_OBJLAST;

// Holds an engine on which script names are recorded, and helpers that turn a C++ type or
// signature into declaration text. The tests only compare strings; nothing is compiled or run by
// the script engine.
class Declarations : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The text for a class or enumeration takes its name from the engine, so these names must
        // be recorded before a test composes anything. std::string needs no entry here and still
        // comes out as "::string".
        scripts.setScriptTypeName<Vec2>("Vec2");
        scripts.setScriptTypeName<Vec3>("Vec3");
        scripts.setScriptTypeName<File>("File");
        // A nested C++ type gets a flat script name, which is why the mode parameter of the file
        // factory reads "::FileMode".
        scripts.setScriptTypeName<File::Mode>("FileMode");
        scripts.setScriptTypeName<Entity>("Entity");
    }

    // What the registrars build for a method or global function named `name`...
    template <class F>
    std::string method(F, const std::string& name, int call = Default)
    {
        // Only the type F reaches the generator. The pointer argument exists for deduction and is
        // never called, so a test may pass a null pointer cast to the signature it wants.
        return generateDeclaration<F>(scripts, name, call);
    }
    // ...for a behaviour...
    template <class F>
    std::string behaviour(F f, int call = Default)
    {
        // Behaviours have no name of their own to check, so a fixed "f" stands in the text and in
        // each expected string.
        return method(f, "f", call);
    }
    // ...and for a property.
    template <class T, class O>
    std::string property(T O::*, const std::string& name)
    {
        // T is deduced from the member pointer, so changing the type of a field in the native
        // struct changes the text and fails its case.
        return ASXTypeString<T>(&scripts, name).toString();
    }
    template <class T>
    std::string type(const std::string& name = "")
    {
        // An empty name gives the bare type without a trailing space: "float", as against "float
        // X" when a name is given.
        return ASXTypeString<T>(&scripts, name).toString();
    }
    template <class T>
    std::string parameter()
    {
        ASXTypeString<T> text(&scripts, "");
        // The same C++ type can read differently as a parameter: const Vec2& is "const ::Vec2 &"
        // on its own and "const ::Vec2 & in" here. A reference to non-const gets no direction
        // added.
        return text.asParameter().toString();
    }
    template <class F>
    std::string skipping(const std::string& name, bool first, bool last)
    {
        // Sets the skip flags directly instead of through a calling convention. That allows
        // combinations which neither object convention gives, such as dropping both the first and
        // the last parameter.
        ASXTypeString<F> text(&scripts, name);
        text.skipFirst = first;
        text.skipLast = last;
        return text.toString();
    }

    // googletest builds a new fixture object for each test, so each test starts with an engine
    // object of its own and the names from SetUp.
    Orlo::ScriptEngine scripts;
};

// Both strings are complete before any comparison starts, because the whole table is built as the
// argument of expectAll. An exception while composing one text therefore ends the test with no
// case compared.
struct Case
{
    std::string actual;
    std::string expected;
};

void expectAll(const std::vector<Case>& cases)
{
    // A mismatch does not stop the loop, so one run reports each wrong declaration. The index
    // counts table entries from 0 and ignores the comment lines between them: in the first test,
    // case 0 is "float X" of Vec2.
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(cases[i].actual, cases[i].expected) << "case " << i;
}

using V2 = Vec2;
using V3 = Vec3;
using Int64 = std::int64_t;
} // namespace

// Pins the exact text, spaces included, for each listed signature. The casts pick one overload
// where a name has several; without them F could not be deduced. The global functions have no
// native counterpart at hand, so null pointers of the right type supply their signatures.
TEST_F(Declarations, OfTheBindings)
{
    // Two traces: construct(void*, float, float) with ObjFirst loses its void* and becomes "void
    // f(float,float)", while construct(void*) with ObjLast loses its only parameter and becomes
    // "void f()". Parameters are separated by a comma without a space, and a returned reference
    // keeps its "&" without "in".
    expectAll({
        // Vec2
        {property(&V2::x, "X"), "float X"},
        {property(&V2::y, "Y"), "float Y"},
        {behaviour(static_cast<void (*)(void*)>(&construct), ObjLast), "void f()"},
        {behaviour(static_cast<void (*)(void*, float, float)>(&construct), ObjFirst), "void f(float,float)"},
        {behaviour(&destruct<V2>, ObjLast), "void f()"},
        {method(static_cast<V2 (V2::*)(const V2&) const>(&V2::operator*), "opMul"), "::Vec2 opMul(const ::Vec2 & in)"},
        {method(static_cast<V2 (V2::*)(float) const>(&V2::operator*), "opMul"), "::Vec2 opMul(float)"},
        {method(static_cast<V2& (V2::*)(const V2&)>(&V2::operator*=), "opMulAssign"), "::Vec2 & opMulAssign(const ::Vec2 & in)"},
        {method(static_cast<V2& (V2::*)(float)>(&V2::operator*=), "opMulAssign"), "::Vec2 & opMulAssign(float)"},
        {method(&V2::operator+, "opAdd"), "::Vec2 opAdd(const ::Vec2 & in)"},
        {method(&V2::operator-, "opSub"), "::Vec2 opSub(const ::Vec2 & in)"},
        {method(static_cast<V2 (V2::*)(const V2&) const>(&V2::operator/), "opDiv"), "::Vec2 opDiv(const ::Vec2 & in)"},
        {method(static_cast<V2 (V2::*)(float) const>(&V2::operator/), "opDiv"), "::Vec2 opDiv(float)"},
        {method(static_cast<V2& (V2::*)(const V2&)>(&V2::operator/=), "opDivAssign"), "::Vec2 & opDivAssign(const ::Vec2 & in)"},
        {method(static_cast<V2& (V2::*)(float)>(&V2::operator/=), "opDivAssign"), "::Vec2 & opDivAssign(float)"},
        {method(&V2::operator=, "opAssign"), "::Vec2 & opAssign(const ::Vec2 & in)"},
        {method(&V2::operator==, "opEquals"), "bool opEquals(const ::Vec2 & in)"},
        {method(&V2::distance, "Distance"), "float Distance(const ::Vec2 & in)"},
        {method(&V2::distanceSquared, "DistanceSquared"), "float DistanceSquared(const ::Vec2 & in)"},
        {method(&V2::length, "get_Length"), "float get_Length()"},
        {method(&V2::lengthSquared, "get_LengthSquared"), "float get_LengthSquared()"},
        {method(&V2::setLength, "set_Length"), "void set_Length(float)"},
        {method(&V2::angle, "get_Angle"), "float get_Angle()"},
        {method(&V2::setAngle, "set_Angle"), "void set_Angle(float)"},
        {method(&V2::perpendicular, "get_Perpendicular"), "::Vec2 get_Perpendicular()"},
        {method(&V2::angleTo, "AngleTo"), "float AngleTo(const ::Vec2 & in)"},
        {method(&V2::rotate, "Rotate"), "void Rotate(float)"},
        {method(&V2::rotated, "GetRotated"), "::Vec2 GetRotated(float)"},
        {method(&V2::normalize, "Normalize"), "void Normalize()"},
        {method(&V2::normalized, "GetNormalized"), "::Vec2 GetNormalized()"},
        {method(&V2::dot, "Dot"), "float Dot(const ::Vec2 & in)"},
        {method(&V2::cwp, "CWP"), "::Vec2 CWP(const ::Vec2 & in)"},
        {method(&V2::cwq, "CWQ"), "::Vec2 CWQ(const ::Vec2 & in)"},
        {method(&V2::lerp, "Lerp", ObjFirst), "::Vec2 Lerp(const ::Vec2 & in,float)"},
        // Vec3
        {property(&V3::x, "X"), "float X"},
        {property(&V3::y, "Y"), "float Y"},
        {property(&V3::z, "Z"), "float Z"},
        {behaviour(static_cast<void (*)(void*)>(&construct), ObjLast), "void f()"},
        {behaviour(static_cast<void (*)(void*, float, float, float)>(&construct), ObjFirst), "void f(float,float,float)"},
        {behaviour(&destruct<V3>, ObjLast), "void f()"},
        {method(static_cast<V3 (V3::*)(const V3&) const>(&V3::operator*), "opMul"), "::Vec3 opMul(const ::Vec3 & in)"},
        {method(static_cast<V3 (V3::*)(float) const>(&V3::operator*), "opMul"), "::Vec3 opMul(float)"},
        {method(&V3::operator*=, "opMulAssign"), "::Vec3 & opMulAssign(const ::Vec3 & in)"},
        {method(&V3::operator+, "opAdd"), "::Vec3 opAdd(const ::Vec3 & in)"},
        {method(&V3::operator-, "opSub"), "::Vec3 opSub(const ::Vec3 & in)"},
        {method(static_cast<V3 (V3::*)(const V3&) const>(&V3::operator/), "opDiv"), "::Vec3 opDiv(const ::Vec3 & in)"},
        {method(static_cast<V3 (V3::*)(float) const>(&V3::operator/), "opDiv"), "::Vec3 opDiv(float)"},
        {method(&V3::operator/=, "opDivAssign"), "::Vec3 & opDivAssign(const ::Vec3 & in)"},
        {method(&V3::operator=, "opAssign"), "::Vec3 & opAssign(const ::Vec3 & in)"},
        {method(&V3::operator==, "opEquals"), "bool opEquals(const ::Vec3 & in)"},
        {method(&V3::distance, "Distance"), "float Distance(const ::Vec3 & in)"},
        {method(&V3::distanceSquared, "DistanceSquared"), "float DistanceSquared(const ::Vec3 & in)"},
        {method(&V3::length, "get_Length"), "float get_Length()"},
        {method(&V3::lengthSquared, "get_LengthSquared"), "float get_LengthSquared()"},
        {method(&V3::setLength, "set_Length"), "void set_Length(float)"},
        {method(&V3::normalized, "get_Normalized"), "::Vec3 get_Normalized()"},
        {method(&V3::polarAngle, "get_PolarAngle"), "float get_PolarAngle()"},
        {method(&V3::elevationAngle, "get_ElevationAngle"), "float get_ElevationAngle()"},
        {method(&V3::polarAngleTo, "PolarAngleTo"), "float PolarAngleTo(const ::Vec3 & in)"},
        {method(&V3::elevationAngleTo, "ElevationAngleTo"), "float ElevationAngleTo(const ::Vec3 & in)"},
        {method(&V3::normalize, "Normalize"), "void Normalize()"},
        {method(&V3::dot, "Dot"), "float Dot(const ::Vec3 & in)"},
        {method(&V3::cross, "Cross"), "::Vec3 Cross(const ::Vec3 & in)"},
        {method(&V3::cwp, "CWP"), "::Vec3 CWP(const ::Vec3 & in)"},
        {method(&V3::cwq, "CWQ"), "::Vec3 CWQ(const ::Vec3 & in)"},
        {method(&V3::lerp, "Lerp", ObjFirst), "::Vec3 Lerp(const ::Vec3 & in,float)"},
        // File
        {behaviour(&Orlo::RefCount::addRef), "void f()"},
        {behaviour(&Orlo::RefCount::release), "void f()"},
        {behaviour(&fileFactory, asCALL_CDECL), "::File @ f(const ::string & in,::FileMode,bool)"},
        {method(&File::getSize, "get_Size"), "int64 get_Size()"},
        {method(&File::write<signed char>, "WriteChar"), "void WriteChar(const int8 & in,int64)"},
        {method(&File::write<int>, "WriteInt"), "void WriteInt(const int32 & in,int64)"},
        {method(&File::write<float>, "WriteFloat"), "void WriteFloat(const float & in,int64)"},
        {method(&File::write<double>, "WriteDouble"), "void WriteDouble(const double & in,int64)"},
        {method(&fileWriteString, "WriteString", ObjFirst), "void WriteString(const ::string & in)"},
        {method(&File::read<signed char>, "ReadChar"), "int8 ReadChar(int64)"},
        {method(&File::read<int>, "ReadInt"), "int32 ReadInt(int64)"},
        {method(&File::read<float>, "ReadFloat"), "float ReadFloat(int64)"},
        {method(&File::read<double>, "ReadDouble"), "double ReadDouble(int64)"},
        {method(&fileReadString, "ReadString", ObjFirst), "::string ReadString()"},
        // Entity
        {behaviour(&Entity::addRef), "void f()"},
        {behaviour(&Entity::release), "void f()"},
        {property(&Entity::ID, "ID"), "uint32 ID"},
        // global functions
        {method(static_cast<void (*)(const std::string&)>(nullptr), "print"), "void print(const ::string & in)"},
        {method(static_cast<void (*)(float)>(nullptr), "print"), "void print(float)"},
        {method(static_cast<void (*)(double)>(nullptr), "print"), "void print(double)"},
        {method(static_cast<void (*)(signed char)>(nullptr), "print"), "void print(int8)"},
        {method(static_cast<void (*)(unsigned char)>(nullptr), "print"), "void print(uint8)"},
        {method(static_cast<void (*)(short)>(nullptr), "print"), "void print(int16)"},
        {method(static_cast<void (*)(unsigned short)>(nullptr), "print"), "void print(uint16)"},
        {method(static_cast<void (*)(int)>(nullptr), "print"), "void print(int32)"},
        {method(static_cast<void (*)(unsigned int)>(nullptr), "print"), "void print(uint32)"},
        {method(static_cast<void (*)(bool, const std::string&)>(nullptr), "assert"), "void assert(bool,const ::string & in)"},
    });
}

// Covers the building blocks one at a time, so a failure here points at a single type and not at a
// whole signature.
TEST_F(Declarations, OfSingleTypes)
{
    // long and long long are distinct C++ types even where both have 64 bits, so each has its own
    // case with the same expected text. The long case holds only where long is 64 bits wide, as on
    // 64-bit Linux. Pointers become handles, "::File @", and even void* follows that rule.
    expectAll({
        {type<float>(), "float"},
        {type<float>("X"), "float X"},
        {type<unsigned int>("ID"), "uint32 ID"},
        {type<void>(), "void"},
        {type<bool>(), "bool"},
        {type<signed char>(), "int8"},
        {type<unsigned char>(), "uint8"},
        {type<short>(), "int16"},
        {type<unsigned short>(), "uint16"},
        {type<int>(), "int32"},
        {type<long>(), "int64"},      // std::int64_t
        {type<long long>(), "int64"}, // sf::Int64
        {type<std::string>(), "::string"},
        {type<V2&>(), "::Vec2 &"},
        {type<const V2&>(), "const ::Vec2 &"},
        {parameter<const V2&>(), "const ::Vec2 & in"},
        {parameter<const signed char&>(), "const int8 & in"},
        {parameter<const float&>(), "const float & in"},
        {parameter<const std::string&>(), "const ::string & in"},
        {parameter<V2&>(), "::Vec2 &"},
        {parameter<File*>(), "::File @"},
        {parameter<void*>(), "void @"},
        {parameter<File::Mode>(), "::FileMode"},
    });
}

// A comma may stand only between two parameters that are both kept. Dropping one at either end
// must take its comma along, and dropping more parameters than exist must still give an empty
// list.
TEST_F(Declarations, SkipFlagsNeverLeaveASeparator)
{
    using Write = void (*)(File*, const std::string&);
    using Construct = void (*)(void*, float, float);
    // With both flags set, (void*, float, float) keeps only the middle one: "void f(float)". A
    // single parameter disappears under either flag, and an empty list stays "()". The last case
    // shows that an empty name still leaves the space after the return type of a function: "void
    // ()".
    expectAll({
        {skipping<void (*)()>("f", true, true), "void f()"},
        {skipping<void (*)(void*)>("f", false, true), "void f()"},
        {skipping<void (*)(void*)>("f", true, false), "void f()"},
        {skipping<void (*)(float)>("print", false, false), "void print(float)"},
        {skipping<Write>("WriteString", true, false), "void WriteString(const ::string & in)"},
        {skipping<Write>("WriteString", false, true), "void WriteString(::File @)"},
        {skipping<Write>("WriteString", true, true), "void WriteString()"},
        {skipping<Construct>("f", true, true), "void f(float)"},
        {skipping<void (*)(void*, float, float, float)>("f", true, false), "void f(float,float,float)"},
        {skipping<void (*)()>("", false, false), "void ()"},
    });
}

// Ties the calling convention to the skip flags: one convention drops the first parameter, the
// other the last. The two parameters of Write have different types, so the remaining text shows
// which one went.
TEST_F(Declarations, OnlyTheObjectConventionsSkipAParameter)
{
    using Write = void (*)(File*, const std::string&);
    // Write() is a null function pointer; only its type matters.
    EXPECT_EQ(method(Write(), "W", asCALL_CDECL_OBJFIRST), "void W(const ::string & in)");
    EXPECT_EQ(method(Write(), "W", asCALL_CDECL_OBJLAST), "void W(::File @)");
    // None of these conventions places the object in the native parameter list, so both parameters
    // belong to the script's view and must stay. Dropping one would give scripts a signature with
    // an argument too few.
    for (int call : {-1, int(asCALL_CDECL), int(asCALL_THISCALL), int(asCALL_GENERIC)})
        EXPECT_EQ(method(Write(), "W", call), "void W(::File @,const ::string & in)") << "call " << call;
}

// Since C++17 noexcept is part of a function's type, so a const noexcept member, a plain member
// and a noexcept free function are all different types to the templates. The script text has to be
// the same as for the plain form, with no trailing "const" or "noexcept".
TEST_F(Declarations, MemberConstnessAndNoexceptLeaveNoTrace)
{
    // This class has no recorded script name, and needs none: the owner of a member function does
    // not appear in the declaration.
    struct Probe
    {
        float get() const noexcept { return 0; }
        float take() { return 0; }
        void put(float) noexcept {}
    };
    EXPECT_EQ(method(&Probe::get, "get_Length"), "float get_Length()");
    EXPECT_EQ(method(&Probe::take, "get_Length"), "float get_Length()");
    EXPECT_EQ(method(&Probe::put, "set_Length"), "void set_Length(float)");
    EXPECT_EQ(method(static_cast<void (*)(float) noexcept>(nullptr), "print"), "void print(float)");
}

// The name is looked up each time a text is composed. Recording a name later, or recording another
// one for the same type, changes the texts made afterwards.
TEST_F(Declarations, ApplicationTypesTakeTheNameRecordedAtThatMoment)
{
    struct Unnamed
    {
    };
    // A type without a name is no error; it contributes an empty string. The space on each side of
    // the name remains, hence two spaces between "const" and "&", and the leading space in " X"
    // below.
    EXPECT_EQ(parameter<const Unnamed&>(), "const  & in");
    EXPECT_EQ(type<Unnamed>("X"), " X");

    // The namespace must be open while the name is recorded, because the prefix is stored with the
    // name: the texts below still say "ns::" after the namespace has been closed. This entry also
    // replaces the "::Vec2" from SetUp.
    scripts.startNamespace("ns");
    scripts.setScriptTypeName<V2>("Vec2");
    scripts.endNamespace();
    EXPECT_EQ(type<V2>(), "ns::Vec2");
    EXPECT_EQ(method(&V2::lerp, "Lerp", ObjFirst), "ns::Vec2 Lerp(const ns::Vec2 & in,float)");

    // The earlier lookups of this type gave an empty name, and that result must not stick. No
    // namespace is open now, so the prefix is the global "::".
    scripts.setScriptTypeName<Unnamed>("Late");
    EXPECT_EQ(parameter<const Unnamed&>(), "const ::Late & in");
}
