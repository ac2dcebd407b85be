/*
 * Works on the X display's windows through libX11, loaded at run time with dlopen and its
 * functions looked up by name. Each call opens its own connection and finds a top-level window by
 * title among the root's children. It can then ask that window to close, give it the input focus
 * or read its pixels into an RGBA image; another call asks the server for an extension. Every call
 * returns false or 0 when libX11 or the display cannot be had.
 */
#include "xwindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <cstring>

namespace {

// libX11 and a connection to the display, for one call.
struct X11
{
    // A null handle makes every function() null, so display stays null and each caller gives up at
    // its display check.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    Display* display = nullptr;

    template <class F>
    F* function(const char* name)
    {
        // F is the Xlib function's own type, as decltype gives it, so each call through the
        // pointer is checked against that prototype.
        return library ? reinterpret_cast<F*>(dlsym(library, name)) : nullptr;
    }

    X11()
    {
        // A null name opens the display named by the DISPLAY environment variable, as Xlib does.
        if (auto* open = function<decltype(XOpenDisplay)>("XOpenDisplay"))
            display = open(nullptr);
    }
    // The display is closed before the library goes, since XCloseDisplay lives in it.
    ~X11()
    {
        if (display)
            function<decltype(XCloseDisplay)>("XCloseDisplay")(display);
        if (library)
            dlclose(library);
    }
};

int channel(unsigned long pixel, unsigned long mask)
{
    // Masks the channel out and shifts it down by the mask's trailing zeros: mask 0x00ff00 on
    // pixel 0x123456 gives 0x34. A zero mask gives 0 without counting zeros of 0.
    return mask ? static_cast<int>((pixel & mask) >> __builtin_ctzl(mask)) : 0;
}

// The top-level window titled `name` (no window manager: the root's
// children); 0 when there is none.
Window topLevel(X11& x, const char* name)
{
    auto queryTree = x.function<decltype(XQueryTree)>("XQueryTree");
    auto fetchName = x.function<decltype(XFetchName)>("XFetchName");
    auto xfree = x.function<decltype(XFree)>("XFree");
    Window root, parent, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (queryTree(x.display, DefaultRootWindow(x.display), &root, &parent, &children, &count)) {
        // Stops at the first child with that title.
        for (unsigned int i = 0; i < count && !found; ++i) {
            char* title = nullptr;
            // XFetchName can succeed and still leave title null when no name is set; only a real
            // title is compared and freed.
            if (fetchName(x.display, children[i], &title) && title) {
                if (std::strcmp(title, name) == 0)
                    found = children[i];
                xfree(title);
            }
        }
        if (children)
            xfree(children);
    }
    return found;
}

} // namespace

namespace {

// WM_DELETE_WINDOW to the window, as a window manager's close button sends it.
void askToClose(X11& x, Window window)
{
    auto internAtom = x.function<decltype(XInternAtom)>("XInternAtom");
    auto sendEvent = x.function<decltype(XSendEvent)>("XSendEvent");
    auto flush = x.function<decltype(XFlush)>("XFlush");
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = internAtom(x.display, "WM_PROTOCOLS", False);
    // Format 32 makes data.l hold the atom and the timestamp.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(internAtom(x.display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    sendEvent(x.display, window, False, NoEventMask, &event);
    flush(x.display);
}

} // namespace

// True once a window of that name was found and sent the request, not once it has closed.
bool xwindow_close(const char* name)
{
    X11 x;
    if (!x.display)
        return false;
    const Window found = topLevel(x, name);
    if (found)
        askToClose(x, found);
    return found != 0;
}

bool xwindow_closeWindow(unsigned long window)
{
    X11 x;
    if (!x.display || !window)
        return false;
    askToClose(x, window);
    return true;
}

unsigned long xwindow_find(const char* name)
{
    X11 x;
    return x.display ? topLevel(x, name) : 0;
}

bool xwindow_focus(const char* name)
{
    X11 x;
    if (!x.display)
        return false;
    // A null name focuses None, so no window has the focus; XSync waits for the server to apply
    // it.
    const Window found = name ? topLevel(x, name) : None;
    if (name && !found)
        return false;
    x.function<decltype(XSetInputFocus)>("XSetInputFocus")(x.display, found, RevertToNone, CurrentTime);
    x.function<decltype(XSync)>("XSync")(x.display, False);
    return true;
}

bool xwindow_read(unsigned long window, GLImage* image)
{
    X11 x;
    if (!x.display)
        return false;
    auto getAttributes = x.function<decltype(XGetWindowAttributes)>("XGetWindowAttributes");
    auto getImage = x.function<decltype(XGetImage)>("XGetImage");
    XWindowAttributes attributes;
    if (!getAttributes(x.display, window, &attributes))
        return false;
    XImage* read = getImage(x.display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!read)
        return false;
    image->width = attributes.width;
    image->height = attributes.height;
    // Four bytes a pixel: a 320 x 480 window takes 614400.
    image->rgba.resize(static_cast<size_t>(image->width) * image->height * 4);
    for (int y = 0; y < image->height; ++y) {
        for (int i = 0; i < image->width; ++i) {
            // get_pixel deals with the image's depth and byte order; the masks then split the
            // pixel into channels, with alpha always opaque.
            const unsigned long pixel = read->f.get_pixel(read, i, y);
            uint8_t* to = &image->rgba[(static_cast<size_t>(y) * image->width + i) * 4];
            to[0] = static_cast<uint8_t>(channel(pixel, read->red_mask));
            to[1] = static_cast<uint8_t>(channel(pixel, read->green_mask));
            to[2] = static_cast<uint8_t>(channel(pixel, read->blue_mask));
            to[3] = 255;
        }
    }
    read->f.destroy_image(read);
    return true;
}

bool xwindow_hasExtension(const char* name)
{
    X11 x;
    if (!x.display)
        return false;
    auto query = x.function<decltype(XQueryExtension)>("XQueryExtension");
    int opcode = 0, event = 0, error = 0;
    // Only whether the server has the extension is kept; its opcode, first event and first error
    // are dropped.
    return query(x.display, name, &opcode, &event, &error) != 0;
}
