// Script managers and script objects: loading script files from the virtual file system and
// running them as script threads.
#include "ScriptFiles.hpp"

#include <filesystem>
#include <string>

using namespace AngelScript;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

using OrloTest::ScriptFiles;

TEST_F(ScriptFiles, InitializeScriptRegistersPrintAndTheSchedulingFunctions)
{
    for (const char* decl : {"void print(const string&in)", "void print(uint)", "void sleep(uint)", "void yield()",
                             "void createCoRoutine(const string&in, any@)"})
        EXPECT_NE(scripts.getEngine().GetGlobalFunctionByDecl(decl), nullptr) << decl;
}

TEST_F(ScriptFiles, ALoadedFilesMainRunsAsAThreadFromTheNextPass)
{
    data.write("main.as", "void main() { print('hello'); createCoRoutine('co', null); yield(); print('again'); }\n"
                          "void co(any @) { print('co'); }\n");
    object.loadFromFile("main.as");
    EXPECT_NE(scripts.getEngine().GetModule("main.as", asGM_ONLY_IF_EXISTS), nullptr);
    EXPECT_EQ(update(), "hello\n");
    EXPECT_EQ(update(), "co\n");
    EXPECT_EQ(update(), "again\n");
    EXPECT_EQ(update(), "");
}

TEST_F(ScriptFiles, ModulesWithoutAVoidMainBuildAndRunNothing)
{
    const struct
    {
        const char* name;
        std::string code;
    } cases[] = {
        {"int-main.as", "int main() { print('ran'); return 0; }"},
        {"main-with-argument.as", "void main(int a) { print('ran'); }"},
        {"no-main.as", "void other() { print('ran'); }"},
        {"empty.as", ""},
        {"blank.as", " \n\t\r\n"},
        {"only-nul.as", std::string("\0void main() { print('ran'); }", 30)},
    };
    for (const auto& c : cases) {
        data.write(c.name, c.code);
        object.loadFromFile(c.name);
        EXPECT_NE(scripts.getEngine().GetModule(c.name, asGM_ONLY_IF_EXISTS), nullptr) << c.name;
        EXPECT_EQ(update(), "") << c.name;
    }
}

TEST_F(ScriptFiles, BothClientAndServerSectionsAreCompiled)
{
    data.write("words.as", "#if CLIENT\nvoid client() { print('client'); }\n#endif\n"
                           "#if SERVER\nvoid server() { print('server'); }\n#endif\n"
                           "#if OTHER\nthis is not compiled\n#endif\n"
                           "void main() { client(); server(); }\n");
    object.loadFromFile("words.as");
    EXPECT_EQ(update(), "client\nserver\n");
}

TEST_F(ScriptFiles, TheTextEndsAtItsFirstNulByte)
{
    data.write("nul.as", std::string("void main() { print('before'); }\0 not a script", 46));
    object.loadFromFile("nul.as");
    EXPECT_EQ(update(), "before\n");
}

TEST_F(ScriptFiles, IncludedFilesAreReadFromTheFileSystemNextToTheIncludingFile)
{
    data.write("scripts/main.as", "#include \"lib.as\"\nvoid main() { lib(); }\n");
    data.write("scripts/lib.as", "void lib() { print('lib'); }\n");
    // The working folder plays no part: it is not the data folder here.
    ASSERT_NE(std::filesystem::current_path(), std::filesystem::path(data.path()));
    // A leading slash names the same file, and its includes are still found next to it.
    for (const char* path : {"scripts/main.as", "/scripts/main.as"}) {
        object.loadFromFile(path);
        EXPECT_EQ(update(), "lib\n") << path;
    }
}

TEST_F(ScriptFiles, LoadFailuresThrowTheirTexts)
{
    std::filesystem::create_directory(data / "folder");
    data.write("broken.as", "void main() { not a statement }");
    EXPECT_EQ(loadError("missing.as"), "Unable to open file missing.as");
    EXPECT_EQ(loadError("folder"), "Unable to open file folder"); // opened, but it has no text to read
    // A path with a NUL byte names no file, not the one before the NUL (whose name ends what()).
    EXPECT_EQ(loadError(std::string("broken.as\0.as", 13)), "Unable to open file broken.as");

    std::string output;
    EXPECT_EQ(loadError("broken.as", &output), "Unable to build module");
    EXPECT_NE(output.find("broken.as ("), std::string::npos) << output; // the compiler's messages name the section
    EXPECT_EQ(update(), "");

    // Without a running file system, the file's own error passes through.
    vfs.reset();
    EXPECT_EQ(loadError("broken.as"), "Assertion \"PHYSFS_isInit() != 0\" failed!");
}

TEST_F(ScriptFiles, AFailedOpenLeavesTheModuleOfThatNameAlone)
{
    data.write("kept.as", "void main() {}");
    object.loadFromFile("kept.as");
    std::filesystem::remove(data / "kept.as");
    EXPECT_EQ(loadError("kept.as"), "Unable to open file kept.as");
    EXPECT_NE(scripts.getEngine().GetModule("kept.as", asGM_ONLY_IF_EXISTS), nullptr);
}

TEST_F(ScriptFiles, ModuleAndThreadOutliveTheObjectAndLoadingAPathAgainReplacesItsModule)
{
    data.write("again.as", "void main() { print('first'); }");
    {
        Orlo::ScriptObject shortLived = manager.createScriptObject();
        shortLived.loadFromFile("again.as");
    }
    asIScriptModule* first = scripts.getEngine().GetModule("again.as", asGM_ONLY_IF_EXISTS);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->GetFunctionByDecl("void main()"), nullptr);

    data.write("again.as", "void main() { print('second'); }");
    object.loadFromFile("again.as");
    asIScriptModule* second = scripts.getEngine().GetModule("again.as", asGM_ONLY_IF_EXISTS);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(scripts.getEngine().GetModuleCount(), 1u);
    // Both threads run: the first one keeps the function of the module it came from.
    EXPECT_EQ(update(), "first\nsecond\n");
}

TEST_F(ScriptFiles, ACopyLoadsThroughTheSameManager)
{
    data.write("copy.as", "void main() { print('copy'); }");
    Orlo::ScriptObject copy(object);
    copy.loadFromFile("copy.as");
    EXPECT_EQ(update(), "copy\n");
}

TEST_F(ScriptFiles, AContextFromGetContextTakesArgumentsAndIsKeptByTheManager)
{
    data.write("args.as", "void show(int n) { print(n); }");
    object.loadFromFile("args.as");
    asIScriptFunction* show =
        scripts.getEngine().GetModule("args.as", asGM_ONLY_IF_EXISTS)->GetFunctionByDecl("void show(int)");
    asIScriptContext* ctx = manager.getContext(show);
    ASSERT_NE(ctx, nullptr);
    ctx->SetArgDWord(0, 7);
    manager.returnContext(ctx); // changes nothing: the context still runs, and is released by the manager
    EXPECT_EQ(update(), "7\n");
    EXPECT_EQ(manager.getContext(nullptr), nullptr);
    EXPECT_EQ(update(), "");
}
