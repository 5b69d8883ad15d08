// The wildcard matcher against a plain dynamic-programming matcher over the same rules: "*" any run
// of bytes, "?" one byte, every other byte itself.
//
// Input: the pattern, a NUL byte, then the text (up to the next NUL, if any).
#include "io/Wildcard.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Row by row over the pattern: `row[j]` tells whether the pattern so far matches the first j bytes.
bool referenceMatch(const std::string& pattern, const std::string& text)
{
    std::vector<char> row(text.size() + 1, 0);
    std::vector<char> next(text.size() + 1, 0);
    row[0] = 1;
    for (char p : pattern) {
        next[0] = p == '*' && row[0];
        for (std::size_t j = 1; j <= text.size(); ++j) {
            if (p == '*')
                next[j] = row[j] || next[j - 1];
            else
                next[j] = row[j - 1] && (p == '?' || p == text[j - 1]);
        }
        row.swap(next);
    }
    return row[text.size()] != 0;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string pattern = input.substr(0, split);
    std::string text;
    if (split != std::string::npos) {
        text = input.substr(split + 1);
        text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
    }

    const bool expected = referenceMatch(pattern, text);
    const bool got = Orlo::wildcmp(pattern.c_str(), text.c_str());
    if (got != expected) {
        std::fprintf(stderr, "wildcmp(\"%s\", \"%s\") gave %d, expected %d\n", pattern.c_str(), text.c_str(),
                     got, expected);
        std::abort();
    }
    return 0;
}
