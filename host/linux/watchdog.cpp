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
#include "luaapplication.h"
#include "playerhost.h"

namespace {

// `timeout` sends its signal to the player and then to its process group:
// the two arrive microseconds apart.
constexpr int64_t kSameSignalNs = 250'000'000;

// What wakes the watchdog (a write is all a handler may safely do): a
// signal number is the second signal.
constexpr unsigned char kEnd = 0;
constexpr unsigned char kFirstSignal = 0xff;
constexpr unsigned char kHold = 0xfe;

std::atomic<int> firstSignal{0};
// 0 until the first handler has read the clock.
std::atomic<int64_t> firstSignalAt{0};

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
        // Without its watchdog the run just ends after the frame.
        wake(kFirstSignal);
    } else if (first == signal && (firstSignalAt == 0 || at - firstSignalAt < kSameSignalNs)) {
        // The first one again.
    } else if (!wake(static_cast<unsigned char>(signal))) {
        _exit(128 + signal);
    }
    errno = savedErrno;
}

// After the first signal and until the exit listeners start, every second
// that passes without a step interrupts the script that runs. A second
// signal ends the process: the engine's buffered writes (a save opened "w"
// would be left empty) reach their files and the shell cleans up, then the
// fast exit.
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
                LuaApplication::interruptScripts(steps, now);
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
            watching = !held;
            seen = steps.load(std::memory_order_relaxed);
        } else {
            gvfs_fflush(nullptr);
            if (lastCleanup)
                lastCleanup();
            _exit(128 + byte);
        }
    }
}

std::thread watchdogThread;

} // namespace

void watchdog_installHandlers()
{
    struct sigaction action{};
    action.sa_handler = onSignal;
    // One handler at a time on a thread; a read or write under way goes on.
    sigemptyset(&action.sa_mask);
    sigaddset(&action.sa_mask, SIGINT);
    sigaddset(&action.sa_mask, SIGTERM);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool watchdog_signalled()
{
    return firstSignal != 0;
}

void watchdog_stepDone()
{
    steps.fetch_add(1, std::memory_order_relaxed);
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
