#include <orlo/ScriptManager.hpp>

#include "script/ComponentService.hpp"

#include <scriptany.h>

#include <algorithm>
#include <string>

using namespace AngelScript;

namespace Orlo
{
namespace
{
// The manager whose pass is running; null outside a pass, where the script functions do nothing.
ContextManager* gContextManager = nullptr;

// Clears gContextManager however a pass is left.
struct PassScope
{
    explicit PassScope(ContextManager* manager) { gContextManager = manager; }
    ~PassScope() { gContextManager = nullptr; }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;
};

asUINT collectorSize(asIScriptEngine* engine)
{
    asUINT size = 0;
    engine->GetGCStatistics(&size, nullptr, nullptr, nullptr, nullptr);
    return size;
}

// A context prepared with func, or null (with nothing left behind) when that failed.
asIScriptContext* preparedContext(asIScriptEngine* engine, asIScriptFunction* func)
{
    asIScriptContext* ctx = engine->CreateContext();
    if (!ctx)
        return nullptr;
    if (ctx->Prepare(func) < 0) {
        ctx->Release();
        return nullptr;
    }
    return ctx;
}

// Whether the script may act on the schedule: only inside a pass, and not from a call that a
// script component was given (which runs outside its thread's turn, as if outside a pass).
bool suspendable(asIScriptContext* ctx)
{
    return ctx && gContextManager && !Script::runsComponentCall(ctx);
}

void scriptSleep(unsigned int milliseconds)
{
    asIScriptContext* ctx = asGetActiveContext();
    if (!suspendable(ctx))
        return;
    ctx->Suspend();
    gContextManager->setSleeping(ctx, milliseconds);
}

void scriptYield()
{
    asIScriptContext* ctx = asGetActiveContext();
    if (!suspendable(ctx))
        return;
    gContextManager->nextCoRoutine();
    ctx->Suspend();
}

void scriptCreateCoRoutine(const std::string& name, CScriptAny* arg)
{
    asIScriptContext* ctx = asGetActiveContext();
    if (!suspendable(ctx))
        return;
    asIScriptFunction* caller = ctx->GetFunction(0);
    asIScriptModule* module = caller ? caller->GetModule() : nullptr;
    const std::string decl = "void " + name + "(any @)";
    asIScriptFunction* func = module ? module->GetFunctionByDecl(decl.c_str()) : nullptr;
    if (!func) {
        ctx->SetException(("Function '" + decl + "' doesn't exist").c_str());
        return;
    }
    asIScriptContext* co = gContextManager->addContextForCoRoutine(ctx, func);
    // Called from a context that no thread runs (a script a native function started), the new
    // co-routine would belong to nobody and never be released.
    if (!co) {
        ctx->SetException(("Unable to start the co-routine '" + decl + "'").c_str());
        return;
    }
    co->SetArgObject(0, arg);
}
} // namespace

ContextManager::ContextManager() = default;

ContextManager::~ContextManager()
{
    for (ScriptThread* thread : mThreads) {
        for (asIScriptContext* ctx : thread->coRoutines)
            ctx->Release();
        delete thread;
    }
    for (ScriptThread* thread : mFreeThreads)
        delete thread;
}

void ContextManager::setGetTimeCallback(unsigned int (*callback)())
{
    mGetTime = callback;
}

asIScriptContext* ContextManager::addContext(asIScriptEngine* engine, asIScriptFunction* func)
{
    // Room first, so that no allocation can fail once the context exists, nor when a thread ends
    // and its record is parked: the free list can hold every record.
    mThreads.reserve(mThreads.size() + 1);
    mFreeThreads.reserve(mThreads.size() + mFreeThreads.size() + 1);
    if (mFreeThreads.empty())
        mFreeThreads.push_back(new ScriptThread);
    ScriptThread* thread = mFreeThreads.back();
    thread->coRoutines.reserve(1);

    asIScriptContext* ctx = preparedContext(engine, func);
    if (!ctx)
        return nullptr;
    mFreeThreads.pop_back();
    thread->coRoutines.push_back(ctx);
    thread->currentCoRoutine = 0;
    thread->sleepUntil = 0;
    mThreads.push_back(thread);
    return ctx;
}

asIScriptContext* ContextManager::addContextForCoRoutine(asIScriptContext* current, asIScriptFunction* func)
{
    // A context belongs to one thread only: a second one would release it a second time.
    const auto owner = std::find_if(mThreads.begin(), mThreads.end(), [current](const ScriptThread* thread) {
        return thread->coRoutines[thread->currentCoRoutine] == current;
    });
    if (owner == mThreads.end())
        return nullptr;
    ScriptThread* thread = *owner;
    thread->coRoutines.reserve(thread->coRoutines.size() + 1);

    asIScriptContext* ctx = preparedContext(current->GetEngine(), func);
    if (ctx)
        thread->coRoutines.push_back(ctx);
    return ctx;
}

void ContextManager::executeScripts()
{
    // A pass started from inside a script would run the context that is running already.
    if (gContextManager)
        return;
    PassScope pass(this);
    const std::uint32_t now = mGetTime ? mGetTime() : 0xFFFFFFFFu;

    for (mCurrentThread = 0; mCurrentThread < mThreads.size(); ++mCurrentThread) {
        ScriptThread* thread = mThreads[mCurrentThread];
        if (!(thread->sleepUntil < now))
            continue;
        asIScriptContext* ctx = thread->coRoutines[thread->currentCoRoutine];
        asIScriptEngine* engine = ctx->GetEngine();
        const asUINT before = collectorSize(engine);
        const int result = ctx->Execute();
        const asUINT after = collectorSize(engine);

        if (result != asEXECUTION_SUSPENDED) {
            // Finished, aborted or stopped by an exception: all alike, and reported nowhere.
            auto& coRoutines = thread->coRoutines;
            const auto position = static_cast<std::uint32_t>(
                std::find(coRoutines.begin(), coRoutines.end(), ctx) - coRoutines.begin());
            coRoutines.erase(coRoutines.begin() + position);
            ctx->Release();
            // A yield from a script it called back into may have moved the turn on already: the
            // co-routine it named keeps the turn.
            if (position < thread->currentCoRoutine)
                --thread->currentCoRoutine;
            if (thread->currentCoRoutine >= coRoutines.size())
                thread->currentCoRoutine = 0;
            if (coRoutines.empty()) {
                mFreeThreads.push_back(thread);
                mThreads.erase(mThreads.begin() + mCurrentThread);
                // The thread that moved into this place runs in this same pass.
                --mCurrentThread;
            }
        }
        if (after > before)
            engine->GarbageCollect(asGC_FULL_CYCLE | asGC_DESTROY_GARBAGE);
        engine->GarbageCollect(asGC_ONE_STEP | asGC_DETECT_GARBAGE);
    }
}

void ContextManager::nextCoRoutine()
{
    if (mCurrentThread >= mThreads.size())
        return;
    ScriptThread* thread = mThreads[mCurrentThread];
    if (++thread->currentCoRoutine >= thread->coRoutines.size())
        thread->currentCoRoutine = 0;
}

void ContextManager::setSleeping(asIScriptContext* ctx, unsigned int milliseconds)
{
    const std::uint32_t now = mGetTime ? mGetTime() : 0;
    for (ScriptThread* thread : mThreads)
        if (thread->coRoutines[thread->currentCoRoutine] == ctx)
            thread->sleepUntil = now + milliseconds;
}

void ContextManager::registerThreadSupport(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("void sleep(uint)", asFUNCTION(scriptSleep), asCALL_CDECL);
}

void ContextManager::registerCoRoutineSupport(asIScriptEngine* engine)
{
    engine->RegisterGlobalFunction("void yield()", asFUNCTION(scriptYield), asCALL_CDECL);
    engine->RegisterGlobalFunction("void createCoRoutine(const string &in, any @+)",
                                   asFUNCTION(scriptCreateCoRoutine), asCALL_CDECL);
}
} // namespace Orlo
