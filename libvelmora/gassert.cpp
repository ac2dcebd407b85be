/*
 * Reports a failed G_ASSERT on stderr in the usual assertion format, flushes it, then aborts.
 */
#include "gassert.h"

#include <cstdio>
#include <cstdlib>

void g_assertFailed(const char* expression, const char* file, int line, const char* function)
{
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, function, expression);
    std::fflush(stderr);
    std::abort();
}
