/*
 * Keeps the current blend function plus a stack of saved ones. Push saves the current pair, set
 * replaces it and hands it to the drawing layer, and pop restores the saved pair and hands that
 * over.
 */
#include "blendstack.h"

#include <vector>

#include "gassert.h"
#include "ogl.h"

namespace {

struct BlendFunc
{
    GLenum source, destination;
};

BlendFunc s_blend = {GL_ONE, GL_ONE_MINUS_SRC_ALPHA};

std::vector<BlendFunc>& stack()
{
    static std::vector<BlendFunc> s = [] {
        std::vector<BlendFunc> v;
        // Reserved once so that ordinary nesting pushes without allocating.
        v.reserve(64);
        return v;
    }();
    return s;
}

} // namespace

void blendStackPush()
{
    stack().push_back(s_blend);
}

void blendStackPop()
{
    std::vector<BlendFunc>& s = stack();
    G_ASSERT(!s.empty());
    s_blend = s.back();
    s.pop_back();
    oglBlendFunc(s_blend.source, s_blend.destination);
}

void blendStackSet(GLenum source, GLenum destination)
{
    s_blend = {source, destination};
    oglBlendFunc(source, destination);
}
