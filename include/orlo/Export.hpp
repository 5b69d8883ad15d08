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

/// ORLO_LOCAL keeps a member of an exported class inside the library: a private one that only the
/// library calls, which it then calls directly, not through the PLT, and may inline.
#define ORLO_LOCAL __attribute__((visibility("hidden")))

#endif
