#include "Sanitizers.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#endif

namespace OrloRun
{
void keepGraphicsDriverLoaded()
{
#if defined(__SANITIZE_ADDRESS__)
    // Mesa's drivers live in a "dri" folder; a second reference that can never be dropped keeps
    // each one mapped, with the memory its globals point at.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/dri/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
#endif
}
} // namespace OrloRun
