// Script loading: any text, split into several files of a data folder that is the virtual file
// system, is loaded with ScriptObject::loadFromFile. The load ends in a module or in
// std::runtime_error; nothing else escapes and nothing crashes or aborts. A failed build has
// written at least one error message of its own (one about the whole module, such as a text that
// declares nothing, names no section): an include that is refused or cannot be read is reported
// but fails nothing, so its report does not count. A file outside the data folder, reachable
// only by "..", an absolute path or a symbolic link, is never compiled.
//
// Input: the text of scripts/main.as, then any number of further files, each starting with a
// line "//@file <name>" (the name relative to the data folder; only letters, digits and "_-./"
// are kept, and a name with ".." or one leading into the links is skipped).
#include <orlo/FileSystem.hpp>
#include <orlo/ScriptEngine.hpp>
#include <orlo/ScriptManager.hpp>
#include <orlo/ScriptObject.hpp>

#include <scriptany.h>
#include <scriptarray.h>
#include <scriptstdstring.h>

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace
{
const char* const separator = "\n//@file ";

// Error messages of the current load, but for those about includes left unread.
int gErrors = 0;

void countErrors(const AngelScript::asSMessageInfo* message, void*)
{
    const std::string text = message->message;
    if (message->type == AngelScript::asMSGTYPE_ERROR && text.rfind("Unable to include \"", 0) != 0 &&
        text.rfind("Unable to open the included file \"", 0) != 0)
        ++gErrors;
}

// The engine, the virtual file system over a fresh temporary folder, and the files beside it.
struct Host
{
    fs::path root;
    fs::path data;
    std::unique_ptr<Orlo::FileSystem> vfs;
    std::unique_ptr<Orlo::ScriptEngine> scripts;
    std::unique_ptr<Orlo::ScriptManager> manager;

    Host()
    {
        std::string name = (fs::temp_directory_path() / "orlo-fuzz-script-XXXXXX").string();
        if (!mkdtemp(name.data()))
            std::abort();
        root = name;
        data = root / "data";
        fs::create_directories(root / "home");
        fs::create_directories(root / "outside");
        fs::create_directories(data);
        setenv("HOME", (root / "home").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
        std::ofstream(root / "outside" / "secret.as") << "void secretMarker() {}\n";
        std::ofstream(root / "secret.as") << "void secretMarker() {}\n";

        vfs = std::make_unique<Orlo::FileSystem>("fuzz-script");
        if (!Orlo::FileSystem::mount(data.string(), "", true))
            std::abort();
        scripts = std::make_unique<Orlo::ScriptEngine>();
        AngelScript::asIScriptEngine& engine = scripts->getEngine();
        AngelScript::RegisterScriptArray(&engine, true);
        AngelScript::RegisterStdString(&engine);
        AngelScript::RegisterScriptAny(&engine);
        Orlo::ScriptManager::initializeScript(*scripts);
        // Globals are not initialised: their initialisers could loop without end, which the
        // library leaves to the script's author; the build itself is what is checked here.
        engine.SetEngineProperty(AngelScript::asEP_INIT_GLOBAL_VARS_AFTER_BUILD, false);
        engine.SetMessageCallback(asFUNCTION(countErrors), nullptr, AngelScript::asCALL_CDECL);
        manager = std::make_unique<Orlo::ScriptManager>(*scripts);
    }

    ~Host() { fs::remove_all(root); }

    // Empties the data folder but for links that lead out of it, to a file and to a folder.
    void reset()
    {
        fs::remove_all(data);
        fs::create_directories(data / "scripts");
        fs::create_symlink(root / "secret.as", data / "scripts" / "link.as");
        fs::create_symlink(root / "outside", data / "scripts" / "linked");
    }
};

// The name with only the kept characters, or "" when it must be skipped.
std::string cleanName(const std::string& name)
{
    std::string clean;
    for (char c : name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == '.' || c == '/')
            clean += c;
    while (!clean.empty() && clean.front() == '/')
        clean.erase(0, 1);
    // Writing through the links would change the files outside.
    if (clean.size() > 64 || clean.find("..") != std::string::npos || clean.rfind("scripts/link", 0) == 0)
        return {};
    return clean;
}

void writeFile(const fs::path& path, const std::string& text)
{
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    std::ofstream(path, std::ios::binary) << text;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size)
{
    static Host host;
    host.reset();

    const std::string input(reinterpret_cast<const char*>(bytes), size);
    std::size_t end = input.find(separator);
    writeFile(host.data / "scripts" / "main.as", input.substr(0, end));
    while (end != std::string::npos) {
        const std::size_t nameStart = end + std::char_traits<char>::length(separator);
        const std::size_t nameEnd = input.find('\n', nameStart);
        const std::string name = cleanName(input.substr(nameStart, nameEnd - nameStart));
        end = nameEnd == std::string::npos ? nameEnd : input.find(separator, nameEnd);
        if (name.empty() || nameEnd == std::string::npos)
            continue;
        writeFile(host.data / name, input.substr(nameEnd + 1, end == std::string::npos ? end : end - nameEnd - 1));
    }

    Orlo::ScriptObject object = host.manager->createScriptObject();
    gErrors = 0;
    try {
        object.loadFromFile("scripts/main.as");
    } catch (const std::runtime_error& e) {
        if (gErrors == 0) {
            std::fprintf(stderr, "\"%s\" without an error message\n", e.what());
            std::abort();
        }
    }
    AngelScript::asIScriptEngine& engine = host.scripts->getEngine();
    AngelScript::asIScriptModule* module = engine.GetModule("scripts/main.as", AngelScript::asGM_ONLY_IF_EXISTS);
    if (module && module->GetFunctionByName("secretMarker")) {
        std::fprintf(stderr, "a file outside the data folder was compiled\n");
        std::abort();
    }
    // The threads are never run: a script may loop without end. Each input starts afresh.
    host.manager = std::make_unique<Orlo::ScriptManager>(*host.scripts);
    if (module)
        module->Discard();
    engine.GarbageCollect();
    return 0;
}
