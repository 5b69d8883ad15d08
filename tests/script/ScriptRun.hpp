#ifndef ORLO_TESTS_SCRIPT_SCRIPTRUN_HPP
#define ORLO_TESTS_SCRIPT_SCRIPTRUN_HPP

// Compiling and running small scripts on a real AngelScript engine.

#include <orlo/ScriptEngine.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ScriptRun
{
struct ContextRelease
{
    void operator()(AngelScript::asIScriptContext* context) const { context->Release(); }
};
using Context = std::unique_ptr<AngelScript::asIScriptContext, ContextRelease>;

// Builds `code` as the module "test" (replacing an earlier one); null when it does not compile.
inline AngelScript::asIScriptModule* build(Orlo::ScriptEngine& scripts, const std::string& code)
{
    auto* module = scripts.getEngine().GetModule("test", AngelScript::asGM_ALWAYS_CREATE);
    module->AddScriptSection("test", code.c_str(), code.size());
    return module->Build() >= 0 ? module : nullptr;
}

// A context prepared with the function `decl` of `module`, ready for arguments and Execute.
inline Context prepare(AngelScript::asIScriptModule* module, const std::string& decl)
{
    AngelScript::asIScriptFunction* function = module->GetFunctionByDecl(decl.c_str());
    EXPECT_NE(function, nullptr) << decl;
    if (!function)
        return nullptr;
    Context context(module->GetEngine()->CreateContext());
    EXPECT_GE(context->Prepare(function), 0) << decl;
    return context;
}

// Runs `decl` to its end; null when it could not be run or did not finish.
inline Context run(AngelScript::asIScriptModule* module, const std::string& decl)
{
    Context context = prepare(module, decl);
    if (context && context->Execute() != AngelScript::asEXECUTION_FINISHED) {
        ADD_FAILURE() << decl << " did not finish: " << (context->GetExceptionString() ? context->GetExceptionString() : "");
        return nullptr;
    }
    return context;
}
} // namespace ScriptRun

#endif
