#include <orlo/Logger.hpp>

#include "core/InitOrder.hpp"

#include <algorithm>
#include <cstdio>
#include <iostream>

namespace Orlo
{
namespace
{
// The standard streams must exist before the loggers take their buffers; an Init object
// guarantees that, whichever library happens to be initialised first.
std::ios_base::Init sStreamsReady ORLO_INIT_ORDER(ORLO_INIT_LOGGERS);

const char* prefixOf(Logger::Level level)
{
    switch (level) {
    case Logger::Level_Fatal: return "[FATAL] ";
    case Logger::Level_Error: return "[ERROR] ";
    case Logger::Level_Warn: return "[WARN] ";
    case Logger::Level_Info: return "[INFO] ";
    case Logger::Level_Debug: return "[DEBUG] ";
    }
    return "";
}

constexpr std::size_t MaxText = 512;
} // namespace

Logger Logger::StdOut ORLO_INIT_ORDER(ORLO_INIT_LOGGERS)(std::cout.rdbuf(), Logger::Level_Error);
Logger Logger::StdErr ORLO_INIT_ORDER(ORLO_INIT_LOGGERS)(std::cerr.rdbuf(), Logger::Level_Info);

Logger::Logger(std::streambuf* buffer, Level level) : mLevel(level), mStream(new std::ostream(buffer))
{
}

Logger::Logger(Level level) : mLevel(level), mStream(nullptr)
{
}

Logger::Logger(const Logger& other)
    : mLevel(other.mLevel), mStream(other.mStream ? new std::ostream(other.mStream->rdbuf()) : nullptr)
{
}

Logger::Logger(Logger&& other) noexcept : mLevel(other.mLevel), mStream(other.mStream)
{
    other.mStream = nullptr;
}

Logger& Logger::operator=(Logger other) noexcept
{
    std::swap(mLevel, other.mLevel);
    std::swap(mStream, other.mStream);
    return *this;
}

Logger::~Logger()
{
    delete mStream;
}

void Logger::setStream(std::streambuf* buffer)
{
    if (mStream)
        mStream->rdbuf(buffer);
    else
        mStream = new std::ostream(buffer);
}

std::streambuf* Logger::getStream() const
{
    return mStream ? mStream->rdbuf() : nullptr;
}

void Logger::message(Level level, const std::string* format, ...)
{
    va_list args;
    va_start(args, format);
    vaMessage(level, *format, &args);
    va_end(args);
}

void Logger::vaMessage(Level level, const std::string& format, va_list* args)
{
    if (!mStream || level > mLevel)
        return;

    // The text is cut to a length taken from the format, not from the result; one more byte
    // than that leaves room for the terminating NUL, which is not part of the text.
    const std::size_t capacity = std::min(format.size() + 32, MaxText);
    char buffer[MaxText + 1] = {};
    const int produced = std::vsnprintf(buffer, capacity + 1, format.c_str(), *args);
    const std::size_t length = produced < 0 ? 0 : std::min(static_cast<std::size_t>(produced), capacity);

    *mStream << prefixOf(level);
    mStream->write(buffer, static_cast<std::streamsize>(length));
    *mStream << std::endl;
}
} // namespace Orlo
