#ifndef ORLO_ENGINE_HPP
#define ORLO_ENGINE_HPP

#include <orlo/Export.hpp>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

namespace sf
{
class RenderTarget;
}

namespace Ombrix
{
class EntitySystem;
}

namespace Orlo
{
class ExceptionHandling;
class FileSystem;
class ScriptEngine;

/// \brief The host's handle on the library: service registry, hook groups, packages and the
/// fixed-step update.
///
/// At most one engine exists at a time. The host owns the entity system, which must outlive
/// the engine. A typical host:
///
/// \code
/// Ombrix::EntitySystem entities(false);
/// Orlo::Engine engine(entities, 0);
/// engine.addHook("FixedUpdate", "game").call([](Orlo::Engine&) { /* 33 times a second */ });
/// engine.initialize(argc, argv);
/// while (running)
///     engine.update(frameSeconds);
/// \endcode
class ORLO_API Engine
{
public:
    /// Hook and package functions: called with the engine.
    using Function = std::function<void(Engine&)>;

    /// Engine flags, combined as bits of an `int`. Every bit also selects the packages
    /// registered under it.
    enum Flags : int
    {
        Flag_ExceptionHandling = 0x40 ///< install the crash-dump handler in initialize
    };

    /// \brief Builder of one hook; appends itself to its group when it is destroyed.
    ///
    /// Made by Engine::addHook. Register a hook in one expression:
    /// `engine.addHook("Destroy", "mine").call(fn);`. A builder kept in a variable joins its
    /// group when the variable goes out of scope; it must not outlive its engine.
    class ORLO_API Hook
    {
    public:
        /// A builder for (engine, group, name) with no function; Engine::addHook makes these.
        Hook(Engine& engine, const std::string& group, const std::string& name);
        /// Copies every field, the registered mark included: an unregistered copy registers too.
        Hook(const Hook& other) = default;
        Hook& operator=(const Hook&) = delete;
        /// Appends the hook to its group, once, when it holds a function.
        ~Hook();

        /// Records a hook name to run before; kept with the hook, it does not change the order.
        Hook& before(const std::string& name);
        /// Records a hook name to run after; kept with the hook, it does not change the order.
        Hook& after(const std::string& name);
        /// Gives the hook its function; an empty function is ignored (the last non-empty wins).
        void call(const Function& function);

    private:
        friend class Engine;

        Engine& mEngine;
        std::string mName;
        std::string mGroup;
        std::vector<std::string> mBefore;
        std::vector<std::string> mAfter;
        Function mFunction;
        bool mRegistered;
    };

    /// Builds the engine around the host's entity system; throws std::runtime_error
    /// "Only one engine can be active at any given time" while another engine exists.
    Engine(Ombrix::EntitySystem& entitySystem, int flags);
    /// Runs the "Destroy" hooks, deletes the services the engine created and lets a new
    /// engine be built. The entity system and the engine entity stay the host's.
    ~Engine();

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    /// The engine that exists; throws std::runtime_error "No engine is active" when there is none.
    static Engine& getSingleton();

    /// Starts the services from the command line (argv[0] is the program's path) and a script
    /// engine (unless one is registered), runs the matching packages and the "Init",
    /// "Components" and "ScriptExtensions" hooks; the engine's own "ScriptExtensions" hook,
    /// first in its group, registers the library's script types and functions.
    /// Throws std::invalid_argument when the list has no program path, and what a script
    /// registration throws; call it once.
    void initialize(int argc, char** argv);

    /// One frame of `dt` seconds: as many fixed steps of 1/33 s as are due, then one
    /// per-frame step. Call it after initialize; throws std::invalid_argument for a
    /// frame time that is not a finite number.
    void update(float dt);

    /// A builder for a new hook in `group`; throws std::runtime_error "No such hook" when the
    /// engine has no such group ("Init", "Components", "ScriptExtensions", "FixedUpdate",
    /// "VariadicUpdate", "Destroy").
    Hook addHook(const std::string& group, const std::string& name);

    /// Registers a package to run in the next initialize whose engine flags share a bit with
    /// `flag`; replaces a package registered under the same flag.
    static void addPackage(int flag, Function function);

    /// The service registered under exactly the type T, or null.
    template <typename T>
    T* get()
    {
        const auto it = mSystems.find(std::type_index(typeid(T)));
        return it == mSystems.end() ? nullptr : static_cast<T*>(it->second);
    }

    /// Registers `system` under T unless a service of type T is there; a refused or null
    /// pointer is dropped, not deleted. The engine does not take ownership.
    template <typename T>
    void add(T* system)
    {
        if (system)
            mSystems.emplace(std::type_index(typeid(T)), static_cast<void*>(system));
    }

    /// Unless a service of type T is registered, creates one with `new T()` and registers it.
    template <typename T>
    void add()
    {
        if (mSystems.count(std::type_index(typeid(T))) != 0)
            return;
        T* system = new T();
        try {
            mSystems.emplace(std::type_index(typeid(T)), static_cast<void*>(system));
        } catch (...) {
            // Deleted inside the handler, not while unwinding: a service whose destructor may
            // throw (the file system's may) then passes its error on instead of ending the program.
            delete system;
            throw;
        }
    }

    /// Keeps the address of the host's render target (not owned).
    void storeRT(sf::RenderTarget& renderTarget);
    /// The render target last given to storeRT; throws std::runtime_error
    /// "No render target has been stored" before the first storeRT.
    sf::RenderTarget& getGlobalRT() const;

    /// Sets the focus flag kept for the host.
    void setFocused(bool focused);
    /// The focus flag; true until the host says otherwise.
    bool isFocused() const;

    /// The engine entity's id; 0 before initialize.
    unsigned int getEngineID() const;

    /// 1/33 s while the fixed-step hooks run, the frame time otherwise; 0 before the first update.
    float lastDt() const;

private:
    void addHook(const Hook& hook);
    void runHooks(const std::string& group);
    void runHooks(std::list<Hook>& hooks);
    void runPackages();
    // The "ScriptExtensions" hook "Core": registers every script extension with the script engine.
    static void scriptExtensionsHook(Engine& engine);

    Ombrix::EntitySystem& mEntitySystem;
    sf::RenderTarget* mRenderTarget;
    bool mFocused;
    std::uint32_t mEngineEntity;
    int mFlags;
    float mLastDt;
    std::unordered_map<std::string, std::list<Hook>> mHooks;
    std::unordered_map<std::type_index, void*> mSystems;
    std::int64_t mAccumulator;
    // What the engine component answers to "Orlo.Get.Engine": this engine, cleared by the
    // destructor, so a component left on the engine entity never hands out a dead engine.
    std::shared_ptr<Engine*> mHandle;
    // The file system that initialize created and the registry took: the only one the destructor
    // deletes, since a file system the host registered first stays the host's.
    FileSystem* mFileSystem;
    // The script engine that initialize created, likewise the only one the destructor deletes.
    ScriptEngine* mScriptEngine;
    // The crash-dump service that initialize created with Flag_ExceptionHandling, likewise.
    ExceptionHandling* mExceptionHandling;
    // The two groups that run every frame, found once: the groups are never removed, and a hash
    // map keeps its elements in place.
    std::list<Hook>* mFixedUpdateHooks;
    std::list<Hook>* mVariadicUpdateHooks;

    static Engine* sEngineSingleton;
    static std::unordered_map<Flags, Function, std::hash<int>> Packages;
};
} // namespace Orlo

/// Registers a package, as Orlo::Engine::addPackage does; exported with an undecorated name so
/// that a module can find it in the library by name.
extern "C" ORLO_API void addPackage(int flag, std::function<void(Orlo::Engine&)> function);

#endif
