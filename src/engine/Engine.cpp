#include <orlo/Engine.hpp>

#include "engine/OwnHooks.hpp"

#include "core/InitOrder.hpp"

#include <ombrix/EntitySystem.hpp>
#include <orlo/ExceptionHandling.hpp>
#include <orlo/FileSystem.hpp>
#include <orlo/Logger.hpp>
#include <orlo/ScriptEngine.hpp>

#include <exception>
#include <memory>
#include <stdexcept>

namespace Orlo
{
Engine* Engine::sEngineSingleton = nullptr;

// Built while the library loads, so a host or module may register packages before it builds an
// engine.
std::unordered_map<Engine::Flags, Engine::Function, std::hash<int>>
    Engine::Packages ORLO_INIT_ORDER(ORLO_INIT_PACKAGES);

namespace
{
const char* const HookGroups[] = {"Init", "Components", "ScriptExtensions", "FixedUpdate", "VariadicUpdate", "Destroy"};

// Logs a text as it stands: the logger formats printf-style, so a '%' of the text is doubled.
void logError(const std::string& text)
{
    std::string format;
    for (char c : text) {
        format += c;
        if (c == '%')
            format += '%';
    }
    Logger::StdErr.error(format);
}

// A teardown step that throws must not stop the others (the destructor cannot pass it on):
// it is logged and the teardown goes on.
template <typename Step>
void tearDownStep(const char* what, Step&& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        logError(std::string("Engine teardown: ") + what + ": " + e.what());
    } catch (...) {
        logError(std::string("Engine teardown: ") + what + ": unknown exception");
    }
}
} // namespace

Engine::Engine(Ombrix::EntitySystem& entitySystem, int flags)
    : mEntitySystem(entitySystem)
    , mRenderTarget(nullptr)
    , mFocused(true)
    , mEngineEntity(0)
    , mFlags(flags)
    , mLastDt(0.0f)
    , mAccumulator(0)
    , mFileSystem(nullptr)
    , mScriptEngine(nullptr)
    , mExceptionHandling(nullptr)
    , mFixedUpdateHooks(nullptr)
    , mVariadicUpdateHooks(nullptr)
{
    if (sEngineSingleton != nullptr)
        throw std::runtime_error("Only one engine can be active at any given time");
    mHandle = std::make_shared<Engine*>(this);

    for (const char* group : HookGroups)
        mHooks[group];
    mFixedUpdateHooks = &mHooks["FixedUpdate"];
    mVariadicUpdateHooks = &mHooks["VariadicUpdate"];

    // The engine's own hooks are registered first, so each runs before the host's in its group.
    addHook("FixedUpdate", "Engine").call(makeFixedUpdateHook());
    addHook("VariadicUpdate", "Engine").call(makeVariadicUpdateHook());
    addHook("Components", "Core").call(makeComponentsHook(mHandle));
    addHook("ScriptExtensions", "Core").call(&Engine::scriptExtensionsHook);

    // Set last, so that a constructor that throws leaves no singleton behind.
    sEngineSingleton = this;
}

Engine::~Engine()
{
    tearDownStep("a \"Destroy\" hook", [this] { runHooks("Destroy"); });

    if (FileSystem* fileSystem = mFileSystem)
        tearDownStep("deleting the file system", [fileSystem] { delete fileSystem; });
    if (ScriptEngine* scriptEngine = mScriptEngine)
        tearDownStep("deleting the script engine", [scriptEngine] { delete scriptEngine; });
    if ((mFlags & Flag_ExceptionHandling) != 0)
        if (ExceptionHandling* exceptionHandling = mExceptionHandling)
            tearDownStep("deleting the crash handler", [exceptionHandling] { delete exceptionHandling; });

    *mHandle = nullptr;
    sEngineSingleton = nullptr;
}

Engine& Engine::getSingleton()
{
    if (sEngineSingleton == nullptr)
        throw std::runtime_error("No engine is active");
    return *sEngineSingleton;
}

void Engine::initialize(int argc, char** argv)
{
    if (argc < 1 || argv == nullptr || argv[0] == nullptr)
        throw std::invalid_argument("Engine::initialize needs the program's path as the first argument");

    add(&mEntitySystem);
    // A file system that the registry refuses (one is registered already) is deleted at once
    // rather than leaked. Its destructor may throw, so it is never deleted from a noexcept
    // context nor while unwinding: its error then leaves initialize like any other step's.
    FileSystem* fileSystem = new FileSystem(std::string(argv[0]));
    try {
        add(fileSystem);
    } catch (...) {
        delete fileSystem;
        throw;
    }
    if (get<FileSystem>() == fileSystem)
        mFileSystem = fileSystem;
    else
        delete fileSystem;
    // The script engine exists from here on, before the packages and the "Init" hooks run.
    if (get<ScriptEngine>() == nullptr) {
        add<ScriptEngine>();
        mScriptEngine = get<ScriptEngine>();
    }
    if ((mFlags & Flag_ExceptionHandling) != 0 && get<ExceptionHandling>() == nullptr) {
        add<ExceptionHandling>();
        mExceptionHandling = get<ExceptionHandling>();
    }

    runPackages();
    runHooks("Init");
    mEngineEntity = mEntitySystem.createEntity();
    runHooks("Components");
    mEntitySystem.finalizeEntity(mEngineEntity);
    runHooks("ScriptExtensions");
    Packages.clear();
}

void Engine::storeRT(sf::RenderTarget& renderTarget)
{
    mRenderTarget = &renderTarget;
}

sf::RenderTarget& Engine::getGlobalRT() const
{
    if (mRenderTarget == nullptr)
        throw std::runtime_error("No render target has been stored");
    return *mRenderTarget;
}

void Engine::setFocused(bool focused)
{
    mFocused = focused;
}

bool Engine::isFocused() const
{
    return mFocused;
}

unsigned int Engine::getEngineID() const
{
    return mEngineEntity;
}

float Engine::lastDt() const
{
    return mLastDt;
}

void Engine::scriptExtensionsHook(Engine& engine)
{
    // initialize registers a script engine before any hook runs.
    engine.get<ScriptEngine>()->registerScriptExtensions();
}

// Hook groups -------------------------------------------------------------------------------

Engine::Hook Engine::addHook(const std::string& group, const std::string& name)
{
    if (mHooks.find(group) == mHooks.end())
        throw std::runtime_error("No such hook");
    return Hook(*this, group, name);
}

void Engine::addHook(const Hook& hook)
{
    mHooks[hook.mGroup].push_back(hook);
}

void Engine::runHooks(const std::string& group)
{
    runHooks(mHooks[group]);
}

void Engine::runHooks(std::list<Hook>& hooks)
{
    // A std::list keeps its iterators through push_back, and end() is re-read after every call,
    // so a hook that a running hook appends to this group runs later in the same pass.
    for (auto it = hooks.begin(); it != hooks.end(); ++it)
        it->mFunction(*this);
}

Engine::Hook::Hook(Engine& engine, const std::string& group, const std::string& name)
    : mEngine(engine)
    , mName(name)
    , mGroup(group)
    , mRegistered(false)
{
}

Engine::Hook::~Hook()
{
    if (!mFunction || mRegistered)
        return;
    mRegistered = true;
    mEngine.addHook(*this);
}

Engine::Hook& Engine::Hook::before(const std::string& name)
{
    mBefore.push_back(name);
    return *this;
}

Engine::Hook& Engine::Hook::after(const std::string& name)
{
    mAfter.push_back(name);
    return *this;
}

void Engine::Hook::call(const Function& function)
{
    if (function)
        mFunction = function;
}

// Packages ----------------------------------------------------------------------------------

void Engine::addPackage(int flag, Function function)
{
    Packages[static_cast<Flags>(flag)] = std::move(function);
}

void Engine::runPackages()
{
    // The walk runs over a copy: a package that registers another package would otherwise
    // change the table under the walk. What it registers is not offered to this engine, and
    // goes when the table is emptied at the end of initialize.
    const auto packages = Packages;
    for (const auto& package : packages) {
        if ((static_cast<int>(package.first) & mFlags) != 0)
            package.second(*this);
    }
}
} // namespace Orlo

extern "C" void addPackage(int flag, std::function<void(Orlo::Engine&)> function)
{
    Orlo::Engine::addPackage(flag, function);
}
