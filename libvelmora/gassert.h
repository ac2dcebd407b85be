#pragma once

// Checks of engine invariants. They stay on in release builds: a broken
// reference count or listener table would otherwise corrupt memory silently.

[[noreturn]] void g_assertFailed(const char* expression, const char* file, int line, const char* function);

#define G_ASSERT(expression) \
    ((expression) ? (void)0 : g_assertFailed(#expression, __FILE__, __LINE__, __func__))
