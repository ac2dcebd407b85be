#include "storefile.h"
#include "storereplacement.h"

#include "stringutil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::mutex s_keptMutex;
// Never destroyed: a way out still writes the store after the exit handlers.
std::set<std::string>& s_kept = *new std::set<std::string>;

// A store file that is there but cannot be read holds someone's data (a run
// under another user left it, a disk failed): nothing of this run replaces
// it. Said once per file, however often its store reads it again.
void keep(const std::string& path, int error)
{
    std::lock_guard<std::mutex> lock(s_keptMutex);
    if (s_kept.insert(path).second)
        fprintf(stderr,
                "store: %s cannot be read (%s); kept as it is: this run starts without it and writes nothing over "
                "it\n",
                path.c_str(), strerror(error));
}

} // namespace

bool storefile_isKept(const std::string& path)
{
    std::lock_guard<std::mutex> lock(s_keptMutex);
    return s_kept.count(path) != 0;
}

bool storefile_makeFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        pos = folder.find('/', pos + 1);
        part = folder.substr(0, pos);
        if (part.empty())
            continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    if (stat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

bool storefile_isPlainName(const std::string& name)
{
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

std::optional<std::string> storefile_read(const std::string& path)
{
    // Without O_NONBLOCK a FIFO would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT)
            keep(path, errno);
        return std::nullopt;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        keep(path, errno);
        ::close(fd);
        return std::nullopt;
    }
    const char* damage = nullptr;
    std::string bytes;
    if (!S_ISREG(st.st_mode)) {
        damage = "is not a regular file";
    } else if (st.st_size > kStoreMaxBytes) {
        damage = "is larger than 16 MiB";
    } else {
        bytes.reserve(static_cast<size_t>(st.st_size));
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof(buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                keep(path, errno);
                ::close(fd);
                return std::nullopt;
            }
            if (n == 0)
                break;
            bytes.append(buffer, static_cast<size_t>(n));
            if (bytes.size() > static_cast<size_t>(kStoreMaxBytes)) { // grew while read
                damage = "is larger than 16 MiB";
                break;
            }
        }
    }
    ::close(fd);
    if (damage) {
        storefile_setAside(path, damage);
        return std::nullopt;
    }
    return bytes;
}

namespace {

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

} // namespace

void storefile_setAside(const std::string& path, const std::string& damage)
{
    const std::string aside = moveToFreeName(path);
    fprintf(stderr, "store: %s %s: damaged, %s; starting from the defaults\n", path.c_str(), damage.c_str(),
            aside.empty() ? "left in place" : ("set aside as " + aside).c_str());
}

std::optional<nlohmann::json> storefile_readJson(const std::string& path, nlohmann::json::value_t type, int maxDepth)
{
    const auto bytes = storefile_read(path);
    if (!bytes)
        return std::nullopt;
    // Checked before parsing: the parser and the stores' writers recurse
    // once per level.
    if (jsonNestsDeeperThan(bytes->data(), bytes->size(), maxDepth)) {
        storefile_setAside(path, "nests deeper than " + std::to_string(maxDepth) + " levels");
        return std::nullopt;
    }
    nlohmann::json value = nlohmann::json::parse(*bytes, nullptr, false);
    if (value.is_discarded()) {
        storefile_setAside(path, "is not JSON");
        return std::nullopt;
    }
    if (value.type() != type) {
        storefile_setAside(path, std::string("holds a JSON ") + value.type_name() + " in place of a JSON " +
                                     nlohmann::json(type).type_name());
        return std::nullopt;
    }
    return value;
}

std::string storefile_folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FILE* StoreReplacement::open(const std::string& path, unsigned mode)
{
    discard();
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return nullptr;
    FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        const int error = errno;
        ::close(fd);
        unlink(temp.c_str());
        errno = error;
        return nullptr;
    }
    path_ = path;
    temp_ = std::move(temp);
    file_ = file;
    return file_;
}

bool StoreReplacement::close()
{
    if (!file_)
        return !temp_.empty();
    bool ok = fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    if (fclose(file_) != 0)
        ok = false;
    file_ = nullptr;
    return ok;
}

bool StoreReplacement::commit()
{
    if (temp_.empty() || !close()) {
        discard();
        return false;
    }
    if (rename(temp_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        discard();
        errno = error;
        return false;
    }
    temp_.clear();
    // The rename itself must reach the disk too.
    const int dirfd = ::open(storefile_folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dirfd >= 0) {
        fsync(dirfd);
        ::close(dirfd);
    }
    return true;
}

void StoreReplacement::discard()
{
    const int error = errno;
    if (file_)
        fclose(file_);
    file_ = nullptr;
    if (!temp_.empty())
        unlink(temp_.c_str());
    temp_.clear();
    errno = error;
}

StoreReplace storefile_replace(const std::string& path, unsigned mode, const std::function<bool(FILE*)>& write)
{
    StoreReplacement replacement;
    FILE* file = replacement.open(path, mode);
    if (!file)
        return StoreReplace::OpenFailed;
    const bool written = write(file);
    if (!replacement.close() || !written) {
        replacement.discard();
        return StoreReplace::WriteFailed;
    }
    return replacement.commit() ? StoreReplace::Done : StoreReplace::RenameFailed;
}

static std::string homeFolder(const char* xdgVariable, const char* fallback)
{
    const char* xdg = getenv(xdgVariable);
    if (xdg && xdg[0] == '/')
        return xdg;
    const char* home = getenv("HOME");
    return std::string(home && home[0] ? home : "/tmp") + fallback;
}

std::string storefile_configFolder(const std::string& app)
{
    return homeFolder("XDG_CONFIG_HOME", "/.config") + "/" + app;
}

std::string storefile_dataFolder(const std::string& name)
{
    return homeFolder("XDG_DATA_HOME", "/.local/share") + "/" + name;
}
