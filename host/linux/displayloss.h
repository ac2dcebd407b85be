#pragma once

struct SDL_Window;

// When the X server goes away under the window (a log-out, a server that
// crashed or was stopped), Xlib's default ends the process with exit(1) from
// inside whichever call met it: no exit listener runs and the exit handlers
// meet the engine's threads at work. Watched, the loss is said in one line on
// standard error instead and Xlib's later calls on that display return at
// once; the shell then ends the run as at a first signal: no further frame,
// the exit listeners run to their end, with nothing drawn.
//
// Before SDL opens the display: while the window is in the making, a loss
// met on this thread would leave SDL's start going on against a dead
// connection, and nothing of the game has run yet: it is said in the same
// line and the run ends there with status 1 by the host's way out
// (host_exit: the workers stopped first), never by Xlib's exit. Until
// displayloss_watch, or displayloss_noWindow when none is had. Main thread.
void displayloss_watchMaking();
void displayloss_noWindow();

// The display of SDL's window (libX11, which SDL has loaded); nothing for a
// window on another system, or a libX11 older than 1.7. Main thread, as
// soon as the window is made.
void displayloss_watch(SDL_Window* window);

// The display has gone. Any thread.
bool displayloss_happened();

// Right before the window is taken down, which waits on the server's
// answers: whether its display is still there. The loss may have passed
// unseen (nothing of the window is asked while the exit listeners run);
// one whose connection has hung up is lost, and so is one that has not
// answered a new connection within its bound (a stopped server), said in
// one line too. True for a window not watched. Main thread.
bool displayloss_stillAnswers();
