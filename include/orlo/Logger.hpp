#ifndef ORLO_LOGGER_HPP
#define ORLO_LOGGER_HPP

#include <orlo/Export.hpp>

#include <cstdarg>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string>
#include <type_traits>
#include <utility>

namespace Orlo
{
/// \brief Levelled, one-line text messages written to a stream buffer that the owner supplies.
///
/// Each message is formatted printf-style, written after its level's prefix ("[ERROR] " and so on)
/// and ended with a newline and a flush. A message is written when its level is at most the
/// logger's level; a dropped message is never formatted. The text of one message is cut to the
/// length of its format plus 32 characters, and never more than 512.
///
/// The arguments after the format are what printf reads: numbers, enumerations, pointers (C
/// strings among them) and nullptr. Anything else, a std::string say, does not compile: pass
/// its c_str().
///
/// \code
/// std::stringbuf buffer;
/// Orlo::Logger log(&buffer, Orlo::Logger::Level_Info);
/// log.info("x=%d", 5);     // buffer holds "[INFO] x=5\n"
/// log.debug("y=%d", 6);    // dropped: debug is above the info level
/// \endcode
class ORLO_API Logger
{
public:
    /// Message and logger levels; a higher logger level lets more through.
    enum Level : std::int8_t
    {
        Level_Fatal = -2, ///< written after "[FATAL] "
        Level_Error = -1, ///< written after "[ERROR] "
        Level_Warn = 0,   ///< written after "[WARN] "
        Level_Info = 1,   ///< written after "[INFO] "
        Level_Debug = 2   ///< written after "[DEBUG] "
    };

    /// Writes into `buffer` (not owned, never deleted); a null buffer gives a logger that writes nothing.
    Logger(std::streambuf* buffer, Level level);
    /// A logger without a stream: it writes nothing until `setStream` gives it one.
    explicit Logger(Level level = Level_Warn);
    /// Same level, same stream buffer; the copy owns a stream of its own over that buffer.
    Logger(const Logger& other);
    /// Takes the level and the stream of `other`, which keeps its level and is left without a stream.
    Logger(Logger&& other) noexcept;
    /// Takes the level and the stream buffer of `other`; the stream held before is deleted.
    Logger& operator=(Logger other) noexcept;
    /// Deletes the logger's stream; the stream buffer is untouched.
    ~Logger();

    /// Writes into `buffer` from now on (re-pointing the stream and clearing its error state); the level is unchanged.
    void setStream(std::streambuf* buffer);
    /// The stream buffer that the logger writes into, or null when it has no stream.
    std::streambuf* getStream() const;

    /// Writes a message at level -2 (printf-style format and arguments).
    template <typename... Args> void fatal(const std::string& format, Args&&... args)
    {
        send(Level_Fatal, format, std::forward<Args>(args)...);
    }
    /// Writes a message at level -1.
    template <typename... Args> void error(const std::string& format, Args&&... args)
    {
        send(Level_Error, format, std::forward<Args>(args)...);
    }
    /// Writes a message at level 0.
    template <typename... Args> void warn(const std::string& format, Args&&... args)
    {
        send(Level_Warn, format, std::forward<Args>(args)...);
    }
    /// Writes a message at level 1.
    template <typename... Args> void info(const std::string& format, Args&&... args)
    {
        send(Level_Info, format, std::forward<Args>(args)...);
    }
    /// Writes a message at level 2.
    template <typename... Args> void debug(const std::string& format, Args&&... args)
    {
        send(Level_Debug, format, std::forward<Args>(args)...);
    }

    /// Whether a value of type T may follow the format: a number (bool and characters included),
    /// an enumeration, a pointer or nullptr, as printf's conversions read them; never a class object.
    template <typename T>
    static constexpr bool isPrintfArgument =
        std::is_arithmetic<std::decay_t<T>>::value || std::is_enum<std::decay_t<T>>::value ||
        std::is_pointer<std::decay_t<T>>::value || std::is_null_pointer<std::decay_t<T>>::value;

    /// Over the buffer of standard output at start-up; level -1 (errors and fatal messages only).
    static Logger StdOut;
    /// Over the buffer of standard error at start-up; level 1 (everything but debug messages).
    static Logger StdErr;

private:
    // A class object handed on through "..." is undefined behaviour (or refused for some types
    // only); stopping every one here makes the mistake a compile error with one clear text.
    template <typename... Args> void send(Level level, const std::string& format, Args&&... args)
    {
        static_assert((isPrintfArgument<Args> && ...),
                      "Orlo::Logger: printf cannot read a class object; pass a number, an enumeration or a "
                      "pointer after the format (for a std::string, its c_str())");
        message(level, &format, std::forward<Args>(args)...);
    }

    // The level functions are templates that hand their arguments to this C-variadic one, so the
    // argument list starts after a pointer: va_start after a reference parameter is undefined.
    void message(Level level, const std::string* format, ...);
    void vaMessage(Level level, const std::string& format, va_list* args);

    Level mLevel;
    std::ostream* mStream;
};
} // namespace Orlo

#endif
