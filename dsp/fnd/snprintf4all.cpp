/*
 * Forwards its variable arguments to vsnprintf; a result of size or more means truncated text.
 */
#include "fnd/snprintf4all.h"

#include <cstdarg>
#include <cstdio>

namespace fnd
{

int snprintf4all(char* buf, size_t size, const char* format, ...) noexcept
{
    va_list args;
    va_start(args, format);
    const int result = std::vsnprintf(buf, size, format, args);
    va_end(args);
    return result;
}

} // namespace fnd
