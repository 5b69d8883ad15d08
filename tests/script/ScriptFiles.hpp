// A fixture for loading script files from a temporary folder mounted as the virtual file system
// and running them on a script manager.
#ifndef ORLO_TEST_SCRIPTFILES_HPP
#define ORLO_TEST_SCRIPTFILES_HPP

#include "TempDir.hpp"

#include <orlo/FileSystem.hpp>
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptManager.hpp>
#include <orlo/ScriptObject.hpp>

#include <scriptany.h>
#include <scriptstdstring.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace OrloTest
{
class ScriptFiles : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The manager's clock counts from the library's loading; a pass at 0 ms runs nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    void SetUp() override
    {
        ASSERT_TRUE(Orlo::FileSystem::mount(data.path(), "", true));
        AngelScript::RegisterStdString(&scripts.getEngine());
        AngelScript::RegisterScriptAny(&scripts.getEngine());
        Orlo::ScriptManager::initializeScript(scripts);
    }

    // What one pass prints.
    std::string update()
    {
        testing::internal::CaptureStdout();
        manager.update();
        return testing::internal::GetCapturedStdout();
    }

    // The text of the std::runtime_error that loading `path` throws, with the console output it made.
    std::string loadError(const std::string& path, std::string* output = nullptr)
    {
        testing::internal::CaptureStdout();
        std::string text = "<nothing thrown>";
        try {
            object.loadFromFile(path);
        } catch (const std::runtime_error& e) {
            text = e.what();
        }
        const std::string printed = testing::internal::GetCapturedStdout();
        if (output)
            *output = printed;
        return text;
    }

    OrloTest::TempDir data;
    std::unique_ptr<Orlo::FileSystem> vfs = std::make_unique<Orlo::FileSystem>("orlo-script-manager-test");
    Orlo::ScriptEngine scripts;
    Orlo::ScriptManager manager{scripts};
    Orlo::ScriptObject object = manager.createScriptObject();
};
} // namespace OrloTest

#endif
