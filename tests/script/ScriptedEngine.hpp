#ifndef ORLO_TESTS_SCRIPTEXTENSIONS_SCRIPTEDENGINE_HPP
#define ORLO_TESTS_SCRIPTEXTENSIONS_SCRIPTEDENGINE_HPP

// An initialized engine, its script engine, and small scripts built and run on it.

#include "ScriptRun.hpp"

#include <ombrix/Ombrix.hpp>
#include <orlo/Engine.hpp>
#include <orlo/ScriptEngine.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ScriptedEngine
{
using ScriptRun::Context;

// Initializes `e` as a program called script_extension_tests.
inline void initialize(Orlo::Engine& e)
{
    char name[] = "script_extension_tests";
    char* argv[] = {name, nullptr};
    e.initialize(1, argv);
}

class Fixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine = std::make_unique<Orlo::Engine>(*entities, 0);
        initialize(*engine);
        scripts = engine->get<Orlo::ScriptEngine>();
        ASSERT_NE(scripts, nullptr);
    }
    void TearDown() override { engine.reset(); }

    // Builds `code` as the module "test"; null when it does not compile.
    AngelScript::asIScriptModule* build(const std::string& code) { return ScriptRun::build(*scripts, code); }
    // A context prepared with the function `decl` of `module`.
    static Context prepare(AngelScript::asIScriptModule* module, const std::string& decl)
    {
        return ScriptRun::prepare(module, decl);
    }

    // Runs `decl` and returns the context's state once it stops.
    int run(AngelScript::asIScriptModule* module, const std::string& decl)
    {
        Context context = prepare(module, decl);
        if (!context)
            return -1;
        const int state = context->Execute();
        if (state == AngelScript::asEXECUTION_EXCEPTION)
            lastException = context->GetExceptionString();
        return state;
    }

    std::unique_ptr<Ombrix::EntitySystem> entities = std::make_unique<Ombrix::EntitySystem>();
    std::unique_ptr<Orlo::Engine> engine;
    Orlo::ScriptEngine* scripts = nullptr;
    std::string lastException;
};
} // namespace ScriptedEngine

#endif
