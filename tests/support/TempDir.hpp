#ifndef ORLO_TEST_TEMPDIR_HPP
#define ORLO_TEST_TEMPDIR_HPP

#include <string>

namespace OrloTest
{
/// A fresh folder below the system's temporary folder, removed with everything in it when the
/// object goes away.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return mPath; }
    /// The path of `name` inside the folder.
    std::string operator/(const std::string& name) const { return mPath + "/" + name; }
    /// Writes `content` to the file `name` (folders on the way are created) and returns its path.
    std::string write(const std::string& name, const std::string& content) const;

private:
    std::string mPath;
};

/// The whole content of a file, or an empty string when it cannot be read.
std::string readFile(const std::string& path);

/// The folder that HOME and XDG_DATA_HOME point at while the tests run.
const std::string& testHome();
} // namespace OrloTest

#endif
