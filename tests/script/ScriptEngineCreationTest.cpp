// The wrapper when AngelScript refuses to create an engine. The library refuses only a version
// of another series, which the wrapper never asks for, so the refusal is made here, at the
// library's entry point: this definition stands in front of libangelscript's for the whole
// program and hands every call on unless a test asks for a refusal.
#include <orlo/ScriptEngine.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace
{
bool gRefuse = false;
// What the library handed the script library as its memory functions while it was loaded.
AngelScript::asALLOCFUNC_t gAlloc = nullptr;
AngelScript::asFREEFUNC_t gFree = nullptr;
int gMemoryCalls = 0;
} // namespace

namespace AngelScript
{
extern "C" asIScriptEngine* asCreateScriptEngine(asDWORD version)
{
    using Create = asIScriptEngine* (*)(asDWORD);
    static const auto library = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "asCreateScriptEngine"));
    return gRefuse ? nullptr : library(version);
}

extern "C" int asSetGlobalMemoryFunctions(asALLOCFUNC_t allocFunc, asFREEFUNC_t freeFunc)
{
    using Set = int (*)(asALLOCFUNC_t, asFREEFUNC_t);
    gAlloc = allocFunc;
    gFree = freeFunc;
    ++gMemoryCalls;
    return reinterpret_cast<Set>(dlsym(RTLD_NEXT, "asSetGlobalMemoryFunctions"))(allocFunc, freeFunc);
}
} // namespace AngelScript

TEST(ScriptEngineCreation, TheScriptLibraryAllocatesWithMallocAndFree)
{
    EXPECT_EQ(gMemoryCalls, 1);
    EXPECT_EQ(gAlloc, &std::malloc);
    EXPECT_EQ(gFree, &std::free);
}

TEST(ScriptEngineCreation, ARefusedEngineIsAClearError)
{
    gRefuse = true;
    std::string text;
    try {
        Orlo::ScriptEngine scripts;
    } catch (const std::runtime_error& error) {
        text = error.what();
    }
    gRefuse = false;
    EXPECT_EQ(text, "AngelScript refused to create a script engine of version 2.35.1 (the library is 2.35.1)");

    Orlo::ScriptEngine working; // the refusal left nothing behind
    EXPECT_EQ(working.getEngine().GetEngineProperty(AngelScript::asEP_PROPERTY_ACCESSOR_MODE), 2u);
}
