// Portable bounded printf into a fixed buffer: exactly the standard vsnprintf.
#pragma once

#include <cstddef>

namespace fnd
{

#if defined(__GNUC__)
__attribute__((format(printf, 3, 4)))
#endif
int snprintf4all(char* buf, size_t size, const char* format, ...) noexcept;

} // namespace fnd
