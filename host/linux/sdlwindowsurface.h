#pragma once

#include "glsurface.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SDL_Window;
class EGLHeadlessSurface;
class XImagePresenter;

// The window surface: an SDL2 window showing what an OpenGL ES 1.1 context
// draws. SDL must be initialised with its video subsystem first.
//
// Where the GL driver renders in software and the window is on X11, its own
// swap would send each frame through the X connection, and a server slow to
// be scheduled would hold every frame up: the stage is then drawn into the
// off-screen surface the headless runs use and the finished frame is read
// back and put into the window through shared memory (XImagePresenter; the
// connection where the server has no MIT-SHM). A GPU driver, or another
// window system, presents by itself: the context then draws into the
// window's own framebuffer and the frame is swapped.
class SdlWindowSurface : public GLSurface
{
public:
    // How frames reach the window.
    enum class Present
    {
        Swap,         // the driver's swap of the window's framebuffer
        SharedMemory, // drawn off-screen, put through a shared segment
        Connection,   // drawn off-screen, put through the X connection
    };

    ~SdlWindowSurface() override;

    // A window of the given size in pixels; the context is current on the
    // calling thread when this returns. Null with a reason on failure.
    // swapOnly: the driver's swap whatever the renderer.
    static std::unique_ptr<SdlWindowSurface> create(const char* title, int width, int height, std::string* error,
                                                    bool swapOnly = false);

    bool makeCurrent() override;
    void release() override;
    bool isCurrent() const override;
    bool setFramebuffer() override;
    bool presentFramebuffer() override;
    void deleteFramebuffer() override;
    unsigned framebuffer() const override;
    int framebufferWidth() const override { return width_; }
    int framebufferHeight() const override { return height_; }

    SDL_Window* window() const { return window_; }
    Present present() const;

private:
    SdlWindowSurface() = default;
    bool createSwapped(const char* title, int width, int height, std::string* error);
    bool createOffscreen(const char* title, int width, int height);

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    // The size is taken again at the next setFramebuffer (after a resize).
    std::atomic<bool> sizeKnown_{false};
    // Drawn off-screen: the surface, the window's presenter and the frame
    // read back (kept from frame to frame).
    std::unique_ptr<EGLHeadlessSurface> offscreen_;
    std::unique_ptr<XImagePresenter> presenter_;
    std::vector<uint8_t> frame_;
    // GL reads the frame in blue, green, red order (most X servers' own).
    bool readBgra_ = false;
};
