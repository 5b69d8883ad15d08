#ifndef ORLO_TESTS_DATA_TREES_HPP
#define ORLO_TESTS_DATA_TREES_HPP

#include <orlo/KVTree.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace trees
{
// A copy of `value` carrying `name`.
inline Orlo::KVTree named(const std::string& name, const Orlo::KVTree& value)
{
    Orlo::KVTree node(value);
    node.setName(name);
    return node;
}

// An Array of `elements`, empty included.
inline Orlo::KVTree array(const std::vector<Orlo::KVTree>& elements)
{
    Orlo::KVTree node;
    node.setType(Orlo::KVTree::Type_Array);
    for (const Orlo::KVTree& element : elements)
        node.addChild(element);
    return node;
}

// A double written with every digit it needs to read back as itself.
inline std::string bits(double value)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// Runs `action` and returns what it printed on standard output.
template <typename F> std::string printed(F action)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}
} // namespace trees

#endif
