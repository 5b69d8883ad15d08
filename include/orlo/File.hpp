#ifndef ORLO_FILE_HPP
#define ORLO_FILE_HPP

#include <orlo/Export.hpp>
#include <orlo/RefCount.hpp>

#include <SFML/System/InputStream.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

/// \file
/// One file of the virtual file system.

struct PHYSFS_File;

namespace Orlo
{
class ScriptEngine;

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
    /// file system is not running. A path that does not exist, names a folder or holds a NUL
    /// byte gives a refused file, no error.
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

    /// Registers "FileMode" and the reference type "File" with the script engine: factories
    /// File(path, mode, open) and File(path, mode) (which opens), the read-only property Size,
    /// WriteChar/Int/Float/Double(value, count), WriteString, ReadChar/Int/Float/Double(count) and
    /// ReadString. Throws std::runtime_error when AngelScript refuses a registration, as it does
    /// "FileMode" a second time.
    static void initializeScript(ScriptEngine& engine);

    /// Reads the first `count` bytes of a T from the file, the rest of the T being zero (so are the
    /// bytes the file does not supply). Throws std::out_of_range when `count` is below 0 or above sizeof(T).
    template <class T>
    T read(std::int64_t count);
    /// Writes the first `count` bytes of `value`, as they lie in memory. Throws std::out_of_range
    /// when `count` is below 0 or above sizeof(T). T is always named: file.write<int>(258, 4).
    template <class T>
    void write(const std::common_type_t<T>& value, std::int64_t count);

private:
    /// Throws std::out_of_range unless 0 <= `count` <= `width`.
    static void checkCount(std::int64_t count, std::size_t width);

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

template <class T>
T File::read(std::int64_t count)
{
    static_assert(std::is_arithmetic_v<T>, "a file reads single numbers");
    checkCount(count, sizeof(T));
    T value{};
    read(&value, count);
    return value;
}

// The value's type is never deduced: file.write("text", 4) keeps meaning the raw write above.
template <class T>
void File::write(const std::common_type_t<T>& value, std::int64_t count)
{
    static_assert(std::is_arithmetic_v<T>, "a file writes single numbers");
    checkCount(count, sizeof(T));
    // Only the address is handed on: a script's value may lie on its 4-byte aligned stack, where
    // a double must not be read as one.
    write(static_cast<const void*>(&value), count);
}
} // namespace Orlo

#endif
