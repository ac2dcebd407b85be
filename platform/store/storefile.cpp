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

bool storefile_writeAtomic(const std::string& path, const std::string& bytes)
{
    const std::string folder = folderOf(path);
    if (!storefile_makeFolder(folder))
        return false;
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, 0600) == 0;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = (close(fd) == 0) && ok;
    if (ok)
        ok = rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself must reach the disk too.
    const int dirfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dirfd >= 0) {
        fsync(dirfd);
        close(dirfd);
    }
    return true;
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
