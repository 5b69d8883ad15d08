#ifndef ORLO_PLATFORM_FOLDER_HPP
#define ORLO_PLATFORM_FOLDER_HPP

#include <string>

namespace Orlo
{
namespace Platform
{
/// Creates the folder `path` (UTF-8) with mode 0777 less the umask; false when it could not be
/// created, which includes a folder that is there already.
bool createFolder(const std::string& path);
} // namespace Platform
} // namespace Orlo

#endif
