#pragma once

// Asks the top-level X window titled `name` on $DISPLAY to close, as a
// window manager's close button does (WM_DELETE_WINDOW). False when there
// is no display, no libX11 or no such window. libX11 is loaded at run time:
// the tests link no X library of their own.
bool xwindow_close(const char* name);
