#include "surfacechoice.h"

#include "sdlapi.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hostservices.h"
#include "sdlwindowsurface.h"

namespace {

// Known when the off-screen surface is first needed: nothing can be drawn.
void offscreenFailed(const std::string& reason)
{
    std::fprintf(stderr, "velmora-player: cannot render off-screen: %s\n", reason.c_str());
    host_exit(1);
}

// SDL's own drivers that draw to no screen: SDL falls back on them when no
// display server answers.
bool showsWindows(const char* driver)
{
    const std::string name = driver ? driver : "";
    return name != "offscreen" && name != "dummy" && name != "evdev";
}

// Why SDL's driver shows no window: the one asked for in SDL_VIDEODRIVER, or
// no answer from the display servers named.
std::string noWindowReason(const char* driver)
{
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (asked && *asked)
        return std::string("SDL_VIDEODRIVER chose \"") + (driver ? driver : "") + "\", which shows none";
    std::string named;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            named += (named.empty() ? "" : " or ") + std::string(variable) + "=" + value;
    }
    return "no display server answers at " + named;
}

} // namespace

bool chooseSurface(const PlayerOptions& options, int pixelWidth, int pixelHeight, ChosenSurface* chosen)
{
    bool headless = options.headless;
    if (!headless) {
        const char* display = std::getenv("DISPLAY");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        headless = !(display && *display) && !(wayland && *wayland);
    }
    std::string error;
    if (!headless && !sdlapi_load(&error)) {
        std::fprintf(stderr, "velmora-player: no window (%s); rendering off-screen\n", error.c_str());
        headless = true;
    }
    if (!headless) {
        // SDL turns touches into mouse events too; the shell maps both itself.
        sdlapi().SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        sdlapi().SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        if (sdlapi().Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "velmora-player: no window (%s); rendering off-screen\n", sdlapi().GetError());
            headless = true;
        } else if (const char* driver = sdlapi().GetCurrentVideoDriver(); !showsWindows(driver)) {
            std::fprintf(stderr, "velmora-player: no window (%s); rendering off-screen\n",
                         noWindowReason(driver).c_str());
            sdlapi().Quit();
            headless = true;
        } else {
            auto w = SdlWindowSurface::create("Velmora", pixelWidth, pixelHeight, &error);
            if (!w) {
                std::fprintf(stderr, "velmora-player: %s; rendering off-screen\n", error.c_str());
                sdlapi().Quit();
                headless = true;
            } else {
                chosen->window = w.get();
                chosen->surface = std::move(w);
            }
        }
    }
    if (headless) {
        // Mesa's driver loads meanwhile; the scripts wait for it at their
        // first texture, the first frame at the latest.
        chosen->surface = glsurface_startHeadless(pixelWidth, pixelHeight, offscreenFailed);
        if (!chosen->surface)
            return false;
    }
    // The host makes the context current under its frame lock.
    chosen->surface->release();
    return true;
}
