#include "displayloss.h"

#include <poll.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "displayprobe.h"
#include "hostservices.h"
#include "lazylibrary.h"
#include "sdlapi.h"

// After every other header: it brings in Xlib's names.
#include <SDL_syswm.h>

namespace {

struct X11Api
{
    decltype(&::XSetIOErrorHandler) XSetIOErrorHandler = nullptr;
    decltype(&::XSetIOErrorExitHandler) XSetIOErrorExitHandler = nullptr;
    decltype(&::XDisplayString) XDisplayString = nullptr;
    decltype(&::XConnectionNumber) XConnectionNumber = nullptr;
};

LazyApi<X11Api> s_x11;
std::atomic<bool> s_lost{false};
Display* s_display = nullptr;
// The thread making the window, while it does.
std::atomic<std::thread::id> s_making{};

// Xlib's report of the loss, once, in the player's words. Any thread that
// met it.
int ioError(Display* display)
{
    if (!s_lost.exchange(true)) {
        const char* name = s_x11.api().XDisplayString(display);
        std::fprintf(stderr, "velmora-player: the X display %s was lost; the run ends\n", name ? name : "");
    }
    if (display != s_display && s_making.load() == std::this_thread::get_id())
        host_exit(1);
    return 0;
}

bool loadX11()
{
    return s_x11.load(
        [](X11Api& api, std::string* error) {
            static LazyLibrary x11(VELMORA_SONAME_X11);
            return x11.resolve(api.XSetIOErrorHandler, "XSetIOErrorHandler", error) &&
                   x11.resolve(api.XSetIOErrorExitHandler, "XSetIOErrorExitHandler", error) &&
                   x11.resolve(api.XDisplayString, "XDisplayString", error) &&
                   x11.resolve(api.XConnectionNumber, "XConnectionNumber", error);
        },
        nullptr);
}

// Returning is what keeps the process: Xlib's calls on the display then
// return at once.
void ioErrorExit(Display*, void*) {}

} // namespace

void displayloss_watchMaking()
{
    if (!loadX11())
        return;
    s_making = std::this_thread::get_id();
    s_x11.api().XSetIOErrorHandler(ioError);
}

void displayloss_noWindow()
{
    s_making = std::thread::id();
}

void displayloss_watch(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window && sdlapi().GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && loadX11()) {
        s_x11.api().XSetIOErrorHandler(ioError);
        s_x11.api().XSetIOErrorExitHandler(info.info.x11.display, ioErrorExit, nullptr);
        s_display = info.info.x11.display;
    }
    s_making = std::thread::id();
}

bool displayloss_happened()
{
    return s_lost.load();
}

bool displayloss_stillAnswers()
{
    if (s_lost)
        return false;
    if (!s_display)
        return true;
    // Looked at in the kernel only: Xlib's buffers stay as they are.
    pollfd connection{s_x11.api().XConnectionNumber(s_display), POLLRDHUP, 0};
    if (poll(&connection, 1, 0) > 0 && (connection.revents & (POLLRDHUP | POLLHUP | POLLERR))) {
        ioError(s_display);
        return false;
    }
    const char* name = s_x11.api().XDisplayString(s_display);
    if (name && displayprobe_ask(name) == DisplayAnswer::Silent && !s_lost.exchange(true)) {
        std::fprintf(stderr, "velmora-player: the X display %s does not answer; the run ends\n", name);
        return false;
    }
    return !s_lost;
}
