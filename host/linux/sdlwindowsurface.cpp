#include "sdlwindowsurface.h"

#include "gloes.h"

#include "sdlapi.h"

std::unique_ptr<SdlWindowSurface> SdlWindowSurface::create(const char* title, int width, int height, std::string* error)
{
    if (!sdlapi_load(error))
        return nullptr;
    // ES 1.1 through EGL: GLX offers no ES 1 profile, and the GL library
    // we link dispatches through EGL contexts.
    sdlapi().SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    sdlapi().GL_ResetAttributes();
    sdlapi().GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    sdlapi().GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    sdlapi().GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    sdlapi().GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    sdlapi().GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    sdlapi().GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    sdlapi().GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    sdlapi().GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    sdlapi().GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    std::unique_ptr<SdlWindowSurface> surface(new SdlWindowSurface);
    surface->window_ = sdlapi().CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!surface->window_) {
        if (error)
            *error = std::string("cannot create the window: ") + sdlapi().GetError();
        return nullptr;
    }
    surface->context_ = sdlapi().GL_CreateContext(surface->window_);
    if (!surface->context_) {
        if (error)
            *error = std::string("cannot create an OpenGL ES 1.1 context: ") + sdlapi().GetError();
        return nullptr;
    }
    if (sdlapi().GL_MakeCurrent(surface->window_, surface->context_) != 0) {
        if (error)
            *error = std::string("cannot make the OpenGL ES context current: ") + sdlapi().GetError();
        return nullptr;
    }
    // Frames are paced by the shell's own clock, not by the swap.
    sdlapi().GL_SetSwapInterval(0);
    gloes_load(reinterpret_cast<gloes_Loader>(sdlapi().GL_GetProcAddress));
    sdlapi().GL_GetDrawableSize(surface->window_, &surface->width_, &surface->height_);
    surface->sizeKnown_ = true;
    return surface;
}

SdlWindowSurface::~SdlWindowSurface()
{
    if (context_) {
        sdlapi().GL_MakeCurrent(window_, nullptr);
        sdlapi().GL_DeleteContext(context_);
    }
    if (window_)
        sdlapi().DestroyWindow(window_);
}

bool SdlWindowSurface::makeCurrent()
{
    if (isCurrent())
        return true;
    return sdlapi().GL_MakeCurrent(window_, context_) == 0;
}

void SdlWindowSurface::release()
{
    if (isCurrent())
        sdlapi().GL_MakeCurrent(window_, nullptr);
}

bool SdlWindowSurface::isCurrent() const
{
    return context_ && sdlapi().GL_GetCurrentContext() == context_;
}

bool SdlWindowSurface::setFramebuffer()
{
    if (!makeCurrent())
        return false;
    if (!sizeKnown_) {
        sdlapi().GL_GetDrawableSize(window_, &width_, &height_);
        sizeKnown_ = true;
    }
    glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    glViewport(0, 0, width_, height_);
    return true;
}

bool SdlWindowSurface::presentFramebuffer()
{
    if (!makeCurrent())
        return false;
    sdlapi().GL_SwapWindow(window_);
    return true;
}

void SdlWindowSurface::deleteFramebuffer()
{
    sizeKnown_ = false;
}
