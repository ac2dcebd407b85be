#pragma once

#include "glsurface.h"

#include <atomic>
#include <memory>
#include <string>

struct SDL_Window;

// The window surface: an SDL2 window with an OpenGL ES 1.1 context drawing
// into the window's own framebuffer. SDL must be initialised with its video
// subsystem first.
class SdlWindowSurface : public GLSurface
{
public:
    ~SdlWindowSurface() override;

    // A window of the given size in pixels; the context is current on the
    // calling thread when this returns. Null with a reason on failure.
    static std::unique_ptr<SdlWindowSurface> create(const char* title, int width, int height, std::string* error);

    bool makeCurrent() override;
    void release() override;
    bool isCurrent() const override;
    bool setFramebuffer() override;
    bool presentFramebuffer() override;
    void deleteFramebuffer() override;
    unsigned framebuffer() const override { return 0; }
    int framebufferWidth() const override { return width_; }
    int framebufferHeight() const override { return height_; }

    SDL_Window* window() const { return window_; }

private:
    SdlWindowSurface() = default;

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    // The size is taken again at the next setFramebuffer (after a resize).
    std::atomic<bool> sizeKnown_{false};
};
