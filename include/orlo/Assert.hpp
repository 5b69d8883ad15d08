#ifndef ORLO_ASSERT_HPP
#define ORLO_ASSERT_HPP

#include <cstdio>
#include <stdexcept>

/// \file
/// The library's assertion checks. The failure text is made from the checked expression
/// itself, so "Assertion \"<expression>\" failed!" always quotes the code as written.

/// Throws std::runtime_error("Assertion \"<expression>\" failed!") when the expression is false.
#define ORLO_ASSERT(...)                                                                       \
    do {                                                                                       \
        if (!(__VA_ARGS__))                                                                    \
            throw std::runtime_error("Assertion \"" #__VA_ARGS__ "\" failed!");                \
    } while (false)

/// Non-throwing kind: when the expression is false, prints "Assertion \"<expression>\" failed!"
/// on standard output (no newline) and returns `fallback` from the calling function.
#define ORLO_CHECK_OR_RETURN(fallback, ...)                                                    \
    do {                                                                                       \
        if (!(__VA_ARGS__)) {                                                                  \
            std::printf("%s", "Assertion \"" #__VA_ARGS__ "\" failed!");                       \
            return fallback;                                                                   \
        }                                                                                      \
    } while (false)

/// Prints the failure text like ORLO_CHECK_OR_RETURN but carries on; yields the expression's truth.
#define ORLO_CHECK(...)                                                                        \
    ((__VA_ARGS__) ? true                                                                      \
                   : (std::printf("%s", "Assertion \"" #__VA_ARGS__ "\" failed!"), false))

#endif
