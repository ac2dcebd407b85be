#include "watchdog.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <thread>

#include "gvfs.h"
#include "playerhost.h"
#include "scriptinterrupt.h"

namespace {

// A closed terminal or a session's end hangs up; the others ask to stop.
constexpr int kHandled[] = {SIGINT, SIGTERM, SIGHUP};

// `timeout` sends its signal to the player and then to its process group:
// the two arrive microseconds apart. A session's end sends SIGTERM and then
// SIGHUP.
constexpr int64_t kSameSignalNs = 250'000'000;

// What wakes the watchdog (a write is all a handler may safely do): a
// signal number is the second signal.
constexpr unsigned char kEnd = 0;
constexpr unsigned char kFirstSignal = 0xff;
constexpr unsigned char kHold = 0xfe;

std::atomic<int> firstSignal{0};
// 0 until the first handler has read the clock.
std::atomic<int64_t> firstSignalAt{0};

// The status a display wait ends the process with; -1 outside one.
std::atomic<int> displayWaitStatus{-1};

int wakePipe[2] = {-1, -1};
std::atomic<bool> listening{false};
void (*lastCleanup)() = nullptr;

// The watchdog's interrupt names the step it was meant for and is dropped
// by the hook once that step has ended, so none reaches a later step and a
// step costs one atomic add.
std::atomic<uint64_t> steps{0};

int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

bool wake(unsigned char byte)
{
    return listening && write(wakePipe[1], &byte, 1) == 1;
}

void onSignal(int signal)
{
    const int savedErrno = errno;
    const int64_t at = monotonicNs();
    int first = 0;
    if (firstSignal.compare_exchange_strong(first, signal)) {
        firstSignalAt = at;
        PlayerHost::endRunSoon();
        // Without its watchdog the run just ends after the frame, or at
        // once in a display wait.
        if (!wake(kFirstSignal) && displayWaitStatus >= 0)
            _exit(displayWaitStatus);
    } else if ((first == signal || signal == SIGHUP) && (firstSignalAt == 0 || at - firstSignalAt < kSameSignalNs)) {
        // The first one again, or the hang-up that a session's end sends
        // right after its SIGTERM.
    } else if (!wake(static_cast<unsigned char>(signal))) {
        _exit(128 + signal);
    }
    errno = savedErrno;
}

// The engine's buffered writes (a save opened "w" would be left empty)
// reach their files and the shell cleans up, then the fast exit.
[[noreturn]] void endNow(int status)
{
    gvfs_fflush(nullptr);
    if (lastCleanup)
        lastCleanup();
    _exit(status);
}

// After the first signal and until the exit listeners start, every second
// that passes without a step interrupts the script that runs. A second
// signal ends the process, and so does a first one in a display wait.
void watch()
{
    bool watching = false;
    bool held = false;
    uint64_t seen = 0;
    for (;;) {
        pollfd wakeUp{wakePipe[0], POLLIN, 0};
        const int ready = poll(&wakeUp, 1, watching ? 1000 : -1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            const uint64_t now = steps.load(std::memory_order_relaxed);
            if (now == seen)
                scriptinterrupt_interrupt(steps, now);
            seen = now;
            continue;
        }
        unsigned char byte = kEnd;
        ssize_t n;
        do {
            n = read(wakePipe[0], &byte, 1);
        } while (n < 0 && errno == EINTR);
        if (n != 1 || byte == kEnd)
            return;
        if (byte == kHold) {
            held = true;
            watching = false;
        } else if (byte == kFirstSignal) {
            if (const int status = displayWaitStatus; status >= 0)
                endNow(status);
            watching = !held;
            seen = steps.load(std::memory_order_relaxed);
        } else {
            endNow(128 + byte);
        }
    }
}

// Never destroyed: a thread object still joinable when the exit handlers
// destroy it ends the process ("terminate called"), and a way out the
// player does not take itself (a library's exit) must not come to that.
std::thread& watchdogThread = *new std::thread;

} // namespace

void watchdog_installHandlers()
{
    struct sigaction action{};
    action.sa_handler = onSignal;
    // One handler at a time on a thread; a read or write under way goes on.
    sigemptyset(&action.sa_mask);
    for (const int signal : kHandled)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : kHandled) {
        // Started under nohup: hang-ups stay ignored, as asked.
        struct sigaction inherited{};
        if (signal == SIGHUP && sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
            continue;
        sigaction(signal, &action, nullptr);
    }
}

bool watchdog_signalled()
{
    return firstSignal != 0;
}

void watchdog_stepDone()
{
    steps.fetch_add(1, std::memory_order_relaxed);
}

DisplayWait::DisplayWait(int status)
{
    displayWaitStatus = status;
}

DisplayWait::~DisplayWait()
{
    displayWaitStatus = -1;
}

Watchdog::Watchdog(void (*cleanup)())
{
    if (watchdogThread.joinable() || pipe2(wakePipe, O_CLOEXEC) != 0)
        return;
    lastCleanup = cleanup;
    try {
        watchdogThread = std::thread(watch);
    } catch (const std::system_error&) {
        return; // no thread: a second signal ends the run as it is
    }
    listening = true;
    // A signal that came before the watchdog listened.
    if (watchdog_signalled())
        wake(kFirstSignal);
}

Watchdog::~Watchdog()
{
    stop();
}

void Watchdog::holdInterrupts()
{
    wake(kHold);
    watchdog_stepDone();
}

void Watchdog::stop()
{
    if (!watchdogThread.joinable())
        return;
    listening = false;
    const unsigned char end = kEnd;
    if (write(wakePipe[1], &end, 1) == 1)
        watchdogThread.join();
    else
        watchdogThread.detach();
}
