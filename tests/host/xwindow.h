#pragma once

// X windows as the server sees them, on $DISPLAY. libX11 is loaded at run
// time: the tests link no X library of their own. Each call is false when
// there is no display or no libX11.

#include "glsurface.h"

// Asks the top-level X window titled `name` to close, as a window manager's
// close button does (WM_DELETE_WINDOW). False when there is no such window.
bool xwindow_close(const char* name);
// The same for that window, where several have one title.
bool xwindow_closeWindow(unsigned long window);

// Gives the keyboard focus to the top-level window titled `name`, as a
// player's click on it does, or to no window at all (null): the window that
// had it loses it. False when there is no such window.
bool xwindow_focus(const char* name);

// The top-level X window titled `name`; 0 when there is none.
unsigned long xwindow_find(const char* name);

// What the window shows, read back from the server: its pixels as RGBA
// (alpha 255), rows top to bottom.
bool xwindow_read(unsigned long window, GLImage* image);

// Whether the server offers the extension (as "MIT-SHM").
bool xwindow_hasExtension(const char* name);
