#pragma once

// The drawing surface the engine renders into: one OpenGL ES 1.1 context and
// the framebuffer the stage is drawn to. Headless runs use an off-screen EGL
// surface; the window host supplies its own implementation of the same
// interface.
//
// Threads: the one context is current on at most one thread at a time. Its
// owner, which the host hands over under its frame lock (the render thread
// from its replay to the end of its present, else the main thread when it
// must), calls makeCurrent() before any GL call and release() before it
// gives the context up.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Pixels read back from GL: RGBA, 4 bytes a pixel, rows top to bottom.
struct GLImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;

    const uint8_t* pixel(int x, int y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
    // The pixel as 0xRRGGBBAA, handy in test expectations.
    uint32_t rgbaAt(int x, int y) const;
};

class GLSurface
{
public:
    // Leaves no context current on the calling thread.
    virtual ~GLSurface() = default;

    // Binds the context to the calling thread (false when another thread
    // still holds it, or the context is lost). release() unbinds it from the
    // calling thread; both are cheap to repeat.
    virtual bool makeCurrent() = 0;
    virtual void release() = 0;
    virtual bool isCurrent() const = 0;

    // Makes the context current, creates the framebuffer when there is none,
    // binds it and sets the viewport to the whole framebuffer.
    virtual bool setFramebuffer() = 0;
    // Shows the frame. Read a screenshot before this: a window's back buffer
    // is undefined after the swap (the off-screen one keeps its pixels).
    virtual bool presentFramebuffer() = 0;
    // Drops the framebuffer; the next setFramebuffer makes it again at the
    // current size (after a resize or a scale change).
    virtual void deleteFramebuffer() = 0;

    // The framebuffer object the stage is drawn into (0: the window's own).
    virtual unsigned framebuffer() const = 0;
    virtual int framebufferWidth() const = 0;
    virtual int framebufferHeight() const = 0;

    // Reads the framebuffer's pixels (the context must be current). Returns
    // false on a GL error; the image is then empty.
    bool readFramebuffer(GLImage* image);
    // Reads the framebuffer and writes it as an 8-bit RGBA PNG file.
    bool writeFramebufferPng(const std::string& path, std::string* error = nullptr);
};

// Whether a space-separated extension list (GL's or EGL's) names the
// extension; false for a null list.
bool gl_hasExtension(const char* list, const char* name);

// Reads a rectangle of the currently bound framebuffer (origin bottom-left, as
// GL counts) into a top-to-bottom image. Restores the pack alignment.
bool gl_readPixels(int x, int y, int width, int height, GLImage* image);

// Writes an RGBA image as PNG; false with a reason on failure (no partial
// file is left behind).
bool gl_writePng(const std::string& path, const GLImage& image, std::string* error = nullptr);

// The software rasteriser frees a frame's bins at the frame's end; under
// glibc's default trim threshold (128 KB) the heap handed those pages back
// and faulted them in again every frame. Keeps freed space up to 16 MB in
// the process. Call once, before any thread starts.
void glsurface_keepFreedMemory();

// The off-screen surface: EGL on Mesa's surfaceless platform, an ES 1.1
// context without any EGL surface, and a framebuffer object with an 8-bit
// RGBA colour buffer of the given pixel size. The context is current on the
// calling thread when this returns. Null with a reason when EGL or GL cannot
// provide it.
std::unique_ptr<GLSurface> glsurface_createHeadless(int width, int height, std::string* error = nullptr);

// The same surface made on a thread of its own, since loading the GL driver
// takes a while: start-up goes on meanwhile, and the first makeCurrent (or
// anything else that needs the context) waits for it. No context is current
// anywhere until then. When the surface cannot be made, that first
// makeCurrent calls failed with the reason (once; it may end the process)
// and answers false, as do the later ones; a size out of range fails here,
// and null is returned after failed. The process's ways out wait for a
// surface still in the making (the exit rule).
using glsurface_FailureHandler = void (*)(const std::string& reason);
std::unique_ptr<GLSurface> glsurface_startHeadless(int width, int height, glsurface_FailureHandler failed);
