/*
 * Builds the window surface by one of two paths and keeps it. The off-screen path (software
 * renderer on X11) draws into an EGL headless surface, reads each frame back and hands it to
 * XImagePresenter. The swapped path draws through an ES 1.1 context into the window's framebuffer
 * and swaps it. Whether offscreen_ is set decides the path in every method. deleteFramebuffer
 * marks the size stale, and the next setFramebuffer reads it again from the window.
 */
#include "sdlwindowsurface.h"

#include <cstring>

#include "eglheadlesssurface.h"
#include "gloes.h"
#include "sdlapi.h"
#include "ximagepresenter.h"

// After every other header: it brings in Xlib's names.
#include <SDL_syswm.h>

namespace {

// Mesa's rasterisers that run on the CPU (llvmpipe, softpipe, the classic
// one): their window swap copies the frame to the server.
bool softwareRenderer()
{
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // Without a renderer string the surface falls back to the swapped path.
    if (!renderer)
        return false;
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (std::strstr(renderer, name))
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<SdlWindowSurface> SdlWindowSurface::create(const char* title, int width, int height, std::string* error,
                                                           bool swapOnly)
{
    if (!sdlapi_load(error))
        return nullptr;
    std::unique_ptr<SdlWindowSurface> surface(new SdlWindowSurface);
    const char* driver = sdlapi().GetCurrentVideoDriver();
    // Any failure of the off-screen path, a GPU renderer included, leaves the swapped path as the
    // one tried next.
    if (!swapOnly && driver && std::strcmp(driver, "x11") == 0 && surface->createOffscreen(title, width, height))
        return surface;
    if (!surface->createSwapped(title, width, height, error))
        return nullptr;
    return surface;
}

bool SdlWindowSurface::createOffscreen(const char* title, int width, int height)
{
    std::string ignored;
    offscreen_ = EGLHeadlessSurface::create(width, height, &ignored);
    if (!offscreen_)
        return false;
    // A GPU driver presents by itself: the headless surface is dropped and create falls back to
    // the swap.
    if (!softwareRenderer()) {
        offscreen_.reset();
        return false;
    }
    const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    readBgra_ = gl_hasExtension(extensions, "GL_EXT_read_format_bgra");
    window_ = sdlapi().CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // The presenter needs the native X11 window id, which SDL only gives through its
    // window-manager info.
    if (window_ && sdlapi().GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11)
        presenter_ = XImagePresenter::create(static_cast<uint32_t>(info.info.x11.window), &ignored);
    if (!presenter_) {
        // The window's pixels cannot be put from here: the driver's swap.
        if (window_)
            sdlapi().DestroyWindow(window_);
        window_ = nullptr;
        offscreen_.reset();
        return false;
    }
    // The window manager may have given another size than asked.
    sdlapi().GetWindowSize(window_, &width, &height);
    // The off-screen framebuffer follows the window's actual size, so a 320×480 request that the
    // window manager turned into 400×600 gives a 400×600 framebuffer.
    offscreen_->setSize(width, height);
    width_ = offscreen_->framebufferWidth();
    height_ = offscreen_->framebufferHeight();
    sizeKnown_ = true;
    return true;
}

bool SdlWindowSurface::createSwapped(const char* title, int width, int height, std::string* error)
{
    // ES 1.1 through EGL: GLX offers no ES 1 profile, and the GL library
    // we link dispatches through EGL contexts.
    sdlapi().SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // Resetting first stops attributes set earlier in the process from carrying over into this
    // context.
    sdlapi().GL_ResetAttributes();
    sdlapi().GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    sdlapi().GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    sdlapi().GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    sdlapi().GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    sdlapi().GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    sdlapi().GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    sdlapi().GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    // No depth buffer is requested.
    sdlapi().GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    sdlapi().GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    window_ = sdlapi().CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                    SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    // On a later failure window_ and context_ stay set; create drops the surface, and its
    // destructor releases both.
    if (!window_) {
        if (error)
            *error = std::string("cannot create the window: ") + sdlapi().GetError();
        return false;
    }
    context_ = sdlapi().GL_CreateContext(window_);
    if (!context_) {
        if (error)
            *error = std::string("cannot create an OpenGL ES 1.1 context: ") + sdlapi().GetError();
        return false;
    }
    if (sdlapi().GL_MakeCurrent(window_, context_) != 0) {
        if (error)
            *error = std::string("cannot make the OpenGL ES context current: ") + sdlapi().GetError();
        return false;
    }
    // Frames are paced by the shell's own clock, not by the swap.
    sdlapi().GL_SetSwapInterval(0);
    // The ES entry points are resolved through SDL, against the context just made current.
    gloes_load(reinterpret_cast<gloes_Loader>(sdlapi().GL_GetProcAddress));
    // The drawable size is in pixels, which may differ from the window size in points.
    sdlapi().GL_GetDrawableSize(window_, &width_, &height_);
    sizeKnown_ = true;
    return true;
}

SdlWindowSurface::~SdlWindowSurface()
{
    // The presenter's puts name the window: it goes first.
    presenter_.reset();
    // The context is detached before it is deleted, and the window is destroyed last because both
    // the context and the presenter use it.
    offscreen_.reset();
    if (context_) {
        sdlapi().GL_MakeCurrent(window_, nullptr);
        sdlapi().GL_DeleteContext(context_);
    }
    if (window_)
        sdlapi().DestroyWindow(window_);
}

SdlWindowSurface::Present SdlWindowSurface::present() const
{
    // No presenter means the swapped path.
    if (!presenter_)
        return Present::Swap;
    return presenter_->path() == XImagePresenter::Path::SharedMemory ? Present::SharedMemory : Present::Connection;
}

bool SdlWindowSurface::makeCurrent()
{
    if (offscreen_)
        return offscreen_->makeCurrent();
    // Skips a redundant make-current when this context is already current.
    if (isCurrent())
        return true;
    return sdlapi().GL_MakeCurrent(window_, context_) == 0;
}

void SdlWindowSurface::release()
{
    if (offscreen_)
        offscreen_->release();
    else if (isCurrent())
        sdlapi().GL_MakeCurrent(window_, nullptr);
}

bool SdlWindowSurface::isCurrent() const
{
    if (offscreen_)
        return offscreen_->isCurrent();
    return context_ && sdlapi().GL_GetCurrentContext() == context_;
}

unsigned SdlWindowSurface::framebuffer() const
{
    // Zero is the window's default framebuffer on the swapped path.
    return offscreen_ ? offscreen_->framebuffer() : 0;
}

bool SdlWindowSurface::setFramebuffer()
{
    if (!makeCurrent())
        return false;
    if (offscreen_) {
        // The size is taken from the window, which counts pixels on X11, and the framebuffer is
        // resized to it.
        if (!sizeKnown_) {
            // SDL's X11 windows count their size in pixels.
            int width = 0, height = 0;
            sdlapi().GetWindowSize(window_, &width, &height);
            offscreen_->setSize(width, height);
            width_ = offscreen_->framebufferWidth();
            height_ = offscreen_->framebufferHeight();
            sizeKnown_ = true;
        }
        return offscreen_->setFramebuffer();
    }
    if (!sizeKnown_) {
        sdlapi().GL_GetDrawableSize(window_, &width_, &height_);
        sizeKnown_ = true;
    }
    // Binds the window's framebuffer, which is framebuffer 0, in case another one was left bound.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glViewport(0, 0, width_, height_);
    return true;
}

bool SdlWindowSurface::presentFramebuffer()
{
    if (!makeCurrent())
        return false;
    if (!offscreen_) {
        sdlapi().GL_SwapWindow(window_);
        return true;
    }
    // Reading the frame back waits for its rasterisation, as a swap does.
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * 4;
    // The buffer is reused and only resized when the frame size changes.
    if (frame_.size() != bytes)
        frame_.resize(bytes);
    // glReadPixels reads from the bound framebuffer, so the off-screen one is bound first.
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, offscreen_->framebuffer());
    glReadPixels(0, 0, width_, height_, readBgra_ ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, frame_.data());
    return presenter_->present(frame_.data(), width_, height_, readBgra_);
}

void SdlWindowSurface::deleteFramebuffer()
{
    // Only marks the size stale; the next setFramebuffer fetches it again.
    sizeKnown_ = false;
}
