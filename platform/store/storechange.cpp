#include "storechange.h"

#include "storefile.h"
#include "storelock.h"
#include "storewriter.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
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

storewriter::Mutex s_waitMutex;
std::optional<std::chrono::milliseconds> s_wait;
std::optional<std::chrono::steady_clock::time_point> s_deadline;

std::string nameOf(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// The store's folder of copies in the folder the lock holds: made private,
// and only a folder of this user's, never a link, is taken for it.
StoreResult copiesFolder(const StoreLock& held, std::string* copies)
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
void sweepWithin(const StoreLock& held, const std::string& path)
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
StoreResult replaceWithin(const StoreLock& held, const std::string& path, const std::string& bytes)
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

// Renames path to the first free name of "PATH.damaged", "PATH.damaged-2",
// ...: each copy keeps what an earlier one set aside. Empty when it could
// not be moved.
std::string moveToFreeName(const std::string& path)
{
    constexpr int kMostCopies = 1000;
    for (int n = 1; n <= kMostCopies; ++n) {
        const std::string aside = path + ".damaged" + (n > 1 ? "-" + std::to_string(n) : "");
        // Taken only while still free: a name another run took meanwhile is
        // never replaced.
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            return {};
        // A file system that cannot rename without replacing.
        struct stat st;
        if (lstat(aside.c_str(), &st) == 0)
            continue;
        return errno == ENOENT && rename(path.c_str(), aside.c_str()) == 0 ? aside : std::string();
    }
    return {};
}

// The damaged file set aside, under the lock, when it is still the file at
// its path: one another run wrote since the damage was found is its
// change, never moved.
void setAsideWithin(const StoreLock&, const std::string& path, const StoreDamage& damage)
{
    if (!(storefile_stamp(path) == damage.file))
        return;
    const std::string aside = moveToFreeName(path);
    fprintf(stderr, "store: %s %s: damaged, %s; starting from the defaults\n", path.c_str(), damage.what.c_str(),
            aside.empty() ? "left in place" : ("set aside as " + aside).c_str());
}

storewriter::Mutex s_damageMutex;
// The damaged files found by reads and not yet looked at by the writer, by
// path and file. Never destroyed: the writer may look at one on the way out.
std::set<std::string>& damageQueued()
{
    static auto* queued = new std::set<std::string>;
    return *queued;
}

std::string damageKey(const std::string& path, const StoreFileStamp& file)
{
    return path + "\n" + std::to_string(file.device) + ":" + std::to_string(file.inode) + ":" +
           std::to_string(file.size) + ":" + std::to_string(file.modified.tv_sec) + "." +
           std::to_string(file.modified.tv_nsec);
}

// A read without the lock found path damaged: the writer sets it aside
// under the lock, if it is still that file then. Once for each file found.
void setAsideLater(const std::string& path, const StoreDamage& damage)
{
    const std::string key = damageKey(path, damage.file);
    {
        std::lock_guard<storewriter::Mutex> lock(s_damageMutex);
        if (!damageQueued().insert(key).second)
            return;
    }
    storewriter::post([path, damage, key] {
        StoreResult result;
        if (const std::optional<StoreLock> held =
                StoreLock::take(storefile_folderOf(path), storefile_lockWait(), &result))
            setAsideWithin(*held, path, damage);
        else
            fprintf(stderr, "store: %s %s: damaged, left in place: %s\n", path.c_str(), damage.what.c_str(),
                    result.reason.c_str());
        std::lock_guard<storewriter::Mutex> lock(s_damageMutex);
        damageQueued().erase(key);
    });
}

nlohmann::json emptyOf(nlohmann::json::value_t type)
{
    return type == nlohmann::json::value_t::array ? nlohmann::json::array() : nlohmann::json::object();
}

} // namespace

std::chrono::milliseconds storefile_lockWait()
{
    std::lock_guard<storewriter::Mutex> lock(s_waitMutex);
    if (!s_wait)
        s_wait = waitFromEnvironment();
    return *s_wait;
}

void storefile_setLockWait(std::chrono::milliseconds wait)
{
    std::lock_guard<storewriter::Mutex> lock(s_waitMutex);
    s_wait = wait;
}

void storefile_setLockDeadline(std::optional<std::chrono::steady_clock::time_point> deadline)
{
    std::lock_guard<storewriter::Mutex> lock(s_waitMutex);
    s_deadline = deadline;
}

std::optional<std::chrono::steady_clock::time_point> storefile_lockDeadline()
{
    std::lock_guard<storewriter::Mutex> lock(s_waitMutex);
    return s_deadline;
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
    std::optional<StoreDamage> damage;
    std::optional<nlohmann::json> value = storefile_readJson(path_, type_, maxDepth_, &damage);
    if (damage)
        setAsideLater(path_, *damage);
    return value;
}

StoreResult StoreFile::change(const std::function<bool(nlohmann::json&)>& edit,
                              const std::function<void(const nlohmann::json&)>& written) const
{
    if (!storefile_makeFolder(folder())) {
        const int error = errno;
        return StoreResult::failed(error, strerror(error));
    }
    StoreResult result;
    const std::optional<StoreLock> held = StoreLock::take(folder(), storefile_lockWait(), &result);
    if (!held)
        return result;
    sweepWithin(*held, path_);
    std::optional<StoreDamage> damage;
    std::optional<nlohmann::json> stored = storefile_readJson(path_, type_, maxDepth_, &damage);
    if (damage)
        setAsideWithin(*held, path_, *damage);
    // A file there that cannot be read is someone's: its reader said why.
    if (!stored && storefile_isKept(path_))
        return StoreResult::failed(EACCES, path_ + " cannot be read; it is kept as it is");
    nlohmann::json value = stored ? std::move(*stored) : emptyOf(type_);
    if (edit(value)) {
        // Stored texts may come from the network: never let a bad byte abort.
        result = replaceWithin(*held, path_, value.dump(1, '\t', false, nlohmann::json::error_handler_t::replace));
        if (!result)
            return result;
        held->noteWritten();
    }
    if (written)
        written(value);
    return {};
}

void StoreFile::sweep() const
{
    StoreResult result;
    const std::optional<StoreLock> held = StoreLock::take(folder(), std::chrono::milliseconds(0), &result);
    if (held)
        sweepWithin(*held, path_);
}
