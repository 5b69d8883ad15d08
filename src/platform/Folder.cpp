#include "platform/Folder.hpp"

#include <sys/stat.h>

namespace Orlo
{
namespace Platform
{
bool createFolder(const std::string& path)
{
    return mkdir(path.c_str(), 0777) == 0;
}
} // namespace Platform
} // namespace Orlo
