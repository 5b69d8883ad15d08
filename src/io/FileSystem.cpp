#include <orlo/FileSystem.hpp>

#include <orlo/Assert.hpp>

#include "core/InitOrder.hpp"
#include "io/DirectoryScan.hpp"
#include "io/Generation.hpp"
#include "io/Wildcard.hpp"

#include <physfs.h>

#include <exception>
#include <memory>
#include <stdexcept>

namespace Orlo
{
namespace
{
std::string sCompanyName ORLO_INIT_ORDER(ORLO_INIT_APP_INFO) = "Pellimor Studios";
std::string sAppName ORLO_INIT_ORDER(ORLO_INIT_APP_INFO) = "Orlo";

std::uint64_t sGeneration = 0;
std::uint64_t sMounts = 0;

std::string toString(const char* text)
{
    return text ? std::string(text) : std::string();
}

// PhysicsFS must not be called while it is not running: its listing crashes after a shut-down,
// and every call that records an error crashes before the first start. So each call asks first.
bool running()
{
    return ::PHYSFS_isInit() != 0;
}

// Stands in for PhysicsFS's own (found first from inside namespace Orlo): fails, as PhysicsFS
// would, while it is not running, instead of crashing.
int PHYSFS_setSaneConfig(const char* organization, const char* appName, const char* archiveExt,
                         int includeCdRoms, int archivesFirst)
{
    return running() ? ::PHYSFS_setSaneConfig(organization, appName, archiveExt, includeCdRoms, archivesFirst) : 0;
}

// PhysicsFS reads every name only up to a NUL byte, so a text holding one would stand for
// another, shorter one: such a path names nothing and such a pattern matches nothing.
bool holdsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

bool statOf(const std::string& path, PHYSFS_Stat& stat)
{
    return running() && !holdsNul(path) && PHYSFS_stat(path.c_str(), &stat) != 0;
}

// One folder name inside the user's data folder: anything that could climb out of it ("..",
// even inside a longer name, or a separator), name the data folder itself (".") or be cut short
// (a NUL) is refused before PhysicsFS creates a folder from it. An empty name is left to
// PhysicsFS, which refuses it.
void checkFolderName(const std::string& name, const char* what)
{
    if (name == "." || name.find("..") != std::string::npos ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
        throw std::runtime_error(std::string("Invalid ") + what +
                                 ": it must be one folder name, not \".\" and without \"..\", \"/\", "
                                 "\"\\\" or NUL characters");
}

struct FreeList
{
    void operator()(char** list) const { PHYSFS_freeList(list); }
};

void scanInto(const std::string& folder, const std::string& prefix, const std::string& pattern, bool recursive,
              std::vector<ScannedFile>& files)
{
    const std::unique_ptr<char*, FreeList> list(PHYSFS_enumerateFiles(folder.c_str()));
    if (!list)
        return;
    for (char** entry = list.get(); *entry; ++entry) {
        const std::string name = *entry;
        if (name.empty())
            continue;
        // A status query costs far more than a match: pay it only for a name that may be listed
        // or entered.
        const bool matches = wildcmp(pattern.c_str(), name.c_str());
        if (!matches && !recursive)
            continue;
        const std::string path = joinPath(folder, name);
        PHYSFS_Stat stat;
        if (!statOf(path, stat))
            continue;
        if (stat.filetype == PHYSFS_FILETYPE_REGULAR && matches)
            files.push_back({prefix + name, stat.modtime});
        else if (stat.filetype == PHYSFS_FILETYPE_DIRECTORY && recursive)
            scanInto(path, prefix + name + "/", pattern, true, files);
    }
}
} // namespace

std::uint64_t vfsGeneration()
{
    return sGeneration;
}

std::uint64_t mountCount()
{
    return sMounts;
}

std::string joinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::vector<ScannedFile> scanFiles(const std::string& folder, const std::string& pattern, bool recursive)
{
    std::vector<ScannedFile> files;
    if (running() && !holdsNul(folder) && !holdsNul(pattern))
        scanInto(folder, std::string(), pattern, recursive, files);
    return files;
}

bool scanEntry(const std::string& folder, const std::string& name, const std::string& pattern, std::int64_t& seconds)
{
    if (name.empty() || holdsNul(folder) || holdsNul(pattern) || !wildcmp(pattern.c_str(), name.c_str()))
        return false;
    PHYSFS_Stat stat;
    if (!statOf(joinPath(folder, name), stat) || stat.filetype != PHYSFS_FILETYPE_REGULAR)
        return false;
    seconds = stat.modtime;
    return true;
}

FileSystem::FileSystem(const std::string& path) : mArgv0(path)
{
    ORLO_ASSERT(PHYSFS_init(path.c_str()) != 0);
    ++sGeneration;
}

FileSystem::~FileSystem() noexcept(false)
{
    // The shut-down frees the handles PhysicsFS gave out (a refused one may have freed some of
    // them already), so no file may use its handle again either way.
    ++sGeneration;
    // Throwing while another exception unwinds the stack would end the program; that exception
    // is the one worth reporting.
    if (std::uncaught_exceptions() > 0) {
        PHYSFS_deinit();
        return;
    }
    ORLO_ASSERT(PHYSFS_deinit() != 0);
}

void FileSystem::setApplicationInformation(const std::string& companyName, const std::string& appName,
                                           const std::string& extName)
{
    checkFolderName(companyName, "company name");
    checkFolderName(appName, "application name");
    if (holdsNul(extName))
        throw std::runtime_error("Invalid archive extension: it must not hold NUL characters");
    ORLO_ASSERT(PHYSFS_setSaneConfig(companyName.c_str(), appName.c_str(),
                                     (extName.empty() ? nullptr : extName.c_str()), 0, 0) != 0);
    sCompanyName = companyName;
    sAppName = appName;
}

std::string FileSystem::userDir()
{
    return running() ? toString(PHYSFS_getPrefDir(sCompanyName.c_str(), sAppName.c_str())) : std::string();
}

std::string FileSystem::baseDir()
{
    return running() ? toString(PHYSFS_getBaseDir()) : std::string();
}

bool FileSystem::mount(const std::string& newDir, const std::string& mountPoint, bool appendToPath)
{
    const bool mounted = running() && !holdsNul(newDir) && !holdsNul(mountPoint) &&
                         PHYSFS_mount(newDir.c_str(), mountPoint.c_str(), appendToPath ? 1 : 0) != 0;
    if (mounted)
        ++sMounts;
    return mounted;
}

bool FileSystem::isFile(const std::string& path)
{
    PHYSFS_Stat stat;
    return statOf(path, stat) && stat.filetype == PHYSFS_FILETYPE_REGULAR;
}

bool FileSystem::isDirectory(const std::string& path)
{
    PHYSFS_Stat stat;
    return statOf(path, stat) && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}

std::vector<std::string> FileSystem::scanDirectory(const std::string& dir, const std::string& pattern, bool recursive)
{
    std::vector<std::string> names;
    for (ScannedFile& file : scanFiles(dir, pattern, recursive))
        names.push_back(std::move(file.name));
    return names;
}
} // namespace Orlo
