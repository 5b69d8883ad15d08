// The wildcard matcher is internal to the library; this program reaches it through the static copy.
#include "io/Wildcard.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
// One row of the table. The texts are literals, so keeping plain pointers to them is enough.
struct Case
{
    const char* pattern;
    const char* text;
    bool matches;
};

class WildcardCases : public ::testing::TestWithParam<Case>
{
};

TEST_P(WildcardCases, MatchesAsExpected)
{
    const Case& c = GetParam();
    // The pattern goes first and the text second; swapped, most rows would test something else.
    EXPECT_EQ(Orlo::wildcmp(c.pattern, c.text), c.matches)
        << "pattern \"" << c.pattern << "\", text \"" << c.text << "\"";
}

// Some rows fix rules that are easy to lose: case matters, brackets and the backslash are ordinary
// characters, and "?" needs exactly one. "*ab" on "aab" needs the star to take one more letter
// after a first try fails.
INSTANTIATE_TEST_SUITE_P(Table, WildcardCases,
                         ::testing::Values(Case{"*", "", true}, Case{"*", "anything.at.all", true},
                                           Case{"", "", true}, Case{"", "a", false},
                                           Case{"a**", "a", true}, Case{"a**", "ab", true}, Case{"a**", "ba", false},
                                           Case{"*.txt", "notes.txt", true}, Case{"*.txt", "NOTES.TXT", false},
                                           Case{"*.txt", "notes.txt.bak", false}, Case{"?", "", false},
                                           Case{"?", "x", true}, Case{"a?c", "abc", true}, Case{"a?c", "ac", false},
                                           Case{"a*b*c", "aXbYbZc", true}, Case{"*ab", "aab", true},
                                           Case{"*ab", "aba", false}, Case{"ab", "a", false}, Case{"a", "ab", false},
                                           Case{"*a", "", false}, Case{"*?", "", false}, Case{"?*?", "ab", true},
                                           Case{"*x*", "abc", false}, Case{"a*c", "abcbd", false},
                                           Case{"[a]", "a", false}, Case{"\\*", "\\x", true}));

// Plain recursive glob matching: slow, obviously right, and the yardstick for the fast one.
bool reference(const char* wild, const char* text)
{
    // An exhausted pattern matches only an exhausted text, so trailing characters make it fail.
    if (*wild == '\0')
        return *text == '\0';
    // A star either matches nothing, and the pattern moves on, or takes one character and stays.
    // For "*a" on "ba" it takes "b", then nothing, and "a" meets "a".
    if (*wild == '*')
        return reference(wild + 1, text) || (*text != '\0' && reference(wild, text + 1));
    return *text != '\0' && (*wild == '?' || *wild == *text) && reference(wild + 1, text + 1);
}

TEST(Wildcard, AgreesWithFullBacktrackingOnRandomInputs)
{
    std::mt19937 random(20240501);
    // So few letters make matches and near misses frequent; a larger alphabet would yield mostly
    // plain mismatches.
    const std::string patternLetters = "ab*?";
    const std::string textLetters = "ab";
    auto draw = [&random](const std::string& letters, std::size_t maxLength) {
        // The length may be 0, so empty patterns and empty texts occur as well.
        std::string s(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), ' ');
        for (char& c : s)
            c = letters[std::uniform_int_distribution<std::size_t>(0, letters.size() - 1)(random)];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        // At most 7 and 9 characters, because the reference tries every split and its work grows
        // steeply with each star.
        const std::string pattern = draw(patternLetters, 7);
        const std::string text = draw(textLetters, 9);
        ASSERT_EQ(Orlo::wildcmp(pattern.c_str(), text.c_str()), reference(pattern.c_str(), text.c_str()))
            << "pattern \"" << pattern << "\", text \"" << text << "\"";
    }
}
} // namespace
