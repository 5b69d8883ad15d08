#ifndef ORLO_SCRIPTCOMPONENTS_HPP
#define ORLO_SCRIPTCOMPONENTS_HPP

#include <orlo/Export.hpp>

#include <memory>

namespace Orlo
{
class Engine;

namespace Script
{
class ComponentService;
}

/// \brief Gives script classes a life as components of entities, and delivers the script hooks
/// to them.
///
/// While an object of this class exists, a script class that implements "IComponent" and is
/// registered with `RegisterComponent` or `RegisterEntity` is the component "Script.<Class>" of
/// the engine's entity system: its factory makes a new instance of the class with its default
/// constructor. Each entity that holds script components has one `Entity@`, which its script
/// components receive through `set_Entity` when they are added and `set_Entity(null)` when they
/// leave. Every script hook (see ScriptEngine::registerScriptHook) reaches the script components
/// whose class has a method of exactly the hook's declaration, globally and on their own entity,
/// in the entity system's order. Scripts also get `CreateEntity`, `DestroyEntity` and
/// `GetComponent`.
///
/// A script exception in a method the service calls ends that call only; it is printed on
/// standard output as a compiler message, and the message goes on to the other requesters. Inside
/// such a call `sleep`, `yield` and `createCoRoutine` do nothing.
///
/// Turn it on once the engine is initialized, and off (destroy it) before the entity system:
/// \code
/// Ombrix::EntitySystem entities;
/// Orlo::Engine engine(entities, 0);
/// engine.initialize(argc, argv);
/// Orlo::ScriptComponents components(engine);   // script classes become components
/// \endcode
///
/// When a script file is loaded again (ScriptObject::loadFromFile of the same path), the
/// components of its classes stop receiving anything at once. When the new module registers a
/// class of the same name again, each of them gets a new instance of the new class, takes over
/// the values of the old one's properties that have the same name and type (numbers, strings and
/// other values of native types, handles of native types), is given its entity again, and hears
/// the hooks of the new class. A class that never comes back leaves its components silent.
/// Destroying the service, or the engine's script engine, leaves script components as silent
/// shells on their entities.
///
/// Script objects are not thread-safe: script components belong to the thread that turned the
/// service on. Making one, adding one to an entity or sending it a message from another thread
/// raises std::runtime_error "Script components can only be used on the thread that turned them on".
/// One destroyed or taken off from another thread is not told (no `set_Entity(null)`); its script
/// object is released on the service's thread later.
class ORLO_API ScriptComponents
{
public:
    /// Turns the service on for the engine's script engine and entity system. Throws
    /// std::runtime_error when the engine has neither (it is not initialized), or when the service
    /// is on already for that script engine.
    explicit ScriptComponents(Engine& engine);
    /// Turns the service off: script components already made stay on their entities as silent shells,
    /// and their factories raise "Script components are turned off".
    ~ScriptComponents();

    ScriptComponents(const ScriptComponents&) = delete;
    ScriptComponents& operator=(const ScriptComponents&) = delete;

private:
    std::unique_ptr<Script::ComponentService> mService;
};
} // namespace Orlo

#endif
