#include <orlo/File.hpp>

#include <orlo/Assert.hpp>
#include <orlo/Logger.hpp>

#include "io/Generation.hpp"

#include <physfs.h>

#include <cstdio>
#include <stdexcept>

namespace Orlo
{
namespace
{
const char* lastError()
{
    return PHYSFS_getErrorByCode(PHYSFS_getLastErrorCode());
}

// A folder is in the search path like a file, and PhysicsFS would open it as a file of zeros.
bool namesAFolder(const std::string& path)
{
    PHYSFS_Stat stat;
    return PHYSFS_stat(path.c_str(), &stat) != 0 && stat.filetype == PHYSFS_FILETYPE_DIRECTORY;
}
} // namespace

File::File(const std::string& path, Mode mode, bool openNow)
    : mExists(false), mPath(path), mMode(mode), mHandle(nullptr), mGeneration(0)
{
    ORLO_ASSERT(PHYSFS_isInit() != 0);
    // PhysicsFS sees the path only up to a NUL byte, which would name another file than the one
    // given. A folder is not a file in any mode: it is refused like a missing path.
    mExists = mPath.find('\0') == std::string::npos && PHYSFS_exists(mPath.c_str()) != 0 && !namesAFolder(mPath);
    if (openNow)
        File::open();
}

File::File(const File& other)
    : sf::InputStream(), RefCount(), mExists(other.mExists), mPath(other.mPath), mMode(other.mMode),
      mHandle(nullptr), mGeneration(0)
{
    if (other.hasHandle())
        File::open();
}

File& File::operator=(const File& other)
{
    if (this == &other)
        return *this;
    if (handle())
        close();
    mExists = other.mExists;
    mPath = other.mPath;
    mMode = other.mMode;
    if (other.hasHandle())
        open();
    return *this;
}

File::~File()
{
    File::close();
}

bool File::hasHandle() const
{
    return mHandle && PHYSFS_isInit() != 0 && mGeneration == vfsGeneration();
}

PHYSFS_File* File::handle()
{
    if (mHandle && !hasHandle())
        mHandle = nullptr;
    return mHandle;
}

sf::Int64 File::read(void* data, sf::Int64 size)
{
    PHYSFS_File* const h = handle();
    if (!h || (!data && size > 0))
        return -1;
    return PHYSFS_readBytes(h, data, static_cast<PHYSFS_uint64>(size));
}

sf::Int64 File::seek(sf::Int64 position)
{
    PHYSFS_File* const h = handle();
    if (!h || PHYSFS_seek(h, static_cast<PHYSFS_uint64>(position)) == 0)
        return -1;
    return PHYSFS_tell(h);
}

sf::Int64 File::tell()
{
    PHYSFS_File* const h = handle();
    return h ? PHYSFS_tell(h) : -1;
}

sf::Int64 File::getSize()
{
    PHYSFS_File* const h = handle();
    return h ? PHYSFS_fileLength(h) : -1;
}

void File::open()
{
    if (!valid() || handle())
        return;
    switch (mMode) {
    case Read:
        // The path was a file at construction but may be a folder by now, which PhysicsFS would
        // open; writing and appending refuse a folder by themselves.
        if (namesAFolder(mPath))
            PHYSFS_setErrorCode(PHYSFS_ERR_NOT_A_FILE);
        else
            mHandle = PHYSFS_openRead(mPath.c_str());
        break;
    case Write:
        mHandle = PHYSFS_openWrite(mPath.c_str());
        break;
    case Append:
        mHandle = PHYSFS_openAppend(mPath.c_str());
        break;
    }
    if (!mHandle) {
        Logger::StdOut.warn("Failed to load file \"%s\":\n%s", mPath.c_str(), lastError());
        mExists = false;
        return;
    }
    mGeneration = vfsGeneration();
}

void File::flush()
{
    PHYSFS_File* const h = handle();
    if (h && valid() && mMode != Read)
        PHYSFS_flush(h);
}

void File::close()
{
    PHYSFS_File* const h = handle();
    if (!valid() || !h)
        return;
    PHYSFS_close(h);
    mHandle = nullptr;
}

std::string File::path() const
{
    return mPath;
}

bool File::valid() const
{
    const std::int32_t mode = mMode;
    return PHYSFS_isInit() != 0 && mode >= Read && mode <= Append && mExists;
}

void File::write(const void* data, sf::Int64 size)
{
    PHYSFS_File* const h = handle();
    if (!h || (!data && size > 0))
        return;
    if (PHYSFS_writeBytes(h, data, static_cast<PHYSFS_uint64>(size)) < 0)
        std::printf("PhysFS, error on write: %s\n", lastError());
}

File::operator bool() const
{
    return mExists;
}

bool File::operator!() const
{
    return !mExists;
}

void File::checkCount(std::int64_t count, std::size_t width)
{
    // The value's storage holds exactly its width: a larger count would move bytes around it.
    if (count < 0 || static_cast<std::uint64_t>(count) > width)
        throw std::out_of_range("Can't move " + std::to_string(count) + " bytes of a value " +
                                std::to_string(width) + " bytes wide!");
}

std::string File::type_string()
{
    return "File";
}
} // namespace Orlo
