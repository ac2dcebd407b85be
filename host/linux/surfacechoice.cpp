#include "surfacechoice.h"

#include "sdlapi.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "displayloss.h"
#include "displayprobe.h"
#include "hostservices.h"
#include "sdlwindowsurface.h"
#include "watchdog.h"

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

// SDL asked to open $DISPLAY: its X driver is the first it tries.
bool opensX11()
{
    const char* display = std::getenv("DISPLAY");
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    return display && *display && (!asked || !*asked || std::string(asked) == "x11");
}

// A display that takes the connection and never answers would hold SDL's
// start for ever: it is asked first, within a bound.
bool silentDisplay()
{
    if (!opensX11() || displayprobe_ask(std::getenv("DISPLAY")) != DisplayAnswer::Silent)
        return false;
    std::fprintf(stderr,
                 "velmora-player: no window (the display server at DISPLAY=%s has not answered in %lld seconds); "
                 "rendering off-screen\n",
                 std::getenv("DISPLAY"),
                 static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(kDisplayAnswerBound).count()));
    return true;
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
    // A signal while the display holds the start (SDL waits on it without
    // end) ends the start there; one that came before makes no window.
    std::optional<DisplayWait> waiting;
    if (!headless) {
        waiting.emplace(0);
        headless = watchdog_signalled() || silentDisplay();
    }
    if (!headless) {
        // SDL turns touches into mouse events too; the shell maps both itself.
        sdlapi().SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
        sdlapi().SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
        // The display may go while SDL opens it and the window is made.
        displayloss_watchMaking();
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
                displayloss_watch(w->window());
                chosen->window = w.get();
                chosen->surface = std::move(w);
            }
        }
        if (headless)
            displayloss_noWindow();
    }
    waiting.reset();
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
