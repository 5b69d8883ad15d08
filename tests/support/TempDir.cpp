/*
 * Gives a test its own uniquely named folder, writes files into it and removes the tree when the
 * object dies; files are read and written as raw bytes.
 */
#include "TempDir.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <stdlib.h>

namespace OrloTest
{
TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "orlo-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so pattern must be writable and holds the
    // real path afterwards.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    mPath = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal without throwing, which a destructor must
    // not do.
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
}

std::string TempDir::write(const std::string& name, const std::string& content) const
{
    const std::filesystem::path p = std::filesystem::path(mPath) / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << content;
    return p.string();
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}
} // namespace OrloTest
