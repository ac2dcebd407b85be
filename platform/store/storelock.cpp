#include "storelock.h"

#include "storewriter.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The signal that cuts a wait at its bound: a real-time one, which nothing
// else of the player's uses, sent by a timer to the waiting thread alone.
int alarmSignal()
{
    return SIGRTMIN + 7;
}

void onAlarm(int) {}

// The handler, installed once, without SA_RESTART: the wait it interrupts
// returns EINTR and looks at the clock.
bool installAlarm()
{
    static const bool installed = [] {
        struct sigaction action{};
        action.sa_handler = onAlarm;
        sigemptyset(&action.sa_mask);
        return sigaction(alarmSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// Interrupts the calling thread's blocking calls from the deadline on (and
// every 20 ms after it, so that one that began just after the first signal
// is interrupted too) while it lives.
class WaitAlarm
{
public:
    explicit WaitAlarm(Clock::time_point deadline)
    {
        if (!installAlarm()) {
            error_ = errno;
            return;
        }
        sigset_t mine;
        sigemptyset(&mine);
        sigaddset(&mine, alarmSignal());
        pthread_sigmask(SIG_UNBLOCK, &mine, &saved_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = alarmSignal();
        event._sigev_un._tid = gettid(); // sigev_notify_thread_id, which this glibc does not name
        if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) {
            error_ = errno;
            pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
            return;
        }
        // The steady clock is the monotonic one.
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
        itimerspec when{};
        when.it_value.tv_sec = static_cast<time_t>(since / 1000000000);
        when.it_value.tv_nsec = static_cast<long>(since % 1000000000);
        when.it_interval.tv_nsec = 20 * 1000 * 1000;
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0)
            when.it_value.tv_nsec = 1; // zero would disarm it
        if (timer_settime(timer_, TIMER_ABSTIME, &when, nullptr) != 0) {
            error_ = errno;
            timer_delete(timer_);
            pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
            return;
        }
        armed_ = true;
    }
    ~WaitAlarm()
    {
        if (!armed_)
            return;
        // A signal sent before this is taken on the way back from the call.
        timer_delete(timer_);
        pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
    }
    WaitAlarm(const WaitAlarm&) = delete;
    WaitAlarm& operator=(const WaitAlarm&) = delete;

    bool armed() const { return armed_; }
    int error() const { return error_; }

private:
    timer_t timer_{};
    sigset_t saved_{};
    bool armed_ = false;
    int error_ = 0;
};

// How a wait ended.
enum class Waited
{
    Had,
    TimedOut,
    Failed, // errno says why
};

// Runs tryOnce (without blocking), then, while it would block, block (which
// waits in the kernel) until the deadline.
template <typename TryOnce, typename Block>
Waited waitUntil(Clock::time_point deadline, TryOnce tryOnce, Block block)
{
    if (tryOnce() == 0)
        return Waited::Had;
    if (errno != EWOULDBLOCK && errno != EAGAIN && errno != EACCES && errno != EINTR)
        return Waited::Failed;
    if (Clock::now() >= deadline)
        return Waited::TimedOut;
    const WaitAlarm alarm(deadline);
    if (!alarm.armed()) {
        errno = alarm.error();
        return Waited::Failed;
    }
    for (;;) {
        if (block() == 0)
            return Waited::Had;
        if (errno != EINTR)
            return Waited::Failed;
        if (Clock::now() >= deadline)
            return Waited::TimedOut;
    }
}

Waited waitForFlock(int fd, Clock::time_point deadline)
{
    return waitUntil(
        deadline, [fd] { return flock(fd, LOCK_EX | LOCK_NB); }, [fd] { return flock(fd, LOCK_EX); });
}

int byteLock(int fd, int command, short type, long long at)
{
    struct flock range{};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(at);
    range.l_len = 1;
    return fcntl(fd, command, &range);
}

Waited waitForByte(int fd, long long at, Clock::time_point deadline)
{
    return waitUntil(
        deadline, [fd, at] { return byteLock(fd, F_OFD_SETLK, F_WRLCK, at); },
        [fd, at] { return byteLock(fd, F_OFD_SETLKW, F_WRLCK, at); });
}

void unlockByte(int fd, long long at)
{
    byteLock(fd, F_OFD_SETLK, F_UNLCK, at);
}

// The turns file's words: the next ticket, and the writes made.
constexpr long long kCounterByte = 0;
constexpr off_t kNextTicketAt = 0;
constexpr off_t kWritesAt = 8;
// The byte of ticket n is kTicketBytes + n.
constexpr long long kTicketBytes = 16;

uint64_t readWord(int fd, off_t at)
{
    uint64_t value = 0;
    if (pread(fd, &value, sizeof value, at) != static_cast<ssize_t>(sizeof value))
        return 0; // a new file
    return value;
}

bool writeWord(int fd, off_t at, uint64_t value)
{
    return pwrite(fd, &value, sizeof value, at) == static_cast<ssize_t>(sizeof value);
}

// The store's turns file, made when missing: only a file of this user's in
// the store's own folder of copies, never through a link. -1 when there is
// none to be had (the store cannot be written, say): the run then waits
// for the folder alone.
int openTurns(int folderFd)
{
    if (mkdirat(folderFd, kStoreCopiesFolder, 0700) != 0 && errno != EEXIST)
        return -1;
    const int copies = openat(folderFd, kStoreCopiesFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (copies < 0)
        return -1;
    struct stat st;
    int fd = -1;
    if (fstat(copies, &st) == 0 && st.st_uid == geteuid())
        fd = openat(copies, ".turns", O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    ::close(copies);
    if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())) {
        ::close(fd);
        fd = -1;
    }
    return fd;
}

std::string secondsText(std::chrono::milliseconds wait)
{
    char text[32];
    snprintf(text, sizeof text, "%g s", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

// Why a wait that timed out refused the write: one run kept the lock all
// along, or others had their turns and this one's did not come.
StoreResult timedOut(const std::string& folder, std::chrono::milliseconds waited, uint64_t writesMeanwhile)
{
    if (writesMeanwhile == 0)
        return StoreResult::failed(ETIMEDOUT, "another run of the game kept the store locked past " +
                                                  secondsText(waited) + " (" + folder + ")");
    const std::string times = writesMeanwhile == 1 ? "once" : std::to_string(writesMeanwhile) + " times";
    return StoreResult::failed(ETIMEDOUT, "other runs of the game wrote the store " + times + " in the " +
                                              secondsText(waited) + " this run waited for its turn (" + folder + ")");
}

// The waits of this process's writes for the lock: their time in all, and
// the start of the one under way.
storewriter::Mutex s_waitedMutex;
Clock::duration s_waited{0};
std::optional<Clock::time_point> s_waitingSince;
// This thread's StoreLockBound: the waits when its write was asked.
thread_local std::optional<Clock::duration> t_waitedWhenAsked;

// Under s_waitedMutex.
Clock::duration waitedBy(Clock::time_point now)
{
    return s_waited + (s_waitingSince ? now - *s_waitingSince : Clock::duration(0));
}

// A wait for the lock, counted while it lives.
class CountedWait
{
public:
    CountedWait()
    {
        std::lock_guard<storewriter::Mutex> lock(s_waitedMutex);
        if (!s_waitingSince) {
            s_waitingSince = Clock::now();
            mine_ = true;
        }
    }
    ~CountedWait()
    {
        if (!mine_)
            return;
        std::lock_guard<storewriter::Mutex> lock(s_waitedMutex);
        s_waited += Clock::now() - *s_waitingSince;
        s_waitingSince.reset();
    }
    CountedWait(const CountedWait&) = delete;
    CountedWait& operator=(const CountedWait&) = delete;

private:
    bool mine_ = false;
};

// The writes counted since a run took its ticket (the file made again
// meanwhile counts from 0).
uint64_t writesSince(int fd, uint64_t before)
{
    const uint64_t now = readWord(fd, kWritesAt);
    return now >= before ? now - before : now;
}

} // namespace

std::optional<StoreLock> StoreLock::take(const std::string& folder, std::chrono::milliseconds wait,
                                         StoreResult* result)
{
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) {
        const int error = errno;
        *result = StoreResult::failed(error, strerror(error));
        return std::nullopt;
    }
    if (wait.count() <= 0) {
        if (flock(folderFd, LOCK_EX | LOCK_NB) == 0)
            return StoreLock(folder, folderFd, -1);
        const int error = errno;
        ::close(folderFd);
        *result = StoreResult::failed(error, strerror(error));
        return std::nullopt;
    }
    const Clock::time_point start = Clock::now();
    Clock::time_point deadline = start + wait;
    std::chrono::milliseconds bound = wait;
    if (const std::optional<Clock::time_point> end = storefile_lockDeadline(); end && *end < deadline) {
        deadline = *end;
        // The run is ending: the wait is what is left of its bound, in tenths.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*end - start);
        bound = std::chrono::milliseconds(std::max<long long>(0, (left.count() + 50) / 100 * 100));
    }
    // The waits of the writes before it were its own too: the call that
    // asked it waits one bound in all.
    if (const std::optional<Clock::time_point> end = StoreLockBound::endOf(start, wait); end && *end < deadline)
        deadline = *end;
    const CountedWait counted;

    int turnsFd = openTurns(folderFd);
    long long ticket = -1;
    uint64_t writesBefore = 0;
    const auto fail = [&](Waited how) {
        const int error = errno;
        const uint64_t writes = turnsFd >= 0 ? writesSince(turnsFd, writesBefore) : 0;
        if (turnsFd >= 0)
            ::close(turnsFd); // hands the turn on
        ::close(folderFd);
        *result = how == Waited::TimedOut ? timedOut(folder, bound, writes)
                                          : StoreResult::failed(error, "cannot wait for the store's lock: " +
                                                                           std::string(strerror(error)));
        return std::nullopt;
    };
    if (turnsFd >= 0) {
        // A ticket, and its byte held, under the counter's lock: the next
        // ticket's run finds this one's byte held until this run is done.
        const Waited counter = waitForByte(turnsFd, kCounterByte, deadline);
        if (counter == Waited::TimedOut)
            return fail(counter);
        const uint64_t next = counter == Waited::Had ? readWord(turnsFd, kNextTicketAt) : 0;
        writesBefore = readWord(turnsFd, kWritesAt);
        if (counter == Waited::Had &&
            byteLock(turnsFd, F_OFD_SETLK, F_WRLCK, kTicketBytes + static_cast<long long>(next)) == 0 &&
            writeWord(turnsFd, kNextTicketAt, next + 1)) {
            ticket = static_cast<long long>(next);
            unlockByte(turnsFd, kCounterByte);
        } else {
            // No turns here (a file system without these locks, a file that
            // cannot be written, a full disk): the folder alone.
            ::close(turnsFd);
            turnsFd = -1;
        }
    }
    if (ticket > 0) {
        // The turn before this one done: its run let its byte go, or ended.
        const Waited before = waitForByte(turnsFd, kTicketBytes + ticket - 1, deadline);
        if (before != Waited::Had)
            return fail(before);
        unlockByte(turnsFd, kTicketBytes + ticket - 1);
    }
    const Waited had = waitForFlock(folderFd, deadline);
    if (had != Waited::Had)
        return fail(had);
    return StoreLock(folder, folderFd, turnsFd);
}

StoreLock::StoreLock(std::string folder, int folderFd, int turnsFd)
    : folder_(std::move(folder)), folderFd_(folderFd), turnsFd_(turnsFd)
{
}

StoreLock::StoreLock(StoreLock&& other) noexcept
    : folder_(std::move(other.folder_)), folderFd_(other.folderFd_), turnsFd_(other.turnsFd_)
{
    other.folderFd_ = -1;
    other.turnsFd_ = -1;
}

StoreLock::~StoreLock()
{
    if (folderFd_ < 0)
        return;
    ::close(folderFd_); // lets the folder go
    if (turnsFd_ >= 0)
        ::close(turnsFd_); // then the turn: the next run's wait ends
}

void StoreLock::noteWritten() const
{
    if (turnsFd_ < 0)
        return;
    // Under the counter's lock, as a ticket is taken: held for a moment
    // only, by a run that goes on (the count is for words, not worth a wait).
    if (waitForByte(turnsFd_, kCounterByte, Clock::now() + std::chrono::seconds(1)) != Waited::Had)
        return;
    writeWord(turnsFd_, kWritesAt, readWord(turnsFd_, kWritesAt) + 1);
    unlockByte(turnsFd_, kCounterByte);
}

std::chrono::steady_clock::duration storefile_lockWaited()
{
    std::lock_guard<storewriter::Mutex> lock(s_waitedMutex);
    return waitedBy(Clock::now());
}

StoreLockBound::StoreLockBound(std::chrono::steady_clock::duration waitedWhenAsked) : outer_(t_waitedWhenAsked)
{
    // The earlier mark, when nested: more of the waits are its own.
    if (!t_waitedWhenAsked || waitedWhenAsked < *t_waitedWhenAsked)
        t_waitedWhenAsked = waitedWhenAsked;
}

StoreLockBound::~StoreLockBound()
{
    t_waitedWhenAsked = outer_;
}

std::optional<std::chrono::steady_clock::time_point> StoreLockBound::endOf(std::chrono::steady_clock::time_point start,
                                                                           std::chrono::milliseconds wait)
{
    if (!t_waitedWhenAsked)
        return std::nullopt;
    std::lock_guard<storewriter::Mutex> lock(s_waitedMutex);
    return start + wait - (waitedBy(start) - *t_waitedWhenAsked);
}
