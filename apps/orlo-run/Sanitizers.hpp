#ifndef ORLO_RUN_SANITIZERS_HPP
#define ORLO_RUN_SANITIZERS_HPP

namespace OrloRun
{
/// In a build with AddressSanitizer, keeps the OpenGL driver that the first window or image
/// loaded in memory until the process ends; elsewhere does nothing. Mesa unloads its driver when
/// the last context goes, at exit, and what the driver's globals still hold then looks leaked.
void keepGraphicsDriverLoaded();
} // namespace OrloRun

#endif
