#ifndef ORLO_IO_GENERATION_HPP
#define ORLO_IO_GENERATION_HPP

#include <cstdint>

namespace Orlo
{
/// Changes each time the file system service starts or stops the virtual file system. A PhysicsFS
/// handle is alive only while the generation it was opened in lasts: stopping the virtual file
/// system frees every handle, and a restart does not bring them back.
std::uint64_t vfsGeneration();

/// Changes with every successful FileSystem::mount. An archive unmounted and mounted again under
/// the same name and mount point leaves the search path as it was, yet PhysicsFS read the
/// archive anew: this count tells.
std::uint64_t mountCount();
} // namespace Orlo

#endif
