/*
 * Holds the installed context provider and a count of GL state changes, both atomic so that any
 * thread may set, call or read them.
 */
#include "glcontext.h"

#include <atomic>

namespace {
std::atomic<glcontext_Provider> s_provider{nullptr};
std::atomic<unsigned> s_stateChanges{0};
}

void glcontext_setProvider(glcontext_Provider provider)
{
    s_provider = provider;
}

void glcontext_need(GlContextUse use)
{
    // With no provider installed this does nothing, since the caller already has the context.
    if (glcontext_Provider provider = s_provider.load())
        provider(use);
}

void glcontext_stateChanged()
{
    s_stateChanges.fetch_add(1, std::memory_order_relaxed);
}

unsigned glcontext_stateChanges()
{
    return s_stateChanges.load(std::memory_order_relaxed);
}
