#pragma once

#include <GLES/gl.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <cstdio>
#include <memory>
#include <string>

#include "allocationcounter.h"
#include "glsurface.h"
#include "ogl.h"

// Shared by the C++ benchmarks that draw.

// The surface's pixels, y down, as the stage sees them: set by
// benchutil_surface, put back at each frame's start (a reset loads the
// identity, which would leave the scene off screen).
inline float benchutil_projection[16];

// The headless w x h surface, current; null (after a message naming the
// benchmark) when there is none.
inline std::unique_ptr<GLSurface> benchutil_surface(const char* benchmark, int w, int h)
{
    glsurface_keepFreedMemory(); // as the player does: its floors must match
    std::string error;
    std::unique_ptr<GLSurface> surface = glsurface_createHeadless(w, h, &error);
    if (!surface) {
        std::fprintf(stderr, "%s: no headless GL surface: %s\n", benchmark, error.c_str());
        return nullptr;
    }
    surface->setFramebuffer();
    const float projection[16] = {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
    std::copy(std::begin(projection), std::end(projection), benchutil_projection);
    return surface;
}

// The GL state a frame starts from: reset, the surface's projection, cleared
// to black. Through the drawing layer, so that a recording holds it too.
inline void benchutil_startFrame()
{
    oglReset();
    oglSetProjection(benchutil_projection);
    oglClear(0, 0, 0, 1);
}

// One frame's drawing: with gl, started as above and finished after;
// without, a bare call (no context current, so every GL call is a no-op and
// only the scene's own work is measured).
template <class Draw>
void benchutil_drawFrame(bool gl, Draw&& draw)
{
    if (gl)
        benchutil_startFrame();
    draw();
    if (gl)
        glFinish();
}

// Runs step warm times, then frames times on the clock. Returns the
// milliseconds per timed frame; allocations gets their heap allocations.
template <class Step>
double benchutil_measure(int warm, int frames, Step&& step, long* allocations)
{
    for (int i = 0; i < warm; ++i)
        step();
    const long before = allocationCount();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        step();
    const auto end = std::chrono::steady_clock::now();
    *allocations = allocationCount() - before;
    return std::chrono::duration<double, std::milli>(end - start).count() / frames;
}
