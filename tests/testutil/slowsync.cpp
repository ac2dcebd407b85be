// Preloaded into the player by tests and benchmarks that play a slow disk
// (a USB stick, a network home): every fsync and fdatasync takes
// VELMORA_SLOW_SYNC_MS milliseconds more. With VELMORA_SLOW_SYNC_MARK set to
// a folder, the file "<folder>/syncing.<pid>" stands while a sync waits, so
// that a test can stop the process in the middle of a write.
//
//   LD_PRELOAD=libslowsync.so VELMORA_SLOW_SYNC_MS=1500 velmora-player ...

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

void slowly()
{
    const char* ms = std::getenv("VELMORA_SLOW_SYNC_MS");
    const long wait = ms ? std::strtol(ms, nullptr, 10) : 0;
    if (wait <= 0)
        return;
    char mark[4096] = "";
    if (const char* folder = std::getenv("VELMORA_SLOW_SYNC_MARK")) {
        std::snprintf(mark, sizeof mark, "%s/syncing.%d", folder, static_cast<int>(getpid()));
        const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0)
            close(fd);
    }
    timespec left{wait / 1000, (wait % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0) {
    }
    if (mark[0])
        unlink(mark);
}

template <typename Fn>
Fn next(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd)
{
    static const auto real = next<int (*)(int)>("fsync");
    slowly();
    return real(fd);
}

extern "C" int fdatasync(int fd)
{
    static const auto real = next<int (*)(int)>("fdatasync");
    slowly();
    return real(fd);
}
