// The script library's string formatting, in place of its own.
//
// AngelScript 2.35.1 formats its messages with asCString::Format, which tries a 1 KiB buffer and,
// when the text does not fit, formats again from an argument list it has already consumed. On
// x86-64 that second pass reads whatever lies behind the arguments: a compiler message of a
// kilobyte or more (a long name, a function with many parameters, a deeply nested template
// type) was written as "(null)" or crashed the host. The script library calls this member
// through its symbol table, so the definition below, exported by this library, is the one it
// runs; it formats from a copy of the arguments when the first buffer is too small.
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <vector>

// The two members of the script library's string class used here, declared with its signatures.
class __attribute__((visibility("default"))) asCString
{
public:
    int Format(const char* format, ...);
    void Assign(const char* text, std::size_t length);
};

int asCString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char first[1024];
    const int length = std::vsnprintf(first, sizeof first, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        Assign("", 0);
        return length;
    }
    if (static_cast<std::size_t>(length) < sizeof first) {
        va_end(again);
        Assign(first, static_cast<std::size_t>(length));
        return length;
    }
    std::vector<char> text(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    Assign(text.data(), static_cast<std::size_t>(length));
    return length;
}
