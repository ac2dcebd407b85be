#pragma once

// What the running host offers the binders: the frame-rate setting and the
// end of the process. The shell connects them to its frame clock and to its
// orderly exit; until then they only store the rate and call exit.

// The frame rate the project asked for (60 at start). 60 and 30 set the
// display clock's interval to 1 and 2 refreshes; other values are only
// stored and reported.
int getFps();
void setFps(int fps);

// Ends the process with status 0 (a normal end).
void exitApplication();

typedef void (*host_FrameIntervalHandler)(int interval);
typedef void (*host_ExitHandler)(int status);

// Null restores the default (no frame clock; std::exit).
void host_setFrameIntervalHandler(host_FrameIntervalHandler handler);
void host_setExitHandler(host_ExitHandler handler);

// Ends the process through the exit handler with the given status.
void host_exit(int status);
