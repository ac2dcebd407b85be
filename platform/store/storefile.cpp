/*
 * Reads and replaces store files on disk. A read that fails for any reason but absence marks the
 * path as kept, so this run's writers leave it alone. A file that opens but is not regular, is too
 * large, nests too deep, is not JSON or holds the wrong type is reported as damage with its stamp
 * instead. StoreReplacement writes a temporary file beside the target, syncs it, renames it over
 * the target and syncs the folder; open comes first, then commit, with discard removing whatever
 * is left. The other functions make folders, check names and place folders under the XDG homes.
 */
#include "storefile.h"
#include "storereplacement.h"

#include "storewriter.h"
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

storewriter::Mutex s_keptMutex;
// Never destroyed: a way out still writes the store after the exit handlers.
std::set<std::string>& s_kept = *new std::set<std::string>;

// A store file that is there but cannot be read holds someone's data (a run
// under another user left it, a disk failed): nothing of this run replaces
// it. Said once per file, however often its store reads it again.
void keep(const std::string& path, int error)
{
    std::lock_guard<storewriter::Mutex> lock(s_keptMutex);
    // insert reports true only the first time a path is added, so the message is printed once per
    // path in a run.
    if (s_kept.insert(path).second)
        fprintf(stderr,
                "store: %s cannot be read (%s); kept as it is: this run starts without it and writes nothing over "
                "it\n",
                path.c_str(), strerror(error));
}

} // namespace

bool storefile_isKept(const std::string& path)
{
    std::lock_guard<storewriter::Mutex> lock(s_keptMutex);
    return s_kept.count(path) != 0;
}

bool storefile_makeFolder(const std::string& folder)
{
    if (folder.empty())
        return false;
    std::string part;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Each pass makes one more leading part of the path: "/a/b" gives "/a", then "/a/b", after
        // which find returns npos and the loop ends; parts that already exist are accepted.
        pos = folder.find('/', pos + 1);
        part = folder.substr(0, pos);
        if (part.empty())
            continue;
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st;
    // Checked afterwards because EEXIST is accepted for any kind of entry: a plain file at the
    // path fails here with ENOTDIR.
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
    // Names are at most 200 bytes of letters, digits, '.', '_' and '-', and may not start with a
    // dot, which rules out "." and "..".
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

namespace {

StoreFileStamp stampFrom(const struct stat& st)
{
    StoreFileStamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

} // namespace

bool StoreFileStamp::operator==(const StoreFileStamp& o) const
{
    // Stamps match only when the same file (device and inode) has the same size and modification
    // time to the nanosecond.
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

StoreFileStamp storefile_stamp(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? stampFrom(st) : StoreFileStamp();
}

std::optional<std::string> storefile_read(const std::string& path, std::optional<StoreDamage>* damage,
                                          StoreFileStamp* stamp)
{
    // Without O_NONBLOCK a FIFO would wait for a writer for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is simply absent; any other open failure marks the path kept.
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
    // The stamp comes from fstat on the open descriptor, so it describes the file actually read.
    if (stamp)
        *stamp = stampFrom(st);
    const char* wrong = nullptr;
    std::string bytes;
    // These cases are damage rather than kept: the file opened, but its content is not taken.
    if (!S_ISREG(st.st_mode)) {
        wrong = "is not a regular file";
    } else if (st.st_size > kStoreMaxBytes) {
        wrong = "is larger than 16 MiB";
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
                wrong = "is larger than 16 MiB";
                break;
            }
        }
    }
    ::close(fd);
    // Damage carries the opened file's stamp, so a later writer can tell whether that same file is
    // still there.
    if (wrong) {
        *damage = StoreDamage{wrong, stampFrom(st)};
        return std::nullopt;
    }
    return bytes;
}

std::optional<nlohmann::json> storefile_readJson(const std::string& path, nlohmann::json::value_t type, int maxDepth,
                                                 std::optional<StoreDamage>* damage)
{
    StoreFileStamp stamp;
    const auto bytes = storefile_read(path, damage, &stamp);
    if (!bytes)
        return std::nullopt;
    // Checked before parsing: the parser and the stores' writers recurse
    // once per level.
    if (jsonNestsDeeperThan(bytes->data(), bytes->size(), maxDepth)) {
        *damage = StoreDamage{"nests deeper than " + std::to_string(maxDepth) + " levels", stamp};
        return std::nullopt;
    }
    // With exceptions off, bad input yields a discarded value instead of throwing.
    nlohmann::json value = nlohmann::json::parse(*bytes, nullptr, false);
    if (value.is_discarded()) {
        *damage = StoreDamage{"is not JSON", stamp};
        return std::nullopt;
    }
    // An array file read for an object store, for example, is damage: "holds a JSON array in place
    // of a JSON object".
    if (value.type() != type) {
        *damage = StoreDamage{std::string("holds a JSON ") + value.type_name() + " in place of a JSON " +
                                  nlohmann::json(type).type_name(),
                              stamp};
        return std::nullopt;
    }
    return value;
}

std::string storefile_folderOf(const std::string& path)
{
    // "a/b.json" gives "a", "/b.json" gives "/", and "b.json" gives ".".
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

FILE* StoreReplacement::open(const std::string& path, unsigned mode)
{
    discard();
    // The temporary file sits in the target's folder so that rename can replace the target;
    // mkstemp fills the X's with a unique suffix.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return nullptr;
    // mkstemp creates the file 0600, so fchmod sets the mode asked for; on failure, errno from
    // that failure is restored after close and unlink.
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
    // Already closed: true while a temporary file still waits for commit, false when nothing is
    // open.
    if (!file_)
        return !temp_.empty();
    // Flushed and synced before any rename, so the file that replaces the target is whole on disk.
    bool ok = fflush(file_) == 0 && fsync(fileno(file_)) == 0;
    if (fclose(file_) != 0)
        ok = false;
    file_ = nullptr;
    return ok;
}

bool StoreReplacement::commit()
{
    // A failed close may leave a partly written file, which is removed rather than renamed.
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
    // Cleared after the rename so that a later discard cannot unlink the file now at path.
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
    // errno is kept across fclose and unlink so callers can still report the failure that led
    // here.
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
    // close runs even when write failed, and either failure discards; commit then finds file_ null
    // and only renames.
    if (!replacement.close() || !written) {
        replacement.discard();
        return StoreReplace::WriteFailed;
    }
    return replacement.commit() ? StoreReplace::Done : StoreReplace::RenameFailed;
}

static std::string homeFolder(const char* xdgVariable, const char* fallback)
{
    const char* xdg = getenv(xdgVariable);
    // Only an absolute XDG value is used; otherwise $HOME plus the fallback, or /tmp when HOME is
    // unset or empty, e.g. HOME=/home/u gives "/home/u/.local/share" for data.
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
