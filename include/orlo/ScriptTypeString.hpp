#ifndef ORLO_SCRIPTTYPESTRING_HPP
#define ORLO_SCRIPTTYPESTRING_HPP

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

/// \file
/// The AngelScript declaration texts of native types and signatures, composed from the types
/// themselves: "float X", "const ::Vec2 & in", "::Vec2 & opMulAssign(float)".
///
/// \code
/// Orlo::Script::ASXTypeString<Vec2 (*)(const Vec2&, const Vec2&, float)> lerp(&scripts, "Lerp");
/// lerp.skipFirst = true;  // the object comes first and is not part of the script's parameters
/// lerp.toString();        // "::Vec2 Lerp(const ::Vec2 & in,float)"
/// \endcode

namespace Orlo
{
class ScriptEngine;

namespace Script
{
/// \brief The text of one type in a declaration: prefix, type, suffix and name, single blanks between.
///
/// Type strings are short-lived locals of their exact type (the destructor is not virtual).
struct ASXSimpleTypeString
{
    /// Keeps the wrapper whose recorded names spell application types; `prefix` and `suffix` start empty.
    ASXSimpleTypeString(ScriptEngine* engine, const std::string& name, bool builtin)
        : engine(engine), name(name), builtin(builtin)
    {
    }

    /// The bare type text, without prefix, suffix or name.
    virtual std::string getTypeName() const = 0;

    /// "prefix type suffix name", leaving out each empty part together with its blank.
    std::string toString() const
    {
        std::string text;
        if (!prefix.empty())
            text += prefix + ' ';
        text += getTypeName();
        if (!suffix.empty())
            text += ' ' + suffix;
        if (!name.empty())
            text += ' ' + name;
        return text;
    }

    ScriptEngine* engine; ///< Supplies the names of application types; not owned.
    std::string name;     ///< Written after the type: a property or function name; empty for a bare type.
    std::string prefix;   ///< "const" for a const reference, else empty.
    std::string suffix;   ///< "&", "& in" (const reference parameter), "@" (pointer), or empty.
    bool builtin;         ///< Whether the type is spelled by a fixed text rather than a recorded name.

protected:
    ~ASXSimpleTypeString() = default;
    ASXSimpleTypeString(const ASXSimpleTypeString&) = default;
    ASXSimpleTypeString& operator=(const ASXSimpleTypeString&) = default;
};

namespace detail
{
/// The fixed script text of a built-in native type, or null for any other type.
template <class T>
constexpr const char* builtinText()
{
    if constexpr (std::is_same_v<T, void>)
        return "void";
    else if constexpr (std::is_same_v<T, bool>)
        return "bool";
    else if constexpr (std::is_same_v<T, float>)
        return "float";
    else if constexpr (std::is_same_v<T, double>)
        return "double";
    else if constexpr (std::is_same_v<T, signed char>)
        return "int8";
    else if constexpr (std::is_same_v<T, unsigned char>)
        return "uint8";
    else if constexpr (std::is_same_v<T, short>)
        return "int16";
    else if constexpr (std::is_same_v<T, unsigned short>)
        return "uint16";
    else if constexpr (std::is_same_v<T, int>)
        return "int32";
    else if constexpr (std::is_same_v<T, unsigned int>)
        return "uint32";
    // std::int64_t is long here and sf::Int64 is long long: both are the script's int64.
    else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, long long>)
        return "int64";
    else if constexpr (std::is_same_v<T, std::string>)
        return "::string";
    else
        return nullptr;
}

// The engine's type is named only here, at instantiation, so this header does not need the
// wrapper's definition.
template <class T, class Engine>
std::string recordedName(const Engine* engine)
{
    return engine->template getScriptTypeName<T>();
}
} // namespace detail

/// \brief The type string of the native type T.
///
/// Built-in types have fixed texts ("int8", "::string"); every other class or enum is an
/// application type, spelled by the name recorded for it in the wrapper ("::Vec2", or "" while
/// it has none). References, const references and pointers add "&", "const ... &" and "@".
template <class T>
class ASXTypeString : public ASXSimpleTypeString
{
    static constexpr const char* sText = detail::builtinText<T>();
    static_assert(sText != nullptr || ((std::is_class_v<T> || std::is_enum_v<T>) && !std::is_const_v<T> &&
                                       !std::is_volatile_v<T>),
                  "this native type has no script text: it is neither a built-in type nor a class or enum");

public:
    /// A bare type named `name`.
    ASXTypeString(ScriptEngine* engine, const std::string& name)
        : ASXSimpleTypeString(engine, name, sText != nullptr)
    {
    }

    /// The fixed text, or the name recorded for T.
    std::string getTypeName() const override
    {
        if constexpr (sText != nullptr)
            return sText;
        else
            return detail::recordedName<T>(engine);
    }

    /// The parameter form: unchanged for anything but a const reference.
    ASXTypeString& asParameter() { return *this; }
};

/// A reference: "type &".
template <class U>
class ASXTypeString<U&> : public ASXTypeString<U>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<U>(engine, name)
    {
        this->suffix = "&";
    }

    ASXTypeString& asParameter() { return *this; }
};

/// A const reference: "const type &", and "const type & in" as a parameter.
template <class U>
class ASXTypeString<const U&> : public ASXTypeString<U>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<U>(engine, name)
    {
        this->prefix = "const";
        this->suffix = "&";
    }

    /// Makes the reference an input reference: the suffix becomes "& in".
    ASXTypeString& asParameter()
    {
        this->suffix = "& in";
        return *this;
    }
};

/// A pointer: the handle "type @".
template <class U>
class ASXTypeString<U*> : public ASXTypeString<U>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<U>(engine, name)
    {
        this->suffix = "@";
    }

    ASXTypeString& asParameter() { return *this; }
};

/// \brief The declaration of a function type: "return name(parameter,parameter)".
///
/// The first or last parameter can be left out: it carries the object for the calling
/// conventions that pass it first or last.
template <class R, class... A>
class ASXTypeString<R(A...)> : public ASXTypeString<R>
{
public:
    /// A function named `name`; both skip flags off.
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<R>(engine, name) {}

    /// The declaration; the return type keeps its plain form, every parameter gets its parameter form.
    std::string toString() const
    {
        std::string text = ASXTypeString<R>(this->engine, std::string()).toString();
        text += ' ' + this->name + '(';
        if constexpr (sizeof...(A) > 0)
            appendParameters(text, std::index_sequence_for<A...>());
        text += ')';
        return text;
    }

    bool skipFirst = false; ///< Leave the first parameter out.
    bool skipLast = false;  ///< Leave the last parameter out.

private:
    template <std::size_t... I>
    void appendParameters(std::string& text, std::index_sequence<I...>) const
    {
        bool first = true;
        (appendParameter<A>(text, I, first), ...);
    }

    template <class P>
    void appendParameter(std::string& text, std::size_t index, bool& first) const
    {
        if ((skipFirst && index == 0) || (skipLast && index + 1 == sizeof...(A)))
            return;
        ASXTypeString<P> parameter(this->engine, std::string());
        if (!first)
            text += ',';
        text += parameter.asParameter().toString();
        first = false;
    }
};

// Every pointer form of a signature shares its function type: neither the class nor the
// member's constness shows in the text, since AngelScript passes the object itself.

template <class R, class... A>
class ASXTypeString<R(A...) noexcept> : public ASXTypeString<R(A...)>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<R(A...)>(engine, name) {}
};

template <class R, class... A>
class ASXTypeString<R (*)(A...)> : public ASXTypeString<R(A...)>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<R(A...)>(engine, name) {}
};

template <class R, class... A>
class ASXTypeString<R (*)(A...) noexcept> : public ASXTypeString<R(A...)>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<R(A...)>(engine, name) {}
};

template <class R, class O, class... A>
class ASXTypeString<R (O::*)(A...)> : public ASXTypeString<R(A...)>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<R(A...)>(engine, name) {}
};

template <class R, class O, class... A>
class ASXTypeString<R (O::*)(A...) const> : public ASXTypeString<R(A...)>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<R(A...)>(engine, name) {}
};

template <class R, class O, class... A>
class ASXTypeString<R (O::*)(A...) noexcept> : public ASXTypeString<R(A...)>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<R(A...)>(engine, name) {}
};

template <class R, class O, class... A>
class ASXTypeString<R (O::*)(A...) const noexcept> : public ASXTypeString<R(A...)>
{
public:
    ASXTypeString(ScriptEngine* engine, const std::string& name) : ASXTypeString<R(A...)>(engine, name) {}
};
} // namespace Script
} // namespace Orlo

#endif
