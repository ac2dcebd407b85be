// The engine's file hooks: drive paths, the read-only resource drive and
// scrambled resource files.

#include "gvfs.h"
#include "gvfsread.h"
#include "gpath.h"
#include "gstatus.h"
#include "stringutil.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FileInfo
{
    int type; // GVFS_PLAIN_FILE, GVFS_CODE_FILE or GVFS_ASSET_FILE
};

// Opened and closed from worker threads too.
std::mutex s_tableLock;
// Holds every descriptor gvfs_open opened. gvfs_close, gvfs_read, gvfs_write and gvfs_lseek refuse
// any other descriptor with EBADF, which is how descriptors 0 to 2 of the standard streams are
// refused.
std::map<int, FileInfo> s_files;
// Guarded by s_tableLock, like the table.
unsigned char s_codeKey[16];
unsigned char s_assetKey[16];

// The key is copied while the lock is held, so a key changed during a read cannot be seen half
// written.
bool lookup(int fd, int* type, unsigned char key[16])
{
    std::lock_guard lock(s_tableLock);
    auto it = s_files.find(fd);
    if (it == s_files.end())
        return false;
    if (type)
        *type = it->second.type;
    if (key && it->second.type != GVFS_PLAIN_FILE)
        std::memcpy(key, it->second.type == GVFS_CODE_FILE ? s_codeKey : s_assetKey, 16);
    return true;
}

bool equalsNoCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// "a.png" gives ".", "/a" gives "/", and "x/y" gives "x".
std::string parentOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// Falls back to the path unchanged when it cannot be resolved, for example when it does not exist.
std::string realOrSelf(const std::string& path)
{
    char resolved[PATH_MAX];
    if (::realpath(path.c_str(), resolved))
        return resolved;
    return path;
}

// Where a change at path would land: ".." and "." resolved, symbolic links
// in its directories followed. An open also follows a final link (dangling
// ones too, since O_CREAT creates their target); remove and rename act on the
// entry itself, so for them only its directory is resolved.
bool resolveForWrite(std::string path, bool entry, std::string* out)
{
    // Each pass follows one final link. After 40 passes a link cycle is assumed and the call fails
    // with ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        char resolved[PATH_MAX];
        if (!entry) {
            // realpath succeeds only when everything, final target included, exists.
            if (::realpath(path.c_str(), resolved)) {
                *out = resolved;
                return true;
            }
            struct stat st;
            if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
                char target[PATH_MAX];
                const ssize_t n = ::readlink(path.c_str(), target, sizeof(target) - 1);
                if (n < 0)
                    return false;
                target[n] = '\0';
                // A relative link target is taken from the link's directory: "/d/l" pointing to
                // "f" becomes "/d/f".
                path = target[0] == '/' ? std::string(target) : parentOf(path) + "/" + target;
                continue;
            }
        }
        // The entry itself, or a file that does not exist (yet): its
        // directory decides.
        const std::string parent = parentOf(path);
        // A missing directory makes the check fail; the write itself would fail as well.
        if (!::realpath(parent.c_str(), resolved))
            return false;
        const size_t slash = path.rfind('/');
        *out = std::string(resolved) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
        return true;
    }
    errno = ELOOP;
    return false;
}

bool inside(const std::string& path, const std::string& root)
{
    if (root.empty())
        return false;
    if (root == "/")
        return true;
    // Matches whole path components: "/res" contains "/res/a" and "/res" itself, but not "/resx".
    return path.compare(0, root.size(), root) == 0 && (path.size() == root.size() || path[root.size()] == '/');
}

bool loadKey(const char* name, void (*set)(const unsigned char*))
{
    const char* value = std::getenv(name);
    // An unset or empty variable counts as success.
    if (!value || !*value)
        return true;
    unsigned char key[16];
    if (!gvfs_parseKey(value, key)) {
        std::fprintf(stderr, "%s: expected 32 hexadecimal digits; key not changed\n", name);
        return false;
    }
    set(key);
    return true;
}

} // namespace

bool gvfs_isReadOnlyPath(const char* real, bool entry)
{
    std::string resolved;
    if (!resolveForWrite(real, entry, &resolved))
        return false; // the call itself will fail
    for (const std::string& root : gpath_getReadOnlyRoots())
        if (inside(resolved, realOrSelf(root)))
            return true;
    return false;
}

void gvfs_init()
{
    gvfs_setHooks(gvfs_open, gvfs_close, gvfs_read, gvfs_write, gvfs_lseek);
}

void gvfs_cleanup()
{
    {
        std::lock_guard lock(s_tableLock);
        // Closes the descriptors directly, not through gvfs_close, before emptying the table and
        // uninstalling the hooks.
        for (const auto& entry : s_files)
            ::close(entry.first);
        s_files.clear();
    }
    gvfs_setHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
}

void gvfs_setCodeKey(const unsigned char key[16])
{
    std::lock_guard lock(s_tableLock);
    std::memcpy(s_codeKey, key, 16);
}

void gvfs_setAssetKey(const unsigned char key[16])
{
    std::lock_guard lock(s_tableLock);
    std::memcpy(s_assetKey, key, 16);
}

int gvfs_fileType(const char* path)
{
    // Only paths on drive 0 can be scrambled. Paths on any other drive, and absolute ones (-1),
    // are plain.
    if (gpath_getPathDrive(path) != 0)
        return GVFS_PLAIN_FILE;
    // The extension is whatever follows the last dot, compared case-insensitively: "a.PNG" is an
    // asset, "b.tar.lua" is code.
    const char* dot = std::strrchr(path, '.');
    if (!dot)
        return GVFS_PLAIN_FILE;
    const char* ext = dot + 1;
    if (equalsNoCase(ext, "lua"))
        return GVFS_CODE_FILE;
    if (equalsNoCase(ext, "png") || equalsNoCase(ext, "jpg") || equalsNoCase(ext, "jpeg") || equalsNoCase(ext, "wav"))
        return GVFS_ASSET_FILE;
    return GVFS_PLAIN_FILE;
}

void gvfs_scramble(const unsigned char key[16], int64_t offset, void* data, size_t size)
{
    auto* bytes = static_cast<unsigned char*>(data);
    // The key index comes from the absolute file offset modulo 16, so a chunk read at any offset
    // unscrambles correctly: offset 18 starts with key[2].
    for (size_t i = 0; i < size; ++i)
        bytes[i] ^= key[static_cast<uint64_t>(offset + static_cast<int64_t>(i)) & 15];
}

// The flag is removed by gvfs_open before ::open, and this check keeps it from clashing with a
// real open flag.
static_assert((GVFS_O_ANYFILE & (O_ACCMODE | O_CREAT | O_EXCL | O_NOCTTY | O_TRUNC | O_APPEND | O_NONBLOCK | O_DSYNC |
                                 O_SYNC | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_PATH | O_TMPFILE | O_NOATIME |
                                 O_DIRECT | O_ASYNC | O_LARGEFILE)) == 0,
              "the open hook's own flag must be no open flag");

namespace {

// O_NONBLOCK: opening a FIFO without a writer would wait for one; O_NOCTTY:
// a terminal under the name must not become the player's. The descriptor
// reads as the caller asked once it is judged.
int openJudged(const char* real, int flags, bool anyFile)
{
    const int fd = ::open(real, flags | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return fd;
    struct stat st;
    int refused = 0;
    // A device or folder passes only for anyFile; a plain open accepts regular files alone, and
    // anything else that is not a folder gives ENODEV.
    if (fstat(fd, &st) != 0)
        refused = errno;
    else if (anyFile)
        refused = S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) ? EINVAL : 0;
    else if (S_ISDIR(st.st_mode))
        refused = EISDIR;
    else if (!S_ISREG(st.st_mode))
        refused = ENODEV;
    // Blocking mode is restored unless the caller asked for O_NONBLOCK itself.
    if (!refused && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
        refused = errno;
    if (refused) {
        ::close(fd);
        errno = refused;
        return -1;
    }
    return fd;
}

} // namespace

int gvfs_openForReading(const char* real, int flags)
{
    return openJudged(real, flags, false);
}

const char* gvfs_openFailure(int error)
{
    return error == ENODEV ? "Not a regular file" : std::strerror(error);
}

GStatus gvfs_openStatus(const char* name, int error)
{
    // A missing file, or no error at all, gives the first status with the name alone; any other
    // error adds its failure text.
    if (error == ENOENT || error == 0)
        return GStatus(6000, name);
    return GStatus(6024, name, gvfs_openFailure(error));
}

int gvfs_open(const char* path, int flags, int mode)
{
    const int drive = gpath_getPathDrive(path);
    // O_CREAT or O_TRUNC count as writing even with O_RDONLY.
    const bool writing = (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC));
    // Absolute paths (drive -1) skip this drive check and are left to the real-path check below,
    // which also catches "..", and links into the resource folder reached from another drive.
    if (writing && drive != -1 && (gpath_getDriveFlags(drive) & GPATH_RO)) {
        errno = EACCES;
        return -1;
    }
    const bool anyFile = flags & GVFS_O_ANYFILE;
    flags &= ~GVFS_O_ANYFILE;
    const std::string real = gpath_transform(path);
    if (real.empty())
        return -1; // errno set by the transform
    if (writing && gvfs_isReadOnlyPath(real.c_str(), false)) {
        errno = EACCES;
        return -1;
    }
    // Writes open directly with the caller's flags; reads go through openJudged, which refuses
    // non-regular files.
    const int fd = writing ? ::open(real.c_str(), flags, mode) : openJudged(real.c_str(), flags, anyFile);
    if (fd < 0)
        return fd;
    // The type comes from the virtual path and is recorded with the descriptor for later reads.
    const int type = gvfs_fileType(path);
    std::lock_guard lock(s_tableLock);
    s_files[fd] = FileInfo{type};
    return fd;
}

int gvfs_close(int fd)
{
    {
        std::lock_guard lock(s_tableLock);
        // The entry is removed under the lock before the close, so the descriptor number can be
        // reused by a new open at once.
        auto it = s_files.find(fd);
        if (it == s_files.end()) {
            errno = EBADF;
            return -1;
        }
        s_files.erase(it);
    }
    return ::close(fd);
}

long gvfs_read(int fd, void* buf, size_t count)
{
    int type;
    unsigned char key[16];
    if (!lookup(fd, &type, key)) {
        errno = EBADF;
        return -1;
    }
    if (type == GVFS_PLAIN_FILE)
        return ::read(fd, buf, count);
    // The position before the read aligns the key; a failed lseek returns -1 with its own errno.
    const off_t position = ::lseek(fd, 0, SEEK_CUR);
    // Without the offset the bytes cannot be unscrambled: never hand them out.
    if (position == -1)
        return -1;
    const ssize_t n = ::read(fd, buf, count);
    if (n > 0)
        gvfs_scramble(key, position, buf, static_cast<size_t>(n));
    return n;
}

long gvfs_write(int fd, const void* buf, size_t count)
{
    if (!lookup(fd, nullptr, nullptr)) {
        errno = EBADF;
        return -1;
    }
    // Writes pass the bytes on as given, with no scrambling.
    return ::write(fd, buf, count);
}

int64_t gvfs_lseek(int fd, int64_t offset, int whence)
{
    if (!lookup(fd, nullptr, nullptr)) {
        errno = EBADF;
        return -1;
    }
    return ::lseek(fd, offset, whence);
}

bool gvfs_parseKey(const char* hex, unsigned char key[16])
{
    if (!hex || std::strlen(hex) != 32)
        return false;
    unsigned char out[16];
    for (int i = 0; i < 16; ++i) {
        const int hi = hexDigitValue(hex[2 * i]);
        const int lo = hexDigitValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    // The result is built in out first, so key is left untouched by a malformed value.
    std::memcpy(key, out, 16);
    return true;
}

bool gvfs_loadKeySettings()
{
    // Both variables are loaded even when the first one is malformed.
    const bool code = loadKey("VELMORA_CODE_KEY", gvfs_setCodeKey);
    const bool asset = loadKey("VELMORA_ASSET_KEY", gvfs_setAssetKey);
    return code && asset;
}
