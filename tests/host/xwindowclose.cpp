/*
 * Asks a named top-level X window to close, as a window manager's close button does, without
 * linking libX11: the library is loaded with dlopen and each Xlib function is looked up by name.
 * It opens the display named by $DISPLAY and walks the root window's direct children, comparing
 * each title from XFetchName with `name`. The first match is sent a WM_PROTOCOLS client message
 * carrying the WM_DELETE_WINDOW atom. The display and the library are closed on every path out.
 */
#include "xwindowclose.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstring>

bool xwindow_close(const char* name)
{
    // RTLD_LOCAL keeps libX11's symbols out of the global namespace, so nothing else in the test
    // process binds to them.
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!x11)
        return false;
    // The Xlib header supplies only the types here; each dlsym result is cast to the declared
    // function type so the calls below are type-checked.
    auto openDisplay = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(x11, "XOpenDisplay"));
    auto closeDisplay = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(x11, "XCloseDisplay"));
    auto queryTree = reinterpret_cast<decltype(&XQueryTree)>(dlsym(x11, "XQueryTree"));
    auto fetchName = reinterpret_cast<decltype(&XFetchName)>(dlsym(x11, "XFetchName"));
    auto internAtom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(x11, "XInternAtom"));
    auto sendEvent = reinterpret_cast<decltype(&XSendEvent)>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<decltype(&XFlush)>(dlsym(x11, "XFlush"));
    auto xfree = reinterpret_cast<decltype(&XFree)>(dlsym(x11, "XFree"));
    Display* display = openDisplay ? openDisplay(nullptr) : nullptr;
    if (!display) {
        dlclose(x11);
        return false;
    }
    // Top-level windows (no window manager: the root's children).
    Window root, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (queryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* title = nullptr;
            // A title is used only when XFetchName succeeds and hands back a non-null string, and
            // every title fetched is freed whether it matched or not.
            if (fetchName(display, children[i], &title) && title) {
                if (std::strcmp(title, name) == 0)
                    found = children[i];
                xfree(title);
            }
        }
        if (children)
            xfree(children);
    }
    if (found) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = found;
        event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
        // Format 32 makes the payload five longs: data.l[0] carries the WM_DELETE_WINDOW atom and
        // data.l[1] the timestamp.
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        // With an empty event mask and no propagation, the X server delivers the event to the
        // client that created the window.
        sendEvent(display, found, False, NoEventMask, &event);
        flush(display);
    }
    closeDisplay(display);
    dlclose(x11);
    // True means the request was sent, not that the window has closed.
    return found != 0;
}

