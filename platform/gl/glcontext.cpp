#include "glcontext.h"

#include <atomic>

namespace {
std::atomic<glcontext_Provider> s_provider{nullptr};
}

void glcontext_setProvider(glcontext_Provider provider)
{
    s_provider = provider;
}

void glcontext_need(GlContextUse use)
{
    if (glcontext_Provider provider = s_provider.load())
        provider(use);
}
