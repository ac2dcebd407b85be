// Preloaded into velmora-player by run.sh for the frame-time figures: every
// present waits for the frame's rasterisation, so that a frame's time counts
// all its drawing (llvmpipe otherwise queues whole frames behind a flush).
// The off-screen surface's present finishes the frame itself, and so does a
// software-rendered window's (it reads the frame back); a window drawn by a
// GPU presents with SDL_GL_SwapWindow, and any code's glFlush waits too.

#include <dlfcn.h>

struct SDL_Window;

extern "C" {

using GLFn = void (*)();
using SwapFn = void (*)(SDL_Window*);

static void finish()
{
    static GLFn real = reinterpret_cast<GLFn>(dlsym(RTLD_NEXT, "glFinish"));
    real();
}

void glFlush()
{
    finish();
}

// The player opens SDL itself, local to its handle, and finds this one
// first; SDL's own is then in that library only.
static SwapFn realSwap()
{
    if (void* sdl = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_NOLOAD))
        if (void* swap = dlsym(sdl, "SDL_GL_SwapWindow"))
            return reinterpret_cast<SwapFn>(swap);
    return reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
}

void SDL_GL_SwapWindow(SDL_Window* window)
{
    static SwapFn real = realSwap();
    real(window);
    finish();
}

} // extern "C"
