#include "storefile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::optional<std::string> storefile_read(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), f)) > 0)
        bytes.append(buffer, n);
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed)
        return std::nullopt;
    return bytes;
}

static std::string folderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

StoreReplace storefile_replace(const std::string& path, unsigned mode, const std::function<bool(FILE*)>& write)
{
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return StoreReplace::OpenFailed;
    FILE* file = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!file) {
        const int error = errno;
        close(fd);
        unlink(temp.c_str());
        errno = error;
        return StoreReplace::OpenFailed;
    }
    bool ok = write(file);
    if (fflush(file) != 0 || fsync(fileno(file)) != 0)
        ok = false;
    if (fclose(file) != 0)
        ok = false;
    if (!ok) {
        unlink(temp.c_str());
        return StoreReplace::WriteFailed;
    }
    if (rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        errno = error;
        return StoreReplace::RenameFailed;
    }
    // The rename itself must reach the disk too.
    const int dirfd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dirfd >= 0) {
        fsync(dirfd);
        close(dirfd);
    }
    return StoreReplace::Done;
}

bool storefile_writeAtomic(const std::string& path, const std::string& bytes)
{
    if (!storefile_makeFolder(folderOf(path)))
        return false;
    return storefile_replace(path, 0600, [&](FILE* file) {
               return fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
           }) == StoreReplace::Done;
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
