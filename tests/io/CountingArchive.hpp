#ifndef ORLO_TESTS_IO_COUNTINGARCHIVE_HPP
#define ORLO_TESTS_IO_COUNTINGARCHIVE_HPP

#include <physfs.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace IoTest
{
/// A PhysicsFS archive kept in memory, made of regular files and folders at its root, that
/// counts the status queries PhysicsFS makes of each entry. Its entries can change at any time,
/// and since it is no real folder, nothing announces a change.
class CountingArchive
{
public:
    /// Entry name to modification time; a negative time makes the entry a folder.
    std::map<std::string, std::int64_t> entries;
    /// Status queries per entry name since the last reset.
    std::map<std::string, int> queries;

    CountingArchive() = default;
    /// Unmounts the archive and its type, which PhysicsFS would otherwise keep past its shut-down.
    ~CountingArchive()
    {
        if (mMounted && PHYSFS_isInit()) {
            PHYSFS_unmount(MountName);
            PHYSFS_deregisterArchiver(Extension);
        }
    }
    CountingArchive(const CountingArchive&) = delete;
    CountingArchive& operator=(const CountingArchive&) = delete;

    /// Registers the archive type with the running PhysicsFS and mounts this archive at
    /// `mountPoint`, at the end of the search path.
    void mount(const std::string& mountPoint)
    {
        static const PHYSFS_Archiver archiver = {
            0,
            {Extension, "entries that count their status queries", "Orlo_Core tests", "", 0},
            &CountingArchive::open,
            &CountingArchive::enumerate,
            [](void*, const char*) -> PHYSFS_Io* { return nullptr; },
            [](void*, const char*) -> PHYSFS_Io* { return nullptr; },
            [](void*, const char*) -> PHYSFS_Io* { return nullptr; },
            [](void*, const char*) { return 0; },
            [](void*, const char*) { return 0; },
            &CountingArchive::stat,
            &CountingArchive::close,
        };
        PHYSFS_registerArchiver(&archiver); // refused, harmlessly, when it is registered already
        sOpening = this;
        // An empty stream of our own: the one PhysicsFS makes for a mount from memory is left
        // unfreed when this archive is unmounted.
        auto* io = new PHYSFS_Io{
            0,
            nullptr,
            [](PHYSFS_Io*, void*, PHYSFS_uint64) -> PHYSFS_sint64 { return 0; },
            [](PHYSFS_Io*, const void*, PHYSFS_uint64) -> PHYSFS_sint64 { return -1; },
            [](PHYSFS_Io*, PHYSFS_uint64 offset) { return offset == 0 ? 1 : 0; },
            [](PHYSFS_Io*) -> PHYSFS_sint64 { return 0; },
            [](PHYSFS_Io*) -> PHYSFS_sint64 { return 0; },
            [](PHYSFS_Io*) -> PHYSFS_Io* { return nullptr; },
            [](PHYSFS_Io*) { return 1; },
            [](PHYSFS_Io* self) { delete self; },
        };
        const int mounted = PHYSFS_mountIo(io, MountName, mountPoint.c_str(), 1);
        if (!mounted)
            delete io;
        sOpening = nullptr;
        mMounted = mounted != 0;
        ASSERT_NE(mounted, 0) << PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
    }

    /// The names queried at least once since the last reset (PhysicsFS may query a name more
    /// than once for one call of its own).
    std::set<std::string> queriedNames() const
    {
        std::set<std::string> names;
        for (const auto& entry : queries)
            names.insert(entry.first);
        return names;
    }

private:
    struct Opened
    {
        PHYSFS_Io* io;
        CountingArchive* archive;
    };

    static void* open(PHYSFS_Io* io, const char* name, int forWrite, int* claimed)
    {
        if (forWrite || !sOpening || std::strcmp(name, MountName) != 0)
            return nullptr;
        *claimed = 1;
        return new Opened{io, sOpening};
    }

    static PHYSFS_EnumerateCallbackResult enumerate(void* opaque, const char* dir, PHYSFS_EnumerateCallback callback,
                                                    const char* origdir, void* data)
    {
        if (*dir != '\0')
            return PHYSFS_ENUM_OK;
        for (const auto& entry : static_cast<Opened*>(opaque)->archive->entries) {
            const PHYSFS_EnumerateCallbackResult result = callback(data, origdir, entry.first.c_str());
            if (result != PHYSFS_ENUM_OK)
                return result;
        }
        return PHYSFS_ENUM_OK;
    }

    static int stat(void* opaque, const char* name, PHYSFS_Stat* stat)
    {
        CountingArchive& archive = *static_cast<Opened*>(opaque)->archive;
        *stat = PHYSFS_Stat{};
        stat->readonly = 1;
        if (*name == '\0') {
            stat->filetype = PHYSFS_FILETYPE_DIRECTORY;
            return 1;
        }
        ++archive.queries[name];
        const auto entry = archive.entries.find(name);
        if (entry == archive.entries.end()) {
            PHYSFS_setErrorCode(PHYSFS_ERR_NOT_FOUND);
            return 0;
        }
        stat->filetype = entry->second < 0 ? PHYSFS_FILETYPE_DIRECTORY : PHYSFS_FILETYPE_REGULAR;
        stat->modtime = entry->second < 0 ? 0 : entry->second;
        return 1;
    }

    static void close(void* opaque)
    {
        auto* opened = static_cast<Opened*>(opaque);
        opened->io->destroy(opened->io);
        delete opened;
    }

    static constexpr const char* Extension = "ORLOCOUNTED";
    static constexpr const char* MountName = "entries.orlocounted";
    static inline CountingArchive* sOpening = nullptr;
    bool mMounted = false;
};
} // namespace IoTest

#endif
