#ifndef ORLO_SRC_SCRIPT_COMPONENTSERVICE_HPP
#define ORLO_SRC_SCRIPT_COMPONENTSERVICE_HPP

// The life of script classes as components: what stands behind Orlo::ScriptComponents, and the
// points where the rest of the scripting layer tells it what happened.

#include <orlo/ScriptEngine.hpp>

#include <ombrix/Component.hpp>
#include <ombrix/Types.hpp>

#include <angelscript.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Ombrix
{
class EntitySystem;
struct Message;
}

namespace Orlo
{
struct ScriptEntity;

namespace Script
{
class ComponentService;
class ScriptComponent;

// The service turned on for `engine`, or null.
ComponentService* findComponentService(AngelScript::asIScriptEngine& engine);
// The script engine is about to go: the service lets go of every script object.
void scriptEngineClosing(AngelScript::asIScriptEngine& engine);
// The script hook of `message` was registered or replaced.
void scriptHookChanged(AngelScript::asIScriptEngine& engine, const std::string& message);
// The module is about to be discarded: its classes' components must not be called any more.
void moduleDiscarding(AngelScript::asIScriptEngine& engine, AngelScript::asIScriptModule& module);
// Whether the context runs a call of the service (a hook, set_Entity, a constructor).
bool runsComponentCall(AngelScript::asIScriptContext* context);

// One script method that a hook reaches, for one class as it is bound now. Kept in place while
// the service lives: a send in progress may still call the requests that point to it.
struct HookMethod
{
    std::string message;                          // the hook's message name
    const ScriptEngine::ScriptHook* hook;         // the hook, in the script engine's table
    AngelScript::asIScriptFunction* method;       // null once the class was bound anew
};

// A component name "Script.<Class>" and the class that makes its components now.
struct ClassRecord
{
    std::string name;
    AngelScript::asITypeInfo* type = nullptr;        // one reference held; null while its module is gone
    AngelScript::asIScriptFunction* factory = nullptr; // the default constructor's factory
    AngelScript::asIScriptFunction* setEntity = nullptr; // "void set_Entity(Entity@)"
    std::vector<HookMethod*> hooks;                  // the hooks the class answers
};

// A component whose behaviour is a script object.
class ScriptComponent final : public Ombrix::Component
{
public:
    ScriptComponent(ComponentService& service, ClassRecord& record, AngelScript::asIScriptObject* object);
    ~ScriptComponent() override;

    void addedToEntity() override;
    void removedFromEntity() override;

    // The request callback of one hook.
    void deliver(const HookMethod& hook, Ombrix::Message& message);

private:
    friend class ComponentService;

    ComponentService* mService;              // null once the service let go of it
    ClassRecord* mRecord;
    AngelScript::asIScriptObject* mObject;   // one reference held; null once let go
    Ombrix::EntityId mEntity = 0;            // the entity it was given, 0 when none
    std::vector<const HookMethod*> mRequested; // the hooks it holds requests for
    int mCalls = 0;                          // calls into the object running now
    bool mReleaseLater = false;              // let go of the object once those calls end
};

class ComponentService
{
public:
    ComponentService(ScriptEngine& scripts, Ombrix::EntitySystem& entities);
    ~ComponentService();
    ComponentService(const ComponentService&) = delete;
    ComponentService& operator=(const ComponentService&) = delete;

    // RegisterComponent and RegisterEntity: makes the class's component name creatable, or makes
    // the components of an earlier class of that name take it up. Throws std::runtime_error with
    // the text the script sees when it cannot.
    void registerClass(AngelScript::asITypeInfo& type);

    // Lets go of every script object and context; the service does nothing from then on.
    void closing();
    // Binds the hook of `message` again, for a hook that was registered or replaced.
    void hookChanged(const std::string& message);
    // Silences the components of the module's classes.
    void moduleDiscarding(AngelScript::asIScriptModule& module);

    // The script functions; they throw std::runtime_error with the text the script sees.
    ScriptEntity* createEntity(const std::string& templateName);
    void destroyEntity(const ScriptEntity& entity);
    AngelScript::asIScriptObject* getComponent(const ScriptEntity& entity, const std::string& name);

private:
    friend class ScriptComponent;
    // A context of the pool for one call, given back however the call ends.
    class Lease;

    static void registerFunctions(ScriptEngine& scripts);
    // Whether the component's object is not of its class as registered now (or it has none).
    static bool dormant(const ScriptComponent& component);

    // Throws when called from another thread than the service's.
    void checkThread() const;
    bool onServiceThread() const;
    // Whether the type's module is still the one of its name (not discarded).
    bool moduleLive(const AngelScript::asITypeInfo& type) const;

    ScriptComponent* create(const std::string& name);
    AngelScript::asIScriptObject* construct(ClassRecord& record);
    void bindHooks(ClassRecord& record);
    void request(ScriptComponent& component);
    void requestHook(ScriptComponent& component, const HookMethod& hook);
    void unrequest(ScriptComponent& component);
    void callSetEntity(ScriptComponent& component, ScriptEntity* entity);
    void deliver(ScriptComponent& component, const HookMethod& hook, Ombrix::Message& message);
    // Runs a prepared call, then finish.
    bool execute(AngelScript::asIScriptContext* context, AngelScript::asIScriptFunction* function);
    // True when the call finished; a script exception is reported, a suspended call aborted.
    bool finish(AngelScript::asIScriptContext* context, AngelScript::asIScriptFunction* function);
    // The rest of finish, out of the way of calls that finish.
    [[gnu::noinline]] bool endedEarly(AngelScript::asIScriptContext* context, AngelScript::asIScriptFunction* function,
                                      int state);
    void migrate(ClassRecord& record);
    void copyProperties(const AngelScript::asIScriptObject& from, AngelScript::asIScriptObject& to);
    void detach(ScriptComponent& component);

    // The bookkeeping of a component's life, which may run on any thread.
    void adopt(ScriptComponent& component);
    ScriptEntity* attach(ScriptComponent& component, Ombrix::EntityId entity);
    void leave(ScriptComponent& component, bool callScript);
    void forget(ScriptComponent& component);

    // The components of a record as they are now, each with its serial: calls may end them, so
    // each is looked up again with live before it is used.
    std::vector<std::pair<const Ombrix::Component*, std::uint64_t>> componentsOf(const ClassRecord* record);
    ScriptComponent* live(const Ombrix::Component* component, std::uint64_t serial);
    ScriptEntity* entityOf(Ombrix::EntityId entity);
    void releaseLater(AngelScript::asIScriptObject* object, ScriptEntity* entity);
    void releaseLate();

    ScriptEngine& mScripts;
    AngelScript::asIScriptEngine& mEngine;
    Ombrix::EntitySystem& mEntities;
    const std::thread::id mThread;
    // Shared with the factories in the entity system, which may outlive the service.
    std::shared_ptr<struct FactorySlot> mSlot;
    std::unordered_map<std::string, std::unique_ptr<ClassRecord>> mClasses;
    std::deque<HookMethod> mHookMethods;
    std::vector<AngelScript::asIScriptContext*> mContexts; // the pool's idle contexts
    int mContextsOut = 0;
    bool mClosed = false;

    // What other threads may touch, under mLock: the live components (with a serial that tells a
    // component from a later one at the same address), the entities they are on (their handle
    // and how many script components they hold), and what waits for release on this thread.
    std::mutex mLock;
    std::unordered_map<const Ombrix::Component*, std::pair<ScriptComponent*, std::uint64_t>> mLive;
    std::uint64_t mSerial = 0;
    std::unordered_map<Ombrix::EntityId, std::pair<ScriptEntity*, int>> mEntityRecords;
    std::vector<AngelScript::asIScriptObject*> mLateObjects;
    std::vector<ScriptEntity*> mLateEntities;
    std::atomic<bool> mHasLate{false};
};
} // namespace Script
} // namespace Orlo

#endif
