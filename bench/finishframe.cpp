// Preloaded into velmora-player by run.sh for the frame-time figures: every
// present waits for the frame's rasterisation, so that a frame's time counts
// all its drawing (llvmpipe otherwise queues whole frames behind a flush).
// The off-screen surface's present finishes the frame itself; a window
// presents with SDL_GL_SwapWindow, and any code's glFlush waits too.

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

void SDL_GL_SwapWindow(SDL_Window* window)
{
    static SwapFn real = reinterpret_cast<SwapFn>(dlsym(RTLD_NEXT, "SDL_GL_SwapWindow"));
    real(window);
    finish();
}

} // extern "C"
