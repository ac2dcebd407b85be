#pragma once

// How SIGINT, SIGTERM and SIGHUP end a run of the player.
//
// The first signal asks the run to end (PlayerHost::endRunSoon): the shell
// runs no frame after the current one, the exit listeners run to their end
// and the run ends as a normal one. Until the exit listeners start, a script
// that makes no step for a second after it (an endless loop in a frame or
// in the start) is interrupted, as the standalone interpreter does, and
// again each second that passes without a step; nothing interrupts the exit
// listeners. A second signal ends the process at once: the engine's
// buffered writes reach their files, the shell's last cleanup runs, then
// _exit(128 + signal). The same signal again within a quarter of a second
// of the first is that first one delivered twice (`timeout` signals the
// player and its process group), not a second, and so is a SIGHUP then (a
// session's end sends SIGTERM and SIGHUP at once). Started under nohup,
// the player leaves SIGHUP ignored.
//
// While the main thread waits on the window's display (the window being
// made, or taken down after the exit listeners), a first signal ends the
// process at once with the status the wait names: Xlib waits for a server's
// answer without end and without giving way to signals.
//
// Threads: the handlers run on any thread and only touch atomics and write
// to the watchdog's pipe; the watchdog thread does the rest. It is started
// before the player's other threads and stopped before the exit handlers
// run.

// The first thing the player does: a signal that comes while it starts
// ends it as one that comes later does, never by the default action.
void watchdog_installHandlers();

// A first signal has come. Any thread.
bool watchdog_signalled();

// The main thread has ended a step of the run (the start, a frame, ...): a
// script busy past a signal is one in a step that does not end.
void watchdog_stepDone();

// The main thread waits on the window's display while this lives: a first
// signal then ends the process with `status`, after the engine's buffered
// writes and the last cleanup where the watchdog runs (once it has stopped,
// the waiter has done both before). Main thread.
class DisplayWait
{
public:
    explicit DisplayWait(int status);
    ~DisplayWait();
    DisplayWait(const DisplayWait&) = delete;
    DisplayWait& operator=(const DisplayWait&) = delete;
};

class Watchdog
{
public:
    // lastCleanup (may be null) runs on the watchdog's thread before a
    // second signal ends the process.
    explicit Watchdog(void (*lastCleanup)());
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // The exit listeners start (ending the step before them): from here no
    // interrupt cuts them, whenever the first signal came; a second signal
    // still ends the process.
    void holdInterrupts();
    // Ends the thread; a second signal from here just ends the process.
    void stop();
};
