#ifndef ORLO_EXPORT_HPP
#define ORLO_EXPORT_HPP

/// \file
/// ORLO_API marks a class or function that libOrlo_Core.so exports. The library is
/// compiled with hidden visibility, so anything without the mark stays inside it.

#if defined(ORLO_STATIC)
#define ORLO_API
#else
#define ORLO_API __attribute__((visibility("default")))
#endif

#endif
