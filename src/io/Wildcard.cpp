#include "io/Wildcard.hpp"

namespace Orlo
{
bool wildcmp(const char* wild, const char* string)
{
    // Literal prefix up to the first star: no backtracking is possible yet.
    while (*string != '\0' && *wild != '*') {
        if (*wild != *string && *wild != '?')
            return false;
        ++wild;
        ++string;
    }

    // Only the last star is ever retried: `retryWild` is the pattern just after it, `retryString`
    // the position where that star absorbs one more character on the next mismatch. Both are set
    // before a mismatch can need them, since this loop starts at a star.
    const char* retryWild = nullptr;
    const char* retryString = nullptr;
    while (*string != '\0') {
        if (*wild == '*') {
            if (*++wild == '\0')
                return true;
            retryWild = wild;
            retryString = string + 1;
        } else if (*wild == *string || *wild == '?') {
            ++wild;
            ++string;
        } else {
            wild = retryWild;
            string = retryString++;
        }
    }

    while (*wild == '*')
        ++wild;
    return *wild == '\0';
}
} // namespace Orlo
