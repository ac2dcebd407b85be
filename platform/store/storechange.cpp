#include "storechange.h"

#include "storefile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::chrono::milliseconds waitFromEnvironment()
{
    if (const char* text = getenv("VELMORA_STORE_WAIT")) {
        char* end = nullptr;
        const double seconds = strtod(text, &end);
        if (end != text && *end == '\0' && std::isfinite(seconds) && seconds >= 0.1 && seconds <= 3600)
            return std::chrono::milliseconds(static_cast<long>(seconds * 1000));
        fprintf(stderr, "store: VELMORA_STORE_WAIT=%s is not a number of seconds from 0.1 to 3600; using 20\n", text);
    }
    return std::chrono::seconds(20);
}

std::mutex s_waitMutex;
std::optional<std::chrono::milliseconds> s_wait;
std::optional<std::chrono::steady_clock::time_point> s_deadline;
// The waits for the lock: their time in all, and the start of one under way.
std::chrono::steady_clock::duration s_waited{0};
std::optional<std::chrono::steady_clock::time_point> s_waitingSince;
// This thread's StoreLockBound: the waits when its write was asked.
thread_local std::optional<std::chrono::steady_clock::duration> t_waitedWhenAsked;

// Under s_waitMutex.
std::chrono::steady_clock::duration waitedBy(std::chrono::steady_clock::time_point now)
{
    return s_waited + (s_waitingSince ? now - *s_waitingSince : std::chrono::steady_clock::duration(0));
}

void noteWaiting(bool waiting, bool counts)
{
    if (!counts)
        return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(s_waitMutex);
    if (waiting && !s_waitingSince) {
        s_waitingSince = now;
    } else if (!waiting && s_waitingSince) {
        s_waited += now - *s_waitingSince;
        s_waitingSince.reset();
    }
}

std::string secondsText(std::chrono::milliseconds wait)
{
    char text[32];
    snprintf(text, sizeof text, "%g s", static_cast<double>(wait.count()) / 1000.0);
    return text;
}

// The folder's advisory lock, as a value that exists only while it is held:
// what writes a store file takes one, so no path writes without it.
class HeldFolderLock
{
public:
    // The lock of folder, waited for within the bound; nothing, with the
    // failure in *result, when it cannot be had.
    static std::optional<HeldFolderLock> take(const std::string& folder, std::chrono::milliseconds wait,
                                              StoreResult* result)
    {
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            *result = StoreResult::failed(error, strerror(error));
            return std::nullopt;
        }
        const auto start = std::chrono::steady_clock::now();
        // A look without a wait (a start's sweep) is no wait of the writes.
        const bool counts = wait.count() > 0;
        auto end = start + wait;
        {
            std::lock_guard<std::mutex> lock(s_waitMutex);
            if (s_deadline && *s_deadline < end)
                end = *s_deadline;
            if (t_waitedWhenAsked)
                end = std::min(end, start + wait - (waitedBy(start) - *t_waitedWhenAsked));
        }
        for (;;) {
            if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
                noteWaiting(false, counts);
                return HeldFolderLock(folder, fd);
            }
            const int error = errno;
            if (error != EWOULDBLOCK && error != EINTR) {
                noteWaiting(false, counts);
                ::close(fd);
                *result = StoreResult::failed(error, strerror(error));
                return std::nullopt;
            }
            noteWaiting(true, counts);
            if (std::chrono::steady_clock::now() >= end)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        noteWaiting(false, counts);
        ::close(fd);
        *result = StoreResult::failed(
            ETIMEDOUT, "another run of the game kept the store locked past " + secondsText(wait) + " (" + folder + ")");
        return std::nullopt;
    }

    HeldFolderLock(HeldFolderLock&& other) noexcept : folder_(std::move(other.folder_)), fd_(other.fd_)
    {
        other.fd_ = -1;
    }
    HeldFolderLock(const HeldFolderLock&) = delete;
    HeldFolderLock& operator=(const HeldFolderLock&) = delete;
    HeldFolderLock& operator=(HeldFolderLock&&) = delete;
    ~HeldFolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_); // lets the lock go
    }

    const std::string& folder() const { return folder_; }

private:
    HeldFolderLock(std::string folder, int fd) : folder_(std::move(folder)), fd_(fd) {}

    std::string folder_;
    int fd_ = -1;
};

std::string nameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The store's folder of copies in the folder the lock holds: made private,
// and only a folder of this user's, never a link, is taken for it.
StoreResult copiesFolder(const HeldFolderLock& held, std::string* copies)
{
    *copies = held.folder() + "/" + kStoreCopiesFolder;
    if (mkdir(copies->c_str(), 0700) != 0 && errno != EEXIST) {
        const int error = errno;
        return StoreResult::failed(error, strerror(error));
    }
    struct stat st;
    if (lstat(copies->c_str(), &st) != 0) {
        const int error = errno;
        return StoreResult::failed(error, strerror(error));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return StoreResult::failed(ENOTDIR, *copies + " is not the store's own folder");
    return {};
}

// This file's copies in the store's folder of copies: under the lock, no
// run is writing one, so every one there is left from a run that ended.
void sweepWithin(const HeldFolderLock& held, const std::string& path)
{
    const std::string copies = held.folder() + "/" + kStoreCopiesFolder;
    struct stat st;
    if (lstat(copies.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
        return;
    DIR* dir = opendir(copies.c_str());
    if (!dir)
        return;
    const std::string prefix = nameOf(path) + ".";
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0 || name.size() != prefix.size() + 6)
            continue;
        if (fstatat(dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == geteuid())
            unlinkat(dirfd(dir), name.c_str(), 0);
    }
    closedir(dir);
}

// Writes bytes to a copy in the store's folder of copies, syncs it and
// renames it over path, then syncs the folder: the file is the old one or
// the new one whole, at any moment.
StoreResult replaceWithin(const HeldFolderLock& held, const std::string& path, const std::string& bytes)
{
    std::string copies;
    if (StoreResult made = copiesFolder(held, &copies); !made)
        return made;
    std::string temp = copies + "/" + nameOf(path) + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        const int error = errno;
        return StoreResult::failed(error, strerror(error));
    }
    int error = 0;
    size_t done = 0;
    if (fchmod(fd, 0600) != 0)
        error = errno;
    while (error == 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<size_t>(n);
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temp.c_str());
        return StoreResult::failed(error, strerror(error));
    }
    // The rename itself must reach the disk too.
    const int dirfd = ::open(held.folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd >= 0) {
        fsync(dirfd);
        ::close(dirfd);
    }
    return {};
}

nlohmann::json emptyOf(nlohmann::json::value_t type)
{
    return type == nlohmann::json::value_t::array ? nlohmann::json::array() : nlohmann::json::object();
}

} // namespace

std::chrono::milliseconds storefile_lockWait()
{
    std::lock_guard<std::mutex> lock(s_waitMutex);
    if (!s_wait)
        s_wait = waitFromEnvironment();
    return *s_wait;
}

void storefile_setLockWait(std::chrono::milliseconds wait)
{
    std::lock_guard<std::mutex> lock(s_waitMutex);
    s_wait = wait;
}

void storefile_setLockDeadline(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::lock_guard<std::mutex> lock(s_waitMutex);
    s_deadline = deadline;
}

std::chrono::steady_clock::duration storefile_lockWaited()
{
    std::lock_guard<std::mutex> lock(s_waitMutex);
    return waitedBy(std::chrono::steady_clock::now());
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

StoreFile::StoreFile(std::string path, nlohmann::json::value_t type, int maxDepth)
    : path_(std::move(path)), type_(type), maxDepth_(maxDepth)
{
}

std::string StoreFile::folder() const
{
    return storefile_folderOf(path_);
}

std::optional<nlohmann::json> StoreFile::read() const
{
    return storefile_readJson(path_, type_, maxDepth_);
}

StoreResult StoreFile::change(const std::function<bool(nlohmann::json&)>& edit,
                              const std::function<void(const nlohmann::json&)>& written) const
{
    if (!storefile_makeFolder(folder())) {
        const int error = errno;
        return StoreResult::failed(error, strerror(error));
    }
    StoreResult result;
    const std::optional<HeldFolderLock> held = HeldFolderLock::take(folder(), storefile_lockWait(), &result);
    if (!held)
        return result;
    sweepWithin(*held, path_);
    std::optional<nlohmann::json> stored = read();
    // A file there that cannot be read is someone's: its reader said why.
    if (!stored && storefile_isKept(path_))
        return StoreResult::failed(EACCES, path_ + " cannot be read; it is kept as it is");
    nlohmann::json value = stored ? std::move(*stored) : emptyOf(type_);
    if (edit(value)) {
        // Stored texts may come from the network: never let a bad byte abort.
        result = replaceWithin(*held, path_, value.dump(1, '\t', false, nlohmann::json::error_handler_t::replace));
        if (!result)
            return result;
    }
    if (written)
        written(value);
    return {};
}

void StoreFile::sweep() const
{
    StoreResult result;
    const std::optional<HeldFolderLock> held = HeldFolderLock::take(folder(), std::chrono::milliseconds(0), &result);
    if (held)
        sweepWithin(*held, path_);
}
