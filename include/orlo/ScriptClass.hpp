#ifndef ORLO_SCRIPTCLASS_HPP
#define ORLO_SCRIPTCLASS_HPP

#include <orlo/Assert.hpp>
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptTypeString.hpp>

#include <angelscript.h>

#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

/// \file
/// The registrars: a native class, its properties, methods and behaviours, and global functions
/// become script declarations generated from their native signatures.
///
/// \code
/// auto vec = scripts.registerObject<Vec2>("Vec2", 0);                       // flags from typeFlags<Vec2>()
/// vec.registerBehaviour(&construct, asBEHAVE_CONSTRUCT, asCALL_CDECL_OBJLAST); // void(void*): "void f()"
/// vec.registerMethod(&Vec2::operator+, "opAdd");                           // "::Vec2 opAdd(const ::Vec2 & in)"
/// vec.registerMethod(&Vec2::lerp, "Lerp", asCALL_CDECL_OBJFIRST);          // "::Vec2 Lerp(const ::Vec2 & in,float)"
/// \endcode
///
/// A refused registration throws std::runtime_error; what was registered before stays.

namespace Orlo
{
class RefCount;

namespace Script
{
// The failure texts quote the registration calls as written, with AngelScript's names unqualified.
using AngelScript::asCALL_CDECL;
using AngelScript::asCALL_THISCALL;
using AngelScript::asFunctionPtr;
using AngelScript::asSMethodPtr;

/// \brief AngelScript's object-type flags for O.
///
/// By default each property comes from O itself: a reference type is one that derives from
/// Orlo::RefCount; a constructor, copy constructor, destructor or copy assignment counts when O
/// has a non-trivial one, which is what AngelScript's native calls need to know. A reference
/// type gives asOBJ_REF alone; any other type asOBJ_VALUE, with asOBJ_APP_CLASS and the
/// matching bits when it is a class, and asOBJ_POD when it is POD.
template <class O>
constexpr int typeFlags(bool reference = std::is_base_of_v<RefCount, O>, bool isClass = std::is_class_v<O>,
                        bool pod = std::is_trivial_v<O> && std::is_standard_layout_v<O>,
                        bool defaultConstructor = std::is_default_constructible_v<O> &&
                                                  !std::is_trivially_default_constructible_v<O>,
                        bool copyConstructor = std::is_copy_constructible_v<O> &&
                                               !std::is_trivially_copy_constructible_v<O>,
                        bool destructor = std::is_destructible_v<O> && !std::is_trivially_destructible_v<O>,
                        bool copyAssignment = std::is_copy_assignable_v<O> && !std::is_trivially_copy_assignable_v<O>)
{
    using namespace AngelScript;
    if (reference)
        return asOBJ_REF;
    int flags = asOBJ_VALUE;
    if (pod)
        flags |= asOBJ_POD;
    if (!isClass)
        return flags;
    flags |= asOBJ_APP_CLASS;
    if (defaultConstructor)
        flags |= asOBJ_APP_CLASS_CONSTRUCTOR;
    if (copyConstructor)
        flags |= asOBJ_APP_CLASS_COPY_CONSTRUCTOR;
    if (destructor)
        flags |= asOBJ_APP_CLASS_DESTRUCTOR;
    if (copyAssignment)
        flags |= asOBJ_APP_CLASS_ASSIGNMENT;
    return flags;
}

/// The declaration that the registrars generate for F under `name`: the calling conventions
/// that pass the object first or last (asCALL_CDECL_OBJFIRST, asCALL_CDECL_OBJLAST) leave that
/// parameter out; every other `call` keeps all parameters.
template <class F>
std::string generateDeclaration(ScriptEngine& engine, const std::string& name, int call)
{
    ASXTypeString<F> type(&engine, name);
    type.skipFirst = call == AngelScript::asCALL_CDECL_OBJFIRST;
    type.skipLast = call == AngelScript::asCALL_CDECL_OBJLAST;
    return type.toString();
}

namespace detail
{
template <class O, class F>
struct MethodOf;

template <class O, class B, class R, class... A>
struct MethodOf<O, R (B::*)(A...)>
{
    using type = R (O::*)(A...);
};

template <class O, class B, class R, class... A>
struct MethodOf<O, R (B::*)(A...) const>
{
    using type = R (O::*)(A...) const;
};

template <class O, class B, class R, class... A>
struct MethodOf<O, R (B::*)(A...) noexcept>
{
    using type = R (O::*)(A...) noexcept;
};

template <class O, class B, class R, class... A>
struct MethodOf<O, R (B::*)(A...) const noexcept>
{
    using type = R (O::*)(A...) const noexcept;
};

/// `method` as the void (O::*)() that AngelScript's method pointers take. A method of a base of
/// O is converted to a method of O first, so its this-adjustment travels with it.
template <class O, class F>
auto asMethodOf(F method) -> void (O::*)()
{
    const typename MethodOf<O, F>::type own = method;
    void (O::*generic)() = nullptr;
    static_assert(sizeof generic == sizeof own, "member function pointers of one class share one size");
    // The bytes, as reinterpret_cast would give them, without a cast between function types.
    std::memcpy(&generic, &own, sizeof generic);
    return generic;
}

/// The byte offset of a data member. In the Itanium C++ ABI a data member pointer holds exactly
/// that offset.
template <class O, class T>
std::ptrdiff_t offsetOf(T O::*member)
{
    static_assert(sizeof member == sizeof(std::ptrdiff_t), "a data member pointer is its offset");
    std::ptrdiff_t offset = 0;
    std::memcpy(&offset, &member, sizeof offset);
    return offset;
}

template <class F>
constexpr bool isFunctionPointer = std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>;
} // namespace detail

/// \brief The registrar of the native class O as the script type `objectName`.
///
/// Obtained from ScriptEngine::registerObject. Each registration has a generating form, which
/// builds the declaration from the native signature, and an explicit form taking the
/// declaration. `call` picks AngelScript's calling convention; below 0 means asCALL_THISCALL for
/// member functions and asCALL_CDECL for plain functions.
template <class O>
class ASXClass
{
public:
    /// Registers the object type (size of O, `flags`, or typeFlags<O>() for 0) unless O already
    /// has a script name.
    ASXClass(ScriptEngine& eng, std::string name, int flags);

    /// Registers the data member as the property `name` ("float X"); a refused property is ignored.
    template <class T, class B>
    void registerProperty(T B::*member, const std::string& name);

    /// Registers `function` as the method `name`, with the generated declaration.
    template <class F>
    void registerMethod(F function, const std::string& name, int call = -1);
    /// Registers `function` as a method under `decl`; the name there is the script's, the argument is unused.
    template <class F>
    void registerMethod(F function, const std::string& name, const std::string& decl, int call = -1);

    /// Registers `function` as `behaviour`, with the generated declaration named "f".
    template <class F>
    void registerBehaviour(F function, AngelScript::asEBehaviours behaviour, int call = -1);
    /// Registers `function` as `behaviour` under `decl`.
    template <class F>
    void registerBehaviour(F function, AngelScript::asEBehaviours behaviour, const std::string& decl, int call = -1);

    std::string objectName; ///< The unqualified script type name, as handed to AngelScript.
    ScriptEngine& mEng;     ///< The wrapper registered through.
};

template <class O>
ASXClass<O>::ASXClass(ScriptEngine& eng, std::string name, int flags) : objectName(std::move(name)), mEng(eng)
{
    if (flags == 0)
        flags = typeFlags<O>();
    // A refused type is not reported here: the members registered on it are refused and throw.
    if (mEng.getScriptTypeName<O>().empty())
        mEng.getEngine().RegisterObjectType(objectName.c_str(), sizeof(O), static_cast<AngelScript::asDWORD>(flags));
}

template <class O>
template <class T, class B>
void ASXClass<O>::registerProperty(T B::*member, const std::string& name)
{
    const std::string decl = ASXTypeString<T>(&mEng, name).toString();
    mEng.getEngine().RegisterObjectProperty(objectName.c_str(), decl.c_str(),
                                            static_cast<int>(detail::offsetOf<O, T>(member)));
}

template <class O>
template <class F>
void ASXClass<O>::registerMethod(F function, const std::string& name, int call)
{
    registerMethod(function, name, generateDeclaration<F>(mEng, name, call), call);
}

template <class O>
template <class F>
void ASXClass<O>::registerMethod(F function, const std::string&, const std::string& decl, int call)
{
    if constexpr (std::is_member_function_pointer_v<F>) {
        const auto f = detail::asMethodOf<O>(function);
        ORLO_ASSERT(mEng.getEngine().RegisterObjectMethod(objectName.c_str(), decl.c_str(), asSMethodPtr<sizeof(void (O::*)())>::Convert(f), (call>=0?call:asCALL_THISCALL)) >= 0);
    } else {
        static_assert(detail::isFunctionPointer<F>, "a method is a member function pointer or a function pointer");
        const F f = function;
        ORLO_ASSERT(mEng.getEngine().RegisterObjectMethod(objectName.c_str(), decl.c_str(), asFUNCTION(f), (call>=0?call:asCALL_CDECL)) >= 0);
    }
}

template <class O>
template <class F>
void ASXClass<O>::registerBehaviour(F function, AngelScript::asEBehaviours behaviour, int call)
{
    registerBehaviour(function, behaviour, generateDeclaration<F>(mEng, "f", call), call);
}

template <class O>
template <class F>
void ASXClass<O>::registerBehaviour(F function, AngelScript::asEBehaviours behaviour, const std::string& decl, int call)
{
    if constexpr (std::is_member_function_pointer_v<F>) {
        const auto f = detail::asMethodOf<O>(function);
        ORLO_ASSERT(mEng.getEngine().RegisterObjectBehaviour(objectName.c_str(), behaviour, decl.c_str(), asSMethodPtr<sizeof(void (O::*)())>::Convert(f), (call>=0?call:asCALL_THISCALL)) >= 0);
    } else {
        static_assert(detail::isFunctionPointer<F>, "a behaviour is a member function pointer or a function pointer");
        const F f = function;
        ORLO_ASSERT(mEng.getEngine().RegisterObjectBehaviour(objectName.c_str(), behaviour, decl.c_str(), asFUNCTION(f), (call>=0?call:asCALL_CDECL)) >= 0);
    }
}
} // namespace Script

template <class O>
Script::ASXClass<O> ScriptEngine::registerObject(const std::string& name, int flags)
{
    Script::ASXClass<O> registrar(*this, name, flags);
    // Recorded after the registrar's check, so a second registration only renames the type.
    setScriptTypeName<O>(name);
    return registrar;
}

template <class F>
void ScriptEngine::registerGlobalFunction(F f, const std::string& name)
{
    registerGlobalFunction(f, name, Script::generateDeclaration<F>(*this, name, -1));
}

template <class F>
void ScriptEngine::registerGlobalFunction(F f, const std::string& name, const std::string& decl)
{
    static_assert(Script::detail::isFunctionPointer<F>, "a global function is registered by its pointer");
    if (getEngine().RegisterGlobalFunction(decl.c_str(), AngelScript::asFunctionPtr(f), AngelScript::asCALL_CDECL) < 0)
        throw std::runtime_error("Couldn't register global function \"" + name + "\" with the declaration \"" + decl + "\"!");
}
} // namespace Orlo

#endif
