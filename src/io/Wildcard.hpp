#ifndef ORLO_IO_WILDCARD_HPP
#define ORLO_IO_WILDCARD_HPP

namespace Orlo
{
/// Whether `string` matches the wildcard pattern `wild`: "*" matches any run of characters (the
/// empty one too), "?" exactly one, anything else only itself, byte for byte (case-sensitive, no
/// escape character). Both texts are NUL-terminated and must not be null.
bool wildcmp(const char* wild, const char* string);
} // namespace Orlo

#endif
