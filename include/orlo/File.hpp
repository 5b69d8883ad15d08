#ifndef ORLO_FILE_HPP
#define ORLO_FILE_HPP

#include <orlo/Export.hpp>
#include <orlo/RefCount.hpp>

#include <SFML/System/InputStream.hpp>

#include <cstdint>
#include <string>

/// \file
/// One file of the virtual file system.

struct PHYSFS_File;

namespace Orlo
{
/// A file of the virtual file system (PhysicsFS), opened for reading, writing or appending; an
/// SFML input stream and a reference-counted object at the same time.
///
/// Whether a file may be opened is decided at construction: only a path that already exists in
/// the search path is opened, in every mode. Writing and appending then go to the write folder
/// that FileSystem::setApplicationInformation sets up; a file never creates a new path. Paths
/// use "/" and are relative to the search path: PhysicsFS refuses "..", ":" and "\\" in them and
/// does not follow symbolic links, so a file never reaches outside the search and write folders.
/// Every operation goes straight to PhysicsFS, without buffering of its own.
///
/// While the virtual file system is shut down, or after it was restarted, a file opened before
/// acts as one without a handle.
///
/// \code
/// Orlo::File script("scripts/main.as", Orlo::File::Read, true);
/// if (script.valid()) {
///     std::string text(static_cast<std::size_t>(script.getSize()), '\0');
///     script.read(text.data(), static_cast<sf::Int64>(text.size()));
///     script.close();
/// }
/// \endcode
class ORLO_API File : public sf::InputStream, public RefCount
{
public:
    /// How a file is opened.
    enum Mode : std::int32_t
    {
        Read = 0,  ///< for reading, from the first folder of the search path that holds the path
        Write = 1, ///< for writing, creating or emptying the file of that path in the write folder
        Append = 2 ///< for appending, creating or extending the file of that path in the write folder
    };

    /// Notes whether the path exists in the search path, and opens it when `openNow` is true.
    /// Throws std::runtime_error "Assertion \"PHYSFS_isInit() != 0\" failed!" when the virtual
    /// file system is not running. A path that does not exist gives a refused file, no error.
    File(const std::string& path, Mode mode, bool openNow);
    /// A file of the same path and mode with a count of 1, opened anew when `other` is open.
    File(const File& other);
    /// Closes this file, takes the path, mode and refusal of `other`, and opens anew when `other`
    /// is open; the reference count is left alone.
    File& operator=(const File& other);
    /// Closes the file.
    ~File() override;

    /// Reads up to `size` bytes into `data`; the number read (0 at the end), or -1 on failure or
    /// without a handle.
    sf::Int64 read(void* data, sf::Int64 size) override;
    /// Moves to `position` bytes from the start; the new position, or -1 on failure or without a handle.
    sf::Int64 seek(sf::Int64 position) override;
    /// The position in bytes from the start, or -1 without a handle.
    sf::Int64 tell() override;
    /// The length of the file in bytes, or -1 without a handle.
    sf::Int64 getSize() override;

    /// Opens the file in its mode unless it is refused or open already; a failed open logs a
    /// warning through Logger::StdOut and refuses the file.
    virtual void open();
    /// Flushes a file open for writing or appending.
    virtual void flush();
    /// Closes the file; it can be opened again.
    virtual void close();
    /// The path on the virtual file system.
    virtual std::string path() const;
    /// Whether the virtual file system runs, the mode is one of the three and the file is not refused.
    virtual bool valid() const;
    /// Writes `size` bytes from `data`; prints "PhysFS, error on write: <reason>" on failure.
    /// Nothing happens without a handle or without data.
    virtual void write(const void* data, sf::Int64 size);

    /// Whether the path existed at construction and no open has failed.
    explicit operator bool() const;
    /// The opposite of operator bool.
    bool operator!() const;

    /// "File", the name of the class for scripts.
    static std::string type_string();

private:
    /// The handle, when there is one and it is still alive; drops a handle that PhysicsFS freed
    /// when it shut down.
    PHYSFS_File* handle();
    /// Whether the file holds a handle that is still alive.
    bool hasHandle() const;

    bool mExists;              ///< the path existed at construction and no open failed since
    std::string mPath;         ///< the path on the virtual file system
    Mode mMode;                ///< how the file is opened
    PHYSFS_File* mHandle;      ///< PhysicsFS's handle, owned; null while closed
    std::uint64_t mGeneration; ///< the run of the virtual file system in which mHandle was opened
};
} // namespace Orlo

#endif
