#ifndef ORLO_SCRIPTENGINE_HPP
#define ORLO_SCRIPTENGINE_HPP

#include <orlo/Export.hpp>

#include <angelscript.h>

#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#ifndef AS_USE_NAMESPACE
#error "Orlo's scripting headers need AngelScript's symbols in namespace AngelScript: define AS_USE_NAMESPACE (Orlo::Core's interface does)"
#endif

namespace Ombrix
{
struct Message;
}

namespace Orlo
{
class Engine;

namespace Script
{
template <class O>
class ASXClass;
class ASXEnum;
} // namespace Script

/// \brief The owner of the AngelScript engine, through which every native type and function
/// reaches scripts.
///
/// Besides the engine it keeps the names under which native types are known to scripts (so that
/// later declarations can name them), the script hooks by message name, and the default script
/// namespace of registrations. Registrars and enum builders refer to the wrapper, so it must
/// outlive them; it can be neither copied nor moved.
///
/// \code
/// Orlo::ScriptEngine scripts;
/// auto vec = scripts.registerObject<Vec2>("Vec2");    // records "::Vec2"
/// vec.registerProperty(&Vec2::x, "X");                // "float X"
/// vec.registerMethod(&Vec2::length, "get_Length");    // "float get_Length()": v.Length in scripts
/// scripts.registerGlobalFunction(&say, "say");        // "void say(const ::string & in)"
/// \endcode
class ORLO_API ScriptEngine
{
public:
    /// \brief A script method that a message of the entity system is delivered to.
    struct ScriptHook
    {
        std::string declaration; ///< The script method's declaration, such as "void Update(float)".
        /// Moves the message's payload into the arguments of a context prepared with that method, then runs it.
        std::function<void(AngelScript::asIScriptContext*, Ombrix::Message&)> callback;
    };

    /// Creates the AngelScript engine (accessor mode 2: `get_`/`set_` methods are properties) and
    /// routes its messages to standard output as "section (row, column) : TYPE : text".
    /// A context's call depth is bounded (10000 nested script calls, 32 MiB of script stack):
    /// beyond, the script stops with the exception "Stack overflow".
    /// Throws std::runtime_error when AngelScript cannot create the engine or refuses its message callback.
    ScriptEngine();
    /// Releases the AngelScript engine, with everything registered in it.
    ~ScriptEngine();

    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    /// The owned AngelScript engine.
    AngelScript::asIScriptEngine& getEngine();

    /// Makes `ns` the script namespace of later registrations and recorded names; replaces any open one.
    void startNamespace(const std::string& ns);
    /// Returns to the global script namespace.
    void endNamespace();

    /// The native type recorded under the qualified script name `name` ("::Vec2", not "Vec2"),
    /// or typeid(void) when there is none.
    std::type_index getUnqualifiedType(const std::string& name) const;

    /// Stores the hook of the message `message`, replacing the one it had.
    void registerScriptHook(const std::string& message, const std::string& declaration,
                            const std::function<void(AngelScript::asIScriptContext*, Ombrix::Message&)>& callback);
    /// The script hooks by message name, for a host that delivers messages to scripts.
    const std::unordered_map<std::string, ScriptHook>& getScriptHooks() const;

    /// The qualified script name recorded for T, or "" when T has none.
    template <class T>
    std::string getScriptTypeName() const;
    /// Records T as `name` in the open namespace: "::name", or "ns::name" inside namespace ns.
    template <class T>
    void setScriptTypeName(const std::string& name);

    /// Registers O as the script type `name` unless O has a script name already, then records
    /// `name` for O; `flags` 0 takes them from Script::typeFlags. See <orlo/ScriptClass.hpp>.
    template <class O>
    Script::ASXClass<O> registerObject(const std::string& name, int flags = 0);
    /// Registers the function `f` as `name`, with the declaration generated from its signature.
    template <class F>
    void registerGlobalFunction(F f, const std::string& name);
    /// Registers the function `f` under `decl`; `name` only serves the failure text.
    template <class F>
    void registerGlobalFunction(F f, const std::string& name, const std::string& decl);
    /// Records `name` for the native enum T, then registers the script enum. See <orlo/ScriptEnum.hpp>.
    template <class T>
    Script::ASXEnum registerEnum(const std::string& name);

private:
    // The engine registers the extensions once, from its "ScriptExtensions" hook "Core".
    friend class Engine;

    /// Registers every script extension: the script library's add-ons, then the library's own
    /// types and functions. A registration that throws ends it; what came before stays.
    void registerScriptExtensions();
    /// Registers "Entity", "IComponent", RegisterEntity, RegisterComponent, RegisterTemplate and
    /// the script hooks of "Orlo.Core.Update" and "Orlo.Core.Draw".
    void registerOrloExtensions();

    struct EngineRelease
    {
        void operator()(AngelScript::asIScriptEngine* engine) const;
    };

    std::string mNamespace;                                    ///< The open script namespace; empty for the global one.
    std::unordered_map<std::type_index, std::string> mTypeNames; ///< Native type to qualified script name.
    std::unordered_map<std::string, ScriptHook> mScriptHooks; ///< Message name to script hook.
    /// Declared last, so that it is released before the tables are freed.
    std::unique_ptr<AngelScript::asIScriptEngine, EngineRelease> mScriptEngine;
};

template <class T>
std::string ScriptEngine::getScriptTypeName() const
{
    const auto found = mTypeNames.find(std::type_index(typeid(T)));
    return found == mTypeNames.end() ? std::string() : found->second;
}

template <class T>
void ScriptEngine::setScriptTypeName(const std::string& name)
{
    mTypeNames[std::type_index(typeid(T))] = mNamespace.empty() ? "::" + name : mNamespace + "::" + name;
}
} // namespace Orlo

// The registrars and the enum builder define the member templates declared above.
#include <orlo/ScriptClass.hpp>
#include <orlo/ScriptEnum.hpp>

#endif
