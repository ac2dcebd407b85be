#include "sdlwindowsurface.h"

#include "gloes.h"

#include <SDL2/SDL.h>

std::unique_ptr<SdlWindowSurface> SdlWindowSurface::create(const char* title, int width, int height, std::string* error)
{
    // ES 1.1 through EGL: GLX offers no ES 1 profile, and the GL library
    // we link dispatches through EGL contexts.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    std::unique_ptr<SdlWindowSurface> surface(new SdlWindowSurface);
    surface->window_ = SDL_CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                        SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!surface->window_) {
        if (error)
            *error = std::string("cannot create the window: ") + SDL_GetError();
        return nullptr;
    }
    surface->context_ = SDL_GL_CreateContext(surface->window_);
    if (!surface->context_) {
        if (error)
            *error = std::string("cannot create an OpenGL ES 1.1 context: ") + SDL_GetError();
        return nullptr;
    }
    if (SDL_GL_MakeCurrent(surface->window_, surface->context_) != 0) {
        if (error)
            *error = std::string("cannot make the OpenGL ES context current: ") + SDL_GetError();
        return nullptr;
    }
    // Frames are paced by the shell's own clock, not by the swap.
    SDL_GL_SetSwapInterval(0);
    gloes_load(reinterpret_cast<gloes_Loader>(SDL_GL_GetProcAddress));
    SDL_GL_GetDrawableSize(surface->window_, &surface->width_, &surface->height_);
    surface->sizeKnown_ = true;
    return surface;
}

SdlWindowSurface::~SdlWindowSurface()
{
    if (context_) {
        SDL_GL_MakeCurrent(window_, nullptr);
        SDL_GL_DeleteContext(context_);
    }
    if (window_)
        SDL_DestroyWindow(window_);
}

bool SdlWindowSurface::makeCurrent()
{
    if (isCurrent())
        return true;
    return SDL_GL_MakeCurrent(window_, context_) == 0;
}

void SdlWindowSurface::release()
{
    if (isCurrent())
        SDL_GL_MakeCurrent(window_, nullptr);
}

bool SdlWindowSurface::isCurrent() const
{
    return context_ && SDL_GL_GetCurrentContext() == context_;
}

bool SdlWindowSurface::setFramebuffer()
{
    if (!makeCurrent())
        return false;
    if (!sizeKnown_) {
        SDL_GL_GetDrawableSize(window_, &width_, &height_);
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
    SDL_GL_SwapWindow(window_);
    return true;
}

void SdlWindowSurface::deleteFramebuffer()
{
    sizeKnown_ = false;
}
