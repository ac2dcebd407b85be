#pragma once

#include <GLES/gl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "allocationcounter.h"
#include "glsurface.h"
#include "ogl.h"

// Shared by the C++ benchmarks that draw.

// The headless w x h surface, current, with a y-down projection; null (after
// a message naming the benchmark) when there is none.
inline std::unique_ptr<GLSurface> benchutil_surface(const char* benchmark, int w, int h)
{
    std::string error;
    std::unique_ptr<GLSurface> surface = glsurface_createHeadless(w, h, &error);
    if (!surface) {
        std::fprintf(stderr, "%s: no headless GL surface: %s\n", benchmark, error.c_str());
        return nullptr;
    }
    surface->setFramebuffer();
    glMatrixMode(GL_PROJECTION);
    glOrthof(0, static_cast<float>(w), static_cast<float>(h), 0, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    return surface;
}

// One frame's drawing: with gl, GL state reset and cleared before and
// finished after; without, a bare call (no context current, so every GL
// call is a no-op and only the scene's own work is measured).
template <class Draw>
void benchutil_drawFrame(bool gl, Draw&& draw)
{
    if (gl) {
        oglReset();
        glClear(GL_COLOR_BUFFER_BIT);
    }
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
