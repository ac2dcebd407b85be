#pragma once

// Files served from memory through the stream library's hooks, so a fuzz
// input reaches a parser by the same gvfs_fopen path a real file takes,
// without touching the disk. Read-only; one process, one thread.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>

#include "gvfs.h"

namespace memfiles {

struct Open
{
    const std::string* bytes;
    size_t pos;
};

inline std::map<std::string, std::string>& files()
{
    static std::map<std::string, std::string> f;
    return f;
}

inline std::map<int, Open>& open()
{
    static std::map<int, Open> o;
    return o;
}

inline int hookOpen(const char* path, int flags, int)
{
    if ((flags & O_ACCMODE) != O_RDONLY) {
        errno = EROFS;
        return -1;
    }
    const auto it = files().find(path);
    if (it == files().end()) {
        errno = ENOENT;
        return -1;
    }
    int fd = 100;
    while (open().count(fd))
        ++fd;
    open()[fd] = {&it->second, 0};
    return fd;
}

inline int hookClose(int fd)
{
    if (!open().erase(fd)) {
        errno = EBADF;
        return -1;
    }
    return 0;
}

inline long hookRead(int fd, void* buf, size_t count)
{
    const auto it = open().find(fd);
    if (it == open().end()) {
        errno = EBADF;
        return -1;
    }
    Open& o = it->second;
    const size_t left = o.pos < o.bytes->size() ? o.bytes->size() - o.pos : 0;
    const size_t n = count < left ? count : left;
    std::memcpy(buf, o.bytes->data() + o.pos, n);
    o.pos += n;
    return static_cast<long>(n);
}

inline long hookWrite(int, const void*, size_t)
{
    errno = EBADF;
    return -1;
}

inline int64_t hookLseek(int fd, int64_t offset, int whence)
{
    const auto it = open().find(fd);
    if (it == open().end()) {
        errno = EBADF;
        return -1;
    }
    Open& o = it->second;
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = static_cast<int64_t>(o.pos);
    else if (whence == SEEK_END)
        base = static_cast<int64_t>(o.bytes->size());
    else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if (offset < -base) {
        errno = EINVAL;
        return -1;
    }
    o.pos = static_cast<size_t>(base + offset);
    return static_cast<int64_t>(o.pos);
}

inline void install()
{
    gvfs_setHooks(hookOpen, hookClose, hookRead, hookWrite, hookLseek);
}

// Serves bytes under path until replaced.
inline void put(const std::string& path, const uint8_t* data, size_t size)
{
    files()[path].assign(reinterpret_cast<const char*>(data), size);
}

// Every stream a parser opened must have been closed again.
inline bool allClosed()
{
    return open().empty();
}

} // namespace memfiles
