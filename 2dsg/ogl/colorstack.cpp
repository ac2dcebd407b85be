/*
 * Keeps the current drawing colour plus a stack of saved colours. Multiply composes a child's tint
 * onto the current colour, set replaces it, and pop restores the saved one; each of these three
 * applies the result at once, while push only saves.
 */
#include "colorstack.h"

#include <vector>

#include "gassert.h"
#include "ogl.h"

namespace {

struct Color
{
    float r, g, b, a;
};

Color s_color = {1, 1, 1, 1};

// Reserved up front so that a frame pushes without allocating; deeper trees
// grow it once.
std::vector<Color>& stack()
{
    static std::vector<Color> s = [] {
        std::vector<Color> v;
        v.reserve(64);
        return v;
    }();
    return s;
}

void applyColor()
{
    // Example: (1, 0.5, 0.5) at alpha 0.5 is sent as (0.5, 0.25, 0.25, 0.5).
    oglColor4f(s_color.r * s_color.a, s_color.g * s_color.a, s_color.b * s_color.a, s_color.a);
}

} // namespace

void colorStackPush()
{
    stack().push_back(s_color);
}

void colorStackPop()
{
    std::vector<Color>& s = stack();
    G_ASSERT(!s.empty());
    s_color = s.back();
    s.pop_back();
    applyColor();
}

void colorStackMultiply(float r, float g, float b, float a)
{
    // Example: (1, 0.5, 0.5, 1) multiplied by (1, 1, 1, 0.5) becomes (1, 0.5, 0.5, 0.5).
    s_color.r *= r;
    s_color.g *= g;
    s_color.b *= b;
    s_color.a *= a;
    applyColor();
}

void colorStackSet(float r, float g, float b, float a)
{
    s_color = {r, g, b, a};
    applyColor();
}

void colorStackGet(float* r, float* g, float* b, float* a)
{
    if (r)
        *r = s_color.r;
    if (g)
        *g = s_color.g;
    if (b)
        *b = s_color.b;
    if (a)
        *a = s_color.a;
}
